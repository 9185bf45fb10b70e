# Library sources of this folder: the motion-search kernels.
vela_sources(
  install.cc
  window.cc
  interp.cc
  score.cc
  simd/score_sse2.cc
  simd/qpel_filter_sse2.cc
  simd/window_sse2.cc
  simd/interp_sse2.cc
)
