# Library sources of this folder.
vela_sources(
  module.cc
  module_type.cc
  params.cc
  data.cc
  queue_stub.cc
)
