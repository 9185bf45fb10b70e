vela_test(NAME dsp_intra_test SOURCES intra_test.cc)
vela_test(NAME dsp_picture_test SOURCES picture_test.cc)
