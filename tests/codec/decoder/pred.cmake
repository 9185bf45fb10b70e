vela_test(NAME dec_neighbours_test SOURCES neighbours_test.cc)
vela_test(NAME dec_mvpred_test SOURCES mvpred_test.cc)
vela_test(NAME dec_intra_modes_test SOURCES intra_modes_test.cc)
