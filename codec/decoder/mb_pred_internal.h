// Cell access of the neighbour cache shared by the set-up, vector and direct
// routines. Cells are addressed flat: a six-column grid (references, vectors)
// cell (col, row) is col + 6 row, a five-column grid (differences, modes,
// coefficients) col + 5 row; the macroblock's own 4x4 block (x, y) is
// (x + 1, y + 1).
#pragma once

#include <cstdint>
#include <cstring>

#include "codec/core/mb_info.h"
#include "codec/core/slice_parts.h"

namespace h264_pred {

constexpr uint8_t REF_NA = 128;  // neighbour not available
constexpr uint8_t REF_NONE = H264_REF_NONE;

constexpr int c6(int col, int row) {
  return col + 6 * row;
}
constexpr int c5(int col, int row) {
  return col + 5 * row;
}
// Six-column cell of the 4x4 block (x, y) of the macroblock.
constexpr int blk6(int x, int y) {
  return c6(x + 1, y + 1);
}
constexpr int blk5(int x, int y) {
  return c5(x + 1, y + 1);
}

inline uint8_t ref_get(const h264_mb_list_grids* g, int cell) {
  return static_cast<uint8_t>((&g->ref_grid[0][0])[cell]);
}
inline void ref_set(h264_mb_list_grids* g, int cell, uint8_t v) {
  (&g->ref_grid[0][0])[cell] = static_cast<int8_t>(v);
}

// A vector as one word: x in the low half, y in the high half, as the grids
// and side records lay them out.
inline uint32_t mv_get(const h264_mb_list_grids* g, int cell) {
  uint32_t v;
  std::memcpy(&v, &g->mv_grid[0][0][0] + 2 * cell, 4);
  return v;
}
inline void mv_set(h264_mb_list_grids* g, int cell, uint32_t v) {
  std::memcpy(&g->mv_grid[0][0][0] + 2 * cell, &v, 4);
}
inline uint32_t mvd_get(const h264_mb_list_grids* g, int cell) {
  uint32_t v;
  std::memcpy(&v, &g->mvd_grid[0][0][0] + 2 * cell, 4);
  return v;
}
inline void mvd_set(h264_mb_list_grids* g, int cell, uint32_t v) {
  std::memcpy(&g->mvd_grid[0][0][0] + 2 * cell, &v, 4);
}

inline int16_t mv_x(uint32_t v) {
  return static_cast<int16_t>(v & 0xffff);
}
inline int16_t mv_y(uint32_t v) {
  return static_cast<int16_t>(v >> 16);
}
inline uint32_t mv_pack(int32_t x, int32_t y) {
  return (static_cast<uint32_t>(x) & 0xffff) | (static_cast<uint32_t>(y) << 16);
}
// Component-wise sum, each wrapped to 16 bits.
inline uint32_t mv_add(uint32_t a, uint32_t b) {
  return mv_pack(mv_x(a) + mv_x(b), mv_y(a) + mv_y(b));
}

// The vectors of list l of a side record (list 1 only in B records).
inline h264_mv* info_mvs(h264_mb_info* info, int l) {
  return l ? reinterpret_cast<h264_mb_info_b*>(info)->mv1 : info->mv0;
}
inline const h264_mv* info_mvs(const h264_mb_info* info, int l) {
  return l ? reinterpret_cast<const h264_mb_info_b*>(info)->mv1 : info->mv0;
}
inline void info_mv_set(h264_mv* mvs, int blk, uint32_t v) {
  std::memcpy(&mvs[blk], &v, 4);
}
inline uint32_t info_mv_get(const h264_mv* mvs, int blk) {
  uint32_t v;
  std::memcpy(&v, &mvs[blk], 4);
  return v;
}

// Six-column cell of 4x4 block b (8x8-grouped order) of the macroblock.
constexpr int blk6_of(int b) {
  return blk6((b & 1) + 2 * ((b >> 2) & 1), ((b >> 1) & 1) + 2 * (b >> 3));
}

}  // namespace h264_pred
