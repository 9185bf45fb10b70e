vela_test(NAME enc_pic_params_test SOURCES pic_params_test.cc)
vela_test(NAME enc_mv_cost_test SOURCES mv_cost_test.cc)
vela_test(NAME enc_slice_partition_test SOURCES slice_partition_test.cc)
