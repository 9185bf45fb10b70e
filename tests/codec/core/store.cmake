vela_test(NAME core_geometry_store_test SOURCES geometry_store_test.cc)
vela_test(NAME core_pool_test SOURCES pool_test.cc)
