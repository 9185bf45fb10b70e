vela_bench(NAME bench_flow SOURCES flow_bench.cc)
