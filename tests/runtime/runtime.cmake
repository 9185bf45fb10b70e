vela_test(NAME runtime_registry_test SOURCES registry_test.cc)
vela_test(NAME runtime_params_test SOURCES params_test.cc)
vela_test(NAME runtime_data_test SOURCES data_test.cc)
vela_test(NAME runtime_threads_test SOURCES threads_test.cc LABELS threads)

