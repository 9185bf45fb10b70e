# Library sources of this folder.
vela_sources(
  nal_header.cc
  sps.cc
  pps.cc
  slice_header.cc
  intake.cc
  dispatch.cc
)
