// A plain model of 8.4.1.3 (and the neighbour positions of 6.4.11.7) on the
// border of a neighbour cache: the vector and direct prediction tests' oracle.
#pragma once

#include <algorithm>
#include <cstdint>

#include "codec/core/slice_parts.h"

namespace mvpred_model {

struct vec {
  int16_t x, y;
  bool operator==(const vec&) const = default;
};

inline vec cell_mv(const h264_mb_list_grids* g, int col, int row) {
  return {g->mv_grid[row][col][0], g->mv_grid[row][col][1]};
}

// One list of a macroblock being predicted: the cache's border as the
// neighbourhood, and the macroblock's own blocks as they are decoded.
struct model {
  const h264_mb_list_grids* g;
  bool subst;
  bool decoded[4][4] = {};
  vec own[4][4] = {};

  struct nbr {
    bool avail;
    int ref;  // -1 for no reference (intra, list not used)
    vec mv;
  };
  nbr from_cell(int col, int row) const {
    const uint8_t r = static_cast<uint8_t>(g->ref_grid[row][col]);
    if (r == 128) return {false, -1, {0, 0}};
    return {true, r == 130 ? -1 : r, cell_mv(g, col, row)};
  }
  // The 4x4 block at (x, y) relative to the macroblock: a neighbour's from
  // the cache, an own block only once it is decoded, nothing to the right.
  nbr at(int x, int y) const {
    if (x >= 0 && x < 4 && y >= 0)
      return decoded[y][x] ? nbr{true, own_ref(x, y), own[y][x]} : nbr{false, -1, {0, 0}};
    if (x > 3 && y >= 0) return {false, -1, {0, 0}};
    return from_cell(x + 1, y + 1);
  }
  int own_ref(int x, int y) const {
    const uint8_t r = static_cast<uint8_t>(g->ref_grid[y + 1][x + 1]);
    return r == 130 ? -1 : r;
  }
  // D of a part whose top-left block is (x, y): beside a left pair of the
  // other kind, the sample (-1, 4y - 1) lies in a macroblock the set-up
  // placed in cells 11 (y 1), 29 (y 2) and 23 (y 3).
  nbr d_of(int x, int y) const {
    if (subst && x == 0 && y > 0) return from_cell(5, y == 1 ? 1 : y == 2 ? 4 : 3);
    return at(x - 1, y - 1);
  }
  static int16_t med(int16_t a, int16_t b, int16_t c) {
    return std::max(std::min(a, b), std::min(std::max(a, b), c));
  }
  // 8.4.1.3 for the part at (x, y), w x h blocks, part index idx of its
  // macroblock partitioning (16x8, 8x16 directional rules).
  vec predict(int x, int y, int w, int h, int idx, int r, bool whole16x8or8x16) const {
    nbr a = at(x - 1, y), b = at(x, y - 1), c = at(x + w, y - 1);
    if (!c.avail) c = d_of(x, y);
    if (whole16x8or8x16) {
      if (w == 4 && h == 2 && idx == 0 && b.ref == r) return b.mv;
      if (w == 4 && h == 2 && idx == 1 && a.ref == r) return a.mv;
      if (w == 2 && h == 4 && idx == 0 && a.ref == r) return a.mv;
      if (w == 2 && h == 4 && idx == 1 && c.ref == r) return c.mv;
    }
    // 8.4.1.3.1
    if (!b.avail && !c.avail && a.avail) b = c = a;
    const int n = (a.ref == r) + (b.ref == r) + (c.ref == r);
    if (n == 1) return a.ref == r ? a.mv : b.ref == r ? b.mv : c.mv;
    return {med(a.mv.x, b.mv.x, c.mv.x), med(a.mv.y, b.mv.y, c.mv.y)};
  }
  void decode(int x, int y, int w, int h, vec v) {
    for (int j = y; j < y + h; j++)
      for (int i = x; i < x + w; i++) {
        decoded[j][i] = true;
        own[j][i] = v;
      }
  }
};

}  // namespace mvpred_model
