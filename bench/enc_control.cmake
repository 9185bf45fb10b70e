# Encoder control: MV-cost table fill and cache hit, per-picture parameters.
vela_bench(NAME bench_enc_control SOURCES enc_control_bench.cc)
