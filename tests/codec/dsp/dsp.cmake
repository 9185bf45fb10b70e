vela_test(NAME dsp_table_test SOURCES dsp_table_test.cc)
vela_test(NAME dsp_init_threads_test SOURCES dsp_init_threads_test.cc LABELS threads)
vela_test(NAME dsp_tables_test SOURCES dsp_tables_test.cc)
