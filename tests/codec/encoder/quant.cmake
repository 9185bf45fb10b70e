vela_test(NAME quant_tables_test SOURCES quant_tables_test.cc)
