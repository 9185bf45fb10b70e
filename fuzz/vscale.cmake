vela_fuzzer(NAME fuzz_vscale SOURCES ${CMAKE_CURRENT_LIST_DIR}/vscale_fuzz.cc)
vela_fuzzer(NAME fuzz_vscale_frame SOURCES ${CMAKE_CURRENT_LIST_DIR}/vscale_frame_fuzz.cc)
