# Format converter kernels at 720p and 1080p, reference and SSE2, beside
# libyuv's equivalent conversions when it is installed.
vela_bench(NAME bench_vfmt SOURCES vfmt_bench.cc)
find_path(VELA_LIBYUV_INCLUDE_DIR libyuv.h)
find_library(VELA_LIBYUV_LIBRARY yuv)
if(VELA_LIBYUV_INCLUDE_DIR AND VELA_LIBYUV_LIBRARY)
  target_include_directories(bench_vfmt PRIVATE ${VELA_LIBYUV_INCLUDE_DIR})
  target_link_libraries(bench_vfmt PRIVATE ${VELA_LIBYUV_LIBRARY})
  target_compile_definitions(bench_vfmt PRIVATE VELA_HAVE_LIBYUV=1)
endif()
