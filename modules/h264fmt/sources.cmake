# Library sources of this folder.
vela_sources(
  h264fmt_placeholder.cc
)
