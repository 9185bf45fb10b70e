// Neighbour set-up of frame, field and MBAFF pictures against a neighbour
// function of the test's own: 6.4.12.1 for frame and field pictures, Table
// 6-4 (6.4.12.2) for MBAFF frames. Every cell of every grid of the result is
// compared with what that function names, in random neighbour caches that
// hold valid data only where parsed macroblocks guarantee it (bottom row and
// right column of vectors, quadrant values at their bottom-right cells).
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "codec/core/picture.h"
#include "codec/decoder/mb_pred.h"
#include "tests/codec/decoder/pred_fixture.h"

namespace {

using namespace pred_test;
using setup_fn = void (*)(h264_mb_ctx*);

constexpr int ROW = H264_NBR_ROW;

// The macroblock holding a neighbouring sample, with the sample's location
// inside it (yW counted from its top).
struct located {
  const cache_b* mb;
  int xW, yW;
};
using locate_fn = std::function<located(int xN, int yN, int maxW, int maxH)>;

int wrap(int v, int m) {
  return (v % m + m) % m;
}

// How a value of neighbour mb enters a current macroblock of the given kind
// (8.4.1.3.2 in field units): refIdx >> 1 for a frame macroblock over a
// field one, the vertical component / 2 for a field macroblock over a frame
// one.
bool is_field(const cache_b* mb) {
  return mb->flags & H264_MB_FIELD;
}
uint8_t conv_ref(uint8_t v, const cache_b* mb, bool cur_field) {
  if (!cur_field && is_field(mb) && v < 128) return static_cast<uint8_t>(2 * (v / 2));
  return v;
}
void conv_mv(int16_t* dst, const int16_t* src, const cache_b* mb, bool cur_field) {
  dst[0] = src[0];
  dst[1] = cur_field && !is_field(mb) ? static_cast<int16_t>(src[1] / 2 * 2) : src[1];
}

// The cache the set-up must leave, built from the neighbour function:
// start is the cache before the call (flags with the parity bits).
cache_b expected(const cache_b& start, int lists, bool cur_field, bool mbaff, uint32_t avail_bits,
                 const locate_fn& loc) {
  cache_b w{};
  w.flags = start.flags | avail_bits;
  auto at = [&](int xN, int yN, int m = 16) { return loc(xN, yN, m, m); };
  for (int r = 1; r <= 4; r++) {
    const located s = at(-1, 4 * (r - 1));
    w.coef_grid[r][0] = s.mb ? s.mb->coef_grid[s.yW / 4 + 1][s.xW / 4 + 1] : 128;
    w.mode_grid[r][0] = s.mb ? s.mb->mode_grid[s.yW / 4 + 1][s.xW / 4 + 1] : -128;
    const located t = at(4 * (r - 1), -1);
    w.coef_grid[0][r] = t.mb ? t.mb->coef_grid[t.yW / 4 + 1][t.xW / 4 + 1] : 128;
    w.mode_grid[0][r] = t.mb ? t.mb->mode_grid[t.yW / 4 + 1][t.xW / 4 + 1] : -128;
  }
  for (int r = 1; r <= 2; r++) {
    const located s = at(-1, 4 * (r - 1), 8), t = at(4 * (r - 1), -1, 8);
    w.cb_grid[r][0] = s.mb ? s.mb->cb_grid[s.yW / 4 + 1][s.xW / 4 + 1] : 128;
    w.cr_grid[r][0] = s.mb ? s.mb->cr_grid[s.yW / 4 + 1][s.xW / 4 + 1] : 128;
    w.cb_grid[0][r] = t.mb ? t.mb->cb_grid[t.yW / 4 + 1][t.xW / 4 + 1] : 128;
    w.cr_grid[0][r] = t.mb ? t.mb->cr_grid[t.yW / 4 + 1][t.xW / 4 + 1] : 128;
    const located s8 = at(-1, 8 * (r - 1)), t8 = at(8 * (r - 1), -1);
    if (s8.mb) w.ctx8_grid[r][0] = s8.mb->ctx8_grid[s8.yW / 8 + 1][s8.xW / 8 + 1];
    if (t8.mb) w.ctx8_grid[0][r] = t8.mb->ctx8_grid[t8.yW / 8 + 1][t8.xW / 8 + 1];
  }
  for (int l = 0; l < lists; l++) {
    h264_mb_list_grids* g = h264_mb_grids(&w, l);
    // A cell from sample (xN, yN): the reference of the 8x8 block covering
    // it (kept at the block's bottom-right cell), its vector and difference.
    auto cell = [&](int col, int row, int xN, int yN, bool with_mvd) {
      const located s = at(xN, yN);
      if (!s.mb) {
        g->ref_grid[row][col] = -128;
        return;
      }
      const h264_mb_list_grids* n = h264_mb_grids(const_cast<cache_b*>(s.mb), l);
      const uint8_t v = static_cast<uint8_t>(n->ref_grid[2 + 2 * (s.yW / 8)][2 + 2 * (s.xW / 8)]);
      g->ref_grid[row][col] = static_cast<int8_t>(conv_ref(v, s.mb, cur_field));
      conv_mv(g->mv_grid[row][col], n->mv_grid[s.yW / 4 + 1][s.xW / 4 + 1], s.mb, cur_field);
      if (with_mvd)
        conv_mv(g->mvd_grid[row][col], n->mvd_grid[s.yW / 4 + 1][s.xW / 4 + 1], s.mb, cur_field);
    };
    for (int r = 1; r <= 4; r++) {
      cell(0, r, -1, 4 * (r - 1), true);
      cell(r, 0, 4 * (r - 1), -1, true);
    }
    cell(0, 0, -1, -1, false);
    cell(5, 0, 16, -1, false);
    g->ref_grid[2][5] = -128;
  }
  const located a = at(-1, 0);
  if (lists && mbaff && a.mb && is_field(a.mb) != cur_field) {
    // D of partitions starting on rows 4, 12 and 8: samples (-1, 3),
    // (-1, 11), (-1, 7) into cells 11, 23, 29.
    w.mbaff_subst = 1;
    for (int l = 0; l < lists; l++) {
      h264_mb_list_grids* g = h264_mb_grids(&w, l);
      const int rows[3] = {1, 3, 4}, ys[3] = {3, 11, 7};
      for (int i = 0; i < 3; i++) {
        const located s = at(-1, ys[i]);
        const h264_mb_list_grids* n = h264_mb_grids(const_cast<cache_b*>(s.mb), l);
        const uint8_t v = static_cast<uint8_t>(n->ref_grid[2 + 2 * (s.yW / 8)][4]);
        g->ref_grid[rows[i]][5] = static_cast<int8_t>(conv_ref(v, s.mb, cur_field));
        conv_mv(g->mv_grid[rows[i]][5], n->mv_grid[s.yW / 4 + 1][4], s.mb, cur_field);
      }
    }
  }
  if (a.mb) {
    w.flags_a = a.mb->flags;
    if (mbaff) {
      w.flags_a2 = a.mb->flags;
      for (int y = 1; y < 16; y++)
        if (const cache_b* m = at(-1, y).mb; m != a.mb) w.flags_a2 = m->flags;
    }
  }
  if (const cache_b* m = at(0, -1).mb) w.flags_b = m->flags;
  if (const cache_b* m = at(16, -1).mb) w.flags_c = m->flags;
  if (const cache_b* m = at(-1, -1).mb) w.flags_d = m->flags;
  return w;
}

std::string where(const char* what, int seed) {
  return std::string(what) + " seed " + std::to_string(seed);
}

// ------------------------------------------------------------ frame and field
struct frame_case {
  const char* name;
  int x, y, width;
  bool a, b, c, d;  // neighbour of the same slice
};

// Availability patterns: slice starts, picture edges, the last column.
const frame_case kFrameCases[] = {
    {"AllAround", 3, 2, 8, true, true, true, true},
    {"SliceStartMidRow", 3, 2, 8, false, false, false, false},
    {"SliceStartSecondInRow", 3, 2, 8, true, false, false, false},
    {"SecondRowOfSlice", 3, 2, 8, false, true, true, true},
    {"TopNeighbourOnly", 3, 2, 8, false, true, false, false},
    {"AboveRightFromOtherSlice", 3, 2, 8, true, true, false, true},
    {"AboveLeftFromOtherSlice", 3, 2, 8, true, true, true, false},
    {"FirstColumn", 0, 2, 8, false, true, true, false},
    {"FirstRow", 3, 0, 8, true, false, false, false},
    {"TopLeftCorner", 0, 0, 8, false, false, false, false},
    {"LastColumn", 7, 2, 8, true, true, false, true},
    {"WidestLastColumn", 127, 5, 128, true, true, false, true},
};

struct kind_case {
  const char* name;
  setup_fn fn;
  int lists;
  bool field;
};
const kind_case kFrameKinds[] = {
    {"frame_i", h264dec_mb_neighbours_frame_i, 0, false},
    {"frame_p", h264dec_mb_neighbours_frame_p, 1, false},
    {"frame_b", h264dec_mb_neighbours_frame_b, 2, false},
    {"field_i", h264dec_mb_neighbours_field_i, 0, true},
    {"field_p", h264dec_mb_neighbours_field_p, 1, true},
    {"field_b", h264dec_mb_neighbours_field_b, 2, true},
};

class FrameNeighbours : public testing::TestWithParam<frame_case> {};

TEST_P(FrameNeighbours, EveryCellFromItsNeighbour) {
  const frame_case& fc = GetParam();
  int seed = 1;
  for (const kind_case& k : kFrameKinds) {
    std::mt19937 rng(seed);
    SCOPED_TRACE(where(k.name, seed++));
    mb_env env;
    std::vector<h264_mb_cache*> rows(1 + 2 * ROW, nullptr);
    h264_mb_cache** e = rows.data() + 1 + ROW + fc.x;
    std::vector<std::unique_ptr<cache_b>> nbrs;
    const uint32_t kind = k.field ? H264_MB_FIELD : H264_MB_FRAME;
    auto make = [&](int offset) {
      nbrs.emplace_back(new cache_b());
      fill_cache(rng, nbrs.back().get(), kind | H264_MB_INTER | (rng() & 0xfff0000), k.field);
      e[offset] = nbrs.back().get();
    };
    if (fc.a) make(-1);
    if (fc.b) make(-ROW);
    if (fc.c) make(1 - ROW);
    if (fc.d) make(-1 - ROW);
    // A macroblock of the same slice on the right of the row above the
    // next one, and the entries the set-up must not read, hold noise.
    if (fc.x + 1 < fc.width) make(1);
    env.rec->nbr_slot = e;
    if (k.field) {
      env.rec->fld_x = static_cast<int16_t>(fc.x);
      env.rec->fld_y = static_cast<int16_t>(fc.y);
      env.rec->mb_x = -1;  // not the position a field routine tests
      env.rec->mb_y = -1;
    } else {
      env.rec->mb_x = static_cast<int16_t>(fc.x);
      env.rec->mb_y = static_cast<int16_t>(fc.y);
    }
    env.cache->flags = k.field ? 2 : 1 + (fc.y & 1);
    const cache_b start = *env.cache;
    k.fn(env.ctx.get());

    auto loc = [&](int xN, int yN, int maxW, int maxH) -> located {
      // 6.4.12.1
      const h264_mb_cache* n = nullptr;
      if (yN > maxH - 1 || (xN > maxW - 1 && yN >= 0)) return {};
      if (xN < 0 && yN < 0)
        n = e[-1 - ROW];
      else if (xN < 0)
        n = e[-1];
      else if (xN < maxW && yN < 0)
        n = e[-ROW];
      else if (yN < 0)
        n = e[1 - ROW];
      return {static_cast<const cache_b*>(n), wrap(xN, maxW), wrap(yN, maxH)};
    };
    const uint32_t bits = (fc.a       ? 0x28u
                           : fc.x > 0 ? 0x20u
                                      : 0u) |
                          (fc.b       ? 0x50u
                           : fc.y > 0 ? 0x40u
                                      : 0u);
    const cache_b want = expected(start, k.lists, k.field, false, bits, loc);
    EXPECT_EQ(cache_diff(*env.cache, want), "");
  }
}

INSTANTIATE_TEST_SUITE_P(Patterns, FrameNeighbours, testing::ValuesIn(kFrameCases),
                         [](const auto& i) { return std::string(i.param.name); });

// ------------------------------------------------------------ MBAFF
enum pair_kind { MISSING, FRAME, FIELD };

struct mbaff_kind {
  const char* name;
  setup_fn fn;
  int lists;
  bool bottom, field;
};
const mbaff_kind kMbaffKinds[] = {
    {"i_top_frame", h264dec_mbaff_neighbours_i_top_frame, 0, false, false},
    {"i_top_field", h264dec_mbaff_neighbours_i_top_field, 0, false, true},
    {"i_bottom_frame", h264dec_mbaff_neighbours_i_bottom_frame, 0, true, false},
    {"i_bottom_field", h264dec_mbaff_neighbours_i_bottom_field, 0, true, true},
    {"p_top_frame", h264dec_mbaff_neighbours_p_top_frame, 1, false, false},
    {"p_top_field", h264dec_mbaff_neighbours_p_top_field, 1, false, true},
    {"p_bottom_frame", h264dec_mbaff_neighbours_p_bottom_frame, 1, true, false},
    {"p_bottom_field", h264dec_mbaff_neighbours_p_bottom_field, 1, true, true},
    {"b_top_frame", h264dec_mbaff_neighbours_b_top_frame, 2, false, false},
    {"b_top_field", h264dec_mbaff_neighbours_b_top_field, 2, false, true},
    {"b_bottom_frame", h264dec_mbaff_neighbours_b_bottom_frame, 2, true, false},
    {"b_bottom_field", h264dec_mbaff_neighbours_b_bottom_field, 2, true, true},
};

// The four neighbour rows of an MBAFF slice job with the pairs of the test:
// the current pair at column x of pair row k.
struct mbaff_world {
  std::vector<h264_mb_cache*> rows = std::vector<h264_mb_cache*>(1 + 4 * ROW, nullptr);
  std::vector<std::unique_ptr<cache_b>> mbs;
  int x, k;
  h264_mb_cache** slot(int row, int col) { return rows.data() + 1 + row * ROW + col; }
  // row 0, 1: previous top, bottom; 2, 3: current top, bottom.
  void pair(std::mt19937& rng, int prev, int col, pair_kind kind) {
    if (kind == MISSING) return;
    for (int b = 0; b < 2; b++) {
      mbs.emplace_back(new cache_b());
      const uint32_t kb = kind == FIELD ? H264_MB_FIELD : H264_MB_FRAME;
      fill_cache(rng, mbs.back().get(), kb | (b ? 6 : 5) | (rng() & 0xfff0600), kind == FIELD);
      *slot(2 * (1 - prev) + b, col) = mbs.back().get();
    }
  }
  const cache_b* top(int prev, int col) {
    return static_cast<const cache_b*>(*slot(2 * (1 - prev), col));
  }
  const cache_b* bot(int prev, int col) {
    return static_cast<const cache_b*>(*slot(2 * (1 - prev) + 1, col));
  }
};

// Table 6-4: the macroblock and row yM holding sample (xN, yN) of the
// current macroblock (frame or field, top or bottom of its pair).
located table_6_4(mbaff_world& w, bool cur_frame, bool top, int xN, int yN, int maxW, int maxH) {
  const cache_b *A0 = w.top(0, w.x - 1), *A1 = w.bot(0, w.x - 1);
  const cache_b *B0 = w.top(1, w.x), *B1 = w.bot(1, w.x);
  const cache_b *C0 = w.top(1, w.x + 1), *C1 = w.bot(1, w.x + 1);
  const cache_b *D0 = w.top(1, w.x - 1), *D1 = w.bot(1, w.x - 1);
  const cache_b* cur_top = w.top(0, w.x);
  auto frame = [](const cache_b* m) { return !(m->flags & H264_MB_FIELD); };
  const cache_b* n = nullptr;
  int yM = 0;
  if (yN > maxH - 1 || (xN > maxW - 1 && yN >= 0)) return {};
  if (xN >= 0 && xN < maxW && yN >= 0) return {};  // the current macroblock: not a border cell
  if (cur_frame) {
    if (top) {
      if (xN < 0 && yN < 0) {
        n = D1, yM = yN;
      } else if (xN < 0) {
        if (!A0) return {};
        if (frame(A0))
          n = A0, yM = yN;
        else
          n = yN % 2 == 0 ? A0 : A1, yM = yN >> 1;
      } else if (xN < maxW) {
        n = B1, yM = yN;
      } else {
        n = C1, yM = yN;
      }
    } else {
      if (xN < 0 && yN < 0) {
        if (!A0) return {};
        if (frame(A0))
          n = A0, yM = yN;
        else
          n = A1, yM = (yN + maxH) >> 1;
      } else if (xN < 0) {
        if (!A0) return {};
        if (frame(A0))
          n = A1, yM = yN;
        else
          n = yN % 2 == 0 ? A0 : A1, yM = (yN + maxH) >> 1;
      } else if (xN < maxW) {
        n = cur_top, yM = yN;
      } else {
        return {};
      }
    }
  } else {
    if (top) {
      auto pick = [&](const cache_b* t, const cache_b* b) {
        if (!t) return;
        if (frame(t))
          n = b, yM = 2 * yN;
        else
          n = t, yM = yN;
      };
      if (xN < 0 && yN < 0) {
        pick(D0, D1);
      } else if (xN < 0) {
        if (!A0) return {};
        if (frame(A0)) {
          if (yN < maxH / 2)
            n = A0, yM = yN << 1;
          else
            n = A1, yM = (yN << 1) - maxH;
        } else {
          n = A0, yM = yN;
        }
      } else if (xN < maxW) {
        pick(B0, B1);
      } else {
        pick(C0, C1);
      }
    } else {
      if (xN < 0 && yN < 0) {
        n = D1, yM = yN;
      } else if (xN < 0) {
        if (!A0) return {};
        if (frame(A0)) {
          if (yN < maxH / 2)
            n = A0, yM = (yN << 1) + 1;
          else
            n = A1, yM = (yN << 1) + 1 - maxH;
        } else {
          n = A1, yM = yN;
        }
      } else if (xN < maxW) {
        n = B1, yM = yN;
      } else {
        n = C1, yM = yN;
      }
    }
  }
  if (!n) return {};
  return {n, wrap(xN, maxW), wrap(yM, maxH)};
}

struct mbaff_case {
  int x, k;
  pair_kind a, b, c, d;
};

std::vector<mbaff_case> mbaff_cases() {
  std::vector<mbaff_case> v;
  const pair_kind kinds[] = {MISSING, FRAME, FIELD};
  for (int x = 0; x < 2; x++)
    for (int k = 0; k < 2; k++)
      for (pair_kind a : kinds)
        for (pair_kind b : kinds)
          for (pair_kind c : kinds)
            for (pair_kind d : kinds) {
              // Picture edges: nothing left of column 0 or above pair row 0.
              if ((x == 0 && (a || d)) || (k == 0 && (b || c || d))) continue;
              v.push_back({x, k, a, b, c, d});
            }
  return v;
}

class MbaffNeighbours : public testing::TestWithParam<mbaff_kind> {};

TEST_P(MbaffNeighbours, EveryCellFromTable6_4) {
  const mbaff_kind& mk = GetParam();
  int seed = 100;
  for (const mbaff_case& mc : mbaff_cases()) {
    std::mt19937 rng(seed);
    SCOPED_TRACE(where(mk.name, seed++) + " x " + std::to_string(mc.x) + " k " +
                 std::to_string(mc.k) + " A " + std::to_string(mc.a) + " B " +
                 std::to_string(mc.b) + " C " + std::to_string(mc.c) + " D " +
                 std::to_string(mc.d));
    mbaff_world w;
    w.x = mc.x;  // column 0 reads the rows' guard entries
    w.k = mc.k;
    w.pair(rng, 0, w.x - 1, mc.a);
    w.pair(rng, 1, w.x, mc.b);
    w.pair(rng, 1, w.x + 1, mc.c);
    w.pair(rng, 1, w.x - 1, mc.d);
    // The current pair: its top macroblock is complete for the bottom one.
    mb_env env;
    const uint32_t kind = mk.field ? H264_MB_FIELD : H264_MB_FRAME;
    cache_b own_top;
    fill_cache(rng, &own_top, kind | 5 | H264_MB_INTER, mk.field);
    *w.slot(2, w.x) = mk.bottom ? &own_top : env.cache.get();
    if (mk.bottom) *w.slot(3, w.x) = env.cache.get();
    // The next pair of the slice on the right of the row above is noise the
    // set-up must not read; so are the current row's entries to the right.
    cache_b noise;
    fill_cache(rng, &noise, H264_MB_FRAME, false);
    *w.slot(2, w.x + 1) = *w.slot(3, w.x + 1) = &noise;
    env.rec->nbr_slot = w.slot(mk.bottom ? 3 : 2, w.x);
    env.rec->mb_x = env.rec->fld_x = static_cast<int16_t>(mc.x);
    env.rec->mb_y = static_cast<int16_t>(2 * mc.k + mk.bottom);
    env.rec->fld_y = static_cast<int16_t>(mc.k);
    env.cache->flags = mk.bottom ? 6 : 5;
    const cache_b start = *env.cache;
    mk.fn(env.ctx.get());

    const bool cur_frame = !mk.field, top = !mk.bottom;
    auto loc = [&](int xN, int yN, int maxW, int maxH) {
      return table_6_4(w, cur_frame, top, xN, yN, maxW, maxH);
    };
    const bool a_here = mc.a != MISSING;
    const bool b_here = loc(0, -1, 16, 16).mb != nullptr;
    const uint32_t bits = (a_here     ? 0x28u
                           : mc.x > 0 ? 0x20u
                                      : 0u) |
                          (b_here     ? 0x50u
                           : mc.k > 0 ? 0x40u
                                      : 0u);
    const cache_b want = expected(start, mk.lists, mk.field, true, bits, loc);
    const std::string diff = cache_diff(*env.cache, want);
    EXPECT_EQ(diff, "");
    if (!diff.empty()) break;
  }
}

INSTANTIATE_TEST_SUITE_P(Routines, MbaffNeighbours, testing::ValuesIn(kMbaffKinds),
                         [](const auto& i) { return std::string(i.param.name); });

// The Part's MBAFF examples, as plain values.
TEST(MbaffNeighbours, ConversionsOfTheOtherKind) {
  // Top field macroblock under a frame pair whose bottom macroblock has
  // vertical vector -3 in its bottom row: the top cells hold -2.
  {
    mbaff_world w;
    w.x = 1;
    cache_b bt{}, bb{};
    bt.flags = bb.flags = H264_MB_FRAME | H264_MB_INTER;
    for (int c = 1; c <= 4; c++) bb.l0.mv_grid[4][c][1] = -3;
    bb.l0.ref_grid[4][2] = bb.l0.ref_grid[4][4] = 4;
    *w.slot(0, 1) = &bt;
    *w.slot(1, 1) = &bb;
    mb_env env;
    *w.slot(2, 1) = env.cache.get();
    env.rec->nbr_slot = w.slot(2, 1);
    env.rec->fld_y = 1;
    env.cache->flags = 5;
    h264dec_mbaff_neighbours_p_top_field(env.ctx.get());
    for (int c = 1; c <= 4; c++) EXPECT_EQ(env.cache->l0.mv_grid[0][c][1], -2);
    EXPECT_EQ(env.cache->l0.ref_grid[0][1], 4);  // 2 x refIdx 2 is refIdx 4 of a field
  }
  // Top frame macroblock under a field pair whose bottom macroblock has
  // reference value 3: the top reference cells hold 2.
  {
    mbaff_world w;
    w.x = 1;
    cache_b bt{}, bb{};
    bt.flags = bb.flags = H264_MB_FIELD | H264_MB_INTER;
    bb.l0.ref_grid[4][2] = bb.l0.ref_grid[4][4] = 3;
    bb.l0.mv_grid[4][1][1] = -3;  // field values are even; a frame takes them as they are
    *w.slot(0, 1) = &bt;
    *w.slot(1, 1) = &bb;
    mb_env env;
    *w.slot(2, 1) = env.cache.get();
    env.rec->nbr_slot = w.slot(2, 1);
    env.rec->mb_y = 2;
    env.cache->flags = 5;
    h264dec_mbaff_neighbours_b_top_frame(env.ctx.get());
    for (int c = 1; c <= 4; c++) EXPECT_EQ(env.cache->l0.ref_grid[0][c], 2);
    EXPECT_EQ(env.cache->l0.mv_grid[0][1][1], -3);
    EXPECT_EQ(env.cache->flags & 0x50, 0x50u);
  }
}

// ------------------------------------------------------------ pair flags
struct pair_flags_case {
  pair_kind a, b;
};

std::string pair_name(const pair_flags_case& c) {
  static const char* const n[] = {"None", "Frame", "Field"};
  return std::string("A") + n[c.a] + "B" + n[c.b];
}

class MbaffPairFlags : public testing::TestWithParam<pair_flags_case> {};

// 7.4.4: the field decoding flag of a pair without one is the left pair's,
// else the upper pair's, else frame; the flag words are those of the
// neighbours A (-1, 0) and B (0, -1) that Table 6-4 gives for that kind.
TEST_P(MbaffPairFlags, InferredKindAndNeighbours) {
  const pair_flags_case& pc = GetParam();
  std::mt19937 rng(7);
  mbaff_world w;
  w.x = 1;
  w.k = 1;
  w.pair(rng, 0, 0, pc.a);
  w.pair(rng, 1, 1, pc.b);
  cache_b top{}, bot{};
  top.flags = 5;
  bot.flags = 6;
  *w.slot(2, 1) = &top;
  *w.slot(3, 1) = &bot;
  h264_mb_record rt{}, rb{};
  rt.cache = &top;
  rt.nbr_slot = w.slot(2, 1);
  rb.cache = &bot;
  rb.nbr_slot = w.slot(3, 1);
  h264dec_mbaff_pair_flags(&rt);

  const bool inferred_field = pc.a ? pc.a == FIELD : pc.b == FIELD;
  const cache_b* a = table_6_4(w, !inferred_field, true, -1, 0, 16, 16).mb;
  const cache_b* b = table_6_4(w, !inferred_field, true, 0, -1, 16, 16).mb;
  EXPECT_EQ(top.flags_a, a ? a->flags : 0u);
  EXPECT_EQ(top.flags_b, b ? b->flags : 0u);
  // The word the inference came from: A top, else the macroblock above.
  const cache_b* from = pc.a ? w.top(0, 0) : b;
  EXPECT_EQ(top.flags, from ? from->flags : 5u);
  if (from) {
    EXPECT_EQ((top.flags & H264_MB_FIELD) != 0, inferred_field);
  }

  // The top macroblock skipped with the inferred kind; the bottom one's
  // skip flag needs A and, for a field pair, B (for a frame pair B is the
  // top macroblock, which the parser knows).
  top.flags = (inferred_field ? H264_MB_FIELD : H264_MB_FRAME) | 0x3405;
  h264dec_mbaff_pair_flags_skip(&rb);
  const cache_b* a2 = table_6_4(w, !inferred_field, false, -1, 0, 16, 16).mb;
  EXPECT_EQ(bot.flags_a, a2 ? a2->flags : 0u);
  const cache_b* b2 = inferred_field ? table_6_4(w, false, false, 0, -1, 16, 16).mb : nullptr;
  EXPECT_EQ(bot.flags_b, b2 ? b2->flags : 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Availability, MbaffPairFlags,
    testing::Values(pair_flags_case{MISSING, MISSING}, pair_flags_case{MISSING, FRAME},
                    pair_flags_case{MISSING, FIELD}, pair_flags_case{FRAME, MISSING},
                    pair_flags_case{FRAME, FRAME}, pair_flags_case{FRAME, FIELD},
                    pair_flags_case{FIELD, MISSING}, pair_flags_case{FIELD, FRAME},
                    pair_flags_case{FIELD, FIELD}),
    [](const auto& i) { return pair_name(i.param); });

}  // namespace
