// CABAC P macroblocks: P_Skip, P_L0_16x16, P_L0_L0_16x8, P_L0_L0_8x16 and
// P_8x8. Every ref_idx of a macroblock comes before its first mvd; each
// partition's mvd is followed by its vector prediction.
#include "codec/core/h264_result.h"
#include "codec/decoder/mb_pred.h"
#include "codec/parse/cabac_mb.h"
#include "codec/parse/cabac_motion.h"
#include "codec/parse/mb_parse.h"

using namespace h264_cabac_motion;

namespace {

using mvpred_fn = void (*)(h264_mb_ctx* ctx);
using sub_mvpred_fn = void (*)(h264_mb_ctx* ctx, int blk);

// Sub-macroblock predictors of list 0 by partition kind 3..6.
constexpr sub_mvpred_fn kSubL0[4] = {h264dec_mvpred_l0_8x8, h264dec_mvpred_l0_8x4,
                                     h264dec_mvpred_l0_4x8, h264dec_mvpred_l0_4x4};

inline int l0_count(const h264_mb_ctx* ctx, bool field) {
  // num_ref holds two counts: entry 0 serves frame macroblocks, entry 1 field macroblocks.
  return ctx->num_ref[field ? 1 : 0];
}

// The reference indices of the partitions, then per partition its mvd and
// prediction; part is the shape's part byte.
template <bool Field, int N>
int32_t p_shape(h264_mb_ctx* ctx, const part_cells* parts, const mvpred_fn* preds, uint8_t part) {
  const int count = l0_count(ctx, Field);
  // With one reference no ref_idx is coded; the index is 0, which the zeroed cells already hold.
  if (count > 1) {
    for (int i = 0; i < N; i++) {
      const int r = read_ref<Field>(ctx, 0, parts[i].ctx_a, parts[i].ctx_b, count);
      if (r < 0) return H264_ERR_INVALID_FORMAT;
      // Index 0 needs no store, since cells and markers start at zero. For r = 1 a frame
      // macroblock stores byte 2 with markers 6, a field macroblock byte 1 with markers 4. The
      // second partition's ref_idx context reads the first one's markers, so this store must
      // precede the next read.
      if (r) part_ref<Field>(ctx, 0, parts[i], ref_byte<Field>(r), ref_markers<Field>(r, 0));
    }
  }
  // All four 8x8 blocks share the shape code: 0 for 16x16, 1 for 16x8, 2 for 8x16. p8x8 stores
  // 3..6 per block instead.
  for (uint8_t& p : ctx->mb_rec->part) p = part;
  // Partition order matters: in 16x8 the lower partition takes its mvd context B from c5(1, 2), a
  // cell that the upper partition's copy list fills.
  for (int i = 0; i < N; i++) {
    part_mvd<Field>(ctx, 0, parts[i]);
    preds[i](ctx);
  }
  ctx->mb_cache->flags |= h264_mb_type_word(H264_MB_TYPE_INTER, Field);
  return Field ? h264dec_cabac_inter_residual_field(ctx) : h264dec_cabac_inter_residual(ctx);
}

template <bool Field>
int32_t p16x16(h264_mb_ctx* ctx) {
  static constexpr mvpred_fn preds[1] = {h264dec_mvpred_l0_16x16};
  return p_shape<Field, 1>(ctx, &k16x16, preds, 0);
}
template <bool Field>
int32_t p16x8(h264_mb_ctx* ctx) {
  static constexpr mvpred_fn preds[2] = {h264dec_mvpred_l0_16x8_top, h264dec_mvpred_l0_16x8_bottom};
  return p_shape<Field, 2>(ctx, k16x8, preds, 1);
}
template <bool Field>
int32_t p8x16(h264_mb_ctx* ctx) {
  static constexpr mvpred_fn preds[2] = {h264dec_mvpred_l0_8x16_left, h264dec_mvpred_l0_8x16_right};
  return p_shape<Field, 2>(ctx, k8x16, preds, 2);
}

// sub_mb_type of P (Table 9-38): 1 -> 0; 0 0 -> 1; 0 1 1 -> 2; 0 1 0 -> 3.
inline int p_sub_type(h264_mb_ctx* ctx) {
  if (bin(ctx, 21)) return 0;
  if (!bin(ctx, 22)) return 1;
  return bin(ctx, 23) ? 2 : 3;
}

template <bool Field>
int32_t p8x8(h264_mb_ctx* ctx) {
  h264_mb_record* rec = ctx->mb_rec;
  // All four sub_mb_type values precede the first ref_idx, so they are kept in the record until
  // the mvd loop needs them.
  for (uint8_t& t : rec->sub_type) t = static_cast<uint8_t>(p_sub_type(ctx));
  const int count = l0_count(ctx, Field);
  if (count > 1) {
    for (int k = 0; k < 4; k++) {
      // Later blocks use the markers of earlier ones: block 3 has flag cell 8, so its contexts are
      // cell 7 (block 2) and cell 5 (block 1).
      const int r = read_ref<Field>(ctx, 0, sub_ctx_a(k), sub_ctx_b(k), count);
      if (r < 0) return H264_ERR_INVALID_FORMAT;
      if (r) sub_ref(ctx, 0, k, ref_byte<Field>(r), ref_markers<Field>(r, 0));
    }
  }
  for (int k = 0; k < 4; k++) {
    // Sub types 0..3 become kinds 3..6, so type 2 (4x8) gives kind 5 and predictor entry 2.
    const int kind = 3 + rec->sub_type[k];
    rec->part[k] = static_cast<uint8_t>(kind);
    // One block split below 8x8 is enough to keep inter_residual from reading
    // transform_size_8x8_flag, so this flag must be set before that call.
    if (kind != 3) ctx->mb_cache->flags |= H264_MB_SUB8X8;
    sub_mvds<Field>(ctx, 0, k, kind);
    kSubL0[kind - 3](ctx, k);
  }
  ctx->mb_cache->flags |= h264_mb_type_word(H264_MB_TYPE_INTER, Field);
  return Field ? h264dec_cabac_inter_residual_field(ctx) : h264dec_cabac_inter_residual(ctx);
}

template <bool Field>
void pskip(h264_mb_ctx* ctx) {
  h264dec_mv_p_skip(ctx);
  h264_mb_cache* c = ctx->mb_cache;
  c->flags |= h264_mb_type_word(H264_MB_TYPE_SKIP, Field);
  // No mb_qp_delta is coded for a skipped macroblock, so it counts as zero.
  ctx->mb_rec->dqp = 0;
  // coded_block_pattern contexts of later macroblocks: luma bits 0.
  c->ctx8_grid[1][2] = c->ctx8_grid[2][1] = c->ctx8_grid[2][2] = 1;
  h264dec_mb_skip_tail(ctx, 1);
}

template <bool Field>
int32_t p_inter(h264_mb_ctx* ctx, int mb_type) {
  int32_t r;
  switch (mb_type) {
    case 0:
      r = p16x16<Field>(ctx);
      break;
    case 1:
      r = p16x8<Field>(ctx);
      break;
    case 2:
      r = p8x16<Field>(ctx);
      break;
    case 3:
      r = p8x8<Field>(ctx);
      break;
    default:
      // No early return here: a type outside 0..3 reads no bins but still passes through the inter
      // tail.
      r = H264_ERR_INVALID_FORMAT;
      break;
  }
  h264dec_mb_inter_tail(ctx, 1);
  return r;
}

}  // namespace

void h264dec_cabac_mb_pskip_frame(h264_mb_ctx* ctx) {
  pskip<false>(ctx);
}
void h264dec_cabac_mb_pskip_field(h264_mb_ctx* ctx) {
  pskip<true>(ctx);
}
int32_t h264dec_cabac_mb_p_inter_frame(h264_mb_ctx* ctx, int mb_type) {
  return p_inter<false>(ctx, mb_type);
}
int32_t h264dec_cabac_mb_p_inter_field(h264_mb_ctx* ctx, int mb_type) {
  return p_inter<true>(ctx, mb_type);
}
// The per-shape entries from here on stop after the residual; unlike the p_inter entries they
// leave the inter tail to their caller.
int32_t h264dec_cabac_mb_p16x16_frame(h264_mb_ctx* ctx) {
  return p16x16<false>(ctx);
}
int32_t h264dec_cabac_mb_p16x8_frame(h264_mb_ctx* ctx) {
  return p16x8<false>(ctx);
}
int32_t h264dec_cabac_mb_p8x16_frame(h264_mb_ctx* ctx) {
  return p8x16<false>(ctx);
}
int32_t h264dec_cabac_mb_p8x8_frame(h264_mb_ctx* ctx) {
  return p8x8<false>(ctx);
}
int32_t h264dec_cabac_mb_p16x16_field(h264_mb_ctx* ctx) {
  return p16x16<true>(ctx);
}
int32_t h264dec_cabac_mb_p16x8_field(h264_mb_ctx* ctx) {
  return p16x8<true>(ctx);
}
int32_t h264dec_cabac_mb_p8x16_field(h264_mb_ctx* ctx) {
  return p8x16<true>(ctx);
}
int32_t h264dec_cabac_mb_p8x8_field(h264_mb_ctx* ctx) {
  return p8x8<true>(ctx);
}
