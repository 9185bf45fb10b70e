// Scalar transforms and scaling shared by the reference coders. Blocks of
// coefficients stand transposed (horizontal frequency u, vertical frequency
// v at place 4u + v); residual blocks are natural (row y, column x). Strides
// are in int16 elements.
#pragma once

#include <cstddef>
#include <cstdint>

// Forward 4x4 core transform, vertical pass first, 16-bit butterflies.
void h264_fdct4x4(const int16_t* src, ptrdiff_t stride, int16_t w[16]);
// Inverse 4x4 transform (8.5.12.2) of a scaled block, horizontal-frequency
// pass first; writes (r + 32) >> 6.
void h264_idct4x4(const int16_t d[16], int16_t* dst, ptrdiff_t stride);

// Scaling of a 4x4 level by its level-scale entry E (LevelScale4x4, no extra
// factor; codec/core/dequant.h) at q = QP / 6 (8.5.12.1); low 16 bits kept.
inline int16_t h264_scale4x4(int c, int e, int q) {
  const int64_t p = static_cast<int64_t>(c) * e;
  return static_cast<int16_t>(q >= 4 ? p * (1 << (q - 4)) : (p + (1 << (3 - q))) >> (4 - q));
}
// Intra 16x16 luma DC (8.5.10) from an inverse-Hadamard value f and entry 0.
inline int16_t h264_scale_dc16(int f, int e0, int q) {
  const int64_t p = static_cast<int64_t>(f) * e0;
  return static_cast<int16_t>(q >= 6 ? p * (1 << (q - 6)) : (p + (1 << (5 - q))) >> (6 - q));
}
// Chroma DC (8.5.11.2): ((f x E0) << q) >> 5.
inline int16_t h264_scale_chroma_dc(int f, int e0, int q) {
  const int64_t p = static_cast<int64_t>(f) * e0;
  return static_cast<int16_t>((p * (1 << q)) >> 5);
}
