# Library sources of this folder.
vela_sources(
  cavlc_tables.cc
  cavlc_residual.cc
  cabac_residual.cc
)
