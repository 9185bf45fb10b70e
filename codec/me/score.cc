// Zero-motion and candidate tests, portable version: SADs through the table
// of absolute differences, per-block minima kept with the strict test.
#include "codec/me/score.h"

#include <cstdint>

#include "codec/dsp/tables.h"
#include "codec/me/me.h"

namespace {

// src: 16-byte rows; pred: 32-byte rows.
template <int W, int H>
int sad(const uint8_t* src, const uint8_t* pred) {
  int sum = 0;
  for (int y = 0; y < H; y++)
    for (int x = 0; x < W; x++) sum += h264_abs_table[src[16 * y + x] - pred[32 * y + x]];
  return sum;
}

inline void keep_min(h264_me_min_rec* m, int sad, const int16_t mv[2]) {
  if (sad < m->sad) {
    m->sad = static_cast<uint16_t>(sad);
    m->mv[0] = mv[0];
    m->mv[1] = mv[1];
  }
}

// The four 8x8 quadrants (or 4x4 blocks of an 8x8) in raster order, each
// kept in its minimum record; returns their sum.
template <int N>
int quarters(const uint8_t* src, const uint8_t* pred, h264_me_min_rec* mins, const int16_t mv[2]) {
  const int first16 = N == 8 ? H264_BLK_LUMA8X8_16 : H264_BLK_LUMA4X4_16;
  const int first32 = N == 8 ? H264_BLK_LUMA8X8_32 : H264_BLK_LUMA4X4_32;
  int sum = 0;
  for (int q = 0; q < 4; q++) {
    const int s =
        sad<N, N>(src + h264_block_offsets[first16 + q], pred + h264_block_offsets[first32 + q]);
    keep_min(&mins[q], s, mv);
    sum += s;
  }
  return sum;
}

template <int W, int H>
int try_block(h264_mb_ctx* ctx) {
  return me_try_finish(ctx, sad<W, H>(ctx->src + ctx->part_ofs, ctx->pred));
}

}  // namespace

int me_zero_16x16_c(h264_mb_ctx* ctx) {
  h264_qpel_window* w = me_zero_setup(ctx);
  qpel_window_extend_down(w, 16);
  ctx->pred = &w->full()[8][8];
  h264_me_min_rec* q = ctx->me_cache->quad_min;
  int sum = 0;
  for (int k = 0; k < 4; k++) {
    const int s = sad<8, 8>(ctx->src + h264_block_offsets[H264_BLK_LUMA8X8_16 + k],
                            ctx->pred + h264_block_offsets[H264_BLK_LUMA8X8_32 + k]);
    q[k].sad = static_cast<uint16_t>(s);  // set, not compared; satd stays
    q[k].mv[0] = q[k].mv[1] = 0;
    sum += s;
  }
  return me_zero_finish(ctx, sum);
}

int me_try_16x16_c(h264_mb_ctx* ctx) {
  return me_try_finish(ctx,
                       quarters<8>(ctx->src, ctx->pred, ctx->me_cache->quad_min, ctx->cand_mv));
}

int me_try_8x8_sub_c(h264_mb_ctx* ctx) {
  return me_try_finish(
      ctx, quarters<4>(ctx->src + ctx->part_ofs, ctx->pred, ctx->me_cache->sub4_min, ctx->cand_mv));
}

int me_try_16x8_c(h264_mb_ctx* ctx) {
  return try_block<16, 8>(ctx);
}
int me_try_8x16_c(h264_mb_ctx* ctx) {
  return try_block<8, 16>(ctx);
}
int me_try_8x8_c(h264_mb_ctx* ctx) {
  return try_block<8, 8>(ctx);
}
int me_try_8x4_c(h264_mb_ctx* ctx) {
  return try_block<8, 4>(ctx);
}
int me_try_4x8_c(h264_mb_ctx* ctx) {
  return try_block<4, 8>(ctx);
}
int me_try_4x4_c(h264_mb_ctx* ctx) {
  return try_block<4, 4>(ctx);
}
