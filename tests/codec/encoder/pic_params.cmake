vela_test(NAME enc_pic_params_test SOURCES pic_params_test.cc)
