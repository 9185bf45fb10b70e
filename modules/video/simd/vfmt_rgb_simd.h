// Pixel loads and stores of the RGB layouts, eight pixels at a time, shared by
// the colour kernel files. Each file compiles its own copy (unnamed
// namespace); where __SSSE3__ is defined the 24- and 32-bit forms move bytes
// with byte shuffles, giving the same lanes and bytes as the SSE2 forms.
#pragma once

#include <emmintrin.h>
#ifdef __SSSE3__
#include <tmmintrin.h>
#endif

#include "modules/video/simd/vfmt_simd.h"

namespace {

// Pixel formats of the RGB layouts: byte order B,G,R(,X) for the bottom-up
// layouts 8, 9 and R,G,B(,X) for the top-down layouts 11, 12; RGB565 words
// for 10 and 13.
enum class Px { kBgr32, kBgr24, kRgb32, kRgb24, kRgb565 };

template <Px P>
constexpr int bytes_per_pixel() {
  return P == Px::kBgr32 || P == Px::kRgb32 ? 4 : P == Px::kRgb565 ? 2 : 3;
}
// Byte offsets of R and B within a 24- or 32-bit pixel.
template <Px P>
constexpr int r_at() {
  return P == Px::kBgr32 || P == Px::kBgr24 ? 2 : 0;
}
template <Px P>
constexpr int b_at() {
  return 2 - r_at<P>();
}

#ifdef __SSSE3__
inline __m128i shuffle(__m128i x, const int8_t (&m)[16]) {
  return _mm_shuffle_epi8(x, _mm_loadu_si128(reinterpret_cast<const __m128i*>(m)));
}

// Two byte fields of four pixels as 16-bit lanes: `lo` of pixels k..k+3 in
// lanes 0..3, `hi` in 4..7. The four pixels start at byte `first` of the
// vector (24-bit rows are read from p and p + 8: pixels 0..3 and 4..7 start
// at bytes 0 and 4).
template <int kBpp, int kFirst, int kLo, int kHi>
struct field_masks {
  int8_t m[16];
  constexpr field_masks() : m() {
    for (int k = 0; k < 4; ++k) {
      m[2 * k] = static_cast<int8_t>(kFirst + kBpp * k + kLo);
      m[8 + 2 * k] = static_cast<int8_t>(kFirst + kBpp * k + kHi);
      m[2 * k + 1] = m[8 + 2 * k + 1] = -1;
    }
  }
};
template <int kBpp, int kFirst, int kLo, int kHi>
inline constexpr field_masks<kBpp, kFirst, kLo, kHi> kFields{};

template <int kBpp, int kLo, int kHi>
inline void two_channels(__m128i a, __m128i c, __m128i* lo, __m128i* hi) {
  constexpr int second = kBpp == 4 ? 0 : 4;
  const __m128i x = shuffle(a, kFields<kBpp, 0, kLo, kHi>.m);
  const __m128i y = shuffle(c, kFields<kBpp, second, kLo, kHi>.m);
  *lo = _mm_unpacklo_epi64(x, y);
  *hi = _mm_unpackhi_epi64(x, y);
}
#endif

// Four 3-byte pixels in the low 12 bytes to four 32-bit lanes (top byte 0).
inline __m128i expand_rgb24(__m128i x) {
  const __m128i lo6 = _mm_set_epi32(0, 0, 0x0000ffff, -1);
  const __m128i hi6 = _mm_set_epi32(0x0000ffff, -1, 0, 0);
  const __m128i t = _mm_or_si128(_mm_and_si128(x, lo6), _mm_and_si128(_mm_slli_si128(x, 2), hi6));
  const __m128i m0 = _mm_set_epi32(0, 0x00ffffff, 0, 0x00ffffff);
  const __m128i m1 = _mm_set_epi32(0x00ffffff, 0, 0x00ffffff, 0);
  return _mm_or_si128(_mm_and_si128(t, m0), _mm_and_si128(_mm_slli_epi64(t, 8), m1));
}

// Four 32-bit pixels to twelve bytes of their low three bytes.
inline __m128i compact_rgb24(__m128i x) {
  const __m128i m0 = _mm_set_epi32(0, 0x00ffffff, 0, 0x00ffffff);
  const __m128i m1 = _mm_set_epi32(0x0000ffff, static_cast<int>(0xff000000u), 0x0000ffff,
                                   static_cast<int>(0xff000000u));
  const __m128i t = _mm_or_si128(_mm_and_si128(x, m0), _mm_and_si128(_mm_srli_epi64(x, 8), m1));
  const __m128i lo6 = _mm_set_epi32(0, 0, 0x0000ffff, -1);
  const __m128i mid6 = _mm_set_epi32(0, -1, static_cast<int>(0xffff0000u), 0);
  return _mm_or_si128(_mm_and_si128(t, lo6), _mm_and_si128(_mm_srli_si128(t, 2), mid6));
}

// Eight pixels at p as 16-bit R, G and B lanes; RGB565 fields widened by
// shifts (R5 x 8, G6 x 4, B5 x 8).
template <Px P>
inline void load_rgb8(const uint8_t* p, __m128i* r, __m128i* g, __m128i* b) {
  if constexpr (P == Px::kRgb565) {
    const __m128i w = load16(p);
    *r = _mm_slli_epi16(_mm_srli_epi16(w, 11), 3);
    *g = _mm_slli_epi16(_mm_and_si128(_mm_srli_epi16(w, 5), _mm_set1_epi16(63)), 2);
    *b = _mm_slli_epi16(_mm_and_si128(w, _mm_set1_epi16(31)), 3);
  } else {
    constexpr int bpp = bytes_per_pixel<P>();
#ifdef __SSSE3__
    const __m128i a = load16(p), c = load16(p + (bpp == 4 ? 16 : 8));
    __m128i unused;
    two_channels<bpp, r_at<P>(), 1>(a, c, r, g);
    two_channels<bpp, b_at<P>(), b_at<P>()>(a, c, b, &unused);
#else
    __m128i p0, p1;
    if constexpr (bpp == 4) {
      p0 = load16(p);
      p1 = load16(p + 16);
    } else {
      const __m128i a = load16(p);
      p0 = expand_rgb24(a);
      p1 = expand_rgb24(_mm_or_si128(_mm_srli_si128(a, 12), _mm_slli_si128(load8(p + 16), 4)));
    }
    const __m128i m = _mm_set1_epi32(0xff);
    auto take = [&](int at) {
      return _mm_packs_epi32(_mm_and_si128(_mm_srli_epi32(p0, 8 * at), m),
                             _mm_and_si128(_mm_srli_epi32(p1, 8 * at), m));
    };
    *r = take(r_at<P>());
    *g = take(1);
    *b = take(b_at<P>());
#endif
  }
}

// Eight pixels from the low eight bytes of B, G and R; the fourth byte of a
// 32-bit pixel is 255.
template <Px P>
inline void store_rgb8(uint8_t* d, __m128i b8, __m128i g8, __m128i r8) {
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
    constexpr bool kRgbOrder = r_at<P>() == 0;
    const __m128i first = kRgbOrder ? r8 : b8, third = kRgbOrder ? b8 : r8;
    const __m128i fg = _mm_unpacklo_epi8(first, g8);
    const __m128i tx = _mm_unpacklo_epi8(third, _mm_set1_epi8(-1));
    const __m128i lo = _mm_unpacklo_epi16(fg, tx), hi = _mm_unpackhi_epi16(fg, tx);
    if constexpr (bytes_per_pixel<P>() == 4) {
      store16(d, lo);
      store16(d + 16, hi);
    } else {
#ifdef __SSSE3__
      static constexpr int8_t kPack[16] = {0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1};
      const __m128i a = shuffle(lo, kPack), c = shuffle(hi, kPack);
#else
      const __m128i a = compact_rgb24(lo), c = compact_rgb24(hi);
#endif
      store16(d, _mm_or_si128(a, _mm_slli_si128(c, 12)));
      store8(d + 16, _mm_srli_si128(c, 4));
    }
  }
}

#ifdef __SSSE3__
// Byte k of a 48-byte run of 24-bit pixels is channel k % 3 of pixel k / 3:
// output vector j takes its bytes from the three channel vectors.
template <int kChannel, int kVector>
struct rgb24_masks {
  int8_t m[16];
  constexpr rgb24_masks() : m() {
    for (int i = 0; i < 16; ++i) {
      const int k = 16 * kVector + i;
      m[i] = static_cast<int8_t>(k % 3 == kChannel ? k / 3 : -1);
    }
  }
};
template <int kChannel, int kVector>
inline constexpr rgb24_masks<kChannel, kVector> kRgb24{};

template <int kVector>
inline __m128i rgb24_vector(__m128i c0, __m128i c1, __m128i c2) {
  return _mm_or_si128(_mm_or_si128(shuffle(c0, kRgb24<0, kVector>.m), shuffle(c1, kRgb24<1, kVector>.m)),
                      shuffle(c2, kRgb24<2, kVector>.m));
}
#endif

// Sixteen pixels from 16 bytes each of B, G and R.
template <Px P>
inline void store_rgb16(uint8_t* d, __m128i b, __m128i g, __m128i r) {
  constexpr int bpp = bytes_per_pixel<P>();
  constexpr bool kRgbOrder = r_at<P>() == 0;
  const __m128i first = kRgbOrder ? r : b, third = kRgbOrder ? b : r;
  if constexpr (bpp == 4) {
    const __m128i x = _mm_set1_epi8(-1);
    const __m128i fg0 = _mm_unpacklo_epi8(first, g), fg1 = _mm_unpackhi_epi8(first, g);
    const __m128i tx0 = _mm_unpacklo_epi8(third, x), tx1 = _mm_unpackhi_epi8(third, x);
    store16(d, _mm_unpacklo_epi16(fg0, tx0));
    store16(d + 16, _mm_unpackhi_epi16(fg0, tx0));
    store16(d + 32, _mm_unpacklo_epi16(fg1, tx1));
    store16(d + 48, _mm_unpackhi_epi16(fg1, tx1));
    return;
  }
#ifdef __SSSE3__
  if constexpr (bpp == 3) {
    store16(d, rgb24_vector<0>(first, g, third));
    store16(d + 16, rgb24_vector<1>(first, g, third));
    store16(d + 32, rgb24_vector<2>(first, g, third));
    return;
  }
#endif
  store_rgb8<P>(d, b, g, r);
  store_rgb8<P>(d + 8 * bpp, _mm_srli_si128(b, 8), _mm_srli_si128(g, 8), _mm_srli_si128(r, 8));
}

}  // namespace
