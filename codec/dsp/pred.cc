/*
 * Combines predictions and turns them into residuals and finished samples. The averaging and
 * weighting templates work in place on ctx->pred, with ctx->pred2 as the second operand where
 * there is one, and copy_pred moves pred2 into pred. The diff functions subtract pred from
 * ctx->src into resid_y; the recon functions later add ctx->resid to pred and store the clipped
 * sum in the picture, while the put functions store pred unchanged. Chroma blocks keep Cb at
 * column 0 and Cr at column 8 of the same rows.
 */
#include "codec/dsp/pred.h"

#include <cstdint>
#include <cstring>

#include "codec/dsp/mb_ctx.h"
#include "codec/dsp/tables.h"

namespace {

constexpr int kPredStride = 32;

inline uint8_t clip1(int v) {
  return static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v);
}

// The columns a block covers in 32-byte prediction rows: luma [0, w), chroma
// [0, w) for Cb and [8, 8 + w) for Cr. f(row, x0, count, component) per part.
template <bool Chroma, int W, int H, class F>
inline void for_parts(F f) {
  for (int y = 0; y < H; y++) {
    f(y, 0, W, 0);
    if (Chroma) f(y, 8, W, 1);
  }
}

// Four bytes at a time: the rounding average in every byte.
inline uint32_t avg4(uint32_t a, uint32_t b) {
  // Halving each byte first leaves room for the sum, so nothing carries into the next byte: 255
  // and 255 give 1 + 127 + 127 = 255. The first term restores the rounding: 5 and 6 give 1 + 2 + 3
  // = 6.
  return ((a | b) & 0x01010101u) + ((a >> 1) & 0x7f7f7f7fu) + ((b >> 1) & 0x7f7f7f7fu);
}

template <bool Chroma, int W, int H>
void avg(h264_mb_ctx* ctx) {
  for_parts<Chroma, W, H>([&](int y, int x0, int n, int) {
    uint8_t* p = ctx->pred + y * kPredStride + x0;
    const uint8_t* q = ctx->pred2 + y * kPredStride + x0;
    // Widths must be multiples of 4. memcpy makes the word access valid at any alignment.
    for (int x = 0; x < n; x += 4) {
      uint32_t a, b;
      memcpy(&a, p + x, 4);
      memcpy(&b, q + x, 4);
      a = avg4(a, b);
      memcpy(p + x, &a, 4);
    }
  });
}

// 8-299 / 8-300 with w at denominator 128.
template <bool Chroma, int W, int H>
void weight(h264_mb_ctx* ctx) {
  for_parts<Chroma, W, H>([&](int y, int x0, int n, int comp) {
    // wp holds four values per component: weight and offset for pred, then weight and offset for
    // pred2. Here only the first pair is used.
    const int w = ctx->wp[4 * comp], o = ctx->wp[4 * comp + 1];
    uint8_t* p = ctx->pred + y * kPredStride + x0;
    // The offset is added after the shift, so it is in whole sample steps. A sample of 100 with w
    // = 160 and o = -5 gives (16000 + 64) >> 7 = 125, then 120.
    for (int x = 0; x < n; x++) p[x] = clip1(((p[x] * w + 64) >> 7) + o);
  });
}

// 8-301 with w0, w1 at denominator 128.
template <bool Chroma, int W, int H>
void biweight(h264_mb_ctx* ctx) {
  for_parts<Chroma, W, H>([&](int y, int x0, int n, int comp) {
    const int16_t* wp = ctx->wp + 4 * comp;
    // The two offsets are merged into one average, rounded up.
    const int w0 = wp[0], w1 = wp[2], o = (wp[1] + wp[3] + 1) >> 1;
    uint8_t* p = ctx->pred + y * kPredStride + x0;
    const uint8_t* q = ctx->pred2 + y * kPredStride + x0;
    // Two weights of 128 sum to 256, hence the shift by 8. Samples 100 and 50 then give (12800 +
    // 6400 + 128) >> 8 = 75, the same as the plain average.
    for (int x = 0; x < n; x++) p[x] = clip1(((p[x] * w0 + q[x] * w1 + 128) >> 8) + o);
  });
}

// Copies columns 0 to W - 1 only; a 16-wide copy therefore carries Cb and Cr together.
template <int W, int H>
void copy_pred(h264_mb_ctx* ctx) {
  for (int y = 0; y < H; y++) memcpy(ctx->pred + y * kPredStride, ctx->pred2 + y * kPredStride, W);
}

void diff(const uint8_t* src, const uint8_t* pred, int16_t* out, int w, int h) {
  for (int y = 0; y < h; y++)
    for (int x = 0; x < w; x++)
      out[16 * y + x] = static_cast<int16_t>(src[16 * y + x] - pred[kPredStride * y + x]);
}

// Clip1(p + r); the clip table covers every sum of a legal residual.
inline uint8_t recon_sample(int p, int r) {
  int s = p + r;
  // The table is indexed by the sum itself, from -256 to 511. The range test keeps larger
  // residuals from reading outside it.
  return s >= -256 && s < 512 ? h264_clip_table[s] : clip1(s);
}

// Rows after the first are reached by stride, not through the row table, so the n rows at dst must
// be evenly spaced.
void recon(uint8_t* dst, ptrdiff_t stride, const uint8_t* pred, const int16_t* resid, int n) {
  for (int y = 0; y < n; y++)
    for (int x = 0; x < n; x++)
      dst[y * stride + x] = recon_sample(pred[y * kPredStride + x], resid[16 * y + x]);
}

void put(uint8_t* dst, ptrdiff_t stride, const uint8_t* pred, int w, int h) {
  for (int y = 0; y < h; y++) memcpy(dst + y * stride, pred + y * kPredStride, w);
}

}  // namespace

void avg_luma_16x16_c(h264_mb_ctx* c) {
  avg<false, 16, 16>(c);
}
void avg_luma_16x8_c(h264_mb_ctx* c) {
  avg<false, 16, 8>(c);
}
void avg_luma_8x16_c(h264_mb_ctx* c) {
  avg<false, 8, 16>(c);
}
void avg_luma_8x8_c(h264_mb_ctx* c) {
  avg<false, 8, 8>(c);
}
void avg_chroma_8x4_c(h264_mb_ctx* c) {
  avg<true, 8, 4>(c);
}
void avg_chroma_4x8_c(h264_mb_ctx* c) {
  avg<true, 4, 8>(c);
}
void avg_chroma_4x4_c(h264_mb_ctx* c) {
  avg<true, 4, 4>(c);
}

void weight_luma_16x16_c(h264_mb_ctx* c) {
  weight<false, 16, 16>(c);
}
void weight_luma_16x8_c(h264_mb_ctx* c) {
  weight<false, 16, 8>(c);
}
void weight_luma_8x16_c(h264_mb_ctx* c) {
  weight<false, 8, 16>(c);
}
void weight_luma_8x8_c(h264_mb_ctx* c) {
  weight<false, 8, 8>(c);
}
void weight_chroma_8x8_c(h264_mb_ctx* c) {
  weight<true, 8, 8>(c);
}
void weight_chroma_8x4_c(h264_mb_ctx* c) {
  weight<true, 8, 4>(c);
}
void weight_chroma_4x8_c(h264_mb_ctx* c) {
  weight<true, 4, 8>(c);
}
void weight_chroma_4x4_c(h264_mb_ctx* c) {
  weight<true, 4, 4>(c);
}

void biweight_luma_16x16_c(h264_mb_ctx* c) {
  biweight<false, 16, 16>(c);
}
void biweight_luma_16x8_c(h264_mb_ctx* c) {
  biweight<false, 16, 8>(c);
}
void biweight_luma_8x16_c(h264_mb_ctx* c) {
  biweight<false, 8, 16>(c);
}
void biweight_luma_8x8_c(h264_mb_ctx* c) {
  biweight<false, 8, 8>(c);
}
void biweight_chroma_8x8_c(h264_mb_ctx* c) {
  biweight<true, 8, 8>(c);
}
void biweight_chroma_8x4_c(h264_mb_ctx* c) {
  biweight<true, 8, 4>(c);
}
void biweight_chroma_4x8_c(h264_mb_ctx* c) {
  biweight<true, 4, 8>(c);
}
void biweight_chroma_4x4_c(h264_mb_ctx* c) {
  biweight<true, 4, 4>(c);
}

void copy_pred_16x16_c(h264_mb_ctx* c) {
  copy_pred<16, 16>(c);
}
void copy_pred_16x8_c(h264_mb_ctx* c) {
  copy_pred<16, 8>(c);
}
void copy_pred_8x16_c(h264_mb_ctx* c) {
  copy_pred<8, 16>(c);
}
void copy_pred_8x8_c(h264_mb_ctx* c) {
  copy_pred<8, 8>(c);
}
void copy_pred_8x4_c(h264_mb_ctx* c) {
  copy_pred<8, 4>(c);
}
void copy_pred_4x8_c(h264_mb_ctx* c) {
  copy_pred<4, 8>(c);
}
void copy_pred_4x4_c(h264_mb_ctx* c) {
  copy_pred<4, 4>(c);
}

void diff_luma_16x16_c(h264_mb_ctx* c) {
  diff(c->src, c->pred, c->resid_y, 16, 16);
}
// The block's residual goes to the top-left of resid_y, whatever part_ofs is.
void diff_luma_4x4_c(h264_mb_ctx* c) {
  // part_ofs selects the block in the source only; pred is also read from its top-left.
  diff(c->src + c->part_ofs, c->pred, c->resid_y, 4, 4);
}
// Cr sits at column 8 in source, prediction and residual alike, so one 16x8 pass covers both
// planes.
void diff_chroma_8x8_c(h264_mb_ctx* c) {
  diff(c->src, c->pred, c->resid_y, 16, 8);
}

void recon_luma_16x16_c(h264_mb_ctx* c) {
  recon(c->rows_y[c->pos_y] + c->pos_x, c->stride_y, c->pred, c->resid, 16);
}
// blk_x and blk_y place the block in the picture, while its prediction and residual are read from
// the start of their buffers.
void recon_luma_8x8_c(h264_mb_ctx* c) {
  recon(c->rows_y[c->blk_y] + c->blk_x, c->stride_y, c->pred, c->resid, 8);
}
void recon_luma_4x4_c(h264_mb_ctx* c) {
  recon(c->rows_y[c->blk_y] + c->blk_x, c->stride_y, c->pred, c->resid, 4);
}
void recon_chroma_8x8_c(h264_mb_ctx* c) {
  recon(c->rows_cb[c->pos_y] + c->pos_x, c->stride_c, c->pred, c->resid, 8);
  recon(c->rows_cr[c->pos_y] + c->pos_x, c->stride_c, c->pred + 8, c->resid + 8, 8);
}

void put_pred_luma_16x16_c(h264_mb_ctx* c) {
  put(c->rows_y[c->pos_y] + c->pos_x, c->stride_y, c->pred, 16, 16);
}
void put_pred_chroma_8x8_c(h264_mb_ctx* c) {
  put(c->rows_cb[c->pos_y] + c->pos_x, c->stride_c, c->pred, 8, 8);
  put(c->rows_cr[c->pos_y] + c->pos_x, c->stride_c, c->pred + 8, 8, 8);
}
