// Vector helpers shared by the converter's SIMD kernel files. Everything is in
// an unnamed namespace: each file compiles its own copy at its own
// instruction-set level, so an SSSE3 file never lends code to an SSE2 one.
#pragma once

#include <emmintrin.h>

#include <cstdint>
#include <cstring>

namespace {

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

// Runs step(x) for x = 0, n, 2n, ... and once more at count - n when count is
// not a multiple of n; count >= n. The moved-back last step recomputes a few
// outputs with the same values, so nothing past `count` is touched.
template <typename Step>
inline void for_steps(int count, int n, Step step) {
  int x = 0;
  for (; x + n <= count; x += n) step(x);
  if (x < count) step(count - n);
}

// Even and odd bytes of a and b, as 16 bytes.
inline __m128i even_bytes(__m128i a, __m128i b) {
  const __m128i lo = _mm_set1_epi16(0x00ff);
  return _mm_packus_epi16(_mm_and_si128(a, lo), _mm_and_si128(b, lo));
}
inline __m128i odd_bytes(__m128i a, __m128i b) {
  return _mm_packus_epi16(_mm_srli_epi16(a, 8), _mm_srli_epi16(b, 8));
}

}  // namespace
