// SSE2 SAD leaves shared by the cost kernels and the motion-search
// candidate tests. Source blocks have 16-byte rows, predictions 32-byte rows
// at any alignment; each leaf reads exactly its block's bytes. A two-sum
// result holds one sum in the low bits of each 64-bit lane.
#pragma once

#include <emmintrin.h>

#include <cstdint>

// The two lanes added.
inline int sse2_sad_sum(__m128i s) {
  return _mm_cvtsi128_si32(_mm_add_epi32(s, _mm_unpackhi_epi64(s, s)));
}

// 8 rows of 16 samples (src 16-byte aligned): columns 0-7 in lane 0, 8-15 in lane 1.
inline __m128i sse2_sad16x8(const uint8_t* src, const uint8_t* pred) {
  __m128i acc = _mm_setzero_si128();
  for (int y = 0; y < 8; y++)
    acc = _mm_add_epi64(
        acc, _mm_sad_epu8(_mm_load_si128(reinterpret_cast<const __m128i*>(src + 16 * y)),
                          _mm_loadu_si128(reinterpret_cast<const __m128i*>(pred + 32 * y))));
  return acc;
}

// Two rows of 8 bytes (rows `stride` apart) in one register.
inline __m128i sse2_rows8x2(const uint8_t* p, int stride) {
  return _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)),
                            _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p + stride)));
}

// 8 rows of 8 samples.
inline int sse2_sad8x8(const uint8_t* src, const uint8_t* pred) {
  __m128i acc = _mm_setzero_si128();
  for (int y = 0; y < 8; y += 2)
    acc = _mm_add_epi64(
        acc, _mm_sad_epu8(sse2_rows8x2(src + 16 * y, 16), sse2_rows8x2(pred + 32 * y, 32)));
  return sse2_sad_sum(acc);
}

// Columns 0-3 of two 8-byte rows in the low half, columns 4-7 in the high.
inline __m128i sse2_quads4x2(const uint8_t* p, int stride) {
  return _mm_unpacklo_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)),
                            _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p + stride)));
}

// 4 rows of 8 samples, added to acc: the left 4x4 block's SAD in lane 0,
// the right one's in lane 1.
inline __m128i sse2_sad4x4_pair(const uint8_t* src, const uint8_t* pred, __m128i acc) {
  for (int y = 0; y < 4; y += 2)
    acc = _mm_add_epi64(
        acc, _mm_sad_epu8(sse2_quads4x2(src + 16 * y, 16), sse2_quads4x2(pred + 32 * y, 32)));
  return acc;
}
