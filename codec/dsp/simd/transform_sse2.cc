/*
 * Turns quantised H.264 levels back into residual samples with SSE2: scaling by dequantisation
 * factors, inverse 4x4 and 8x8 transforms, and the separate luma and chroma DC paths. A shift
 * description is built once per quantiser step and passed to the scaling routines, which share one
 * saturating 16-bit multiply. Their output then goes to an inverse transform, which also does the
 * final rounding. Coefficient rows are indexed by horizontal frequency u, so one transpose between
 * the two passes is enough to leave samples in raster order. No state is kept between calls; the
 * 4x4 pair forms handle two adjacent blocks per register.
 */
#include <emmintrin.h>

#include "codec/dsp/simd/xform_leaves.h"

namespace {

// c x e in 32 bits, shifted, saturated to 16 bits.
inline __m128i scale8(__m128i c, __m128i e, const h264_dq_shift& s) {
  // The low and high product halves interleave into full signed 32-bit products, lanes 0-3 in p0
  // and 4-7 in p1. Both factors are read as signed, so e must stay below 32,768.
  const __m128i lo = _mm_mullo_epi16(c, e), hi = _mm_mulhi_epi16(c, e);
  __m128i p0 = _mm_unpacklo_epi16(lo, hi), p1 = _mm_unpackhi_epi16(lo, hi);
  // With base 6, rounding on and q = 4, round is 2 and rshift 2: level 5 times factor 160 gives
  // (800 + 2) >> 2 = 200. When q is at or above the base, both are zero and this step changes
  // nothing.
  p0 = _mm_sra_epi32(_mm_add_epi32(p0, s.round), s.rshift);
  p1 = _mm_sra_epi32(_mm_add_epi32(p1, s.round), s.rshift);
  __m128i r = _mm_packs_epi32(p0, p1);
  if (s.left) {
    // Saturating first is exact: a value past 16 bits stays past them.
    p0 = _mm_sll_epi32(_mm_srai_epi32(_mm_unpacklo_epi16(r, r), 16), s.lshift);
    // Unpacking a register with itself puts each value in the top half of a 32-bit lane, and the
    // arithmetic shift by 16 brings it down sign-extended. The left shift then has room to grow
    // before the second pack saturates it.
    p1 = _mm_sll_epi32(_mm_srai_epi32(_mm_unpackhi_epi16(r, r), 16), s.lshift);
    r = _mm_packs_epi32(p0, p1);
  }
  return r;
}

// Transposes two 4x4 blocks at once, one in the low half of the registers and one in the high
// half. The 16-bit and 32-bit interleaves keep the blocks apart; the 64-bit step joins column k of
// both into register k.
inline void transpose_pair(__m128i& r0, __m128i& r1, __m128i& r2, __m128i& r3) {
  const __m128i t0 = _mm_unpacklo_epi16(r0, r1), t1 = _mm_unpackhi_epi16(r0, r1);
  const __m128i t2 = _mm_unpacklo_epi16(r2, r3), t3 = _mm_unpackhi_epi16(r2, r3);
  const __m128i u0 = _mm_unpacklo_epi32(t0, t2), u1 = _mm_unpackhi_epi32(t0, t2);
  const __m128i u2 = _mm_unpacklo_epi32(t1, t3), u3 = _mm_unpackhi_epi32(t1, t3);
  r0 = _mm_unpacklo_epi64(u0, u2);
  r1 = _mm_unpackhi_epi64(u0, u2);
  r2 = _mm_unpacklo_epi64(u1, u3);
  r3 = _mm_unpackhi_epi64(u1, u3);
}

// One-dimensional 4-point inverse butterfly on eight independent lanes. All four inputs are
// consumed into e0-e3 before any register is overwritten, which is what lets it work in place. The
// halvings are arithmetic shifts that drop the low bit, so regrouping the terms would change
// results.
inline void idct4_pass(__m128i& d0, __m128i& d1, __m128i& d2, __m128i& d3) {
  const __m128i e0 = _mm_add_epi16(d0, d2), e1 = _mm_sub_epi16(d0, d2);
  const __m128i e2 = _mm_sub_epi16(_mm_srai_epi16(d1, 1), d3);
  const __m128i e3 = _mm_add_epi16(d1, _mm_srai_epi16(d3, 1));
  d0 = _mm_add_epi16(e0, e3);
  d1 = _mm_add_epi16(e1, e2);
  d2 = _mm_sub_epi16(e1, e2);
  d3 = _mm_sub_epi16(e0, e3);
}

// Equals (r + 32) >> 6, but halves first so the rounding term cannot overflow 16 bits. For r =
// 32767 it gives (16383 + 16) >> 5 = 512, where adding 32 directly would wrap negative.
inline __m128i final_round(__m128i r) {
  return _mm_srai_epi16(_mm_add_epi16(_mm_srai_epi16(r, 1), _mm_set1_epi16(16)), 5);
}

// The order of the passes matters because of the dropped bits in the halvings: u first, then v.
// The transpose in between turns lanes by v into registers by v, and the result has row y in
// register y.
inline void idct_regs(__m128i& r0, __m128i& r1, __m128i& r2, __m128i& r3) {
  idct4_pass(r0, r1, r2, r3);  // over u: registers by column x
  transpose_pair(r0, r1, r2, r3);
  idct4_pass(r0, r1, r2, r3);  // over v: registers by row y
  r0 = final_round(r0);
  r1 = final_round(r1);
  r2 = final_round(r2);
  r3 = final_round(r3);
}

// Repeats the four factors of row u in both halves, so the two blocks of a pair are scaled alike.
// The single-block caller just ignores the upper half.
inline __m128i load_e_row(const int16_t* e, int u) {
  const __m128i row = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(e + 4 * u));
  return _mm_unpacklo_epi64(row, row);
}

inline __m128i lo4_to_32(__m128i x) {
  return _mm_srai_epi32(_mm_unpacklo_epi16(x, x), 16);
}

// Four-point Hadamard with outputs ordered by number of sign changes: a+b+c+d, a+b-c-d, a-b-c+d,
// a-b+c-d. Two passes over 16-bit inputs sum at most 16 of them, which fits easily in 32 bits.
inline void hadamard32(__m128i& a, __m128i& b, __m128i& c, __m128i& d) {
  const __m128i s01 = _mm_add_epi32(a, b), d01 = _mm_sub_epi32(a, b);
  const __m128i s23 = _mm_add_epi32(c, d), d23 = _mm_sub_epi32(c, d);
  a = _mm_add_epi32(s01, s23);
  b = _mm_sub_epi32(s01, s23);
  c = _mm_sub_epi32(d01, d23);
  d = _mm_add_epi32(d01, d23);
}

inline void transpose32(__m128i& r0, __m128i& r1, __m128i& r2, __m128i& r3) {
  const __m128i t0 = _mm_unpacklo_epi32(r0, r1), t1 = _mm_unpacklo_epi32(r2, r3);
  const __m128i t2 = _mm_unpackhi_epi32(r0, r1), t3 = _mm_unpackhi_epi32(r2, r3);
  r0 = _mm_unpacklo_epi64(t0, t1);
  r1 = _mm_unpackhi_epi64(t0, t1);
  r2 = _mm_unpacklo_epi64(t2, t3);
  r3 = _mm_unpackhi_epi64(t2, t3);
}

// 2x2 chroma DC transform of each group of four lanes: c0 + c1 + c2 + c3,
// c0 - c1 + c2 - c3, c0 + c1 - c2 - c3, c0 - c1 - c2 + c3 (16 bits).
inline __m128i chroma_dc2x2(__m128i x) {
  // The set intrinsic lists the highest lane first, so this mask selects lanes 1, 3, 5 and 7, and
  // the next one lanes 2, 3, 6 and 7.
  const __m128i odd = _mm_set_epi16(-1, 0, -1, 0, -1, 0, -1, 0);
  const __m128i hi2 = _mm_set_epi16(-1, -1, 0, 0, -1, -1, 0, 0);
  __m128i sw = _mm_shufflehi_epi16(_mm_shufflelo_epi16(x, 0xb1), 0xb1);
  // Even lanes take the sum of a neighbouring pair and odd lanes the difference, first minus
  // second. Input 4, 3, 2, 1 becomes 7, 1, 3, 1 here, and the second step on lanes two apart gives
  // 10, 2, 4, 0.
  const __m128i p = _mm_or_si128(_mm_andnot_si128(odd, _mm_add_epi16(x, sw)),
                                 _mm_and_si128(odd, _mm_sub_epi16(sw, x)));
  sw = _mm_shufflehi_epi16(_mm_shufflelo_epi16(p, 0x4e), 0x4e);
  return _mm_or_si128(_mm_andnot_si128(hi2, _mm_add_epi16(p, sw)),
                      _mm_and_si128(hi2, _mm_sub_epi16(sw, p)));
}

}  // namespace

// Splits the net scale 2^(q - base) into a right or a left shift, so neither count is ever
// negative. At q == base both counts are zero and left stays false, which skips the second half of
// scale8.
h264_dq_shift h264_dq_shift_make(int q, int base, bool rounding) {
  h264_dq_shift s;
  if (q >= base) {
    s.round = _mm_setzero_si128();
    s.rshift = _mm_setzero_si128();
    s.lshift = _mm_cvtsi32_si128(q - base);
    s.left = q > base;
  } else {
    // Half of the divisor, for rounding to nearest; base - q is at least 1 here, so the shift
    // count is valid. Without rounding the arithmetic right shift rounds towards minus infinity.
    s.round = _mm_set1_epi32(rounding ? 1 << (base - q - 1) : 0);
    s.rshift = _mm_cvtsi32_si128(base - q);
    s.lshift = _mm_setzero_si128();
    s.left = false;
  }
  return s;
}

// Strides count int16_t elements, and every row of lv and dst must be 16-byte aligned. Each row
// holds four levels of the left block, then four of the right.
void sse2_dequant4x4_pair(const int16_t* lv, ptrdiff_t lv_stride, const int16_t* e,
                          const h264_dq_shift& s, int16_t* dst, ptrdiff_t dst_stride) {
  for (int u = 0; u < 4; u++) {
    const __m128i c = _mm_load_si128(reinterpret_cast<const __m128i*>(lv + u * lv_stride));
    _mm_store_si128(reinterpret_cast<__m128i*>(dst + u * dst_stride),
                    scale8(c, load_e_row(e, u), s));
  }
}

// Single-block form that reads and writes just 8 bytes per row, so neighbouring blocks are
// untouched and no alignment is needed.
void sse2_dequant4x4(const int16_t* lv, ptrdiff_t lv_stride, const int16_t* e,
                     const h264_dq_shift& s, int16_t* dst, ptrdiff_t dst_stride) {
  for (int u = 0; u < 4; u++) {
    const __m128i c = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(lv + u * lv_stride));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(dst + u * dst_stride),
                     scale8(c, load_e_row(e, u), s));
  }
}

// The levels may have a stride, but the output is packed at 8 values per row, the layout
// sse2_idct8x8 reads. Levels and output must be 16-byte aligned; the factors need not be.
void sse2_dequant8x8(const int16_t* lv, ptrdiff_t lv_stride, const int16_t* e,
                     const h264_dq_shift& s, int16_t* dst8) {
  for (int u = 0; u < 8; u++) {
    const __m128i c = _mm_load_si128(reinterpret_cast<const __m128i*>(lv + u * lv_stride));
    const __m128i m = _mm_loadu_si128(reinterpret_cast<const __m128i*>(e + 8 * u));
    _mm_store_si128(reinterpret_cast<__m128i*>(dst8 + 8 * u), scale8(c, m, s));
  }
}

// All rows are loaded before the first store, so src and dst may be the same block, as the
// reconstruction code uses it.
void sse2_idct4x4_pair(const int16_t* src, ptrdiff_t src_stride, int16_t* dst,
                       ptrdiff_t dst_stride) {
  auto ld = [&](int u) {
    return _mm_load_si128(reinterpret_cast<const __m128i*>(src + u * src_stride));
  };
  __m128i r0 = ld(0), r1 = ld(1), r2 = ld(2), r3 = ld(3);
  idct_regs(r0, r1, r2, r3);
  _mm_store_si128(reinterpret_cast<__m128i*>(dst), r0);
  _mm_store_si128(reinterpret_cast<__m128i*>(dst + dst_stride), r1);
  _mm_store_si128(reinterpret_cast<__m128i*>(dst + 2 * dst_stride), r2);
  _mm_store_si128(reinterpret_cast<__m128i*>(dst + 3 * dst_stride), r3);
}

void sse2_idct4x4(const int16_t* src, ptrdiff_t src_stride, int16_t* dst, ptrdiff_t dst_stride) {
  auto ld = [&](int u) {
    return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(src + u * src_stride));
  };
  __m128i r0 = ld(0), r1 = ld(1), r2 = ld(2), r3 = ld(3);
  idct_regs(r0, r1, r2, r3);
  _mm_storel_epi64(reinterpret_cast<__m128i*>(dst), r0);
  _mm_storel_epi64(reinterpret_cast<__m128i*>(dst + dst_stride), r1);
  _mm_storel_epi64(reinterpret_cast<__m128i*>(dst + 2 * dst_stride), r2);
  _mm_storel_epi64(reinterpret_cast<__m128i*>(dst + 3 * dst_stride), r3);
}

namespace {
// Eight-point inverse butterfly: d[0], d[2], d[4], d[6] form the even part (b0, b2, b4, b6) and
// the odd inputs form b1, b3, b5, b7. Outputs k and 7 - k are the sum and difference of the same
// two terms. Every input is read before d is overwritten.
inline void idct8_pass(__m128i d[8]) {
  const __m128i a0 = _mm_add_epi16(d[0], d[4]);
  const __m128i a4 = _mm_sub_epi16(d[0], d[4]);
  const __m128i a2 = _mm_sub_epi16(_mm_srai_epi16(d[2], 1), d[6]);
  const __m128i a6 = _mm_add_epi16(d[2], _mm_srai_epi16(d[6], 1));
  const __m128i b0 = _mm_add_epi16(a0, a6), b2 = _mm_add_epi16(a4, a2);
  const __m128i b4 = _mm_sub_epi16(a4, a2), b6 = _mm_sub_epi16(a0, a6);
  const __m128i a1 =
      _mm_sub_epi16(_mm_sub_epi16(_mm_sub_epi16(d[5], d[3]), d[7]), _mm_srai_epi16(d[7], 1));
  const __m128i a3 =
      _mm_sub_epi16(_mm_sub_epi16(_mm_add_epi16(d[1], d[7]), d[3]), _mm_srai_epi16(d[3], 1));
  const __m128i a5 =
      _mm_add_epi16(_mm_add_epi16(_mm_sub_epi16(d[7], d[1]), d[5]), _mm_srai_epi16(d[5], 1));
  const __m128i a7 =
      _mm_add_epi16(_mm_add_epi16(_mm_add_epi16(d[3], d[5]), d[1]), _mm_srai_epi16(d[1], 1));
  const __m128i b1 = _mm_add_epi16(a1, _mm_srai_epi16(a7, 2));
  const __m128i b7 = _mm_sub_epi16(a7, _mm_srai_epi16(a1, 2));
  const __m128i b3 = _mm_add_epi16(a3, _mm_srai_epi16(a5, 2));
  const __m128i b5 = _mm_sub_epi16(_mm_srai_epi16(a3, 2), a5);
  d[0] = _mm_add_epi16(b0, b7);
  d[1] = _mm_add_epi16(b2, b5);
  d[2] = _mm_add_epi16(b4, b3);
  d[3] = _mm_add_epi16(b6, b1);
  d[4] = _mm_sub_epi16(b6, b1);
  d[5] = _mm_sub_epi16(b4, b3);
  d[6] = _mm_sub_epi16(b2, b5);
  d[7] = _mm_sub_epi16(b0, b7);
}

// After the 16-bit and 32-bit interleaves, u0-u3 hold columns from rows 0-3 and u4-u7 the same
// columns from rows 4-7; the last step joins the halves.
inline void transpose8(__m128i a[8]) {
  const __m128i t0 = _mm_unpacklo_epi16(a[0], a[1]), t1 = _mm_unpackhi_epi16(a[0], a[1]);
  const __m128i t2 = _mm_unpacklo_epi16(a[2], a[3]), t3 = _mm_unpackhi_epi16(a[2], a[3]);
  const __m128i t4 = _mm_unpacklo_epi16(a[4], a[5]), t5 = _mm_unpackhi_epi16(a[4], a[5]);
  const __m128i t6 = _mm_unpacklo_epi16(a[6], a[7]), t7 = _mm_unpackhi_epi16(a[6], a[7]);
  const __m128i u0 = _mm_unpacklo_epi32(t0, t2), u1 = _mm_unpackhi_epi32(t0, t2);
  const __m128i u2 = _mm_unpacklo_epi32(t1, t3), u3 = _mm_unpackhi_epi32(t1, t3);
  const __m128i u4 = _mm_unpacklo_epi32(t4, t6), u5 = _mm_unpackhi_epi32(t4, t6);
  const __m128i u6 = _mm_unpacklo_epi32(t5, t7), u7 = _mm_unpackhi_epi32(t5, t7);
  a[0] = _mm_unpacklo_epi64(u0, u4);
  a[1] = _mm_unpackhi_epi64(u0, u4);
  a[2] = _mm_unpacklo_epi64(u1, u5);
  a[3] = _mm_unpackhi_epi64(u1, u5);
  a[4] = _mm_unpacklo_epi64(u2, u6);
  a[5] = _mm_unpackhi_epi64(u2, u6);
  a[6] = _mm_unpacklo_epi64(u3, u7);
  a[7] = _mm_unpackhi_epi64(u3, u7);
}
}  // namespace

// A lone DC value of 64 spreads to 64 in every position over the two passes, and the final
// rounding makes each sample (32 + 16) >> 5 = 1.
void sse2_idct8x8(const int16_t* src8, int16_t* dst, ptrdiff_t dst_stride) {
  __m128i d[8];
  for (int u = 0; u < 8; u++) d[u] = _mm_load_si128(reinterpret_cast<const __m128i*>(src8 + 8 * u));
  idct8_pass(d);  // over u: registers by column x
  transpose8(d);
  idct8_pass(d);  // over v: registers by row y
  for (int y = 0; y < 8; y++)
    _mm_store_si128(reinterpret_cast<__m128i*>(dst + y * dst_stride), final_round(d[y]));
}

// Works in 32 bits and saturates only when packing, so intermediate sums cannot wrap. The output
// is unscaled and in raster order of blocks, ready for sse2_dequant_dc16.
void sse2_ihadamard4x4(const int16_t dc[16], int16_t out[16]) {
  const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(dc));
  const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(dc + 8));
  __m128i r0 = lo4_to_32(a), r1 = lo4_to_32(_mm_unpackhi_epi64(a, a));
  __m128i r2 = lo4_to_32(b), r3 = lo4_to_32(_mm_unpackhi_epi64(b, b));
  hadamard32(r0, r1, r2, r3);  // over u: registers by block column, lanes v
  transpose32(r0, r1, r2, r3);
  hadamard32(r0, r1, r2, r3);  // over v: registers by block row
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_packs_epi32(r0, r1));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 8), _mm_packs_epi32(r2, r3));
}

// Both halves are loaded before the first store, so in and out may be the same array. One factor,
// e0, scales all sixteen values.
void sse2_dequant_dc16(const int16_t in[16], int e0, int q, int16_t out[16]) {
  const h264_dq_shift s = h264_dq_shift_make(q, 6, true);
  const __m128i e = _mm_set1_epi16(static_cast<int16_t>(e0));
  const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in));
  const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 8));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out), scale8(a, e, s));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 8), scale8(b, e, s));
}

// Uses base 5 and no rounding, unlike the luma DC path. The 2x2 transform must come before the
// scaling, since the shift discards bits.
void sse2_chroma_dc_dequant(const int16_t c[4], int e0, int q, int16_t out[4]) {
  const h264_dq_shift s = h264_dq_shift_make(q, 5, false);
  const __m128i x = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(c));
  const __m128i r = scale8(chroma_dc2x2(x), _mm_set1_epi16(static_cast<int16_t>(e0)), s);
  _mm_storel_epi64(reinterpret_cast<__m128i*>(out), r);
}

// Handles both chroma planes in one pass: Cb fills out[0..3] and Cr out[4..7]. The 2x2 transform
// works within each group of four lanes, so the planes do not mix.
void sse2_chroma_dc_dequant2(const int16_t cb[4], const int16_t cr[4], int e0, int q,
                             int16_t out[8]) {
  const h264_dq_shift s = h264_dq_shift_make(q, 5, false);
  const __m128i x = _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(cb)),
                                       _mm_loadl_epi64(reinterpret_cast<const __m128i*>(cr)));
  const __m128i r = scale8(chroma_dc2x2(x), _mm_set1_epi16(static_cast<int16_t>(e0)), s);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out), r);
}
