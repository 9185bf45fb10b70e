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

// The repacking kernels between layouts 3..7 (vfmt_func_table::repack).
void vfmt_install_repack_c(vfmt_func_table* t);
void vfmt_install_repack_sse2(vfmt_func_table* t);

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

// The byte order of a semi-planar or packed 4:2:2 layout (3..7): where luma
// sits in a packed pixel pair, and whether chroma comes U first.
struct vfmt_repack_form {
  bool packed;   // layouts 5..7
  int luma;      // packed: byte of the first luma sample in a pixel pair
  bool u_first;  // the chroma pair order: U, V (NV12, YUY2, UYVY)
};
constexpr vfmt_repack_form vfmt_repack_form_of(int layout) {
  return layout == VELA_VIDEO_NV12   ? vfmt_repack_form{false, 0, true}
         : layout == VELA_VIDEO_NV21 ? vfmt_repack_form{false, 0, false}
         : layout == VELA_VIDEO_YUY2 ? vfmt_repack_form{true, 0, true}
         : layout == VELA_VIDEO_YVYU ? vfmt_repack_form{true, 0, false}
                                     : vfmt_repack_form{true, 1, true};
}

// Row pair p of a repack: the luma rows of both frames and the input's and
// output's chroma rows, each at its visible left edge. A packed input's
// chroma comes from the pair's first row; a packed output's rows repeat it.
struct vfmt_repack_rows {
  const uint8_t *in0, *in1, *in_chroma;  // packed: byte 0 of the pixel pair / group
  uint8_t *out0, *out1, *out_chroma;
};
inline vfmt_repack_rows vfmt_repack_pair(const vfmt_frame* in, int in_layout, const vfmt_frame* out,
                                         int out_layout, const vfmt_geom& g, int p) {
  int r0, r1;
  vfmt_pair_rows(p, g.vh, g.interlaced, &r0, &r1);
  vfmt_repack_rows r;
  if (vfmt_repack_form_of(in_layout).packed) {
    r.in0 = vfmt_packed_row(in, g, r0) + 2 * g.cl;
    r.in1 = vfmt_packed_row(in, g, r1) + 2 * g.cl;
    r.in_chroma = vfmt_packed_row(in, g, r0) + 4 * (g.cl / 2);
  } else {
    const uint8_t* y = in->payload + static_cast<size_t>(g.ct) * g.width + g.cl;
    r.in0 = y + static_cast<size_t>(r0) * g.width;
    r.in1 = y + static_cast<size_t>(r1) * g.width;
    r.in_chroma = in->payload + vfmt_luma_bytes(g.width, g.height) +
                  static_cast<size_t>(g.ct / 2 + p) * g.width + 2 * (g.cl / 2);
  }
  const size_t e = static_cast<size_t>(out->info->width);
  if (vfmt_repack_form_of(out_layout).packed) {
    r.out0 = out->payload + r0 * 2 * e;
    r.out1 = out->payload + r1 * 2 * e;
    r.out_chroma = nullptr;
  } else {
    r.out0 = out->payload + r0 * e;
    r.out1 = out->payload + r1 * e;
    r.out_chroma = vfmt_semi_chroma(out, g.vh) + p * e;
  }
  return r;
}

// Stores K<a, b>::run for every pair of the layouts 3..7 into t->repack.
template <template <int, int> class K, int kIn, int kOut>
void vfmt_repack_install_one(vfmt_func_table* t) {
  if constexpr (kIn != kOut)
    t->repack[kIn - VFMT_REPACK_FIRST][kOut - VFMT_REPACK_FIRST] = K<kIn, kOut>::run;
}
template <template <int, int> class K, int kIn>
void vfmt_repack_install_row(vfmt_func_table* t) {
  vfmt_repack_install_one<K, kIn, 3>(t);
  vfmt_repack_install_one<K, kIn, 4>(t);
  vfmt_repack_install_one<K, kIn, 5>(t);
  vfmt_repack_install_one<K, kIn, 6>(t);
  vfmt_repack_install_one<K, kIn, 7>(t);
}
template <template <int, int> class K>
void vfmt_repack_install(vfmt_func_table* t) {
  vfmt_repack_install_row<K, 3>(t);
  vfmt_repack_install_row<K, 4>(t);
  vfmt_repack_install_row<K, 5>(t);
  vfmt_repack_install_row<K, 6>(t);
  vfmt_repack_install_row<K, 7>(t);
}
