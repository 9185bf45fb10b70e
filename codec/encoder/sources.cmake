# Library sources of this folder.
vela_sources(
  pic_params.cc
  quant_tables.cc
)
