vela_fuzzer(NAME fuzz_parse SOURCES ${CMAKE_CURRENT_LIST_DIR}/parse_fuzz.cc)
