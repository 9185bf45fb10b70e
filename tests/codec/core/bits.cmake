vela_test(NAME bits_test SOURCES bits_test.cc)
