vela_test(NAME write_cavlc_test SOURCES cavlc_write_test.cc)
vela_test(NAME write_cabac_test SOURCES cabac_write_test.cc)
vela_test(NAME write_driver_test SOURCES driver_test.cc)
