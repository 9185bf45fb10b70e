# Library sources of this folder.
vela_sources(
  mv_cost.cc
  pic_params.cc
  header_build.cc
  header_write.cc
  quant_tables.cc
  slice_partition.cc
  control.cc
  rate_control.cc
  rc_picture.cc
  new_picture.cc
)
