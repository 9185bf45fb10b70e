vela_test(NAME parse_contract_test SOURCES contract_test.cc)
