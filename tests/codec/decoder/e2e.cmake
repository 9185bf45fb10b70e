# One test per conformance stream, named after it, and one that every stream
# of md5.tsv is there (it skips when the folder is missing).
vela_test(NAME conformance_streams_present
  SOURCES conformance_test.cc ${PROJECT_SOURCE_DIR}/tools/host/md5.cc
  ARGS --gtest_filter=Conformance.StreamsArePresent)
foreach(set avcv1 frext)
  set(tsv ${VELA_SHARED_DIR}/conformance/${set}/md5.tsv)
  if(NOT EXISTS ${tsv})
    continue()
  endif()
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${tsv})
  file(STRINGS ${tsv} rows)
  foreach(row IN LISTS rows)
    string(REGEX MATCH "^[^\t]+" name "${row}")
    add_test(NAME conformance.${name} COMMAND conformance_streams_present
      --gtest_filter=Conformance/Decode.Stream/${name})
    set_tests_properties(conformance.${name} PROPERTIES TIMEOUT 600 SKIP_RETURN_CODE 77)
  endforeach()
endforeach()
# The shared x264 streams against x264's reconstruction and ffmpeg's decode.
vela_test(NAME dec_x264_table_test LABELS peer TIMEOUT 900
  SOURCES x264_table_test.cc ${PROJECT_SOURCE_DIR}/tools/host/md5.cc)
# Explicit B weights written into x264 streams, against ffmpeg's decode.
vela_test(NAME dec_bweights_test LABELS peer TIMEOUT 600
  SOURCES bweights_test.cc ${PROJECT_SOURCE_DIR}/tools/host/md5.cc)
# Deblocking parameters written per slice into an x264 stream, against ffmpeg.
vela_test(NAME dec_dbhdr_test LABELS peer TIMEOUT 600
  SOURCES dbhdr_test.cc ${PROJECT_SOURCE_DIR}/tools/host/md5.cc)
# Corruption sweeps: a fixed-seed share here, a few hundred corruptions per
# stream under the label sweep, and 8 workers on a few streams.
vela_test(NAME dec_corruption_sweep_test TIMEOUT 900
  SOURCES corruption_sweep_test.cc ${PROJECT_SOURCE_DIR}/tools/host/md5.cc)
add_test(NAME dec_corruption_sweep_full COMMAND dec_corruption_sweep_test)
set_tests_properties(dec_corruption_sweep_full PROPERTIES LABELS sweep TIMEOUT 14400
  SKIP_RETURN_CODE 77 ENVIRONMENT VELA_SWEEP_CASES=300)
add_test(NAME dec_corruption_sweep_threads COMMAND dec_corruption_sweep_test
  --gtest_filter=*Keyint10*:*CVFC1*:*MR2_TANDBERG_E*:*freh5*:*HCAFF1_HHI*)
set_tests_properties(dec_corruption_sweep_threads PROPERTIES LABELS threads TIMEOUT 900
  SKIP_RETURN_CODE 77 ENVIRONMENT "VELA_SWEEP_CASES=1;VELA_SWEEP_WORKERS=8")
