vela_test(NAME h264fmt_bytes_test SOURCES bytes_test.cc)
vela_test(NAME h264fmt_convert_test SOURCES convert_test.cc)
vela_test(NAME h264fmt_peer_test SOURCES peer_test.cc LABELS peer TIMEOUT 600)
vela_test(NAME h264fmt_conformance_test SOURCES conformance_test.cc)
