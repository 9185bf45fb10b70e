# Library sources of this folder: the loop filter.
vela_sources(
  dblock.cc
  simd/dblock_sse2.cc
)
