vela_test(NAME runtime_public_test SOURCES runtime_public_test.cc PUBLIC)
