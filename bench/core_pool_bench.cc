// Cost of a frame's life cycle with warm pools against one whose objects are
// built afresh, of a side-record hand-out and of a PPS's table build.
#include <benchmark/benchmark.h>

#include <cstdlib>

#include "codec/core/dequant.h"
#include "codec/core/mb_info.h"
#include "codec/core/param_sets.h"
#include "codec/core/pool.h"
#include "platform/platform.h"

namespace {

uint32_t now = 1000;
uint32_t bench_tick() {
  return now;
}

h264_ctx* make() {
  vela_plat_set_tick_source(bench_tick);
  vela_tick_refresh();
  return h264_ctx_create(nullptr, h264_allocator{std::malloc, std::free}, H264_KIND_DECODER);
}

// One decoded frame: job, picture, two slices, release. Arg 0: warm pools;
// arg 1: a fresh context per frame, so every object is built.
void BM_FrameCycle(benchmark::State& state) {
  h264_ctx* ctx = make();
  const bool cold = state.range(0) != 0;
  for (auto _ : state) {
    if (cold) {
      h264_ctx_destroy(ctx);
      ctx = make();
    }
    h264_frame_job* j = h264_frame_job_get(ctx, 120, 68, 1, 0);  // 1920 x 1088
    h264_frame_job_add_pictures(j, false);
    h264_slice_job* a = h264_slice_job_get(j->pics[0], 0);
    h264_slice_job* b = h264_slice_job_get(j->pics[0], 0);
    benchmark::DoNotOptimize(h264_mb_side_rows_get(j->info));
    h264_slice_job_put(a);
    h264_slice_job_put(b);
    h264_frame_job_release_work(j);
  }
  h264_ctx_destroy(ctx);
  vela_plat_set_tick_source(nullptr);
}
BENCHMARK(BM_FrameCycle)->Arg(0)->Arg(1);

void BM_SideRows(benchmark::State& state) {
  h264_ctx* ctx = make();
  h264_frame_job* j = h264_frame_job_get(ctx, 120, 68, 1, 0);
  int n = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(h264_mb_side_rows_get_b(j->info));
    if (++n == 500) {  // one picture's worth of blocks
      state.PauseTiming();
      h264_mb_info_store_reset(j->info);
      n = 0;
      state.ResumeTiming();
    }
  }
  h264_frame_job_release_work(j);
  h264_ctx_destroy(ctx);
  vela_plat_set_tick_source(nullptr);
}
BENCHMARK(BM_SideRows);

void BM_DequantFill(benchmark::State& state) {
  uint8_t w4[6][16], w8[2][64];
  for (int i = 0; i < 6 * 16; i++) w4[i / 16][i % 16] = static_cast<uint8_t>(1 + i);
  for (int i = 0; i < 2 * 64; i++) w8[i / 64][i % 64] = static_cast<uint8_t>(1 + i);
  alignas(16) static int16_t block[H264_DQ_ENTRIES];
  for (auto _ : state) {
    h264_dequant_fill(block, w4, w8);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_DequantFill);

}  // namespace

BENCHMARK_MAIN();
