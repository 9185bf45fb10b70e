vela_test(NAME h264fmt_bytes_test SOURCES bytes_test.cc)
vela_test(NAME h264fmt_convert_test SOURCES convert_test.cc)
vela_test(NAME h264fmt_lifetime_test SOURCES lifetime_test.cc)
vela_test(NAME h264fmt_module_test SOURCES module_test.cc PUBLIC)
vela_test(NAME h264fmt_threads_test SOURCES threads_test.cc PUBLIC LABELS threads)
vela_test(NAME h264fmt_conformance_test SOURCES conformance_test.cc PUBLIC)
vela_test(NAME h264fmt_peer_test SOURCES peer_test.cc PUBLIC LABELS peer TIMEOUT 600)

# The example host runs its built-in stream through the formatting graph.
add_test(NAME vela_host_format_graph COMMAND vela_host)
set_tests_properties(vela_host_format_graph PROPERTIES
  PASS_REGULAR_EXPRESSION "rtp +[0-9]+ packets: single NAL [1-9][0-9]*, FU-A [1-9].*output .*identical to the input")
