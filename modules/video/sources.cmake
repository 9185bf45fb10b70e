# Library sources of this folder.
vela_sources(
  layout.cc
  vfmt_placeholder.cc
  vscale_placeholder.cc
)
# Plane scaler and "video.scale".
vela_sources(
  vscale_plane.cc
  simd/vscale_sse2.cc
)
