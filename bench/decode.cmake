# Whole-stream decode of x264 720p streams beside ffmpeg, with a stage profile.
vela_bench(NAME bench_decode SOURCES decode_bench.cc ${PROJECT_SOURCE_DIR}/tools/host/decode_run.cc)
