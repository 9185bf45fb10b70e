# Library sources of this folder.
vela_sources(
  mc_part.cc
  residual.cc
  recon_mb.cc
)
