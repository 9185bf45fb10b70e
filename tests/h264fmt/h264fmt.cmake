vela_test(NAME h264fmt_bytes_test SOURCES bytes_test.cc)
