vela_test(NAME video_public_test SOURCES video_public_test.cc PUBLIC)
