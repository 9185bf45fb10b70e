vela_test(NAME parse_contract_test SOURCES contract_test.cc)
vela_test(NAME parse_cabac_residual_test SOURCES cabac_residual_test.cc)
vela_test(NAME parse_cabac_mb_test SOURCES cabac_mb_test.cc)
vela_test(NAME parse_cabac_syntax_test SOURCES cabac_syntax_test.cc)
