# Library sources of this folder.
vela_sources(
  mb_tail.cc
  cavlc_residual.cc
  cavlc_mb.cc
  cavlc_entry.cc
)
