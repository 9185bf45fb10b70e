# Library sources of this folder.
vela_sources(
  h264_module_placeholder.cc
  dequant.cc
  frame_store.cc
  geometry.cc
  mb_info.cc
  param_sets.cc
  pool.cc
  bits.cc
  cabac_enc.cc
  cabac_init.cc
  cabac_tables.cc
  slice_group_map.cc
)
