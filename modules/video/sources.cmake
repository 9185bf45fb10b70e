# Library sources of this folder.
vela_sources(
  vfmt_placeholder.cc
  vscale_placeholder.cc
)
