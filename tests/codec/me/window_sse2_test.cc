// The SSE2 window selection, plane growth and entries, white-box: side
// flags, growth in strips of eight (the request rounded out, side by side,
// gaps filled), the choice of windows with its skip rules and 4..26 margins,
// re-centres off the picture, and the rectangles each entry leaves. Old
// valid samples poisoned before a call stay poisoned: only missing samples
// are computed. h16 holds b1 + 16; in h16, b and j only columns 2..28 hold
// samples.
#include <emmintrin.h>

#include <string>
#include <vector>

#include "codec/me/simd/qpel_sse2.h"
#include "tests/codec/me/me_steps.h"

namespace {

using me_test::bound_ctx;
using me_test::E;
using me_test::kEmpty;
using me_test::kH;
using me_test::kW;
using me_test::luma_picture;
using me_test::R;
using me_test::rect_eq;
using me_test::script_case;
using me_test::str;

const me_test::path kSse2 = {"sse2", h264_me_interp_sse2.data(), sse2_me_zero_16x16, 16, 2, 29};

bool have_sse2() {
  return vela_cpu_flags() & VELA_CPU_SSE2;
}

__m128i quad(int x0, int y0, int x1, int y1) {
  return _mm_set_epi16(0, 0, 0, 0, static_cast<int16_t>(y1), static_cast<int16_t>(x1),
                       static_cast<int16_t>(y0), static_cast<int16_t>(x0));
}

// ------------------------------------------------------------ side flags
struct sides_case {
  const char* name;
  h264_qpel_rect r;
  int q[4];
  unsigned sides;  // pairs: left 0x03, top 0x0C, right 0x30, bottom 0xC0
};
void PrintTo(const sides_case& c, std::ostream* os) {
  *os << c.name;
}
class Sides : public ::testing::TestWithParam<sides_case> {};

TEST_P(Sides, EachPairIsSetExactlyWhenItsSideMustGrow) {
  const sides_case& sc = GetParam();
  __m128i d;
  const unsigned m = sse2_qpel_sides(quad(sc.q[0], sc.q[1], sc.q[2], sc.q[3]), sc.r, &d);
  for (unsigned pair : {0x03u, 0x0Cu, 0x30u, 0xC0u})
    EXPECT_EQ((m & pair) != 0, (sc.sides & pair) != 0) << "pair " << pair << " of mask " << m;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Sides,
    ::testing::Values(sides_case{"Covered", {8, 8, 16, 16}, {8, 8, 15, 15}, 0},
                      sides_case{"Left", {8, 8, 16, 16}, {7, 8, 15, 15}, 0x03},
                      sides_case{"Top", {8, 8, 16, 16}, {8, 7, 15, 15}, 0x0C},
                      sides_case{"Right", {8, 8, 16, 16}, {8, 8, 16, 15}, 0x30},
                      sides_case{"Bottom", {8, 8, 16, 16}, {8, 8, 15, 16}, 0xC0},
                      sides_case{"AllFour", {8, 8, 16, 16}, {2, 3, 28, 28}, 0xFF},
                      sides_case{"FarRightAndBelow", {0, 0, 8, 8}, {20, 20, 28, 28}, 0xF0},
                      sides_case{"EmptyWithZeroEnds", {E, E, 0, 0}, {2, 2, 9, 9}, 0xFF},
                      sides_case{"EmptyWithStaleEnds", {E, E, 32, 32}, {2, 2, 9, 9}, 0x0F}),
    [](const auto& info) { return std::string(info.param.name); });

// ------------------------------------------------------------ growers
struct grow_case {
  const char* name;
  int plane;  // 0 full, 1 b, 2 h, 3 j, 4 h16
  h264_qpel_rect before;
  int q[4];
  h264_qpel_rect after;
};
void PrintTo(const grow_case& c, std::ostream* os) {
  *os << c.name;
}
class Growers : public ::testing::TestWithParam<grow_case> {};

TEST_P(Growers, RoundToStripsAndComputeOnlyWhatIsMissing) {
  if (!have_sse2()) GTEST_SKIP() << "no SSE2 at this CPU mask";
  const grow_case& gc = GetParam();
  luma_picture pic(64, 48, 31);
  bound_ctx b(pic);
  h264_mb_ctx* ctx = b.ctx.get();
  h264_qpel_window_cache* c = b.cache();
  h264_qpel_window& w = c->win[0];
  c->cur = &w;
  qpel_window_setup(ctx, &w, 20, 10);
  // Every source valid (full rows, h16 everywhere), the planned plane as
  // `before` with its model samples, poisoned inside `before`.
  qpel_window_load_rows(&w, 0, 32);
  for (int y = 0; y < 32; y++)
    for (int x = 0; x < 32; x++) {
      for (int p = 1; p < 5; p++)
        me_test::sample(w, p, x, y).set(me_test::model_of(pic, kSse2, w, p, x, y));
    }
  w.h16_rect = R(0, 0, 32, 32);
  w.b_rect = w.h_rect = w.j_rect = kEmpty;
  h264_qpel_rect& r = const_cast<h264_qpel_rect&>(me_test::rect_of(w, gc.plane));
  r = gc.before;
  const h264_qpel_rect old = gc.plane == 0 && !me_test::empty(gc.before)
                                 ? R(0, gc.before.y0, 32, gc.before.y1)
                                 : gc.before;
  for (int y = 0; y < 32; y++)
    for (int x = 0; x < 32; x++) {
      auto s = me_test::sample(w, gc.plane, x, y);
      s.set(me_test::inside(old, x, y) ? me_test::poisoned(gc.plane, s.get()) : s.get() ^ 0x33);
    }
  const __m128i q = quad(gc.q[0], gc.q[1], gc.q[2], gc.q[3]);
  __m128i d;
  const unsigned m = sse2_qpel_sides(q, r, &d);
  ASSERT_NE(m, 0u);
  switch (gc.plane) {
    case 0:
      sse2_qpel_extend_full(ctx, q, d, m);
      break;
    case 1:
      sse2_qpel_extend_b(ctx, q, d, m);
      break;
    case 2:
      sse2_qpel_extend_h(ctx, q, d, m);
      break;
    case 3:
      sse2_qpel_extend_j(ctx, q, d, m);
      break;
    default:
      sse2_qpel_extend_h16(ctx, q, d, m);
      break;
  }
  ASSERT_TRUE(rect_eq(r, gc.after)) << str(r) << ", want " << str(gc.after);
  for (int y = 0; y < 32; y++)
    for (int x = 0; x < 32; x++) {
      if (!me_test::inside(gc.after, x, y) || !me_test::defined(kSse2, gc.plane, x)) continue;
      const int want = me_test::model_of(pic, kSse2, w, gc.plane, x, y);
      const int got = me_test::sample(w, gc.plane, x, y).get();
      if (me_test::inside(old, x, y))
        ASSERT_EQ(got, me_test::poisoned(gc.plane, want)) << "(" << x << ", " << y << ") again";
      else
        ASSERT_EQ(got, want) << "(" << x << ", " << y << ")";
    }
}

// Requests are inclusive (x0, y0, x1, y1); rectangles half-open.
INSTANTIATE_TEST_SUITE_P(
    Cases, Growers,
    ::testing::Values(
        grow_case{"FreshRoundsOutToStrips", 4, kEmpty, {3, 5, 12, 9}, {0, 5, 16, 10}},
        grow_case{"FreshOneStrip", 1, kEmpty, {17, 2, 17, 9}, {16, 2, 24, 10}},
        grow_case{"LeftEightToZero", 1, {8, 4, 24, 20}, {2, 6, 9, 13}, {0, 4, 24, 20}},
        grow_case{"RightSixteenToThirtyTwo", 1, {8, 4, 16, 20}, {10, 6, 28, 13}, {8, 4, 32, 20}},
        grow_case{"TopWithAGap", 2, {8, 10, 16, 14}, {8, 2, 15, 5}, {8, 2, 16, 14}},
        grow_case{"BottomWithAGap", 2, {8, 10, 16, 14}, {8, 20, 15, 25}, {8, 10, 16, 26}},
        grow_case{"AllFourSides", 3, {8, 8, 16, 16}, {2, 3, 25, 27}, {0, 3, 32, 28}},
        grow_case{"FullFresh", 0, kEmpty, {2, 5, 20, 12}, {0, 5, 32, 13}},
        grow_case{"FullUpWithAGap", 0, {0, 8, 32, 24}, {2, 2, 20, 4}, {0, 2, 32, 24}},
        grow_case{"FullDown", 0, {0, 8, 32, 24}, {2, 26, 20, 27}, {0, 8, 32, 28}}),
    [](const auto& info) { return std::string(info.param.name); });

// ------------------------------------------------------------ selection
struct select_case {
  const char* name;
  int size;
  int home, best, cur, spare0, spare1;
  int near, bx, by;  // the block at (bx, by) of window `near` (-1: of none)
  int want_cur;
  bool recentred;
};
void PrintTo(const select_case& c, std::ostream* os) {
  *os << c.name;
}
class Selection : public ::testing::TestWithParam<select_case> {};

TEST_P(Selection, BestThenHomeElseASpareAtTheBlockMinusEight) {
  if (!have_sse2()) GTEST_SKIP() << "no SSE2 at this CPU mask";
  const select_case& sc = GetParam();
  luma_picture pic(64, 48, 3);
  bound_ctx b(pic);
  h264_mb_ctx* ctx = b.ctx.get();
  h264_qpel_window_cache* c = b.cache();
  // Windows far apart, two of them off the picture.
  for (int i = 0; i < 3; i++) {
    qpel_window_setup(ctx, &c->win[i], 100 * i - 40, 60 * i);
    c->win[i].b_rect = R(8, 8, 16, 16);
    c->win[i].j_rect = {E, E, 11, 12};
  }
  c->home = &c->win[sc.home];
  c->best = &c->win[sc.best];
  c->cur = &c->win[sc.cur];
  c->spare[0] = &c->win[sc.spare0];
  c->spare[1] = &c->win[sc.spare1];
  ctx->ref_x = static_cast<int16_t>(sc.near >= 0 ? c->win[sc.near].org_x + sc.bx : -700);
  ctx->ref_y = static_cast<int16_t>(sc.near >= 0 ? c->win[sc.near].org_y + sc.by : 500);
  h264_qpel_window before[3];
  memcpy(before, c->win, sizeof before);
  sse2_qpel_window_select(ctx, sc.size);
  EXPECT_EQ(c->cur, &c->win[sc.want_cur]);
  for (int i = 0; i < 3; i++) {
    const h264_qpel_window& w = c->win[i];
    if (sc.recentred && i == sc.want_cur) {
      EXPECT_EQ(w.org_x, ctx->ref_x - 8);
      EXPECT_EQ(w.org_y, ctx->ref_y - 8);
      EXPECT_EQ(w.rows, pic.rows() + (ctx->ref_y - 8));
      EXPECT_EQ(w.col_ofs[0], pic.cols()[w.org_x]);
      EXPECT_EQ(w.col_ofs[1], pic.cols()[w.org_x + 16]);
      for (int p = 0; p < 5; p++) EXPECT_TRUE(me_test::empty(me_test::rect_of(w, p))) << p;
      // x1 and y1 are left as they were.
      EXPECT_EQ(w.b_rect.x1, 16);
      EXPECT_EQ(w.j_rect.y1, 12);
    } else {
      EXPECT_EQ(memcmp(&before[i], &w, sizeof w), 0) << "window " << i;
    }
  }
  EXPECT_EQ(c->best, &c->win[sc.best]);
  EXPECT_EQ(c->home, &c->win[sc.home]);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Selection,
    ::testing::Values(select_case{"BestReused", 3, 0, 1, 2, 1, 2, 1, 8, 8, 1, false},
                      select_case{"BestIsCurSkippedHomeTried", 3, 0, 2, 2, 1, 2, 0, 8, 8, 0, false},
                      select_case{"HomeTriedFor16x16Too", 0, 0, 2, 2, 1, 2, 0, 8, 8, 0, false},
                      select_case{"HomeIsCurSkipped", 3, 0, 1, 0, 1, 2, 0, 8, 8, 2, true},
                      select_case{"RecentresCurWhenItIsSpare0", 3, 1, 1, 0, 0, 2, -1, 0, 0, 0,
                                  true},
                      select_case{"Spare0IsBest", 6, 0, 1, 1, 1, 2, -1, 0, 0, 2, true},
                      select_case{"Spare0", 2, 0, 0, 0, 1, 2, -1, 0, 0, 1, true},
                      // The 4..26 margins: 8x8 blocks in best.
                      select_case{"FromColumn3Refused", 3, 0, 1, 2, 2, 0, 1, 3, 8, 2, true},
                      select_case{"FromColumn4Held", 3, 0, 1, 2, 2, 0, 1, 4, 8, 1, false},
                      select_case{"ToRow26Held", 3, 0, 1, 2, 2, 0, 1, 8, 19, 1, false},
                      select_case{"ToRow27Refused", 3, 0, 1, 2, 2, 0, 1, 8, 20, 2, true},
                      select_case{"ToColumn26Held16x16", 0, 0, 1, 2, 2, 0, 1, 11, 4, 1, false},
                      select_case{"ToColumn27Refused16x16", 0, 0, 1, 2, 2, 0, 1, 12, 4, 2, true}),
    [](const auto& info) { return std::string(info.param.name); });

// ------------------------------------------------------------ entries
class EntrySteps : public ::testing::TestWithParam<script_case> {};

TEST_P(EntrySteps, RectanglesAndSamplesAfterEachCall) {
  if (!have_sse2()) GTEST_SKIP() << "no SSE2 at this CPU mask";
  me_test::run_script(kSse2, GetParam());
}

// The zero test at (16, 16) leaves win[0] at origin (8, 8) with rows 8..23.
// Steps: size, dx, dy, ref_x, ref_y, cur afterwards, rectangles of cur
// (full, b, h, j, h16).
// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Scripts, EntrySteps,
    ::testing::Values(
        script_case{"FirstRequestsAfterARecentre", 16, 16, {
            // bx 32: best = cur = home = spare[0] = win[0], so spare[1] = win[1]
            // is re-centred at (32, 22): exactly the block's rows are gathered,
            // h16 and b cover the block's strips.
            {0, 2, 0, 40, 30, 1, {R(0, 8, 32, 24), R(8, 8, 24, 24), kEmpty, kEmpty, R(8, 8, 24, 24)}},
            // j there: full and h16 grow two rows up and three down.
            {0, 2, 2, 40, 30, 1, {R(0, 6, 32, 27), R(8, 8, 24, 24), kEmpty, R(8, 8, 24, 24), R(8, 6, 24, 27)}}}},
        script_case{"CentreBound13Then14", 16, 16, {
            // x2y2 at bx = by = 13 ends at column and row 28: it stays in win[0].
            {0, 2, 2, 21, 21, 0, {R(0, 8, 32, 32), kEmpty, kEmpty, R(8, 13, 32, 29), R(8, 11, 32, 32)}},
            // bx 14 ends at 29: win[1] re-centred at (14, 13).
            {0, 2, 2, 22, 21, 1, {R(0, 6, 32, 27), kEmpty, kEmpty, R(8, 8, 24, 24), R(8, 6, 24, 27)}}}},
        script_case{"FullBound16Then17", 16, 16, {
            // x0y0 at bx 16 ends at column 31: no selection.
            {0, 0, 0, 24, 16, 0, {R(0, 8, 32, 24), kEmpty, kEmpty, kEmpty, kEmpty}},
            {0, 0, 0, 25, 16, 1, {R(0, 8, 32, 24), kEmpty, kEmpty, kEmpty, kEmpty}}}},
        script_case{"DiagonalReads", 16, 16, {
            // r of 8x8: b over rows by + 1 .. by + 8, h over columns bx + 1 .. bx + 8.
            {3, 3, 3, 16, 16, 0, {R(0, 6, 32, 24), R(8, 9, 16, 17), R(8, 8, 24, 16), kEmpty, R(8, 9, 16, 17)}}}},
        script_case{"QuarterBelowReads", 16, 16, {
            // n of 8x8: h over the block, full one row below.
            {3, 0, 3, 16, 16, 0, {R(0, 6, 32, 24), kEmpty, R(8, 8, 16, 16), kEmpty, kEmpty}},
            // Again: nothing more.
            {3, 0, 3, 16, 16, 0, {R(0, 6, 32, 24), kEmpty, R(8, 8, 16, 16), kEmpty, kEmpty}}}},
        script_case{"LeftAStrip", 16, 16, {
            {0, 2, 0, 18, 16, 0, {R(0, 8, 32, 24), R(8, 8, 32, 24), kEmpty, kEmpty, R(8, 8, 32, 24)}},
            // bx 2 needs columns 2..: one strip on the left of h16, then b.
            {0, 2, 0, 10, 16, 0, {R(0, 8, 32, 24), R(0, 8, 32, 24), kEmpty, kEmpty, R(0, 8, 32, 24)}}}}),
    [](const auto& info) { return std::string(info.param.name); });
// clang-format on

// Every entry twice with one vector: the second call finds everything valid.
TEST(Entries, SameVectorTwiceComputesNothing) {
  if (!have_sse2()) GTEST_SKIP() << "no SSE2 at this CPU mask";
  me_test::same_vector_twice(kSse2);
}

}  // namespace
