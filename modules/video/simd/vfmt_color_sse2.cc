// SSE2 colour kernels for the bottom-up RGB layouts: eight pixels of both rows
// of a pair per step, in 16-bit lanes with 16-bit multiplies. Their arithmetic
// differs from the reference tables by design (see vfmt_color.h); the last
// step of a row is moved back to end at the visible width, so nothing outside
// either frame's visible picture is read or written.
#include <emmintrin.h>

#include <mutex>

#include "modules/video/vfmt_color.h"
#include "modules/video/vfmt_pack.h"

alignas(16) int16_t sse2_bgr2yuv_factor[7][8];
alignas(16) int16_t sse2_yuv2bgr_factor[5][8];

namespace {

void fill_factors() {
  auto set = [](int16_t* v, int lo, int hi) {
    for (int i = 0; i < 4; ++i)
      v[i] = static_cast<int16_t>(lo), v[i + 4] = static_cast<int16_t>(hi);
  };
  set(sse2_bgr2yuv_factor[0], 29, 29);     // B to Y
  set(sse2_bgr2yuv_factor[1], 150, 150);   // G to Y
  set(sse2_bgr2yuv_factor[2], 77, 77);     // R to Y
  set(sse2_bgr2yuv_factor[3], 128, -21);   // B to U, B to V
  set(sse2_bgr2yuv_factor[4], -85, -107);  // G to U, G to V
  set(sse2_bgr2yuv_factor[5], -43, 128);   // R to U, R to V
  set(sse2_bgr2yuv_factor[6], 128, 128);   // chroma offset
  set(sse2_yuv2bgr_factor[0], 128, 128);   // chroma offset
  set(sse2_yuv2bgr_factor[1], 113, 0);     // U to B, V to B
  set(sse2_yuv2bgr_factor[2], -22, -46);   // U to G, V to G
  set(sse2_yuv2bgr_factor[3], 0, 90);      // U to R, V to R
  set(sse2_yuv2bgr_factor[4], -1, -1);     // alpha bytes of 32-bit output
}

inline __m128i load16(const uint8_t* p) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}
inline void store16(uint8_t* p, __m128i v) {
  _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v);
}
inline __m128i load8(const uint8_t* p) {
  return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p));
}
inline void store8(uint8_t* p, __m128i v) {
  _mm_storel_epi64(reinterpret_cast<__m128i*>(p), v);
}
inline __m128i load4(const uint8_t* p) {
  int32_t v;
  std::memcpy(&v, p, 4);
  return _mm_cvtsi32_si128(v);
}
inline void store4(uint8_t* p, __m128i v) {
  const int32_t x = _mm_cvtsi128_si32(v);
  std::memcpy(p, &x, 4);
}
inline __m128i factor(const int16_t* f) {
  return _mm_load_si128(reinterpret_cast<const __m128i*>(f));
}

template <typename Step>
inline void for_steps(int count, int n, Step step) {
  int x = 0;
  for (; x + n <= count; x += n) step(x);
  if (x < count) step(count - n);
}

enum class Px { kBgr32, kBgr24, kRgb565 };

template <Px P>
constexpr int bytes_per_pixel() {
  return P == Px::kBgr32 ? 4 : P == Px::kBgr24 ? 3 : 2;
}

// Four 3-byte pixels in the low 12 bytes to four 32-bit lanes (top byte 0).
inline __m128i expand_bgr24(__m128i x) {
  const __m128i lo6 = _mm_set_epi32(0, 0, 0x0000ffff, -1);
  const __m128i hi6 = _mm_set_epi32(0x0000ffff, -1, 0, 0);
  const __m128i t = _mm_or_si128(_mm_and_si128(x, lo6), _mm_and_si128(_mm_slli_si128(x, 2), hi6));
  const __m128i m0 = _mm_set_epi32(0, 0x00ffffff, 0, 0x00ffffff);
  const __m128i m1 = _mm_set_epi32(0x00ffffff, 0, 0x00ffffff, 0);
  return _mm_or_si128(_mm_and_si128(t, m0), _mm_and_si128(_mm_slli_epi64(t, 8), m1));
}

// Four 32-bit pixels (B,G,R,X) to twelve bytes B,G,R in the low bytes.
inline __m128i compact_bgr24(__m128i x) {
  const __m128i m0 = _mm_set_epi32(0, 0x00ffffff, 0, 0x00ffffff);
  const __m128i m1 = _mm_set_epi32(0x0000ffff, static_cast<int>(0xff000000u), 0x0000ffff,
                                   static_cast<int>(0xff000000u));
  const __m128i t = _mm_or_si128(_mm_and_si128(x, m0), _mm_and_si128(_mm_srli_epi64(x, 8), m1));
  const __m128i lo6 = _mm_set_epi32(0, 0, 0x0000ffff, -1);
  const __m128i mid6 = _mm_set_epi32(0, -1, static_cast<int>(0xffff0000u), 0);
  return _mm_or_si128(_mm_and_si128(t, lo6), _mm_and_si128(_mm_srli_si128(t, 2), mid6));
}

// Eight pixels at p as 16-bit B, G and R lanes (RGB565 widened by shifts).
template <Px P>
inline void load_bgr(const uint8_t* p, __m128i* b, __m128i* g, __m128i* r) {
  if constexpr (P == Px::kRgb565) {
    const __m128i w = load16(p);
    *r = _mm_slli_epi16(_mm_srli_epi16(w, 11), 3);
    *g = _mm_slli_epi16(_mm_and_si128(_mm_srli_epi16(w, 5), _mm_set1_epi16(63)), 2);
    *b = _mm_slli_epi16(_mm_and_si128(w, _mm_set1_epi16(31)), 3);
  } else {
    __m128i p0, p1;
    if constexpr (P == Px::kBgr32) {
      p0 = load16(p);
      p1 = load16(p + 16);
    } else {
      const __m128i a = load16(p);
      p0 = expand_bgr24(a);
      p1 = expand_bgr24(_mm_or_si128(_mm_srli_si128(a, 12), _mm_slli_si128(load8(p + 16), 4)));
    }
    const __m128i m = _mm_set1_epi32(0xff);
    *b = _mm_packs_epi32(_mm_and_si128(p0, m), _mm_and_si128(p1, m));
    *g = _mm_packs_epi32(_mm_and_si128(_mm_srli_epi32(p0, 8), m),
                         _mm_and_si128(_mm_srli_epi32(p1, 8), m));
    *r = _mm_packs_epi32(_mm_and_si128(_mm_srli_epi32(p0, 16), m),
                         _mm_and_si128(_mm_srli_epi32(p1, 16), m));
  }
}

// (29 B + 150 G + 77 R) >> 8 as an unsigned 16-bit sum (at most 65280).
inline __m128i luma8(__m128i b, __m128i g, __m128i r) {
  const __m128i s = _mm_add_epi16(_mm_add_epi16(_mm_mullo_epi16(b, factor(sse2_bgr2yuv_factor[0])),
                                                _mm_mullo_epi16(g, factor(sse2_bgr2yuv_factor[1]))),
                                  _mm_mullo_epi16(r, factor(sse2_bgr2yuv_factor[2])));
  return _mm_srli_epi16(s, 8);
}

// Lanes 1, 3, 5, 7 of x in lanes 0..3 and again in 4..7.
inline __m128i odd_lanes_twice(__m128i x) {
  const __m128i o = _mm_srli_epi32(x, 16);
  return _mm_packs_epi32(o, o);
}

template <Px P>
void bgr2yuv(const vfmt_frame* in, const vfmt_frame* out) {
  constexpr int bpp = bytes_per_pixel<P>();
  const vfmt_geom g = vfmt_geom_of(in);
  const vfmt_yuv_side o = vfmt_yuv420_side(out);
  for (int p = 0; p < g.vh / 2; ++p) {
    int r0, r1;
    vfmt_pair_rows(p, g.vh, g.interlaced, &r0, &r1);
    const uint8_t* s0 = vfmt_rgb_row(in, g, bpp, true, r0);
    const uint8_t* s1 = vfmt_rgb_row(in, g, bpp, true, r1);
    uint8_t* y0 = o.y + r0 * o.y_stride;
    uint8_t* y1 = o.y + r1 * o.y_stride;
    uint8_t* u = o.u + p * o.uv_stride;
    uint8_t* v = o.v + p * o.uv_stride;
    for_steps(g.vw, 8, [=](int c) {
      __m128i b, gg, r;
      load_bgr<P>(s0 + c * bpp, &b, &gg, &r);
      const __m128i ya = luma8(b, gg, r);
      // Chroma of the odd pixels of the first row: U in lanes 0..3, V in 4..7.
      __m128i uv = _mm_add_epi16(
          _mm_add_epi16(_mm_mullo_epi16(odd_lanes_twice(b), factor(sse2_bgr2yuv_factor[3])),
                        _mm_mullo_epi16(odd_lanes_twice(gg), factor(sse2_bgr2yuv_factor[4]))),
          _mm_mullo_epi16(odd_lanes_twice(r), factor(sse2_bgr2yuv_factor[5])));
      uv = _mm_add_epi16(_mm_srai_epi16(uv, 8), factor(sse2_bgr2yuv_factor[6]));
      uv = _mm_packus_epi16(uv, uv);
      load_bgr<P>(s1 + c * bpp, &b, &gg, &r);
      const __m128i yb = luma8(b, gg, r);
      const __m128i ys = _mm_packus_epi16(ya, yb);
      store8(y0 + c, ys);
      store8(y1 + c, _mm_srli_si128(ys, 8));
      store4(u + c / 2, uv);
      store4(v + c / 2, _mm_srli_si128(uv, 4));
    });
  }
}

// (64 Y + chroma term) >> 6, saturated to bytes.
inline __m128i component(__m128i y64, __m128i term) {
  const __m128i c = _mm_srai_epi16(_mm_add_epi16(y64, term), 6);
  return _mm_packus_epi16(c, c);
}

// Chroma terms (lanes 0..3 of the U and V products summed) with each term
// repeated for the two pixels it covers.
inline __m128i chroma_term(__m128i uv, const int16_t* f) {
  const __m128i t = _mm_mullo_epi16(uv, factor(f));
  const __m128i s = _mm_add_epi16(t, _mm_srli_si128(t, 8));
  return _mm_unpacklo_epi16(s, s);
}

template <Px P>
inline void store_pixels(uint8_t* d, __m128i b8, __m128i g8, __m128i r8) {
  if constexpr (P == Px::kRgb565) {
    const __m128i z = _mm_setzero_si128();
    const __m128i b = _mm_unpacklo_epi8(b8, z), g = _mm_unpacklo_epi8(g8, z),
                  r = _mm_unpacklo_epi8(r8, z);
    const __m128i w = _mm_or_si128(
        _mm_or_si128(
            _mm_and_si128(_mm_slli_epi16(r, 8), _mm_set1_epi16(static_cast<int16_t>(0xf800))),
            _mm_and_si128(_mm_slli_epi16(g, 3), _mm_set1_epi16(0x07e0))),
        _mm_srli_epi16(b, 3));
    store16(d, w);
  } else {
    const __m128i bg = _mm_unpacklo_epi8(b8, g8);
    const __m128i ra = _mm_unpacklo_epi8(r8, factor(sse2_yuv2bgr_factor[4]));
    const __m128i lo = _mm_unpacklo_epi16(bg, ra), hi = _mm_unpackhi_epi16(bg, ra);
    if constexpr (P == Px::kBgr32) {
      store16(d, lo);
      store16(d + 16, hi);
    } else {
      const __m128i a = compact_bgr24(lo), c = compact_bgr24(hi);
      store16(d, _mm_or_si128(a, _mm_slli_si128(c, 12)));
      store8(d + 16, _mm_srli_si128(c, 4));
    }
  }
}

// Both rows of a pair per step: the chroma terms are computed once.
template <Px P>
void yuv2bgr(const vfmt_frame* in, const vfmt_frame* out) {
  constexpr int bpp = bytes_per_pixel<P>();
  const vfmt_geom g = vfmt_geom_of(in);
  const vfmt_yuv_side s = vfmt_yuv420_side(in);
  const __m128i z = _mm_setzero_si128();
  for (int p = 0; p < g.vh / 2; ++p) {
    int r0, r1;
    vfmt_pair_rows(p, g.vh, g.interlaced, &r0, &r1);
    const uint8_t* y0 = s.y + r0 * s.y_stride;
    const uint8_t* y1 = s.y + r1 * s.y_stride;
    const uint8_t* u = s.u + p * s.uv_stride;
    const uint8_t* v = s.v + p * s.uv_stride;
    uint8_t* d0 = vfmt_rgb_out_row(out, g.vh, bpp, true, r0);
    uint8_t* d1 = vfmt_rgb_out_row(out, g.vh, bpp, true, r1);
    for_steps(g.vw, 8, [=](int c) {
      const __m128i uv = _mm_sub_epi16(
          _mm_unpacklo_epi8(_mm_unpacklo_epi32(load4(u + c / 2), load4(v + c / 2)), z),
          factor(sse2_yuv2bgr_factor[0]));
      const __m128i tb = chroma_term(uv, sse2_yuv2bgr_factor[1]);
      const __m128i tg = chroma_term(uv, sse2_yuv2bgr_factor[2]);
      const __m128i tr = chroma_term(uv, sse2_yuv2bgr_factor[3]);
      const __m128i ya = _mm_slli_epi16(_mm_unpacklo_epi8(load8(y0 + c), z), 6);
      store_pixels<P>(d0 + c * bpp, component(ya, tb), component(ya, tg), component(ya, tr));
      const __m128i yb = _mm_slli_epi16(_mm_unpacklo_epi8(load8(y1 + c), z), 6);
      store_pixels<P>(d1 + c * bpp, component(yb, tb), component(yb, tg), component(yb, tr));
    });
  }
}

}  // namespace

void vfmt_init_sse2_factors() {
  static std::once_flag once;
  std::call_once(once, fill_factors);
}

void sse2_vfmt_bgr2yuv_bgr32_up(const vfmt_frame* in, const vfmt_frame* out) {
  bgr2yuv<Px::kBgr32>(in, out);
}
void sse2_vfmt_bgr2yuv_bgr24_up(const vfmt_frame* in, const vfmt_frame* out) {
  bgr2yuv<Px::kBgr24>(in, out);
}
void sse2_vfmt_bgr2yuv_rgb565_up(const vfmt_frame* in, const vfmt_frame* out) {
  bgr2yuv<Px::kRgb565>(in, out);
}
void sse2_vfmt_yuv2bgr_bgr32_up(const vfmt_frame* in, const vfmt_frame* out) {
  yuv2bgr<Px::kBgr32>(in, out);
}
void sse2_vfmt_yuv2bgr_bgr24_up(const vfmt_frame* in, const vfmt_frame* out) {
  yuv2bgr<Px::kBgr24>(in, out);
}
void sse2_vfmt_yuv2bgr_rgb565_up(const vfmt_frame* in, const vfmt_frame* out) {
  yuv2bgr<Px::kRgb565>(in, out);
}
