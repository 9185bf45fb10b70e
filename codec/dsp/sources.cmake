# Library sources of this folder.
vela_sources(
  dsp.cc
  mb_ctx.cc
  quant.cc
  transform.cc
  simd/quant_sse2.cc
  simd/quant_ssse3.cc
  simd/transform_sse2.cc
)
