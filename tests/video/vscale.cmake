vela_test(NAME video_vscale_plane_test SOURCES vscale_plane_test.cc)
vela_test(NAME video_vscale_peer_test SOURCES vscale_peer_test.cc LABELS peer)
vela_test(NAME video_vscale_test SOURCES vscale_test.cc PUBLIC)
vela_test(NAME video_vscale_ctx_test SOURCES vscale_ctx_test.cc)
vela_test(NAME video_vscale_threads_test SOURCES vscale_threads_test.cc PUBLIC LABELS threads)

# The example host runs a conversion and scaling graph on its built-in frames,
# then on the raw file that run wrote.
set(vscale_host_raw ${CMAKE_CURRENT_BINARY_DIR}/vscale_host_640x360.yuy2)
add_test(NAME vela_host_scale_builtin
  COMMAND vela_host --frames 3 --size 1280x720 --scale 640x360 --out-format yuy2 --raw-out ${vscale_host_raw})
set_tests_properties(vela_host_scale_builtin PROPERTIES FIXTURES_SETUP vscale_host_raw
  PASS_REGULAR_EXPRESSION "scale graph: 3 frames 1280x720 i420 -> 3 frames 640x360 yuy2"
  FAIL_REGULAR_EXPRESSION "vela_host:")
add_test(NAME vela_host_scale_file
  COMMAND vela_host --in-format yuy2 --size 640x360 --scale 322x180 --out-format nv12 --raw-in ${vscale_host_raw})
set_tests_properties(vela_host_scale_file PROPERTIES FIXTURES_REQUIRED vscale_host_raw
  PASS_REGULAR_EXPRESSION "scale graph: 3 frames 640x360 yuy2 -> 3 frames 322x180 nv12"
  FAIL_REGULAR_EXPRESSION "vela_host:")
