// SSE2 leaves of luma interpolation shared by motion compensation and the
// motion-search planes: loads and stores, the biased six-tap sum in 16-bit
// lanes, the exact centre sum in 32-bit lanes, the vertical strip walk and
// the rounding average. Byte blocks have rows of 32 bytes, 16-bit blocks rows
// of 32 values.
#pragma once

#include <emmintrin.h>

#include <cstdint>
#include <cstring>

namespace sse2_mc_leaves {

#define INLINE [[gnu::always_inline]] inline

constexpr int kRow = 32;    // bytes per byte-block row
constexpr int kRow16 = 32;  // values per 16-bit-block row

INLINE __m128i load16(const uint8_t* p) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}
INLINE __m128i load8(const uint8_t* p) {
  return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p));
}
INLINE __m128i load4(const uint8_t* p) {
  int32_t v;
  memcpy(&v, p, 4);
  return _mm_cvtsi32_si128(v);
}
INLINE __m128i load16(const int16_t* p) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}
INLINE void store16(uint8_t* p, __m128i v) {
  _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v);
}
INLINE void store8(uint8_t* p, __m128i v) {
  _mm_storel_epi64(reinterpret_cast<__m128i*>(p), v);
}
INLINE void store4(uint8_t* p, __m128i v) {
  const int32_t x = _mm_cvtsi128_si32(v);
  memcpy(p, &x, 4);
}
INLINE void store2(uint8_t* p, __m128i v) {
  const uint16_t x = static_cast<uint16_t>(_mm_cvtsi128_si32(v));
  memcpy(p, &x, 2);
}
INLINE void store16(int16_t* p, __m128i v) {
  _mm_store_si128(reinterpret_cast<__m128i*>(p), v);
}
// The first W bytes of v.
template <int W>
INLINE void store_w(uint8_t* p, __m128i v) {
  if constexpr (W == 16)
    store16(p, v);
  else if constexpr (W == 8)
    store8(p, v);
  else
    store4(p, v);
}
template <int W>
INLINE __m128i load_w(const uint8_t* p) {
  if constexpr (W == 16)
    return load16(p);
  else if constexpr (W == 8)
    return load8(p);
  else
    return load4(p);
}

INLINE __m128i widen(__m128i bytes) {
  return _mm_unpacklo_epi8(bytes, _mm_setzero_si128());
}
INLINE __m128i bias16() {
  return _mm_set1_epi16(16);
}

// E - 5F + 20G + 20H - 5I + J + 16 in 16-bit lanes: t = 4(G + H) - (F + I),
// then (E + J) + 5t. Every partial result stays within -2550 .. 10726.
INLINE __m128i six_tap_biased(__m128i e, __m128i f, __m128i g, __m128i h, __m128i i, __m128i j) {
  const __m128i t = _mm_sub_epi16(_mm_slli_epi16(_mm_add_epi16(g, h), 2), _mm_add_epi16(f, i));
  const __m128i s = _mm_add_epi16(_mm_add_epi16(e, j), bias16());
  return _mm_add_epi16(s, _mm_add_epi16(t, _mm_slli_epi16(t, 2)));
}

// The biased six-tap sum along a row, for eight columns from p.
INLINE __m128i h_tap(const uint8_t* p) {
  return six_tap_biased(widen(load8(p)), widen(load8(p + 1)), widen(load8(p + 2)),
                        widen(load8(p + 3)), widen(load8(p + 4)), widen(load8(p + 5)));
}

// Six-tap sums of six int16 vectors (rows or shifted columns a..f) in 32-bit
// lanes: lo for lanes 0-3, hi for 4-7.
INLINE __m128i centre_to_bytes(__m128i a, __m128i b, __m128i c, __m128i d, __m128i e, __m128i f) {
  const __m128i k_ab = _mm_set1_epi32(0xFFFB0001);  // (1, -5)
  const __m128i k_cd = _mm_set1_epi32(0x00140014);  // (20, 20)
  const __m128i k_ef = _mm_set1_epi32(0x0001FFFB);  // (-5, 1)
  const __m128i lo = _mm_add_epi32(_mm_add_epi32(_mm_madd_epi16(_mm_unpacklo_epi16(a, b), k_ab),
                                                 _mm_madd_epi16(_mm_unpacklo_epi16(c, d), k_cd)),
                                   _mm_madd_epi16(_mm_unpacklo_epi16(e, f), k_ef));
  const __m128i hi = _mm_add_epi32(_mm_add_epi32(_mm_madd_epi16(_mm_unpackhi_epi16(a, b), k_ab),
                                                 _mm_madd_epi16(_mm_unpackhi_epi16(c, d), k_cd)),
                                   _mm_madd_epi16(_mm_unpackhi_epi16(e, f), k_ef));
  // Biased inputs: the sum is j1 + 512, and (j1 + 512) >> 10 lies in -209 .. 464.
  const __m128i w = _mm_packs_epi32(_mm_srai_epi32(lo, 10), _mm_srai_epi32(hi, 10));
  return _mm_packus_epi16(w, w);
}

// Walks one strip of eight columns down `rows` output rows, holding the six
// source rows of the window; emit(r, biased six-tap sum) stores the result.
template <class Load, class Emit>
INLINE void v_strip(Load load, int rows, Emit emit) {
  __m128i a = load(0), b = load(1), c = load(2), d = load(3), e = load(4);
  for (int r = 0; r < rows; r++) {
    const __m128i f = load(r + 5);
    emit(r, six_tap_biased(a, b, c, d, e, f));
    a = b;
    b = c;
    c = d;
    d = e;
    e = f;
  }
}

// h of one strip of eight columns from byte rows at p (row y - 2): reads
// exactly rows + 5 rows of the strip, stores the first Wout (4 or 8) bytes
// of each output row.
template <int Wout>
INLINE void v_strip_h(const uint8_t* p, uint8_t* q, int rows) {
  v_strip([&](int k) { return widen(load8(p + k * kRow)); }, rows,
          [&](int r, __m128i v) {
            const __m128i out = _mm_srai_epi16(v, 5);
            store_w<Wout>(q + r * kRow, _mm_packus_epi16(out, out));
          });
}

// j of one strip from biased b1 rows at p (row y - 2, 16-byte aligned):
// reads exactly rows + 5 rows of the strip, stores Wout bytes per row.
template <int Wout>
INLINE void hv_strip(const int16_t* p, uint8_t* q, int rows) {
  auto load = [&](int k) {
    return _mm_load_si128(reinterpret_cast<const __m128i*>(p + k * kRow16));
  };
  __m128i a = load(0), b = load(1), c = load(2), d = load(3), e = load(4);
  for (int r = 0; r < rows; r++) {
    const __m128i f = load(r + 5);
    store_w<Wout>(q + r * kRow, centre_to_bytes(a, b, c, d, e, f));
    a = b;
    b = c;
    c = d;
    d = e;
    e = f;
  }
}

// (u + v + 1) >> 1 over W bytes of each row, four rows per step (every
// height is a multiple of 4); reads and writes exactly the rows' W bytes.
template <int W>
INLINE void sse2_mc_avg(const uint8_t* a, const uint8_t* b, uint8_t* dst, int rows) {
  for (int r = 0; r < rows; r += 4)
    for (int k = r; k < r + 4; k++)
      store_w<W>(dst + k * kRow, _mm_avg_epu8(load_w<W>(a + k * kRow), load_w<W>(b + k * kRow)));
}

#undef INLINE

}  // namespace sse2_mc_leaves
