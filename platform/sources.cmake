# Library sources of this folder.
vela_sources(
  cpu.cc
  event.cc
  thread.cc
  time.cc
)
