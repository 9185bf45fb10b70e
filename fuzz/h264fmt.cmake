vela_fuzzer(NAME fuzz_h264fmt SOURCES ${CMAKE_CURRENT_LIST_DIR}/h264fmt_fuzz.cc)
