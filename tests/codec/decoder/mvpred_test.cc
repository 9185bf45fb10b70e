// Motion-vector prediction and P_Skip against a plain model of 8.4.1.3 and
// 8.4.1.1 that works on 4x4 block positions (6.4.11.7), over random caches
// of frame, field and MBAFF macroblocks (substitute cells included) and
// vectors anywhere in 16 bits.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "codec/decoder/mb_pred.h"
#include "tests/codec/decoder/mvpred_model.h"
#include "tests/codec/decoder/pred_fixture.h"

namespace {

using namespace pred_test;
using mvpred_model::cell_mv;
using mvpred_model::model;
using mvpred_model::vec;

// Adds in int and narrows each component, so a sum past 16 bits wraps instead of saturating: 32767
// + 1 gives -32768. The decoder is held to the same wrap.
vec add16(vec a, vec b) {
  return {static_cast<int16_t>(a.x + b.x), static_cast<int16_t>(a.y + b.y)};
}

// ------------------------------------------------------------ partitions
enum shape { S16x16, S16x8, S8x16, S8x8 };
// The order counts: the random test casts rng() % 4 to shape and rng() % 5 to sub_shape, so a new
// value needs the matching modulus changed too.
enum sub_shape { SUB8x8, SUB8x4, SUB4x8, SUB4x4, SUB_DIRECT };

using mb_fn = void (*)(h264_mb_ctx*);
using sub_fn = void (*)(h264_mb_ctx*, int);
// The predictors of one list. Those for whole partitions find their position by themselves; the
// sub-block ones also take the index 0..3 of the 8x8 block they work on.
struct list_fns {
  mb_fn p16x16, p16x8_top, p16x8_bottom, p8x16_left, p8x16_right;
  sub_fn p8x8, p8x4, p4x8, p4x4;
};
// Indexed by list number, so one test body covers both lists. A swapped entry would write the
// other list's vectors and fail the comparison.
const list_fns kLists[2] = {
    {h264dec_mvpred_l0_16x16, h264dec_mvpred_l0_16x8_top, h264dec_mvpred_l0_16x8_bottom,
     h264dec_mvpred_l0_8x16_left, h264dec_mvpred_l0_8x16_right, h264dec_mvpred_l0_8x8,
     h264dec_mvpred_l0_8x4, h264dec_mvpred_l0_4x8, h264dec_mvpred_l0_4x4},
    {h264dec_mvpred_l1_16x16, h264dec_mvpred_l1_16x8_top, h264dec_mvpred_l1_16x8_bottom,
     h264dec_mvpred_l1_8x16_left, h264dec_mvpred_l1_8x16_right, h264dec_mvpred_l1_8x8,
     h264dec_mvpred_l1_8x4, h264dec_mvpred_l1_4x8, h264dec_mvpred_l1_4x4},
};

// A part: top-left block, size in blocks.
struct part {
  // Units are 4x4 blocks, so the whole macroblock is {0, 0, 4, 4} and its lower 16x8 half is {0,
  // 2, 4, 2}.
  int x, y, w, h;
};

// Parts of one 8x8 block in decoding order.
std::vector<part> sub_parts(int blk, sub_shape s) {
  // Block 1 starts at (2, 0), block 2 at (0, 2) and block 3 at (2, 2); blk & 2 is already the row
  // offset in 4x4 blocks.
  const int x = 2 * (blk & 1), y = blk & 2;
  switch (s) {
    case SUB8x4:
      return {{x, y, 2, 1}, {x, y + 1, 2, 1}};
    case SUB4x8:
      return {{x, y, 1, 2}, {x + 1, y, 1, 2}};
    case SUB4x4:
      return {{x, y, 1, 1}, {x + 1, y, 1, 1}, {x, y + 1, 1, 1}, {x + 1, y + 1, 1, 1}};
    // Covers SUB8x8. Direct blocks have no parts to predict, and the caller skips them before it
    // gets here.
    default:
      return {{x, y, 2, 2}};
  }
}

// Maps a raster position to the index in the side record, which goes through the four blocks of
// one 8x8 block before the next: (3, 0) gives 1 + 4 = 5, and (0, 2) gives 8. It agrees with the 4
// * b + i used for direct blocks.
int blk_index(int x, int y) {
  return (x & 1) + 2 * (y & 1) + 4 * (x >> 1) + 8 * (y >> 1);
}

// Cells a predictor must leave holding its vectors: what the next
// macroblocks (bottom row, right column) and the later parts of this one
// read. True for block (x, y) under the given shape.
bool needed(shape s, int x, int y) {
  // The outer edge is needed under every shape. The lines below add inner cells: the lower 16x8
  // part reads (0, 1) as its B, the right 8x16 part reads (1, 0) as its A, and 8x8 blocks read the
  // odd rows and columns of the blocks beside them.
  if (x == 3 || y == 3) return true;
  if (s == S16x8) return x == 0 && y == 1;
  if (s == S8x16) return x == 1 && y == 0;
  if (s == S8x8) return (x & 1) || (y & 1);
  return false;
}

// field selects the reference numbering and is passed on for the vertical vectors; mbaff only
// allows the substitute cells to be switched on. The two are independent, which gives four kinds
// for MvPred.
struct run_case {
  const char* name;
  bool field;
  bool mbaff;
};

class MvPred : public testing::TestWithParam<run_case> {};

// Each seed builds a random border, partitioning and set of differences, lets the model compute
// the wanted vectors, then runs the decoder's routines and compares both of their outputs: the
// side record and the cells of the cache. The model goes first and keeps its own vectors, so it
// never reads a cell the routines wrote.
TEST_P(MvPred, EqualsPlainModel) {
  const run_case& rc = GetParam();
  for (int seed = 1; seed <= 3000; seed++) {
    std::mt19937 rng(seed);
    SCOPED_TRACE("seed " + std::to_string(seed));
    mb_env env;
    const int l = rng() & 1;
    const int nref = 1 + rng() % 4;  // references in play: equal refs are common
    cache_b* c = env.cache.get();
    h264_mb_list_grids* g = h264_mb_grids(c, l);
    // The border as a set-up leaves it.
    auto border_ref = [&]() {
      // Frame macroblocks use even own references (see own_ref), so the limit is doubled to span
      // the same range: with nref 3 the own ones are 0, 2 or 4 and the limit is 6.
      const uint8_t r = rnd_ref(rng, !rc.field, nref * (rc.field ? 1 : 2));
      return static_cast<int8_t>(r);
    };
    auto border = [&](int col, int row) {
      g->ref_grid[row][col] = border_ref();
      // Values from 128 up mark a cell without a reference, and its vector is left as it was. The
      // cell must be read as unsigned, since 128 is stored as -128.
      if (static_cast<uint8_t>(g->ref_grid[row][col]) < 128) {
        g->mv_grid[row][col][0] = rnd_mv(rng, false);
        g->mv_grid[row][col][1] = rnd_mv(rng, rc.field);
      }
    };
    for (int i = 0; i <= 5; i++) border(i, 0);
    for (int r = 1; r <= 4; r++) border(0, r);
    // Cell (5, 2) stands for block (4, 1), to the right of the macroblock and never decoded yet.
    // The model answers that position without reading the cell, so the cache has to say
    // unavailable as well. The substitute cells below leave this row out.
    g->ref_grid[2][5] = -128;
    c->mbaff_subst = rc.mbaff && (rng() & 1);
    if (c->mbaff_subst) {
      border(5, 1);
      border(5, 3);
      border(5, 4);
    }
    // The model keeps the pointer, not a copy: own references written to the grid later are seen
    // by it, and must be there before a part is predicted.
    model m{g, c->mbaff_subst != 0};

    // Own partitions: references into all their cells, differences into
    // all cells of each part.
    const shape s = static_cast<shape>(rng() % 4);
    auto own_ref = [&]() {
      const uint8_t r = static_cast<uint8_t>(rng() % nref);
      return static_cast<int8_t>(rc.field ? r : 2 * r);
    };
    // Row 0 and column 0 of the grid are the border, so block (x, y) lies at [y + 1][x + 1].
    auto set_ref = [&](int x, int y, int w, int h, int8_t r) {
      for (int j = y; j < y + h; j++)
        for (int i = x; i < x + w; i++) g->ref_grid[j + 1][i + 1] = r;
    };
    // Horizontal is drawn before vertical, and the drawing order must stay fixed for a seed to
    // replay the same case.
    auto set_mvd = [&](const part& p) {
      const int16_t dx = rnd_mv(rng, false), dy = rnd_mv(rng, rc.field);
      for (int j = p.y; j < p.y + p.h; j++)
        for (int i = p.x; i < p.x + p.w; i++) {
          g->mvd_grid[j + 1][i + 1][0] = dx;
          g->mvd_grid[j + 1][i + 1][1] = dy;
        }
      return vec{dx, dy};
    };
    std::vector<part> parts;
    sub_shape subs[4] = {};
    if (s == S16x16) parts = {{0, 0, 4, 4}};
    if (s == S16x8) parts = {{0, 0, 4, 2}, {0, 2, 4, 2}};
    if (s == S8x16) parts = {{0, 0, 2, 4}, {2, 0, 2, 4}};
    for (const part& p : parts) set_ref(p.x, p.y, p.w, p.h, own_ref());
    if (s == S8x8) {
      for (int b = 0; b < 4; b++) {
        subs[b] = static_cast<sub_shape>(rng() % 5);
        set_ref(2 * (b & 1), b & 2, 2, 2, own_ref());
      }
      // Direct blocks of a B_8x8 are written before any difference is read.
      for (int b = 0; b < 4; b++) {
        // Direct vectors are inputs here: no predictor runs for these blocks, but later parts read
        // them as neighbours. They go to both the cache and the side record, as both are compared
        // for all 16 blocks at the end.
        if (subs[b] != SUB_DIRECT) continue;
        for (int i = 0; i < 4; i++) {
          const vec v{rnd_mv(rng, false), rnd_mv(rng, rc.field)};
          const int x = 2 * (b & 1) + (i & 1), y = (b & 2) + (i >> 1);
          g->mv_grid[y + 1][x + 1][0] = v.x;
          g->mv_grid[y + 1][x + 1][1] = v.y;
          h264_mv* mvs = l ? env.info.mv1 : env.info.base.mv0;
          mvs[4 * b + i] = {v.x, v.y};
        }
      }
    }

    const list_fns& f = kLists[l];
    vec want[4][4];
    // Computes one part with the model: prediction plus difference, then decode marks its blocks
    // as available. Parts must therefore come in decoding order, or a later part would miss a
    // neighbour or see one too early. idx and directional only matter for 16x8 and 8x16; a 16x16
    // part matches none of the directional rules.
    auto run = [&](const part& p, int idx, bool directional) {
      const int r = m.own_ref(p.x + p.w - 1, p.y + p.h - 1);
      const vec d = set_mvd(p);
      const vec v = add16(m.predict(p.x, p.y, p.w, p.h, idx, r, directional), d);
      m.decode(p.x, p.y, p.w, p.h, v);
      for (int j = p.y; j < p.y + p.h; j++)
        for (int i = p.x; i < p.x + p.w; i++) want[j][i] = v;
    };
    if (s == S8x8) {
      for (int b = 0; b < 4; b++) {
        if (subs[b] == SUB_DIRECT) {
          for (int i = 0; i < 4; i++) {
            const int x = 2 * (b & 1) + (i & 1), y = (b & 2) + (i >> 1);
            want[y][x] = cell_mv(g, x + 1, y + 1);
            // Marked only when the block's turn comes, although its vectors are in the cache from
            // the start: an earlier part must still find it unavailable.
            m.decode(x, y, 1, 1, want[y][x]);
          }
          continue;
        }
        const std::vector<part> ps = sub_parts(b, subs[b]);
        for (const part& p : ps) run(p, 0, false);
      }
      // The routines run after all differences are in place, as the parsers
      // call them; the model's differences equal the cells set above.
      for (int b = 0; b < 4; b++) {
        const sub_fn fn = subs[b] == SUB8x8   ? f.p8x8
                          : subs[b] == SUB8x4 ? f.p8x4
                          : subs[b] == SUB4x8 ? f.p4x8
                          : subs[b] == SUB4x4 ? f.p4x4
                                              : nullptr;
        if (fn) fn(env.ctx.get(), b);
      }
    } else {
      // The lower or right part can use the first one as neighbour, so the order of parts, and of
      // the calls below, is top before bottom and left before right.
      for (size_t i = 0; i < parts.size(); i++) run(parts[i], static_cast<int>(i), true);
      if (s == S16x16) f.p16x16(env.ctx.get());
      if (s == S16x8) {
        f.p16x8_top(env.ctx.get());
        f.p16x8_bottom(env.ctx.get());
      }
      if (s == S8x16) {
        f.p8x16_left(env.ctx.get());
        f.p8x16_right(env.ctx.get());
      }
    }

    const h264_mv* mvs = l ? env.info.mv1 : env.info.base.mv0;
    bool ok = true;
    for (int y = 0; y < 4; y++)
      for (int x = 0; x < 4; x++) {
        const h264_mv& got = mvs[blk_index(x, y)];
        EXPECT_EQ((vec{got.x, got.y}), want[y][x]) << "side record, block " << x << "," << y;
        const vec cell = cell_mv(g, x + 1, y + 1);
        // Within an 8x8 block split further, or a direct one, all four cells must hold their
        // vectors. In the remaining cells a predictor may leave zero, but no other value.
        if (needed(s, x, y) || (s == S8x8 && subs[(x >> 1) + 2 * (y >> 1)] != SUB8x8)) {
          EXPECT_EQ(cell, want[y][x]) << "cell of block " << x << "," << y;
          ok &= cell == want[y][x];
        } else {
          EXPECT_TRUE(cell == want[y][x] || cell == (vec{0, 0})) << "block " << x << "," << y;
        }
        ok &= got.x == want[y][x].x && got.y == want[y][x].y;
      }
    // The checks above are EXPECTs, so all 16 blocks of a failing seed are printed; stopping here
    // keeps further seeds from flooding the log.
    if (!ok) break;
  }
}

INSTANTIATE_TEST_SUITE_P(Kinds, MvPred,
                         testing::Values(run_case{"Frame", false, false},
                                         run_case{"Field", true, false},
                                         run_case{"MbaffFrame", false, true},
                                         run_case{"MbaffField", true, true}),
                         [](const auto& i) { return std::string(i.param.name); });

// ------------------------------------------------------------ P_Skip
class PSkip : public testing::TestWithParam<run_case> {};

// Compares the skip vector with the model, and checks that it reaches all 16 blocks of the side
// record and the bottom row and right column of the cache.
TEST_P(PSkip, EqualsPlainModel) {
  const run_case& rc = GetParam();
  for (int seed = 1; seed <= 2000; seed++) {
    std::mt19937 rng(seed);
    SCOPED_TRACE("seed " + std::to_string(seed));
    mb_env env;
    h264_mb_list_grids* g = &env.cache->l0;
    // Filled with nonzero values so that the check for 0 at the end proves the routine writes
    // them.
    for (int k = 0; k < 4; k++) env.rec->part[k] = static_cast<uint8_t>(1 + rng() % 6);
    auto border = [&](int col, int row) {
      g->ref_grid[row][col] = static_cast<int8_t>(rnd_ref(rng, !rc.field, rc.field ? 2 : 4));
      // About one referenced cell in three keeps its starting vector: the zero rule needs
      // reference 0 together with a zero vector, which random vectors alone would seldom give.
      if (static_cast<uint8_t>(g->ref_grid[row][col]) < 128 && rng() % 3) {
        g->mv_grid[row][col][0] = rnd_mv(rng, false);
        g->mv_grid[row][col][1] = rnd_mv(rng, rc.field);
      }
    };
    for (int i = 0; i <= 5; i++) border(i, 0);
    for (int r = 1; r <= 4; r++) border(0, r);
    g->ref_grid[2][5] = -128;
    h264dec_mv_p_skip(env.ctx.get());

    // 8.4.1.1: zero when A or B is not available, or either has refIdx 0
    // and a zero vector; else the 16x16 prediction for refIdx 0.
    model m{g, false};
    // The model runs after the decoder here. It reads only border cells, A (0, 1), B (1, 0), C (5,
    // 0) and D (0, 0), so the comparison relies on the routine leaving those unchanged.
    const model::nbr a = m.at(-1, 0), b = m.at(0, -1);
    vec want{0, 0};
    const bool zero = !a.avail || !b.avail || (a.ref == 0 && a.mv == (vec{0, 0})) ||
                      (b.ref == 0 && b.mv == (vec{0, 0}));
    if (!zero) want = m.predict(0, 0, 4, 4, 0, 0, false);
    for (int b4 = 0; b4 < 16; b4++) {
      const h264_mv& v = env.info.base.mv0[b4];
      ASSERT_EQ((vec{v.x, v.y}), want) << "block " << b4;
    }
    for (int i = 0; i < 4; i++) {
      ASSERT_EQ(cell_mv(g, i + 1, 4), want);
      ASSERT_EQ(cell_mv(g, 4, i + 1), want);
      ASSERT_EQ(env.rec->part[i], 0);
    }
  }
}

// No MBAFF kinds: the model uses substitute cells only for parts that start below the top row, and
// a skipped macroblock is one part at (0, 0).
INSTANTIATE_TEST_SUITE_P(Kinds, PSkip,
                         testing::Values(run_case{"Frame", false, false},
                                         run_case{"Field", true, false}),
                         [](const auto& i) { return std::string(i.param.name); });

// ------------------------------------------------------------ named cases
// Hand-made neighbourhoods of the cases that catch a real fault.
struct named_case {
  const char* name;
  // Border cells: reference (column, row) and vector, 128 where absent.
  struct cell {
    int col, row;
    uint8_t ref;
    vec mv;
  };
  std::vector<cell> cells;
  // Copied to mbaff_subst; when set, D of a part on the left edge below the top row comes from
  // column 5.
  uint8_t subst;
  shape s;
  uint8_t own_ref;  // for every partition
  vec mvd;          // of the last partition
  vec want;         // of the last partition
};

const vec Z{0, 0};
// In Lower16x8TakesSubstitute the upper part has only A, so it becomes (1, 1). The lower part then
// has A (3, 3) with reference 6, B (1, 1) and D (4, 4) both with reference 0: two match, and the
// median is (3, 3). In AboveRightMissingUsesAboveLeft no reference equals 2, so the median of 1, 2
// and 9 gives 2.
std::vector<named_case> named_cases() {
  // Everything unavailable unless listed.
  return {
      {"LeftOnlyAnotherReference", {{0, 1, 4, {7, -3}}}, 0, S16x16, 0, Z, {7, -3}},
      {"NoNeighbours", {}, 0, S16x16, 0, {5, 6}, {5, 6}},
      {"AboveRightMissingUsesAboveLeft",
       {{0, 1, 0, {1, 1}}, {1, 0, 0, {2, 2}}, {0, 0, 0, {9, 9}}},
       0,
       S16x16,
       2,
       Z,
       {2, 2}},
      // 8x16 right: C is (5, 0); missing, D (2, 0) is the top neighbour's
      // block, whose reference matches: the directional rule takes it.
      {"RightColumnDirectionalThroughD",
       {{0, 1, 2, {1, 1}}, {1, 0, 2, {3, 3}}, {3, 0, 4, {8, 8}}, {2, 0, 4, {6, -6}}},
       0,
       S8x16,
       4,
       Z,
       {6, -6}},
      {"NoClampAbove1023", {{0, 1, 0, {1000, -1000}}}, 0, S16x16, 0, {100, -500}, {1100, -1500}},
      {"SumsWrapTo16Bits", {{0, 1, 0, {32767, -32768}}}, 0, S16x16, 0, {1, -1}, {-32768, 32767}},
      // MBAFF: the lower 16x8 partition's D is cell 29, not the left cell
      // of its own upper row.
      // With the left cell instead, only B would match and give (1, 1).
      {"Lower16x8TakesSubstitute",
       {{0, 1, 6, {1, 1}}, {0, 2, 6, {2, 2}}, {0, 3, 6, {3, 3}}, {5, 4, 0, {4, 4}}},
       1,
       S16x8,
       0,
       Z,
       {3, 3}},
  };
}

class MvPredNamed : public testing::TestWithParam<named_case> {};

// Runs list 0 only. All partitions get the same reference and difference, and block 15, which
// belongs to the last partition under each shape used, is checked in the cache and in the side
// record.
TEST_P(MvPredNamed, Vector) {
  const named_case& nc = GetParam();
  mb_env env;
  h264_mb_list_grids* g = &env.cache->l0;
  for (int i = 0; i <= 5; i++) g->ref_grid[0][i] = -128;
  for (int r = 1; r <= 4; r++) g->ref_grid[r][0] = -128;
  g->ref_grid[2][5] = -128;
  for (const auto& c : nc.cells) {
    g->ref_grid[c.row][c.col] = static_cast<int8_t>(c.ref);
    g->mv_grid[c.row][c.col][0] = c.mv.x;
    g->mv_grid[c.row][c.col][1] = c.mv.y;
  }
  env.cache->mbaff_subst = nc.subst;
  for (int y = 1; y <= 4; y++)
    for (int x = 1; x <= 4; x++) {
      g->ref_grid[y][x] = static_cast<int8_t>(nc.own_ref);
      g->mvd_grid[y][x][0] = nc.mvd.x;
      g->mvd_grid[y][x][1] = nc.mvd.y;
    }
  if (nc.s == S16x16) h264dec_mvpred_l0_16x16(env.ctx.get());
  if (nc.s == S16x8) {
    h264dec_mvpred_l0_16x8_top(env.ctx.get());
    h264dec_mvpred_l0_16x8_bottom(env.ctx.get());
  }
  if (nc.s == S8x16) {
    h264dec_mvpred_l0_8x16_left(env.ctx.get());
    h264dec_mvpred_l0_8x16_right(env.ctx.get());
  }
  EXPECT_EQ(cell_mv(g, 4, 4), nc.want);
  EXPECT_EQ((vec{env.info.base.mv0[15].x, env.info.base.mv0[15].y}), nc.want);
}

INSTANTIATE_TEST_SUITE_P(Cases, MvPredNamed, testing::ValuesIn(named_cases()),
                         [](const auto& i) { return std::string(i.param.name); });

// The left vector (12, 0) is not still, so only the missing row above can force zero. Without that
// rule, A as the sole neighbour would give 12.
TEST(PSkipNamed, TopRowIsStill) {
  mb_env env;
  h264_mb_list_grids* g = &env.cache->l0;
  for (int i = 0; i <= 5; i++) g->ref_grid[0][i] = -128;
  g->ref_grid[1][0] = g->ref_grid[2][0] = 2;
  g->mv_grid[1][0][0] = 12;
  h264dec_mv_p_skip(env.ctx.get());
  EXPECT_EQ(env.info.base.mv0[15].x, 0);
}

// 130 means available but without a reference, unlike 128, which would force a zero vector. The
// references above are not set here: the test relies on mb_env starting them at 0.
TEST(PSkipNamed, IntraLeftAndMovingAbovePredict) {
  mb_env env;
  h264_mb_list_grids* g = &env.cache->l0;
  for (int r = 1; r <= 4; r++) g->ref_grid[r][0] = static_cast<int8_t>(130);
  for (int i = 1; i <= 4; i++) {
    g->mv_grid[0][i][0] = 5;
    g->mv_grid[0][i][1] = -2;
  }
  g->ref_grid[0][5] = g->ref_grid[0][0] = -128;
  g->ref_grid[2][5] = -128;
  h264dec_mv_p_skip(env.ctx.get());
  // Only B has reference 0: its vector.
  EXPECT_EQ(env.info.base.mv0[0].x, 5);
  EXPECT_EQ(env.info.base.mv0[0].y, -2);
}

}  // namespace
