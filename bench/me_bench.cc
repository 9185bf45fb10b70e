// A scripted 16x16 motion search per macroblock through the kernel table's
// motion-search slots, portable and SSE2: the zero test, a small-diamond
// integer search from the zero vector, then half- and quarter-sample
// refinement of the eight neighbours around the best, each candidate an
// interpolation entry and me_try_16x16. The source macroblocks are the
// reference moved by a quarter-sample vector per macroblock, with noise.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "codec/core/codec_kernels.h"
#include "codec/dsp/dsp.h"
#include "codec/dsp/mb_ctx.h"
#include "codec/me/me.h"
#include "platform/platform.h"

namespace {

constexpr int kWidth = 320, kHeight = 192;

// A luma reference with edge margins, clamping row table and column offsets.
struct reference {
  reference()
      : stride((kWidth + 32 + 15) & ~15), store(static_cast<size_t>(stride) * kHeight + 64) {
    origin = reinterpret_cast<uint8_t*>((reinterpret_cast<uintptr_t>(store.data()) + 31) &
                                        ~uintptr_t{15});
    std::mt19937 rng(3);
    for (int y = 0; y < kHeight; y++)
      for (int x = 0; x < kWidth; x++)
        origin[y * stride + x] = static_cast<uint8_t>(128 + 60 * ((x / 7 + y / 5) % 3 - 1) +
                                                      static_cast<int>(rng() % 17) - 8);
    for (int y = 0; y < kHeight; y++) {
      uint8_t* row = origin + y * stride;
      memset(row - 16, row[0], 16);
      memset(row + kWidth, row[kWidth - 1], 16);
    }
    rows.resize(kHeight + 2048);
    for (int r = -1024; r < kHeight + 1024; r++)
      rows[r + 1024] = origin + std::clamp(r, 0, kHeight - 1) * stride;
    cols.resize(kWidth + 2048);
    for (int x = -1024; x < kWidth + 1024; x++)
      cols[x + 1024] = static_cast<int16_t>(std::clamp(x, -16, kWidth));
  }
  int stride;
  std::vector<uint8_t> store;
  uint8_t* origin;
  std::vector<uint8_t*> rows;
  std::vector<int16_t> cols;
};

struct ctx_free {
  void operator()(h264_mb_ctx* c) const { free(c); }
};

void BM_Search16x16(benchmark::State& state, uint32_t flags) {
  if ((flags & vela_cpu_flags()) != flags) {
    state.SkipWithError("level not available");
    return;
  }
  h264_dsp_table t;
  h264_dsp_build(&t, flags, nullptr, h264_codec_installers);
  static reference ref;
  h264_ref_planes planes{};
  planes.rows_y = ref.rows.data() + 1024;
  std::unique_ptr<h264_mb_ctx, ctx_free> ctx(
      static_cast<h264_mb_ctx*>(aligned_alloc(64, sizeof(h264_mb_ctx))));
  h264_mb_ctx* c = ctx.get();
  memset(c, 0, sizeof *c);
  c->ref = &planes;
  c->col_ofs_y = ref.cols.data() + 1024;
  c->me_cache = &c->me_states[0];
  // Vector costs: 4 x the length of the component's se(v) code.
  std::vector<uint16_t> costs(8192);
  for (int i = 0; i < 8192; i++) {
    int len = 1;
    for (int u = 2 * std::abs(i - 4096); u > 0; u >>= 1) len += 2;
    costs[i] = static_cast<uint16_t>(4 * len);
  }
  c->mvcost_x = c->mvcost_y = costs.data() + 4096;
  // Per macroblock its source: the reference at a vector of up to +-3.75
  // samples, with noise; G of the motion-compensation kernels.
  const int mbs = (kWidth / 16) * (kHeight / 16);
  std::vector<uint8_t> sources(static_cast<size_t>(mbs) * 256);
  std::mt19937 rng(9);
  for (int m = 0; m < mbs; m++) {
    const int px = 16 * (m % (kWidth / 16)), py = 16 * (m / (kWidth / 16));
    const int mx = static_cast<int>(rng() % 31) - 15, my = static_cast<int>(rng() % 31) - 15;
    c->ref_x = static_cast<int16_t>(px + (mx >> 2));
    c->ref_y = static_cast<int16_t>(py + (my >> 2));
    c->pred = c->scratch_pred;
    t.mc_luma[(mx & 3) + 4 * (my & 3)](c);
    for (int y = 0; y < 16; y++)
      for (int x = 0; x < 16; x++)
        sources[m * 256 + 16 * y + x] = static_cast<uint8_t>(
            std::clamp(c->pred[32 * y + x] + static_cast<int>(rng() % 5) - 2, 0, 255));
  }
  auto test = [&](int px, int py, int mx, int my) {
    c->cand_mv[0] = static_cast<int16_t>(mx);
    c->cand_mv[1] = static_cast<int16_t>(my);
    c->ref_x = static_cast<int16_t>(px + (mx >> 2));
    c->ref_y = static_cast<int16_t>(py + (my >> 2));
    t.me_interp[(mx & 3) + 4 * (my & 3)](c);
    return t.me_try[0](c);
  };
  static const int kDiamond[4][2] = {{-4, 0}, {4, 0}, {0, -4}, {0, 4}};
  static const int kRing[8][2] = {{-1, -1}, {0, -1}, {1, -1}, {-1, 0},
                                  {1, 0},   {-1, 1}, {0, 1},  {1, 1}};
  for (auto _ : state) {
    for (int m = 0; m < mbs; m++) {
      const int px = 16 * (m % (kWidth / 16)), py = 16 * (m / (kWidth / 16));
      memcpy(c->src, &sources[m * 256], 256);
      c->pos_x = static_cast<int16_t>(px);
      c->pos_y = static_cast<int16_t>(py);
      t.me_zero(c);
      for (int step = 0; step < 4; step++) {
        const int bx = c->best_mv[0], by = c->best_mv[1];
        bool moved = false;
        for (const auto& d : kDiamond) moved |= test(px, py, bx + d[0], by + d[1]) != 0;
        if (!moved) break;
      }
      for (int scale : {2, 1}) {
        const int bx = c->best_mv[0], by = c->best_mv[1];
        for (const auto& d : kRing) test(px, py, bx + scale * d[0], by + scale * d[1]);
      }
      h264_me_end_16x16(c);
    }
    benchmark::DoNotOptimize(c->me_cache->best16_cost);
  }
  state.SetItemsProcessed(state.iterations() * mbs);
  state.counters["per_mb"] =
      benchmark::Counter(static_cast<double>(state.iterations() * mbs),
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

}  // namespace

BENCHMARK_CAPTURE(BM_Search16x16, portable, 0u)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_Search16x16, sse2, uint32_t{VELA_CPU_SSE2})->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
