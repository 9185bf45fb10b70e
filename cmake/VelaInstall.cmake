# Install rules: the public headers, libvela.so, the example host, vela.pc and
# the CMake package (vela::vela). The static library, the checker, the tests,
# benchmarks and fuzzers stay in the build tree. Every installed file finds the
# others relative to itself, so the tree works under any --prefix and after a move.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(VELA_INSTALL_CMAKEDIR "${CMAKE_INSTALL_LIBDIR}/cmake/vela")

target_include_directories(vela INTERFACE $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>)
install(TARGETS vela EXPORT vela-targets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})
install(DIRECTORY include/vela DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}
  FILES_MATCHING PATTERN "*.h")

# The host finds libvela.so beside its own folder.
file(RELATIVE_PATH vela_bin_to_lib "/${CMAKE_INSTALL_BINDIR}" "/${CMAKE_INSTALL_LIBDIR}")
set_target_properties(vela_host PROPERTIES INSTALL_RPATH "$ORIGIN/${vela_bin_to_lib}")
install(TARGETS vela_host RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

# pkg-config: the prefix is taken from where vela.pc lies.
file(RELATIVE_PATH vela_pc_to_prefix "/${CMAKE_INSTALL_LIBDIR}/pkgconfig" "/")
string(REGEX REPLACE "/$" "" vela_pc_to_prefix "${vela_pc_to_prefix}")
set(VELA_PC_THREADS "${CMAKE_THREAD_LIBS_INIT}")
if(NOT VELA_PC_THREADS)
  set(VELA_PC_THREADS "-pthread")
endif()
configure_file(cmake/vela.pc.in ${CMAKE_CURRENT_BINARY_DIR}/vela.pc @ONLY)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/vela.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

install(EXPORT vela-targets NAMESPACE vela:: DESTINATION ${VELA_INSTALL_CMAKEDIR})
configure_package_config_file(cmake/vela-config.cmake.in
  ${CMAKE_CURRENT_BINARY_DIR}/vela-config.cmake INSTALL_DESTINATION ${VELA_INSTALL_CMAKEDIR})
# The SONAME carries the major version only, so minor versions stay compatible.
write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/vela-config-version.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/vela-config.cmake
  ${CMAKE_CURRENT_BINARY_DIR}/vela-config-version.cmake DESTINATION ${VELA_INSTALL_CMAKEDIR})
