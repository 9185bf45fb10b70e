vela_test(NAME core_dec_output_test SOURCES dec_output_test.cc LABELS threads)
vela_test(NAME core_dec_module_test SOURCES dec_module_test.cc)
vela_test(NAME core_dec_stages_test SOURCES dec_stages_test.cc LABELS threads)
