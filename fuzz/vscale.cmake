vela_fuzzer(NAME fuzz_vscale SOURCES ${CMAKE_CURRENT_LIST_DIR}/vscale_fuzz.cc)
