# Library sources of this folder.
vela_sources(
  h264_module_placeholder.cc
  dequant.cc
  frame_store.cc
  geometry.cc
  mb_info.cc
  param_sets.cc
  pool.cc
)
