vela_test(NAME idct_model_test SOURCES idct_model_test.cc)
vela_test(NAME pred_ops_test SOURCES pred_ops_test.cc TIMEOUT 300)
