# Library sources of this folder.
vela_sources(
  header_build.cc
  header_write.cc
  quant_tables.cc
)
