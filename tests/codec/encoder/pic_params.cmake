vela_test(NAME enc_pic_params_test SOURCES pic_params_test.cc)
vela_test(NAME enc_mv_cost_test SOURCES mv_cost_test.cc)
