vela_test(NAME parse_contract_test SOURCES contract_test.cc)
vela_test(NAME parse_cavlc_tables_test SOURCES cavlc_tables_test.cc)
vela_test(NAME parse_cavlc_block_test SOURCES cavlc_block_test.cc)
vela_test(NAME parse_cavlc_mb_test SOURCES cavlc_mb_test.cc)
vela_test(NAME parse_cavlc_entry_test SOURCES cavlc_entry_test.cc)
vela_test(NAME parse_cabac_residual_test SOURCES cabac_residual_test.cc)
vela_test(NAME parse_cabac_mb_test SOURCES cabac_mb_test.cc)
vela_test(NAME parse_cabac_syntax_test SOURCES cabac_syntax_test.cc)
# The CAVLC conformance streams parse whole through the public decoder.
vela_test(NAME parse_cavlc_streams_test
  SOURCES cavlc_streams_test.cc ${PROJECT_SOURCE_DIR}/tools/host/md5.cc LABELS peer TIMEOUT 600)
