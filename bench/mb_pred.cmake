# Decoder front end: neighbour set-up and prediction per macroblock.
vela_bench(NAME bench_mb_pred SOURCES mb_pred_bench.cc)
