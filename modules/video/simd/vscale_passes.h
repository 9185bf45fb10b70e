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
// bases in between); `unit` is the table's step per source index.
inline int picked(const int32_t* pos, int i, int n, int unit) {
  return (i == 0 ? 0 : i == n - 1 ? pos[0] : pos[i]) / unit;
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
    for (int x0 = 0; x0 < len; x0 += 16) {
      const int x = back(x0, 16, len);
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
    }
    return;
  }
#endif
  if (len >= 16) {
    for (int x0 = 0; x0 < len; x0 += 16) {
      const int x = back(x0, 16, len);
      const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(r0 + x));
      const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(r1 + x));
      const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(r2 + x));
      const __m128i f = _mm_loadu_si128(reinterpret_cast<const __m128i*>(r3 + x));
      const __m128i lo = filter8(_mm_unpacklo_epi8(a, zero), _mm_unpacklo_epi8(b, zero),
                                 _mm_unpacklo_epi8(c, zero), _mm_unpacklo_epi8(f, zero), w);
      const __m128i hi = filter8(_mm_unpackhi_epi8(a, zero), _mm_unpackhi_epi8(b, zero),
                                 _mm_unpackhi_epi8(c, zero), _mm_unpackhi_epi8(f, zero), w);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(d + x), _mm_packus_epi16(lo, hi));
    }
    return;
  }
  for (int x0 = 0; x0 < len; x0 += 8) {
    const int x = back(x0, 8, len);
    auto ld = [x, zero](const uint8_t* p) {
      return _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p + x)), zero);
    };
    const __m128i v = filter8(ld(r0), ld(r1), ld(r2), ld(r3), w);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(d + x), _mm_packus_epi16(v, v));
  }
}

// Rows of the vertical pass are found from the table's bases, so that the
// pass can read a plane other than the one the table was made for.
void vpass(const vscale_plane_scaler* s, const uint8_t* src, int sstride, uint8_t* dst, int dstride,
           int row_len) {
  const int dh = s->dst_height, unit = s->h_first ? s->inter_stride : s->first_stride;
  const __m128i* w8 = static_cast<const __m128i*>(s->y_weights8);
  std::memcpy(dst, src, row_len);
  for (int j = 1; j < dh - 1; ++j) {
    const uint8_t* r1 = src + static_cast<ptrdiff_t>(s->y_pos[j] / unit) * sstride;
    vfilter_row(r1 - sstride, r1, r1 + sstride, r1 + 2 * sstride, w8 + 3 * j,
                dst + static_cast<ptrdiff_t>(j) * dstride, row_len);
  }
  std::memcpy(dst + static_cast<ptrdiff_t>(dh - 1) * dstride,
              src + static_cast<ptrdiff_t>(s->y_pos[0] / unit) * sstride, row_len);
}

// ------------------------------------------------------------ fused passes

// Halving by 2 (or 1) and phase-0 picks in both directions, in one pass from
// the source: each output sample is its picked decimated sample, the pair
// averages rounding up, vertical first.
void half_pass(const vscale_plane_scaler* s, const uint8_t* src, uint8_t* dst) {
  const int dw = s->dst_width, dh = s->dst_height, fx = s->x_factor, fy = s->y_factor;
  const ptrdiff_t ss = s->src_stride;
  const int unit = s->h_first ? s->inter_stride : s->first_stride;
  const int run = s->pick_run;
  for (int j = 0; j < dh; ++j) {
    const uint8_t* a = src + static_cast<ptrdiff_t>(picked(s->y_pos, j, dh, unit)) * fy * ss;
    const uint8_t* b = fy == 2 ? a + ss : a;
    uint8_t* d = dst + static_cast<ptrdiff_t>(j) * s->dst_stride;
    auto sample = [&](int c) {
      if (fx == 1) return static_cast<uint8_t>((a[c] + b[c] + 1) >> 1);
      const int l = (a[2 * c] + b[2 * c] + 1) >> 1, h = (a[2 * c + 1] + b[2 * c + 1] + 1) >> 1;
      return static_cast<uint8_t>((l + h + 1) >> 1);
    };
    int i = 0;
    if (run >= 16) {
      for (int i0 = 0; i0 < run; i0 += 16) {
        const int x = back(i0, 16, run);
        __m128i v;
        if (fx == 1) {
          v = _mm_avg_epu8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(a + x)),
                           _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + x)));
        } else {
          const __m128i p =
              _mm_avg_epu8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(a + 2 * x)),
                           _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + 2 * x)));
          const __m128i q =
              _mm_avg_epu8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(a + 2 * x + 16)),
                           _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + 2 * x + 16)));
          const __m128i even = _mm_set1_epi16(0x00ff);
          v = _mm_avg_epu8(_mm_packus_epi16(_mm_and_si128(p, even), _mm_and_si128(q, even)),
                           _mm_packus_epi16(_mm_srli_epi16(p, 8), _mm_srli_epi16(q, 8)));
        }
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d + x), v);
      }
      i = run;
    }
    for (; i < dw; ++i) d[i] = sample(picked(s->x_pos, i, dw, 1));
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
  for (int k0 = lo; k0 < hi; k0 += 8) {
    const int k = lo + back(k0 - lo, 8, hi - lo);
    auto ld = [&](int at) { return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p + at)); };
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
  }
  for (int i = last; i < dw; ++i) d[i] = column(i);
}

// Exact 2x up in both directions, horizontal pass first: each source row is
// filtered once into a ring of four rows of the intermediate plane, and each
// destination row is filtered from four of them.
void double_pass(const vscale_plane_scaler* s, const uint8_t* src, uint8_t* dst) {
  const int dw = s->dst_width, dh = s->dst_height;
  const ptrdiff_t ist = s->inter_stride;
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
  for (int j = 0; j < dh; ++j) {
    uint8_t* d = dst + static_cast<ptrdiff_t>(j) * s->dst_stride;
    if (j == 0 || j == dh - 1) {
      std::memcpy(d, row(picked(s->y_pos, j, dh, static_cast<int>(ist))), dw);
      continue;
    }
    const int b = s->y_pos[j] / static_cast<int>(ist);
    const uint8_t* r0 = row(b - 1);
    const uint8_t* r1 = row(b);
    const uint8_t* r2 = row(b + 1);
    const uint8_t* r3 = row(b + 2);
    vfilter_row(r0, r1, r2, r3, w8 + 3 * j, d, dw);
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
  const int unit = s->h_first ? s->inter_stride : s->first_stride;
  if (s->fused == VSCALE_PICKS) {
    for (int j = 0; j < dh; ++j) {
      const uint8_t* r = p + static_cast<ptrdiff_t>(picked(s->y_pos, j, dh, unit)) * stride;
      uint8_t* d = dst + static_cast<ptrdiff_t>(j) * ds;
      std::memcpy(d, r, s->pick_run);
      for (int i = s->pick_run; i < dw; ++i) d[i] = r[picked(s->x_pos, i, dw, 1)];
    }
    return;
  }
  if (s->fused == VSCALE_ROW_PICKS) {
    // Every row the vertical pass keeps is filtered straight into its own
    // destination row; the few it moves copy the row they pick.
    hpass(s, p, stride, dst, ds, dh);
    for (int j = 0; j < dh; ++j) {
      const int r = picked(s->y_pos, j, dh, unit);
      if (r != j)
        std::memcpy(dst + static_cast<ptrdiff_t>(j) * ds, dst + static_cast<ptrdiff_t>(r) * ds, dw);
    }
    return;
  }
  if (s->fused == VSCALE_COLUMN_PICKS) {
    vpass(s, p, stride, dst, ds, dw);
    for (int j = 0; j < dh; ++j) {
      uint8_t* d = dst + static_cast<ptrdiff_t>(j) * ds;
      for (int i = s->pick_run; i < dw; ++i) d[i] = d[picked(s->x_pos, i, dw, 1)];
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
