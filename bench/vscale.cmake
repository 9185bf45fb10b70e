# Plane scaler, reference and SSE2, beside libyuv's I420Scale when installed.
vela_bench(NAME bench_vscale SOURCES vscale_bench.cc)
find_path(VELA_LIBYUV_INCLUDE_DIR libyuv/scale.h)
find_library(VELA_LIBYUV_LIBRARY yuv)
if(VELA_LIBYUV_INCLUDE_DIR AND VELA_LIBYUV_LIBRARY)
  target_include_directories(bench_vscale PRIVATE ${VELA_LIBYUV_INCLUDE_DIR})
  target_link_libraries(bench_vscale PRIVATE ${VELA_LIBYUV_LIBRARY})
  target_compile_definitions(bench_vscale PRIVATE VELA_HAVE_LIBYUV=1)
endif()
