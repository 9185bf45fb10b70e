vela_test(NAME dec_slice_loop_test SOURCES slice_loop_test.cc LABELS threads)
vela_test(NAME dec_row_parse_test SOURCES row_parse_test.cc LABELS threads)
vela_test(NAME dec_row_adapt_test SOURCES row_adapt_test.cc)
vela_test(NAME dec_slice_runtime_test SOURCES slice_runtime_test.cc LABELS threads)
