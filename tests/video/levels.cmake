vela_test(NAME video_levels_test SOURCES levels_test.cc)
