// Residual decoding of one macroblock into its record's images: the
// dequantisation kernels with the slice's level-scale rows, or, for
// lossless macroblocks, the levels themselves (8.5.12 and 8.5.15 with
// TransformBypassModeFlag).
#include <cstdint>

#include "codec/core/dequant.h"
#include "codec/core/mb_info.h"
#include "codec/core/picture.h"
#include "codec/core/slice_parts.h"
#include "codec/dsp/dsp.h"
#include "codec/dsp/mb_ctx.h"
#include "codec/dsp/tables.h"
#include "codec/recon/recon.h"

namespace {

// Level-scale lists of a 4x4 row (codec/core/dequant.h) and of an 8x8 row.
enum : int { kIntraY, kIntraCb, kIntraCr, kInterY, kInterCb, kInterCr };
enum : int { kIntraY8x8, kInterY8x8 };

constexpr int kImageRow = 16;  // int16 per row of the coefficient images

// ------------------------------------------------------------ transform bypass
// The images hold each block's levels transposed (horizontal frequency u at
// row u, column v); without a transform the residual sample at column x,
// row y is level c[y][x] of the inverse scan (8.5.6), so the block is
// transposed in place.
void transpose(int16_t* blk, int n) {
  for (int y = 0; y < n; y++)
    for (int x = y + 1; x < n; x++) {
      const int16_t t = blk[kImageRow * y + x];
      blk[kImageRow * y + x] = blk[kImageRow * x + y];
      blk[kImageRow * x + y] = t;
    }
}

// 8.5.15: a horizontally (vertically) predicted lossless block's residual
// accumulates along its rows (columns).
void accumulate(int16_t* img, int w, int h, bool horizontal) {
  if (horizontal) {
    for (int y = 0; y < h; y++)
      for (int x = 1; x < w; x++)
        img[kImageRow * y + x] =
            static_cast<int16_t>(img[kImageRow * y + x] + img[kImageRow * y + x - 1]);
  } else {
    for (int y = 1; y < h; y++)
      for (int x = 0; x < w; x++)
        img[kImageRow * y + x] =
            static_cast<int16_t>(img[kImageRow * y + x] + img[kImageRow * (y - 1) + x]);
  }
}

// Vertical (0) and horizontal (1) modes of Intra4x4PredMode, Intra8x8PredMode,
// Intra16x16PredMode accumulate; intra_chroma_pred_mode 2 is vertical, 1
// horizontal.
bool directional(int mode) {
  return mode == 0 || mode == 1;
}

// The intra mode of the 4x4 block whose top-left sample is (x, y).
int block_mode(const h264_mb_cache* cache, int x, int y) {
  return cache->mode_grid[1 + (y >> 2)][1 + (x >> 2)];
}

void bypass_luma(h264_mb_record* rec, const h264_mb_cache* cache) {
  const uint32_t flags = cache->flags;
  const bool intra = !(flags & H264_MB_INTER);
  int16_t* const img = rec->coef_y;
  if (flags & H264_MB_8X8) {
    for (int k = 0; k < 4; k++) {
      if (!((rec->cbf_y >> (4 * k)) & 15)) continue;
      const int x = 8 * (k & 1), y = 8 * (k >> 1);
      int16_t* blk = img + h264_block_offsets[H264_BLK_LUMA8X8_16 + k];
      transpose(blk, 8);
      // Intra 8x8: the quadrant's mode sits in its bottom-right cell.
      if (intra) {
        const int mode = block_mode(cache, x + 4, y + 4);
        if (directional(mode)) accumulate(blk, 8, 8, mode == 1);
      }
    }
    return;
  }
  const bool i16 = flags & H264_MB_I16X16;
  const bool dc = i16 && (rec->cbf_y & (1u << 16));
  for (int i = 0; i < 16; i++) {
    int16_t* blk = img + h264_block_offsets[H264_BLK_LUMA4X4_16 + i];
    const int x = 4 * (i & 1) + 8 * ((i >> 2) & 1), y = 4 * ((i >> 1) & 1) + 8 * (i >> 3);
    if (rec->cbf_y & (1u << i)) {
      transpose(blk, 4);
      if (intra && !i16) {
        const int mode = block_mode(cache, x, y);
        if (directional(mode)) accumulate(blk, 4, 4, mode == 1);
      }
    }
    // Intra 16x16: the DC of the block at block column bx, row by.
    if (dc) blk[0] = rec->dc_y[4 * (x >> 2) + (y >> 2)];
  }
  if (i16 && directional(rec->intra16_mode)) accumulate(img, 16, 16, rec->intra16_mode == 1);
}

void bypass_chroma(h264_mb_record* rec, bool intra) {
  for (int comp = 0; comp < 2; comp++) {
    const int16_t* dc = comp ? rec->dc_cr : rec->dc_cb;
    const bool has_dc = rec->cbf_c & (0x100u << comp);
    for (int k = 0; k < 4; k++) {
      int16_t* blk = rec->coef_c + h264_block_offsets[H264_BLK_CHROMA4X4_16 + 4 * comp + k];
      if (rec->cbf_c & (1u << (4 * comp + k))) transpose(blk, 4);
      if (has_dc) blk[0] = dc[k];
    }
    const int mode = rec->chroma_mode;
    if (intra && (mode == 1 || mode == 2)) accumulate(rec->coef_c + 8 * comp, 8, 8, mode == 1);
  }
}

bool bypass(const h264_mb_ctx* ctx, int qp) {
  return qp == 0 && (ctx->pic_flags & H264_PIC_TRANSFORM_BYPASS);
}

}  // namespace

void h264dec_residual_luma(h264_mb_ctx* ctx) {
  h264_mb_record* rec = ctx->mb_rec;
  const int qp = rec->qp;
  ctx->qp_sum += qp;
  if (!rec->cbf_y) return;
  const uint32_t flags = ctx->mb_cache->flags;
  ctx->resid = rec->coef_y;
  if (bypass(ctx, qp)) {
    if (flags & (H264_MB_INTER | H264_MB_I16X16) || !(flags & H264_MB_NOT_INXN))
      bypass_luma(rec, ctx->mb_cache);
    return;
  }
  ctx->qp_per_y = qp / 6;
  const int m = qp % 6;
  const int16_t* tables = ctx->dequant_tables;
  const bool inter = flags & H264_MB_INTER;
  if (inter || !(flags & H264_MB_NOT_INXN)) {
    if (flags & H264_MB_8X8) {
      ctx->dq_row = h264_dq_8x8(tables, false, m, inter ? kInterY8x8 : kIntraY8x8);
      h264_dsp_funcs.dequant_idct[0](ctx);
    } else {
      ctx->dq_row = h264_dq_4x4(tables, false, m, inter ? kInterY : kIntraY);
      h264_dsp_funcs.dequant_idct[1](ctx);
    }
  } else if (flags & H264_MB_I16X16) {
    ctx->dq_row = h264_dq_4x4(tables, false, m, kIntraY);
    h264_dsp_funcs.dequant_idct[2](ctx);
  }
}

void h264dec_residual_chroma(h264_mb_ctx* ctx) {
  h264_mb_record* rec = ctx->mb_rec;
  if (!rec->cbf_c) return;
  const int qp = rec->qp;
  const bool inter = ctx->mb_cache->flags & H264_MB_INTER;
  ctx->resid = rec->coef_c;
  if (bypass(ctx, qp)) {
    bypass_chroma(rec, !inter);
    return;
  }
  const int qp_cb = h264_chroma_qp_table[qp + ctx->chroma_qp_offset];
  const int qp_cr = h264_chroma_qp_table[qp + ctx->chroma_qp_offset2];
  ctx->qp_per_cb = qp_cb / 6;
  ctx->qp_per_cr = qp_cr / 6;
  const int16_t* tables = ctx->dequant_tables;
  ctx->dq_row = h264_dq_4x4(tables, false, qp_cb % 6, inter ? kInterCb : kIntraCb);
  ctx->dq_row_cr = h264_dq_4x4(tables, false, qp_cr % 6, inter ? kInterCr : kIntraCr);
  h264_dsp_funcs.dequant_idct[3](ctx);
}
