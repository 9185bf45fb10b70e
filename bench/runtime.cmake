vela_bench(NAME bench_runtime SOURCES runtime_bench.cc)
