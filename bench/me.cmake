# A scripted 16x16 motion search per macroblock, portable and SSE2.
vela_bench(NAME bench_me SOURCES me_bench.cc)
