# Library sources of this folder.
vela_sources(
  module.cc
  module_type.cc
  params.cc
  data.cc
  queue.cc
  inst.cc
  flow.cc
  module_services.cc
)
