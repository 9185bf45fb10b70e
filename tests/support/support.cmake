# A test that lacks its peer shows as skipped, or fails under VELA_NO_SKIP=1.
add_test(NAME skip_rule_missing_peer COMMAND ${CMAKE_COMMAND}
  -DEXE=$<TARGET_FILE:h264fmt_peer_test> -P ${PROJECT_SOURCE_DIR}/tests/check_skip_rule.cmake)
vela_test(NAME residual_oracle_test SOURCES oracle_test.cc)
# The Annex B decode helper of the decoder's end-to-end tests.
vela_test(NAME support_decode_annexb_test
  SOURCES decode_annexb_test.cc ${PROJECT_SOURCE_DIR}/tools/host/md5.cc LABELS threads)
