vela_test(NAME h264fmt_bytes_test SOURCES bytes_test.cc)
vela_test(NAME h264fmt_convert_test SOURCES convert_test.cc)
