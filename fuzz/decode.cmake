# The whole decoder on the caller's thread, and on worker threads.
vela_fuzzer(NAME fuzz_decode SOURCES ${CMAKE_CURRENT_LIST_DIR}/decode_fuzz.cc
  ${PROJECT_SOURCE_DIR}/tools/host/decode_run.cc)
vela_fuzzer(NAME fuzz_decode_threads SOURCES ${CMAKE_CURRENT_LIST_DIR}/decode_fuzz.cc
  ${PROJECT_SOURCE_DIR}/tools/host/decode_run.cc)
target_compile_definitions(fuzz_decode_threads PRIVATE VELA_FUZZ_THREADS=1)
target_compile_definitions(fuzz_decode_threads_replay PRIVATE VELA_FUZZ_THREADS=1)
