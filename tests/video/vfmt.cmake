vela_test(NAME video_layout_test SOURCES layout_test.cc)
vela_test(NAME vfmt_kernels_test SOURCES vfmt_kernels_test.cc)
vela_test(NAME vfmt_convert_test SOURCES vfmt_convert_test.cc)
vela_test(NAME vfmt_peer_test SOURCES vfmt_peer_test.cc LABELS peer)
