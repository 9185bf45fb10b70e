vela_test(NAME runtime_chl_destroy_test SOURCES chl_destroy_test.cc LABELS threads)
