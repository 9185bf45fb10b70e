# Library sources of this folder.
vela_sources(
  nal_header.cc
  sps.cc
  pps.cc
  slice_header.cc
  neighbours.cc
  mvpred.cc
  intra_modes.cc
  direct.cc
)
