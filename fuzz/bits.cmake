vela_fuzzer(NAME fuzz_bits SOURCES ${CMAKE_CURRENT_LIST_DIR}/bits_fuzz.cc)
