# The example host as a user meets it: each case checks the exit code and
# what the host prints (tests/run_host_case.cmake).
set(host_data ${CMAKE_CURRENT_BINARY_DIR}/host_data)
file(MAKE_DIRECTORY ${host_data})
file(WRITE ${host_data}/empty "")
file(WRITE ${host_data}/no_start_code.264 "an Annex B file has 00 00 01 in it, this one none")
string(REPEAT "x" 100 short)
file(WRITE ${host_data}/short.yuv "${short}")       # less than one 16x16 I420 frame (384 bytes)
string(REPEAT "y" 576 partial)
file(WRITE ${host_data}/partial.yuv "${partial}")   # one and a half 16x16 I420 frames

# vela_host_case(NAME EXIT [ARGS a...] [STDOUT re] [STDERR re] [STDERR_EMPTY] [MD5_OF f]
#                [BEFORE cmd...] [PEER_MD5 cmd...] [REQUIRES tool...] [REQUIRES_FILES f...]
#                [LABELS l...] [FIXTURE ...])
function(vela_host_case)
  cmake_parse_arguments(C "STDERR_EMPTY" "NAME;EXIT;STDOUT;STDERR;MD5_OF;SETUP;NEEDS"
                        "ARGS;BEFORE;PEER_MD5;REQUIRES;REQUIRES_FILES;LABELS" ${ARGN})
  set(defs -DHOST=$<TARGET_FILE:vela_host> -DEXIT=${C_EXIT})
  foreach(list IN ITEMS ARGS BEFORE PEER_MD5 REQUIRES REQUIRES_FILES)
    if(C_${list})
      string(REPLACE ";" "|" joined "${C_${list}}")
      list(APPEND defs "-D${list}=${joined}")
    endif()
  endforeach()
  foreach(one IN ITEMS STDOUT STDERR MD5_OF)
    if(DEFINED C_${one})
      list(APPEND defs "-D${one}=${C_${one}}")
    endif()
  endforeach()
  if(C_STDERR_EMPTY)
    list(APPEND defs -DSTDERR_EMPTY=1)
  endif()
  add_test(NAME ${C_NAME} COMMAND ${CMAKE_COMMAND} ${defs} -P ${PROJECT_SOURCE_DIR}/tests/run_host_case.cmake)
  set_tests_properties(${C_NAME} PROPERTIES LABELS "${C_LABELS}" SKIP_REGULAR_EXPRESSION "SKIP: ")
  if(C_SETUP)
    set_tests_properties(${C_NAME} PROPERTIES FIXTURES_SETUP ${C_SETUP})
  endif()
  if(C_NEEDS)
    set_tests_properties(${C_NAME} PROPERTIES FIXTURES_REQUIRED ${C_NEEDS})
  endif()
endfunction()

# --help lists every graph with its options, the layouts and an example each.
vela_host_case(NAME vela_host_help ARGS --help EXIT 0 STDERR_EMPTY
  STDOUT "usage: vela_host.*\ntypes: .*example: vela_host types\n.*\nformat: .*-i FILE.*-o FILE.*-p BYTES +largest RTP payload, 256..1460.*example: vela_host format .*\nraw: .*--raw-in FILE.*--in-format LAYOUT.*--size WxH.*--scale WxH.*--out-format LAYOUT.*--frames N.*--raw-out FILE.*LAYOUT: i420 yv12 nv12 nv21 yuy2 yvyu uyvy bgr32_up bgr24_up rgb565_up rgb32 rgb24 rgb565.*example: vela_host raw .*\ndecode: .*-i FILE.*--rtp-in FILE.*-o FILE.*--y4m.*--threads N.*--no-reorder.*--oput-error.*example: vela_host decode ")
vela_host_case(NAME vela_host_help_short ARGS raw -h EXIT 0 STDERR_EMPTY STDOUT "^usage: vela_host")

# Every type with its error band, not the text of one of its codes.
vela_host_case(NAME vela_host_lists_types ARGS types EXIT 0 STDERR_EMPTY
  STDOUT "^VELA version: 1.1.34 .*h264.encode +error base +2000000 +codes -2999999..-2000000\n.*h264.format +error base +6000000 +codes -6999999..-6000000\n.*video.scale +error base +10000000 +codes -10999999..-10000000\n$")

# The built-in default needs nothing outside the build. Its stream has
# pictures of several slices: one marker and one time stamp per picture.
vela_host_case(NAME vela_host_builtin_default EXIT 0
  STDOUT "registered module types.*\n +8 access units\nrtp .*FU-A [1-9].*markers 8, time stamps 8\n.*output +[0-9]+ bytes: identical to the input byte for byte\n.*raw graph: 10 frames 352x288 i420 -> 10 frames 176x144 i420\n[0-9a-f]+  -\n"
  STDERR "vela_host: format: 16 units.*vela_host: raw: 10 frames")
vela_host_case(NAME vela_host_quiet ARGS format -q EXIT 0 STDERR_EMPTY STDOUT "identical to the input")

# Refusals: usage errors name what was wrong and exit 2.
vela_host_case(NAME vela_host_refuses_unknown_graph ARGS frobnicate EXIT 2 STDERR "unknown graph 'frobnicate'")
vela_host_case(NAME vela_host_refuses_option_without_graph ARGS -i in.264 EXIT 2 STDERR "options follow a graph")
vela_host_case(NAME vela_host_refuses_unknown_option ARGS format --bogus EXIT 2 STDERR "format: unknown option '--bogus'")
vela_host_case(NAME vela_host_refuses_missing_value ARGS format -p EXIT 2 STDERR "-p needs a value")
vela_host_case(NAME vela_host_refuses_payload_0 ARGS format -p 0 EXIT 2 STDERR "-p 0: outside 256..1460")
vela_host_case(NAME vela_host_refuses_payload_negative ARGS format -p -5 EXIT 2 STDERR "-p -5: outside 256..1460")
vela_host_case(NAME vela_host_refuses_payload_text ARGS format -p abc EXIT 2 STDERR "-p abc: not a whole number")
vela_host_case(NAME vela_host_refuses_payload_huge ARGS format -p 100000000 EXIT 2 STDERR "-p 100000000: outside 256..1460")
vela_host_case(NAME vela_host_refuses_huge_size ARGS raw --size 100000x100000 EXIT 2 STDERR "--size 100000x100000: width and height must be even and within 16..4096")
vela_host_case(NAME vela_host_refuses_odd_size ARGS raw --size 17x16 EXIT 2 STDERR "must be even")
vela_host_case(NAME vela_host_refuses_small_scale ARGS raw --scale 8x8 EXIT 2 STDERR "--scale 8x8: width and height must be even")
vela_host_case(NAME vela_host_refuses_bad_size_text ARGS raw --size 640x EXIT 2 STDERR "not a size WIDTHxHEIGHT")
vela_host_case(NAME vela_host_refuses_unknown_layout ARGS raw --in-format foo EXIT 2 STDERR "--in-format foo: unknown layout; layouts: i420 ")
vela_host_case(NAME vela_host_refuses_layout_zero ARGS raw --out-format yuv420 EXIT 2 STDERR "unknown layout")
vela_host_case(NAME vela_host_refuses_zero_frames ARGS raw --frames 0 EXIT 2 STDERR "--frames 0: outside 1..")

# Refusals of files and inputs: exit 1 with the reason.
vela_host_case(NAME vela_host_refuses_unwritable_output ARGS format -o /nonexistent/out.264 EXIT 1 STDERR "cannot open /nonexistent/out.264 for writing: ")
vela_host_case(NAME vela_host_refuses_unwritable_raw_output ARGS raw --raw-out /nonexistent/out.yuv EXIT 1 STDERR "cannot open /nonexistent/out.yuv for writing: ")
vela_host_case(NAME vela_host_refuses_missing_input ARGS format -i /nonexistent/in.264 EXIT 1 STDERR "cannot open /nonexistent/in.264: ")
vela_host_case(NAME vela_host_refuses_directory ARGS format -i ${host_data} EXIT 1 STDERR "cannot read .*: Is a directory")
vela_host_case(NAME vela_host_refuses_raw_directory ARGS raw --raw-in ${host_data} EXIT 1 STDERR "cannot read .*: Is a directory")
vela_host_case(NAME vela_host_refuses_empty_stream ARGS format -i ${host_data}/empty EXIT 1 STDERR "empty is empty: nothing to convert")
vela_host_case(NAME vela_host_refuses_stream_without_start_code ARGS format -i ${host_data}/no_start_code.264 EXIT 1 STDERR "holds no NAL unit behind a start code")
vela_host_case(NAME vela_host_refuses_empty_raw ARGS raw --raw-in ${host_data}/empty EXIT 1 STDERR "is empty: nothing to convert")
vela_host_case(NAME vela_host_refuses_raw_short_of_a_frame ARGS raw --raw-in ${host_data}/short.yuv --size 16x16 EXIT 1
  STDERR "short.yuv holds 100 bytes, less than one 16x16 i420 frame \\(384 bytes\\): nothing to convert")
vela_host_case(NAME vela_host_reports_partial_frame ARGS raw -q --raw-in ${host_data}/partial.yuv --size 16x16 --scale 16x16 EXIT 0
  STDOUT "raw graph: 1 frames" STDERR "the last 192 bytes are a partial frame \\(a frame is 384 bytes\\) and were not converted")

# Results other tools can check: the raw graph prints the md5 of its output
# file as md5sum does, and a run on that file reads what the first wrote.
set(host_raw ${host_data}/scaled_640x360.yuy2)
vela_host_case(NAME vela_host_raw_md5_of_output EXIT 0 SETUP vela_host_raw
  ARGS raw -q --frames 3 --size 1280x720 --scale 640x360 --out-format yuy2 --raw-out ${host_raw}
  STDOUT "raw graph: 3 frames 1280x720 i420 -> 3 frames 640x360 yuy2\n" MD5_OF ${host_raw})
vela_host_case(NAME vela_host_raw_from_file EXIT 0 NEEDS vela_host_raw
  ARGS raw -q --in-format yuy2 --size 640x360 --scale 322x180 --out-format nv12 --raw-in ${host_raw} --raw-out ${host_data}/scaled.nv12
  STDOUT "raw graph: 3 frames 640x360 yuy2 -> 3 frames 322x180 nv12\n" MD5_OF ${host_data}/scaled.nv12)
set(host_264 ${host_data}/format_out.264)
vela_host_case(NAME vela_host_format_writes_its_output EXIT 0
  ARGS format -q -o ${host_264} STDOUT "output +20013 bytes: identical to the input byte for byte\n")

# Peers: ffmpeg's md5 of the same conversion, and an x264 stream of 30
# pictures of 40 slices each (30 markers, 30 time stamps).
set(peer_src ${host_data}/testsrc_352x288.yuv)
vela_host_case(NAME vela_host_raw_md5_equals_ffmpeg EXIT 0 LABELS peer REQUIRES ffmpeg
  BEFORE ffmpeg -v error -y -f lavfi -i testsrc2=size=352x288:rate=25 -frames:v 5 -pix_fmt yuv420p -f rawvideo ${peer_src}
  ARGS raw -q --raw-in ${peer_src} --size 352x288 --scale 352x288 --out-format yuy2
  PEER_MD5 ffmpeg -v error -f rawvideo -pix_fmt yuv420p -s 352x288 -i ${peer_src} -pix_fmt yuyv422 -sws_flags neighbor -f md5 -)
set(peer_slices ${host_data}/x264_30x40_slices.264)
vela_host_case(NAME vela_host_markers_per_picture EXIT 0 LABELS peer REQUIRES x264
  BEFORE x264 --quiet --slice-max-mbs 10 --frames 30 --input-res 352x288 -o ${peer_slices} /dev/zero
  ARGS format -q -i ${peer_slices}
  STDOUT "input +1203 NAL units.*\n +30 access units\nrtp .*markers 30, time stamps 30\n.*identical to the input byte for byte once its start codes are written as 00 00 00 01\n")

# The decode graph on conformance streams: the md5 of the I420 output is the
# one the conformance list gives; a Y4M output reads back in ffmpeg to the
# same frames; RTP made by GStreamer decodes to the same frames as its
# Annex B source. CVFC1_Sony_C crops its frames (300x168 of 320x176).
set(conf ${VELA_SHARED_DIR}/conformance/avcv1)
function(conformance_md5 name out)
  set(md5 "no-md5-list")
  if(EXISTS ${conf}/md5.tsv)
    file(STRINGS ${conf}/md5.tsv rows REGEX "^${name}\t")
    string(REGEX MATCH "[0-9a-f]+$" md5 "${rows}")
  endif()
  set(${out} ${md5} PARENT_SCOPE)
endfunction()
conformance_md5(CVFC1_Sony_C crop_md5)
conformance_md5(BA_MW_D ba_md5)
set(crop_stream ${conf}/CVFC1_Sony_C.jsv)
vela_host_case(NAME vela_host_decode_to_i420 EXIT 0 REQUIRES_FILES ${crop_stream}
  ARGS decode -q -i ${crop_stream} -o ${host_data}/cvfc1.yuv
  STDOUT "-> I420: 50 frames 300x168\n${crop_md5}  ${host_data}/cvfc1.yuv\n${crop_md5}  \\(the decoded frames"
  MD5_OF ${host_data}/cvfc1.yuv)
# ffmpeg reads the Y4M file back to the frames whose md5 the host printed.
vela_host_case(NAME vela_host_decode_to_y4m EXIT 0 LABELS peer REQUIRES ffmpeg REQUIRES_FILES ${crop_stream}
  ARGS decode -q -i ${crop_stream} --y4m -o ${host_data}/cvfc1.y4m --threads 2
  STDOUT "-> Y4M: 50 frames 300x168\n[0-9a-f]+  ${host_data}/cvfc1.y4m\n${crop_md5}  \\(the decoded frames"
  MD5_OF ${host_data}/cvfc1.y4m
  PEER_MD5 ffmpeg -v error -i ${host_data}/cvfc1.y4m -f rawvideo -pix_fmt yuv420p -f md5 -)
set(ba_stream ${conf}/BA_MW_D.264)
set(ba_rtp ${host_data}/ba_mw_d.rtp)
vela_host_case(NAME vela_host_decode_rtp EXIT 0 LABELS peer REQUIRES gst-launch-1.0 REQUIRES_FILES ${ba_stream}
  BEFORE gst-launch-1.0 -q filesrc location=${ba_stream} ! h264parse ! rtph264pay mtu=600 ! rtpstreampay ! filesink location=${ba_rtp}
  ARGS decode -q --rtp-in ${ba_rtp} --threads 4
  STDOUT "RTP -> .* -> I420: 100 frames 176x144\n${ba_md5}  -\n")

# Refusals of the decode graph.
vela_host_case(NAME vela_host_decode_needs_an_input ARGS decode EXIT 2 STDERR "give one input: -i FILE \\(Annex B\\) or --rtp-in FILE \\(RTP\\)")
vela_host_case(NAME vela_host_decode_takes_one_input ARGS decode -i a.264 --rtp-in b.rtp EXIT 2 STDERR "give one input")
vela_host_case(NAME vela_host_decode_refuses_many_threads ARGS decode -i a.264 --threads 65 EXIT 2 STDERR "--threads 65: outside 0..64")
vela_host_case(NAME vela_host_decode_refuses_empty ARGS decode -i ${host_data}/empty EXIT 1 STDERR "empty is empty: nothing to decode")
vela_host_case(NAME vela_host_decode_refuses_no_start_code ARGS decode -i ${host_data}/no_start_code.264 EXIT 1 STDERR "holds no NAL unit behind a start code")
vela_host_case(NAME vela_host_decode_refuses_bad_rtp_framing ARGS decode --rtp-in ${host_data}/no_start_code.264 EXIT 1
  STDERR "no_start_code.264: a packet of 24942 bytes runs past the end at byte 0")
# A 14-byte packet whose X bit announces an extension header it has no room for.
vela_host_case(NAME vela_host_decode_refuses_cut_rtp_extension EXIT 1
  BEFORE sh -c "printf '\\000\\016\\220\\000\\000\\000\\000\\000\\000\\000\\000\\000\\000\\000\\000\\000' > ${host_data}/cut_extension.rtp"
  ARGS decode --rtp-in ${host_data}/cut_extension.rtp
  STDERR "cut_extension.rtp: a packet's headers are longer than the packet at byte 0")
