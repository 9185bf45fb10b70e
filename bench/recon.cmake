# Macroblock reconstruction: cost per macroblock by slice kind and partition.
vela_bench(NAME bench_recon SOURCES recon_bench.cc)
