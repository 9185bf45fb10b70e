vela_test(NAME bits_test SOURCES bits_test.cc)
vela_test(NAME cabac_tables_test SOURCES cabac_tables_test.cc)
vela_test(NAME cabac_engine_test SOURCES cabac_engine_test.cc)
vela_test(NAME ctx8x8_threads_test SOURCES ctx8x8_threads_test.cc LABELS threads)
