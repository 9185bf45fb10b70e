vela_test(NAME platform_test SOURCES platform_test.cc)
