vela_fuzzer(NAME fuzz_decode SOURCES ${CMAKE_CURRENT_LIST_DIR}/decode_fuzz.cc
  ${PROJECT_SOURCE_DIR}/tools/host/decode_run.cc)
