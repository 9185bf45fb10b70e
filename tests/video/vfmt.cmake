vela_test(NAME video_layout_test SOURCES layout_test.cc)
