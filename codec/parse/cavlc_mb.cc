// CAVLC type readers: mb_pred() and sub_mb_pred() (7.3.5.1, 7.3.5.2) of
// every intra and inter type, coded_block_pattern, transform_size_8x8_flag
// and mb_qp_delta, with the predictors that turn them into modes and motion.
#include <cstdint>

#include "codec/core/bits.h"
#include "codec/core/h264_result.h"
#include "codec/core/picture.h"
#include "codec/decoder/mb_pred.h"
#include "codec/decoder/mb_pred_internal.h"
#include "codec/dsp/mb_ctx.h"
#include "codec/parse/cavlc.h"
#include "codec/parse/cavlc_vlc.h"
#include "codec/parse/mb_parse.h"

using namespace h264_pred;

namespace {

using grids = h264_mb_list_grids;
using pred_fn = void (*)(h264_mb_ctx*);
using sub_pred_fn = void (*)(h264_mb_ctx*, int);

// ------------------------------------------------------------ the families
template <bool Field>
struct family;

// What differs between frame and field macroblocks for the readers below: residual walkers, vector
// difference units and direct predictors. The readers stay common and take these through
// family<Field>.
template <>
struct family<false> {
  static constexpr pred_fn luma4x4 = h264dec_cavlc_residual_luma4x4_frame;
  static constexpr pred_fn luma8x8 = h264dec_cavlc_residual_luma8x8_frame;
  static constexpr pred_fn i16 = h264dec_cavlc_residual_i16x16_frame;
  static constexpr pred_fn chroma = h264dec_cavlc_residual_chroma_frame;
  static uint32_t mvd(h264_entropy_state* s) { return h264dec_cavlc_read_mvd_pair(s); }
  // The whole-macroblock and sub-block direct predictors by pic_flags.
  static pred_fn direct(uint32_t pic_flags) {
    // The picture selects spatial or temporal derivation, and the inference flag selects motion
    // per 8x8 block or per 4x4 block.
    const bool spatial = pic_flags & H264_PIC_DIRECT_SPATIAL;
    if (pic_flags & H264_PIC_DIRECT_8X8_INFERENCE)
      return spatial ? h264dec_direct_spatial_frame : h264dec_direct_temporal_frame;
    return spatial ? h264dec_direct_spatial_4x4 : h264dec_direct_temporal_4x4;
  }
  static pred_fn direct_sub(uint32_t pic_flags) {
    const bool spatial = pic_flags & H264_PIC_DIRECT_SPATIAL;
    if (pic_flags & H264_PIC_DIRECT_8X8_INFERENCE)
      return spatial ? h264dec_direct_spatial_sub8x8_frame : h264dec_direct_temporal_sub8x8_frame;
    return spatial ? h264dec_direct_spatial_sub8x8_4x4 : h264dec_direct_temporal_sub8x8_4x4;
  }
};

// No test of the inference flag here: H.264 requires direct_8x8_inference_flag to be 1 wherever
// field coding is possible.
template <>
struct family<true> {
  static constexpr pred_fn luma4x4 = h264dec_cavlc_residual_luma4x4_field;
  static constexpr pred_fn luma8x8 = h264dec_cavlc_residual_luma8x8_field;
  static constexpr pred_fn i16 = h264dec_cavlc_residual_i16x16_field;
  static constexpr pred_fn chroma = h264dec_cavlc_residual_chroma_field;
  static uint32_t mvd(h264_entropy_state* s) { return h264dec_cavlc_read_mvd_pair_field(s); }
  static pred_fn direct(uint32_t pic_flags) {
    return pic_flags & H264_PIC_DIRECT_SPATIAL ? h264dec_direct_spatial_field
                                               : h264dec_direct_temporal_field;
  }
  static pred_fn direct_sub(uint32_t pic_flags) {
    return pic_flags & H264_PIC_DIRECT_SPATIAL ? h264dec_direct_spatial_sub8x8_field
                                               : h264dec_direct_temporal_sub8x8_field;
  }
};

// Partition predictors by list.
constexpr pred_fn kPred16x16[2] = {h264dec_mvpred_l0_16x16, h264dec_mvpred_l1_16x16};
// First index the list, second the partition in decoding order.
constexpr pred_fn kPred16x8[2][2] = {{h264dec_mvpred_l0_16x8_top, h264dec_mvpred_l0_16x8_bottom},
                                     {h264dec_mvpred_l1_16x8_top, h264dec_mvpred_l1_16x8_bottom}};
constexpr pred_fn kPred8x16[2][2] = {{h264dec_mvpred_l0_8x16_left, h264dec_mvpred_l0_8x16_right},
                                     {h264dec_mvpred_l1_8x16_left, h264dec_mvpred_l1_8x16_right}};
// [list][shape - 3]
constexpr sub_pred_fn kPredSub[2][4] = {
    {h264dec_mvpred_l0_8x8, h264dec_mvpred_l0_8x4, h264dec_mvpred_l0_4x8, h264dec_mvpred_l0_4x4},
    {h264dec_mvpred_l1_8x8, h264dec_mvpred_l1_8x4, h264dec_mvpred_l1_4x8, h264dec_mvpred_l1_4x4}};

// ------------------------------------------------------------ shared syntax
int32_t qp_delta(h264_mb_ctx* ctx) {
  // Callers treat any nonzero result as a value out of range.
  return h264dec_mb_qp_delta(ctx->mb_rec, h264dec_bits_get_se(ctx->entropy));
}

// The coded-block bits of a coded_block_pattern (chroma << 4 | luma).
uint32_t cbp_flags(int cbp) {
  // Luma bits move to 16..19; chroma 1 sets the DC bit, chroma 2 both DC and AC. Example: cbp 0x2f
  // gives 0xf0000 plus both chroma bits, while 0x10 gives the DC bit alone.
  const int chroma = cbp >> 4;
  return static_cast<uint32_t>(cbp & 15) << 16 | (chroma ? uint32_t{H264_MB_CHROMA_DC} : 0u) |
         (chroma == 2 ? uint32_t{H264_MB_CHROMA_AC} : 0u);
}

int32_t chroma_pred_mode(h264_mb_ctx* ctx) {
  const uint32_t mode = h264dec_bits_get_ue(ctx->entropy);
  // Tested before the cast, since 256 would otherwise narrow to a valid 0.
  if (mode > 3) return H264_ERR_INVALID_FORMAT;
  ctx->mb_rec->chroma_mode = static_cast<uint8_t>(mode);
  return H264_OK;
}

// The rest of I_NxN after the prediction modes: intra_chroma_pred_mode,
// coded_block_pattern, mb_qp_delta and the residual.
template <bool Field>
int32_t intra_nxn_rest(h264_mb_ctx* ctx, pred_fn luma, uint32_t type, uint8_t kind) {
  // Bits are consumed strictly in syntax order, so the steps cannot be swapped. luma is the walker
  // that fits the transform size, chosen by the caller.
  h264_mb_record* rec = ctx->mb_rec;
  h264_mb_cache* c = ctx->mb_cache;
  if (chroma_pred_mode(ctx)) return H264_ERR_INVALID_FORMAT;
  // coded_block_pattern is mapped through a table of 48 codes: column 0 for I_NxN, column 1 for
  // inter macroblocks.
  const uint32_t code = h264dec_bits_get_ue(ctx->entropy);
  if (code > 47) return H264_ERR_INVALID_FORMAT;
  const int cbp = h264_cavlc_cbp_table[code][0];
  // Done even when nothing is coded, so the record never keeps levels of an earlier macroblock;
  // the walkers write coded levels only.
  h264dec_mb_clear_residual(rec);
  if (cbp) {
    // The pattern must be in the flag word before the walkers run. The chroma test below reads it
    // from there as well.
    c->flags |= cbp_flags(cbp);
    // mb_qp_delta is present only with a nonzero pattern; the other branch keeps the predicted QP.
    if (qp_delta(ctx)) return H264_ERR_INVALID_FORMAT;
    luma(ctx);
    if (c->flags & H264_MB_CHROMA_DC) family<Field>::chroma(ctx);
  } else {
    rec->qp = rec->qp_pred;
  }
  c->flags |= h264_mb_type_word(type, Field);
  rec->intra_kind = kind;
  return H264_OK;
}

// prev_intra*_pred_mode_flag, rem_intra*_pred_mode of n blocks.
void pred_modes(h264_mb_ctx* ctx, int n) {
  h264_entropy_state* s = ctx->entropy;
  h264_mb_record* rec = ctx->mb_rec;
  for (int b = 0; b < n; b++) {
    // Takes the flag and the 3-bit mode in one read and gives the mode bits back when the flag is
    // 1. Example: 0101 is flag 0 with rem 5; 1011 is flag 1, and 011 goes back to the stream.
    const uint32_t v = h264dec_bits_get(s, 4);
    rec->prev_flag[b] = static_cast<uint8_t>(v >> 3);
    // rem_mode[b] is not written when the flag is set, so it has a meaning only where prev_flag[b]
    // is 0.
    if (v >> 3)
      h264dec_bits_unread(s, 3);
    else
      rec->rem_mode[b] = static_cast<uint8_t>(v & 7);
  }
}

template <bool Field>
int32_t mb_i4x4(h264_mb_ctx* ctx) {
  // All 16 flags and remainders precede intra_chroma_pred_mode in the stream, so they are
  // collected first and turned into modes afterwards, each block's mode depending on those of its
  // neighbours.
  pred_modes(ctx, 16);
  h264dec_intra_modes_4x4(ctx);
  return intra_nxn_rest<Field>(ctx, family<Field>::luma4x4, H264_MB_TYPE_I4X4, H264_INTRA_4X4);
}

template <bool Field>
int32_t mb_i8x8(h264_mb_ctx* ctx) {
  // As for 4x4, but with one flag and remainder per 8x8 block.
  pred_modes(ctx, 4);
  h264dec_intra_modes_8x8(ctx);
  return intra_nxn_rest<Field>(ctx, family<Field>::luma8x8, H264_MB_TYPE_I8X8, H264_INTRA_8X8);
}

template <bool Field>
int32_t mb_i16x16(h264_mb_ctx* ctx, int u) {
  h264_mb_record* rec = ctx->mb_rec;
  h264_mb_cache* c = ctx->mb_cache;
  // u packs the mode in its low two bits and the pattern above them: u = 23 is mode 3 with pattern
  // entry 5.
  rec->intra16_mode = static_cast<uint8_t>(u & 3);
  c->flags |= h264_mb_i16_cbp_flags[u >> 2];
  if (chroma_pred_mode(ctx)) return H264_ERR_INVALID_FORMAT;
  // Unconditional, unlike in the other types: an Intra 16x16 macroblock sends mb_qp_delta even
  // with an empty pattern.
  if (qp_delta(ctx)) return H264_ERR_INVALID_FORMAT;
  h264dec_mb_clear_residual(rec);
  // Also unconditional, because the luma DC block is always part of the syntax.
  family<Field>::i16(ctx);
  if (c->flags & H264_MB_CHROMA_DC) family<Field>::chroma(ctx);
  c->flags |= h264_mb_type_word(H264_MB_TYPE_I16X16, Field);
  rec->intra_kind = H264_INTRA_16X16;
  return H264_OK;
}

template <bool Field>
int32_t inter_residual(h264_mb_ctx* ctx) {
  // Final step of every inter reader. The motion must be complete by now, since H264_MB_SUB8X8 in
  // the flag word decides whether a transform flag is read.
  h264_mb_record* rec = ctx->mb_rec;
  h264_mb_cache* c = ctx->mb_cache;
  h264_entropy_state* s = ctx->entropy;
  const uint32_t code = h264dec_bits_get_ue(s);
  if (code > 47) return H264_ERR_INVALID_FORMAT;
  const int cbp = h264_cavlc_cbp_table[code][1];
  // With nothing coded only the masks are cleared, not the coefficient area.
  if (!cbp) {
    rec->qp = rec->qp_pred;
    h264dec_mb_clear_masks(rec);
    return H264_OK;
  }
  c->flags |= cbp_flags(cbp);
  // transform_size_8x8_flag is sent only when luma is coded, no partition is smaller than 8x8 and
  // the picture allows it. The read comes last in the condition, so no bit is taken when a test
  // fails.
  if ((cbp & 15) && !(c->flags & H264_MB_SUB8X8) && (ctx->pic_flags & H264_PIC_TRANSFORM_8X8) &&
      h264dec_bits_get(s, 1))
    c->flags |= H264_MB_8X8;
  if (qp_delta(ctx)) return H264_ERR_INVALID_FORMAT;
  h264dec_mb_clear_residual(rec);
  // Called even if only chroma is coded; the luma pattern bits in the flag word are then zero.
  if (c->flags & H264_MB_8X8)
    family<Field>::luma8x8(ctx);
  else
    family<Field>::luma4x4(ctx);
  if (c->flags & H264_MB_CHROMA_DC) family<Field>::chroma(ctx);
  return H264_OK;
}

// ------------------------------------------------------------ references
// ref_idx_lX, te(v) with the range of the macroblock's kind, as stored:
// field units (2 ref_idx in frame macroblocks). -1 for a value out of range.
template <bool Field>
int read_ref(h264_mb_ctx* ctx, int list) {
  // The counts are stored per list as a frame and field pair, so the index is 2 * list + Field.
  const int count = ctx->num_ref[2 * list + Field];
  uint32_t v = 0;
  if (count == 2)
    v = 1 - h264dec_bits_get(ctx->entropy, 1);
  else if (count > 2)
    v = h264dec_bits_get_ue(ctx->entropy);
  // With one reference or none no bits were read and v is 0, which passes. With two, te(v) is a
  // single inverted bit: 1 means index 0. In frame macroblocks ref_idx 3 is returned as 6.
  if (v >= static_cast<uint32_t>(count > 1 ? count : 1)) return -1;
  return Field ? static_cast<int>(v) : 2 * static_cast<int>(v);
}

// Reference cells of the partitions (own 4x4 blocks), each ended by -1:
// the right-column and bottom-row cells later macroblocks copy, the cell
// the partition's predictor reads and the cell the next partition reads.
constexpr int8_t kRefCells[7][5][2] = {
    {{1, 1}, {3, 1}, {1, 3}, {3, 3}, {-1, -1}},  // 16x16
    {{3, 1}, {0, 1}, {-1, -1}},                  // 16x8 upper
    {{3, 3}, {1, 3}, {-1, -1}},                  // 16x8 lower
    {{1, 3}, {1, 0}, {-1, -1}},                  // 8x16 left
    {{3, 1}, {3, 3}, {-1, -1}},                  // 8x16 right
};
// The values index kRefCells and kPartBlocks, and the second partition of each split must follow
// the first because callers compute part0 + p. In the block bits 0x3 is the upper half (blocks 0
// and 1) and 0x5 the left half (blocks 0 and 2).
enum part_id { P16X16, P16X8_UP, P16X8_LOW, P8X16_LEFT, P8X16_RIGHT };
// 8x8 blocks each partition covers (bits).
constexpr uint8_t kPartBlocks[5] = {0xf, 0x3, 0xc, 0x5, 0xa};

void put_ref(h264_mb_ctx* ctx, int list, int part, int ref) {
  // A zero is not stored, so the cells and mb_info->ref must already be 0 when the macroblock
  // starts.
  if (!ref) return;
  grids* g = h264_mb_grids(ctx->mb_cache, list);
  // A negative column ends a row of the table; the 16x16 row has four cells, the others two.
  for (const auto& cell : kRefCells[part]) {
    if (cell[0] < 0) break;
    ref_set(g, blk6(cell[0], cell[1]), static_cast<uint8_t>(ref));
  }
  for (int b = 0; b < 4; b++)
    if (kPartBlocks[part] >> b & 1) ctx->mb_info->ref[list][b] = static_cast<uint8_t>(ref);
}

// Unlike put_ref this fills all four 4x4 cells of block b, since any of them may be a neighbour of
// another sub-partition. Zero is left out here too.
void put_ref_block(h264_mb_ctx* ctx, int list, int b, int ref) {
  if (!ref) return;
  grids* g = h264_mb_grids(ctx->mb_cache, list);
  // b & 2 is already the row in 4x4 units: block 3 gives x = 2, y = 2.
  const int x = 2 * (b & 1), y = b & 2;
  for (int i = 0; i < 4; i++)
    ref_set(g, blk6(x + (i & 1), y + (i >> 1)), static_cast<uint8_t>(ref));
  ctx->mb_info->ref[list][b] = static_cast<uint8_t>(ref);
}

template <bool Field>
void put_mvd(h264_mb_ctx* ctx, int list, int x, int y) {
  // The bits are consumed in any case, but a zero difference is not stored. (x, y) is the
  // partition's bottom-right 4x4 block.
  const uint32_t d = family<Field>::mvd(ctx->entropy);
  if (d) mvd_set(h264_mb_grids(ctx->mb_cache, list), blk5(x, y), d);
}

// The mvd cells of the sub-partitions of 8x8 block b: their bottom-right
// 4x4 blocks, relative to the block's top-left one.
constexpr int8_t kSubCells[4][4][2] = {
    {{1, 1}},                          // 8x8
    {{1, 0}, {1, 1}},                  // 8x4
    {{0, 1}, {1, 1}},                  // 4x8
    {{0, 0}, {1, 0}, {0, 1}, {1, 1}},  // 4x4
};
// Number of valid entries in each row of kSubCells, with the same index, shape - 3.
constexpr int kSubParts[4] = {1, 2, 2, 4};

// The mvds of 8x8 block b of shape 3..6 and its predictor.
template <bool Field>
void sub_motion(h264_mb_ctx* ctx, int list, int b, int shape) {
  // Example: block 2 with shape 4 (8x4) has x = 0, y = 2, s = 1 and stores its two differences at
  // (1, 2) and (1, 3).
  const int x = 2 * (b & 1), y = b & 2, s = shape - 3;
  for (int i = 0; i < kSubParts[s]; i++)
    put_mvd<Field>(ctx, list, x + kSubCells[s][i][0], y + kSubCells[s][i][1]);
  // Recorded for inter_residual, which must not read a transform flag when a block is split below
  // 8x8.
  if (shape > 3) ctx->mb_cache->flags |= H264_MB_SUB8X8;
  // Runs once per block after all its differences are in place. Callers go through the blocks in
  // order, because a block's prediction may use the vectors of the ones before it.
  kPredSub[list][s](ctx, b);
}

// ------------------------------------------------------------ P types
template <bool Field>
int32_t mb_p16x16(h264_mb_ctx* ctx) {
  h264_mb_record* rec = ctx->mb_rec;
  ctx->mb_cache->flags |= h264_mb_type_word(H264_MB_TYPE_INTER, Field);
  const int ref = read_ref<Field>(ctx, 0);
  if (ref < 0) return H264_ERR_INVALID_FORMAT;
  // The reference has to be stored before the predictor runs, because H.264 median prediction
  // compares reference indices.
  put_ref(ctx, 0, P16X16, ref);
  for (uint8_t& p : rec->part) p = 0;
  put_mvd<Field>(ctx, 0, 3, 3);
  h264dec_mvpred_l0_16x16(ctx);
  return inter_residual<Field>(ctx);
}

// 16x8 (Wide) and 8x16 partitions of one list each.
template <bool Field, bool Wide>
int32_t mb_p_two(h264_mb_ctx* ctx) {
  h264_mb_record* rec = ctx->mb_rec;
  ctx->mb_cache->flags |= h264_mb_type_word(H264_MB_TYPE_INTER, Field);
  const int part0 = Wide ? P16X8_UP : P8X16_LEFT;
  // Both references come before the first vector difference in the stream, hence two loops over
  // the partitions.
  for (int p = 0; p < 2; p++) {
    const int ref = read_ref<Field>(ctx, 0);
    if (ref < 0) return H264_ERR_INVALID_FORMAT;
    put_ref(ctx, 0, part0 + p, ref);
  }
  for (uint8_t& p : rec->part) p = Wide ? 1 : 2;
  for (int p = 0; p < 2; p++) {
    // The cell is the partition's bottom-right block: (3, 1) and (3, 3) for 16x8, (1, 3) and (3,
    // 3) for 8x16. Partition 0 is predicted before partition 1 is read, as its vector can serve as
    // a neighbour.
    if (Wide)
      put_mvd<Field>(ctx, 0, 3, 2 * p + 1);
    else
      put_mvd<Field>(ctx, 0, 2 * p + 1, 3);
    (Wide ? kPred16x8 : kPred8x16)[0][p](ctx);
  }
  return inter_residual<Field>(ctx);
}

template <bool Field, bool Ref0>
int32_t mb_p8x8(h264_mb_ctx* ctx) {
  h264_mb_record* rec = ctx->mb_rec;
  h264_entropy_state* s = ctx->entropy;
  ctx->mb_cache->flags |= h264_mb_type_word(H264_MB_TYPE_INTER, Field);
  // The syntax has four sub types, then four references, then the differences block by block, so
  // each group gets its own loop.
  for (int b = 0; b < 4; b++) {
    const uint32_t sub = h264dec_bits_get_ue(s);
    if (sub > 3) return H264_ERR_INVALID_FORMAT;
    rec->sub_type[b] = static_cast<uint8_t>(sub);
    // Shapes 0 to 2 are the whole-macroblock partitions, so the sub types 0..3 become 3..6.
    rec->part[b] = static_cast<uint8_t>(3 + sub);
  }
  // With Ref0 no index is in the stream, and the references stay at 0.
  if (!Ref0)
    for (int b = 0; b < 4; b++) {
      const int ref = read_ref<Field>(ctx, 0);
      if (ref < 0) return H264_ERR_INVALID_FORMAT;
      put_ref_block(ctx, 0, b, ref);
    }
  for (int b = 0; b < 4; b++) sub_motion<Field>(ctx, 0, b, rec->part[b]);
  return inter_residual<Field>(ctx);
}

// ------------------------------------------------------------ B types
// The list code's references of one partition: read, or 130 when unused.
template <bool Field>
int b_refs(h264_mb_ctx* ctx, int list, int part, int lists) {
  // An unused list takes no bits, but its entry must still be written: the 0 left in the cells
  // would mean the first reference. With list code 2, list 0 is marked as none and list 1 is read.
  if (!(lists >> list & 1)) {
    put_ref(ctx, list, part, H264_REF_NONE);
    return 0;
  }
  const int ref = read_ref<Field>(ctx, list);
  if (ref < 0) return -1;
  put_ref(ctx, list, part, ref);
  return 0;
}

template <bool Field>
int32_t mb_b_direct(h264_mb_ctx* ctx) {
  h264_mb_cache* c = ctx->mb_cache;
  // direct() returns the predictor for the picture, which is called at once. No motion syntax
  // precedes it.
  family<Field>::direct(ctx->pic_flags)(ctx);
  c->flags |= h264_mb_type_word(H264_MB_TYPE_B_DIRECT, Field);
  // Without 8x8 inference the vectors may differ per 4x4 block, so the macroblock counts as split
  // and inter_residual reads no transform flag.
  if (!(ctx->pic_flags & H264_PIC_DIRECT_8X8_INFERENCE)) c->flags |= H264_MB_SUB8X8;
  return inter_residual<Field>(ctx);
}

template <bool Field>
int32_t mb_b16x16(h264_mb_ctx* ctx, int lists) {
  h264_mb_record* rec = ctx->mb_rec;
  ctx->mb_cache->flags |= h264_mb_type_word(H264_MB_TYPE_INTER, Field);
  // References of both lists come first, then the differences of both lists.
  for (int l = 0; l < 2; l++)
    if (b_refs<Field>(ctx, l, P16X16, lists)) return H264_ERR_INVALID_FORMAT;
  for (int q = 0; q < 4; q++) {
    rec->part[q] = 0;
    // The list code serves directly as the prediction flags: bit 0 for list 0, bit 1 for list 1.
    rec->pred_flags[q] = static_cast<uint8_t>(lists);
  }
  for (int l = 0; l < 2; l++) {
    if (!(lists >> l & 1)) continue;
    put_mvd<Field>(ctx, l, 3, 3);
    kPred16x16[l](ctx);
  }
  return inter_residual<Field>(ctx);
}

template <bool Field, bool Wide>
int32_t mb_b_two(h264_mb_ctx* ctx, int lists0, int lists1) {
  h264_mb_record* rec = ctx->mb_rec;
  ctx->mb_cache->flags |= h264_mb_type_word(H264_MB_TYPE_INTER, Field);
  const int part0 = Wide ? P16X8_UP : P8X16_LEFT;
  const int lists[2] = {lists0, lists1};
  // The list is the outer loop because the stream holds both partitions' list 0 indices before any
  // of list 1. The differences below follow the same order.
  for (int l = 0; l < 2; l++)
    for (int p = 0; p < 2; p++)
      if (b_refs<Field>(ctx, l, part0 + p, lists[p])) return H264_ERR_INVALID_FORMAT;
  for (int q = 0; q < 4; q++) {
    // Example with list codes 1 and 3: 16x8 gives pred_flags 1, 1, 3, 3 and 8x16 gives 1, 3, 1, 3.
    rec->part[q] = Wide ? 1 : 2;
    // 16x8: quadrants 0, 1 are partition 0; 8x16: quadrants 0, 2.
    rec->pred_flags[q] = static_cast<uint8_t>(lists[Wide ? q >> 1 : q & 1]);
  }
  for (int l = 0; l < 2; l++)
    for (int p = 0; p < 2; p++) {
      // Neither a difference nor a prediction exists for a list the partition does not use.
      if (!(lists[p] >> l & 1)) continue;
      if (Wide)
        put_mvd<Field>(ctx, l, 3, 2 * p + 1);
      else
        put_mvd<Field>(ctx, l, 2 * p + 1, 3);
      (Wide ? kPred16x8 : kPred8x16)[l][p](ctx);
    }
  return inter_residual<Field>(ctx);
}

template <bool Field>
int32_t mb_b8x8(h264_mb_ctx* ctx) {
  h264_mb_record* rec = ctx->mb_rec;
  h264_mb_cache* c = ctx->mb_cache;
  h264_entropy_state* s = ctx->entropy;
  c->flags |= h264_mb_type_word(H264_MB_TYPE_INTER, Field);
  bool direct = false;
  for (int b = 0; b < 4; b++) {
    const uint32_t sub = h264dec_bits_get_ue(s);
    // Must be tested before sub indexes h264_b_sub_mb_table, which gives the shape and the list
    // flags.
    if (sub > 12) return H264_ERR_INVALID_FORMAT;
    rec->sub_type[b] = static_cast<uint8_t>(sub);
    rec->part[b] = h264_b_sub_mb_table[sub][0];
    rec->pred_flags[b] = h264_b_sub_mb_table[sub][1];
    direct |= sub == 0;
  }
  for (int l = 0; l < 2; l++)
    for (int b = 0; b < 4; b++) {
      // Sub type 0 is direct: it has neither reference nor difference in the stream, and its
      // motion comes from direct_sub below.
      if (!rec->sub_type[b]) continue;
      if (!(rec->pred_flags[b] >> l & 1)) {
        put_ref_block(ctx, l, b, H264_REF_NONE);
        continue;
      }
      const int ref = read_ref<Field>(ctx, l);
      if (ref < 0) return H264_ERR_INVALID_FORMAT;
      put_ref_block(ctx, l, b, ref);
    }
  if (direct) {
    // One call serves the whole macroblock. It runs before the difference loop, so that the
    // vectors of direct blocks are there when a neighbouring block is predicted.
    family<Field>::direct_sub(ctx->pic_flags)(ctx);
    if (!(ctx->pic_flags & H264_PIC_DIRECT_8X8_INFERENCE)) c->flags |= H264_MB_SUB8X8;
  }
  // Again list by list. The shift binds tighter than &, and & tighter than &&, so the second
  // operand tests bit l of pred_flags[b].
  for (int l = 0; l < 2; l++)
    for (int b = 0; b < 4; b++)
      if (rec->sub_type[b] && rec->pred_flags[b] >> l & 1)
        sub_motion<Field>(ctx, l, b, rec->part[b]);
  return inter_residual<Field>(ctx);
}

int16_t wrap16(int32_t v) {
  // Going through uint16_t keeps the low 16 bits: 40000 becomes -25536.
  return static_cast<int16_t>(static_cast<uint16_t>(v));
}

}  // namespace

// Entry for callers outside this unit, such as B_Skip in the CAVLC slice loop, which has no
// macroblock syntax to read.
void h264dec_cavlc_direct_frame(h264_mb_ctx* ctx) {
  family<false>::direct(ctx->pic_flags)(ctx);
}
void h264dec_cavlc_direct_field(h264_mb_ctx* ctx) {
  family<true>::direct(ctx->pic_flags)(ctx);
}

uint32_t h264dec_cavlc_read_mvd_pair(h264_entropy_state* s) {
  // Two separate statements fix the order, x before y; as arguments of one call the two reads
  // could be evaluated either way round.
  const int16_t x = wrap16(h264dec_bits_get_se(s));
  const int16_t y = wrap16(h264dec_bits_get_se(s));
  return mv_pack(x, y);
}

uint32_t h264dec_cavlc_read_mvd_pair_field(h264_entropy_state* s) {
  const int16_t x = wrap16(h264dec_bits_get_se(s));
  // Field macroblocks keep vertical components in frame units.
  const int16_t y = wrap16(2 * h264dec_bits_get_se(s));
  return mv_pack(x, y);
}

// ------------------------------------------------------------ named readers
#define VELA_CAVLC_FAMILY(suffix, field)                                              \
  int32_t h264dec_cavlc_mb_i4x4_##suffix(h264_mb_ctx* ctx) {                          \
    return mb_i4x4<field>(ctx);                                                       \
  }                                                                                   \
  int32_t h264dec_cavlc_mb_i8x8_##suffix(h264_mb_ctx* ctx) {                          \
    return mb_i8x8<field>(ctx);                                                       \
  }                                                                                   \
  int32_t h264dec_cavlc_mb_i16x16_##suffix(h264_mb_ctx* ctx, int u) {                 \
    return mb_i16x16<field>(ctx, u);                                                  \
  }                                                                                   \
  int32_t h264dec_cavlc_inter_residual_##suffix(h264_mb_ctx* ctx) {                   \
    return inter_residual<field>(ctx);                                                \
  }                                                                                   \
  int32_t h264dec_cavlc_mb_p16x16_##suffix(h264_mb_ctx* ctx) {                        \
    return mb_p16x16<field>(ctx);                                                     \
  }                                                                                   \
  int32_t h264dec_cavlc_mb_p16x8_##suffix(h264_mb_ctx* ctx) {                         \
    return mb_p_two<field, true>(ctx);                                                \
  }                                                                                   \
  int32_t h264dec_cavlc_mb_p8x16_##suffix(h264_mb_ctx* ctx) {                         \
    return mb_p_two<field, false>(ctx);                                               \
  }                                                                                   \
  int32_t h264dec_cavlc_mb_p8x8_##suffix(h264_mb_ctx* ctx) {                          \
    return mb_p8x8<field, false>(ctx);                                                \
  }                                                                                   \
  int32_t h264dec_cavlc_mb_p8x8ref0_##suffix(h264_mb_ctx* ctx) {                      \
    return mb_p8x8<field, true>(ctx);                                                 \
  }                                                                                   \
  int32_t h264dec_cavlc_mb_b_direct_##suffix(h264_mb_ctx* ctx) {                      \
    return mb_b_direct<field>(ctx);                                                   \
  }                                                                                   \
  int32_t h264dec_cavlc_mb_b16x16_##suffix(h264_mb_ctx* ctx, int lists) {             \
    return mb_b16x16<field>(ctx, lists);                                              \
  }                                                                                   \
  int32_t h264dec_cavlc_mb_b16x8_##suffix(h264_mb_ctx* ctx, int lists0, int lists1) { \
    return mb_b_two<field, true>(ctx, lists0, lists1);                                \
  }                                                                                   \
  int32_t h264dec_cavlc_mb_b8x16_##suffix(h264_mb_ctx* ctx, int lists0, int lists1) { \
    return mb_b_two<field, false>(ctx, lists0, lists1);                               \
  }                                                                                   \
  int32_t h264dec_cavlc_mb_b8x8_##suffix(h264_mb_ctx* ctx) {                          \
    return mb_b8x8<field>(ctx);                                                       \
  }

// Each expansion defines the 14 readers of one family that cavlc.h declares; a new type needs an
// entry in the macro and two declarations there.
VELA_CAVLC_FAMILY(frame, false)
VELA_CAVLC_FAMILY(field, true)

#undef VELA_CAVLC_FAMILY
