# "video.format" and "video.scale" through their direct functions beside libyuv
# (the only program that links it, when installed) and memcpy.
vela_bench(NAME bench_rawvideo SOURCES rawvideo_bench.cc)
find_path(VELA_LIBYUV_INCLUDE_DIR libyuv.h)
find_library(VELA_LIBYUV_LIBRARY yuv)
if(VELA_LIBYUV_INCLUDE_DIR AND VELA_LIBYUV_LIBRARY)
  target_include_directories(bench_rawvideo PRIVATE ${VELA_LIBYUV_INCLUDE_DIR})
  target_link_libraries(bench_rawvideo PRIVATE ${VELA_LIBYUV_LIBRARY})
  target_compile_definitions(bench_rawvideo PRIVATE VELA_HAVE_LIBYUV=1)
else()
  message(STATUS "libyuv not found: bench_rawvideo runs without its peer")
endif()
