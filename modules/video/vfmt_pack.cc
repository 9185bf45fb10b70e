/*
 * Moves luma and chroma samples between layout 0 and the planar, semi-planar and packed 4:2:2
 * layouts, and directly among layouts 3..7, without changing their values. Templates take the byte
 * order as parameters, and thin named wrappers instantiate them for the table's slots. Input is
 * read from the visible origin that the crop gives. Packed rows each carry chroma while 4:2:0 rows
 * share it in pairs, so the row helpers decide which rows belong together, and they answer
 * differently for interlaced frames.
 */
#include "modules/video/vfmt_pack.h"

#include <cstring>

void vfmt_copy_plane_c(const uint8_t* src, ptrdiff_t src_stride, uint8_t* dst, ptrdiff_t dst_stride,
                       int width, int rows) {
  // Strides may exceed the width; the bytes between rows are left untouched. memcpy requires that
  // source and destination rows do not overlap.
  for (int r = 0; r < rows; ++r, src += src_stride, dst += dst_stride)
    std::memcpy(dst, src, static_cast<size_t>(width));
}

namespace {

// NV12 (kSwap false) and NV21 (true) to layout 0. Chroma pairs start at pair
// crop_left / 2, matching the chroma origin of layout 0.
template <bool kSwap>
void semi_to_yuv420(const vfmt_frame* in, const vfmt_frame* out) {
  const vfmt_geom g = vfmt_geom_of(in);
  const vfmt_yuv_side o = vfmt_yuv420_side(out);
  const uint8_t* src = in->payload;
  vfmt_copy_plane_c(src + static_cast<size_t>(g.ct) * g.width + g.cl, g.width, o.y, o.y_stride,
                    g.vw, g.vh);
  // The chroma plane starts after the full buffer height, not the visible one, and its rows are
  // also g.width bytes because U and V interleave. Halving before doubling keeps the start on the
  // first byte of a pair: crop_left 5 gives byte 4.
  const uint8_t* c = src + static_cast<size_t>(g.width) * g.height +
                     static_cast<size_t>(g.ct / 2) * g.width + 2 * (g.cl / 2);
  // Both sides are 4:2:0, so chroma rows map one to one and interlacing needs no special case.
  for (int j = 0; j < g.vh / 2; ++j, c += g.width) {
    uint8_t* u = o.u + j * o.uv_stride;
    uint8_t* v = o.v + j * o.uv_stride;
    for (int i = 0; i < g.vw / 2; ++i) {
      u[i] = c[2 * i + (kSwap ? 1 : 0)];
      v[i] = c[2 * i + (kSwap ? 0 : 1)];
    }
  }
}

// Packed 4:2:2 to layout 0: kY is the byte of the first luma sample in a
// pixel pair, kU and kV the chroma bytes of a 4-byte group. Chroma comes from
// the first row of each row pair.
template <int kY, int kU, int kV>
void packed_to_yuv420(const vfmt_frame* in, const vfmt_frame* out) {
  const vfmt_geom g = vfmt_geom_of(in);
  const vfmt_yuv_side o = vfmt_yuv420_side(out);
  for (int r = 0; r < g.vh; ++r) {
    // For UYVY (kY 1) with crop_left 2 this starts at byte 5, and the loop then takes bytes 5, 7,
    // 9 and so on.
    const uint8_t* s = vfmt_packed_row(in, g, r) + 2 * g.cl + kY;
    uint8_t* y = o.y + r * o.y_stride;
    for (int c = 0; c < g.vw; ++c) y[c] = s[2 * c];
  }
  for (int p = 0; p < g.vh / 2; ++p) {
    int r0, r1;
    // An interlaced picture of 8 rows pairs 0 with 2, 1 with 3, 4 with 6 and 5 with 7, so chroma
    // is taken from rows 0, 1, 4 and 5 and each field keeps its own.
    vfmt_pair_rows(p, g.vh, g.interlaced, &r0, &r1);
    // Chroma starts at a whole 4-byte group: crop_left 3 gives byte 4, although luma starts at
    // pixel 3, byte 6.
    const uint8_t* s = vfmt_packed_row(in, g, r0) + 4 * (g.cl / 2);
    uint8_t* u = o.u + p * o.uv_stride;
    uint8_t* v = o.v + p * o.uv_stride;
    for (int j = 0; j < g.vw / 2; ++j) {
      u[j] = s[4 * j + kU];
      v[j] = s[4 * j + kV];
    }
  }
}

// Layout 0 to NV12 (kSwap false) or NV21 (true).
template <bool kSwap>
void yuv420_to_semi(const vfmt_frame* in, const vfmt_frame* out) {
  const vfmt_geom g = vfmt_geom_of(in);
  const vfmt_yuv_side s = vfmt_yuv420_side(in);
  // The output pitch is the output's buffer width, which may differ from the visible width g.vw.
  const int e = out->info->width;
  vfmt_copy_plane_c(s.y, s.y_stride, out->payload, e, g.vw, g.vh);
  uint8_t* c = vfmt_semi_chroma(out, g.vh);
  for (int j = 0; j < g.vh / 2; ++j, c += e) {
    const uint8_t* u = s.u + j * s.uv_stride;
    const uint8_t* v = s.v + j * s.uv_stride;
    for (int i = 0; i < g.vw / 2; ++i) {
      c[2 * i + (kSwap ? 1 : 0)] = u[i];
      c[2 * i + (kSwap ? 0 : 1)] = v[i];
    }
  }
}

// Layout 0 to packed 4:2:2; both rows of a pair repeat the pair's chroma.
template <int kY, int kU, int kV>
void yuv420_to_packed(const vfmt_frame* in, const vfmt_frame* out) {
  const vfmt_geom g = vfmt_geom_of(in);
  const vfmt_yuv_side s = vfmt_yuv420_side(in);
  const size_t pitch = 2 * static_cast<size_t>(out->info->width);
  for (int r = 0; r < g.vh; ++r) {
    // Inverse of the pairing used on the way in: in an interlaced picture of 8 rows, row 6 takes
    // chroma row 2, the one it shares with row 4; progressive, it would take row 3.
    const int cr = vfmt_chroma_row(r, g.vh, g.interlaced);
    const uint8_t* y = s.y + r * s.y_stride;
    const uint8_t* u = s.u + cr * s.uv_stride;
    const uint8_t* v = s.v + cr * s.uv_stride;
    uint8_t* d = out->payload + r * pitch;
    for (int j = 0; j < g.vw / 2; ++j, d += 4) {
      d[kY] = y[2 * j];
      d[kY + 2] = y[2 * j + 1];
      d[kU] = u[j];
      d[kV] = v[j];
    }
  }
}

}  // namespace

void vfmt_nv12_to_yuv420_c(const vfmt_frame* in, const vfmt_frame* out) {
  semi_to_yuv420<false>(in, out);
}
void vfmt_nv21_to_yuv420_c(const vfmt_frame* in, const vfmt_frame* out) {
  semi_to_yuv420<true>(in, out);
}
void vfmt_yuy2_to_yuv420_c(const vfmt_frame* in, const vfmt_frame* out) {
  // The arguments are byte offsets in a 4-byte group: YUY2 is Y U Y V, so luma sits at 0 and 2, U
  // at 1 and V at 3.
  packed_to_yuv420<0, 1, 3>(in, out);
}
void vfmt_yvyu_to_yuv420_c(const vfmt_frame* in, const vfmt_frame* out) {
  packed_to_yuv420<0, 3, 1>(in, out);
}
void vfmt_uyvy_to_yuv420_c(const vfmt_frame* in, const vfmt_frame* out) {
  packed_to_yuv420<1, 0, 2>(in, out);
}
void vfmt_yuv420_to_i420_c(const vfmt_frame* in, const vfmt_frame* out) {
  vfmt_yuv420_to_planar<false, vfmt_copy_plane_c>(in, out);
}
void vfmt_yuv420_to_yv12_c(const vfmt_frame* in, const vfmt_frame* out) {
  vfmt_yuv420_to_planar<true, vfmt_copy_plane_c>(in, out);
}
void vfmt_yuv420_to_nv12_c(const vfmt_frame* in, const vfmt_frame* out) {
  yuv420_to_semi<false>(in, out);
}
void vfmt_yuv420_to_nv21_c(const vfmt_frame* in, const vfmt_frame* out) {
  yuv420_to_semi<true>(in, out);
}
void vfmt_yuv420_to_yuy2_c(const vfmt_frame* in, const vfmt_frame* out) {
  yuv420_to_packed<0, 1, 3>(in, out);
}
void vfmt_yuv420_to_yvyu_c(const vfmt_frame* in, const vfmt_frame* out) {
  yuv420_to_packed<0, 3, 1>(in, out);
}
void vfmt_yuv420_to_uyvy_c(const vfmt_frame* in, const vfmt_frame* out) {
  yuv420_to_packed<1, 0, 2>(in, out);
}

namespace {

// One pass between layouts 3..7: per row pair, both luma rows and the pair's
// chroma, moved byte by byte.
template <int kIn, int kOut>
void repack_c(const vfmt_frame* in, const vfmt_frame* out) {
  // Both forms are compile-time constants, so the layout tests inside the pixel loop can be
  // resolved per instantiation.
  static constexpr vfmt_repack_form a = vfmt_repack_form_of(kIn), b = vfmt_repack_form_of(kOut);
  const vfmt_geom g = vfmt_geom_of(in);
  for (int p = 0; p < g.vh / 2; ++p) {
    const vfmt_repack_rows r = vfmt_repack_pair(in, kIn, out, kOut, g, p);
    for (int c = 0; c < g.vw; ++c) {
      const int j = c / 2;
      // Luma of both rows, and chroma pair j in U, V order.
      const uint8_t y0 = a.packed ? r.in0[2 * c + a.luma] : r.in0[c];
      const uint8_t y1 = a.packed ? r.in1[2 * c + a.luma] : r.in1[c];
      // In a packed group chroma takes the bytes luma does not: offsets 1 and 3 for YUY2 and YVYU,
      // 0 and 2 for UYVY. Both pixels of a pair compute the same j and so read the same chroma.
      const uint8_t* q = r.in_chroma + (a.packed ? 4 * j + 1 - a.luma : 2 * j);
      const uint8_t first = q[0], second = a.packed ? q[2] : q[1];
      const uint8_t u = a.u_first ? first : second, v = a.u_first ? second : first;
      if (b.packed) {
        r.out0[2 * c + b.luma] = y0;
        r.out1[2 * c + b.luma] = y1;
        // Even columns carry the first chroma sample of the pair and odd columns the second. For
        // YVYU output, column 4 puts V at byte 9 and column 5 puts U at byte 11.
        const uint8_t chroma = (c & 1) == 0 ? (b.u_first ? u : v) : (b.u_first ? v : u);
        r.out0[2 * c + 1 - b.luma] = chroma;
        r.out1[2 * c + 1 - b.luma] = chroma;
      } else {
        r.out0[c] = y0;
        r.out1[c] = y1;
        // A semi-planar pair covers two columns, so it is written once, on the even one.
        if ((c & 1) == 0) {
          r.out_chroma[2 * j] = b.u_first ? u : v;
          r.out_chroma[2 * j + 1] = b.u_first ? v : u;
        }
      }
    }
  }
}

// The installer takes a class template as its parameter, which a function template cannot be,
// hence this wrapper.
template <int kIn, int kOut>
struct repack_c_kernel {
  static void run(const vfmt_frame* in, const vfmt_frame* out) { repack_c<kIn, kOut>(in, out); }
};

}  // namespace

void vfmt_install_repack_c(vfmt_func_table* t) {
  // The installer skips pairs with equal layouts, so clearing first is what leaves the diagonal
  // null whatever the table held before.
  for (auto& row : t->repack)
    for (auto& f : row) f = nullptr;
  vfmt_repack_install<repack_c_kernel>(t);
}
