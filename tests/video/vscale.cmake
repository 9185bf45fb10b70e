vela_test(NAME video_vscale_plane_test SOURCES vscale_plane_test.cc)
vela_test(NAME video_vscale_peer_test SOURCES vscale_peer_test.cc LABELS peer)
vela_test(NAME video_vscale_test SOURCES vscale_test.cc PUBLIC)
vela_test(NAME video_vscale_ctx_test SOURCES vscale_ctx_test.cc)
vela_test(NAME video_vscale_threads_test SOURCES vscale_threads_test.cc PUBLIC LABELS threads)

