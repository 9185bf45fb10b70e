vela_test(NAME enc_control_test SOURCES control_test.cc)
vela_test(NAME enc_control_rules_test SOURCES control_rules_test.cc)
vela_test(NAME enc_control_scaler_test SOURCES control_scaler_test.cc)
vela_test(NAME enc_control_threads_test SOURCES control_threads_test.cc LABELS threads)
vela_test(NAME enc_control_rules_sweep SOURCES control_rules_test.cc LABELS sweep
  ARGS --gtest_also_run_disabled_tests --gtest_filter=ControlRules.DISABLED_Sweep TIMEOUT 1800)
vela_test(NAME enc_rate_control_test SOURCES rate_control_test.cc)
vela_test(NAME enc_rate_control_arith_test SOURCES rate_control_arith_test.cc)
vela_test(NAME enc_rate_control_loop_test SOURCES rate_control_loop_test.cc)
vela_test(NAME enc_rate_control_loop_sweep SOURCES rate_control_loop_test.cc LABELS sweep
  ARGS --gtest_also_run_disabled_tests --gtest_filter=DISABLED_Sweep/* TIMEOUT 1800)
