vela_test(NAME dec_neighbours_test SOURCES neighbours_test.cc)
