vela_test(NAME quant_test SOURCES quant_test.cc)
