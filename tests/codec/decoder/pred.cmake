vela_test(NAME dec_neighbours_test SOURCES neighbours_test.cc)
vela_test(NAME dec_mvpred_test SOURCES mvpred_test.cc)
vela_test(NAME dec_intra_modes_test SOURCES intra_modes_test.cc)
vela_test(NAME dec_direct_test SOURCES direct_test.cc)
vela_test(NAME dec_direct_threads_test SOURCES direct_test.cc LABELS threads
          ARGS --gtest_filter=DirectWorkers.*)
vela_test(NAME dec_direct_start_test SOURCES direct_start_test.cc)
