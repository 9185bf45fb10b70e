# Library sources of this folder.
vela_sources(
  bits.cc
  cabac_enc.cc
  cabac_init.cc
  cabac_tables.cc
)
