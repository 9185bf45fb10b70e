# Library sources of this folder.
vela_sources(
  dsp.cc
  mb_ctx.cc
)
