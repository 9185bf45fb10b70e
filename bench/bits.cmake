vela_bench(NAME bench_bits SOURCES bits_bench.cc)
