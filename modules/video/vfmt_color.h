// Colour kernels of the format converter: RGB layouts to and from layout 0.
// The reference versions use packed lookup tables with BT.601 full-range
// factors and take chroma from the even column of both rows of a pair; the
// SSE2 versions of the bottom-up layouts use 8-bit (to YUV) and 6-bit (to
// RGB) fixed-point factors and take chroma from the odd column of a pair's
// first row. The two differ by design; each is checked against its own
// formula (the *_model kernels below are the scalar form of the SSE2
// arithmetic). The SIMD versions of the top-down layouts compute the tables'
// arithmetic (vfmt_terms.h) and give the reference bytes; the SSSE3 versions
// give the bytes of the SSE2 ones.
#pragma once

#include "modules/video/vfmt_kernels.h"
#include "modules/video/vfmt_pack.h"

// Packed entries (see vfmt_color.cc): R, G and B bytes, RGB565 low and high byte.
extern uint32_t vfmt_bgr2yuv_tables[5][256];
// Indexed by Y, U and V.
extern uint32_t vfmt_yuv2bgr_tables[3][256];
// Fixed-point factors of the SSE2 colour kernels, 16-bit lanes.
alignas(16) extern int16_t sse2_bgr2yuv_factor[7][8];
alignas(16) extern int16_t sse2_yuv2bgr_factor[5][8];

// Fill the lookup tables and the factor blocks; once per process, idempotent.
void vfmt_init_color_tables();
void vfmt_init_sse2_factors();

void vfmt_bgr2yuv_bgr32_up_c(const vfmt_frame* in, const vfmt_frame* out);
void vfmt_bgr2yuv_bgr24_up_c(const vfmt_frame* in, const vfmt_frame* out);
void vfmt_bgr2yuv_rgb565_up_c(const vfmt_frame* in, const vfmt_frame* out);
void vfmt_bgr2yuv_rgb32_c(const vfmt_frame* in, const vfmt_frame* out);
void vfmt_bgr2yuv_rgb24_c(const vfmt_frame* in, const vfmt_frame* out);
void vfmt_bgr2yuv_rgb565_c(const vfmt_frame* in, const vfmt_frame* out);
void vfmt_yuv2bgr_bgr32_up_c(const vfmt_frame* in, const vfmt_frame* out);
void vfmt_yuv2bgr_bgr24_up_c(const vfmt_frame* in, const vfmt_frame* out);
void vfmt_yuv2bgr_rgb565_up_c(const vfmt_frame* in, const vfmt_frame* out);
void vfmt_yuv2bgr_rgb32_c(const vfmt_frame* in, const vfmt_frame* out);
void vfmt_yuv2bgr_rgb24_c(const vfmt_frame* in, const vfmt_frame* out);
void vfmt_yuv2bgr_rgb565_c(const vfmt_frame* in, const vfmt_frame* out);

void sse2_vfmt_bgr2yuv_bgr32_up(const vfmt_frame* in, const vfmt_frame* out);
void sse2_vfmt_bgr2yuv_bgr24_up(const vfmt_frame* in, const vfmt_frame* out);
void sse2_vfmt_bgr2yuv_rgb565_up(const vfmt_frame* in, const vfmt_frame* out);
void sse2_vfmt_yuv2bgr_bgr32_up(const vfmt_frame* in, const vfmt_frame* out);
void sse2_vfmt_yuv2bgr_bgr24_up(const vfmt_frame* in, const vfmt_frame* out);
void sse2_vfmt_yuv2bgr_rgb565_up(const vfmt_frame* in, const vfmt_frame* out);
void sse2_vfmt_bgr2yuv_rgb32(const vfmt_frame* in, const vfmt_frame* out);
void sse2_vfmt_bgr2yuv_rgb24(const vfmt_frame* in, const vfmt_frame* out);
void sse2_vfmt_bgr2yuv_rgb565(const vfmt_frame* in, const vfmt_frame* out);
void sse2_vfmt_yuv2bgr_rgb32(const vfmt_frame* in, const vfmt_frame* out);
void sse2_vfmt_yuv2bgr_rgb24(const vfmt_frame* in, const vfmt_frame* out);
void sse2_vfmt_yuv2bgr_rgb565(const vfmt_frame* in, const vfmt_frame* out);

void ssse3_vfmt_bgr2yuv_bgr32_up(const vfmt_frame* in, const vfmt_frame* out);
void ssse3_vfmt_bgr2yuv_bgr24_up(const vfmt_frame* in, const vfmt_frame* out);
void ssse3_vfmt_yuv2bgr_bgr24_up(const vfmt_frame* in, const vfmt_frame* out);
void ssse3_vfmt_bgr2yuv_rgb32(const vfmt_frame* in, const vfmt_frame* out);
void ssse3_vfmt_bgr2yuv_rgb24(const vfmt_frame* in, const vfmt_frame* out);
void ssse3_vfmt_yuv2bgr_rgb24(const vfmt_frame* in, const vfmt_frame* out);

// Scalar models of the SSE2 colour arithmetic, for the kernel checker.
void vfmt_bgr2yuv_bgr32_up_model(const vfmt_frame* in, const vfmt_frame* out);
void vfmt_bgr2yuv_bgr24_up_model(const vfmt_frame* in, const vfmt_frame* out);
void vfmt_bgr2yuv_rgb565_up_model(const vfmt_frame* in, const vfmt_frame* out);
void vfmt_yuv2bgr_bgr32_up_model(const vfmt_frame* in, const vfmt_frame* out);
void vfmt_yuv2bgr_bgr24_up_model(const vfmt_frame* in, const vfmt_frame* out);
void vfmt_yuv2bgr_rgb565_up_model(const vfmt_frame* in, const vfmt_frame* out);

// Per-pixel arithmetic, shared by the kernels and the tests.
inline uint8_t vfmt_clip8(int v) {
  return static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v);
}

// Reference: the packed word of one pixel.
inline uint32_t vfmt_bgr2yuv_word(int r, int g, int b) {
  return vfmt_bgr2yuv_tables[0][r] + vfmt_bgr2yuv_tables[1][g] + vfmt_bgr2yuv_tables[2][b];
}
inline uint32_t vfmt_rgb565_word(uint16_t w) {
  return vfmt_bgr2yuv_tables[3][w & 0xff] + vfmt_bgr2yuv_tables[4][w >> 8];
}
// Reference: one output pixel.
void vfmt_yuv2bgr_pixel(int y, int u, int v, uint8_t* b, uint8_t* g, uint8_t* r);

// SSE2 formulas.
inline int vfmt_sse2_y(int b, int g, int r) {
  return (29 * b + 150 * g + 77 * r) >> 8;
}
inline int vfmt_sse2_u(int b, int g, int r) {
  return vfmt_clip8(((128 * b - 85 * g - 43 * r) >> 8) + 128);
}
inline int vfmt_sse2_v(int b, int g, int r) {
  return vfmt_clip8(((-21 * b - 107 * g + 128 * r) >> 8) + 128);
}
inline void vfmt_sse2_yuv2bgr_pixel(int y, int u, int v, uint8_t* b, uint8_t* g, uint8_t* r) {
  *b = vfmt_clip8((64 * y + 113 * (u - 128)) >> 6);
  *g = vfmt_clip8((64 * y - 22 * (u - 128) - 46 * (v - 128)) >> 6);
  *r = vfmt_clip8((64 * y + 90 * (v - 128)) >> 6);
}

// Stored row of picture row r of an RGB input: bottom-up layouts count crop_top
// from the top of the picture too.
inline const uint8_t* vfmt_rgb_row(const vfmt_frame* in, const vfmt_geom& g, int bpp,
                                   bool bottom_up, int r) {
  const int stored = bottom_up ? g.height - 1 - g.ct - r : g.ct + r;
  return in->payload + static_cast<size_t>(stored) * g.width * bpp +
         static_cast<size_t>(g.cl) * bpp;
}
inline uint8_t* vfmt_rgb_out_row(const vfmt_frame* out, int vh, int bpp, bool bottom_up, int r) {
  const int stored = bottom_up ? vh - 1 - r : r;
  return out->payload + static_cast<size_t>(stored) * out->info->width * bpp;
}

// Row pair p of an RGB picture going to layout 0: its two source rows and the
// luma rows and chroma rows they make.
struct vfmt_rgb_pair {
  const uint8_t* s0;
  const uint8_t* s1;
  uint8_t *y0, *y1, *u, *v;
};
inline vfmt_rgb_pair vfmt_rgb_pair_rows(const vfmt_frame* in, const vfmt_geom& g,
                                        const vfmt_yuv_side& o, int bpp, bool bottom_up, int p) {
  int r0, r1;
  vfmt_pair_rows(p, g.vh, g.interlaced, &r0, &r1);
  return {vfmt_rgb_row(in, g, bpp, bottom_up, r0),
          vfmt_rgb_row(in, g, bpp, bottom_up, r1),
          o.y + r0 * o.y_stride,
          o.y + r1 * o.y_stride,
          o.u + p * o.uv_stride,
          o.v + p * o.uv_stride};
}
