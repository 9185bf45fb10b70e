// SSE2 leaves of the inverse side: scaling of levels by level-scale entries
// (LevelScale itself, no extra factor; codec/core/dequant.h), the inverse
// 4x4 and 8x8 transforms, the inverse luma DC Hadamard and the chroma DC
// transforms. The encoder's reconstruction and the decoder's SSE2 kernels
// share them. Strides are in int16 elements; blocks of levels stand
// transposed (horizontal frequency u at row u, vertical frequency v at
// column v), results are natural (row y, column x).
//
// Scaled values are saturated to 16 bits; transform butterflies wrap in 16
// bits; the final rounding is ((r >> 1) + 16) >> 5, which equals
// (r + 32) >> 6 without leaving the 16-bit lane.
#pragma once

#include <emmintrin.h>

#include <cstddef>
#include <cstdint>

// Shift set of one scaling: (c E + round) >> rshift, or (c E) << lshift.
struct h264_dq_shift {
  __m128i round;   // four 32-bit lanes
  __m128i rshift;  // count in the low quadword
  __m128i lshift;
  bool left;  // lshift is nonzero
};
// base 4 for 4x4 levels, 6 for 8x8 levels and the luma DC, 5 (without
// rounding) for chroma DC; q = QP / 6.
h264_dq_shift h264_dq_shift_make(int q, int base, bool rounding);
inline h264_dq_shift h264_dq_shift_4x4(int q) {
  return h264_dq_shift_make(q, 4, true);
}
inline h264_dq_shift h264_dq_shift_8x8(int q) {
  return h264_dq_shift_make(q, 6, true);
}

// Two horizontally adjacent 4x4 blocks (4 rows of 8 values) scaled with one
// 16-entry matrix (entry 4u + v) from lv into dst (may be the same area).
void sse2_dequant4x4_pair(const int16_t* lv, ptrdiff_t lv_stride, const int16_t* e,
                          const h264_dq_shift& s, int16_t* dst, ptrdiff_t dst_stride);
// One 4x4 block (4 rows of 4 values).
void sse2_dequant4x4(const int16_t* lv, ptrdiff_t lv_stride, const int16_t* e,
                     const h264_dq_shift& s, int16_t* dst, ptrdiff_t dst_stride);
// An 8x8 block with a 64-entry matrix (entry 8u + v) into dst8 (8 per row).
void sse2_dequant8x8(const int16_t* lv, ptrdiff_t lv_stride, const int16_t* e,
                     const h264_dq_shift& s, int16_t* dst8);

// Inverse 4x4 transform of a pair of scaled blocks (src may equal dst).
void sse2_idct4x4_pair(const int16_t* src, ptrdiff_t src_stride, int16_t* dst,
                       ptrdiff_t dst_stride);
// The same for one block (4 values per row read and written).
void sse2_idct4x4(const int16_t* src, ptrdiff_t src_stride, int16_t* dst, ptrdiff_t dst_stride);
// Inverse 8x8 transform (8.5.13.2) of a scaled block in 8-value rows.
void sse2_idct8x8(const int16_t* src8, int16_t* dst, ptrdiff_t dst_stride);

// Inverse Hadamard of the 16 luma DC levels (transposed in, raster order of
// the blocks out), in 32 bits, saturated to 16 bits on output.
void sse2_ihadamard4x4(const int16_t dc[16], int16_t out[16]);
// Luma DC scaling (8.5.10) of 16 values with entry 0 of the intra Y matrix;
// in and out may be the same.
void sse2_dequant_dc16(const int16_t in[16], int e0, int q, int16_t out[16]);
// 2x2 transform and scaling (8.5.11.2) of one component's four DC levels.
void sse2_chroma_dc_dequant(const int16_t c[4], int e0, int q, int16_t out[4]);
// The same for Cb and Cr at once: out[0-3] Cb, out[4-7] Cr.
void sse2_chroma_dc_dequant2(const int16_t cb[4], const int16_t cr[4], int e0, int q,
                             int16_t out[8]);
