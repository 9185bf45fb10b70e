// The encoder's residual coders (slots 264-274): forward transform, dead-zone
// test, quantisation, significance words, pruning, and the reconstruction of
// the residual the decoder will compute from the levels.
//
// Inputs in the context: resid_y (16x16 luma, or Cb in columns 0-7 and Cr in
// 8-15 of rows 0-7, or one 4x4 block in rows 0-3), qp_per_y, qp_per_cb,
// blk_idx (intra 4x4), the row pointers of enc_params and zero_thr (the
// quadrant test). Outputs in mb_rec: levels, words, coded-block bits; the
// reconstructed residual in resid_y.
#pragma once

#include <array>
#include <cstdint>

#include "codec/dsp/dsp.h"

// Scan positions as block places 4u + v (u horizontal, v vertical frequency),
// in scan order: frame zig-zag and field scan (Table 8-13).
inline constexpr uint8_t h264_scan4x4_frame[16] = {0, 4, 1, 2,  5,  8,  12, 9,
                                                   6, 3, 7, 10, 13, 14, 11, 15};
inline constexpr uint8_t h264_scan4x4_field[16] = {0, 1, 4,  2,  3,  5,  6,  7,
                                                   8, 9, 10, 11, 12, 13, 14, 15};

namespace h264_quant_detail {
constexpr std::array<std::array<uint32_t, 256>, 4> make_scan_masks() {
  std::array<std::array<uint32_t, 256>, 4> t{};
  for (int tab = 0; tab < 4; tab++) {
    const uint8_t* scan = tab < 2 ? h264_scan4x4_frame : h264_scan4x4_field;
    for (int b = 0; b < 256; b++) {
      uint32_t e = 0;
      for (int k = 0; k < 8; k++) {
        if (!(b >> k & 1)) continue;
        const int place = ((tab & 1) * 2 + k / 4) * 4 + k % 4;
        int p = 0;
        while (scan[p] != place) p++;
        e += (1u << 16) + (1u << (15 - p));
      }
      t[tab][b] = e;
    }
  }
  return t;
}
constexpr std::array<std::array<uint8_t, 256>, 7> make_cost_tables() {
  constexpr int kRunCost[7] = {3, 2, 2, 1, 1, 1, 0};  // by run of zeros before a level
  std::array<std::array<uint8_t, 256>, 7> t{};
  for (int s = 0; s < 7; s++)
    for (int b = 0; b < 256; b++) {
      int run = s, cost = 0;
      for (int k = 7; k >= 0; k--) {
        if (b >> k & 1) {
          cost += kRunCost[run < 6 ? run : 6];
          run = 0;
        } else {
          run++;
        }
      }
      t[s][b] = static_cast<uint8_t>((cost < 15 ? cost : 15) | (run < 6 ? run : 6) << 4);
    }
  return t;
}
}  // namespace h264_quant_detail

// Raster mask -> significance word, one byte at a time: [0] frame rows 0-1,
// [1] frame rows 2-3, [2] field rows 0-1, [3] field rows 2-3. Bit k of the
// index is the level at row k / 4 (+ 2), column k % 4; the entry holds the
// count << 16 plus the word bit (15 - scan position) of each set index bit,
// so the word of a block is the sum of its two entries.
alignas(64) inline constexpr std::array<std::array<uint32_t, 256>, 4> h264_scan_mask_tables =
    h264_quant_detail::make_scan_masks();

// Cost of a pattern of +-1 levels, one byte of the word at a time: row s is
// the incoming run of zeros (6: six or more), entry b has the cost of the
// byte's set bits in its low nibble (capped at 15) and the run after it in
// the high nibble (capped at 6).
alignas(64) inline constexpr std::array<std::array<uint8_t, 256>, 7> h264_coef_cost_tables =
    h264_quant_detail::make_cost_tables();

// Cost of a significance word (bits 15-0) whose levels are all +-1.
inline int h264_pattern_cost(uint32_t word) {
  const uint8_t e1 = h264_coef_cost_tables[0][(word >> 8) & 0xff];
  const uint8_t e2 = h264_coef_cost_tables[e1 >> 4][word & 0xff];
  return (e1 & 15) + (e2 & 15);
}

// Rounding of the coders: intra about 1/3, inter about 1/6 of 2^15.
constexpr int H264_QUANT_ROUND_INTRA = 10922;
constexpr int H264_QUANT_ROUND_INTER = 5461;

// Offsets of the dequantisation matrices inside a QP % 6 row of six.
constexpr int H264_DQ_INTRA_Y = 0, H264_DQ_INTRA_CB = 16, H264_DQ_INTER_Y = 48,
              H264_DQ_INTER_CB = 64;

// Reference versions.
h264_tq_mask_fn tq_quadrant_mask_c;
h264_tq_fn tq_intra16x16_frame_c, tq_intra_chroma_frame_c, tq_inter_luma_frame_c,
    tq_inter_chroma_frame_c, tq_intra4x4_frame_c;
h264_tq_fn tq_intra16x16_field_c, tq_intra_chroma_field_c, tq_inter_luma_field_c,
    tq_inter_chroma_field_c, tq_intra4x4_field_c;
// Reconstruction halves of the reference coders.
h264_tq_fn tq_recon_intra16x16_c, tq_recon_intra_chroma_c, tq_recon_inter_luma_c,
    tq_recon_inter_chroma_c;

// SIMD versions (simd/quant_sse2.cc, simd/quant_ssse3.cc).
h264_tq_mask_fn sse2_tq_quadrant_mask, ssse3_tq_quadrant_mask;
h264_tq_fn sse2_tq_intra16x16_frame, sse2_tq_intra_chroma_frame, sse2_tq_inter_luma_frame,
    sse2_tq_inter_chroma_frame, sse2_tq_intra4x4_frame;
h264_tq_fn sse2_tq_intra16x16_field, sse2_tq_intra_chroma_field, sse2_tq_inter_luma_field,
    sse2_tq_inter_chroma_field, sse2_tq_intra4x4_field;
h264_tq_fn ssse3_tq_intra16x16_frame, ssse3_tq_intra_chroma_frame, ssse3_tq_inter_luma_frame,
    ssse3_tq_inter_chroma_frame, ssse3_tq_intra4x4_frame;
h264_tq_fn ssse3_tq_intra16x16_field, ssse3_tq_intra_chroma_field, ssse3_tq_inter_luma_field,
    ssse3_tq_inter_chroma_field, ssse3_tq_intra4x4_field;
h264_tq_fn sse2_tq_recon_intra16x16, sse2_tq_recon_intra_chroma, sse2_tq_recon_inter_luma,
    sse2_tq_recon_inter_chroma;
