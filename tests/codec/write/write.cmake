vela_test(NAME resw_cavlc_test SOURCES cavlc_write_test.cc)
vela_test(NAME resw_cabac_test SOURCES cabac_write_test.cc)
vela_test(NAME resw_driver_test SOURCES driver_test.cc)
