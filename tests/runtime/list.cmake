# The list header alone, linking nothing of the library: once in the build's
# own mode and once with the list checks compiled in (-UNDEBUG), so that the
# in-one-list check is tested by every build. Nothing else shares either
# executable, so the two node layouts never meet.
foreach(variant IN ITEMS list list_checked)
  add_executable(runtime_${variant}_test ${CMAKE_CURRENT_LIST_DIR}/list_test.cc)
  target_include_directories(runtime_${variant}_test PRIVATE ${PROJECT_SOURCE_DIR})
  target_link_libraries(runtime_${variant}_test PRIVATE GTest::gtest vela_gtest_main Threads::Threads)
  add_test(NAME runtime_${variant}_test COMMAND runtime_${variant}_test)
  set_tests_properties(runtime_${variant}_test PROPERTIES TIMEOUT 300 LABELS threads
    SKIP_RETURN_CODE 77)
endforeach()
target_compile_options(runtime_list_checked_test PRIVATE -UNDEBUG)
