// Intra and inter reconstruction of one macroblock into the picture.
#include <algorithm>
#include <cstdint>

#include "codec/core/slice_parts.h"
#include "codec/dsp/dsp.h"
#include "codec/dsp/mb_ctx.h"
#include "codec/dsp/tables.h"
#include "codec/recon/mc_part.h"
#include "codec/recon/recon.h"

namespace {

template <bool Field>
void place(h264_mb_ctx* ctx, int unit) {
  const h264_mb_record* rec = ctx->mb_rec;
  ctx->pos_x = static_cast<int16_t>(unit * (Field ? rec->fld_x : rec->mb_x));
  ctx->pos_y = static_cast<int16_t>(unit * (Field ? rec->fld_y : rec->mb_y));
}

// Intra 4x4 and 8x8: each block is written before the next is predicted,
// since the next one reads it.
void intra4x4(h264_mb_ctx* ctx, h264_mb_record* rec) {
  const auto& avail = h264_blk4x4_avail[rec->intra_avail & 31];
  for (int i = 0; i < 16; i++) {
    const int x = 4 * (i & 1) + 8 * ((i >> 2) & 1), y = 4 * ((i >> 1) & 1) + 8 * (i >> 3);
    ctx->blk_x = static_cast<int16_t>(ctx->pos_x + x);
    ctx->blk_y = static_cast<int16_t>(ctx->pos_y + y);
    ctx->blk_avail = avail[i];
    ctx->resid = rec->coef_y + h264_block_offsets[H264_BLK_LUMA4X4_16 + i];
    h264_dsp_funcs.intra4x4[ctx->mb_cache->mode_grid[1 + (y >> 2)][1 + (x >> 2)]](ctx);
    h264_dsp_funcs.recon[2](ctx);
  }
}

void intra8x8(h264_mb_ctx* ctx, h264_mb_record* rec) {
  const auto& avail = h264_blk8x8_avail[rec->intra_avail & 31];
  for (int q = 0; q < 4; q++) {
    const int x = 8 * (q & 1), y = 8 * (q >> 1);
    ctx->blk_x = static_cast<int16_t>(ctx->pos_x + x);
    ctx->blk_y = static_cast<int16_t>(ctx->pos_y + y);
    ctx->blk_avail = avail[q];
    ctx->resid = rec->coef_y + h264_block_offsets[H264_BLK_LUMA8X8_16 + q];
    // The quadrant's mode is in its bottom-right cell.
    h264_dsp_funcs.intra8x8[ctx->mb_cache->mode_grid[2 + (y >> 2)][2 + (x >> 2)]](ctx);
    h264_dsp_funcs.recon[1](ctx);
  }
}

template <bool Field>
void intra_luma(h264_mb_ctx* ctx) {
  h264_mb_record* rec = ctx->mb_rec;
  place<Field>(ctx, 16);
  const uint32_t avail = rec->intra_avail;
  ctx->mb_avail = avail;
  ctx->pred = ctx->scratch_pred;
  switch (rec->intra_kind) {
    case 0:
      intra4x4(ctx, rec);
      break;
    case 1:
      intra8x8(ctx, rec);
      break;
    case 2:
      // 8.3.3 uses the left column only when all 16 samples are available;
      // a field macroblock beside a frame pair may have its upper half only.
      ctx->mb_avail = (avail & ~1u) | (avail & (avail >> 4) & 1u);
      ctx->resid = rec->coef_y;
      h264_dsp_funcs.intra16x16[rec->intra16_mode](ctx);
      h264_dsp_funcs.recon[0](ctx);
      break;
    case 4:
      // I_PCM: the samples stand in the first 16 bytes of each image row.
      ctx->pred = reinterpret_cast<uint8_t*>(rec->coef_y);
      h264_dsp_funcs.put_pred[0](ctx);
      break;
    default:
      break;
  }
}

template <bool Field>
void intra_chroma(h264_mb_ctx* ctx) {
  h264_mb_record* rec = ctx->mb_rec;
  place<Field>(ctx, 8);
  if (rec->intra_kind == 4) {
    ctx->pred = reinterpret_cast<uint8_t*>(rec->coef_c);
    h264_dsp_funcs.put_pred[1](ctx);
    return;
  }
  // Chroma DC takes each half of the left column on its own bit.
  ctx->mb_avail = rec->intra_avail;
  ctx->resid = rec->coef_c;
  ctx->pred = ctx->scratch_pred;
  h264_dsp_funcs.intra_chroma[rec->chroma_mode](ctx);
  h264_dsp_funcs.recon[3](ctx);
}

// The shape routines of one variant: 16x16, 16x8, 8x16, 8x8.
using shape_set = h264_mc_fn* const[4];

// Inter records without coded blocks of a plane may hold stale images: the
// masks decide, not the images.
template <bool Field, bool Chroma>
void inter(h264_mb_ctx* ctx, shape_set& shapes) {
  h264_mb_record* rec = ctx->mb_rec;
  place<Field>(ctx, Chroma ? 8 : 16);
  shapes[std::min<unsigned>(rec->part[0], 3)](ctx);
  ctx->pred = ctx->scratch_pred;
  if (Chroma ? rec->cbf_c : rec->cbf_y) {
    ctx->resid = Chroma ? rec->coef_c : rec->coef_y;
    h264_dsp_funcs.recon[Chroma ? 3 : 0](ctx);
  } else {
    h264_dsp_funcs.put_pred[Chroma](ctx);
  }
}

}  // namespace

void h264dec_recon_intra_luma(h264_mb_ctx* ctx) {
  intra_luma<false>(ctx);
}
void h264dec_recon_intra_chroma(h264_mb_ctx* ctx) {
  intra_chroma<false>(ctx);
}
void h264dec_recon_intra_luma_field(h264_mb_ctx* ctx) {
  intra_luma<true>(ctx);
}
void h264dec_recon_intra_chroma_field(h264_mb_ctx* ctx) {
  intra_chroma<true>(ctx);
}

#define H264_RECON_INTER(variant, plane, chroma, frame_mc, field_mc)                         \
  void h264dec_recon_inter_##variant##_##plane(h264_mb_ctx* ctx) {                           \
    static constexpr shape_set shapes = {frame_mc##_16x16, frame_mc##_16x8, frame_mc##_8x16, \
                                         frame_mc##_8x8};                                    \
    inter<false, chroma>(ctx, shapes);                                                       \
  }                                                                                          \
  void h264dec_recon_inter_field_##variant##_##plane(h264_mb_ctx* ctx) {                     \
    static constexpr shape_set shapes = {field_mc##_16x16, field_mc##_16x8, field_mc##_8x16, \
                                         field_mc##_8x8};                                    \
    inter<true, chroma>(ctx, shapes);                                                        \
  }
#define H264_RECON_INTER_PLANES(variant)                                                          \
  H264_RECON_INTER(variant, luma, false, h264_mc_luma_##variant, h264dec_mc_field_luma_##variant) \
  H264_RECON_INTER(variant, chroma, true, h264_mc_chroma_##variant,                               \
                   h264dec_mc_field_chroma_##variant)

H264_RECON_INTER_PLANES(p_ref0)
H264_RECON_INTER_PLANES(p_refidx)
H264_RECON_INTER_PLANES(p_weighted)
H264_RECON_INTER_PLANES(b_ref0)
H264_RECON_INTER_PLANES(b_refidx)
H264_RECON_INTER_PLANES(b_weighted)

#undef H264_RECON_INTER_PLANES
#undef H264_RECON_INTER
