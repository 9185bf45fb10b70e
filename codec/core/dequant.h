// Level-scale tables of a picture parameter set (H.264 clause 8.5.9), built
// when the set is stored.
//
// Representation: every entry is LevelScale itself, weightScale x normAdjust,
// as a signed 16-bit value with no extra factor. The largest legal entry is
// 255 x 29 = 7,395 (4x4) and 255 x 58 = 14,790 (8x8), so the tables are exact
// for every scaling list the syntax allows. The dequantisation kernels apply
// the standard's shifts themselves:
//   4x4: d = (c x E) << (qP / 6) >> 4, rounding by 2^(3 - qP/6) when qP < 24;
//   8x8: d = (c x E) << (qP / 6) >> 6, rounding by 2^(5 - qP/6) when qP < 36;
//   luma DC of Intra16x16 and chroma DC use entry 0 of the block.
// A kernel that wants the premultiplied form (16 x E, 4 x E) shifts by 4 (2)
// fewer bits; products c x E need 32 bits unless the levels are known small.
//
// Block layout (entries): 4x4 frame scan, 4x4 field scan, 8x8 frame scan,
// 8x8 field scan; within a group for m = qP % 6 = 0..5, for each list (4x4:
// intra Y, Cb, Cr, inter Y, Cb, Cr; 8x8: intra Y, inter Y) one block of 16
// (64) entries, the coefficient of column x, row y at 4x + y (8x + y). The
// field-scan groups equal the frame-scan ones: scaling lists are mapped with
// the zig-zag scan in field macroblocks too.
#pragma once

#include <cstdint>

struct h264_sps;
struct h264_pps;
struct h264_scaling_matrix;

constexpr int H264_DQ_4X4_GROUP = 6 * 6 * 16;
constexpr int H264_DQ_8X8_GROUP = 6 * 2 * 64;
constexpr int H264_DQ_4X4_FRAME = 0;
constexpr int H264_DQ_4X4_FIELD = H264_DQ_4X4_FRAME + H264_DQ_4X4_GROUP;
constexpr int H264_DQ_8X8_FRAME = H264_DQ_4X4_FIELD + H264_DQ_4X4_GROUP;
constexpr int H264_DQ_8X8_FIELD = H264_DQ_8X8_FRAME + H264_DQ_8X8_GROUP;
constexpr int H264_DQ_ENTRIES = H264_DQ_8X8_FIELD + H264_DQ_8X8_GROUP;
constexpr int H264_DQ_BYTES = H264_DQ_ENTRIES * 2;

inline const int16_t* h264_dq_4x4(const int16_t* block, bool field, int m, int list) {
  return block + (field ? H264_DQ_4X4_FIELD : H264_DQ_4X4_FRAME) + (m * 6 + list) * 16;
}
inline const int16_t* h264_dq_8x8(const int16_t* block, bool field, int m, int list) {
  return block + (field ? H264_DQ_8X8_FIELD : H264_DQ_8X8_FRAME) + (m * 2 + list) * 64;
}

struct h264_scan_pos {
  uint8_t c;  // column (horizontal frequency)
  uint8_t r;  // row (vertical frequency)
};
extern const h264_scan_pos h264_dq_zigzag4x4[16];
extern const h264_scan_pos h264_dq_zigzag8x8[64];
// Table 7-3 and 7-4, in zig-zag order: [0] intra, [1] inter.
extern const uint8_t h264_default_scaling4x4[2][16];
extern const uint8_t h264_default_scaling8x8[2][64];
// normAdjust values v of clause 8.5.9 by m and position class.
extern const uint8_t h264_norm_adjust4x4[6][3];
extern const uint8_t h264_norm_adjust8x8[6][6];

// The scaling lists in force (zig-zag order) for an SPS and, optionally, a PPS:
// flat without matrices, else the sent lists with the fall-back rules of
// Table 7-2 (rule A for the SPS and for a PPS whose SPS has no matrix, rule B
// for a PPS whose SPS has one).
void h264_scaling_lists_resolve(const h264_sps* sps, const h264_pps* pps, uint8_t w4[6][16],
                                uint8_t w8[2][64]);
// Fills a block from resolved lists.
void h264_dequant_fill(int16_t* block, const uint8_t w4[6][16], const uint8_t w8[2][64]);
// Builds the PPS's block from its lists and its SPS's.
void h264_dequant_tables_build(h264_pps* pps);
