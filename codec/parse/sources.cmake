# Library sources of this folder.
vela_sources(
  mb_tail.cc
  cavlc_residual.cc
  cavlc_mb.cc
  cavlc_entry.cc
  cabac_residual.cc
  cabac_intra.cc
  cabac_p.cc
  cabac_b.cc
  cabac_entries.cc
)
