vela_test(NAME h264fmt_bytes_test SOURCES bytes_test.cc)
vela_test(NAME h264fmt_convert_test SOURCES convert_test.cc)
vela_test(NAME h264fmt_lifetime_test SOURCES lifetime_test.cc)
vela_test(NAME h264fmt_module_test SOURCES module_test.cc PUBLIC)
vela_test(NAME h264fmt_threads_test SOURCES threads_test.cc PUBLIC LABELS threads)
vela_test(NAME h264fmt_conformance_test SOURCES conformance_test.cc PUBLIC)
vela_test(NAME h264fmt_peer_test SOURCES peer_test.cc PUBLIC LABELS peer TIMEOUT 600)

