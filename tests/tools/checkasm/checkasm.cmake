# The kernel checker over every family it knows, at every CPU level present.
add_test(NAME checkasm COMMAND checkasm)
set_tests_properties(checkasm PROPERTIES TIMEOUT 600 LABELS "checkasm")
# A second fixed seed draws other inputs; both replay exactly.
add_test(NAME checkasm_seed2 COMMAND checkasm --seed=1)
set_tests_properties(checkasm_seed2 PROPERTIES TIMEOUT 600 LABELS "checkasm")

# The checker itself: broken kernels must be caught, seeds must replay.
vela_test(NAME checkasm_selftest SOURCES checkasm_selftest_test.cc
          ${PROJECT_SOURCE_DIR}/tools/checkasm/check_dsp_coverage.cc)
target_link_libraries(checkasm_selftest PRIVATE vela_checkasm_core)

# The motion-search family catches broken kernels fed to it.
vela_test(NAME checkasm_me_selftest SOURCES me_selftest_test.cc
          ${PROJECT_SOURCE_DIR}/tools/checkasm/check_me.cc
          ${PROJECT_SOURCE_DIR}/tools/checkasm/check_me_leaves.cc)
target_link_libraries(checkasm_me_selftest PRIVATE vela_checkasm_core)

# The loop-filter family catches broken kernels fed to it.
vela_test(NAME checkasm_dblock_selftest SOURCES dblock_selftest_test.cc
          ${PROJECT_SOURCE_DIR}/tools/checkasm/check_dblock.cc)
target_link_libraries(checkasm_dblock_selftest PRIVATE vela_checkasm_core)
