// SSE2 plane scaler. Same positions, phases, weights and edge rules as the
// reference; it rounds differently by design: the filter truncates
// (clip(v >> 6)) and every halving rounds up ((a + b + 1) >> 1). All filter
// sums fit in signed 16 bits: 255 x (w1 + w2) <= 18360 and 510 x w0 >= -2040.
//
// Reads stay inside the source plane and writes inside the nominal
// destination rectangle: a block that would cross the edge is moved back to
// end at it and recomputes a few samples with the same values.
#include <emmintrin.h>

#include <cstring>

#include "modules/video/vscale_plane.h"

namespace {

inline int back(int at, int block, int n) {
  return at + block <= n ? at : n - block;
}

void vhalve_sse2(const uint8_t* a, const uint8_t* b, uint8_t* out, int n) {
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
void hhalve_sse2(const uint8_t* in, uint8_t* out, int n_out) {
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

// With phase 0 at every inner position the weights are (0, 64, 0, 0) and
// both roundings give the base sample itself: the pass only picks samples.
bool phase0_only(const int16_t (*w)[4], int n) {
  for (int i = 1; i < n - 1; ++i)
    if (w[i][1] != 64) return false;
  return true;
}

void hpick(const vscale_plane_scaler* s, const uint8_t* src, int sstride, uint8_t* dst, int dstride,
           int rows) {
  const int dw = s->dst_width;
  const int32_t* pos = s->x_pos;
  // Leading columns that pick their own index copy as one run.
  int run = 1;
  while (run < dw - 1 && pos[run] == run) ++run;
  for (int y = 0; y < rows; ++y) {
    const uint8_t* p = src + static_cast<ptrdiff_t>(y) * sstride;
    uint8_t* d = dst + static_cast<ptrdiff_t>(y) * dstride;
    std::memcpy(d, p, run);
    for (int j = run; j < dw - 1; ++j) d[j] = p[pos[j]];
    d[dw - 1] = p[pos[0]];
  }
}

void vpick(const vscale_plane_scaler* s, const uint8_t* src, int sstride, uint8_t* dst, int dstride,
           int row_len) {
  const int dh = s->dst_height;
  std::memcpy(dst, src, row_len);
  for (int j = 1; j < dh - 1; ++j)
    std::memcpy(dst + static_cast<ptrdiff_t>(j) * dstride, src + s->y_pos[j], row_len);
  std::memcpy(dst + static_cast<ptrdiff_t>(dh - 1) * dstride, src + s->y_pos[0], row_len);
  (void)sstride;
}

// Eight rows at a time: transpose the source so that each column is one vector
// of eight 16-bit samples, filter one destination column per step, transpose
// the result back.
void hpass_sse2(const vscale_plane_scaler* s, const uint8_t* src, int sstride, uint8_t* dst,
                int dstride, int rows) {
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

void vpass_sse2(const vscale_plane_scaler* s, const uint8_t* src, int sstride, uint8_t* dst,
                int dstride, int row_len) {
  const int dh = s->dst_height;
  const __m128i* w8 = static_cast<const __m128i*>(s->y_weights8);
  const __m128i zero = _mm_setzero_si128();
  std::memcpy(dst, src, row_len);
  for (int j = 1; j < dh - 1; ++j) {
    const uint8_t* r1 = src + s->y_pos[j];
    const uint8_t* r0 = r1 - sstride;
    const uint8_t* r2 = r1 + sstride;
    const uint8_t* r3 = r2 + sstride;
    const __m128i* w = w8 + 3 * j;
    uint8_t* d = dst + static_cast<ptrdiff_t>(j) * dstride;
    if (row_len >= 16) {
      for (int x0 = 0; x0 < row_len; x0 += 16) {
        const int x = back(x0, 16, row_len);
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
    } else {
      for (int x0 = 0; x0 < row_len; x0 += 8) {
        const int x = back(x0, 8, row_len);
        auto ld = [x, zero](const uint8_t* p) {
          return _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p + x)), zero);
        };
        const __m128i v = filter8(ld(r0), ld(r1), ld(r2), ld(r3), w);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(d + x), _mm_packus_epi16(v, v));
      }
    }
  }
  std::memcpy(dst + static_cast<ptrdiff_t>(dh - 1) * dstride, src + s->y_pos[0], row_len);
}

void widen_weights(const int16_t (*w)[4], int n, __m128i* out) {
  for (int i = 0; i < n; ++i) {
    out[3 * i] = _mm_set1_epi16(w[i][0]);
    out[3 * i + 1] = _mm_set1_epi16(w[i][1]);
    out[3 * i + 2] = _mm_set1_epi16(w[i][2]);
  }
}

}  // namespace

vscale_plane_scaler* sse2_vscale_plane_build(vscale_alloc_fn alloc, void* user, int sw, int sh,
                                             int dw, int dh, int src_stride, int dst_stride) {
  // The eight-sample blocks need eight samples in every direction.
  if (sw < 8 || sh < 8 || dw < 8 || dh < 8) return nullptr;
  vscale_plane_scaler* s =
      vscale_plane_build(alloc, user, sw, sh, dw, dh, src_stride, dst_stride, true);
  if (!s) return nullptr;
  widen_weights(s->x_weights, dw, static_cast<__m128i*>(s->x_weights8));
  widen_weights(s->y_weights, dh, static_cast<__m128i*>(s->y_weights8));
  s->h_pick = phase0_only(s->x_weights, dw);
  s->v_pick = phase0_only(s->y_weights, dh);
  return s;
}

void sse2_vscale_plane_scale(vscale_plane_scaler* s, const uint8_t* src, uint8_t* dst) {
  const uint8_t* p = src;
  if (s->dec) {
    vscale_decimate(s, src, vhalve_sse2, hhalve_sse2);
    p = s->dec;
  }
  const auto h = s->h_pick ? hpick : hpass_sse2;
  const auto v = s->v_pick ? vpick : vpass_sse2;
  if (s->h_first) {
    h(s, p, s->pass[0].src_stride, s->inter, s->inter_stride, s->pass[0].rows);
    v(s, s->inter, s->inter_stride, dst, s->dst_stride, s->pass[1].row_len);
  } else {
    v(s, p, s->pass[0].src_stride, s->inter, s->inter_stride, s->pass[0].row_len);
    h(s, s->inter, s->inter_stride, dst, s->dst_stride, s->pass[1].rows);
  }
}
