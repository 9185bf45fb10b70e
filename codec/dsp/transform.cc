/*
 * Computes the forward and inverse 4x4 transforms as two one-dimensional passes through a local
 * array, with sums and differences cut to 16 bits at each step. The first pass reads the whole
 * input before the second writes, and no state outlives a call.
 */
#include "codec/dsp/transform.h"

namespace {
inline int16_t w16(int v) {
  return static_cast<int16_t>(v);
}
}  // namespace

void h264_fdct4x4(const int16_t* src, ptrdiff_t stride, int16_t w[16]) {
  int16_t t[4][4];  // t[v][x]
  for (int x = 0; x < 4; x++) {
    const int16_t s03 = w16(src[x] + src[3 * stride + x]);
    const int16_t d03 = w16(src[x] - src[3 * stride + x]);
    const int16_t s12 = w16(src[stride + x] + src[2 * stride + x]);
    const int16_t d12 = w16(src[stride + x] - src[2 * stride + x]);
    t[0][x] = w16(s03 + s12);
    t[1][x] = w16(2 * d03 + d12);
    t[2][x] = w16(s03 - s12);
    t[3][x] = w16(d03 - 2 * d12);
  }
  for (int v = 0; v < 4; v++) {
    const int16_t* r = t[v];
    const int16_t s03 = w16(r[0] + r[3]), d03 = w16(r[0] - r[3]);
    const int16_t s12 = w16(r[1] + r[2]), d12 = w16(r[1] - r[2]);
    w[0 * 4 + v] = w16(s03 + s12);
    w[1 * 4 + v] = w16(2 * d03 + d12);
    w[2 * 4 + v] = w16(s03 - s12);
    w[3 * 4 + v] = w16(d03 - 2 * d12);
  }
}

void h264_idct4x4(const int16_t d[16], int16_t* dst, ptrdiff_t stride) {
  int16_t g[4][4];  // g[x][v]
  for (int v = 0; v < 4; v++) {
    const int16_t d0 = d[v], d1 = d[4 + v], d2 = d[8 + v], d3 = d[12 + v];
    const int16_t e0 = w16(d0 + d2), e1 = w16(d0 - d2);
    // The odd inputs are halved before the sum, and the shift rounds down: -3 >> 1 is -2. Halving
    // after the sum would give other results.
    const int16_t e2 = w16((d1 >> 1) - d3), e3 = w16(d1 + (d3 >> 1));
    g[0][v] = w16(e0 + e3);
    g[1][v] = w16(e1 + e2);
    g[2][v] = w16(e1 - e2);
    g[3][v] = w16(e0 - e3);
  }
  for (int x = 0; x < 4; x++) {
    const int16_t* c = g[x];
    const int16_t e0 = w16(c[0] + c[2]), e1 = w16(c[0] - c[2]);
    const int16_t e2 = w16((c[1] >> 1) - c[3]), e3 = w16(c[1] + (c[3] >> 1));
    const int16_t r[4] = {w16(e0 + e3), w16(e1 + e2), w16(e1 - e2), w16(e0 - e3)};
    // A lone d[0] of 64 reaches here as r = 64 everywhere, and (64 + 32) >> 6 gives 1.
    for (int y = 0; y < 4; y++) dst[y * stride + x] = w16((r[y] + 32) >> 6);
  }
}
