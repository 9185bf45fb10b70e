vela_fuzzer(NAME fuzz_vfmt SOURCES ${CMAKE_CURRENT_LIST_DIR}/vfmt_fuzz.cc)
