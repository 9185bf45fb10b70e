# Codec core: pooled frame jobs (reused vs built), side records, dequantisation tables.
vela_bench(NAME bench_core_pool SOURCES core_pool_bench.cc)
