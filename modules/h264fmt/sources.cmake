# Library sources of this folder.
vela_sources(
  annexb.cc
  rtp.cc
  convert.cc
  h264fmt.cc
)
