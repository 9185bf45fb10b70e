vela_test(NAME codec_init_test SOURCES codec_init_test.cc)
