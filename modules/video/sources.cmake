# Library sources of this folder.
vela_sources(
  layout.cc
  vfmt_color.cc
  vfmt_funcs.cc
  vfmt_pack.cc
  vfmt_convert.cc
  vfmt.cc
  simd/vfmt_color_sse2.cc
  simd/vfmt_color_ssse3.cc
  simd/vfmt_pack_sse2.cc
)
# Plane scaler and "video.scale".
vela_sources(
  vscale.cc
  vscale_module.cc
  vscale_plane.cc
  simd/vscale_sse2.cc
  simd/vscale_ssse3.cc
)
