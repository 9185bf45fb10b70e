// The 4x4 Hadamard core shared by the SSE2 and SSSE3 SATD kernels. Included
// by one file per instruction set; everything has internal linkage, so each
// file gets code for its own instruction set.
#pragma once

#include <emmintrin.h>

#include <cstdint>
#include <cstring>

#include "codec/dsp/mb_ctx.h"

namespace {
namespace satd_core {

constexpr int kPredStride = 32;

inline __m128i load4x2(const uint8_t* p) {  // bytes 0-3 twice
  int32_t v;
  memcpy(&v, p, 4);
  __m128i x = _mm_cvtsi32_si128(v);
  return _mm_unpacklo_epi32(x, x);
}

// Sum of |H d H| of two 4x4 difference blocks held as four rows of
// [block A x0..3, block B x0..3], per block over four lanes, halved (the four
// coefficients of a lane share their parity, so every lane sum is even).
template <class Isa>
inline __m128i hadamard_pair(__m128i d0, __m128i d1, __m128i d2, __m128i d3) {
  __m128i a0 = _mm_add_epi16(d0, d1), a1 = _mm_sub_epi16(d0, d1);
  __m128i a2 = _mm_add_epi16(d2, d3), a3 = _mm_sub_epi16(d2, d3);
  __m128i r0 = _mm_add_epi16(a0, a2), r1 = _mm_sub_epi16(a0, a2);
  __m128i r2 = _mm_sub_epi16(a1, a3), r3 = _mm_add_epi16(a1, a3);
  // Transpose each half: v_k holds column k of block A, then of block B.
  __m128i t0 = _mm_unpacklo_epi16(r0, r1), t1 = _mm_unpackhi_epi16(r0, r1);
  __m128i t2 = _mm_unpacklo_epi16(r2, r3), t3 = _mm_unpackhi_epi16(r2, r3);
  __m128i u0 = _mm_unpacklo_epi32(t0, t2), u1 = _mm_unpackhi_epi32(t0, t2);
  __m128i u2 = _mm_unpacklo_epi32(t1, t3), u3 = _mm_unpackhi_epi32(t1, t3);
  __m128i v0 = _mm_unpacklo_epi64(u0, u2), v1 = _mm_unpackhi_epi64(u0, u2);
  __m128i v2 = _mm_unpacklo_epi64(u1, u3), v3 = _mm_unpackhi_epi64(u1, u3);
  a0 = _mm_add_epi16(v0, v1), a1 = _mm_sub_epi16(v0, v1);
  a2 = _mm_add_epi16(v2, v3), a3 = _mm_sub_epi16(v2, v3);
  // |a + b| + |a - b| = 2 max(|a|, |b|): two coefficients per max.
  __m128i s = _mm_add_epi16(Isa::abs_max(a0, a2), Isa::abs_max(a1, a3));
  return s;  // = (sum of the four |coefficients| of the lane) / 2
}

inline __m128i diff_rows(const uint8_t* s, const uint8_t* p) {
  const __m128i zero = _mm_setzero_si128();
  return _mm_sub_epi16(
      _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(s)), zero),
      _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)), zero));
}

// Two horizontally adjacent 4x4 blocks of src (16-byte rows) against two of
// pred (32-byte rows).
template <class Isa>
inline __m128i satd4x4_pair(const uint8_t* src, const uint8_t* pred) {
  return hadamard_pair<Isa>(diff_rows(src, pred), diff_rows(src + 16, pred + kPredStride),
                            diff_rows(src + 32, pred + 2 * kPredStride),
                            diff_rows(src + 48, pred + 3 * kPredStride));
}

// One source block (loaded once, twice over) against two adjacent predictions.
struct src_block {
  __m128i row[4];
  explicit src_block(const uint8_t* src) {
    const __m128i zero = _mm_setzero_si128();
    for (int y = 0; y < 4; y++) row[y] = _mm_unpacklo_epi8(load4x2(src + 16 * y), zero);
  }
};

template <class Isa>
inline __m128i satd4x4_pair_src(const src_block& s, const uint8_t* pred) {
  const __m128i zero = _mm_setzero_si128();
  __m128i d[4];
  for (int y = 0; y < 4; y++)
    d[y] = _mm_sub_epi16(
        s.row[y],
        _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(pred + kPredStride * y)),
                          zero));
  return hadamard_pair<Isa>(d[0], d[1], d[2], d[3]);
}

// One source block against one prediction: lanes 0-3 hold the result.
template <class Isa>
inline __m128i satd4x4_src(const src_block& s, const uint8_t* pred) {
  const __m128i zero = _mm_setzero_si128();
  __m128i d[4];
  for (int y = 0; y < 4; y++) {
    int32_t v;
    memcpy(&v, pred + kPredStride * y, 4);
    d[y] = _mm_sub_epi16(s.row[y], _mm_unpacklo_epi8(_mm_cvtsi32_si128(v), zero));
  }
  return hadamard_pair<Isa>(d[0], d[1], d[2], d[3]);
}

// Total of eight 16-bit lanes that each hold at most 32,767.
inline int hsum16(__m128i v) {
  __m128i s = _mm_madd_epi16(v, _mm_set1_epi16(1));
  s = _mm_add_epi32(s, _mm_shuffle_epi32(s, _MM_SHUFFLE(1, 0, 3, 2)));
  s = _mm_add_epi32(s, _mm_shuffle_epi32(s, _MM_SHUFFLE(2, 3, 0, 1)));
  return _mm_cvtsi128_si32(s);
}
// Lanes 0-3 and 4-7 apart.
inline void hsum16_halves(__m128i v, int* lo, int* hi) {
  __m128i s = _mm_madd_epi16(v, _mm_set1_epi16(1));
  s = _mm_add_epi32(s, _mm_shuffle_epi32(s, _MM_SHUFFLE(2, 3, 0, 1)));
  *lo = _mm_cvtsi128_si32(s);
  *hi = _mm_cvtsi128_si32(_mm_unpackhi_epi64(s, s));
}

// One 8x8 quadrant: the pairs of its top and bottom rows of blocks. The
// lanes of the sum stay below 32,768 (a quadrant totals at most 32,640).
template <class Isa>
inline int satd8x8(const uint8_t* src, const uint8_t* pred) {
  return hsum16(_mm_add_epi16(satd4x4_pair<Isa>(src, pred),
                              satd4x4_pair<Isa>(src + 64, pred + 4 * kPredStride)));
}

// The SATD kernels of slots 319-326, written once for both instruction sets.
// Blocks follow h264_block_offsets: quadrant k at column 8 (k & 1), row 8 (k >> 1).
template <class Isa>
struct kernels {
  static int quads(const uint8_t* src, const uint8_t* pred, int quad[4]) {
    int total = 0;
    for (int k = 0; k < 4; k++) {
      quad[k] = satd8x8<Isa>(src + 8 * (k & 1) + 128 * (k >> 1),
                             pred + 8 * (k & 1) + 8 * kPredStride * (k >> 1));
      total += quad[k];
    }
    return total;
  }
  static int split(h264_mb_ctx* c) {
    int quad[4];
    int total = quads(c->src, c->pred, quad);
    for (int k = 0; k < 4; k++) c->me_cache->quad_min[k].satd = static_cast<uint16_t>(quad[k]);
    return total;
  }
  static int s16x16(h264_mb_ctx* c) {
    int quad[4];
    return quads(c->src, c->pred, quad);
  }
  static int s16x8(h264_mb_ctx* c) {
    const uint8_t* s = c->src + c->part_ofs;
    return satd8x8<Isa>(s, c->pred) + satd8x8<Isa>(s + 8, c->pred + 8);
  }
  static int s8x16(h264_mb_ctx* c) {
    const uint8_t* s = c->src + c->part_ofs;
    return satd8x8<Isa>(s, c->pred) + satd8x8<Isa>(s + 128, c->pred + 8 * kPredStride);
  }
  static int s8x8(h264_mb_ctx* c) { return satd8x8<Isa>(c->src + c->part_ofs, c->pred); }
  static int chroma(h264_mb_ctx* c) {
    return satd8x8<Isa>(c->src, c->pred) + satd8x8<Isa>(c->src + 8, c->pred + 8);
  }
  static int s16x16_quads(h264_mb_ctx* c) {
    int quad[4];
    int total = quads(c->src, c->scratch + 16, quad);
    for (int k = 0; k < 4; k++) c->quad_costs[k] = static_cast<int16_t>(quad[k]);
    c->quad_cost = total;
    return total;
  }
  // Modes 0-7 lie in pairs of adjacent squares (0 1, 2 3 four rows down,
  // 4 5 and 6 7 eight columns on), mode 8 alone below them.
  static int intra4x4_all(h264_mb_ctx* c) {
    const src_block s(c->src + c->part_ofs);
    const uint8_t* p = c->scratch;
    int cost[9];
    hsum16_halves(satd4x4_pair_src<Isa>(s, p), &cost[0], &cost[1]);
    hsum16_halves(satd4x4_pair_src<Isa>(s, p + 4 * kPredStride), &cost[2], &cost[3]);
    hsum16_halves(satd4x4_pair_src<Isa>(s, p + 8), &cost[4], &cost[5]);
    hsum16_halves(satd4x4_pair_src<Isa>(s, p + 8 + 4 * kPredStride), &cost[6], &cost[7]);
    int unused;
    hsum16_halves(satd4x4_src<Isa>(s, p + 8 * kPredStride), &cost[8], &unused);
    for (int m = 0; m < 9; m++) c->i4x4_cost[m] = static_cast<int16_t>(cost[m]);
    return 0;
  }
};

}  // namespace satd_core
}  // namespace
