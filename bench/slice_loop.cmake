# Decoder slice loop: cost per macroblock with empty stages, one and two workers.
vela_bench(NAME bench_slice_loop SOURCES slice_loop_bench.cc)
