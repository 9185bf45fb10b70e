vela_test(NAME idct_model_test SOURCES idct_model_test.cc)
vela_test(NAME pred_ops_test SOURCES pred_ops_test.cc TIMEOUT 300)
vela_test(NAME cost_test SOURCES cost_test.cc)
vela_test(NAME idct_edge_test SOURCES idct_edge_test.cc)
