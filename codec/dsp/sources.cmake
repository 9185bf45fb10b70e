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
  simd/mc_ssse3.cc
  quant.cc
  transform.cc
  simd/quant_sse2.cc
  simd/quant_ssse3.cc
  simd/transform_sse2.cc
)
# Dequantisation and inverse transforms, prediction-buffer operations, costs.
vela_sources(
  idct.cc
  pred.cc
  cost.cc
  simd/idct_sse2.cc
  simd/pred_sse2.cc
  simd/cost_sse2.cc
  simd/cost_ssse3.cc
)
