# Library sources of this folder: reconstruction.
vela_sources(
  mc_part.cc
  residual.cc
  recon_mb.cc
)
# The loop filter.
vela_sources(
  dblock.cc
  dblock_bs.cc
  dblock_edges.cc
  dblock_rows.cc
  simd/dblock_sse2.cc
)
