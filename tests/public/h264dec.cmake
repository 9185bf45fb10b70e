vela_test(NAME h264dec_public_test SOURCES h264dec_public_test.cc PUBLIC)
