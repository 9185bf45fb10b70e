// Luma motion compensation, reference version (H.264 8.4.2.2.1). Each of
// the 112 kernels gathers the reference rows it needs into mc_tmp and runs a
// fixed chain of the helpers below; the chain is chosen by the slot, so no
// kernel tests a size or a position.
#include "codec/dsp/mc.h"

#include <array>
#include <cstring>
#include <utility>

#include "codec/dsp/mb_ctx.h"
#include "codec/dsp/tables.h"

namespace {

constexpr int kRow = 32;    // bytes per row of every byte block
constexpr int kRow16 = 32;  // values per row of every 16-bit block

inline int tap6(int e, int f, int g, int h, int i, int j) {
  return e - 5 * f + 20 * g + 20 * h - 5 * i + j;
}

inline void gather(h264_mb_ctx* ctx, uint8_t* dst, int first, int n, int col, int bytes) {
  uint8_t* const* rows = ctx->ref->rows_y + first;
  const int ofs = ctx->col_ofs_y[col];
  for (int k = 0; k < n; k++) memcpy(dst + k * kRow, rows[k] + ofs, bytes);
}

// Four samples per 32-bit word: (u | v) & 1 restores the bit each halving
// drops, which is (u + v + 1) >> 1 in every byte.
inline uint32_t avg4(uint32_t u, uint32_t v) {
  return ((u | v) & 0x01010101u) + ((u >> 1) & 0x7F7F7F7Fu) + ((v >> 1) & 0x7F7F7F7Fu);
}

template <int W>
inline void avg_rows(const uint8_t* a, const uint8_t* b, uint8_t* dst, int rows) {
  for (int r = 0; r < rows; r++)
    for (int c = 0; c < W; c += 4) {
      uint32_t u, v;
      memcpy(&u, a + r * kRow + c, 4);
      memcpy(&v, b + r * kRow + c, 4);
      const uint32_t w = avg4(u, v);
      memcpy(dst + r * kRow + c, &w, 4);
    }
}

template <int W>
inline void gather_full(h264_mb_ctx* ctx, uint8_t* dst, int first, int n) {
  gather(ctx, dst, first, n, ctx->ref_x, W);
}

template <int W>
inline void gather_wide(h264_mb_ctx* ctx, uint8_t* dst, int first, int n) {
  if constexpr (W == 16)
    mc_gather_h_w16(ctx, dst, first, n);
  else if constexpr (W == 8)
    mc_gather_h_w8(ctx, dst, first, n);
  else
    mc_gather_h_w4(ctx, dst, first, n);
}

template <int W, int H, int DX, int DY>
void mc_luma_c(h264_mb_ctx* ctx) {
  uint8_t* const pred = ctx->pred;
  uint8_t* const t = ctx->mc_tmp;
  int16_t* const t16 = ctx->mc_tmp16;
  const int y = ctx->ref_y;
  if constexpr (DX == 0 && DY == 0) {  // G
    gather_full<W>(ctx, pred, y, H);
  } else if constexpr (DY == 0) {  // a, b, c
    gather_wide<W>(ctx, t, y, H);
    mc_filter_h(t, pred, W, H);
    if constexpr (DX != 2) avg_rows<W>(t + 2 + (DX == 3), pred, pred, H);
  } else if constexpr (DX == 0) {  // d, h, n
    gather_full<W>(ctx, t, y - 2, H + 5);
    mc_filter_v(t, pred, W, H);
    if constexpr (DY != 2) avg_rows<W>(t + (2 + (DY == 3)) * kRow, pred, pred, H);
  } else if constexpr (DX != 2 && DY != 2) {  // e, g, p, r
    gather_wide<W>(ctx, t, y - 2, H + 5);
    mc_filter_h(t + (2 + (DY == 3)) * kRow, pred, W, H);
    // In place: the vertical pass may overwrite the rows it has consumed.
    mc_filter_v(t + 2 + (DX == 3), t, W, H);
    avg_rows<W>(t, pred, pred, H);
  } else if constexpr (DX == 2) {  // f, j, q: b1 first
    gather_wide<W>(ctx, t, y - 2, H + 5);
    mc_filter_h16(t, t16, W, H + 5);
    mc_filter_hv(t16, pred, W, H);
    if constexpr (DY != 2) {
      mc_pack16(t16 + (2 + (DY == 3)) * kRow16, t, W, H);
      avg_rows<W>(t, pred, pred, H);
    }
  } else {  // i, k: h1 first
    gather_wide<W>(ctx, t, y - 2, H + 5);
    mc_filter_v16(t, t16, W + 5, H);
    mc_filter_vh(t16, pred, W, H);
    mc_pack16(t16 + 2 + (DX == 3), t, W, H);
    avg_rows<W>(t, pred, pred, H);
  }
}

constexpr int kWidth[7] = {16, 16, 8, 8, 8, 4, 4};
constexpr int kHeight[7] = {16, 8, 16, 8, 4, 8, 4};

template <size_t... I>
constexpr auto luma_table(std::index_sequence<I...>) {
  return std::array<h264_mc_fn*, sizeof...(I)>{
      &mc_luma_c<kWidth[I / 16], kHeight[I / 16], I % 4, (I / 4) % 4>...};
}
constexpr auto kLuma = luma_table(std::make_index_sequence<112>{});

}  // namespace

const std::array<h264_mc_fn*, 112> h264_mc_luma_c = kLuma;

void mc_gather_w16(h264_mb_ctx* ctx, uint8_t* dst, int first, int n) {
  gather(ctx, dst, first, n, ctx->ref_x, 16);
}

void mc_gather_w8(h264_mb_ctx* ctx, uint8_t* dst, int first, int n) {
  gather(ctx, dst, first, n, ctx->ref_x, 8);
}

void mc_gather_h_w16(h264_mb_ctx* ctx, uint8_t* dst, int first, int n) {
  // Columns ref_x - 2 .. ref_x + 21 in two reads: one offset serves 16 bytes.
  gather(ctx, dst, first, n, ctx->ref_x - 2, 16);
  gather(ctx, dst + 16, first, n, ctx->ref_x + 14, 8);
}

void mc_gather_h_w8(h264_mb_ctx* ctx, uint8_t* dst, int first, int n) {
  gather(ctx, dst, first, n, ctx->ref_x - 2, 16);
}

void mc_gather_h_w4(h264_mb_ctx* ctx, uint8_t* dst, int first, int n) {
  gather(ctx, dst, first, n, ctx->ref_x - 2, 12);
}

void mc_filter_h(const uint8_t* src, uint8_t* dst, int width, int rows) {
  for (int r = 0; r < rows; r++, src += kRow, dst += kRow)
    for (int c = 0; c < width; c++) {
      const uint8_t* p = src + c;
      dst[c] = h264_clip_table[(tap6(p[0], p[1], p[2], p[3], p[4], p[5]) + 16) >> 5];
    }
}

void mc_filter_v(const uint8_t* src, uint8_t* dst, int width, int rows) {
  // Output (r, c) reads source rows r .. r + 5 at column c only, so with dst
  // at or left of src the pass never reads what it wrote.
  for (int r = 0; r < rows; r++, src += kRow, dst += kRow)
    for (int c = 0; c < width; c++) {
      const uint8_t* p = src + c;
      const int h1 = tap6(p[0], p[kRow], p[2 * kRow], p[3 * kRow], p[4 * kRow], p[5 * kRow]);
      dst[c] = h264_clip_table[(h1 + 16) >> 5];
    }
}

void mc_filter_h16(const uint8_t* src, int16_t* dst, int width, int rows) {
  for (int r = 0; r < rows; r++, src += kRow, dst += kRow16)
    for (int c = 0; c < width; c++) {
      const uint8_t* p = src + c;
      dst[c] = static_cast<int16_t>(tap6(p[0], p[1], p[2], p[3], p[4], p[5]));
    }
}

void mc_filter_v16(const uint8_t* src, int16_t* dst, int width, int rows) {
  for (int r = 0; r < rows; r++, src += kRow, dst += kRow16)
    for (int c = 0; c < width; c++) {
      const uint8_t* p = src + c;
      dst[c] = static_cast<int16_t>(
          tap6(p[0], p[kRow], p[2 * kRow], p[3 * kRow], p[4 * kRow], p[5 * kRow]));
    }
}

// j1 reaches 475320: the centre sums need 32 bits.
void mc_filter_hv(const int16_t* src, uint8_t* dst, int width, int rows) {
  constexpr int R = kRow16;
  for (int r = 0; r < rows; r++, src += R, dst += kRow)
    for (int c = 0; c < width; c++) {
      const int16_t* p = src + c;
      const int j1 = tap6(p[0], p[R], p[2 * R], p[3 * R], p[4 * R], p[5 * R]);
      dst[c] = h264_clip_table[(j1 + 512) >> 10];
    }
}

void mc_filter_vh(const int16_t* src, uint8_t* dst, int width, int rows) {
  for (int r = 0; r < rows; r++, src += kRow16, dst += kRow)
    for (int c = 0; c < width; c++) {
      const int16_t* p = src + c;
      const int j1 = tap6(p[0], p[1], p[2], p[3], p[4], p[5]);
      dst[c] = h264_clip_table[(j1 + 512) >> 10];
    }
}

void mc_pack16(const int16_t* src, uint8_t* dst, int width, int rows) {
  for (int r = 0; r < rows; r++, src += kRow16, dst += kRow)
    for (int c = 0; c < width; c++) dst[c] = h264_clip_table[(src[c] + 16) >> 5];
}

void mc_avg_w16(const uint8_t* a, const uint8_t* b, uint8_t* dst, int rows) {
  avg_rows<16>(a, b, dst, rows);
}

void mc_avg_w8(const uint8_t* a, const uint8_t* b, uint8_t* dst, int rows) {
  avg_rows<8>(a, b, dst, rows);
}

void mc_avg_w4(const uint8_t* a, const uint8_t* b, uint8_t* dst, int rows) {
  avg_rows<4>(a, b, dst, rows);
}
