vela_test(NAME parse_contract_test SOURCES contract_test.cc)
vela_test(NAME parse_cavlc_tables_test SOURCES cavlc_tables_test.cc)
vela_test(NAME parse_cavlc_block_test SOURCES cavlc_block_test.cc)
vela_test(NAME parse_cavlc_mb_test SOURCES cavlc_mb_test.cc)
