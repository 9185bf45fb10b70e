// The integer forms of vfmt_terms.h on eight 16-bit lanes. Each file that
// includes this compiles its own copy (unnamed namespace); the rounding
// multiply-high form needs SSSE3 and exists only where __SSSE3__ is defined.
#pragma once

#include <emmintrin.h>
#ifdef __SSSE3__
#include <tmmintrin.h>
#endif

#include "modules/video/vfmt_terms.h"

namespace {

inline __m128i times(__m128i x, int a) {
  if (a == 0) return _mm_setzero_si128();
  if (a == 1) return x;
  if (a == -1) return _mm_sub_epi16(_mm_setzero_si128(), x);
  return _mm_mullo_epi16(x, _mm_set1_epi16(static_cast<int16_t>(a)));
}

// f(x) for x in 0..255 in every lane.
template <vfmt_term T>
inline __m128i term(__m128i x) {
  __m128i f;
  if constexpr (T.shift == 15) {
#ifdef __SSSE3__
    f = _mm_mulhrs_epi16(x, _mm_set1_epi16(static_cast<int16_t>(T.k)));
#else
    static_assert(T.shift != 15, "the rounding multiply-high needs SSSE3");
#endif
  } else {
    // The high half of k x plus the carry of its low half and c.
    const __m128i k = _mm_set1_epi16(static_cast<int16_t>(T.k));
    const __m128i lo = _mm_mullo_epi16(x, k);
    __m128i carry;
    if constexpr (T.c == 32768)
      carry = _mm_srli_epi16(lo, 15);
    else  // (lo + c) >> 16 as the 17-bit average of lo and c - 1, shifted
      carry = _mm_srli_epi16(_mm_avg_epu16(lo, _mm_set1_epi16(static_cast<int16_t>(T.c - 1))), 15);
    f = _mm_add_epi16(_mm_mulhi_epu16(x, k), carry);
  }
  f = _mm_add_epi16(f, times(x, T.a));
  if constexpr (T.b != 0) f = _mm_add_epi16(f, _mm_set1_epi16(static_cast<int16_t>(T.b)));
  return f;
}

// f(x1, x2) of an RGB565 byte's two bit fields.
template <vfmt_term2 T>
inline __m128i term2(__m128i x1, __m128i x2) {
  __m128i t = _mm_set1_epi16(static_cast<int16_t>(T.c));
  if constexpr (T.k1 != 0) t = _mm_add_epi16(t, _mm_mullo_epi16(x1, _mm_set1_epi16(T.k1)));
  if constexpr (T.k2 != 0) t = _mm_add_epi16(t, _mm_mullo_epi16(x2, _mm_set1_epi16(T.k2)));
  __m128i f = _mm_add_epi16(_mm_srli_epi16(t, 10), _mm_add_epi16(times(x1, T.a1), times(x2, T.a2)));
  if constexpr (T.b != 0) f = _mm_add_epi16(f, _mm_set1_epi16(static_cast<int16_t>(T.b)));
  return f;
}

}  // namespace
