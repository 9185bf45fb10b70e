vela_test(NAME enc_header_build_test SOURCES header_build_test.cc)
