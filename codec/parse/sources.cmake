# Library sources of this folder.
vela_sources(
  cabac_residual.cc
)
