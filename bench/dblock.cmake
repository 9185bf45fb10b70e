# Loop filter: boundary strength, luma and chroma drivers per macroblock, and
# the deferred pass over a 1080p picture on one and two workers.
vela_bench(NAME bench_dblock SOURCES dblock_bench.cc)
