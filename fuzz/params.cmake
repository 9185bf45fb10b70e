vela_fuzzer(NAME fuzz_params SOURCES ${CMAKE_CURRENT_LIST_DIR}/params_fuzz.cc)
