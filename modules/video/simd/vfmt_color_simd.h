// Colour kernel bodies shared by the SSE2 and SSSE3 files, eight pixels of
// both rows of a pair per step. Two arithmetics:
// - the SSE2 formula of the bottom-up layouts (8-bit factors to YUV, 6-bit
//   factors to RGB, chroma from the odd pixel of a pair's first row);
// - the reference tables of the top-down layouts, computed from the integer
//   forms of vfmt_terms.h (chroma from the even column of both rows).
// The SSSE3 file compiles the same bodies with byte shuffles, multiply-adds
// and the rounding multiply-high; every level gives the same bytes. The last
// step of a row is moved back to end at the visible width, so nothing
// outside either frame's visible picture is read or written.
#pragma once

#include "modules/video/simd/vfmt_rgb_simd.h"
#include "modules/video/simd/vfmt_terms_simd.h"
#include "modules/video/vfmt_color.h"
#include "modules/video/vfmt_pack.h"

namespace {

inline __m128i factor(const int16_t* f) {
  return _mm_load_si128(reinterpret_cast<const __m128i*>(f));
}

// ------------------------------------------------ SSE2 formula, to YUV

// Lanes 1, 3, 5, 7 of x in lanes 0..3 and again in 4..7.
inline __m128i odd_lanes_twice(__m128i x) {
  const __m128i o = _mm_srli_epi32(x, 16);
  return _mm_packs_epi32(o, o);
}

// Luma of eight pixels, (29 B + 150 G + 77 R) >> 8 as an unsigned 16-bit sum,
// and the U, V words of the odd ones (first row only), in the order
// chroma_bytes() undoes.
template <Px P>
inline __m128i formula_luma(const uint8_t* p, __m128i* uv) {
#ifdef __SSSE3__
  if constexpr (P != Px::kRgb565) {
    // Multiply-adds on byte pairs; no pair sum leaves the signed 16-bit range
    // (29 + 99 and 77 + 51 are 128; 64 + 85 and 64 + 107 bound the chroma
    // pairs), and the unsigned luma sum wraps as the SSE2 product does.
    constexpr int bpp = bytes_per_pixel<P>(), R = r_at<P>(), B = b_at<P>();
    struct masks {
      int8_t luma0[16], luma1[16], chroma0[16], chroma1[16];
      constexpr masks() : luma0(), luma1(), chroma0(), chroma1() {
        for (int k = 0; k < 4; ++k) {
          // (B, G) and (R, G) per pixel.
          const int at0 = bpp * k, at1 = bpp == 4 ? 4 * k : 3 * k + 4;
          const int8_t l0[4] = {int8_t(at0 + B), int8_t(at0 + 1), int8_t(at0 + R), int8_t(at0 + 1)};
          const int8_t l1[4] = {int8_t(at1 + B), int8_t(at1 + 1), int8_t(at1 + R), int8_t(at1 + 1)};
          for (int i = 0; i < 4; ++i) luma0[4 * k + i] = l0[i], luma1[4 * k + i] = l1[i];
        }
        // Odd pixels 1, 3 of a vector: (B, G), (B, R) for U and (R, B), (R, G)
        // for V.
        for (int h = 0; h < 2; ++h) {
          const int px = 2 * h + 1;
          const int at0 = bpp * px, at1 = bpp == 4 ? 4 * px : 3 * px + 4;
          const int8_t c0[8] = {int8_t(at0 + B), int8_t(at0 + 1), int8_t(at0 + B), int8_t(at0 + R),
                                int8_t(at0 + R), int8_t(at0 + B), int8_t(at0 + R), int8_t(at0 + 1)};
          const int8_t c1[8] = {int8_t(at1 + B), int8_t(at1 + 1), int8_t(at1 + B), int8_t(at1 + R),
                                int8_t(at1 + R), int8_t(at1 + B), int8_t(at1 + R), int8_t(at1 + 1)};
          for (int i = 0; i < 4; ++i) {
            chroma0[4 * h + i] = c0[i], chroma0[8 + 4 * h + i] = c0[4 + i];
            chroma1[4 * h + i] = c1[i], chroma1[8 + 4 * h + i] = c1[4 + i];
          }
        }
      }
    };
    static constexpr masks m{};
    static constexpr int8_t kLuma[16] = {29, 99, 77, 51, 29, 99, 77, 51,
                                         29, 99, 77, 51, 29, 99, 77, 51};
    static constexpr int8_t kChroma[16] = {64, -85, 64, -43,  64, -85, 64, -43,
                                           64, -21, 64, -107, 64, -21, 64, -107};
    // Pixels 0..3 in a, 4..7 in c (the 24-bit form reads p and p + 8).
    const __m128i a = load16(p), c = load16(p + (bpp == 4 ? 16 : 8));
    const __m128i wl = _mm_loadu_si128(reinterpret_cast<const __m128i*>(kLuma));
    const __m128i luma = _mm_hadd_epi16(_mm_maddubs_epi16(shuffle(a, m.luma0), wl),
                                        _mm_maddubs_epi16(shuffle(c, m.luma1), wl));
    if (uv) {
      const __m128i wc = _mm_loadu_si128(reinterpret_cast<const __m128i*>(kChroma));
      // Words U1 U3 V1 V3 U5 U7 V5 V7.
      const __m128i t = _mm_hadd_epi16(_mm_maddubs_epi16(shuffle(a, m.chroma0), wc),
                                       _mm_maddubs_epi16(shuffle(c, m.chroma1), wc));
      *uv = _mm_add_epi16(_mm_srai_epi16(t, 8), factor(sse2_bgr2yuv_factor[6]));
    }
    return _mm_srli_epi16(luma, 8);
  }
#endif
  __m128i b, g, r;
  load_rgb8<P>(p, &r, &g, &b);
  if (uv) {
    // Words U1 U3 U5 U7 V1 V3 V5 V7.
    const __m128i t = _mm_add_epi16(
        _mm_add_epi16(_mm_mullo_epi16(odd_lanes_twice(b), factor(sse2_bgr2yuv_factor[3])),
                      _mm_mullo_epi16(odd_lanes_twice(g), factor(sse2_bgr2yuv_factor[4]))),
        _mm_mullo_epi16(odd_lanes_twice(r), factor(sse2_bgr2yuv_factor[5])));
    *uv = _mm_add_epi16(_mm_srai_epi16(t, 8), factor(sse2_bgr2yuv_factor[6]));
  }
  const __m128i s = _mm_add_epi16(_mm_add_epi16(_mm_mullo_epi16(b, factor(sse2_bgr2yuv_factor[0])),
                                                _mm_mullo_epi16(g, factor(sse2_bgr2yuv_factor[1]))),
                                  _mm_mullo_epi16(r, factor(sse2_bgr2yuv_factor[2])));
  return _mm_srli_epi16(s, 8);
}

// The chroma words of sixteen pixels (two formula_luma calls) as U0..U7 in
// bytes 0..7 and V0..V7 in 8..15, clipped to 0..255.
template <Px P>
inline __m128i chroma_bytes(__m128i a, __m128i b) {
  const __m128i x = _mm_packus_epi16(a, b);
#ifdef __SSSE3__
  if constexpr (P != Px::kRgb565) {
    static constexpr int8_t kOrder[16] = {0, 1, 4, 5, 8, 9, 12, 13, 2, 3, 6, 7, 10, 11, 14, 15};
    return shuffle(x, kOrder);
  }
#endif
  return _mm_shuffle_epi32(x, _MM_SHUFFLE(3, 1, 2, 0));
}

// Sixteen pixels of both rows per step.
template <Px P>
void formula_to_yuv(const vfmt_frame* in, const vfmt_frame* out) {
  constexpr int bpp = bytes_per_pixel<P>();
  const vfmt_geom g = vfmt_geom_of(in);
  const vfmt_yuv_side o = vfmt_yuv420_side(out);
  for (int p = 0; p < g.vh / 2; ++p) {
    const vfmt_rgb_pair r = vfmt_rgb_pair_rows(in, g, o, bpp, true, p);
    const uint8_t *s0 = r.s0, *s1 = r.s1;
    uint8_t *y0 = r.y0, *y1 = r.y1, *u = r.u, *v = r.v;
    for_steps(g.vw, 16, [=](int c) {
      __m128i ta, tb;
      const __m128i la = formula_luma<P>(s0 + c * bpp, &ta);
      const __m128i lb = formula_luma<P>(s0 + (c + 8) * bpp, &tb);
      store16(y0 + c, _mm_packus_epi16(la, lb));
      store16(y1 + c, _mm_packus_epi16(formula_luma<P>(s1 + c * bpp, nullptr),
                                       formula_luma<P>(s1 + (c + 8) * bpp, nullptr)));
      const __m128i uv = chroma_bytes<P>(ta, tb);
      store8(u + c / 2, uv);
      store8(v + c / 2, _mm_srli_si128(uv, 8));
    });
  }
}

// ------------------------------------------------ reference tables, to YUV

#ifdef __SSSE3__
constexpr vfmt_term kYr = vfmt_terms::kYr15, kYg = vfmt_terms::kYg15, kYb = vfmt_terms::kYb15,
                    kUr = vfmt_terms::kUr15, kUg = vfmt_terms::kUg15, kVg = vfmt_terms::kVg15,
                    kVb = vfmt_terms::kVb15;
#else
constexpr vfmt_term kYr = vfmt_terms::kYr16, kYg = vfmt_terms::kYg16, kYb = vfmt_terms::kYb16,
                    kUr = vfmt_terms::kUr16, kUg = vfmt_terms::kUg16, kVg = vfmt_terms::kVg16,
                    kVb = vfmt_terms::kVb16;
#endif

// The fields of eight pixels: 4 Y, and the U and V fields (quarter units plus
// bias) that chroma sums over the even pixels of both rows.
struct table_fields {
  __m128i y4, uq, vq;
};

// The channels (or RGB565 bit fields) of eight pixels, 16-bit lanes.
struct pixel_lanes {
  __m128i a, b, c, d;
};

template <Px P>
inline pixel_lanes load_lanes(const uint8_t* p) {
  pixel_lanes l;
  if constexpr (P == Px::kRgb565) {
    const __m128i w = load16(p), seven = _mm_set1_epi16(7);
    l.a = _mm_and_si128(w, _mm_set1_epi16(31));        // B5
    l.b = _mm_and_si128(_mm_srli_epi16(w, 5), seven);  // low G bits
    l.c = _mm_srli_epi16(w, 11);                       // R5
    l.d = _mm_and_si128(_mm_srli_epi16(w, 8), seven);  // high G bits
  } else {
    load_rgb8<P>(p, &l.a, &l.b, &l.c);  // R, G, B
    l.d = _mm_setzero_si128();
  }
  return l;
}

// Lanes 0, 2, 4, 6 of x and of y, in lanes 0..3 and 4..7 (values below 2^15).
inline __m128i even_lanes(__m128i x, __m128i y) {
  const __m128i m = _mm_set1_epi32(0xffff);
  return _mm_packs_epi32(_mm_and_si128(x, m), _mm_and_si128(y, m));
}

template <Px P>
inline __m128i table_luma4(const pixel_lanes& l) {
  if constexpr (P == Px::kRgb565) {
    return _mm_add_epi16(term2<vfmt_terms::kLowY>(l.a, l.b), term2<vfmt_terms::kHighY>(l.c, l.d));
  } else {
    return _mm_add_epi16(_mm_add_epi16(term<kYr>(l.a), term<kYg>(l.b)), term<kYb>(l.c));
  }
}

template <Px P>
inline void table_chroma(const pixel_lanes& l, __m128i* uq, __m128i* vq) {
  if constexpr (P == Px::kRgb565) {
    *uq = _mm_add_epi16(term2<vfmt_terms::kLowU>(l.a, l.b), term2<vfmt_terms::kHighU>(l.c, l.d));
    *vq = _mm_add_epi16(term2<vfmt_terms::kLowV>(l.a, l.b), term2<vfmt_terms::kHighV>(l.c, l.d));
  } else {
    *uq = _mm_add_epi16(_mm_add_epi16(term<kUr>(l.a), term<kUg>(l.b)), l.c);
    *vq = _mm_add_epi16(_mm_add_epi16(l.a, term<kVg>(l.b)), term<kVb>(l.c));
  }
}

template <Px P>
void table_to_yuv(const vfmt_frame* in, const vfmt_frame* out) {
  constexpr int bpp = bytes_per_pixel<P>();
  const vfmt_geom g = vfmt_geom_of(in);
  const vfmt_yuv_side o = vfmt_yuv420_side(out);
  for (int p = 0; p < g.vh / 2; ++p) {
    const vfmt_rgb_pair r = vfmt_rgb_pair_rows(in, g, o, bpp, false, p);
    const uint8_t *s0 = r.s0, *s1 = r.s1;
    uint8_t *y0 = r.y0, *y1 = r.y1, *u = r.u, *v = r.v;
    for_steps(g.vw, 8, [=](int c) {
      const pixel_lanes la = load_lanes<P>(s0 + c * bpp), lb = load_lanes<P>(s1 + c * bpp);
      const __m128i ys = _mm_packus_epi16(_mm_srli_epi16(table_luma4<P>(la), 2),
                                          _mm_srli_epi16(table_luma4<P>(lb), 2));
      store8(y0 + c, ys);
      store8(y1 + c, _mm_srli_si128(ys, 8));
      // Chroma pair j: the fields of pixel 2j of both rows, summed, / 4.
      const pixel_lanes e{even_lanes(la.a, lb.a), even_lanes(la.b, lb.b), even_lanes(la.c, lb.c),
                          even_lanes(la.d, lb.d)};
      __m128i uq, vq;
      table_chroma<P>(e, &uq, &vq);
      const __m128i us = _mm_srli_epi16(_mm_add_epi16(uq, _mm_srli_si128(uq, 8)), 2);
      const __m128i vs = _mm_srli_epi16(_mm_add_epi16(vq, _mm_srli_si128(vq, 8)), 2);
      const __m128i uv = _mm_packus_epi16(us, vs);
      store4(u + c / 2, uv);
      store4(v + c / 2, _mm_srli_si128(uv, 8));
    });
  }
}

// ------------------------------------------------ to RGB

// Sixteen pixels of both rows of a pair per step: the terms of eight chroma
// samples, each covering two pixels, then each pixel from its Y and terms.
// Arith gives the terms (16-bit lanes, eight samples) and the unclipped
// components of eight pixels; it is made once, outside the rows.
template <Px P, bool kUp, class Arith>
void yuv_to_rgb(const vfmt_frame* in, const vfmt_frame* out) {
  constexpr int bpp = bytes_per_pixel<P>();
  const vfmt_geom g = vfmt_geom_of(in);
  const vfmt_yuv_side s = vfmt_yuv420_side(in);
  const __m128i z = _mm_setzero_si128();
  const Arith arith;
  for (int p = 0; p < g.vh / 2; ++p) {
    int r0, r1;
    vfmt_pair_rows(p, g.vh, g.interlaced, &r0, &r1);
    const uint8_t* y0 = s.y + r0 * s.y_stride;
    const uint8_t* y1 = s.y + r1 * s.y_stride;
    const uint8_t* u = s.u + p * s.uv_stride;
    const uint8_t* v = s.v + p * s.uv_stride;
    uint8_t* d0 = vfmt_rgb_out_row(out, g.vh, bpp, kUp, r0);
    uint8_t* d1 = vfmt_rgb_out_row(out, g.vh, bpp, kUp, r1);
    for_steps(g.vw, 16, [=](int c) {
      __m128i tb, tg, tr;
      arith.terms(_mm_unpacklo_epi8(load8(u + c / 2), z), _mm_unpacklo_epi8(load8(v + c / 2), z),
                  &tb, &tg, &tr);
      const __m128i t[2][3] = {
          {_mm_unpacklo_epi16(tb, tb), _mm_unpacklo_epi16(tg, tg), _mm_unpacklo_epi16(tr, tr)},
          {_mm_unpackhi_epi16(tb, tb), _mm_unpackhi_epi16(tg, tg), _mm_unpackhi_epi16(tr, tr)}};
      auto row = [&](const uint8_t* y, uint8_t* d) {
        const __m128i yy = load16(y + c);
        const __m128i lo = _mm_unpacklo_epi8(yy, z), hi = _mm_unpackhi_epi8(yy, z);
        auto comp = [&](int k) {
          return _mm_packus_epi16(arith.component(lo, t[0][k]), arith.component(hi, t[1][k]));
        };
        store_rgb16<P>(d + c * bpp, comp(0), comp(1), comp(2));
      };
      row(y0, d0);
      row(y1, d1);
    });
  }
}

// The SSE2 formula: B = (64 Y + 113 (U - 128)) >> 6 and so on.
struct formula_rgb {
  const __m128i offset = _mm_set1_epi16(sse2_yuv2bgr_factor[0][0]);
  const __m128i ub = _mm_set1_epi16(sse2_yuv2bgr_factor[1][0]);
  const __m128i ug = _mm_set1_epi16(sse2_yuv2bgr_factor[2][0]);
  const __m128i vg = _mm_set1_epi16(sse2_yuv2bgr_factor[2][4]);
  const __m128i vr = _mm_set1_epi16(sse2_yuv2bgr_factor[3][4]);
  void terms(__m128i u, __m128i v, __m128i* tb, __m128i* tg, __m128i* tr) const {
    const __m128i uu = _mm_sub_epi16(u, offset), vv = _mm_sub_epi16(v, offset);
    *tb = _mm_mullo_epi16(uu, ub);
    *tg = _mm_add_epi16(_mm_mullo_epi16(uu, ug), _mm_mullo_epi16(vv, vg));
    *tr = _mm_mullo_epi16(vv, vr);
  }
  __m128i component(__m128i y, __m128i t) const {
    return _mm_srai_epi16(_mm_add_epi16(_mm_slli_epi16(y, 6), t), 6);
  }
};

// The reference tables: B = clip(Y + floor(rb / 2)), G = clip(Y + floor((gu
// + gv) / 2)), R = clip(Y + floor(rr / 2)) with the rounded terms of the TU
// and TV tables.
struct table_rgb {
  void terms(__m128i u, __m128i v, __m128i* tb, __m128i* tg, __m128i* tr) const {
    *tb = _mm_srai_epi16(term<vfmt_terms::kUb>(u), 1);
    *tg = _mm_srai_epi16(_mm_add_epi16(term<vfmt_terms::kUg>(u), term<vfmt_terms::kVg>(v)), 1);
    *tr = _mm_srai_epi16(term<vfmt_terms::kVr>(v), 1);
  }
  __m128i component(__m128i y, __m128i t) const { return _mm_add_epi16(y, t); }
};

template <Px P>
void formula_to_rgb(const vfmt_frame* in, const vfmt_frame* out) {
  yuv_to_rgb<P, true, formula_rgb>(in, out);
}
template <Px P>
void table_to_rgb(const vfmt_frame* in, const vfmt_frame* out) {
  yuv_to_rgb<P, false, table_rgb>(in, out);
}

}  // namespace
