vela_test(NAME flow_public_test SOURCES flow_public_test.cc PUBLIC LABELS threads)
