// ref_idx and mvd of the CABAC inter readers (P and B), inline, with the
// cell layout of the partitions. Cells are flat indices: c6 into ref_grid
// and mv_grid (six columns), c5 into mvd_grid, c3 into ctx8_grid.
//
// Stored units: a frame macroblock keeps 2 x refIdx, a field macroblock
// refIdx; a field macroblock keeps its vertical mvd doubled. ctx8_grid bits
// 1 and 2 (list 1: 3 and 4) say that an 8x8 block's reference counts as
// above 0 for a frame and for a field macroblock reader (9.3.3.1.1.6 with
// its MBAFF rule).
#pragma once

#include <cstdint>
#include <cstdlib>

#include "codec/core/cabac_dec.h"
#include "codec/core/mb_info.h"
#include "codec/core/slice_parts.h"
#include "codec/decoder/mb_pred_internal.h"
#include "codec/dsp/mb_ctx.h"

namespace h264_cabac_motion {

using h264_pred::c5;
using h264_pred::c6;

constexpr int c3(int col, int row) {
  return col + 3 * row;
}

inline int bin(h264_mb_ctx* ctx, int ctx_idx) {
  return h264dec_cabac_decode_decision(ctx->entropy, ctx_idx);
}

// The partitions of the 16x16, 16x8 and 8x16 shapes: what each element
// reads and writes.
struct part_cells {
  uint8_t blocks;   // 8x8 blocks covered (bit k): reference bytes
  uint8_t markers;  // 8x8 blocks whose ctx8_grid cells get the markers
  uint8_t ref[4];   // c6 reference cells (nref of them)
  uint8_t nref;
  uint8_t ctx_a, ctx_b;  // c3 cells of the ref_idx context
  uint8_t mvd_a, mvd_b;  // c5 cells of the mvd context
  uint8_t mvd_into;      // c5 cell the predictor reads
  uint8_t copy[6];       // c5 cells later contexts read
  uint8_t ncopy;
};

inline constexpr part_cells k16x16 = {0xf,
                                      0xe,
                                      {c6(2, 2), c6(4, 2), c6(2, 4), c6(4, 4)},
                                      4,
                                      c3(0, 1),
                                      c3(1, 0),
                                      c5(0, 1),
                                      c5(1, 0),
                                      c5(4, 4),
                                      {c5(1, 4), c5(2, 4), c5(3, 4), c5(4, 1), c5(4, 2), c5(4, 3)},
                                      6};
inline constexpr part_cells k16x8[2] = {
    {0x3,
     0x3,
     {c6(1, 2), c6(4, 2)},
     2,
     c3(0, 1),
     c3(1, 0),
     c5(0, 1),
     c5(1, 0),
     c5(4, 2),
     {c5(1, 2), c5(4, 1)},
     2},
    {0xc,
     0xc,
     {c6(2, 4), c6(4, 4)},
     2,
     c3(0, 2),
     c3(1, 1),
     c5(0, 3),
     c5(1, 2),
     c5(4, 4),
     {c5(1, 4), c5(2, 4), c5(3, 4), c5(4, 3)},
     4},
};
inline constexpr part_cells k8x16[2] = {
    {0x5,
     0x5,
     {c6(2, 1), c6(2, 4)},
     2,
     c3(0, 1),
     c3(1, 0),
     c5(0, 1),
     c5(1, 0),
     c5(2, 4),
     {c5(1, 4), c5(2, 1)},
     2},
    {0xa,
     0xa,
     {c6(4, 2), c6(4, 4)},
     2,
     c3(1, 1),
     c3(2, 0),
     c5(2, 1),
     c5(3, 0),
     c5(4, 4),
     {c5(3, 4), c5(4, 1), c5(4, 2), c5(4, 3)},
     4},
};

// ctx8_grid cell of 8x8 block k.
constexpr int flag_cell(int k) {
  return c3(1 + (k & 1), 1 + (k >> 1));
}

// The reference byte of refIdx r and the markers it leaves, list l.
template <bool Field>
inline uint8_t ref_byte(int r) {
  return static_cast<uint8_t>(Field ? r : 2 * r);
}
template <bool Field>
inline uint8_t ref_markers(int r, int l) {
  // A field neighbour counts as above 0 for a frame reader only above 1.
  const int m = Field ? 4 | (r > 1 ? 2 : 0) : 6;
  return static_cast<uint8_t>(m << (2 * l));
}

// ref_idx of list l (9.3.2.1 unary, 9.3.3.1.1.6) with the context cells a
// and b; the value, or -1 when it is not below count. The unary run stops
// at 512.
template <bool Field>
inline int read_ref(h264_mb_ctx* ctx, int l, int a, int b, int count) {
  const uint8_t* g = &ctx->mb_cache->ctx8_grid[0][0];
  const uint8_t bit = static_cast<uint8_t>((Field ? 4 : 2) << (2 * l));
  int r = 0;
  if (bin(ctx, 54 + ((g[a] & bit) != 0) + 2 * ((g[b] & bit) != 0))) {
    r = 1;
    if (bin(ctx, 58)) {
      r = 2;
      while (r < 512 && bin(ctx, 59)) r++;
    }
  }
  return r < count ? r : -1;
}

// One mvd component (UEG3, signedValFlag 1, uCoff 9) with the context
// offset and increment; the value wraps to 16 bits with the caller's.
inline int32_t read_mvd_comp(h264_mb_ctx* ctx, int offset, int inc) {
  if (!bin(ctx, offset + inc)) return 0;
  static constexpr uint8_t kInc[9] = {0, 3, 4, 5, 6, 6, 6, 6, 6};
  int32_t a = 1;
  while (a < 9 && bin(ctx, offset + kInc[a])) a++;
  h264_entropy_state* s = ctx->entropy;
  if (a == 9) {
    // Exp-Golomb suffix of order 3: its unary part ends at order 15 on
    // damaged data; the k-bit rest in one bypass read.
    int k = 3;
    while (k < 15 && h264dec_cabac_decode_bypass(s, 1)) k++;
    a = (1 << k) + 1 + static_cast<int32_t>(h264dec_cabac_decode_bypass(s, k));
  }
  return h264dec_cabac_decode_bypass(s, 1) ? -a : a;
}

// An mvd pair with its context from the cells a and b of grid g; a field
// macroblock's doubled vertical sums compare with 6 and 64.
template <bool Field>
inline uint32_t read_mvd(h264_mb_ctx* ctx, const h264_mb_list_grids* g, int a, int b) {
  const int16_t* ma = &g->mvd_grid[0][0][0] + 2 * a;
  const int16_t* mb = &g->mvd_grid[0][0][0] + 2 * b;
  const int sx = std::abs(ma[0]) + std::abs(mb[0]);
  const int sy = std::abs(ma[1]) + std::abs(mb[1]);
  const int x = read_mvd_comp(ctx, 40, (sx >= 3) + (sx > 32));
  const int y = Field ? read_mvd_comp(ctx, 47, (sy >= 6) + (sy > 64))
                      : read_mvd_comp(ctx, 47, (sy >= 3) + (sy > 32));
  return h264_pred::mv_pack(x, Field ? 2 * y : y);
}

// The mvd of a partition: decoded into its cell, copied to the cells later
// contexts read. Zero pairs are not stored.
template <bool Field>
inline void part_mvd(h264_mb_ctx* ctx, int l, const part_cells& p) {
  h264_mb_list_grids* g = h264_mb_grids(ctx->mb_cache, l);
  const uint32_t v = read_mvd<Field>(ctx, g, p.mvd_a, p.mvd_b);
  if (!v) return;
  h264_pred::mvd_set(g, p.mvd_into, v);
  for (int i = 0; i < p.ncopy; i++) h264_pred::mvd_set(g, p.copy[i], v);
}

// The reference of a partition: r (above 0) into its cells, side-record
// bytes and markers; 130 with marker none for a list it does not use.
template <bool Field>
inline void part_ref(h264_mb_ctx* ctx, int l, const part_cells& p, uint8_t byte, uint8_t markers) {
  h264_mb_list_grids* g = h264_mb_grids(ctx->mb_cache, l);
  for (int i = 0; i < p.nref; i++) h264_pred::ref_set(g, p.ref[i], byte);
  uint8_t* flags8 = &ctx->mb_cache->ctx8_grid[0][0];
  for (int k = 0; k < 4; k++) {
    if (p.blocks >> k & 1) ctx->mb_info->ref[l][k] = byte;
    if (p.markers >> k & 1) flags8[flag_cell(k)] |= markers;
  }
}

// The sub-macroblock partitions of 8x8 block k: the four c5 cells TL, TR,
// BL, BR (and the same c6 cells for references), and per partition kind
// 3..6 the mvd reads: (A, B) -> into, copy (0xff none).
inline int sub_tl5(int k) {
  return c5(1 + 2 * (k & 1), 1 + 2 * (k >> 1));
}
inline int sub_tl6(int k) {
  return c6(1 + 2 * (k & 1), 1 + 2 * (k >> 1));
}

// The sub-partition mvds of block k of kind 3..6 on list l's grid.
template <bool Field>
inline void sub_mvds(h264_mb_ctx* ctx, int l, int k, int kind) {
  h264_mb_list_grids* g = h264_mb_grids(ctx->mb_cache, l);
  const int tl = sub_tl5(k), tr = tl + 1, bl = tl + 5, br = tl + 6;
  const int left = -1, up = -5;
  struct step {
    int a, b, into, copy;
  };
  const step s8x8[1] = {{tl + left, tl + up, br, -1}};
  const step s8x4[2] = {{tl + left, tl + up, tr, tl}, {bl + left, tl, br, bl}};
  const step s4x8[2] = {{tl + left, tl + up, bl, tl}, {tl, tr + up, br, tr}};
  const step s4x4[4] = {{tl + left, tl + up, tl, -1},
                        {tl, tr + up, tr, -1},
                        {bl + left, tl, bl, -1},
                        {bl, tr, br, -1}};
  const step* steps = kind == 3 ? s8x8 : kind == 4 ? s8x4 : kind == 5 ? s4x8 : s4x4;
  const int n = kind == 3 ? 1 : kind == 6 ? 4 : 2;
  for (int i = 0; i < n; i++) {
    const uint32_t v = read_mvd<Field>(ctx, g, steps[i].a, steps[i].b);
    if (!v) continue;
    h264_pred::mvd_set(g, steps[i].into, v);
    if (steps[i].copy >= 0) h264_pred::mvd_set(g, steps[i].copy, v);
    // 8x8: the right column and bottom row cells that later blocks read.
    if (kind == 3) {
      h264_pred::mvd_set(g, bl, v);
      h264_pred::mvd_set(g, tr, v);
    }
  }
}

// The reference of sub-block k: its four cells, its side-record byte and
// (above 0) its markers.
inline void sub_ref(h264_mb_ctx* ctx, int l, int k, uint8_t byte, uint8_t markers) {
  h264_mb_list_grids* g = h264_mb_grids(ctx->mb_cache, l);
  const int tl = sub_tl6(k);
  for (int cell : {tl, tl + 1, tl + 6, tl + 7}) h264_pred::ref_set(g, cell, byte);
  ctx->mb_info->ref[l][k] = byte;
  (&ctx->mb_cache->ctx8_grid[0][0])[flag_cell(k)] |= markers;
}

// The ref_idx context cells of sub-block k: left of and above its flag cell.
inline int sub_ctx_a(int k) {
  return flag_cell(k) - 1;
}
inline int sub_ctx_b(int k) {
  return flag_cell(k) - 3;
}

}  // namespace h264_cabac_motion
