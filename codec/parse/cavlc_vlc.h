// Lookup tables of the CAVLC residual reader, built at compile time from the
// one transcription of the code words (codec/core/cavlc_tables.h), and the
// scan tables of the residual walkers.
//
// Every table decodes one syntax element from one peek: coeff_token of nC
// classes 0-2 by the count of leading zeros and the four bits after the first
// 1; class 3 (the 6-bit code) and chroma DC by the first 6 or 8 bits;
// total_zeros by the first 9 bits; run_before by the first 3 bits. A peek
// that no code word covers decodes to a defined value (Table 9-5 positions:
// TotalCoeff 0 with 24 bits consumed).
#pragma once

#include <array>
#include <cstdint>

#include "codec/core/cavlc_tables.h"
#include "codec/dsp/quant.h"

// coeff_token entry: TotalCoeff in bits 0-4, TrailingOnes in bits 5-6, the
// code length in bits 8-12.
constexpr uint16_t h264_cavlc_token(int total_coeff, int trailing_ones, int len) {
  return static_cast<uint16_t>(total_coeff | trailing_ones << 5 | len << 8);
}
constexpr int h264_cavlc_token_total(uint16_t e) {
  return e & 31;
}
constexpr int h264_cavlc_token_ones(uint16_t e) {
  return (e >> 5) & 3;
}
constexpr int h264_cavlc_token_len(uint16_t e) {
  return e >> 8;
}
// The entry of a peek no code word covers: an empty block, 24 bits consumed.
constexpr uint16_t H264_CAVLC_TOKEN_INVALID = h264_cavlc_token(0, 0, 24);
// Leading zeros of the longest class 0-2 code word (16 bits, class 0).
constexpr int H264_CAVLC_TOKEN_MAX_LZ = 14;

// total_zeros and run_before entry: the value in bits 0-3, the code length in
// bits 4-7.
constexpr uint8_t h264_cavlc_zeros(int value, int len) {
  return static_cast<uint8_t>(value | len << 4);
}

namespace h264_cavlc_detail {

constexpr int lead_zeros(uint32_t code, int len) {
  int z = 0;
  while (z < len && !((code >> (len - 1 - z)) & 1)) z++;
  return z;
}

using token_lz_table = std::array<std::array<std::array<uint16_t, 16>, 15>, 3>;

// [class][leading zeros][the 4 bits after the first 1].
constexpr token_lz_table make_token_lz() {
  token_lz_table t{};
  for (auto& c : t)
    for (auto& r : c) r.fill(H264_CAVLC_TOKEN_INVALID);
  for (int cls = 0; cls < 3; cls++)
    for (int tc = 0; tc <= 16; tc++)
      for (int t1 = 0; t1 < 4; t1++) {
        const h264_vlc_code w = h264_cavlc_coeff_token[cls][tc][t1];
        if (!w.len) continue;
        const int lz = lead_zeros(w.code, w.len);
        const int tail = w.len - lz - 1;  // bits after the first 1
        if (lz >= w.len || tail > 4 || lz > H264_CAVLC_TOKEN_MAX_LZ)
          throw "code outside the layout";
        const int first = (w.code & ((1u << tail) - 1)) << (4 - tail);
        for (int f = 0; f < 1 << (4 - tail); f++) {
          uint16_t& e = t[cls][lz][first + f];
          if (e != H264_CAVLC_TOKEN_INVALID) throw "overlapping code words";
          e = h264_cavlc_token(tc, t1, w.len);
        }
      }
  return t;
}

// A table indexed by the first `bits` bits of the peek.
template <int Bits>
constexpr std::array<uint16_t, 1 << Bits> make_token_direct(int cls) {
  std::array<uint16_t, 1 << Bits> t{};
  t.fill(H264_CAVLC_TOKEN_INVALID);
  for (int tc = 0; tc <= 16; tc++)
    for (int t1 = 0; t1 < 4; t1++) {
      const h264_vlc_code w = h264_cavlc_coeff_token[cls][tc][t1];
      if (!w.len) continue;
      if (w.len > Bits) throw "code longer than the peek";
      const int first = w.code << (Bits - w.len);
      for (int f = 0; f < 1 << (Bits - w.len); f++) {
        if (t[first + f] != H264_CAVLC_TOKEN_INVALID) throw "overlapping code words";
        t[first + f] = h264_cavlc_token(tc, t1, w.len);
      }
    }
  return t;
}

// Rows of `values` code words indexed by the first Bits bits; a peek no
// code covers takes `fallback`.
template <int Bits, int Values>
constexpr std::array<uint8_t, 1 << Bits> make_zeros_row(const h264_vlc_code (&row)[Values],
                                                        int count, uint8_t fallback) {
  std::array<uint8_t, 1 << Bits> t{};
  std::array<bool, 1 << Bits> set{};
  for (int v = 0; v < count; v++) {
    const h264_vlc_code w = row[v];
    if (!w.len || w.len > Bits) throw "code outside the peek";
    const int first = w.code << (Bits - w.len);
    for (int f = 0; f < 1 << (Bits - w.len); f++) {
      if (set[first + f]) throw "overlapping code words";
      set[first + f] = true;
      t[first + f] = h264_cavlc_zeros(v, w.len);
    }
  }
  for (int i = 0; i < 1 << Bits; i++)
    if (!set[i]) t[i] = fallback;
  return t;
}

constexpr std::array<std::array<uint8_t, 512>, 15> make_total_zeros() {
  std::array<std::array<uint8_t, 512>, 15> t{};
  // TotalCoeff 1 leaves the nine zero bits uncovered: total_zeros 0, consumed.
  for (int tc = 1; tc <= 15; tc++)
    t[tc - 1] = make_zeros_row<9>(h264_cavlc_total_zeros[tc - 1], 17 - tc, h264_cavlc_zeros(0, 9));
  return t;
}

constexpr std::array<std::array<uint8_t, 8>, 3> make_total_zeros_dc() {
  std::array<std::array<uint8_t, 8>, 3> t{};
  for (int tc = 1; tc <= 3; tc++)
    t[tc - 1] = make_zeros_row<3>(h264_cavlc_total_zeros_dc[tc - 1], 5 - tc, 0);
  return t;
}

// zerosLeft 1..6 by 3 bits; row 7 (zerosLeft > 6) holds the 3-bit codes of
// runs 0..6 and leaves 000 to the reader's count of zeros.
constexpr std::array<std::array<uint8_t, 8>, 7> make_run_before() {
  std::array<std::array<uint8_t, 8>, 7> t{};
  for (int zl = 1; zl <= 6; zl++)
    t[zl - 1] = make_zeros_row<3>(h264_cavlc_run_before[zl - 1], zl + 1, 0);
  t[6] = make_zeros_row<3>(h264_cavlc_run_before[6], 7, 0);
  return t;
}

}  // namespace h264_cavlc_detail

alignas(64) inline constexpr h264_cavlc_detail::token_lz_table h264_cavlc_token_lz =
    h264_cavlc_detail::make_token_lz();
// nC 8 and above: the 6-bit code.
alignas(64) inline constexpr std::array<uint16_t, 64> h264_cavlc_token_flc =
    h264_cavlc_detail::make_token_direct<6>(3);
// nC -1 (chroma DC of 4:2:0): every 8-bit peek is covered.
alignas(64) inline constexpr std::array<uint16_t, 256> h264_cavlc_token_dc =
    h264_cavlc_detail::make_token_direct<8>(4);
// [TotalCoeff - 1][first 9 bits].
alignas(64) inline constexpr std::array<std::array<uint8_t, 512>, 15> h264_cavlc_total_zeros_lut =
    h264_cavlc_detail::make_total_zeros();
// [TotalCoeff - 1][first 3 bits], chroma DC.
inline constexpr std::array<std::array<uint8_t, 8>, 3> h264_cavlc_total_zeros_dc_lut =
    h264_cavlc_detail::make_total_zeros_dc();
// [min(zerosLeft, 7) - 1][first 3 bits].
inline constexpr std::array<std::array<uint8_t, 8>, 7> h264_cavlc_run_before_lut =
    h264_cavlc_detail::make_run_before();

// nC 0..16 -> coeff_token class 0..3.
inline constexpr uint8_t h264_cavlc_nc_class_table[17] = {0, 0, 1, 1, 2, 2, 2, 2, 3,
                                                          3, 3, 3, 3, 3, 3, 3, 3};

// The coeff_token entry of a 24-bit peek (first bit at bit 23) at nC -1
// (chroma DC) or 0..16.
inline uint16_t h264_cavlc_coeff_token_lookup(uint32_t peek, int nc) {
  if (nc < 0) return h264_cavlc_token_dc[peek >> 16];
  const int cls = h264_cavlc_nc_class_table[nc];
  if (cls == 3) return h264_cavlc_token_flc[peek >> 18];
  if (!peek) return H264_CAVLC_TOKEN_INVALID;
  const int lz = __builtin_clz(peek) - 8;
  if (lz > H264_CAVLC_TOKEN_MAX_LZ) return H264_CAVLC_TOKEN_INVALID;
  return h264_cavlc_token_lz[cls][lz][(peek >> (19 - lz)) & 15];
}

// coded_block_pattern by me(v) codeNum 0..47 (Table 9-4 (a)): [0] Intra_4x4
// and Intra_8x8, [1] inter; each chroma << 4 | luma.
inline constexpr uint8_t h264_cavlc_cbp_table[48][2] = {
    {47, 0},  {31, 16}, {15, 1},  {0, 2},   {23, 4},  {27, 8},  {29, 32}, {30, 3},
    {7, 5},   {11, 10}, {13, 12}, {14, 15}, {39, 47}, {43, 7},  {45, 11}, {46, 13},
    {16, 14}, {3, 6},   {5, 9},   {10, 31}, {12, 35}, {19, 37}, {21, 42}, {26, 44},
    {28, 33}, {35, 34}, {37, 36}, {42, 40}, {44, 39}, {1, 43},  {2, 45},  {4, 46},
    {8, 17},  {17, 18}, {18, 20}, {20, 24}, {24, 19}, {6, 21},  {9, 26},  {22, 28},
    {25, 23}, {32, 27}, {33, 29}, {34, 30}, {36, 22}, {40, 25}, {38, 38}, {41, 41},
};

// B sub_mb_type 0..12 (Table 7-18): {shape, list code}; shape 3 8x8, 4 8x4,
// 5 4x8, 6 4x4 and 0 for B_Direct_8x8; list code 1 list 0, 2 list 1, 3 both,
// 0 direct.
inline constexpr uint8_t h264_b_sub_mb_table[13][2] = {
    {0, 0}, {3, 1}, {3, 2}, {3, 3}, {4, 1}, {5, 1}, {4, 2},
    {5, 2}, {4, 3}, {5, 3}, {6, 1}, {6, 2}, {6, 3},
};

// B mb_type 1..21 (Table 7-14): the list codes of partitions 0 and 1
// (16x16: partition 0 only).
inline constexpr uint8_t h264_b_mb_lists[22][2] = {
    {0, 0}, {1, 0}, {2, 0}, {3, 0}, {1, 1}, {1, 1}, {2, 2}, {2, 2}, {1, 2}, {1, 2}, {2, 1},
    {2, 1}, {1, 3}, {1, 3}, {2, 3}, {2, 3}, {3, 1}, {3, 1}, {3, 2}, {3, 2}, {3, 3}, {3, 3},
};

// Table 8-13, the 8x8 field scan: (column, row) of scan positions 0..63.
inline constexpr uint8_t h264_scan_field_8x8_pos[64][2] = {
    {0, 0}, {0, 1}, {0, 2}, {1, 0}, {1, 1}, {0, 3}, {0, 4}, {1, 2}, {2, 0}, {1, 3}, {0, 5},
    {0, 6}, {0, 7}, {1, 4}, {2, 1}, {3, 0}, {2, 2}, {1, 5}, {1, 6}, {1, 7}, {2, 3}, {3, 1},
    {4, 0}, {3, 2}, {2, 4}, {2, 5}, {2, 6}, {2, 7}, {3, 3}, {4, 1}, {5, 0}, {4, 2}, {3, 4},
    {3, 5}, {3, 6}, {3, 7}, {4, 3}, {5, 1}, {6, 0}, {5, 2}, {4, 4}, {4, 5}, {4, 6}, {4, 7},
    {5, 3}, {6, 1}, {6, 2}, {5, 4}, {5, 5}, {5, 6}, {5, 7}, {6, 3}, {7, 0}, {7, 1}, {6, 4},
    {6, 5}, {6, 6}, {6, 7}, {7, 2}, {7, 3}, {7, 4}, {7, 5}, {7, 6}, {7, 7},
};

// The scans in the record's transposed layout: entry k is the cell of scan
// position k relative to the block (16 u + v in the 16-wide images, 4 u + v
// in dc_y; u horizontal, v vertical frequency). [0] frame, [1] field.
struct h264_cavlc_scans {
  uint8_t s4x4[2][16];
  uint8_t dc[2][16];
  // The CAVLC interleaving of 7.3.5.3.2: sub-table k lists, for p = 0..15,
  // the cell of 8x8 scan position 4 p + k (Table 8-13).
  uint8_t s8x8[2][4][16];
};

namespace h264_cavlc_detail {

// The 8x8 zig-zag of Table 8-13 by its definition: anti-diagonals d = c + r,
// odd ones walked with c falling, even ones with c rising.
constexpr std::array<std::array<uint8_t, 2>, 64> zigzag8x8() {
  std::array<std::array<uint8_t, 2>, 64> pos{};
  int k = 0;
  for (int d = 0; d < 15; d++) {
    const int lo = d < 8 ? 0 : d - 7, hi = d < 8 ? d : 7;
    for (int i = 0; i <= hi - lo; i++) {
      const int c = d & 1 ? hi - i : lo + i;
      pos[k][0] = static_cast<uint8_t>(c);
      pos[k][1] = static_cast<uint8_t>(d - c);
      k++;
    }
  }
  return pos;
}

constexpr h264_cavlc_scans make_scans() {
  h264_cavlc_scans s{};
  for (int f = 0; f < 2; f++)
    for (int k = 0; k < 16; k++) {
      // codec/dsp/quant.h holds the 4x4 scans as places 4u + v.
      const int p = (f ? h264_scan4x4_field : h264_scan4x4_frame)[k];
      s.s4x4[f][k] = static_cast<uint8_t>(16 * (p >> 2) + (p & 3));
      s.dc[f][k] = static_cast<uint8_t>(p);
    }
  const auto zz = zigzag8x8();
  for (int f = 0; f < 2; f++)
    for (int i = 0; i < 64; i++) {
      const uint8_t c = f ? h264_scan_field_8x8_pos[i][0] : zz[i][0];
      const uint8_t r = f ? h264_scan_field_8x8_pos[i][1] : zz[i][1];
      s.s8x8[f][i & 3][i >> 2] = static_cast<uint8_t>(16 * c + r);
    }
  return s;
}

}  // namespace h264_cavlc_detail

alignas(64) inline constexpr h264_cavlc_scans h264_cavlc_scan = h264_cavlc_detail::make_scans();
