# The skip rule, on a peer test whose tools are hidden (PATH emptied): a run
# that only skips exits with 77 (CTest: skipped), and with VELA_NO_SKIP=1 the
# same run fails with the reason.
set(filter "--gtest_filter=Streams/X264.AnnexBToRtpToNalToAnnexBKeepsEveryUnit/BaselineCavlcPerUnit")
execute_process(COMMAND ${CMAKE_COMMAND} -E env --unset=VELA_NO_SKIP PATH=/nonexistent ${EXE} ${filter}
  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(NOT rc EQUAL 77 OR NOT out MATCHES "\\[  SKIPPED \\] 1 test")
  message(FATAL_ERROR "a skipped run exited ${rc}, want 77:\n${out}")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} -E env VELA_NO_SKIP=1 PATH=/nonexistent ${EXE} ${filter}
  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(rc EQUAL 0 OR rc EQUAL 77 OR NOT out MATCHES "x264 is not installed \\(VELA_NO_SKIP is set\\)")
  message(FATAL_ERROR "with VELA_NO_SKIP=1 the run exited ${rc}, want a failure:\n${out}")
endif()
