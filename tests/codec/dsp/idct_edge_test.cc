// Small hand-worked macroblocks for the dequantisation kernels at every CPU
// level, among them the largest values a transform may end with: the
// rounding (r + 32) >> 6 must not wrap in 16 bits (32767 gives 512).
#include <gtest/gtest.h>

#include <memory>

#include "codec/core/slice_parts.h"
#include "tests/codec/dsp/kernel_levels.h"

namespace {

struct edge_case {
  const char* name;
  int slot;            // 0 luma 8x8, 1 luma 4x4, 2 Intra16x16, 3 chroma
  int16_t e0, e_rest;  // row entry 0 and every other entry
  int q;
  void (*levels)(h264_mb_record* r);
  int (*want)(int x, int y);  // residual at column x, row y (chroma: 16 columns)
};

class IdctEdge : public ::testing::TestWithParam<edge_case> {};

TEST_P(IdctEdge, GivesTheHandWorkedResidual) {
  const edge_case ec = GetParam();
  auto ctx = make_ctx();
  alignas(16) int16_t row[64];
  for (auto& v : row) v = ec.e_rest;
  row[0] = ec.e0;
  for (const kernel_level& lv : available_levels()) {
    h264_dsp_table t;
    h264_dsp_build(&t, lv.flags, nullptr);
    h264_dequant_idct_fn* fn = t.dequant_idct[ec.slot];
    if (!has_kernel(reinterpret_cast<void*>(fn))) continue;
    auto rec = std::unique_ptr<h264_mb_record>(new h264_mb_record);
    memset(rec.get(), 0, sizeof *rec);
    ec.levels(rec.get());
    ctx->mb_rec = rec.get();
    ctx->dq_row = row;
    ctx->dq_row_cr = row;
    ctx->qp_per_y = ctx->qp_per_cb = ctx->qp_per_cr = ec.q;
    fn(ctx.get());
    const bool chroma = ec.slot == 3;
    const int16_t* got = chroma ? rec->coef_c : rec->coef_y;
    for (int y = 0; y < (chroma ? 8 : 16); y++)
      for (int x = 0; x < 16; x++)
        ASSERT_EQ(got[16 * y + x], ec.want(x, y)) << lv.name << " at column " << x << ", row " << y;
  }
}

// The decoder runs a macroblock's chroma half on one worker while its luma
// half, which keeps its scaled DC values in dc_dq, runs on another: the
// chroma kernels must leave dc_dq alone.
TEST(IdctChroma, LeavesTheLumaDcPlaces) {
  auto ctx = make_ctx();
  alignas(16) int16_t row[64];
  for (auto& v : row) v = 16;
  for (const kernel_level& lv : available_levels()) {
    h264_dsp_table t;
    h264_dsp_build(&t, lv.flags, nullptr);
    h264_dequant_idct_fn* fn = t.dequant_idct[3];
    if (!has_kernel(reinterpret_cast<void*>(fn))) continue;
    auto rec = std::unique_ptr<h264_mb_record>(new h264_mb_record);
    memset(rec.get(), 0, sizeof *rec);
    rec->cbf_c = 3u << 8 | 1u << 5;
    rec->dc_cb[1] = 40;
    rec->dc_cr[2] = -24;
    rec->coef_c[8 + 4] = 3;
    for (int i = 0; i < 16; i++) rec->dc_dq[i] = static_cast<int16_t>(100 + i);
    ctx->mb_rec = rec.get();
    ctx->dq_row = ctx->dq_row_cr = row;
    ctx->qp_per_y = ctx->qp_per_cb = ctx->qp_per_cr = 2;
    fn(ctx.get());
    for (int i = 0; i < 16; i++) EXPECT_EQ(rec->dc_dq[i], 100 + i) << lv.name << " place " << i;
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, IdctEdge,
                         ::testing::Values(
                             // Scaled 128 at vertical frequency 1: rows 2, 1, -1, -2.
                             edge_case{"VerticalFrequencyOne", 1, 16, 16, 4,
                                       [](h264_mb_record* r) {
                                         r->cbf_y = 1;
                                         r->coef_y[1] = 8;
                                       },
                                       [](int x, int y) {
                                         static const int rows[4] = {2, 1, -1, -2};
                                         return x < 4 && y < 4 ? rows[y] : 0;
                                       }},
                             // A scaled DC of 32767 ends as 32767 after both passes.
                             edge_case{"LargestDc4x4", 1, 16, 16, 0,
                                       [](h264_mb_record* r) {
                                         r->cbf_y = 1u << 15;
                                         r->coef_y[16 * 12 + 12] = 32767;
                                       },
                                       [](int x, int y) { return x >= 12 && y >= 12 ? 512 : 0; }},
                             edge_case{"MostNegativeDc4x4", 1, 16, 16, 0,
                                       [](h264_mb_record* r) {
                                         r->cbf_y = 1;
                                         r->coef_y[0] = -32768;
                                       },
                                       [](int x, int y) { return x < 4 && y < 4 ? -512 : 0; }},
                             edge_case{"LargestDc8x8", 0, 64, 64, 0,
                                       [](h264_mb_record* r) {
                                         r->cbf_y = 1u << 13;  // one 4x4 bit of 8x8 block 3
                                         r->coef_y[16 * 8 + 8] = 32767;
                                       },
                                       [](int x, int y) { return x >= 8 && y >= 8 ? 512 : 0; }},
                             // One of four 4x4 bits set: the whole 8x8 block is transformed.
                             edge_case{"EightByEightWithOneBit", 0, 64, 64, 0,
                                       [](h264_mb_record* r) {
                                         r->cbf_y = 1u << 2;
                                         r->coef_y[0] = 64;
                                       },
                                       [](int x, int y) { return x < 8 && y < 8 ? 1 : 0; }},
                             // DC levels only: every block filled with its own value, here by
                             // horizontal DC frequency 1 (+ on the left half, - on the right).
                             edge_case{"Intra16x16DcOnly", 2, 64, 64, 0,
                                       [](h264_mb_record* r) {
                                         r->cbf_y = 1u << 16;
                                         r->dc_y[4] = 640;
                                       },
                                       [](int x, int) { return x < 8 ? 10 : -10; }},
                             edge_case{"Intra16x16LargestDcFill", 2, 64, 64, 0,
                                       [](h264_mb_record* r) {
                                         r->cbf_y = 1u << 16;
                                         r->dc_y[0] = 32767;
                                       },
                                       [](int, int) { return 512; }},
                             // No DC levels, AC in block 5 only: block 5 has a DC of 0.
                             edge_case{"Intra16x16AcWithoutDc", 2, 16, 16, 4,
                                       [](h264_mb_record* r) {
                                         r->cbf_y = 1u << 5;
                                         r->coef_y[12 + 1] = 8;  // block 5 at column 12, row 0
                                       },
                                       [](int x, int y) {
                                         static const int rows[4] = {2, 1, -1, -2};
                                         return x >= 12 && y < 4 ? rows[y] : 0;
                                       }},
                             // LevelScale4x4(1, 0, 0) = 176: c0 = 64 gives 64 x 176 >> 5 = 352.
                             edge_case{"ChromaDcAtQp1", 3, 176, 176, 0,
                                       [](h264_mb_record* r) {
                                         r->cbf_c = 1u << 8;
                                         r->dc_cb[0] = 64;
                                       },
                                       [](int x, int) { return x < 8 ? 6 : 0; }},
                             edge_case{"ChromaLargestDcFill", 3, 32, 32, 0,
                                       [](h264_mb_record* r) {
                                         r->cbf_c = 1u << 9;
                                         r->dc_cr[0] = 32767;
                                       },
                                       [](int x, int) { return x >= 8 ? 512 : 0; }}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
