# Library sources of this folder.
vela_sources(
  nal_header.cc
  sps.cc
  pps.cc
  slice_header.cc
  intake.cc
  intake_pictures.cc
  dispatch.cc
  slice_loop.cc
  row_parse.cc
  row_adapt.cc
  neighbours.cc
  mvpred.cc
  intra_modes.cc
  direct.cc
)
