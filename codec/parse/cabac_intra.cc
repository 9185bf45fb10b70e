// CABAC intra macroblocks (I_NxN with the 4x4 or 8x8 transform, Intra
// 16x16, I_PCM) and the residual part that every coded P and B macroblock
// shares: coded_block_pattern, transform_size_8x8_flag, mb_qp_delta and the
// residual composites.
#include "codec/core/cabac_dec.h"
#include "codec/core/h264_result.h"
#include "codec/core/mb_info.h"
#include "codec/core/picture.h"
#include "codec/decoder/mb_pred.h"
#include "codec/dsp/mb_ctx.h"
#include "codec/parse/cabac_mb.h"
#include "codec/parse/cabac_residual.h"
#include "codec/parse/mb_parse.h"

namespace {

inline int bin(h264_mb_ctx* ctx, int ctx_idx) {
  return h264dec_cabac_decode_decision(ctx->entropy, ctx_idx);
}

// condTermFlagA + condTermFlagB of a flag-word bit.
inline int conds(const h264_mb_cache* c, uint32_t bit) {
  return ((c->flags_a & bit) != 0) + ((c->flags_b & bit) != 0);
}

// intra_chroma_pred_mode, TU with cMax 3 (9.3.3.1.1.8: neighbours with a
// mode other than 0).
void chroma_pred_mode(h264_mb_ctx* ctx) {
  h264_mb_cache* c = ctx->mb_cache;
  int mode = 0;
  if (bin(ctx, 64 + conds(c, H264_MB_CHROMA_PRED))) mode = bin(ctx, 67) ? 2 + bin(ctx, 67) : 1;
  ctx->mb_rec->chroma_mode = static_cast<uint8_t>(mode);
  if (mode) c->flags |= H264_MB_CHROMA_PRED;
}

// coded_block_pattern (9.3.2.6): four luma bins with the 8x8 neighbours'
// ctx8_grid bit 0 (1: luma bit 0 or skipped), then up to two chroma bins.
void coded_block_pattern(h264_mb_ctx* ctx) {
  h264_mb_cache* c = ctx->mb_cache;
  uint8_t(*g)[3] = c->ctx8_grid;
  uint32_t f = 0;
  for (int q = 0; q < 4; q++) {
    const int x = 1 + (q & 1), y = 1 + (q >> 1);
    const int b = bin(ctx, 73 + (g[y][x - 1] & 1) + 2 * (g[y - 1][x] & 1));
    f |= static_cast<uint32_t>(b) << (16 + q);
    g[y][x] |= static_cast<uint8_t>(1 - b);
  }
  if (bin(ctx, 77 + ((c->flags_a & H264_MB_CHROMA_DC) != 0) +
                   2 * ((c->flags_b & H264_MB_CHROMA_DC) != 0))) {
    f |= H264_MB_CHROMA_DC;
    if (bin(ctx, 81 + ((c->flags_a & H264_MB_CHROMA_AC) != 0) +
                     2 * ((c->flags_b & H264_MB_CHROMA_AC) != 0)))
      f |= H264_MB_CHROMA_AC;
  }
  c->flags |= f;
}

// mb_qp_delta (unary of Table 9-3's mapping) and the QP update. The run of
// 1-bins after bin 1 stops at 512; the value must lie in -26..25.
int32_t qp_delta(h264_mb_ctx* ctx) {
  h264_mb_record* rec = ctx->mb_rec;
  int32_t d = 0;
  if (bin(ctx, 60 + (rec->dqp_prev != 0))) {
    uint32_t u = 1;
    if (bin(ctx, 62)) {
      u = 2;
      for (int n = 0; n < 512 && bin(ctx, 63); n++) u++;
    }
    d = u & 1 ? static_cast<int32_t>((u + 1) / 2) : -static_cast<int32_t>(u / 2);
  }
  rec->dqp = d != 0;
  return h264dec_mb_qp_delta(rec, d);
}

// A macroblock without mb_qp_delta keeps the predicted QP.
inline void qp_kept(h264_mb_record* rec) {
  rec->qp = rec->qp_pred;
  rec->dqp = 0;
}

template <bool Field>
int32_t i_nxn_body(h264_mb_ctx* ctx, bool t8x8) {
  h264_mb_record* rec = ctx->mb_rec;
  h264_mb_cache* c = ctx->mb_cache;
  const int n = t8x8 ? 4 : 16;
  for (int i = 0; i < n; i++) {
    const int prev = bin(ctx, 68);
    rec->prev_flag[i] = static_cast<uint8_t>(prev);
    if (!prev) {
      // Fixed length, least significant bin first.
      int rem = bin(ctx, 69);
      rem |= bin(ctx, 69) << 1;
      rem |= bin(ctx, 69) << 2;
      rec->rem_mode[i] = static_cast<uint8_t>(rem);
    }
  }
  if (t8x8)
    h264dec_intra_modes_8x8(ctx);
  else
    h264dec_intra_modes_4x4(ctx);
  chroma_pred_mode(ctx);
  coded_block_pattern(ctx);
  h264dec_mb_clear_residual(rec);
  if (c->flags & (H264_MB_CBP_LUMA | H264_MB_CHROMA_DC)) {
    const int32_t r = qp_delta(ctx);
    if (r < 0) return r;
    if (t8x8)
      Field ? h264dec_cabac_luma_8x8_field(ctx) : h264dec_cabac_luma_8x8(ctx);
    else
      Field ? h264dec_cabac_luma_4x4_intra_field(ctx) : h264dec_cabac_luma_4x4_intra(ctx);
    if (c->flags & H264_MB_CHROMA_DC)
      Field ? h264dec_cabac_chroma_intra_field(ctx) : h264dec_cabac_chroma_intra(ctx);
  } else {
    qp_kept(rec);
  }
  c->flags |= h264_mb_type_word(t8x8 ? H264_MB_TYPE_I8X8 : H264_MB_TYPE_I4X4, Field);
  rec->intra_kind = t8x8 ? H264_INTRA_8X8 : H264_INTRA_4X4;
  return 0;
}

template <bool Field>
int32_t mb_i_nxn(h264_mb_ctx* ctx) {
  const h264_mb_cache* c = ctx->mb_cache;
  const bool t8x8 =
      (ctx->pic_flags & H264_PIC_TRANSFORM_8X8) && bin(ctx, 399 + conds(c, H264_MB_8X8));
  const int32_t r = i_nxn_body<Field>(ctx, t8x8);
  h264dec_mb_intra_tail(ctx);
  return r;
}

// t = mb_type - 1 of Table 7-11: prediction mode t & 3, pattern t >> 2.
template <bool Field>
int32_t i16x16_body(h264_mb_ctx* ctx, int t) {
  h264_mb_record* rec = ctx->mb_rec;
  h264_mb_cache* c = ctx->mb_cache;
  if (t < 0 || t > 23) return H264_ERR_INVALID_FORMAT;
  rec->intra16_mode = static_cast<uint8_t>(t & 3);
  // The type word without its kind bit, and the pattern the composites read.
  c->flags |= (H264_MB_TYPE_I16X16 & ~uint32_t{H264_MB_FRAME}) | h264_mb_i16_cbp_flags[t >> 2];
  chroma_pred_mode(ctx);
  const int32_t r = qp_delta(ctx);
  if (r < 0) return r;
  h264dec_mb_clear_residual(rec);
  Field ? h264dec_cabac_luma_i16x16_field(ctx) : h264dec_cabac_luma_i16x16(ctx);
  if (c->flags & H264_MB_CHROMA_DC)
    Field ? h264dec_cabac_chroma_intra_field(ctx) : h264dec_cabac_chroma_intra(ctx);
  c->flags |= h264_mb_type_word(H264_MB_TYPE_I16X16, Field);
  rec->intra_kind = H264_INTRA_16X16;
  return 0;
}

template <bool Field>
int32_t mb_i16x16(h264_mb_ctx* ctx, int mb_type) {
  const int32_t r = i16x16_body<Field>(ctx, mb_type - 1);
  h264dec_mb_intra_tail(ctx);
  return r;
}

// After the terminate bin of 1, which handed the engine's look-ahead back to
// the reader and left the engine to restart (9.3.1.2) on the next bin.
template <bool Field>
int32_t i_pcm_body(h264_mb_ctx* ctx) {
  h264_mb_record* rec = ctx->mb_rec;
  if (!h264dec_mb_read_pcm_samples(ctx)) return H264_ERR_INVALID_FORMAT;
  qp_kept(rec);
  ctx->mb_cache->flags |= h264_mb_type_word(H264_MB_TYPE_PCM, Field);
  rec->intra_kind = H264_INTRA_PCM;
  h264dec_mb_clear_masks(rec);
  return 0;
}

template <bool Field>
int32_t mb_i_pcm(h264_mb_ctx* ctx) {
  const int32_t r = i_pcm_body<Field>(ctx);
  h264dec_mb_pcm_tail(ctx);
  return r;
}

template <bool Field>
int32_t inter_residual(h264_mb_ctx* ctx) {
  h264_mb_record* rec = ctx->mb_rec;
  h264_mb_cache* c = ctx->mb_cache;
  coded_block_pattern(ctx);
  if (!(c->flags & (H264_MB_CBP_LUMA | H264_MB_CHROMA_DC))) {
    qp_kept(rec);
    h264dec_mb_clear_masks(rec);
    return 0;
  }
  if ((c->flags & H264_MB_CBP_LUMA) && !(c->flags & H264_MB_SUB8X8) &&
      (ctx->pic_flags & H264_PIC_TRANSFORM_8X8) && bin(ctx, 399 + conds(c, H264_MB_8X8)))
    c->flags |= H264_MB_8X8;
  const int32_t r = qp_delta(ctx);
  if (r < 0) return r;
  h264dec_mb_clear_residual(rec);
  if (c->flags & H264_MB_8X8)
    Field ? h264dec_cabac_luma_8x8_field(ctx) : h264dec_cabac_luma_8x8(ctx);
  else
    Field ? h264dec_cabac_luma_4x4_inter_field(ctx) : h264dec_cabac_luma_4x4_inter(ctx);
  if (c->flags & H264_MB_CHROMA_DC)
    Field ? h264dec_cabac_chroma_inter_field(ctx) : h264dec_cabac_chroma_inter(ctx);
  return 0;
}

}  // namespace

int32_t h264dec_cabac_mb_i_nxn(h264_mb_ctx* ctx) {
  return mb_i_nxn<false>(ctx);
}
int32_t h264dec_cabac_mb_i16x16(h264_mb_ctx* ctx, int mb_type) {
  return mb_i16x16<false>(ctx, mb_type);
}
int32_t h264dec_cabac_mb_i_pcm(h264_mb_ctx* ctx) {
  return mb_i_pcm<false>(ctx);
}
int32_t h264dec_cabac_mb_i_nxn_field(h264_mb_ctx* ctx) {
  return mb_i_nxn<true>(ctx);
}
int32_t h264dec_cabac_mb_i16x16_field(h264_mb_ctx* ctx, int mb_type) {
  return mb_i16x16<true>(ctx, mb_type);
}
int32_t h264dec_cabac_mb_i_pcm_field(h264_mb_ctx* ctx) {
  return mb_i_pcm<true>(ctx);
}
int32_t h264dec_cabac_i_4x4(h264_mb_ctx* ctx) {
  return i_nxn_body<false>(ctx, false);
}
int32_t h264dec_cabac_i_8x8(h264_mb_ctx* ctx) {
  return i_nxn_body<false>(ctx, true);
}
int32_t h264dec_cabac_i16x16(h264_mb_ctx* ctx, int t) {
  return i16x16_body<false>(ctx, t);
}
int32_t h264dec_cabac_i_pcm(h264_mb_ctx* ctx) {
  return i_pcm_body<false>(ctx);
}
int32_t h264dec_cabac_i_4x4_field(h264_mb_ctx* ctx) {
  return i_nxn_body<true>(ctx, false);
}
int32_t h264dec_cabac_i_8x8_field(h264_mb_ctx* ctx) {
  return i_nxn_body<true>(ctx, true);
}
int32_t h264dec_cabac_i16x16_field(h264_mb_ctx* ctx, int t) {
  return i16x16_body<true>(ctx, t);
}
int32_t h264dec_cabac_i_pcm_field(h264_mb_ctx* ctx) {
  return i_pcm_body<true>(ctx);
}
int32_t h264dec_cabac_inter_residual(h264_mb_ctx* ctx) {
  return inter_residual<false>(ctx);
}
int32_t h264dec_cabac_inter_residual_field(h264_mb_ctx* ctx) {
  return inter_residual<true>(ctx);
}
