// The block walks both entropy modes' residual drivers share: luma 4x4
// blocks in luma4x4BlkIdx order and chroma AC blocks Cb 0..3 then Cr 0..3,
// each with its own cell in the macroblock's count grid, its coded bit, its
// levels and its pattern word.
#pragma once

#include <cstdint>

#include "codec/core/slice_parts.h"
#include "codec/dsp/tables.h"

// Cell of luma block b in the 5 x 5 grid and of chroma block b in a 3 x 3
// grid, row -1 and column -1 holding the neighbours' cells.
constexpr int h264enc_luma_cell(int b) {
  return (((b >> 1) & 1) + ((b >> 2) & 2) + 1) * 5 + (b & 1) + ((b >> 1) & 2) + 1;
}
constexpr int h264enc_chroma_cell(int b) {
  return ((b >> 1) + 1) * 3 + (b & 1) + 1;
}

// fn(cell, row pitch, coded, levels, pattern word) for the four 4x4 blocks
// of every 8x8 whose bit (0..3) is set in quadrants.
template <class Fn>
inline void h264enc_each_luma_block(const h264_mb_record* r, h264_mb_cache* c, uint32_t quadrants,
                                    Fn fn) {
  uint8_t* grid = &c->coef_grid[0][0];
  for (int q = 0; q < 4; ++q) {
    if (!(quadrants >> q & 1)) continue;
    for (int blk = 4 * q; blk < 4 * q + 4; ++blk)
      fn(grid + h264enc_luma_cell(blk), 5, (r->cbf_y >> blk & 1) != 0,
         r->coef_y + h264_block_offsets[H264_BLK_LUMA4X4_16 + blk], r->sig_y[blk]);
  }
}

// The same for the eight chroma AC blocks.
template <class Fn>
inline void h264enc_each_chroma_ac_block(const h264_mb_record* r, h264_mb_cache* c, Fn fn) {
  for (int comp = 0; comp < 2; ++comp) {
    uint8_t* grid = comp ? &c->cr_grid[0][0] : &c->cb_grid[0][0];
    for (int blk = 0; blk < 4; ++blk) {
      const int i = 4 * comp + blk;
      fn(grid + h264enc_chroma_cell(blk), 3, (r->cbf_c >> i & 1) != 0,
         r->coef_c + h264_block_offsets[H264_BLK_CHROMA4X4_16 + i], r->sig_c[i]);
    }
  }
}
