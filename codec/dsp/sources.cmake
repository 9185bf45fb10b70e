# Library sources of this folder.
vela_sources(
  dsp.cc
  mb_ctx.cc
  intra.cc
  picture.cc
  simd/intra_sse2.cc
  simd/picture_sse2.cc
  mc.cc
  mc_chroma.cc
  simd/mc_sse2.cc
)
