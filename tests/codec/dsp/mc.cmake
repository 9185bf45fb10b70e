# Motion compensation against a clamping model of the standard's interpolation.
vela_test(NAME dsp_mc_test SOURCES mc_test.cc)
