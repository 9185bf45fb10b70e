# Library sources of this folder.
vela_sources(
  h264_module_placeholder.cc
)
