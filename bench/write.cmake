vela_bench(NAME bench_write SOURCES write_bench.cc)
