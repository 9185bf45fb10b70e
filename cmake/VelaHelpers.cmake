# vela_sources(file...): adds library sources relative to the calling list file.
# Only *_ssse3.cc files are built with -mssse3; everything else stays at the
# SSE2 baseline.
function(vela_sources)
  foreach(src IN LISTS ARGN)
    if(NOT IS_ABSOLUTE "${src}")
      set(src "${CMAKE_CURRENT_LIST_DIR}/${src}")
    endif()
    target_sources(vela_obj PRIVATE "${src}")
    if(src MATCHES "_ssse3\\.cc$")
      set_source_files_properties("${src}" TARGET_DIRECTORY vela_obj PROPERTIES COMPILE_OPTIONS "-mssse3")
    endif()
  endforeach()
endfunction()

# vela_test(NAME name SOURCES file... [PUBLIC] [LABELS label...] [TIMEOUT s])
# A GoogleTest executable registered with CTest. PUBLIC tests link the shared
# library and may use only include/; the others link the static library and
# reach internals.
function(vela_test)
  cmake_parse_arguments(T "PUBLIC" "NAME;TIMEOUT" "SOURCES;LABELS;ARGS" ${ARGN})
  set(srcs)
  foreach(src IN LISTS T_SOURCES)
    if(NOT IS_ABSOLUTE "${src}")
      set(src "${CMAKE_CURRENT_LIST_DIR}/${src}")
    endif()
    list(APPEND srcs "${src}")
  endforeach()
  add_executable(${T_NAME} ${srcs})
  if(T_PUBLIC)
    target_link_libraries(${T_NAME} PRIVATE vela GTest::gtest vela_gtest_main)
  else()
    target_link_libraries(${T_NAME} PRIVATE vela_static vela_testlib GTest::gtest vela_gtest_main)
  endif()
  target_compile_definitions(${T_NAME} PRIVATE
    VELA_SHARED_DIR="${VELA_SHARED_DIR}" VELA_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
    VELA_BUILD_DIR="${PROJECT_BINARY_DIR}")
  add_test(NAME ${T_NAME} COMMAND ${T_NAME} ${T_ARGS})
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 300)
  endif()
  # 77: tests were skipped and none failed (tests/support/gtest_main.cc).
  set_tests_properties(${T_NAME} PROPERTIES TIMEOUT ${T_TIMEOUT} LABELS "${T_LABELS}"
    SKIP_RETURN_CODE 77)
endfunction()

# vela_bench(NAME name SOURCES file...): a Google Benchmark executable.
function(vela_bench)
  cmake_parse_arguments(B "" "NAME" "SOURCES;LIBS" ${ARGN})
  set(srcs)
  foreach(src IN LISTS B_SOURCES)
    if(NOT IS_ABSOLUTE "${src}")
      set(src "${CMAKE_CURRENT_LIST_DIR}/${src}")
    endif()
    list(APPEND srcs "${src}")
  endforeach()
  add_executable(${B_NAME} ${srcs})
  target_link_libraries(${B_NAME} PRIVATE vela_static benchmark::benchmark ${B_LIBS})
  target_compile_definitions(${B_NAME} PRIVATE
    VELA_SHARED_DIR="${VELA_SHARED_DIR}" VELA_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
    VELA_BUILD_DIR="${PROJECT_BINARY_DIR}")
endfunction()
