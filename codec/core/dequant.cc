/*
 * Turns the scaling lists of an SPS and PPS into the level-scale tables kept in pps->dequant. The
 * work has two steps: the lists in force are resolved first, SPS level and then PPS level, still
 * in zig-zag order; then each weight is multiplied by the norm-adjust value of its position and
 * stored by column and row. The zig-zag tables link the two orders. Building reads the SPS through
 * the PPS, so that pointer must be set beforehand if the SPS's matrix is to count.
 */
#include "codec/core/dequant.h"

#include <cstring>

#include "codec/core/param_sets.h"

// Each pair is column first, then row: entry 1 is column 1, row 0.
const h264_scan_pos h264_dq_zigzag4x4[16] = {{0, 0}, {1, 0}, {0, 1}, {0, 2}, {1, 1}, {2, 0},
                                             {3, 0}, {2, 1}, {1, 2}, {0, 3}, {1, 3}, {2, 2},
                                             {3, 1}, {3, 2}, {2, 3}, {3, 3}};

const h264_scan_pos h264_dq_zigzag8x8[64] = {
    {0, 0}, {1, 0}, {0, 1}, {0, 2}, {1, 1}, {2, 0}, {3, 0}, {2, 1}, {1, 2}, {0, 3}, {0, 4},
    {1, 3}, {2, 2}, {3, 1}, {4, 0}, {5, 0}, {4, 1}, {3, 2}, {2, 3}, {1, 4}, {0, 5}, {0, 6},
    {1, 5}, {2, 4}, {3, 3}, {4, 2}, {5, 1}, {6, 0}, {7, 0}, {6, 1}, {5, 2}, {4, 3}, {3, 4},
    {2, 5}, {1, 6}, {0, 7}, {1, 7}, {2, 6}, {3, 5}, {4, 4}, {5, 3}, {6, 2}, {7, 1}, {7, 2},
    {6, 3}, {5, 4}, {4, 5}, {3, 6}, {2, 7}, {3, 7}, {4, 6}, {5, 5}, {6, 4}, {7, 3}, {7, 4},
    {6, 5}, {5, 6}, {4, 7}, {5, 7}, {6, 6}, {7, 5}, {7, 6}, {6, 7}, {7, 7}};

const uint8_t h264_default_scaling4x4[2][16] = {
    {6, 13, 13, 20, 20, 20, 28, 28, 28, 28, 32, 32, 32, 37, 37, 42},
    {10, 14, 14, 20, 20, 20, 24, 24, 24, 24, 27, 27, 27, 30, 30, 34}};

const uint8_t h264_default_scaling8x8[2][64] = {
    {6,  10, 10, 13, 11, 13, 16, 16, 16, 16, 18, 18, 18, 18, 18, 23, 23, 23, 23, 23, 23, 25,
     25, 25, 25, 25, 25, 25, 27, 27, 27, 27, 27, 27, 27, 27, 29, 29, 29, 29, 29, 29, 29, 31,
     31, 31, 31, 31, 31, 33, 33, 33, 33, 33, 36, 36, 36, 36, 38, 38, 38, 40, 40, 42},
    {9,  13, 13, 15, 13, 15, 17, 17, 17, 17, 19, 19, 19, 19, 19, 21, 21, 21, 21, 21, 21, 22,
     22, 22, 22, 22, 22, 22, 24, 24, 24, 24, 24, 24, 24, 24, 25, 25, 25, 25, 25, 25, 25, 27,
     27, 27, 27, 27, 27, 28, 28, 28, 28, 28, 30, 30, 30, 30, 32, 32, 32, 33, 33, 35}};

// One row per m; the columns follow the return values of class4x4: both indices even, both odd,
// mixed.
const uint8_t h264_norm_adjust4x4[6][3] = {{10, 16, 13}, {11, 18, 14}, {13, 20, 16},
                                           {14, 23, 18}, {16, 25, 20}, {18, 29, 23}};

const uint8_t h264_norm_adjust8x8[6][6] = {{20, 18, 32, 19, 25, 24}, {22, 19, 35, 21, 28, 26},
                                           {26, 23, 42, 24, 33, 31}, {28, 25, 45, 26, 35, 33},
                                           {32, 28, 51, 30, 40, 38}, {36, 32, 58, 34, 46, 43}};

namespace {

// Symmetric in i and j, so passing column or row first makes no difference.
int class4x4(int i, int j) {
  if (i % 2 == 0 && j % 2 == 0) return 0;
  if (i % 2 == 1 && j % 2 == 1) return 1;
  return 2;
}

// The conditions exclude each other, so their order is free. Class 5 is what remains: one index
// odd, the other 2 modulo 4. For example (1, 2) gives 5, which for m = 0 selects 24.
int class8x8(int i, int j) {
  if (i % 4 == 0 && j % 4 == 0) return 0;
  if (i % 2 == 1 && j % 2 == 1) return 1;
  if (i % 4 == 2 && j % 4 == 2) return 2;
  if ((i % 4 == 0 && j % 2 == 1) || (i % 2 == 1 && j % 4 == 0)) return 3;
  if ((i % 4 == 0 && j % 4 == 2) || (i % 4 == 2 && j % 4 == 0)) return 4;
  return 5;
}

// Resolves one level (SPS or PPS) of lists over `fallback`, the lists in force
// one level up (nullptr: fall-back rule A, defaults).
void resolve_level(const h264_scaling_matrix& s, const uint8_t (*fb4)[16], const uint8_t (*fb8)[64],
                   uint8_t w4[6][16], uint8_t w8[2][64]) {
  for (int i = 0; i < 6; i++) {
    const uint8_t* src;
    // A list flagged as present but without data is treated like one that asks for the default.
    if (s.present[i] && (s.use_default[i] || !s.list4x4[i])) {
      // i / 3 is 0 for the intra lists 0..2 and 1 for the inter lists 3..5.
      src = h264_default_scaling4x4[i / 3];
    } else if (s.present[i]) {
      src = s.list4x4[i];
    } else if (i == 0 || i == 3) {
      src = fb4 ? fb4[i] : h264_default_scaling4x4[i / 3];
    } else {
      src = w4[i - 1];  // lists 1, 2, 4 and 5 copy the previous list
    }
    // Stored before the next turn because list i + 1 may copy it, so the loop must run upwards.
    // With just list 0 sent, lists 1 and 2 become equal to it, list 3 takes the fall-back and
    // lists 4 and 5 copy list 3.
    std::memcpy(w4[i], src, 16);
  }
  for (int j = 0; j < 2; j++) {
    const uint8_t* src;
    // The 8x8 flags follow the six 4x4 ones, at indices 6 and 7. Neither 8x8 list copies the
    // other; each has its own fall-back.
    if (s.present[6 + j] && (s.use_default[6 + j] || !s.list8x8[j])) {
      src = h264_default_scaling8x8[j];
    } else if (s.present[6 + j]) {
      src = s.list8x8[j];
    } else {
      src = fb8 ? fb8[j] : h264_default_scaling8x8[j];
    }
    std::memcpy(w8[j], src, 64);
  }
}

}  // namespace

void h264_scaling_lists_resolve(const h264_sps* sps, const h264_pps* pps, uint8_t w4[6][16],
                                uint8_t w8[2][64]) {
  const bool seq = sps && sps->seq_scaling_matrix_present_flag;
  if (seq) {
    resolve_level(sps->scaling, nullptr, nullptr, w4, w8);
  } else {
    // Flat lists have weight 16, which the kernels' shift by 4 cancels for 4x4 blocks: 16 x 10 =
    // 160, and 160 >> 4 is 10 again.
    std::memset(w4, 16, 6 * 16);
    std::memset(w8, 16, 2 * 64);
  }
  if (pps && pps->pic_scaling_matrix_present_flag) {
    uint8_t s4[6][16], s8[2][64];
    // The fall-back needs its own copy because resolve_level writes w4 and w8 in place; with the
    // same arrays, memcpy would copy a list onto itself, which is undefined.
    std::memcpy(s4, w4, sizeof(s4));
    std::memcpy(s8, w8, sizeof(s8));
    // Rule B falls back to the SPS's lists, rule A to the defaults.
    resolve_level(pps->scaling, seq ? s4 : nullptr, seq ? s8 : nullptr, w4, w8);
  }
}

void h264_dequant_fill(int16_t* block, const uint8_t w4[6][16], const uint8_t w8[2][64]) {
  for (int m = 0; m < 6; m++) {
    for (int i = 0; i < 6; i++) {
      // Same offset as h264_dq_4x4 computes: m = 1, list 2 starts at entry (6 + 2) * 16 = 128 of
      // the group.
      int16_t* out = block + H264_DQ_4X4_FRAME + (m * 6 + i) * 16;
      for (int k = 0; k < 16; k++) {
        const h264_scan_pos p = h264_dq_zigzag4x4[k];
        // Entries are stored column by column. With flat lists and m = 0, k = 1 is column 1, row
        // 0, so out[4] gets 16 x 13 = 208.
        out[4 * p.c + p.r] =
            static_cast<int16_t>(w4[i][k] * h264_norm_adjust4x4[m][class4x4(p.c, p.r)]);
      }
    }
    for (int j = 0; j < 2; j++) {
      int16_t* out = block + H264_DQ_8X8_FRAME + (m * 2 + j) * 64;
      for (int k = 0; k < 64; k++) {
        const h264_scan_pos p = h264_dq_zigzag8x8[k];
        out[8 * p.c + p.r] =
            static_cast<int16_t>(w8[j][k] * h264_norm_adjust8x8[m][class8x8(p.c, p.r)]);
      }
    }
  }
  // Must follow the loops, since it duplicates their finished output. The factor 2 turns entries
  // into bytes of int16_t.
  std::memcpy(block + H264_DQ_4X4_FIELD, block + H264_DQ_4X4_FRAME, H264_DQ_4X4_GROUP * 2);
  std::memcpy(block + H264_DQ_8X8_FIELD, block + H264_DQ_8X8_FRAME, H264_DQ_8X8_GROUP * 2);
}

// A null pps->sps counts as an SPS without a matrix. The tables are a snapshot: later changes to
// the lists of either set take effect when this runs again.
void h264_dequant_tables_build(h264_pps* pps) {
  uint8_t w4[6][16], w8[2][64];
  h264_scaling_lists_resolve(pps->sps, pps, w4, w8);
  h264_dequant_fill(pps->dequant, w4, w8);
}
