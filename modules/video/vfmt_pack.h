// Repacking kernels of the format converter: plane copy, semi-planar, planar
// and packed 4:2:2 layouts to and from layout 0. Every SSE2 version gives the
// same bytes as its reference version.
#pragma once

#include "modules/video/vfmt_kernels.h"

void vfmt_copy_plane_c(const uint8_t* src, ptrdiff_t src_stride, uint8_t* dst, ptrdiff_t dst_stride,
                       int width, int rows);
void vfmt_nv12_to_yuv420_c(const vfmt_frame* in, const vfmt_frame* out);
void vfmt_nv21_to_yuv420_c(const vfmt_frame* in, const vfmt_frame* out);
void vfmt_yuy2_to_yuv420_c(const vfmt_frame* in, const vfmt_frame* out);
void vfmt_yvyu_to_yuv420_c(const vfmt_frame* in, const vfmt_frame* out);
void vfmt_uyvy_to_yuv420_c(const vfmt_frame* in, const vfmt_frame* out);
void vfmt_yuv420_to_i420_c(const vfmt_frame* in, const vfmt_frame* out);
void vfmt_yuv420_to_yv12_c(const vfmt_frame* in, const vfmt_frame* out);
void vfmt_yuv420_to_nv12_c(const vfmt_frame* in, const vfmt_frame* out);
void vfmt_yuv420_to_nv21_c(const vfmt_frame* in, const vfmt_frame* out);
void vfmt_yuv420_to_yuy2_c(const vfmt_frame* in, const vfmt_frame* out);
void vfmt_yuv420_to_yvyu_c(const vfmt_frame* in, const vfmt_frame* out);
void vfmt_yuv420_to_uyvy_c(const vfmt_frame* in, const vfmt_frame* out);

void sse2_vfmt_copy_plane(const uint8_t* src, ptrdiff_t src_stride, uint8_t* dst,
                          ptrdiff_t dst_stride, int width, int rows);
void sse2_vfmt_nv12_to_yuv420(const vfmt_frame* in, const vfmt_frame* out);
void sse2_vfmt_nv21_to_yuv420(const vfmt_frame* in, const vfmt_frame* out);
void sse2_vfmt_yuy2_to_yuv420(const vfmt_frame* in, const vfmt_frame* out);
void sse2_vfmt_yvyu_to_yuv420(const vfmt_frame* in, const vfmt_frame* out);
void sse2_vfmt_uyvy_to_yuv420(const vfmt_frame* in, const vfmt_frame* out);
void sse2_vfmt_yuv420_to_i420(const vfmt_frame* in, const vfmt_frame* out);
void sse2_vfmt_yuv420_to_yv12(const vfmt_frame* in, const vfmt_frame* out);
void sse2_vfmt_yuv420_to_nv12(const vfmt_frame* in, const vfmt_frame* out);
void sse2_vfmt_yuv420_to_nv21(const vfmt_frame* in, const vfmt_frame* out);
void sse2_vfmt_yuv420_to_yuy2(const vfmt_frame* in, const vfmt_frame* out);
void sse2_vfmt_yuv420_to_yvyu(const vfmt_frame* in, const vfmt_frame* out);
void sse2_vfmt_yuv420_to_uyvy(const vfmt_frame* in, const vfmt_frame* out);

// Where the pieces of a conversion lie, shared by both versions so that they
// cannot disagree on a plane origin or a pitch.
struct vfmt_yuv_side {
  uint8_t* y;
  uint8_t* u;
  uint8_t* v;
  ptrdiff_t y_stride, uv_stride;
};

// Visible origins of a layout-0 frame.
inline vfmt_yuv_side vfmt_yuv420_side(const vfmt_frame* f) {
  const vela_yuv420_planes p = vfmt_planes_of(f);
  const int cl = f->info->crop_left, ct = f->info->crop_top;
  vfmt_yuv_side s;
  s.y_stride = p.y_stride;
  s.uv_stride = p.uv_stride;
  s.y = p.y + static_cast<ptrdiff_t>(ct) * p.y_stride + cl;
  s.u = p.u + static_cast<ptrdiff_t>(ct / 2) * p.uv_stride + cl / 2;
  s.v = p.v + static_cast<ptrdiff_t>(ct / 2) * p.uv_stride + cl / 2;
  return s;
}

// Row r of a packed input (2 bytes a pixel), from its visible left edge.
inline const uint8_t* vfmt_packed_row(const vfmt_frame* in, const vfmt_geom& g, int r) {
  return in->payload + (static_cast<size_t>(g.ct) + r) * 2 * g.width;
}

// Layout 0 to I420 (kYv12 false) or YV12 (true): three plane copies, with the
// copy of the version that calls it.
template <bool kYv12, vfmt_copy_plane_fn kCopy>
void vfmt_yuv420_to_planar(const vfmt_frame* in, const vfmt_frame* out) {
  const vfmt_geom g = vfmt_geom_of(in);
  const vfmt_yuv_side s = vfmt_yuv420_side(in);
  const int e = out->info->width;
  uint8_t* y = out->payload;
  uint8_t* first = y + vfmt_luma_bytes(e, g.vh);
  uint8_t* second = first + vfmt_luma_bytes(e, g.vh) / 4;
  kCopy(s.y, s.y_stride, y, e, g.vw, g.vh);
  kCopy(s.u, s.uv_stride, kYv12 ? second : first, e / 2, g.vw / 2, g.vh / 2);
  kCopy(s.v, s.uv_stride, kYv12 ? first : second, e / 2, g.vw / 2, g.vh / 2);
}
