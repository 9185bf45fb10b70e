# Library sources of this folder.
vela_sources(
  mb_tail.cc
)
