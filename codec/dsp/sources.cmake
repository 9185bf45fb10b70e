# Library sources of this folder.
vela_sources(
  dsp.cc
  mb_ctx.cc
  mc.cc
  mc_chroma.cc
  simd/mc_sse2.cc
)
