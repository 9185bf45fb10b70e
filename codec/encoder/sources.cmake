# Library sources of this folder.
vela_sources(
  quant_tables.cc
)
