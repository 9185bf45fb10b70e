# One test per conformance stream, named after it, and one that every stream
# of md5.tsv is there (it skips when the folder is missing).
vela_test(NAME conformance_streams_present
  SOURCES conformance_test.cc ${PROJECT_SOURCE_DIR}/tools/host/md5.cc
  ARGS --gtest_filter=Conformance.StreamsArePresent)
# Until the NAL intake is in the tree no picture comes out: the streams skip.
if(NOT EXISTS ${PROJECT_SOURCE_DIR}/codec/decoder/intake_pictures.cc)
  target_compile_definitions(conformance_streams_present PRIVATE
    "VELA_DECODER_MISSING=\"the NAL intake (picture start and finishing) is not in the tree yet\"")
endif()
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
