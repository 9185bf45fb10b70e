// The zero-motion and candidate tests of both versions: strict ties, minima
// kept apart from the total, the 65535 reset, the partition read through
// part_ofs, the zero test's window at the picture's corner and its
// saturation. Predictions lie in blocks allocated at their exact size, so
// the sanitizer run proves that every version reads only its block.
#include <memory>
#include <string>

#include "tests/codec/me/me_fixture.h"

namespace {

using me_test::bound_ctx;
using me_test::luma_picture;

// A prediction block of w x h samples in rows of 32 bytes, alone in its
// allocation: its last row ends the allocation.
struct pred_block {
  pred_block(int w, int h) : bytes(32 * (h - 1) + w), store(new uint8_t[bytes]) {}
  uint8_t* data() { return store.get(); }
  uint8_t& at(int x, int y) { return store[32 * y + x]; }
  size_t bytes;
  std::unique_ptr<uint8_t[]> store;
};

class Score : public ::testing::TestWithParam<int> {
 protected:
  void SetUp() override {
    auto all = me_test::versions();
    if (GetParam() >= static_cast<int>(all.size())) GTEST_SKIP() << "no SSE2 at this CPU mask";
    v = all[GetParam()];
  }
  // Test k of the table: 0 me_zero_16x16, 1.. me_try_16x16 ...
  int run(h264_mb_ctx* ctx, int k) { return k == 0 ? v.t.me_zero(ctx) : v.t.me_try[k - 1](ctx); }
  me_test::version v;
};

constexpr int kTry16x16 = 1, kTry8x8Sub = 2, kTry16x8 = 3, kTry8x8 = 5, kTry4x4 = 8;

// A source of 100s and a prediction of 100s but for `diff` added to sample
// (x, y): the block's SAD is |diff|.
void flat(h264_mb_ctx* ctx, pred_block& p, int w, int h) {
  memset(ctx->src, 100, sizeof ctx->src);
  for (int y = 0; y < h; y++) memset(&p.at(0, y), 100, w);
  ctx->pred = p.data();
}

TEST_P(Score, EqualCostIsNotTaken) {
  luma_picture pic(64, 48, 1);
  struct shape {
    int test, w, h;
  };
  for (const shape& s : {shape{kTry16x16, 16, 16}, shape{kTry16x8, 16, 8}, shape{kTry8x8, 8, 8},
                         shape{kTry8x8Sub, 8, 8}, shape{kTry4x4, 4, 4}}) {
    bound_ctx b(pic);
    h264_mb_ctx* ctx = b.ctx.get();
    pred_block p(s.w, s.h);
    flat(ctx, p, s.w, s.h);
    p.at(1, 1) = 107;  // SAD 7
    b.costs[4096 + 4] = 3;
    b.costs[4096 - 8] = 5;  // mc = 8
    ctx->cand_mv[0] = 4;
    ctx->cand_mv[1] = -8;
    ctx->best_cost = 15;
    ctx->best_mv_cost = 9;
    ctx->best_mv[0] = ctx->best_mv[1] = 2;
    h264_qpel_window_cache* c = b.cache();
    c->best = &c->win[0];
    c->cur = &c->win[1];
    for (auto& m : c->quad_min) m = {65535, 0, {0, 0}};
    for (auto& m : c->sub4_min) m = {65535, 0, {0, 0}};
    EXPECT_EQ(run(ctx, s.test), 0) << v.name << " test " << s.test;
    EXPECT_EQ(ctx->best_cost, 15);
    EXPECT_EQ(ctx->best_mv_cost, 9);
    EXPECT_EQ(ctx->best_mv[0], 2);
    EXPECT_EQ(c->best, &c->win[0]);
    // One less is taken.
    ctx->best_cost = 16;
    EXPECT_EQ(run(ctx, s.test), 1) << v.name << " test " << s.test;
    EXPECT_EQ(ctx->best_cost, 15);
    EXPECT_EQ(ctx->best_mv_cost, 8);
    EXPECT_EQ(ctx->best_mv[0], 4);
    EXPECT_EQ(ctx->best_mv[1], -8);
    EXPECT_EQ(c->best, &c->win[1]);
  }
}

TEST_P(Score, EqualBlockSadKeepsTheRecord) {
  luma_picture pic(64, 48, 1);
  bound_ctx b(pic);
  h264_mb_ctx* ctx = b.ctx.get();
  pred_block p(16, 16);
  flat(ctx, p, 16, 16);
  p.at(0, 0) = 110;  // quadrant 0: SAD 10
  ctx->cand_mv[0] = 1;
  ctx->cand_mv[1] = 1;
  ctx->best_cost = 0;
  h264_qpel_window_cache* c = b.cache();
  c->quad_min[0] = {10, 77, {5, 6}};
  c->quad_min[1] = {1, 78, {5, 6}};
  run(ctx, kTry16x16);
  EXPECT_EQ(c->quad_min[0].sad, 10);
  EXPECT_EQ(c->quad_min[0].mv[0], 5) << v.name << ": an equal SAD replaced the record";
  EXPECT_EQ(c->quad_min[1].sad, 0);
  EXPECT_EQ(c->quad_min[1].mv[0], 1);
  EXPECT_EQ(c->quad_min[1].satd, 78) << "satd is not the tests' field";
}

TEST_P(Score, BetterQuadrantInAWorseTotal) {
  luma_picture pic(64, 48, 1);
  bound_ctx b(pic);
  h264_mb_ctx* ctx = b.ctx.get();
  pred_block p(16, 16);
  flat(ctx, p, 16, 16);
  // Quadrants 1-3 are far off; quadrant 0 is exact.
  for (int y = 0; y < 16; y++)
    for (int x = 0; x < 16; x++)
      if (x >= 8 || y >= 8) p.at(x, y) = 0;
  ctx->cand_mv[0] = -12;
  ctx->cand_mv[1] = 3;
  ctx->best_cost = 50;
  h264_qpel_window_cache* c = b.cache();
  for (auto& m : c->quad_min) m = {20, 9, {7, 7}};
  EXPECT_EQ(run(ctx, kTry16x16), 0) << v.name;
  EXPECT_EQ(ctx->best_cost, 50);
  EXPECT_EQ(c->quad_min[0].sad, 0);
  EXPECT_EQ(c->quad_min[0].mv[0], -12);
  EXPECT_EQ(c->quad_min[0].mv[1], 3);
  for (int q = 1; q < 4; q++) {
    EXPECT_EQ(c->quad_min[q].sad, 20) << "quadrant " << q;
    EXPECT_EQ(c->quad_min[q].mv[0], 7);
  }
}

TEST_P(Score, AfterTheResetAnyCostBelow65535IsTaken) {
  luma_picture pic(64, 48, 1);
  for (const int test : {kTry16x16, kTry16x8, kTry8x8Sub, kTry4x4}) {
    bound_ctx b(pic);
    h264_mb_ctx* ctx = b.ctx.get();
    pred_block p(16, 16);
    flat(ctx, p, 16, 16);
    h264_qpel_window_cache* c = b.cache();
    c->home = c->best = c->cur = &c->win[0];
    h264_me_begin_partition(ctx, test == kTry8x8Sub);
    ctx->cand_mv[0] = 1;
    ctx->cand_mv[1] = 0;
    b.costs[4096 + 1] = 65534;  // mc = 65534 + 0, SAD 0
    EXPECT_EQ(run(ctx, test), 1) << v.name << " test " << test;
    EXPECT_EQ(ctx->best_cost, 65534);
    h264_me_begin_partition(ctx, test == kTry8x8Sub);
    b.costs[4096 + 1] = 65535;
    EXPECT_EQ(run(ctx, test), 0) << v.name << " test " << test << ": a cost of 65535";
    EXPECT_EQ(ctx->best_cost, 65535);
  }
}

TEST_P(Score, SubBlocksOfTheLowerRightPartition) {
  luma_picture pic(64, 48, 1);
  bound_ctx b(pic);
  h264_mb_ctx* ctx = b.ctx.get();
  pred_block p(8, 8);
  for (int i = 0; i < 256; i++) ctx->src[i] = static_cast<uint8_t>(i < 128 || i % 16 < 8 ? 0 : 50);
  ctx->pred = p.data();
  // 4x4 blocks of the partition differ by 1, 2, 3 and 4 per sample.
  for (int y = 0; y < 8; y++)
    for (int x = 0; x < 8; x++) p.at(x, y) = static_cast<uint8_t>(50 + 1 + (x >= 4) + 2 * (y >= 4));
  ctx->part_ofs = 8 * 16 + 8;
  ctx->cand_mv[0] = 9;
  ctx->cand_mv[1] = -9;
  h264_qpel_window_cache* c = b.cache();
  c->home = c->best = c->cur = &c->win[0];
  h264_me_begin_partition(ctx, true);
  EXPECT_EQ(run(ctx, kTry8x8Sub), 1) << v.name;
  EXPECT_EQ(ctx->best_cost, 16 * (1 + 2 + 3 + 4));
  for (int k = 0; k < 4; k++) {
    EXPECT_EQ(c->sub4_min[k].sad, 16 * (k + 1)) << v.name << " block " << k;
    EXPECT_EQ(c->sub4_min[k].mv[0], 9);
    EXPECT_EQ(c->sub4_min[k].mv[1], -9);
  }
}

TEST_P(Score, ZeroTestAtTheTopLeftCorner) {
  luma_picture pic(64, 48, 9);
  bound_ctx b(pic);
  h264_mb_ctx* ctx = b.ctx.get();
  ctx->pos_x = ctx->pos_y = 0;
  for (int y = 0; y < 16; y++)
    for (int x = 0; x < 16; x++)
      ctx->src[16 * y + x] = static_cast<uint8_t>(pic.G(x, y) ^ (x == y));
  b.costs[4096] = 3;
  h264_qpel_window_cache* c = b.cache();
  for (auto& m : c->quad_min) m = {1, 55, {4, 4}};
  const int cost = run(ctx, 0);
  // The diagonal differs by one in each sample whose low bit flips.
  int sad = 0, quad[4] = {};
  for (int k = 0; k < 16; k++) {
    const int d = std::abs(pic.G(k, k) - (pic.G(k, k) ^ 1));
    sad += d;
    quad[(k >= 8) * 3] += d;
  }
  EXPECT_EQ(cost, sad + 6) << v.name;
  EXPECT_EQ(ctx->best_cost, sad + 6);
  EXPECT_EQ(ctx->best_mv_cost, 6);
  EXPECT_EQ(ctx->best_mv[0] | ctx->best_mv[1], 0);
  for (int q = 0; q < 4; q++) {
    EXPECT_EQ(c->quad_min[q].sad, quad[q]) << "quadrant " << q;
    EXPECT_EQ(c->quad_min[q].satd, 55);
    EXPECT_EQ(c->quad_min[q].mv[0] | c->quad_min[q].mv[1], 0);
  }
  h264_qpel_window* w = &c->win[0];
  EXPECT_TRUE(c->home == w && c->best == w && c->cur == w && c->spare[0] == w &&
              c->spare[1] == &c->win[1]);
  EXPECT_EQ(w->org_x, -8);
  EXPECT_EQ(w->org_y, -8);
  EXPECT_TRUE(me_test::rect_eq(w->full_rect, {0, 8, 32, 24}));
  EXPECT_TRUE(me_test::empty(w->b_rect) && me_test::empty(w->h_rect) && me_test::empty(w->j_rect) &&
              me_test::empty(w->h16_rect));
  EXPECT_EQ(ctx->pred, &w->full()[8][8]);
  // Rows 8..23 are picture rows 0..15; columns 0..7 repeat the left edge.
  for (int y = 8; y < 24; y++)
    for (int x = 0; x < 32; x++)
      ASSERT_EQ(w->full()[y][x], pic.G(x - 8, y - 8)) << "(" << x << ", " << y << ")";
}

TEST_P(Score, ZeroTestSaturatesItsCost) {
  luma_picture pic(64, 48, 1);
  pic.fill(0);
  bound_ctx b(pic);
  h264_mb_ctx* ctx = b.ctx.get();
  ctx->pos_x = 16;
  ctx->pos_y = 16;
  memset(ctx->src, 255, sizeof ctx->src);  // SAD 65,280
  b.costs[4096] = 150;  // x and y share the table: mvcost_x[0] + mvcost_y[0] = 300
  EXPECT_EQ(run(ctx, 0), 65580) << v.name << ": the full-width cost";
  EXPECT_EQ(ctx->best_cost, 65535) << v.name << ": saturated, not wrapped to 44";
  EXPECT_EQ(ctx->best_mv_cost, 300);
  // A candidate of 65534 beats it, one of 65535 does not.
  pred_block p(16, 16);
  memset(p.data(), 255, p.bytes);  // SAD 0
  ctx->pred = p.data();
  ctx->cand_mv[0] = 1;
  ctx->cand_mv[1] = 0;
  b.costs[4096 + 1] = 65534 - 150;  // mc = 65384 + 150
  EXPECT_EQ(run(ctx, kTry16x16), 1) << v.name;
  EXPECT_EQ(ctx->best_cost, 65534);
  EXPECT_EQ(run(ctx, 0), 65580);
  ctx->pred = p.data();
  b.costs[4096 + 1] = 65535 - 150;
  EXPECT_EQ(run(ctx, kTry16x16), 0) << v.name;
  EXPECT_EQ(ctx->best_cost, 65535);
}

TEST_P(Score, FullWidthTotalIsRefused) {
  // 65,280 + 300 = 65,580 stays above a best of 65535 in every test.
  luma_picture pic(64, 48, 1);
  struct shape {
    int test, w, h;
  };
  for (const shape& s : {shape{kTry16x16, 16, 16}, shape{kTry16x8, 16, 8}}) {
    bound_ctx b(pic);
    h264_mb_ctx* ctx = b.ctx.get();
    pred_block p(s.w, s.h);
    memset(ctx->src, 255, sizeof ctx->src);
    for (int y = 0; y < s.h; y++) memset(&p.at(0, y), 0, s.w);
    ctx->pred = p.data();
    const int sad = 255 * s.w * s.h;
    b.costs[4096 + 2] = static_cast<uint16_t>(65580 - sad - 100);
    b.costs[4096 - 2] = 100;
    ctx->cand_mv[0] = 2;
    ctx->cand_mv[1] = -2;
    ctx->best_cost = 65535;
    EXPECT_EQ(run(ctx, s.test), 0) << v.name << " test " << s.test;
    EXPECT_EQ(ctx->best_cost, 65535);
  }
}

INSTANTIATE_TEST_SUITE_P(Versions, Score, ::testing::Values(0, 1), [](const auto& info) {
  return std::string(info.param ? "Sse2" : "Portable");
});

}  // namespace
