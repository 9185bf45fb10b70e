vela_test(NAME resw_cavlc_test SOURCES cavlc_write_test.cc)
