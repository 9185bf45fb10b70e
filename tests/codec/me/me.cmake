# Motion search: the window cache, the entries and the candidate tests.
vela_test(NAME me_window_test SOURCES window_test.cc)
vela_test(NAME me_score_test SOURCES score_test.cc)
vela_test(NAME me_frame_ref_test SOURCES frame_ref_test.cc)
vela_test(NAME me_window_sse2_test SOURCES window_sse2_test.cc)
