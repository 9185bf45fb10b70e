vela_test(NAME dec_sps_parse_test SOURCES sps_parse_test.cc)
