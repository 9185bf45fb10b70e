// Constant tables of the pixel kernels: read-only, built at compile time, so
// they need no set-up and every process sees the same bytes.
#pragma once

#include <array>
#include <cstdint>

namespace h264_tables_detail {
template <class T, int N, int Lo, class F>
constexpr std::array<T, N> ramp(F f) {
  std::array<T, N> a{};
  for (int i = 0; i < N; i++) a[i] = static_cast<T>(f(i + Lo));
  return a;
}
}  // namespace h264_tables_detail

// Byte clip: h264_clip_table[i] = clamp(i, 0, 255) for i in -256..511.
alignas(64) inline constexpr std::array<uint8_t, 768> h264_clip_table_data =
    h264_tables_detail::ramp<uint8_t, 768, -256>([](int i) {
      return i < 0 ? 0 : i > 255 ? 255 : i;
    });
inline constexpr const uint8_t* h264_clip_table = h264_clip_table_data.data() + 256;

// Absolute value: h264_abs_table[i] = |i| for i in -4096..4095.
alignas(64) inline constexpr std::array<uint16_t, 8192> h264_abs_table_data =
    h264_tables_detail::ramp<uint16_t, 8192, -4096>([](int i) { return i < 0 ? -i : i; });
inline constexpr const uint16_t* h264_abs_table = h264_abs_table_data.data() + 4096;

// QPc by qPI (H.264 Table 8-15, 8-bit samples) for qPI = QP + chroma offset in
// -12..63, the Clip3(0, 51, qPI) of clause 8.5.8 folded in, so no caller clips:
// h264_chroma_qp_table[qPI] for QP 0..51 and offsets -12..12.
namespace h264_tables_detail {
inline constexpr uint8_t chroma_qp_above_29[22] = {29, 30, 31, 32, 32, 33, 34, 34, 35, 35, 36,
                                                   36, 37, 37, 37, 38, 38, 38, 39, 39, 39, 39};
}  // namespace h264_tables_detail
alignas(16) inline constexpr std::array<uint8_t, 76> h264_chroma_qp_table_data =
    h264_tables_detail::ramp<uint8_t, 76, -12>([](int i) {
      const int q = i < 0 ? 0 : i > 51 ? 51 : i;
      return q < 30 ? q : h264_tables_detail::chroma_qp_above_29[q - 30];
    });
inline constexpr const uint8_t* h264_chroma_qp_table = h264_chroma_qp_table_data.data() + 12;

// Offsets of the blocks of a macroblock in the shared buffers, blocks in the
// 8x8-grouped order (4x4 block b at column 4 (b & 1) + 8 ((b >> 2) & 1), row
// 4 ((b >> 1) & 1) + 8 (b >> 3); 8x8 block k at column 8 (k & 1), row 8 (k >> 1)).
enum : int {
  H264_BLK_LUMA4X4_16 = 0,     // luma 4x4 in 16-byte rows (source, residual, coefficients)
  H264_BLK_LUMA8X8_16 = 16,    // luma 8x8 in 16-byte rows
  H264_BLK_CHROMA4X4_16 = 20,  // Cb 0-3 then Cr 0-3 in 16-byte rows, Cr from byte 8
  H264_BLK_LUMA4X4_32 = 28,    // luma 4x4 in 32-byte rows (prediction buffers)
  H264_BLK_LUMA8X8_32 = 44,    // luma 8x8 in 32-byte rows
  H264_BLK_CHROMA2X2_32 = 48,  // the 2x2 chroma block of each luma 4x4 block, 32-byte rows
  H264_BLK_CHROMA4X4_32 = 64,  // Cb 0-3 then Cr 0-3 in 32-byte rows, Cr from column 8
};
inline constexpr int16_t h264_block_offsets[72] = {
    0, 4, 64,  68,  8, 12, 72,  76,  128, 132, 192, 196, 136, 140, 200, 204,  // 0
    0, 8, 128, 136,                                                           // 16
    0, 4, 64,  68,  8, 12, 72,  76,                                           // 20
    0, 4, 128, 132, 8, 12, 136, 140, 256, 260, 384, 388, 264, 268, 392, 396,  // 28
    0, 8, 256, 264,                                                           // 44
    0, 2, 64,  66,  4, 6,  68,  70,  128, 130, 192, 194, 132, 134, 196, 198,  // 48
    0, 4, 128, 132, 8, 12, 136, 140,                                          // 64
};

// alpha' by indexA and beta' by indexB (H.264 Table 8-16), 8-bit samples.
inline constexpr uint16_t h264_dblock_alpha_table[52] = {
    0,  0,  0,  0,  0,  0,  0,   0,   0,   0,   0,   0,   0,   0,   0,   0,  4,  4,
    5,  6,  7,  8,  9,  10, 12,  13,  15,  17,  20,  22,  25,  28,  32,  36, 40, 45,
    50, 56, 63, 71, 80, 90, 101, 113, 127, 144, 162, 182, 203, 226, 255, 255};
inline constexpr uint16_t h264_dblock_beta_table[52] = {
    0, 0, 0, 0, 0, 0, 0, 0, 0,  0,  0,  0,  0,  0,  0,  0,  2,  2,  2,  3,  3,  3,  3,  4,  4,  4,
    6, 6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13, 14, 14, 15, 15, 16, 16, 17, 17, 18, 18};

// tC0 by indexA (H.264 Table 8-17) for bS 1, 2 and 3, 8-bit samples.
inline constexpr uint8_t h264_dblock_tc0_table[52][3] = {
    {0, 0, 0},    {0, 0, 0},    {0, 0, 0},   {0, 0, 0},  {0, 0, 0},   {0, 0, 0},   {0, 0, 0},
    {0, 0, 0},    {0, 0, 0},    {0, 0, 0},   {0, 0, 0},  {0, 0, 0},   {0, 0, 0},   {0, 0, 0},
    {0, 0, 0},    {0, 0, 0},    {0, 0, 0},   {0, 0, 1},  {0, 0, 1},   {0, 0, 1},   {0, 0, 1},
    {0, 1, 1},    {0, 1, 1},    {1, 1, 1},   {1, 1, 1},  {1, 1, 1},   {1, 1, 1},   {1, 1, 2},
    {1, 1, 2},    {1, 1, 2},    {1, 1, 2},   {1, 2, 3},  {1, 2, 3},   {2, 2, 3},   {2, 2, 4},
    {2, 3, 4},    {2, 3, 4},    {3, 3, 5},   {3, 4, 6},  {3, 4, 6},   {4, 5, 7},   {4, 5, 8},
    {4, 6, 9},    {5, 7, 10},   {6, 8, 11},  {6, 8, 13}, {7, 10, 14}, {8, 11, 16}, {9, 12, 18},
    {10, 13, 20}, {11, 15, 23}, {13, 17, 25}};

// The bS column of Table 8-17 that each stored edge code filters with: code 1
// is bS 1, codes 2 and 3 are bS 2 (coefficients, with or without a motion
// difference), code 4 is bS 3. Code 0 is never filtered.
inline constexpr uint8_t h264_dblock_code_bs[5] = {0, 1, 2, 2, 3};

// Threshold rows of the SSE2 deblocking kernels: row i holds 16 copies of
// max(alpha'(i) - 1, 0) (beta' for the beta rows), so that |d| < alpha' is a
// saturating subtraction of the row from |d| that leaves zero.
namespace h264_tables_detail {
struct threshold_rows {
  uint8_t row[52][16];
};
constexpr threshold_rows make_rows(const uint16_t (&t)[52]) {
  threshold_rows r{};
  for (int i = 0; i < 52; i++)
    for (int k = 0; k < 16; k++) r.row[i][k] = static_cast<uint8_t>(t[i] ? t[i] - 1 : 0);
  return r;
}
}  // namespace h264_tables_detail
alignas(16) inline constexpr h264_tables_detail::threshold_rows sse2_dblock_data_alpha =
    h264_tables_detail::make_rows(h264_dblock_alpha_table);
alignas(16) inline constexpr h264_tables_detail::threshold_rows sse2_dblock_data_beta =
    h264_tables_detail::make_rows(h264_dblock_beta_table);

// tC0 rows of the SSE2 deblocking kernels: [indexA][edge code] holds four
// copies of tC0 (0 for code 0), one 32-bit lane per 4-line segment.
namespace h264_tables_detail {
struct tc0_rows {
  uint8_t row[52][5][4];
};
constexpr tc0_rows make_tc0_rows() {
  tc0_rows r{};
  for (int i = 0; i < 52; i++)
    for (int c = 1; c < 5; c++)
      for (int k = 0; k < 4; k++)
        r.row[i][c][k] = h264_dblock_tc0_table[i][h264_dblock_code_bs[c] - 1];
  return r;
}
}  // namespace h264_tables_detail
alignas(16) inline constexpr h264_tables_detail::tc0_rows sse2_dblock_data_tc0 =
    h264_tables_detail::make_tc0_rows();
