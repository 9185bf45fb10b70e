vela_test(NAME core_geometry_store_test SOURCES geometry_store_test.cc)
vela_test(NAME core_pool_test SOURCES pool_test.cc)
vela_test(NAME core_param_sets_test SOURCES param_sets_test.cc)
vela_test(NAME core_holds_stress_test SOURCES holds_stress_test.cc LABELS threads)
