// The vector residual coders, shared by simd/quant_sse2.cc and
// simd/quant_ssse3.cc: each includes this file once with its own `Ops`
// (absolute value, sign and the level test) and instantiates the drivers.
// Everything here has internal linkage, so the two instruction sets never
// share a compiled copy.
//
// A pair of horizontally adjacent 4x4 blocks fills one vector per row, so the
// transform, the test and the quantisation handle two blocks at a time.
#pragma once

#include <emmintrin.h>

#include <cstdint>
#include <cstring>

#include "codec/core/slice_parts.h"
#include "codec/dsp/mb_ctx.h"
#include "codec/dsp/quant.h"
#include "codec/dsp/simd/xform_leaves.h"
#include "codec/dsp/tables.h"

namespace {

// Luma pairs by their first block, each inside one 8x8 quadrant.
constexpr int kLumaPairs[8] = {0, 4, 2, 6, 8, 12, 10, 14};
// Chroma pairs: first block index (Cb 0-3, Cr 4-7).
constexpr int kChromaPairs[4] = {0, 4, 2, 6};

inline int block_raster(int i) {
  const int off = h264_block_offsets[H264_BLK_LUMA4X4_16 + i];
  return (off >> 6) * 4 + ((off & 15) >> 2);
}

inline __m128i ld(const int16_t* p) {
  return _mm_load_si128(reinterpret_cast<const __m128i*>(p));
}
inline void st(int16_t* p, __m128i v) {
  _mm_store_si128(reinterpret_cast<__m128i*>(p), v);
}

// Rows a m a m / m b m b of an 8-entry row, both blocks of a pair.
struct class_rows {
  __m128i even, odd;  // block rows 0 and 2, rows 1 and 3
  explicit class_rows(const int16_t* row8) {
    const __m128i r = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row8));
    even = _mm_unpacklo_epi64(r, r);
    odd = _mm_unpackhi_epi64(r, r);
  }
  __m128i of(int u) const { return u & 1 ? odd : even; }
};

// The forward quantiser of one coder, loaded once per call.
struct quant_consts {
  class_rows mf, thr;
  __m128i round;  // f << q in 32-bit lanes
  __m128i shift;  // 15 + q
  quant_consts(const int16_t* mf8, const int16_t* thr8, int f, int q)
      : mf(mf8), thr(thr8), round(_mm_set1_epi32(f << q)), shift(_mm_cvtsi32_si128(15 + q)) {}
};

inline void transpose_pair(__m128i r[4]) {
  const __m128i t0 = _mm_unpacklo_epi16(r[0], r[1]), t1 = _mm_unpackhi_epi16(r[0], r[1]);
  const __m128i t2 = _mm_unpacklo_epi16(r[2], r[3]), t3 = _mm_unpackhi_epi16(r[2], r[3]);
  const __m128i u0 = _mm_unpacklo_epi32(t0, t2), u1 = _mm_unpackhi_epi32(t0, t2);
  const __m128i u2 = _mm_unpacklo_epi32(t1, t3), u3 = _mm_unpackhi_epi32(t1, t3);
  r[0] = _mm_unpacklo_epi64(u0, u2);
  r[1] = _mm_unpackhi_epi64(u0, u2);
  r[2] = _mm_unpacklo_epi64(u1, u3);
  r[3] = _mm_unpackhi_epi64(u1, u3);
}

inline void fdct4_pass(__m128i r[4]) {
  const __m128i s03 = _mm_add_epi16(r[0], r[3]), d03 = _mm_sub_epi16(r[0], r[3]);
  const __m128i s12 = _mm_add_epi16(r[1], r[2]), d12 = _mm_sub_epi16(r[1], r[2]);
  r[0] = _mm_add_epi16(s03, s12);
  r[1] = _mm_add_epi16(_mm_add_epi16(d03, d03), d12);
  r[2] = _mm_sub_epi16(s03, s12);
  r[3] = _mm_sub_epi16(_mm_sub_epi16(d03, d12), d12);
}

// Forward transform of the pair in r (rows of the residual in, rows u of
// the transposed coefficients out).
inline void fdct_regs(__m128i r[4]) {
  fdct4_pass(r);  // vertical: registers by v, lanes x
  transpose_pair(r);
  fdct4_pass(r);  // horizontal: registers by u, lanes v
}

template <class Ops>
inline bool above(const __m128i w[4], const class_rows& thr) {
  // |w| > T as an unsigned compare, exact also for -32768.
  __m128i any = _mm_setzero_si128();
  for (int u = 0; u < 4; u++) any = _mm_or_si128(any, _mm_subs_epu16(Ops::abs16(w[u]), thr.of(u)));
  return _mm_movemask_epi8(_mm_cmpeq_epi16(any, _mm_setzero_si128())) != 0xffff;
}

// Transform of a pair with the test of all 32 coefficients; no store.
template <class Ops>
bool fdct4x4_test2(const int16_t* blk, const class_rows& thr) {
  __m128i r[4] = {ld(blk), ld(blk + 16), ld(blk + 32), ld(blk + 48)};
  fdct_regs(r);
  return above<Ops>(r, thr);
}

// Transform of a pair in place and the test.
template <class Ops>
bool fdct4x4_pair(int16_t* blk, const class_rows& thr) {
  __m128i r[4] = {ld(blk), ld(blk + 16), ld(blk + 32), ld(blk + 48)};
  fdct_regs(r);
  for (int u = 0; u < 4; u++) st(blk + 16 * u, r[u]);
  return above<Ops>(r, thr);
}

// The same, with the two DC values moved out before the test.
template <class Ops>
bool fdct4x4_pair_ac(int16_t* blk, const class_rows& thr, int16_t* dc0, int16_t* dc1) {
  __m128i r[4] = {ld(blk), ld(blk + 16), ld(blk + 32), ld(blk + 48)};
  fdct_regs(r);
  *dc0 = static_cast<int16_t>(_mm_extract_epi16(r[0], 0));
  *dc1 = static_cast<int16_t>(_mm_extract_epi16(r[0], 4));
  r[0] = _mm_and_si128(r[0], _mm_set_epi16(-1, -1, -1, 0, -1, -1, -1, 0));
  for (int u = 0; u < 4; u++) st(blk + 16 * u, r[u]);
  return above<Ops>(r, thr);
}

// One block (4 values per row) in place and the test.
template <class Ops>
bool fdct4x4_one(int16_t* blk, const class_rows& thr) {
  __m128i r[4];
  for (int y = 0; y < 4; y++)
    r[y] = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(blk + 16 * y));
  fdct_regs(r);
  for (int u = 0; u < 4; u++) _mm_storel_epi64(reinterpret_cast<__m128i*>(blk + 16 * u), r[u]);
  return above<Ops>(r, thr);  // the upper lanes are the transform of zeros
}

// sign(c) x ((|c| M + round) >> shift) for 8 coefficients.
template <class Ops>
inline __m128i quant8(__m128i c, __m128i m, const quant_consts& k) {
  const __m128i a = Ops::abs16(c);  // -32768 reads as 32768 in the unsigned product
  const __m128i lo = _mm_mullo_epi16(a, m), hi = _mm_mulhi_epu16(a, m);
  __m128i p0 = _mm_unpacklo_epi16(lo, hi), p1 = _mm_unpackhi_epi16(lo, hi);
  p0 = _mm_srl_epi32(_mm_add_epi32(p0, k.round), k.shift);
  p1 = _mm_srl_epi32(_mm_add_epi32(p1, k.round), k.shift);
  return Ops::sign16(_mm_packs_epi32(p0, p1), c);
}

// Quantises the 32 coefficients of a pair (rows of 16) into the level
// image; the levels stay in lv[] for the level test.
template <class Ops>
inline void quant_rows8(const int16_t* w, const quant_consts& k, int16_t* dst, __m128i lv[4]) {
  for (int u = 0; u < 4; u++) {
    lv[u] = quant8<Ops>(ld(w + 16 * u), k.mf.of(u), k);
    st(dst + 16 * u, lv[u]);
  }
}

// One block (4 values per row).
template <class Ops>
inline void quant4x4(const int16_t* w, const quant_consts& k, int16_t* dst, __m128i lv[4]) {
  for (int u = 0; u < 4; u++) {
    lv[u] =
        quant8<Ops>(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(w + 16 * u)), k.mf.of(u), k);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(dst + 16 * u), lv[u]);
  }
}

// Per block of a pair: raster mask of nonzero levels (bit 4r + c) and of
// magnitudes above 1.
struct level_masks {
  int nz[2], big[2];
};
inline void split_masks(int m01, int m23, int out[2]) {
  out[0] = (m01 & 0xf) | ((m01 >> 4) & 0xf0) | ((m23 & 0xf) << 8) | ((m23 << 4) & 0xf000);
  out[1] = ((m01 >> 4) & 0xf) | ((m01 >> 8) & 0xf0) | ((m23 << 4) & 0xf00) | (m23 & 0xf000);
}
template <class Ops>
inline level_masks level_test(const __m128i lv[4]) {
  const __m128i z = _mm_setzero_si128();
  auto nonzero = [&](__m128i a, __m128i b) {
    return ~_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_packs_epi16(a, b), z)) & 0xffff;
  };
  level_masks m;
  split_masks(nonzero(lv[0], lv[1]), nonzero(lv[2], lv[3]), m.nz);
  __m128i b[4];
  for (int u = 0; u < 4; u++) b[u] = Ops::above_one(lv[u]);
  split_masks(nonzero(b[0], b[1]), nonzero(b[2], b[3]), m.big);
  return m;
}

// Word and cost of a block from its masks; scan tables by scan kind.
template <bool Field>
inline uint32_t word_of(int nz) {
  const auto& t = h264_scan_mask_tables;
  return t[Field ? 2 : 0][nz & 0xff] + t[Field ? 3 : 1][nz >> 8];
}
inline int cost_of(uint32_t word, bool big) {
  return big ? 16 : h264_pattern_cost(word);
}

inline void zero4x4(int16_t* p) {
  for (int y = 0; y < 4; y++)
    _mm_storel_epi64(reinterpret_cast<__m128i*>(p + 16 * y), _mm_setzero_si128());
}

// Finishes the two blocks of a quantised pair: words, costs, bits. Returns
// the two costs (0 for an uncoded block).
template <class Ops, bool Field>
inline void finish_pair(const __m128i lv[4], int first, int16_t* lv_area, uint32_t* sig,
                        uint32_t* cbf, int bit0, int cost[2]) {
  const level_masks m = level_test<Ops>(lv);
  for (int b = 0; b < 2; b++) {
    cost[b] = 0;
    if (!m.nz[b]) continue;
    const uint32_t word = word_of<Field>(m.nz[b]);
    const int c = cost_of(word, m.big[b] != 0);
    if (!c) {
      zero4x4(lv_area + 4 * b);
      continue;
    }
    sig[first + b] = word;
    *cbf |= 1u << (bit0 + b);
    cost[b] = c;
  }
}

// ------------------------------------------------------------ DC paths
// Forward Hadamard of the 16 luma DC values (raster order of the blocks)
// into Y (transposed frequency order), in 32 bits: a residual of 255
// everywhere sums to 65,280.
inline void hadamard4x4(const int16_t dc[16], __m128i y[4]) {
  for (int r = 0; r < 4; r++) {
    const __m128i x = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(dc + 4 * r));
    y[r] = _mm_srai_epi32(_mm_unpacklo_epi16(x, x), 16);
  }
  auto pass = [](__m128i v[4]) {
    const __m128i s01 = _mm_add_epi32(v[0], v[1]), d01 = _mm_sub_epi32(v[0], v[1]);
    const __m128i s23 = _mm_add_epi32(v[2], v[3]), d23 = _mm_sub_epi32(v[2], v[3]);
    v[0] = _mm_add_epi32(s01, s23);
    v[1] = _mm_sub_epi32(s01, s23);
    v[2] = _mm_sub_epi32(d01, d23);
    v[3] = _mm_add_epi32(d01, d23);
  };
  pass(y);  // over the block rows
  const __m128i t0 = _mm_unpacklo_epi32(y[0], y[1]), t1 = _mm_unpacklo_epi32(y[2], y[3]);
  const __m128i t2 = _mm_unpackhi_epi32(y[0], y[1]), t3 = _mm_unpackhi_epi32(y[2], y[3]);
  y[0] = _mm_unpacklo_epi64(t0, t1);
  y[1] = _mm_unpackhi_epi64(t0, t1);
  y[2] = _mm_unpacklo_epi64(t2, t3);
  y[3] = _mm_unpackhi_epi64(t2, t3);
  pass(y);  // over the block columns
}

// sign(Y) x ((|Y| Ma + round) >> shift) for four 32-bit values, products in
// 64 bits.
inline __m128i quant_dc4(__m128i y, __m128i ma, __m128i round64, __m128i shift) {
  const __m128i s = _mm_srai_epi32(y, 31);
  const __m128i a = _mm_sub_epi32(_mm_xor_si128(y, s), s);
  __m128i ev = _mm_mul_epu32(a, ma), od = _mm_mul_epu32(_mm_srli_epi64(a, 32), ma);
  ev = _mm_srl_epi64(_mm_add_epi64(ev, round64), shift);
  od = _mm_srl_epi64(_mm_add_epi64(od, round64), shift);
  const __m128i r =
      _mm_or_si128(_mm_and_si128(ev, _mm_set_epi32(0, -1, 0, -1)), _mm_slli_epi64(od, 32));
  return _mm_sub_epi32(_mm_xor_si128(r, s), s);
}

// The 16 luma DC levels; returns the raster mask of nonzero levels.
inline int quant_dc16(const __m128i y[4], int ma, int f, int q, int16_t out[16]) {
  const __m128i m = _mm_set_epi32(0, ma, 0, ma);
  const __m128i round =
      _mm_set_epi64x(static_cast<int64_t>(f) << (q + 2), static_cast<int64_t>(f) << (q + 2));
  const __m128i shift = _mm_cvtsi32_si128(17 + q);
  const __m128i a =
      _mm_packs_epi32(quant_dc4(y[0], m, round, shift), quant_dc4(y[1], m, round, shift));
  const __m128i b =
      _mm_packs_epi32(quant_dc4(y[2], m, round, shift), quant_dc4(y[3], m, round, shift));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out), a);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 8), b);
  const __m128i z = _mm_setzero_si128();
  return ~_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_packs_epi16(a, b), z)) & 0xffff;
}

// 2x2 transform of the Cb and Cr DC values in place (16 bits) and their
// quantisation; returns bits 0-3 Cb, 4-7 Cr of nonzero levels.
template <class Ops>
inline int chroma_dc_quant(int16_t dc[8], int ma, int f, int q) {
  const __m128i odd = _mm_set_epi16(-1, 0, -1, 0, -1, 0, -1, 0);
  const __m128i hi2 = _mm_set_epi16(-1, -1, 0, 0, -1, -1, 0, 0);
  const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(dc));
  __m128i sw = _mm_shufflehi_epi16(_mm_shufflelo_epi16(x, 0xb1), 0xb1);
  const __m128i p = _mm_or_si128(_mm_andnot_si128(odd, _mm_add_epi16(x, sw)),
                                 _mm_and_si128(odd, _mm_sub_epi16(sw, x)));
  sw = _mm_shufflehi_epi16(_mm_shufflelo_epi16(p, 0x4e), 0x4e);
  const __m128i fdc = _mm_or_si128(_mm_andnot_si128(hi2, _mm_add_epi16(p, sw)),
                                   _mm_and_si128(hi2, _mm_sub_epi16(sw, p)));
  const __m128i a = Ops::abs16(fdc);
  const __m128i m = _mm_set1_epi16(static_cast<int16_t>(ma));
  const __m128i lo = _mm_mullo_epi16(a, m), hi = _mm_mulhi_epu16(a, m);
  const __m128i round = _mm_set1_epi32(f << (q + 1));
  const __m128i shift = _mm_cvtsi32_si128(16 + q);
  const __m128i p0 = _mm_srl_epi32(_mm_add_epi32(_mm_unpacklo_epi16(lo, hi), round), shift);
  const __m128i p1 = _mm_srl_epi32(_mm_add_epi32(_mm_unpackhi_epi16(lo, hi), round), shift);
  const __m128i l = Ops::sign16(_mm_packs_epi32(p0, p1), fdc);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(dc), l);
  const __m128i z = _mm_setzero_si128();
  return ~_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_packs_epi16(l, z), z)) & 0xff;
}

// ------------------------------------------------------------ drivers
template <class Ops>
int tq_quadrant_mask_v(h264_mb_ctx* ctx) {
  const class_rows thr(ctx->zero_thr);
  int mask = 0;
  for (int first : kLumaPairs) {
    const int quad = first >> 2;
    if (mask >> quad & 1) continue;
    int16_t* blk = ctx->resid_y + h264_block_offsets[H264_BLK_LUMA4X4_16 + first];
    if (Ops::quadrant_test(blk, thr)) mask |= 1 << quad;
  }
  return mask;
}

template <class Ops, bool Field>
void tq_inter_luma_v(h264_mb_ctx* ctx) {
  h264_mb_record* rec = ctx->mb_rec;
  const quant_consts k(ctx->enc_params.quant_mf_y, ctx->enc_params.quant_thr_y + 8,
                       H264_QUANT_ROUND_INTER, ctx->qp_per_y);
  uint32_t cbf = 0;
  int quad[4] = {};
  for (int first : kLumaPairs) {
    const int off = h264_block_offsets[H264_BLK_LUMA4X4_16 + first];
    int16_t* blk = ctx->resid_y + off;
    if (!fdct4x4_pair<Ops>(blk, k.thr)) continue;
    __m128i lv[4];
    quant_rows8<Ops>(blk, k, rec->coef_y + off, lv);
    int cost[2];
    finish_pair<Ops, Field>(lv, first, rec->coef_y + off, rec->sig_y, &cbf, first, cost);
    quad[first >> 2] += cost[0] + cost[1];
  }
  if (quad[0] + quad[1] + quad[2] + quad[3] <= 5) {
    cbf = 0;
  } else {
    for (int q = 0; q < 4; q++)
      if (quad[q] <= 3) cbf &= ~(0xfu << (4 * q));
  }
  rec->cbf_y = cbf;
  sse2_tq_recon_inter_luma(ctx);
}

template <class Ops, bool Field>
void tq_intra16x16_v(h264_mb_ctx* ctx) {
  h264_mb_record* rec = ctx->mb_rec;
  const quant_consts k(ctx->enc_params.quant_mf_y, ctx->enc_params.quant_thr_y,
                       H264_QUANT_ROUND_INTRA, ctx->qp_per_y);
  uint32_t cbf = 0;
  alignas(16) int16_t dc[16];
  for (int first : kLumaPairs) {
    const int off = h264_block_offsets[H264_BLK_LUMA4X4_16 + first];
    int16_t* blk = ctx->resid_y + off;
    if (!fdct4x4_pair_ac<Ops>(blk, k.thr, &dc[block_raster(first)], &dc[block_raster(first + 1)]))
      continue;
    __m128i lv[4];
    quant_rows8<Ops>(blk, k, rec->coef_y + off, lv);
    int cost[2];
    finish_pair<Ops, Field>(lv, first, rec->coef_y + off, rec->sig_y, &cbf, first, cost);
  }
  __m128i y[4];
  hadamard4x4(dc, y);
  const int nz = quant_dc16(y, ctx->enc_params.quant_mf_y[0], H264_QUANT_ROUND_INTRA, ctx->qp_per_y,
                            rec->dc_y);
  if (nz) {
    rec->sig_dc_y = word_of<Field>(nz);
    cbf |= 1u << 16;
  }
  rec->cbf_y = cbf;
  sse2_tq_recon_intra16x16(ctx);
}

template <class Ops, bool Field, bool Intra>
void tq_chroma_v(h264_mb_ctx* ctx) {
  h264_mb_record* rec = ctx->mb_rec;
  const int f = Intra ? H264_QUANT_ROUND_INTRA : H264_QUANT_ROUND_INTER;
  const quant_consts k(ctx->enc_params.quant_mf_c, ctx->enc_params.quant_thr_c + (Intra ? 0 : 8), f,
                       ctx->qp_per_cb);
  uint32_t cbf = 0;
  int sum[2] = {};
  alignas(16) int16_t dc[8];  // Cb blocks 0-3, Cr blocks 0-3
  for (int first : kChromaPairs) {
    const int off = h264_block_offsets[H264_BLK_CHROMA4X4_16 + first];
    int16_t* blk = ctx->resid_y + off;
    if (!fdct4x4_pair_ac<Ops>(blk, k.thr, &dc[first], &dc[first + 1])) continue;
    __m128i lv[4];
    quant_rows8<Ops>(blk, k, rec->coef_c + off, lv);
    int cost[2];
    finish_pair<Ops, Field>(lv, first, rec->coef_c + off, rec->sig_c, &cbf, first, cost);
    sum[first >> 2] += cost[0] + cost[1];
  }
  for (int c = 0; c < 2; c++)
    if (sum[c] <= (Intra ? 3 : 6)) cbf &= ~(0xfu << (4 * c));
  const int nz = chroma_dc_quant<Ops>(dc, ctx->enc_params.quant_mf_c[0], f, ctx->qp_per_cb);
  memcpy(rec->dc_cb, dc, sizeof rec->dc_cb);
  memcpy(rec->dc_cr, dc + 4, sizeof rec->dc_cr);
  if (nz) {
    rec->sig_dc_cb = static_cast<uint16_t>(nz & 0xf);
    rec->sig_dc_cr = static_cast<uint16_t>(nz >> 4);
    if (nz & 0xf) cbf |= 1u << 8;
    if (nz & 0xf0) cbf |= 1u << 9;
  }
  rec->cbf_c = cbf;
  if (Intra)
    sse2_tq_recon_intra_chroma(ctx);
  else
    sse2_tq_recon_inter_chroma(ctx);
}

template <class Ops, bool Field>
void tq_intra4x4_v(h264_mb_ctx* ctx) {
  h264_mb_record* rec = ctx->mb_rec;
  const quant_consts k(ctx->enc_params.quant_mf_y, ctx->enc_params.quant_thr_y,
                       H264_QUANT_ROUND_INTRA, ctx->qp_per_y);
  const int i = ctx->blk_idx & 15;
  int16_t* lv_area = rec->coef_y + h264_block_offsets[H264_BLK_LUMA4X4_16 + i];
  int16_t* blk = ctx->resid_y;
  if (!fdct4x4_one<Ops>(blk, k.thr)) {
    zero4x4(blk);
    return;
  }
  __m128i lv[4];
  quant4x4<Ops>(blk, k, lv_area, lv);
  const level_masks m = level_test<Ops>(lv);
  const uint32_t word = word_of<Field>(m.nz[0]);
  if (!m.nz[0] || !cost_of(word, m.big[0] != 0)) {
    zero4x4(blk);
    return;
  }
  rec->sig_y[i] = word;
  rec->cbf_y |= 1u << i;
  sse2_dequant4x4(lv_area, 16, ctx->enc_params.dequant_y + H264_DQ_INTRA_Y,
                  h264_dq_shift_4x4(ctx->qp_per_y), blk, 16);
  sse2_idct4x4(blk, 16, blk, 16);
}

}  // namespace

// Entry points of one instruction set: PREFIX_tq_..., with OPS.
#define H264_TQ_DRIVERS(PREFIX, OPS)                    \
  int PREFIX##_tq_quadrant_mask(h264_mb_ctx* c) {       \
    return tq_quadrant_mask_v<OPS>(c);                  \
  }                                                     \
  void PREFIX##_tq_intra16x16_frame(h264_mb_ctx* c) {   \
    tq_intra16x16_v<OPS, false>(c);                     \
  }                                                     \
  void PREFIX##_tq_intra_chroma_frame(h264_mb_ctx* c) { \
    tq_chroma_v<OPS, false, true>(c);                   \
  }                                                     \
  void PREFIX##_tq_inter_luma_frame(h264_mb_ctx* c) {   \
    tq_inter_luma_v<OPS, false>(c);                     \
  }                                                     \
  void PREFIX##_tq_inter_chroma_frame(h264_mb_ctx* c) { \
    tq_chroma_v<OPS, false, false>(c);                  \
  }                                                     \
  void PREFIX##_tq_intra4x4_frame(h264_mb_ctx* c) {     \
    tq_intra4x4_v<OPS, false>(c);                       \
  }                                                     \
  void PREFIX##_tq_intra16x16_field(h264_mb_ctx* c) {   \
    tq_intra16x16_v<OPS, true>(c);                      \
  }                                                     \
  void PREFIX##_tq_intra_chroma_field(h264_mb_ctx* c) { \
    tq_chroma_v<OPS, true, true>(c);                    \
  }                                                     \
  void PREFIX##_tq_inter_luma_field(h264_mb_ctx* c) {   \
    tq_inter_luma_v<OPS, true>(c);                      \
  }                                                     \
  void PREFIX##_tq_inter_chroma_field(h264_mb_ctx* c) { \
    tq_chroma_v<OPS, true, false>(c);                   \
  }                                                     \
  void PREFIX##_tq_intra4x4_field(h264_mb_ctx* c) {     \
    tq_intra4x4_v<OPS, true>(c);                        \
  }
