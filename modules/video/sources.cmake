# Library sources of this folder.
vela_sources(
  layout.cc
  vfmt_color.cc
  vfmt_funcs.cc
  vfmt_pack.cc
  simd/vfmt_color_sse2.cc
  simd/vfmt_pack_sse2.cc
)
