vela_test(NAME dec_sps_parse_test SOURCES sps_parse_test.cc)
vela_test(NAME dec_pps_parse_test SOURCES pps_parse_test.cc)
vela_test(NAME dec_slice_header_parse_test SOURCES slice_header_parse_test.cc)
vela_test(NAME dec_slice_group_map_test SOURCES slice_group_map_test.cc)
