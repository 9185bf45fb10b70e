// Plane scaler: geometry, tables, the tiled pre-decimation driver and the
// reference filter passes.
#include "modules/video/vscale_plane.h"

#include <cstring>

// Resizes one 8-bit plane by optional pair averaging and two 4-tap filter passes, working from
// tables computed once per geometry. `vscale_plane_plan` fixes sizes, pass order and block
// offsets; `vscale_plane_build` allocates that single block and fills the position and weight
// tables. Each `vscale_plane_scale` call then runs source, decimated plane, intermediate plane and
// destination in turn, skipping decimation when both factors are 1. Strides are baked into the
// tables, so a changed stride needs a new scaler. The decimated, tile and intermediate buffers
// belong to the scaler, so two calls must not share one at the same time.
const int16_t vscale_filter_weights[16][4] = {
    {0, 64, 0, 0},    {0, 60, 4, 0},    {-1, 57, 9, -1},  {-1, 53, 13, -1},
    {-2, 50, 18, -2}, {-2, 46, 22, -2}, {-3, 43, 27, -3}, {-3, 39, 31, -3},
    {-4, 36, 36, -4}, {-3, 31, 39, -3}, {-3, 27, 43, -3}, {-2, 22, 46, -2},
    {-2, 18, 50, -2}, {-1, 13, 53, -1}, {-1, 9, 57, -1},  {0, 4, 60, 0},
};

namespace {

constexpr int kTileBytes = 65536;
// A full tile after its first halving is 256 rows of 256 bytes, which fills kTileBytes exactly.
constexpr int kTileStride = 256;

// The mask works only when a is a power of two.
size_t align_up(size_t v, size_t a) {
  return (v + a - 1) & ~(a - 1);
}
int align16(int v) {
  return (v + 15) & ~15;
}

// Byte clip over -256..511; the filtered value lies in -32..287 after the shift.
struct clip_table {
  uint8_t v[768];
  constexpr clip_table() : v() {
    // Index 256 stands for value 0: a sum of -32 reads entry 224 and gives 0, while 287 reads
    // entry 543 and gives 255.
    for (int i = 0; i < 768; ++i)
      v[i] = static_cast<uint8_t>(i < 256 ? 0 : i > 511 ? 255 : i - 256);
  }
};
constexpr clip_table kClip;
inline uint8_t clip_byte(int v) {
  return kClip.v[v + 256];
}

// Slot 0 does not describe destination sample 0. Both passes copy the first sample directly, so
// the slot carries the offset of the last source sample, which they copy to the last destination
// sample. The unit is 1 for columns and a stride for rows, making row positions byte offsets.
void fill_positions(int n_src, int n_dst, int unit, int32_t* pos, int16_t (*w)[4]) {
  pos[0] = (n_src - 1) * unit;
  std::memcpy(w[0], vscale_filter_weights[0], sizeof w[0]);
  for (int i = 1; i < n_dst; ++i) {
    int base, phase;
    vscale_position(i, n_src, n_dst, &base, &phase);
    pos[i] = base * unit;
    std::memcpy(w[i], vscale_filter_weights[phase], sizeof w[i]);
  }
}

void vhalve_c(const uint8_t* a, const uint8_t* b, uint8_t* out, int n) {
  for (int x = 0; x < n; ++x) out[x] = static_cast<uint8_t>((a[x] + b[x]) >> 1);
}

// Also runs in place: output x is written after inputs 2x and 2x + 1 are read, so no unread sample
// is overwritten. Any replacement passed to `vscale_decimate` must allow this too.
void hhalve_c(const uint8_t* in, uint8_t* out, int n_out) {
  for (int x = 0; x < n_out; ++x) out[x] = static_cast<uint8_t>((in[2 * x] + in[2 * x + 1]) >> 1);
}

// The width comes from the scaler and only the row count from the caller, since this pass covers
// either the rows of the first plane or the finished destination rows.
void hpass_c(const vscale_plane_scaler* s, const uint8_t* src, int sstride, uint8_t* dst,
             int dstride, int rows) {
  const int dw = s->dst_width, last = s->x_pos[0];
  for (int y = 0; y < rows; ++y) {
    const uint8_t* p = src + static_cast<ptrdiff_t>(y) * sstride;
    uint8_t* d = dst + static_cast<ptrdiff_t>(y) * dstride;
    d[0] = p[0];
    for (int j = 1; j < dw - 1; ++j) {
      const uint8_t* q = p + s->x_pos[j];
      const int16_t* w = s->x_weights[j];
      // The outer taps share one weight, so they are added before a single multiplication.
      const int v = (q[-1] + q[2]) * w[0] + q[0] * w[1] + q[1] * w[2];
      d[j] = clip_byte((v + 32) >> 6);
    }
    d[dw - 1] = p[last];
  }
}

// The stride passed in must be the one `y_pos` was built with, because the base row comes from the
// table and its neighbours from sstride.
void vpass_c(const vscale_plane_scaler* s, const uint8_t* src, int sstride, uint8_t* dst,
             int dstride, int row_len) {
  const int dh = s->dst_height;
  std::memcpy(dst, src, row_len);
  for (int j = 1; j < dh - 1; ++j) {
    const uint8_t* r1 = src + s->y_pos[j];
    const uint8_t* r0 = r1 - sstride;
    const uint8_t* r2 = r1 + sstride;
    const uint8_t* r3 = r2 + sstride;
    const int16_t* w = s->y_weights[j];
    uint8_t* d = dst + static_cast<ptrdiff_t>(j) * dstride;
    for (int x = 0; x < row_len; ++x) {
      const int v = (r0[x] + r3[x]) * w[0] + r1[x] * w[1] + r2[x] * w[2];
      d[x] = clip_byte((v + 32) >> 6);
    }
  }
  std::memcpy(dst + static_cast<ptrdiff_t>(dh - 1) * dstride, src + s->y_pos[0], row_len);
}

}  // namespace

// Going from 32 to 64 samples, i = 5 gives a = 36: base 2, phase 4, or source position 2.25. With
// both sizes at 8192 the numerator peaks at 2147221504, just within a 32-bit int, so raising the
// plan's size limit needs wider arithmetic here.
void vscale_position(int i, int n_src, int n_dst, int* base, int* phase) {
  // Centre of destination sample i in sixteenths of a source sample; the
  // division truncates towards zero, the shift and mask act on two's complement.
  const int a = (16 * ((2 * i + 1) * n_src - n_dst)) / (2 * n_dst);
  int b = a >> 4;
  // With at least four source samples, these bounds keep base - 1 and base + 2 inside the source.
  // The phase is not adjusted when the base is moved.
  if (b < 1) b = 1;
  if (b > n_src - 3) b = n_src - 3;
  *base = b;
  *phase = a & 15;
}

// 1920 to 640 halves once, to 960 with factor 2, as 960 is below 1280. Odd sizes round down: 1001
// to 250 gives factor 4, and the last source sample is never read.
void vscale_decimation(int n_src, int n_dst, int* factor, int* n_dec) {
  int e = n_src, f = 1;
  while (e >= 2 * n_dst) {
    e >>= 1;
    f <<= 1;
  }
  *factor = f;
  *n_dec = e;
}

bool vscale_plane_plan(vscale_plane_scaler* s, int sw, int sh, int dw, int dh, int src_stride,
                       int dst_stride, bool sse2, vscale_plane_layout* l) {
  // Four taps need four source samples; two destination samples hold the edges.
  if (sw < 4 || sh < 4 || dw < 2 || dh < 2 || sw > 8192 || sh > 8192 || dw > 8192 || dh > 8192)
    return false;
  if (src_stride < sw || dst_stride < dw) return false;
  // The cleared `dec` pointer matters later: `vscale_plane_scale` takes null to mean that there is
  // no decimation.
  std::memset(s, 0, sizeof *s);
  s->src_width = sw;
  s->src_height = sh;
  s->src_stride = src_stride;
  s->dst_width = dw;
  s->dst_height = dh;
  s->dst_stride = dst_stride;
  vscale_decimation(sw, dw, &s->x_factor, &s->dec_width);
  vscale_decimation(sh, dh, &s->y_factor, &s->dec_height);
  const int e = s->dec_width, g = s->dec_height;
  const bool decimating = s->x_factor > 1 || s->y_factor > 1;
  // Without decimation the first filter pass reads the caller's plane directly, so it must use the
  // caller's stride.
  s->first_stride = decimating ? align16(e) : src_stride;
  // Compares the intermediate sizes, ignoring row padding. For 1920x1080 to 1280x540, g is 540:
  // horizontal first needs 1280 * 540 = 691200 bytes, vertical first 540 * 1920 = 1036800. A tie
  // goes to horizontal first.
  s->h_first = static_cast<int64_t>(dh) * e >= static_cast<int64_t>(dw) * g;
  int inter_rows;
  if (s->h_first) {
    s->inter_stride = align16(dw);
    inter_rows = g;
    s->pass[0] = {s->first_stride, s->inter_stride, g, dw};
    s->pass[1] = {s->inter_stride, dst_stride, dh, dw};
  } else {
    s->inter_stride = align16(e);
    inter_rows = dh;
    s->pass[0] = {s->first_stride, s->inter_stride, dh, e};
    s->pass[1] = {s->inter_stride, dst_stride, dh, dw};
  }

  size_t off = align_up(sizeof(vscale_plane_scaler), 64);
  // Reserves the next aligned range and returns its offset. The record occupies the start of the
  // block, so no part gets offset 0, which is free to mean "absent".
  auto take = [&off](size_t bytes, size_t align) {
    off = align_up(off, align);
    const size_t at = off;
    off += bytes;
    return at;
  };
  l->off_x_pos = take(4u * dw, 16);
  l->off_x_w = take(8u * dw, 16);
  l->off_y_pos = take(4u * dh, 16);
  l->off_y_w = take(8u * dh, 16);
  l->off_x_w8 = l->off_y_w8 = l->off_y_row = l->off_h_cols = l->off_h_out = 0;
  if (sse2) {
    l->off_x_w8 = take(48u * dw, 16);
    l->off_y_w8 = take(48u * dh, 16);
    l->off_y_row = take(4u * dh, 16);
    l->off_h_cols = take(16u * e, 16);
    l->off_h_out = take(8u * dw, 16);
  }
  l->off_inter = take(static_cast<size_t>(s->inter_stride) * inter_rows, 64);
  l->off_dec = l->off_tile = 0;
  if (decimating) {
    l->off_dec = take(align_up(static_cast<size_t>(s->first_stride) * g, 64), 64);
    l->off_tile = take(kTileBytes, 64);
  }
  l->size = align_up(off, 64) + 64;  // slack to align the block itself
  return true;
}

vscale_plane_scaler* vscale_plane_build(vscale_alloc_fn alloc, void* user, int sw, int sh, int dw,
                                        int dh, int src_stride, int dst_stride, bool sse2) {
  vscale_plane_scaler geo;
  vscale_plane_layout l;
  // A refused geometry returns null before anything is allocated, so null alone does not tell it
  // from a failed allocation.
  if (!vscale_plane_plan(&geo, sw, sh, dw, dh, src_stride, dst_stride, sse2, &l)) return nullptr;
  void* block = alloc(user, l.size);
  if (!block) return nullptr;
  // The scaler record is the start of the block (the free entries hand the
  // record back to the allocator), so the parts are placed relative to it.
  auto* s = static_cast<vscale_plane_scaler*>(block);
  *s = geo;
  uint8_t* base = static_cast<uint8_t*>(block);
  s->x_pos = reinterpret_cast<int32_t*>(base + l.off_x_pos);
  s->x_weights = reinterpret_cast<int16_t(*)[4]>(base + l.off_x_w);
  s->y_pos = reinterpret_cast<int32_t*>(base + l.off_y_pos);
  s->y_weights = reinterpret_cast<int16_t(*)[4]>(base + l.off_y_w);
  s->inter = base + l.off_inter;
  if (l.off_dec) {
    s->dec = base + l.off_dec;
    s->tile = base + l.off_tile;
  }
  if (sse2) {
    s->x_weights8 = base + l.off_x_w8;
    s->y_weights8 = base + l.off_y_w8;
    s->y_row = reinterpret_cast<int32_t*>(base + l.off_y_row);
    s->h_cols = base + l.off_h_cols;
    s->h_out = base + l.off_h_out;
  }
  // Row offsets must use the stride of the plane the vertical pass reads: the intermediate plane
  // when it runs second, otherwise the first plane.
  const int v_unit = s->h_first ? s->inter_stride : s->first_stride;
  fill_positions(s->dec_width, dw, 1, s->x_pos, s->x_weights);
  fill_positions(s->dec_height, dh, v_unit, s->y_pos, s->y_weights);
  return s;
}

vscale_plane_scaler* vscale_plane_build_c(vscale_alloc_fn alloc, void* user, int sw, int sh, int dw,
                                          int dh, int src_stride, int dst_stride) {
  return vscale_plane_build(alloc, user, sw, sh, dw, dh, src_stride, dst_stride, false);
}

// All vertical halvings first, then all horizontal ones, tile by tile so that
// every halving after the first stays in the 64 KiB tile buffer. Tiles start
// at multiples of 256 or 512 source samples, which the factors (at most 256)
// divide, so the result equals halving the whole plane.
void vscale_decimate(const vscale_plane_scaler* s, const uint8_t* src, vscale_vhalve_fn vhalve,
                     vscale_hhalve_fn hhalve) {
  const int e = s->dec_width, g = s->dec_height, fx = s->x_factor, fy = s->y_factor;
  const ptrdiff_t ss = s->src_stride, ds = s->first_stride;
  uint8_t* dst = s->dec;
  // A single halving in one direction goes straight from source to decimated plane, without the
  // tile.
  if (fx == 1 && fy == 2) {
    for (int y = 0; y < g; ++y) vhalve(src + 2 * y * ss, src + (2 * y + 1) * ss, dst + y * ds, e);
    return;
  }
  if (fx == 2 && fy == 1) {
    for (int y = 0; y < g; ++y) hhalve(src + y * ss, dst + y * ds, e);
    return;
  }
  // Leaves out the source columns and rows that rounding down dropped.
  const int used_w = e * fx, used_h = g * fy;
  // The first halving reads the source and writes the tile, so the source tile is twice as long in
  // that direction.
  const int tw = fy > 1 ? 256 : 512, th = fy > 1 ? 512 : 256;
  uint8_t* tile = s->tile;
  const ptrdiff_t ts = kTileStride;
  for (int ty = 0; ty < used_h; ty += th) {
    const int h = used_h - ty < th ? used_h - ty : th;
    for (int tx = 0; tx < used_w; tx += tw) {
      const int w = used_w - tx < tw ? used_w - tx : tw;
      const uint8_t* p = src + ty * ss + tx;
      int cw = w, ch = h, f_y = 1, f_x = 1;
      // Order affects the bytes because each halving truncates. Rows {1, 0} and {1, 2} give 1 when
      // halved vertically first, but 0 horizontally first.
      if (fy > 1) {
        ch = h / 2;
        for (int y = 0; y < ch; ++y) vhalve(p + 2 * y * ss, p + (2 * y + 1) * ss, tile + y * ts, w);
        f_y = 2;
      } else {
        cw = w / 2;
        for (int y = 0; y < ch; ++y) hhalve(p + y * ss, tile + y * ts, cw);
        f_x = 2;
      }
      for (; f_y < fy; f_y *= 2) {
        ch /= 2;
        for (int y = 0; y < ch; ++y)
          vhalve(tile + 2 * y * ts, tile + (2 * y + 1) * ts, tile + y * ts, cw);
      }
      for (; f_x < fx; f_x *= 2) {
        cw /= 2;
        for (int y = 0; y < ch; ++y) hhalve(tile + y * ts, tile + y * ts, cw);
      }
      // With both factors 4, the tile at column 256, row 512 lands at column 64, row 128, right
      // after the 64x128 results of its neighbours.
      uint8_t* d = dst + (ty / fy) * ds + tx / fx;
      for (int y = 0; y < ch; ++y) std::memcpy(d + y * ds, tile + y * ts, cw);
    }
  }
}

// Writes dst_width bytes per row, leaving any padding up to the destination stride untouched.
void vscale_plane_scale(vscale_plane_scaler* s, const uint8_t* src, uint8_t* dst) {
  const uint8_t* p = src;
  if (s->dec) {
    vscale_decimate(s, src, vhalve_c, hhalve_c);
    p = s->dec;
  }
  if (s->h_first) {
    hpass_c(s, p, s->pass[0].src_stride, s->inter, s->inter_stride, s->pass[0].rows);
    vpass_c(s, s->inter, s->inter_stride, dst, s->dst_stride, s->pass[1].row_len);
  } else {
    vpass_c(s, p, s->pass[0].src_stride, s->inter, s->inter_stride, s->pass[0].row_len);
    hpass_c(s, s->inter, s->inter_stride, dst, s->dst_stride, s->pass[1].rows);
  }
}

// Meant for equal source and destination sizes: it reads the destination's width and height from
// the source and uses neither tables nor scratch planes.
void vscale_plane_copy(vscale_plane_scaler* s, const uint8_t* src, uint8_t* dst) {
  for (int y = 0; y < s->dst_height; ++y)
    std::memcpy(dst + static_cast<ptrdiff_t>(y) * s->dst_stride,
                src + static_cast<ptrdiff_t>(y) * s->src_stride, s->dst_width);
}
