#include "modules/video/vfmt_color.h"

#include <cmath>
#include <mutex>

#include "modules/video/vfmt_pack.h"

// Each vfmt_bgr2yuv_tables entry packs three fields that sums of up to six
// entries never carry across: bits 0..10 four times the luma contribution,
// bits 11..21 twice the U contribution (quarter units) plus a bias, bits
// 22..31 the same for V. The biases of one pixel add up to 256, so two pixels
// carry the +128 chroma offset. Factors: BT.601 full range.
uint32_t vfmt_bgr2yuv_tables[5][256];
// vfmt_yuv2bgr_tables: B in bits 22..31, G in 11..20, R in 0..9, each in half
// units with a bias of 512 marking an in-range value.
uint32_t vfmt_yuv2bgr_tables[3][256];

namespace {

int round_half_up(double v) {
  return static_cast<int>(std::floor(v + 0.5));
}

uint32_t pack_bgr2yuv(int y4, int uq, int vq) {
  return static_cast<uint32_t>(y4) + static_cast<uint32_t>(uq) * 2048u +
         static_cast<uint32_t>(vq) * 4194304u;
}

void fill_color_tables() {
  for (int x = 0; x < 256; ++x) {
    vfmt_bgr2yuv_tables[0][x] =
        pack_bgr2yuv(round_half_up(1.196 * x), 87 + round_half_up(-0.337472 * x), x);
    vfmt_bgr2yuv_tables[1][x] =
        pack_bgr2yuv(round_half_up(2.348 * x), 169 + round_half_up(-0.662528 * x),
                     214 + round_half_up(-0.837376 * x));
    vfmt_bgr2yuv_tables[2][x] =
        pack_bgr2yuv(round_half_up(0.456 * x), x, 42 + round_half_up(-0.162624 * x));
    const int lb = (x & 31) * 8, lg = (x >> 5) * 4;
    vfmt_bgr2yuv_tables[3][x] =
        pack_bgr2yuv(round_half_up(0.456 * lb + 2.348 * lg), 21 + round_half_up(lb - 0.662528 * lg),
                     68 + round_half_up(-0.162624 * lb - 0.837376 * lg));
    const int hr = (x >> 3) * 8, hg = (x & 7) * 32;
    vfmt_bgr2yuv_tables[4][x] = pack_bgr2yuv(round_half_up(1.196 * hr + 2.348 * hg),
                                             235 + round_half_up(-0.337472 * hr - 0.662528 * hg),
                                             188 + round_half_up(hr - 0.837376 * hg));

    const int c = x - 128;
    vfmt_yuv2bgr_tables[0][x] = static_cast<uint32_t>(x) * 8392706u;
    vfmt_yuv2bgr_tables[1][x] = (static_cast<uint32_t>(512 + round_half_up(3.544 * c)) << 22) +
                                (static_cast<uint32_t>(256 + round_half_up(-0.688272 * c)) << 11);
    vfmt_yuv2bgr_tables[2][x] = (static_cast<uint32_t>(256 + round_half_up(-1.428272 * c)) << 11) +
                                static_cast<uint32_t>(512 + round_half_up(2.804 * c));
  }
}

// Pixel formats of the RGB layouts.
enum class Px { kBgr32, kBgr24, kRgb565, kRgb32, kRgb24 };

template <Px P>
constexpr int bytes_per_pixel() {
  return P == Px::kBgr32 || P == Px::kRgb32 ? 4 : P == Px::kRgb565 ? 2 : 3;
}

template <Px P>
inline void read_pixel(const uint8_t* p, int* r, int* g, int* b) {
  if constexpr (P == Px::kRgb565) {
    const int w = p[0] | (p[1] << 8);
    *r = (w >> 11) << 3;
    *g = ((w >> 5) & 63) << 2;
    *b = (w & 31) << 3;
  } else if constexpr (P == Px::kBgr32 || P == Px::kBgr24) {
    *b = p[0], *g = p[1], *r = p[2];
  } else {
    *r = p[0], *g = p[1], *b = p[2];
  }
}

template <Px P>
inline uint32_t table_word(const uint8_t* p) {
  if constexpr (P == Px::kRgb565) {
    return vfmt_bgr2yuv_tables[3][p[0]] + vfmt_bgr2yuv_tables[4][p[1]];
  } else if constexpr (P == Px::kBgr32 || P == Px::kBgr24) {
    return vfmt_bgr2yuv_word(p[2], p[1], p[0]);
  } else {
    return vfmt_bgr2yuv_word(p[0], p[1], p[2]);
  }
}

template <Px P>
inline void write_pixel(uint8_t* p, uint8_t b, uint8_t g, uint8_t r) {
  if constexpr (P == Px::kRgb565) {
    const int w = ((r >> 3) << 11) | ((g >> 2) << 5) | (b >> 3);
    p[0] = static_cast<uint8_t>(w);
    p[1] = static_cast<uint8_t>(w >> 8);
  } else if constexpr (P == Px::kBgr32 || P == Px::kBgr24) {
    p[0] = b, p[1] = g, p[2] = r;
    if constexpr (P == Px::kBgr32) p[3] = 255;
  } else {
    p[0] = r, p[1] = g, p[2] = b;
    if constexpr (P == Px::kRgb32) p[3] = 255;
  }
}

// Reference RGB to layout 0: luma of every pixel; chroma of column pair j is
// the average of the even column's two rows.
template <Px P, bool kUp>
void bgr2yuv_ref(const vfmt_frame* in, const vfmt_frame* out) {
  constexpr int bpp = bytes_per_pixel<P>();
  const vfmt_geom g = vfmt_geom_of(in);
  const vfmt_yuv_side o = vfmt_yuv420_side(out);
  for (int p = 0; p < g.vh / 2; ++p) {
    const vfmt_rgb_pair r = vfmt_rgb_pair_rows(in, g, o, bpp, kUp, p);
    const uint8_t *s0 = r.s0, *s1 = r.s1;
    uint8_t *y0 = r.y0, *y1 = r.y1, *u = r.u, *v = r.v;
    for (int j = 0; j < g.vw / 2; ++j) {
      const int c = 2 * j;
      const uint32_t w0 = table_word<P>(s0 + c * bpp);
      const uint32_t w1 = table_word<P>(s1 + c * bpp);
      y0[c] = static_cast<uint8_t>((w0 & 2047) >> 2);
      y1[c] = static_cast<uint8_t>((w1 & 2047) >> 2);
      const uint32_t t = (w0 & ~2047u) + w1;
      u[j] = static_cast<uint8_t>((t >> 13) & 255);
      v[j] = static_cast<uint8_t>(t >> 24);
      y0[c + 1] = static_cast<uint8_t>((table_word<P>(s0 + (c + 1) * bpp) & 2047) >> 2);
      y1[c + 1] = static_cast<uint8_t>((table_word<P>(s1 + (c + 1) * bpp) & 2047) >> 2);
    }
  }
}

// The SSE2 arithmetic in scalar form: chroma from the odd column of the
// pair's first row.
template <Px P, bool kUp>
void bgr2yuv_model(const vfmt_frame* in, const vfmt_frame* out) {
  constexpr int bpp = bytes_per_pixel<P>();
  const vfmt_geom g = vfmt_geom_of(in);
  const vfmt_yuv_side o = vfmt_yuv420_side(out);
  for (int p = 0; p < g.vh / 2; ++p) {
    int rows[2];
    vfmt_pair_rows(p, g.vh, g.interlaced, &rows[0], &rows[1]);
    for (int k = 0; k < 2; ++k) {
      const uint8_t* s = vfmt_rgb_row(in, g, bpp, kUp, rows[k]);
      uint8_t* y = o.y + rows[k] * o.y_stride;
      for (int c = 0; c < g.vw; ++c) {
        int r, gg, b;
        read_pixel<P>(s + c * bpp, &r, &gg, &b);
        y[c] = static_cast<uint8_t>(vfmt_sse2_y(b, gg, r));
        if (k == 0 && (c & 1)) {
          o.u[p * o.uv_stride + c / 2] = static_cast<uint8_t>(vfmt_sse2_u(b, gg, r));
          o.v[p * o.uv_stride + c / 2] = static_cast<uint8_t>(vfmt_sse2_v(b, gg, r));
        }
      }
    }
  }
}

// One pixel from its packed word W = TY[y] + TU[u] + TV[v].
inline void yuv2bgr_word(uint32_t w, int y, int u, int v, uint8_t* b, uint8_t* g, uint8_t* r) {
  // All three bias bits set: every component is in range (the B field's
  // overflow above bit 31 is lost, which clears its bias bit too).
  if ((w & 0x80100200u) == 0x80100200u) {
    *b = static_cast<uint8_t>(w >> 23);
    *g = static_cast<uint8_t>(w >> 12);
    *r = static_cast<uint8_t>(w >> 1);
    return;
  }
  // Out of range somewhere: the side follows from the unclipped values,
  // Y + floor(rX / 2), with the rounded terms taken back from the tables.
  const uint32_t tu = vfmt_yuv2bgr_tables[1][u], tv = vfmt_yuv2bgr_tables[2][v];
  const int rb = static_cast<int>((tu >> 22) & 1023) - 512;
  const int rg = static_cast<int>((tu >> 11) & 1023) + static_cast<int>((tv >> 11) & 1023) - 512;
  const int rr = static_cast<int>(tv & 1023) - 512;
  *b = vfmt_clip8(y + (rb >> 1));
  *g = vfmt_clip8(y + (rg >> 1));
  *r = vfmt_clip8(y + (rr >> 1));
}

// Layout 0 to RGB: each chroma sample covers two columns of both rows of its
// pair. kReference picks the table arithmetic, else the SSE2 formula.
template <Px P, bool kUp, bool kReference>
void yuv2bgr(const vfmt_frame* in, const vfmt_frame* out) {
  constexpr int bpp = bytes_per_pixel<P>();
  const vfmt_geom g = vfmt_geom_of(in);
  const vfmt_yuv_side s = vfmt_yuv420_side(in);
  for (int r = 0; r < g.vh; ++r) {
    const int cr = vfmt_chroma_row(r, g.vh, g.interlaced);
    const uint8_t* y = s.y + r * s.y_stride;
    const uint8_t* u = s.u + cr * s.uv_stride;
    const uint8_t* v = s.v + cr * s.uv_stride;
    uint8_t* d = vfmt_rgb_out_row(out, g.vh, bpp, kUp, r);
    for (int j = 0; j < g.vw / 2; ++j, d += 2 * bpp) {
      uint8_t b, gg, rr;
      if constexpr (kReference) {
        // the pixel pair shares TU[u] + TV[v]
        const uint32_t tuv = vfmt_yuv2bgr_tables[1][u[j]] + vfmt_yuv2bgr_tables[2][v[j]];
        yuv2bgr_word(vfmt_yuv2bgr_tables[0][y[2 * j]] + tuv, y[2 * j], u[j], v[j], &b, &gg, &rr);
        write_pixel<P>(d, b, gg, rr);
        yuv2bgr_word(vfmt_yuv2bgr_tables[0][y[2 * j + 1]] + tuv, y[2 * j + 1], u[j], v[j], &b, &gg,
                     &rr);
        write_pixel<P>(d + bpp, b, gg, rr);
      } else {
        vfmt_sse2_yuv2bgr_pixel(y[2 * j], u[j], v[j], &b, &gg, &rr);
        write_pixel<P>(d, b, gg, rr);
        vfmt_sse2_yuv2bgr_pixel(y[2 * j + 1], u[j], v[j], &b, &gg, &rr);
        write_pixel<P>(d + bpp, b, gg, rr);
      }
    }
  }
}

}  // namespace

void vfmt_yuv2bgr_pixel(int y, int u, int v, uint8_t* b, uint8_t* g, uint8_t* r) {
  yuv2bgr_word(vfmt_yuv2bgr_tables[0][y] + vfmt_yuv2bgr_tables[1][u] + vfmt_yuv2bgr_tables[2][v], y,
               u, v, b, g, r);
}

void vfmt_init_color_tables() {
  static std::once_flag once;
  std::call_once(once, fill_color_tables);
}

void vfmt_bgr2yuv_bgr32_up_c(const vfmt_frame* in, const vfmt_frame* out) {
  bgr2yuv_ref<Px::kBgr32, true>(in, out);
}
void vfmt_bgr2yuv_bgr24_up_c(const vfmt_frame* in, const vfmt_frame* out) {
  bgr2yuv_ref<Px::kBgr24, true>(in, out);
}
void vfmt_bgr2yuv_rgb565_up_c(const vfmt_frame* in, const vfmt_frame* out) {
  bgr2yuv_ref<Px::kRgb565, true>(in, out);
}
void vfmt_bgr2yuv_rgb32_c(const vfmt_frame* in, const vfmt_frame* out) {
  bgr2yuv_ref<Px::kRgb32, false>(in, out);
}
void vfmt_bgr2yuv_rgb24_c(const vfmt_frame* in, const vfmt_frame* out) {
  bgr2yuv_ref<Px::kRgb24, false>(in, out);
}
void vfmt_bgr2yuv_rgb565_c(const vfmt_frame* in, const vfmt_frame* out) {
  bgr2yuv_ref<Px::kRgb565, false>(in, out);
}
void vfmt_yuv2bgr_bgr32_up_c(const vfmt_frame* in, const vfmt_frame* out) {
  yuv2bgr<Px::kBgr32, true, true>(in, out);
}
void vfmt_yuv2bgr_bgr24_up_c(const vfmt_frame* in, const vfmt_frame* out) {
  yuv2bgr<Px::kBgr24, true, true>(in, out);
}
void vfmt_yuv2bgr_rgb565_up_c(const vfmt_frame* in, const vfmt_frame* out) {
  yuv2bgr<Px::kRgb565, true, true>(in, out);
}
void vfmt_yuv2bgr_rgb32_c(const vfmt_frame* in, const vfmt_frame* out) {
  yuv2bgr<Px::kRgb32, false, true>(in, out);
}
void vfmt_yuv2bgr_rgb24_c(const vfmt_frame* in, const vfmt_frame* out) {
  yuv2bgr<Px::kRgb24, false, true>(in, out);
}
void vfmt_yuv2bgr_rgb565_c(const vfmt_frame* in, const vfmt_frame* out) {
  yuv2bgr<Px::kRgb565, false, true>(in, out);
}

void vfmt_bgr2yuv_bgr32_up_model(const vfmt_frame* in, const vfmt_frame* out) {
  bgr2yuv_model<Px::kBgr32, true>(in, out);
}
void vfmt_bgr2yuv_bgr24_up_model(const vfmt_frame* in, const vfmt_frame* out) {
  bgr2yuv_model<Px::kBgr24, true>(in, out);
}
void vfmt_bgr2yuv_rgb565_up_model(const vfmt_frame* in, const vfmt_frame* out) {
  bgr2yuv_model<Px::kRgb565, true>(in, out);
}
void vfmt_yuv2bgr_bgr32_up_model(const vfmt_frame* in, const vfmt_frame* out) {
  yuv2bgr<Px::kBgr32, true, false>(in, out);
}
void vfmt_yuv2bgr_bgr24_up_model(const vfmt_frame* in, const vfmt_frame* out) {
  yuv2bgr<Px::kBgr24, true, false>(in, out);
}
void vfmt_yuv2bgr_rgb565_up_model(const vfmt_frame* in, const vfmt_frame* out) {
  yuv2bgr<Px::kRgb565, true, false>(in, out);
}
