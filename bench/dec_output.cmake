# Decoder output: the reorder rule, task 3 and its zero-copy buffers, per frame.
vela_bench(NAME bench_dec_output SOURCES dec_output_bench.cc)
