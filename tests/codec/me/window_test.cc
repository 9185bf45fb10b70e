// The portable window cache and entries, white-box: row loading, the
// growth rule, covering, the choice of windows and the rectangles an entry
// leaves, step by step. With a plane's old valid samples poisoned before a
// call, the call must leave them as they were (nothing is computed twice)
// and compute the new ones exactly.
#include <ostream>
#include <string>
#include <utility>
#include <vector>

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

// ------------------------------------------------------------ row loading
struct rows_case {
  const char* name;
  std::vector<std::pair<int, int>> requests;  // (top, n)
  std::vector<h264_qpel_rect> after;          // full_rect after each
};
void PrintTo(const rows_case& c, std::ostream* os) {
  *os << c.name;
}
class WindowRows : public ::testing::TestWithParam<rows_case> {};

TEST_P(WindowRows, LoadsTheSmallestRunOfRows) {
  luma_picture pic(64, 48, 11);
  bound_ctx b(pic);
  h264_qpel_window* w = &b.cache()->win[1];
  qpel_window_setup(b.ctx.get(), w, 20, 4);
  EXPECT_TRUE(rect_eq(w->full_rect, {0, 8, 32, 8})) << "a fresh window has no rows";
  memset(w->full_padded, 0xEE, sizeof w->full_padded);
  const rows_case& rc = GetParam();
  for (size_t i = 0; i < rc.requests.size(); i++) {
    qpel_window_load_rows(w, rc.requests[i].first, rc.requests[i].second);
    ASSERT_TRUE(rect_eq(w->full_rect, rc.after[i]))
        << "request " << i << ": " << str(w->full_rect) << ", want " << str(rc.after[i]);
  }
  for (int y = 0; y < 32; y++)
    for (int x = 0; x < 32; x++) {
      const bool loaded = y >= w->full_rect.y0 && y < w->full_rect.y1;
      ASSERT_EQ(w->full()[y][x], loaded ? pic.G(20 + x, 4 + y) : 0xEE)
          << "(" << x << ", " << y << ")";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Requests, WindowRows,
    ::testing::Values(rows_case{"BlockAtRow8", {{8, 16}}, {{0, 8, 32, 24}}},
                      rows_case{"UpTwoThenDown", {{6, 21}}, {{0, 6, 32, 27}}},
                      rows_case{"BelowTheStartFillsTheGap", {{20, 4}}, {{0, 8, 32, 24}}},
                      rows_case{"AboveTheStartFillsTheGap", {{0, 3}}, {{0, 0, 32, 8}}},
                      rows_case{"GrowsBothWays",
                                {{8, 16}, {4, 4}, {22, 6}, {10, 3}},
                                {{0, 8, 32, 24}, {0, 4, 32, 24}, {0, 4, 32, 28}, {0, 4, 32, 28}}}),
    [](const auto& info) { return std::string(info.param.name); });

// ------------------------------------------------------------ growth rule
struct grow_case {
  const char* name;
  h264_qpel_rect v, request;
  std::vector<h264_qpel_rect> fills;  // in order
  h264_qpel_rect after;
};
void PrintTo(const grow_case& c, std::ostream* os) {
  *os << c.name;
}
class Growth : public ::testing::TestWithParam<grow_case> {};

TEST_P(Growth, FillsTheMissingPartsInOrder) {
  const grow_case& gc = GetParam();
  h264_qpel_rect v = gc.v;
  std::vector<h264_qpel_rect> fills;
  qpel_rect_grow(
      &v, gc.request.x0, gc.request.y0, gc.request.x1, gc.request.y1,
      [&](int x0, int y0, int x1, int y1) { fills.push_back(qpel_rect_make(x0, y0, x1, y1)); });
  ASSERT_EQ(fills.size(), gc.fills.size());
  for (size_t i = 0; i < fills.size(); i++)
    EXPECT_TRUE(rect_eq(fills[i], gc.fills[i]))
        << "fill " << i << ": " << str(fills[i]) << ", want " << str(gc.fills[i]);
  EXPECT_TRUE(rect_eq(v, gc.after)) << str(v);
  // Every sample of the result is computed once: old area plus the fills.
  int area = me_test::empty(gc.v) ? 0 : (gc.v.x1 - gc.v.x0) * (gc.v.y1 - gc.v.y0);
  for (const auto& f : fills) area += (f.x1 - f.x0) * (f.y1 - f.y0);
  EXPECT_EQ(area, (v.x1 - v.x0) * (v.y1 - v.y0));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Growth,
    ::testing::Values(
        grow_case{"EmptyTakesTheRequest", kEmpty, {6, 8, 22, 24}, {{6, 8, 22, 24}}, {6, 8, 22, 24}},
        grow_case{"CoveredComputesNothing", {4, 4, 20, 20}, {6, 8, 14, 16}, {}, {4, 4, 20, 20}},
        grow_case{"TopThenLeft",  // the h16 example: rows 4..5, then columns 2..3
                  {4, 6, 20, 27},
                  {2, 4, 18, 25},
                  {{4, 4, 20, 6}, {2, 4, 4, 27}},
                  {2, 4, 20, 27}},
        grow_case{"BottomThenRight",
                  {4, 4, 12, 12},
                  {8, 8, 16, 16},
                  {{4, 12, 12, 16}, {12, 4, 16, 16}},
                  {4, 4, 16, 16}},
        grow_case{"AllFourSides",
                  {8, 8, 16, 16},
                  {4, 4, 20, 20},
                  {{8, 4, 16, 8}, {4, 4, 8, 16}, {4, 16, 16, 20}, {16, 4, 20, 20}},
                  {4, 4, 20, 20}},
        grow_case{"ApartBelowFillsTheGap",
                  {8, 2, 16, 6},
                  {8, 20, 16, 24},
                  {{8, 6, 16, 24}},
                  {8, 2, 16, 24}}),
    [](const auto& info) { return std::string(info.param.name); });

struct cover_case {
  const char* name;
  h264_qpel_rect v, block;
  bool covered;
};
class Covers : public ::testing::TestWithParam<cover_case> {};

TEST_P(Covers, PlainContainmentAndEmptyCoversNothing) {
  const cover_case& cc = GetParam();
  EXPECT_EQ(qpel_rect_covers(cc.v, cc.block.x0, cc.block.y0, cc.block.x1, cc.block.y1), cc.covered);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Covers,
    ::testing::Values(cover_case{"Exact", {2, 4, 18, 20}, {2, 4, 18, 20}, true},
                      cover_case{"Inside", {0, 0, 32, 32}, {3, 5, 11, 13}, true},
                      cover_case{"OneColumnLeft", {2, 4, 18, 20}, {1, 4, 17, 20}, false},
                      cover_case{"OneRowUp", {2, 4, 18, 20}, {2, 3, 18, 19}, false},
                      cover_case{"OneColumnRight", {2, 4, 18, 20}, {3, 4, 19, 20}, false},
                      cover_case{"OneRowDown", {2, 4, 18, 20}, {2, 5, 18, 21}, false},
                      cover_case{"EmptyWholeWindow", {E, E, 32, 32}, {0, 0, 4, 4}, false},
                      cover_case{"EmptyAnyEnd", {E, E, E, E}, {8, 8, 16, 16}, false},
                      cover_case{"EmptyNegativeEnd", {E, E, -1, -1}, {8, 8, 16, 16}, false}),
    [](const auto& info) { return std::string(info.param.name); });

// ------------------------------------------------------------ choice of windows
struct select_case {
  const char* name;
  int size;                             // size index; 0 uses qpel_window_select16
  int home, best, cur, spare0, spare1;  // window indices
  int near;                             // the window the block lies in (bx = by = 8), -1: none
  int want_cur;
  bool recentred;
};
class Selection : public ::testing::TestWithParam<select_case> {};

TEST_P(Selection, PicksBestThenHomeElseRecentresASpare) {
  const select_case& sc = GetParam();
  luma_picture pic(64, 48, 3);
  bound_ctx b(pic);
  h264_mb_ctx* ctx = b.ctx.get();
  h264_qpel_window_cache* c = b.cache();
  // Windows far apart; the block lies at (8, 8) of `near` or of none.
  for (int i = 0; i < 3; i++) {
    qpel_window_setup(ctx, &c->win[i], 100 * i, 60 * i);
    qpel_window_load_rows(&c->win[i], 8, 16);
  }
  c->home = &c->win[sc.home];
  c->best = &c->win[sc.best];
  c->cur = &c->win[sc.cur];
  c->spare[0] = &c->win[sc.spare0];
  c->spare[1] = &c->win[sc.spare1];
  ctx->ref_x = static_cast<int16_t>(sc.near >= 0 ? 100 * sc.near + 8 : -500);
  ctx->ref_y = static_cast<int16_t>(sc.near >= 0 ? 60 * sc.near + 8 : 400);
  h264_qpel_window before[3];
  memcpy(before, c->win, sizeof before);
  if (sc.size == 0)
    qpel_window_select16(ctx);
  else
    qpel_window_select(ctx, kH[sc.size], kW[sc.size]);
  EXPECT_EQ(c->cur, &c->win[sc.want_cur]);
  for (int i = 0; i < 3; i++) {
    if (sc.recentred && i == sc.want_cur) {
      EXPECT_EQ(c->win[i].org_x, (ctx->ref_x - 6) & ~3);
      EXPECT_EQ(c->win[i].org_y, ctx->ref_y - 8);
      EXPECT_TRUE(rect_eq(c->win[i].full_rect, {0, 8, 32, 8}));
      EXPECT_TRUE(me_test::empty(c->win[i].b_rect) && me_test::empty(c->win[i].h16_rect));
      EXPECT_EQ(c->win[i].rows, pic.rows() + (ctx->ref_y - 8));
      EXPECT_EQ(c->win[i].col_ofs[0], pic.cols()[c->win[i].org_x]);
      EXPECT_EQ(c->win[i].col_ofs[1], pic.cols()[c->win[i].org_x + 16]);
    } else {
      EXPECT_EQ(memcmp(&before[i], &c->win[i], sizeof before[i]), 0) << "window " << i;
    }
  }
  EXPECT_EQ(c->best, &c->win[sc.best]) << "the selection never moves best";
  EXPECT_EQ(c->home, &c->win[sc.home]);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Selection,
    ::testing::Values(
        // 16x16: best, else win[1] when best is win[0], else win[0].
        select_case{"Sixteen_BestReused", 0, 0, 0, 1, 0, 1, 0, 0, false},
        select_case{"Sixteen_RecentresAtOnce", 0, 0, 0, 0, 0, 1, -1, 1, true},
        select_case{"Sixteen_BestIsCurNotTested", 0, 0, 0, 0, 0, 1, 0, 1, true},
        select_case{"Sixteen_BestIsWin1", 0, 1, 1, 1, 0, 1, -1, 0, true},
        select_case{"Sixteen_NeverTriesHome", 0, 0, 1, 1, 0, 1, 0, 0, true},
        // Other shapes: best, then home, else spare[1] when best is spare[0], else spare[0].
        select_case{"Partition_BestFirst", 3, 0, 1, 2, 1, 2, 1, 1, false},
        select_case{"Partition_TriesHome", 3, 0, 2, 2, 1, 2, 0, 0, false},
        select_case{"Partition_HomeIsBest", 4, 0, 0, 1, 1, 2, -1, 1, true},
        select_case{"Partition_HomeIsCurNotTested", 5, 0, 1, 0, 1, 2, 0, 2, true},
        select_case{"Partition_BestIsSpare0", 6, 0, 1, 1, 1, 2, -1, 2, true},
        select_case{"Partition_Spare0", 2, 0, 0, 0, 1, 2, -1, 1, true}),
    [](const auto& info) { return std::string(info.param.name); });

struct reuse_case {
  int size, bx, by;
  bool reused;
};
class Reuse : public ::testing::TestWithParam<reuse_case> {};

TEST_P(Reuse, OneColumnAndRowStricterThanTheFitTests) {
  const reuse_case& rc = GetParam();
  luma_picture pic(64, 48, 5);
  bound_ctx b(pic);
  h264_qpel_window* w = &b.cache()->win[0];
  qpel_window_setup(b.ctx.get(), w, 40, 30);
  b.ctx->ref_x = static_cast<int16_t>(40 + rc.bx);
  b.ctx->ref_y = static_cast<int16_t>(30 + rc.by);
  EXPECT_EQ(qpel_window_reusable(b.ctx.get(), w, kW[rc.size], kH[rc.size]), rc.reused);
}

INSTANTIATE_TEST_SUITE_P(Cases, Reuse,
                         ::testing::Values(reuse_case{0, 3, 3, true}, reuse_case{0, 2, 8, false},
                                           reuse_case{0, 8, 2, false}, reuse_case{0, 11, 11, true},
                                           reuse_case{0, 12, 8, false}, reuse_case{0, 8, 12, false},
                                           reuse_case{6, 23, 23, true}, reuse_case{6, 24, 3, false},
                                           reuse_case{4, 19, 23, true},
                                           reuse_case{4, 20, 23, false},
                                           reuse_case{5, 23, 20, false}));

// ------------------------------------------------------------ entries step by step
class EntrySteps : public ::testing::TestWithParam<script_case> {};

TEST_P(EntrySteps, RectanglesAndSamplesAfterEachCall) {
  me_test::run_script({"portable", h264_me_interp_c.data(), me_zero_16x16_c, 0, 0, 32}, GetParam());
}

// The zero test at (16, 16) leaves win[0] at origin (8, 8) with rows 8..23.
// Steps: size, dx, dy, ref_x, ref_y, cur afterwards, rectangles of cur
// (full, b, h, j, h16).
// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Scripts, EntrySteps,
    ::testing::Values(
        script_case{"Growth", 16, 16, {
            // b over the block; h16 first.
            {0, 2, 0, 16, 16, 0, {R(0, 8, 32, 24), R(8, 8, 24, 24), kEmpty, kEmpty, R(8, 8, 24, 24)}},
            // Down and right: two more rows, one more column.
            {0, 2, 0, 17, 18, 0, {R(0, 8, 32, 26), R(8, 8, 25, 26), kEmpty, kEmpty, R(8, 8, 25, 26)}},
            // h needs rows by - 2 .. by + h + 2: four rows up.
            {0, 0, 2, 14, 14, 0, {R(0, 4, 32, 26), R(8, 8, 25, 26), R(6, 6, 22, 22), kEmpty, R(8, 8, 25, 26)}},
            // j: h16 over rows 6..26 first, then j over the block.
            {0, 2, 2, 16, 16, 0, {R(0, 4, 32, 27), R(8, 8, 25, 26), R(6, 6, 22, 22), R(8, 8, 24, 24), R(8, 6, 25, 27)}},
            // e: h grows down and right; b covers.
            {0, 1, 1, 16, 16, 0, {R(0, 4, 32, 27), R(8, 8, 25, 26), R(6, 6, 24, 24), R(8, 8, 24, 24), R(8, 6, 25, 27)}},
            // The same vector again computes nothing.
            {0, 1, 1, 16, 16, 0, {R(0, 4, 32, 27), R(8, 8, 25, 26), R(6, 6, 24, 24), R(8, 8, 24, 24), R(8, 6, 25, 27)}},
            // bx = 2 fits a fractional position: no selection; rows up, columns left.
            {3, 2, 0, 10, 9, 0, {R(0, 1, 32, 27), R(2, 1, 25, 26), R(6, 6, 24, 24), R(8, 8, 24, 24), R(2, 1, 25, 27)}}}},
        script_case{"CentreAfterARecentre", 16, 16, {
            // bx 32 fits nothing: best = cur = win[0], so win[1] is re-centred at
            // (32, 22); the block lies at (8, 8).
            {0, 2, 2, 40, 30, 1, {R(0, 6, 32, 27), kEmpty, kEmpty, R(8, 8, 24, 24), R(8, 6, 24, 27)}}}},
        script_case{"DiagonalOnAFreshWindow", 16, 16, {
            // r: h at +x over columns bx + 1 .. bx + w, b at +y over rows
            // by + 1 .. by + h, no j; spare[1] = win[1] re-centred at (52, 32).
            {3, 3, 3, 60, 40, 1, {R(0, 6, 32, 19), R(8, 9, 16, 17), R(9, 8, 17, 16), kEmpty, R(8, 9, 16, 17)}}}},
        script_case{"QuarterBelowReusesH", 16, 16, {
            {0, 0, 1, 16, 16, 0, {R(0, 6, 32, 27), kEmpty, R(8, 8, 24, 24), kEmpty, kEmpty}},
            {0, 0, 3, 16, 16, 0, {R(0, 6, 32, 27), kEmpty, R(8, 8, 24, 24), kEmpty, kEmpty}}}},
        script_case{"FitEdges", 16, 16, {
            // b: bx 12 fits (12 + 16 + 3 = 31) ...
            {0, 2, 0, 20, 16, 0, {R(0, 8, 32, 24), R(12, 8, 28, 24), kEmpty, kEmpty, R(12, 8, 28, 24)}},
            // ... G: bx 15 fits ...
            {0, 0, 0, 23, 16, 0, {R(0, 8, 32, 24), R(12, 8, 28, 24), kEmpty, kEmpty, R(12, 8, 28, 24)}},
            // ... G at bx 16 does not: win[1] re-centred at (16, 8).
            {0, 0, 0, 24, 16, 1, {R(0, 8, 32, 24), kEmpty, kEmpty, kEmpty, kEmpty}}}},
        script_case{"FitEdgeB13", 16, 16, {
            // b at bx 13 would read column 31: re-centred at (12, 8), bx 9.
            {0, 2, 0, 21, 16, 1, {R(0, 8, 32, 24), R(9, 8, 25, 24), kEmpty, kEmpty, R(9, 8, 25, 24)}}}},
        script_case{"NegativeOrigins", 0, 0, {
            // Far above and left of the picture: origin ((-43) & ~3, -58) = (-44, -58).
            {3, 1, 2, -37, -50, 1, {R(0, 6, 32, 19), kEmpty, R(7, 8, 15, 16), R(7, 8, 15, 16), R(7, 6, 15, 19)}}}}),
    [](const auto& info) { return std::string(info.param.name); });
// clang-format on

// Every entry twice with one vector: the second call finds everything valid.
TEST(Entries, SameVectorTwiceComputesNothing) {
  me_test::same_vector_twice({"portable", h264_me_interp_c.data(), me_zero_16x16_c, 0, 0, 32});
}

}  // namespace
