vela_bench(NAME bench_h264fmt SOURCES h264fmt_bench.cc)
