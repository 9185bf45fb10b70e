// Cost of the decoder's slice loop per macroblock with empty stages, on one
// and two workers: alone (a stand-in driver that appends rows of 16) and with
// the real frame row driver over a parser that does nothing.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <thread>

#include "codec/core/geometry.h"
#include "codec/core/mb_info.h"
#include "codec/core/pool.h"
#include "codec/core/refs.h"
#include "codec/decoder/row_parse.h"
#include "codec/decoder/slice_loop.h"
#include "codec/dsp/mb_ctx.h"
#include "platform/platform.h"

namespace {

// Times h264dec_slice_loop_dblock over a whole picture while its stages do nothing, which leaves
// the cost of the loop and of the parse driver. Each iteration, reset prepares a new slice job
// with the clock stopped, then the benchmark thread and, with two workers, a helper thread enter
// the loop on that same job, each with its own context. Two atomic counters start the helper and
// report that it is done, so a job is never replaced while in use.
constexpr int kWidth = 120, kHeight = 68;  // 1920 x 1088
constexpr int kMbs = kWidth * kHeight;

// A plain int that reset sets before the helper is let go. It relies on the slice loop having one
// worker at a time in the parse function.
int g_rows_left = 0;

void stand_in_parse(h264_slice_job* job, h264_mb_ctx*) {
  // With 8160 macroblocks in rows of 16, the 510th call brings the count to zero. The end is
  // stored before the last row is appended, so it is already marked when that row can be taken.
  if (--g_rows_left == 0) job->end_word.store(1, std::memory_order_release);
  h264dec_rows::append_row(job, job->free_rows[0], 16, 0);
}

// Succeeds on every macroblock but the last, at column 119 and row 67, where the error code tells
// the row driver that the slice is over.
int32_t empty_parse(h264_mb_ctx* ctx) {
  const h264_mb_record* r = ctx->mb_rec;
  return r->mb_x == kWidth - 1 && r->mb_y == kHeight - 1 ? H264_ERR_NO_MORE_DATA : 0;
}

struct bench_slice {
  h264_ctx* ctx;
  h264_frame_job* fj;
  h264_slice_job* job = nullptr;
  h264_ref_set set{};
  std::unique_ptr<int32_t[]> next{new int32_t[kMbs]};
  std::unique_ptr<h264_mb_ctx> work[2] = {std::make_unique<h264_mb_ctx>(),
                                          std::make_unique<h264_mb_ctx>()};

  bench_slice() {
    ctx = h264_ctx_create(nullptr, h264_allocator{std::malloc, std::free}, H264_KIND_DECODER);
    fj = h264_frame_job_get(ctx, kWidth, kHeight, 1, 0);
    h264_frame_job_add_pictures(fj, false);
    // Raster order: 0 leads to 1, and 8159, the last, to -1.
    for (int i = 0; i < kMbs; i++) next[i] = i + 1 < kMbs ? i + 1 : -1;
    set.pic = fj->pics[0];
  }
  ~bench_slice() {
    // The job is still null if reset never ran.
    if (job) h264_slice_job_put(job);
    h264_frame_job_release_work(fj);
    h264_ctx_destroy(ctx);
  }
  // A fresh slice over the whole picture.
  void reset() {
    if (job) h264_slice_job_put(job);
    h264_mb_info_store_reset(fj->info);
    job = h264_slice_job_get(fj->pics[0], 0);
    job->first_mb = 0;
    h264_slice_job_rewind(job);
    job->set = &set;
    job->frame_list = fj->geometry->mb_pos;
    job->pair_list = fj->geometry->pair_pos;
    job->next_pos = next.get();
    job->info_words = fj->info->words;
    job->info_store = fj->info;
    for (auto& w : work) {
      w->entropy = &job->entropy;
      w->qp_sum = 0;
    }
    g_rows_left = kMbs / 16;
  }
  // The index w picks the context, so two threads must never pass the same one at the same time.
  void run(int w, h264dec_row_parse_fn parse) {
    h264dec_slice_loop_dblock(job, work[w].get(), parse, h264_noop, h264_noop, h264_noop, h264_noop,
                              h264_noop, h264_noop, h264_noop, h264_noop, h264_noop);
  }
};

// range(0): workers; range(1): 0 stand-in driver, 1 frame row driver.
void BM_SliceLoop(benchmark::State& state) {
  bench_slice s;
  const int workers = static_cast<int>(state.range(0));
  const h264dec_row_parse_fn parse =
      state.range(1) ? h264dec_rows::row_parse<false, false, false, empty_parse> : stand_in_parse;
  std::atomic<int> go{0}, finished{0};
  std::atomic<bool> quit{false};
  std::thread helper;
  if (workers == 2) {
    helper = std::thread([&] {
      for (int seen = 0;;) {
        // Spins instead of sleeping, so no wake-up delay enters the measurement. The acquire pairs
        // with the release on go and makes all that reset wrote visible here; quit is tested too,
        // or the thread could never end.
        while (go.load(std::memory_order_acquire) == seen && !quit.load()) {
        }
        if (quit.load()) return;
        seen++;
        s.run(1, parse);
        finished.fetch_add(1, std::memory_order_release);
      }
    });
  }
  int rounds = 0;
  for (auto _ : state) {
    state.PauseTiming();
    s.reset();
    state.ResumeTiming();
    if (workers == 2) go.fetch_add(1, std::memory_order_release);
    s.run(0, parse);
    rounds++;
    // Without this wait the next reset would put back a job the helper is still working on.
    if (workers == 2)
      while (finished.load(std::memory_order_acquire) != rounds) {
      }
  }
  quit.store(true);
  if (helper.joinable()) helper.join();
  state.SetItemsProcessed(state.iterations() * kMbs);
  // Seconds per macroblock.
  state.counters["per_mb"] =
      benchmark::Counter(static_cast<double>(kMbs), benchmark::Counter::kIsIterationInvariantRate |
                                                        benchmark::Counter::kInvert);
}
// Wall time is used because the main thread's CPU time would leave out the helper's share.
BENCHMARK(BM_SliceLoop)
    ->ArgsProduct({{1, 2}, {0, 1}})
    ->ArgNames({"workers", "driver"})
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
