vela_test(NAME idct_model_test SOURCES idct_model_test.cc)
