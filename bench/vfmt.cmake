# Format converter kernels at 720p and 1080p, reference and SIMD.
vela_bench(NAME bench_vfmt SOURCES vfmt_bench.cc)
