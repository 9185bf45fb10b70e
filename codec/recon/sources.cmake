# Library sources of this folder: the loop filter.
vela_sources(
  dblock.cc
  dblock_bs.cc
  dblock_edges.cc
  dblock_rows.cc
  simd/dblock_sse2.cc
)
