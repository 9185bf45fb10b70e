// CABAC B macroblocks: B_Skip, B_Direct_16x16, the 21 partitioned types and
// B_8x8. The syntax comes in phases: every ref_idx_l0, every ref_idx_l1,
// (B_8x8: the direct prediction of its direct sub-blocks,) every mvd_l0 with
// its prediction, every mvd_l1 with its prediction, then the residual.
#include "codec/core/h264_result.h"
#include "codec/core/picture.h"
#include "codec/decoder/mb_pred.h"
#include "codec/parse/cabac_mb.h"
#include "codec/parse/cabac_motion.h"
#include "codec/parse/cavlc_vlc.h"  // the B type tables of Tables 7-14 and 7-18
#include "codec/parse/mb_parse.h"

using namespace h264_cabac_motion;

namespace {

using mvpred_fn = void (*)(h264_mb_ctx* ctx);
using sub_mvpred_fn = void (*)(h264_mb_ctx* ctx, int blk);

// Indexed [list][kind - 3]: the partition kinds of a sub-block run from 3 (8x8) to 6 (4x4).
constexpr sub_mvpred_fn kSubPred[2][4] = {
    {h264dec_mvpred_l0_8x8, h264dec_mvpred_l0_8x4, h264dec_mvpred_l0_4x8, h264dec_mvpred_l0_4x4},
    {h264dec_mvpred_l1_8x8, h264dec_mvpred_l1_8x4, h264dec_mvpred_l1_4x8, h264dec_mvpred_l1_4x4}};

// num_ref holds a frame count and a field count for each list in turn, so list 1 of a field
// macroblock reads entry 3.
inline int count(const h264_mb_ctx* ctx, int l, bool field) {
  return ctx->num_ref[2 * l + (field ? 1 : 0)];
}

// Whole-macroblock direct prediction (B_Skip, B_Direct_16x16): the field
// forms serve field macroblocks whatever direct_8x8_inference_flag says.
template <bool Field>
void direct(h264_mb_ctx* ctx) {
  const bool spatial = ctx->pic_flags & H264_PIC_DIRECT_SPATIAL;
  if (Field) {
    spatial ? h264dec_direct_spatial_field(ctx) : h264dec_direct_temporal_field(ctx);
  } else if (ctx->pic_flags & H264_PIC_DIRECT_8X8_INFERENCE) {
    spatial ? h264dec_direct_spatial_frame(ctx) : h264dec_direct_temporal_frame(ctx);
  } else {
    spatial ? h264dec_direct_spatial_4x4(ctx) : h264dec_direct_temporal_4x4(ctx);
  }
}

template <bool Field>
void direct_sub8x8(h264_mb_ctx* ctx) {
  const bool spatial = ctx->pic_flags & H264_PIC_DIRECT_SPATIAL;
  if (Field) {
    spatial ? h264dec_direct_spatial_sub8x8_field(ctx) : h264dec_direct_temporal_sub8x8_field(ctx);
  } else if (ctx->pic_flags & H264_PIC_DIRECT_8X8_INFERENCE) {
    spatial ? h264dec_direct_spatial_sub8x8_frame(ctx) : h264dec_direct_temporal_sub8x8_frame(ctx);
  } else {
    spatial ? h264dec_direct_spatial_sub8x8_4x4(ctx) : h264dec_direct_temporal_sub8x8_4x4(ctx);
  }
}

inline int32_t residual(h264_mb_ctx* ctx, bool field) {
  // The type is ORed in because the word already holds the start bits and neighbour set-up of this
  // macroblock, and perhaps H264_MB_SUB8X8 from b8x8.
  ctx->mb_cache->flags |= h264_mb_type_word(H264_MB_TYPE_INTER, field);
  return field ? h264dec_cabac_inter_residual_field(ctx) : h264dec_cabac_inter_residual(ctx);
}

// The 16x16, 16x8 and 8x16 shapes: N partitions with list codes codes[i].
template <bool Field, int N>
int32_t b_shape(h264_mb_ctx* ctx, const part_cells* parts, const mvpred_fn (*preds)[2],
                const int* codes, uint8_t part) {
  // Bit l of a list code says that the partition uses list l: 1 is list 0, 2 is list 1, 3 is both.
  // This loop finishes the references of both lists before the second loop reads any mvd, which is
  // the order of the bitstream.
  for (int l = 0; l < 2; l++) {
    const int n = count(ctx, l, Field);
    for (int i = 0; i < N; i++) {
      if (!(codes[i] >> l & 1)) {
        // An unused list is marked at once, so that the vector prediction below sees the partition
        // as having no reference there.
        part_ref<Field>(ctx, l, parts[i], H264_REF_NONE, 0);
        continue;
      }
      // With a single reference no index is coded. Neither this case nor a decoded index of 0
      // writes anything, so the cells must already stand for index 0 when the routine starts.
      if (n <= 1) continue;
      const int r = read_ref<Field>(ctx, l, parts[i].ctx_a, parts[i].ctx_b, n);
      if (r < 0) return H264_ERR_INVALID_FORMAT;
      if (r) part_ref<Field>(ctx, l, parts[i], ref_byte<Field>(r), ref_markers<Field>(r, l));
    }
  }
  h264_mb_record* rec = ctx->mb_rec;
  // part is 0 for 16x16, 1 for 16x8 and 2 for 8x16. It also sets the stride below: the second
  // partition's code goes to pred_flags[2] for 16x8 (lower left block) and to pred_flags[1] for
  // 8x16 (upper right block).
  for (uint8_t& p : rec->part) p = part;
  // The list code of each partition at its first 8x8 block.
  for (int i = 0; i < N; i++)
    rec->pred_flags[i * (part == 1 ? 2 : 1)] = static_cast<uint8_t>(codes[i]);
  for (int l = 0; l < 2; l++)
    for (int i = 0; i < N; i++) {
      if (!(codes[i] >> l & 1)) continue;
      // Each difference is followed by its own prediction before the next partition is read,
      // because the second partition can be predicted from the finished vector of the first.
      part_mvd<Field>(ctx, l, parts[i]);
      preds[i][l](ctx);
    }
  return residual(ctx, Field);
}

template <bool Field>
int32_t b16x16(h264_mb_ctx* ctx, int code) {
  static constexpr mvpred_fn preds[1][2] = {{h264dec_mvpred_l0_16x16, h264dec_mvpred_l1_16x16}};
  return b_shape<Field, 1>(ctx, &k16x16, preds, &code, 0);
}
template <bool Field>
int32_t b16x8(h264_mb_ctx* ctx, int code0, int code1) {
  static constexpr mvpred_fn preds[2][2] = {
      {h264dec_mvpred_l0_16x8_top, h264dec_mvpred_l1_16x8_top},
      {h264dec_mvpred_l0_16x8_bottom, h264dec_mvpred_l1_16x8_bottom}};
  const int codes[2] = {code0, code1};
  return b_shape<Field, 2>(ctx, k16x8, preds, codes, 1);
}
template <bool Field>
int32_t b8x16(h264_mb_ctx* ctx, int code0, int code1) {
  static constexpr mvpred_fn preds[2][2] = {
      {h264dec_mvpred_l0_8x16_left, h264dec_mvpred_l1_8x16_left},
      {h264dec_mvpred_l0_8x16_right, h264dec_mvpred_l1_8x16_right}};
  const int codes[2] = {code0, code1};
  return b_shape<Field, 2>(ctx, k8x16, preds, codes, 2);
}

// sub_mb_type of B (Tables 9-38, 9-39): bin 0 ctx 36; bin 1 ctx 37; bin 2
// ctx 39 after a bin 1 of 0, 38 after 1; later bins ctx 39.
inline int b_sub_type(h264_mb_ctx* ctx) {
  // Map entries of 0x80 and above are links: the low bits give the base of the next lookup. Bins 1
  // 1 1 0 1 1 read map[3] = 0x88, then map[8 + 1] = 0x8e, then map[14 + 1] = 10, while bins 1 0 1
  // end at once with map[1] = 2.
  if (!bin(ctx, 36)) return 0;
  const int b1 = bin(ctx, 37);
  int e = h264_cabac_b_sub_mb_type_map[2 * b1 + bin(ctx, b1 ? 38 : 39)];
  if (e >= 0x80) {
    const int b3 = bin(ctx, 39);
    e = h264_cabac_b_sub_mb_type_map[e - 0x80 + 2 * b3 + bin(ctx, 39)];
    if (e >= 0x80) e = h264_cabac_b_sub_mb_type_map[e - 0x80 + bin(ctx, 39)];
  }
  return e;
}

template <bool Field>
int32_t b8x8(h264_mb_ctx* ctx) {
  h264_mb_record* rec = ctx->mb_rec;
  bool any_direct = false;
  for (int k = 0; k < 4; k++) {
    // All four sub-types come first in the bitstream, so shapes and list codes are known for the
    // whole macroblock before any reference index is read. Sub-type 0 is direct.
    const int t = b_sub_type(ctx);
    rec->sub_type[k] = static_cast<uint8_t>(t);
    rec->part[k] = h264_b_sub_mb_table[t][0];
    rec->pred_flags[k] = h264_b_sub_mb_table[t][1];
    any_direct |= t == 0;
  }
  for (int l = 0; l < 2; l++) {
    const int n = count(ctx, l, Field);
    for (int k = 0; k < 4; k++) {
      // Direct sub-blocks code no reference index; direct_sub8x8 derives their references together
      // with their vectors.
      if (rec->sub_type[k] == 0) continue;
      if (!(rec->pred_flags[k] >> l & 1)) {
        sub_ref(ctx, l, k, H264_REF_NONE, 0);
        continue;
      }
      if (n <= 1) continue;
      const int r = read_ref<Field>(ctx, l, sub_ctx_a(k), sub_ctx_b(k), n);
      if (r < 0) return H264_ERR_INVALID_FORMAT;
      if (r) sub_ref(ctx, l, k, ref_byte<Field>(r), ref_markers<Field>(r, l));
    }
  }
  // One call derives every direct sub-block, before any mvd is read.
  if (any_direct) {
    // This has to come before the mvd loops, since the vectors of direct sub-blocks can serve as
    // neighbours when the coded sub-blocks are predicted.
    direct_sub8x8<Field>(ctx);
    // Without 8x8 inference, direct vectors can differ between the 4x4 blocks of a sub-block, so
    // the macroblock counts as split below 8x8.
    if (!(ctx->pic_flags & H264_PIC_DIRECT_8X8_INFERENCE)) ctx->mb_cache->flags |= H264_MB_SUB8X8;
  }
  for (int l = 0; l < 2; l++)
    for (int k = 0; k < 4; k++) {
      // The sub-type is tested as well as the list bit, so a direct sub-block is passed over
      // whatever its pred_flags say. It also keeps kind - 3 below within the table, as only coded
      // sub-types get there.
      if (rec->sub_type[k] == 0 || !(rec->pred_flags[k] >> l & 1)) continue;
      const int kind = rec->part[k];
      // Kind 3 is the undivided 8x8; the other kinds have partitions smaller than 8x8.
      if (kind != 3) ctx->mb_cache->flags |= H264_MB_SUB8X8;
      sub_mvds<Field>(ctx, l, k, kind);
      kSubPred[l][kind - 3](ctx, k);
    }
  return residual(ctx, Field);
}

template <bool Field>
int32_t b_direct16x16(h264_mb_ctx* ctx) {
  // Motion is complete before the residual is read; no reference index or mvd is coded for this
  // type.
  direct<Field>(ctx);
  h264_mb_cache* c = ctx->mb_cache;
  c->flags |= h264_mb_type_word(H264_MB_TYPE_B_DIRECT, Field);
  if (!(ctx->pic_flags & H264_PIC_DIRECT_8X8_INFERENCE)) c->flags |= H264_MB_SUB8X8;
  return Field ? h264dec_cabac_inter_residual_field(ctx) : h264dec_cabac_inter_residual(ctx);
}

template <bool Field>
void b_skip(h264_mb_ctx* ctx) {
  direct<Field>(ctx);
  h264_mb_cache* c = ctx->mb_cache;
  c->flags |= h264_mb_type_word(H264_MB_TYPE_SKIP, Field);
  // A skipped macroblock has no QP delta. The zero matters to what follows: in a pair, carry()
  // hands the top's dqp to the bottom as dqp_prev.
  ctx->mb_rec->dqp = 0;
  c->ctx8_grid[1][2] = c->ctx8_grid[2][1] = c->ctx8_grid[2][2] = 1;
  h264dec_mb_skip_tail(ctx, 2);
}

// Types 1..3 are 16x16, and their number is already the list code (3 uses both lists). From 4 to
// 21 the parity gives the shape: even types are 16x8, odd ones 8x16, so type 5 is 8x16 with the
// two codes of h264_b_mb_lists[5].
template <bool Field>
int32_t b_inter(h264_mb_ctx* ctx, int mb_type) {
  int32_t r;
  if (mb_type == 0) {
    r = b_direct16x16<Field>(ctx);
  } else if (mb_type <= 3) {
    r = b16x16<Field>(ctx, mb_type);
  } else if (mb_type <= 21) {
    const uint8_t* c = h264_b_mb_lists[mb_type];
    r = mb_type & 1 ? b8x16<Field>(ctx, c[0], c[1]) : b16x8<Field>(ctx, c[0], c[1]);
  } else if (mb_type == 22) {
    r = b8x8<Field>(ctx);
  } else {
    r = H264_ERR_INVALID_FORMAT;
  }
  // The tail runs for failed macroblocks too, and the error in r is returned after it.
  h264dec_mb_inter_tail(ctx, 2);
  return r;
}

}  // namespace

void h264dec_cabac_mb_b_skip_frame(h264_mb_ctx* ctx) {
  b_skip<false>(ctx);
}
void h264dec_cabac_mb_b_skip_field(h264_mb_ctx* ctx) {
  b_skip<true>(ctx);
}
int32_t h264dec_cabac_mb_b_inter_frame(h264_mb_ctx* ctx, int mb_type) {
  return b_inter<false>(ctx, mb_type);
}
int32_t h264dec_cabac_mb_b_inter_field(h264_mb_ctx* ctx, int mb_type) {
  return b_inter<true>(ctx, mb_type);
}
// Calls b_direct16x16 without going through b_inter, so h264dec_mb_inter_tail is not run on this
// path. The same holds for the shape and B_8x8 entries below.
int32_t h264dec_cabac_mb_b_direct16x16_frame(h264_mb_ctx* ctx) {
  return b_direct16x16<false>(ctx);
}
int32_t h264dec_cabac_mb_b_direct16x16_field(h264_mb_ctx* ctx) {
  return b_direct16x16<true>(ctx);
}
// code uses the bits of b_shape: bit 0 for list 0, bit 1 for list 1.
int32_t h264dec_cabac_mb_b16x16_frame(h264_mb_ctx* ctx, int code) {
  return b16x16<false>(ctx, code);
}
int32_t h264dec_cabac_mb_b16x8_frame(h264_mb_ctx* ctx, int code0, int code1) {
  return b16x8<false>(ctx, code0, code1);
}
int32_t h264dec_cabac_mb_b8x16_frame(h264_mb_ctx* ctx, int code0, int code1) {
  return b8x16<false>(ctx, code0, code1);
}
int32_t h264dec_cabac_mb_b16x16_field(h264_mb_ctx* ctx, int code) {
  return b16x16<true>(ctx, code);
}
int32_t h264dec_cabac_mb_b16x8_field(h264_mb_ctx* ctx, int code0, int code1) {
  return b16x8<true>(ctx, code0, code1);
}
int32_t h264dec_cabac_mb_b8x16_field(h264_mb_ctx* ctx, int code0, int code1) {
  return b8x16<true>(ctx, code0, code1);
}
int32_t h264dec_cabac_mb_b8x8_frame(h264_mb_ctx* ctx) {
  return b8x8<false>(ctx);
}
int32_t h264dec_cabac_mb_b8x8_field(h264_mb_ctx* ctx) {
  return b8x8<true>(ctx);
}
