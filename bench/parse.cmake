vela_bench(NAME bench_parse SOURCES parse_bench.cc)
