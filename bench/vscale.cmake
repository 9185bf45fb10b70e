# Plane scaler, reference and SIMD, and vscale_scale.
vela_bench(NAME bench_vscale SOURCES vscale_bench.cc)
