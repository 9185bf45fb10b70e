// The passes of the SIMD plane scaler, shared by the SSE2 and SSSE3 files
// (each compiles its own copy: unnamed namespace). Same positions, phases,
// weights and edge rules as the reference; they round differently by design:
// the filter truncates (clip(v >> 6)) and every halving rounds up
// ((a + b + 1) >> 1). All filter sums fit in signed 16 bits: 255 x (w1 + w2)
// <= 18360 and 510 x w0 >= -2040. Where __SSSE3__ is defined the row filters
// sum byte pairs with multiply-adds, for the same values.
//
// Reads stay inside the source plane and writes inside the nominal
// destination rectangle: a block that would cross the edge is moved back to
// end at it and recomputes a few samples with the same values.
#pragma once

#include <emmintrin.h>
#ifdef __SSSE3__
#include <tmmintrin.h>
#endif

#include <cstring>

#include "modules/video/vscale_plane.h"

namespace {

inline int back(int at, int block, int n) {
  return at + block <= n ? at : n - block;
}

// step(x) for x = 0, block, 2 block, ... and once more at n - block when n is
// not a multiple of block; n >= block.
template <typename Step>
inline void steps(ptrdiff_t n, ptrdiff_t block, Step step) {
  ptrdiff_t x = 0;
  for (; x + block <= n; x += block) step(x);
  if (x < n) step(n - block);
}

void vhalve(const uint8_t* a, const uint8_t* b, uint8_t* out, int n) {
  int x = 0;
  for (; x + 16 <= n; x += 16) {
    const __m128i va = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + x));
    const __m128i vb = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + x));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x), _mm_avg_epu8(va, vb));
  }
  // Scalar tail: out may alias a, so the block cannot be moved back.
  for (; x < n; ++x) out[x] = static_cast<uint8_t>((a[x] + b[x] + 1) >> 1);
}

// Left to right, so out may alias in: block x reads in[2x, 2x + 32) before it
// writes out[x, x + 16).
void hhalve(const uint8_t* in, uint8_t* out, int n_out) {
  const __m128i even = _mm_set1_epi16(0x00ff);
  int x = 0;
  for (; x + 16 <= n_out; x += 16) {
    const __m128i lo = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 2 * x));
    const __m128i hi = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 2 * x + 16));
    const __m128i e = _mm_packus_epi16(_mm_and_si128(lo, even), _mm_and_si128(hi, even));
    const __m128i o = _mm_packus_epi16(_mm_srli_epi16(lo, 8), _mm_srli_epi16(hi, 8));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x), _mm_avg_epu8(e, o));
  }
  for (; x < n_out; ++x) out[x] = static_cast<uint8_t>((in[2 * x] + in[2 * x + 1] + 1) >> 1);
}

// 8x8 byte transpose: r[i] holds row i in its low 8 bytes; on return t[k]
// holds column 2k in its low and column 2k + 1 in its high 8 bytes.
inline void transpose8x8(const __m128i r[8], __m128i t[4]) {
  const __m128i a0 = _mm_unpacklo_epi8(r[0], r[1]);
  const __m128i a1 = _mm_unpacklo_epi8(r[2], r[3]);
  const __m128i a2 = _mm_unpacklo_epi8(r[4], r[5]);
  const __m128i a3 = _mm_unpacklo_epi8(r[6], r[7]);
  const __m128i b0 = _mm_unpacklo_epi16(a0, a1);
  const __m128i b1 = _mm_unpackhi_epi16(a0, a1);
  const __m128i b2 = _mm_unpacklo_epi16(a2, a3);
  const __m128i b3 = _mm_unpackhi_epi16(a2, a3);
  t[0] = _mm_unpacklo_epi32(b0, b2);
  t[1] = _mm_unpackhi_epi32(b0, b2);
  t[2] = _mm_unpacklo_epi32(b1, b3);
  t[3] = _mm_unpackhi_epi32(b1, b3);
}

inline void widen_columns(const __m128i t[4], __m128i zero, __m128i* cols) {
  for (int k = 0; k < 4; ++k) {
    cols[2 * k] = _mm_unpacklo_epi8(t[k], zero);
    cols[2 * k + 1] = _mm_unpackhi_epi8(t[k], zero);
  }
}

inline __m128i filter8(__m128i m1, __m128i c0, __m128i p1, __m128i p2, const __m128i* w) {
  __m128i v = _mm_mullo_epi16(_mm_add_epi16(m1, p2), w[0]);
  v = _mm_add_epi16(v, _mm_mullo_epi16(c0, w[1]));
  v = _mm_add_epi16(v, _mm_mullo_epi16(p1, w[2]));
  return _mm_srai_epi16(v, 6);
}

// Source index of destination index i of a pass (0, n - 1 and the table's
// bases in between), from a table of source indexes (x_pos, y_row).
inline int picked(const int32_t* pos, int i, int n) {
  return i == 0 ? 0 : i == n - 1 ? pos[0] : pos[i];
}

// Eight rows at a time: transpose the source so that each column is one vector
// of eight 16-bit samples, filter one destination column per step, transpose
// the result back.
void hpass(const vscale_plane_scaler* s, const uint8_t* src, int sstride, uint8_t* dst, int dstride,
           int rows) {
  const int e = s->dec_width, dw = s->dst_width;
  __m128i* cols = static_cast<__m128i*>(s->h_cols);
  uint8_t* out = s->h_out;
  const __m128i* w8 = static_cast<const __m128i*>(s->x_weights8);
  const __m128i zero = _mm_setzero_si128();
  __m128i r[8], t[4];
  for (int y0 = 0; y0 < rows; y0 += 8) {
    const int y = back(y0, 8, rows);
    const uint8_t* p = src + static_cast<ptrdiff_t>(y) * sstride;
    if (e >= 16) {
      for (int c0 = 0; c0 < e; c0 += 16) {
        const int c = back(c0, 16, e);
        __m128i hi[8];
        for (int i = 0; i < 8; ++i) {
          const uint8_t* q = p + i * sstride + c;
          // Eight row streams at once outrun the hardware prefetcher.
          _mm_prefetch(reinterpret_cast<const char*>(q + 256), _MM_HINT_T0);
          const __m128i row = _mm_loadu_si128(reinterpret_cast<const __m128i*>(q));
          r[i] = row;
          hi[i] = _mm_unpackhi_epi64(row, row);
        }
        transpose8x8(r, t);
        widen_columns(t, zero, cols + c);
        transpose8x8(hi, t);
        widen_columns(t, zero, cols + c + 8);
      }
    } else {
      for (int c0 = 0; c0 < e; c0 += 8) {
        const int c = back(c0, 8, e);
        for (int i = 0; i < 8; ++i)
          r[i] = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p + i * sstride + c));
        transpose8x8(r, t);
        widen_columns(t, zero, cols + c);
      }
    }
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out), _mm_packus_epi16(cols[0], cols[0]));
    for (int j = 1; j < dw - 1; ++j) {
      const __m128i* q = cols + s->x_pos[j];
      const __m128i v = filter8(q[-1], q[0], q[1], q[2], w8 + 3 * j);
      _mm_storel_epi64(reinterpret_cast<__m128i*>(out + 8 * j), _mm_packus_epi16(v, v));
    }
    const __m128i last = cols[s->x_pos[0]];
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out + 8 * (dw - 1)), _mm_packus_epi16(last, last));
    uint8_t* d = dst + static_cast<ptrdiff_t>(y) * dstride;
    for (int j0 = 0; j0 < dw; j0 += 8) {
      const int j = back(j0, 8, dw);
      for (int i = 0; i < 8; ++i)
        r[i] = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(out + 8 * (j + i)));
      transpose8x8(r, t);
      for (int k = 0; k < 4; ++k) {
        _mm_storel_epi64(reinterpret_cast<__m128i*>(d + (2 * k) * dstride + j), t[k]);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(d + (2 * k + 1) * dstride + j),
                         _mm_unpackhi_epi64(t[k], t[k]));
      }
    }
  }
}

// One destination row of the vertical pass: rows r0..r3 with the weights of
// the row, `len` samples.
void vfilter_row(const uint8_t* r0, const uint8_t* r1, const uint8_t* r2, const uint8_t* r3,
                 const __m128i* w, uint8_t* d, int len) {
  const __m128i zero = _mm_setzero_si128();
#ifdef __SSSE3__
  if (len >= 16) {
    // Byte pairs (r0, r1) with (w0, w1) and (r2, r3) with (w2, w0).
    const __m128i lo8 = _mm_set1_epi16(0x00ff);
    const __m128i w01 = _mm_or_si128(_mm_and_si128(w[0], lo8), _mm_slli_epi16(w[1], 8));
    const __m128i w20 = _mm_or_si128(_mm_and_si128(w[2], lo8), _mm_slli_epi16(w[0], 8));
    steps(len, 16, [&](ptrdiff_t x) {
      const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(r0 + x));
      const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(r1 + x));
      const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(r2 + x));
      const __m128i f = _mm_loadu_si128(reinterpret_cast<const __m128i*>(r3 + x));
      const __m128i lo = _mm_add_epi16(_mm_maddubs_epi16(_mm_unpacklo_epi8(a, b), w01),
                                       _mm_maddubs_epi16(_mm_unpacklo_epi8(c, f), w20));
      const __m128i hi = _mm_add_epi16(_mm_maddubs_epi16(_mm_unpackhi_epi8(a, b), w01),
                                       _mm_maddubs_epi16(_mm_unpackhi_epi8(c, f), w20));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(d + x),
                       _mm_packus_epi16(_mm_srai_epi16(lo, 6), _mm_srai_epi16(hi, 6)));
    });
    return;
  }
#endif
  if (len >= 16) {
    steps(len, 16, [&](ptrdiff_t x) {
      const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(r0 + x));
      const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(r1 + x));
      const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(r2 + x));
      const __m128i f = _mm_loadu_si128(reinterpret_cast<const __m128i*>(r3 + x));
      const __m128i lo = filter8(_mm_unpacklo_epi8(a, zero), _mm_unpacklo_epi8(b, zero),
                                 _mm_unpacklo_epi8(c, zero), _mm_unpacklo_epi8(f, zero), w);
      const __m128i hi = filter8(_mm_unpackhi_epi8(a, zero), _mm_unpackhi_epi8(b, zero),
                                 _mm_unpackhi_epi8(c, zero), _mm_unpackhi_epi8(f, zero), w);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(d + x), _mm_packus_epi16(lo, hi));
    });
    return;
  }
  steps(len, 8, [&](ptrdiff_t x) {
    auto ld = [x, zero](const uint8_t* p) {
      return _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p + x)), zero);
    };
    const __m128i v = filter8(ld(r0), ld(r1), ld(r2), ld(r3), w);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(d + x), _mm_packus_epi16(v, v));
  });
}

// Rows of the vertical pass are found from the table's bases, so that the
// pass can read a plane other than the one the table was made for.
void vpass(const vscale_plane_scaler* s, const uint8_t* src, int sstride, uint8_t* dst, int dstride,
           int row_len) {
  const int dh = s->dst_height;
  const __m128i* w8 = static_cast<const __m128i*>(s->y_weights8);
  std::memcpy(dst, src, row_len);
  for (int j = 1; j < dh - 1; ++j) {
    const uint8_t* r1 = src + static_cast<ptrdiff_t>(s->y_row[j]) * sstride;
    vfilter_row(r1 - sstride, r1, r1 + sstride, r1 + 2 * sstride, w8 + 3 * j,
                dst + static_cast<ptrdiff_t>(j) * dstride, row_len);
  }
  std::memcpy(dst + static_cast<ptrdiff_t>(dh - 1) * dstride,
              src + static_cast<ptrdiff_t>(s->y_row[0]) * sstride, row_len);
}

// ------------------------------------------------------------ fused passes

// The decimated samples 0..n-1 (n >= 16) of source rows a and b: vertical
// pair averages, then horizontal ones when kFx is 2, each rounding up.
template <int kFx>
inline void halve_row(const uint8_t* a, const uint8_t* b, uint8_t* d, int n) {
  [[maybe_unused]] const __m128i even = _mm_set1_epi16(0x00ff);
  steps(n, 16, [&](ptrdiff_t x) {
    __m128i v;
    if constexpr (kFx == 1) {
      v = _mm_avg_epu8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(a + x)),
                       _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + x)));
    } else {
      const __m128i p = _mm_avg_epu8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(a + 2 * x)),
                                     _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + 2 * x)));
      const __m128i q =
          _mm_avg_epu8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(a + 2 * x + 16)),
                       _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + 2 * x + 16)));
#ifdef __SSSE3__
      // Even bytes to the low half, odd bytes to the high half.
      const __m128i split = _mm_setr_epi8(0, 2, 4, 6, 8, 10, 12, 14, 1, 3, 5, 7, 9, 11, 13, 15);
      const __m128i ps = _mm_shuffle_epi8(p, split), qs = _mm_shuffle_epi8(q, split);
      v = _mm_avg_epu8(_mm_unpacklo_epi64(ps, qs), _mm_unpackhi_epi64(ps, qs));
#else
      v = _mm_avg_epu8(_mm_packus_epi16(_mm_and_si128(p, even), _mm_and_si128(q, even)),
                       _mm_packus_epi16(_mm_srli_epi16(p, 8), _mm_srli_epi16(q, 8)));
#endif
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d + x), v);
  });
}

// Halving by 2 (or 1) and phase-0 picks in both directions, in one pass from
// the source: each output sample is its picked decimated sample, the pair
// averages rounding up, vertical first.
void half_pass(const vscale_plane_scaler* s, const uint8_t* src, uint8_t* dst) {
  const int dw = s->dst_width, dh = s->dst_height, fx = s->x_factor, fy = s->y_factor;
  const ptrdiff_t ss = s->src_stride;
  const int run = s->pick_run >= 16 ? s->pick_run : 0;
  for (int j = 0; j < dh; ++j) {
    const uint8_t* a = src + static_cast<ptrdiff_t>(picked(s->y_row, j, dh)) * fy * ss;
    const uint8_t* b = fy == 2 ? a + ss : a;
    uint8_t* d = dst + static_cast<ptrdiff_t>(j) * s->dst_stride;
    if (run) fx == 2 ? halve_row<2>(a, b, d, run) : halve_row<1>(a, b, d, run);
    for (int i = run; i < dw; ++i) {
      const int c = picked(s->x_pos, i, dw);
      if (fx == 1) {
        d[i] = static_cast<uint8_t>((a[c] + b[c] + 1) >> 1);
      } else {
        const int l = (a[2 * c] + b[2 * c] + 1) >> 1, h = (a[2 * c + 1] + b[2 * c + 1] + 1) >> 1;
        d[i] = static_cast<uint8_t>((l + h + 1) >> 1);
      }
    }
  }
}

// One row of an exact 2x horizontal upscale: columns 2k+1 and 2k+2 share base
// k with the weights of phases 4 and 12; the edge columns go by the table.
void hrow_double(const vscale_plane_scaler* s, const uint8_t* p, uint8_t* d) {
  const int dw = s->dst_width;
  const __m128i* w8 = static_cast<const __m128i*>(s->x_weights8);
  const int lo = s->pair_lo, hi = s->pair_hi;
  auto column = [&](int i) {
    if (i == 0) return p[0];
    if (i == dw - 1) return p[s->x_pos[0]];
    const uint8_t* q = p + s->x_pos[i];
    const int16_t* w = s->x_weights[i];
    const int v = ((q[-1] + q[2]) * w[0] + q[0] * w[1] + q[1] * w[2]) >> 6;
    return static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v);
  };
  const int first = 2 * lo + 1, last = 2 * hi + 1;  // columns [first, last) pair up
  for (int i = 0; i < first; ++i) d[i] = column(i);
  const __m128i* wo = w8 + 3 * first;        // phase 4, odd columns
  const __m128i* we = w8 + 3 * (first + 1);  // phase 12, even columns
#ifdef __SSSE3__
  const __m128i lo8 = _mm_set1_epi16(0x00ff);
  auto pair = [&](const __m128i* w, int a, int b) {
    return _mm_or_si128(_mm_and_si128(w[a], lo8), _mm_slli_epi16(w[b], 8));
  };
  const __m128i o01 = pair(wo, 0, 1), o20 = pair(wo, 2, 0), e01 = pair(we, 0, 1),
                e20 = pair(we, 2, 0);
#endif
  steps(hi - lo, 8, [&](ptrdiff_t i) {
    const ptrdiff_t k = lo + i;
    auto ld = [&](ptrdiff_t at) {
      return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p + at));
    };
#ifdef __SSSE3__
    // Byte pairs (p[k-1], p[k]) and (p[k+1], p[k+2]) of eight bases.
    const __m128i near = _mm_unpacklo_epi8(ld(k - 1), ld(k));
    const __m128i far = _mm_unpacklo_epi8(ld(k + 1), ld(k + 2));
    const __m128i odd =
        _mm_srai_epi16(_mm_add_epi16(_mm_maddubs_epi16(near, o01), _mm_maddubs_epi16(far, o20)), 6);
    const __m128i even =
        _mm_srai_epi16(_mm_add_epi16(_mm_maddubs_epi16(near, e01), _mm_maddubs_epi16(far, e20)), 6);
#else
    const __m128i zero = _mm_setzero_si128();
    const __m128i m1 = _mm_unpacklo_epi8(ld(k - 1), zero), c0 = _mm_unpacklo_epi8(ld(k), zero),
                  p1 = _mm_unpacklo_epi8(ld(k + 1), zero), p2 = _mm_unpacklo_epi8(ld(k + 2), zero);
    const __m128i odd = filter8(m1, c0, p1, p2, wo), even = filter8(m1, c0, p1, p2, we);
#endif
    _mm_storeu_si128(
        reinterpret_cast<__m128i*>(d + 2 * k + 1),
        _mm_packus_epi16(_mm_unpacklo_epi16(odd, even), _mm_unpackhi_epi16(odd, even)));
  });
  for (int i = last; i < dw; ++i) d[i] = column(i);
}

// Two destination rows over the same four rows (the two rows a 2x upscale
// makes from one base): the rows are widened once for both weight sets.
void vfilter_two_rows(const uint8_t* r0, const uint8_t* r1, const uint8_t* r2, const uint8_t* r3,
                      const __m128i* wa, const __m128i* wb, uint8_t* da, uint8_t* db, int len) {
  if (len < 16) {
    vfilter_row(r0, r1, r2, r3, wa, da, len);
    vfilter_row(r0, r1, r2, r3, wb, db, len);
    return;
  }
#ifdef __SSSE3__
  const __m128i lo8 = _mm_set1_epi16(0x00ff);
  auto pair = [&](const __m128i* w, int i, int k) {
    return _mm_or_si128(_mm_and_si128(w[i], lo8), _mm_slli_epi16(w[k], 8));
  };
  const __m128i a01 = pair(wa, 0, 1), a20 = pair(wa, 2, 0), b01 = pair(wb, 0, 1),
                b20 = pair(wb, 2, 0);
#else
  const __m128i zero = _mm_setzero_si128();
#endif
  steps(len, 16, [&](ptrdiff_t x) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(r0 + x));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(r1 + x));
    const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(r2 + x));
    const __m128i f = _mm_loadu_si128(reinterpret_cast<const __m128i*>(r3 + x));
#ifdef __SSSE3__
    const __m128i ab0 = _mm_unpacklo_epi8(a, b), ab1 = _mm_unpackhi_epi8(a, b);
    const __m128i cf0 = _mm_unpacklo_epi8(c, f), cf1 = _mm_unpackhi_epi8(c, f);
    auto out = [&](__m128i w01, __m128i w20) {
      const __m128i lo = _mm_add_epi16(_mm_maddubs_epi16(ab0, w01), _mm_maddubs_epi16(cf0, w20));
      const __m128i hi = _mm_add_epi16(_mm_maddubs_epi16(ab1, w01), _mm_maddubs_epi16(cf1, w20));
      return _mm_packus_epi16(_mm_srai_epi16(lo, 6), _mm_srai_epi16(hi, 6));
    };
    _mm_storeu_si128(reinterpret_cast<__m128i*>(da + x), out(a01, a20));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(db + x), out(b01, b20));
#else
    const __m128i m[2] = {_mm_unpacklo_epi8(a, zero), _mm_unpackhi_epi8(a, zero)};
    const __m128i c0[2] = {_mm_unpacklo_epi8(b, zero), _mm_unpackhi_epi8(b, zero)};
    const __m128i p1[2] = {_mm_unpacklo_epi8(c, zero), _mm_unpackhi_epi8(c, zero)};
    const __m128i p2[2] = {_mm_unpacklo_epi8(f, zero), _mm_unpackhi_epi8(f, zero)};
    auto out = [&](const __m128i* w) {
      return _mm_packus_epi16(filter8(m[0], c0[0], p1[0], p2[0], w),
                              filter8(m[1], c0[1], p1[1], p2[1], w));
    };
    _mm_storeu_si128(reinterpret_cast<__m128i*>(da + x), out(wa));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(db + x), out(wb));
#endif
  });
}

// Exact 2x up in both directions, horizontal pass first: each source row is
// filtered once into a ring of four rows of the intermediate plane, and each
// destination row is filtered from four of them, two rows of one base at once.
void double_pass(const vscale_plane_scaler* s, const uint8_t* src, uint8_t* dst) {
  const int dw = s->dst_width, dh = s->dst_height;
  const ptrdiff_t ist = s->inter_stride, ds = s->dst_stride;
  const __m128i* w8 = static_cast<const __m128i*>(s->y_weights8);
  int held[4] = {-1, -1, -1, -1};
  auto row = [&](int r) -> const uint8_t* {
    uint8_t* slot = s->inter + (r & 3) * ist;
    if (held[r & 3] != r) {
      hrow_double(s, src + static_cast<ptrdiff_t>(r) * s->src_stride, slot);
      held[r & 3] = r;
    }
    return slot;
  };
  for (int j = 0; j < dh;) {
    uint8_t* d = dst + static_cast<ptrdiff_t>(j) * ds;
    if (j == 0 || j == dh - 1) {
      std::memcpy(d, row(picked(s->y_row, j, dh)), dw);
      ++j;
      continue;
    }
    const int b = s->y_row[j];
    const uint8_t* r0 = row(b - 1);
    const uint8_t* r1 = row(b);
    const uint8_t* r2 = row(b + 1);
    const uint8_t* r3 = row(b + 2);
    if (j + 1 < dh - 1 && s->y_pos[j + 1] == s->y_pos[j]) {
      vfilter_two_rows(r0, r1, r2, r3, w8 + 3 * j, w8 + 3 * (j + 1), d, d + ds, dw);
      j += 2;
    } else {
      vfilter_row(r0, r1, r2, r3, w8 + 3 * j, d, dw);
      ++j;
    }
  }
}

// Scales one plane with the scaler's plan.
void scale_plane(const vscale_plane_scaler* s, const uint8_t* src, uint8_t* dst) {
  if (s->fused == VSCALE_HALF) return half_pass(s, src, dst);
  if (s->fused == VSCALE_DOUBLE) return double_pass(s, src, dst);
  const uint8_t* p = src;
  int stride = s->src_stride;
  if (s->dec) {
    vscale_decimate(s, src, vhalve, hhalve);
    p = s->dec;
    stride = s->first_stride;
  }
  const int dw = s->dst_width, dh = s->dst_height, ds = s->dst_stride;
  if (s->fused == VSCALE_PICKS) {
    for (int j = 0; j < dh; ++j) {
      const uint8_t* r = p + static_cast<ptrdiff_t>(picked(s->y_row, j, dh)) * stride;
      uint8_t* d = dst + static_cast<ptrdiff_t>(j) * ds;
      std::memcpy(d, r, s->pick_run);
      for (int i = s->pick_run; i < dw; ++i) d[i] = r[picked(s->x_pos, i, dw)];
    }
    return;
  }
  if (s->fused == VSCALE_ROW_PICKS) {
    // Every row the vertical pass keeps is filtered straight into its own
    // destination row; the few it moves copy the row they pick.
    hpass(s, p, stride, dst, ds, dh);
    for (int j = 0; j < dh; ++j) {
      const int r = picked(s->y_row, j, dh);
      if (r != j)
        std::memcpy(dst + static_cast<ptrdiff_t>(j) * ds, dst + static_cast<ptrdiff_t>(r) * ds, dw);
    }
    return;
  }
  if (s->fused == VSCALE_COLUMN_PICKS) {
    vpass(s, p, stride, dst, ds, dw);
    for (int j = 0; j < dh; ++j) {
      uint8_t* d = dst + static_cast<ptrdiff_t>(j) * ds;
      for (int i = s->pick_run; i < dw; ++i) d[i] = d[picked(s->x_pos, i, dw)];
    }
    return;
  }
  if (s->h_first) {
    hpass(s, p, stride, s->inter, s->inter_stride, s->pass[0].rows);
    vpass(s, s->inter, s->inter_stride, dst, ds, s->pass[1].row_len);
  } else {
    vpass(s, p, stride, s->inter, s->inter_stride, s->pass[0].row_len);
    hpass(s, s->inter, s->inter_stride, dst, ds, s->pass[1].rows);
  }
}

}  // namespace
