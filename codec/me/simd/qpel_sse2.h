// SSE2 leaves of the motion-search windows.
#pragma once

#include <emmintrin.h>

#include <cstdint>

// Copies n reference rows into a window's full plane: for row i, with p the
// i-th pointer from `rows`, destination bytes 0-15 are the 16 bytes at
// p + left and bytes 16-31 the 16 at p + right (the window's two column runs,
// already edge-clamped by the column offsets). dst: 16-byte aligned rows of
// 32 bytes.
inline void sse2_qpel_gather_rows(uint8_t* const* rows, int32_t left, int32_t right, uint8_t* dst,
                                  int n) {
  for (int i = 0; i < n; i++, dst += 32) {
    const uint8_t* p = rows[i];
    _mm_store_si128(reinterpret_cast<__m128i*>(dst),
                    _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + left)));
    _mm_store_si128(reinterpret_cast<__m128i*>(dst + 16),
                    _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + right)));
  }
}
