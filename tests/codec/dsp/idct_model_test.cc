// Dequantisation and inverse transforms against a model written from H.264
// clauses 8.5.6-8.5.13 in 32-bit arithmetic and natural coefficient order.
// The rows come from the production table builder (the LevelScale values
// themselves, column-major), so a slip in either the table layout or the
// kernels' shifts shows up here. Levels are drawn at random and kept only
// when every scaled value and every transform stage of the model stays
// within 16 bits, the standard's limit for conforming streams.
#include <gtest/gtest.h>

#include <random>

#include "codec/core/dequant.h"
#include "codec/core/slice_parts.h"
#include "codec/dsp/tables.h"
#include "tests/codec/dsp/kernel_levels.h"
#include "tests/codec/dsp/residual_model.h"

namespace {

using namespace residual_model;

// ------------------------------------------------------------ the test
struct list_case {
  const char* name;
  int mode;  // 0 flat, 1 random over 1..255, 2 the extremes 1 and 255
};

class DequantIdct : public ::testing::TestWithParam<std::tuple<int, list_case>> {};

TEST_P(DequantIdct, MatchesTheClauseModel) {
  const kind k = static_cast<kind>(std::get<0>(GetParam()));
  const list_case lc = std::get<1>(GetParam());
  std::mt19937 rng(1234 + 17 * k + lc.mode);
  auto block = std::make_unique<int16_t[]>(H264_DQ_ENTRIES);
  auto mc = std::unique_ptr<mb_case>(new mb_case);
  auto ctx = make_ctx();
  int checked = 0;
  for (int trial = 0; trial < 3000; trial++) {
    uint8_t w4[6][16], w8[2][64];
    for (auto& l : w4)
      for (auto& v : l)
        v = lc.mode == 0 ? 16 : lc.mode == 1 ? 1 + rng() % 255 : (rng() & 1 ? 255 : 1);
    for (auto& l : w8)
      for (auto& v : l)
        v = lc.mode == 0 ? 16 : lc.mode == 1 ? 1 + rng() % 255 : (rng() & 1 ? 255 : 1);
    h264_dequant_fill(block.get(), w4, w8);
    bool intra = rng() & 1;
    int qp_y = rng() % 52, qp_cb = rng() % 40, qp_cr = rng() % 40;
    int ls_y[64], ls_cb[16], ls_cr[16];
    int list_y = intra ? 0 : 3;
    if (k == kLuma8x8)
      level_scale(w8[intra ? 0 : 1], 8, qp_y % 6, ls_y);
    else
      level_scale(w4[list_y], 4, qp_y % 6, ls_y);
    level_scale(w4[list_y + 1], 4, qp_cb % 6, ls_cb);
    level_scale(w4[list_y + 2], 4, qp_cr % 6, ls_cr);
    // Large levels first; smaller ones until every stage stays in range.
    bool in_range = false;
    for (int amp = 1 << (rng() % 10); amp >= 1 && !in_range; amp /= 2)
      in_range = draw(rng, amp, k, ls_y, ls_cb, ls_cr, qp_y, qp_cb, qp_cr, mc.get());
    if (!in_range) continue;
    checked++;
    for (const kernel_level& lv : available_levels()) {
      h264_dsp_table t;
      h264_dsp_build(&t, lv.flags, nullptr);
      h264_dequant_idct_fn* fn = t.dequant_idct[k];
      if (!has_kernel(reinterpret_cast<void*>(fn))) continue;
      auto rec = std::unique_ptr<h264_mb_record>(new h264_mb_record(mc->rec));
      ctx->mb_rec = rec.get();
      if (k == kChroma) {
        ctx->dq_row = h264_dq_4x4(block.get(), false, qp_cb % 6, list_y + 1);
        ctx->dq_row_cr = h264_dq_4x4(block.get(), false, qp_cr % 6, list_y + 2);
      } else {
        ctx->dq_row = k == kLuma8x8 ? h264_dq_8x8(block.get(), false, qp_y % 6, intra ? 0 : 1)
                                    : h264_dq_4x4(block.get(), false, qp_y % 6, list_y);
      }
      ctx->qp_per_y = qp_y / 6;
      ctx->qp_per_cb = qp_cb / 6;
      ctx->qp_per_cr = qp_cr / 6;
      fn(ctx.get());
      int rows = k == kChroma ? 8 : 16;
      const int16_t* got = k == kChroma ? rec->coef_c : rec->coef_y;
      for (int y = 0; y < rows; y++)
        for (int x = 0; x < 16; x++) {
          int want = k == kChroma ? mc->residual_c[y][x] : mc->residual_y[y][x];
          ASSERT_EQ(got[16 * y + x], want)
              << lv.name << " trial " << trial << " at row " << y << ", column " << x << " (QP "
              << qp_y << "/" << qp_cb << "/" << qp_cr << ", cbf_y 0x" << std::hex << rec->cbf_y
              << ", cbf_c 0x" << rec->cbf_c << ")";
        }
    }
  }
  EXPECT_GT(checked, 1500) << "too few draws stayed in range";
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, DequantIdct,
    ::testing::Combine(::testing::Values(kLuma8x8, kLuma4x4, kIntra16x16, kChroma),
                       ::testing::Values(list_case{"Flat", 0}, list_case{"RandomLists", 1},
                                         list_case{"ExtremeLists", 2})),
    [](const auto& info) {
      return std::string(kKindNames[std::get<0>(info.param)]) + std::get<1>(info.param).name;
    });

}  // namespace
