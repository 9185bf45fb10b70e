// The block reading of residual_block_cabac (7.3.5.3.3, 9.3.2.3) inline, for
// the block readers and the composites of cabac_residual.cc.
#pragma once

#include <algorithm>
#include <cstdint>

#include "codec/core/cabac_dec.h"
#include "codec/core/cabac_init.h"
#include "codec/parse/cabac_residual.h"

namespace h264_cabac_block {

// Chroma DC levels go to c[0..3] in coding order.
inline constexpr uint8_t kDcOrder[4] = {0, 1, 2, 3};

// mb_type I_PCM in a flag word: intra, not I_NxN, not Intra16x16.
inline bool is_pcm(uint32_t w) {
  return (w & 0x9200u) == 0x1200u;
}

// coeff_abs_level_minus1 and coeff_sign_flag of the n significant
// coefficients at pos[0..n-1] (ascending), from the last one back, stored at
// out[scan[pos]]. Levels keep their low 16 bits.
inline void levels(h264_entropy_state* s, int abs, const uint8_t* pos, int n, const uint8_t* scan,
                   int16_t* out) {
  h264dec_cabac_regs r = h264dec_cabac_load(s);
  int gt1 = 0, eq1 = 0;
  for (int i = n - 1; i >= 0; i--) {
    uint32_t v = 1;
    if (!h264dec_cabac_decision(s, r, abs + (gt1 ? 0 : std::min(4, 1 + eq1)))) {
      eq1++;
    } else {
      // TU prefix of cMax 14; chroma DC would take min(3, gt1), which is the
      // same for four coefficients.
      const int c = abs + 5 + std::min(4, gt1);
      uint32_t ones = 1;
      while (ones < 14 && h264dec_cabac_decision(s, r, c)) ones++;
      if (ones == 14) {
        // UEG0 suffix: k ones, at most 15 on damaged data, then k bits.
        int k = 0;
        while (k < 15 && h264dec_cabac_bypass(s, r, 1)) k++;
        ones = 13 + (1u << k) + (k ? h264dec_cabac_bypass(s, r, k) : 0);
      }
      v = ones + 1;
      gt1++;
    }
    const uint32_t neg = h264dec_cabac_bypass(s, r, 1);
    out[scan[pos[i]]] = static_cast<int16_t>(neg ? 0u - v : v);
  }
  h264dec_cabac_save(s, r);
}

// A block of N coefficients (levelListIdx 0..N-1): the significance map with
// contexts sig + i, last + i, then the levels.
template <int N>
inline void read(h264_entropy_state* s, const h264_cabac_kind_ctx& k, const uint8_t* scan,
                 int16_t* out) {
  uint8_t pos[N];
  h264dec_cabac_regs r = h264dec_cabac_load(s);
  int n = 0, i = 0;
  for (; i < N - 1; i++) {
    if (h264dec_cabac_decision(s, r, k.sig + i)) {
      pos[n++] = static_cast<uint8_t>(i);
      if (h264dec_cabac_decision(s, r, k.last + i)) break;
    }
  }
  // The last position is significant when no last flag came before it.
  if (i == N - 1) pos[n++] = N - 1;
  h264dec_cabac_save(s, r);
  levels(s, k.abs, pos, n, scan, out);
}

// An 8x8 block: significance contexts of Table 9-43 by position.
inline void read_8x8(h264_entropy_state* s, int field, const uint8_t* scan, int16_t* out) {
  const int16_t(*t)[2] = h264_cabac_ctx8x8_table[field];
  uint8_t pos[64];
  h264dec_cabac_regs r = h264dec_cabac_load(s);
  int n = 0, i = 0;
  for (; i < 63; i++) {
    if (h264dec_cabac_decision(s, r, t[i][0])) {
      pos[n++] = static_cast<uint8_t>(i);
      if (h264dec_cabac_decision(s, r, t[i][1])) break;
    }
  }
  if (i == 63) pos[n++] = 63;
  h264dec_cabac_save(s, r);
  levels(s, h264_cabac_kinds[H264_CABAC_LUMA_8X8].abs, pos, n, scan, out);
}

}  // namespace h264_cabac_block
