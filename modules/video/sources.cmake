# Library sources of this folder.
vela_sources(
  layout.cc
)
