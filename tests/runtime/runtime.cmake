vela_test(NAME runtime_registry_test SOURCES registry_test.cc)
vela_test(NAME runtime_params_test SOURCES params_test.cc)
vela_test(NAME runtime_data_test SOURCES data_test.cc)
vela_test(NAME runtime_threads_test SOURCES threads_test.cc LABELS threads)

# The example host registers the five built-in types with their bases.
add_test(NAME vela_host_lists_types COMMAND vela_host)
set_tests_properties(vela_host_lists_types PROPERTIES
  PASS_REGULAR_EXPRESSION "VELA version: 1.1.34 .*h264.encode +error base +2000000 .*video.scale +error base +10000000 "
  FAIL_REGULAR_EXPRESSION "not registered|registration:")
