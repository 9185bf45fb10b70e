// Motion-vector prediction (8.4.1.3) of every partition shape, and P_Skip
// (8.4.1.1), on the neighbour cache. Vectors are prediction plus difference
// wrapped to 16 bits per component; they are not clamped.
#include "codec/decoder/mb_pred.h"
#include "codec/decoder/mb_pred_internal.h"
#include "codec/decoder/mvpred_internal.h"
#include "codec/dsp/mb_ctx.h"

using namespace h264_pred;

namespace {

using grids = h264_mb_list_grids;

// Orders a and b into lo and hi, then clamps c between them, which gives the middle value without
// a full sort: for 4, -2 and 10, lo is -2 and hi is 4, and c above hi yields 4.
int16_t median3(int16_t a, int16_t b, int16_t c) {
  const int16_t lo = a < b ? a : b, hi = a < b ? b : a;
  return c < lo ? lo : c > hi ? hi : c;
}

// Directional rules of 8.4.1.3 for 16x8 and 8x16 partitions: the neighbour
// whose reference equals the partition's gives the prediction.
enum class dir { none, a, b, c };

// The preferred neighbour wins even when others share its reference; on a mismatch the general
// rule in predict decides. With dir::c the cell tested may already be D, since the caller
// substitutes it beforehand.
template <dir D>
uint32_t predict_dir(const grids* g, uint8_t r, int a, int b, int c) {
  if constexpr (D != dir::none) {
    const int n = D == dir::a ? a : D == dir::b ? b : c;
    if (ref_get(g, n) == r) return mv_get(g, n);
  }
  return h264_pred::predict(g, r, a, b, c);
}

// The C cell of a partition, replaced by D when C is not available.
int c_or_d(const grids* g, int c, int d) {
  // Only REF_NA triggers the replacement. A C that is available but holds REF_NONE stays and still
  // takes part in the median.
  return ref_get(g, c) == REF_NA ? d : c;
}

h264_mb_list_grids* grids_of(h264_mb_ctx* ctx, int l) {
  return h264_mb_grids(ctx->mb_cache, l);
}

// Reference and difference are read from the bottom-right cell of the partition, here block (3,
// 3), so both grids must be filled there before the call. The other shapes follow the same rule.
template <int L>
void pred_16x16(h264_mb_ctx* ctx) {
  grids* g = grids_of(ctx, L);
  const int own = blk6(3, 3);
  const uint8_t r = ref_get(g, own);
  const uint32_t v = mv_add(predict(g, r, blk6(-1, 0), blk6(0, -1), c_or_d(g, c6(5, 0), c6(0, 0))),
                            mvd_get(g, blk5(3, 3)));
  // The cache gets just the bottom row and right column, the cells that later macroblocks copy in
  // their neighbour set-up; with a single partition nothing inside the macroblock reads the
  // others. The side record takes all 16 blocks.
  for (int x = 0; x < 4; x++) mv_set(g, blk6(x, 3), v);
  for (int y = 0; y < 3; y++) mv_set(g, blk6(3, y), v);
  h264_mv* mvs = info_mvs(ctx->mb_info, L);
  for (int b = 0; b < 16; b++) info_mv_set(mvs, b, v);
}

template <int L>
void pred_16x8_top(h264_mb_ctx* ctx) {
  grids* g = grids_of(ctx, L);
  const uint8_t r = ref_get(g, blk6(3, 1));
  const uint32_t v =
      mv_add(predict_dir<dir::b>(g, r, blk6(-1, 0), blk6(0, -1), c_or_d(g, c6(5, 0), c6(0, 0))),
             mvd_get(g, blk5(3, 1)));
  mv_set(g, blk6(3, 0), v);
  mv_set(g, blk6(3, 1), v);
  // Block (0, 1) is the B neighbour of the lower partition, so this must run before
  // pred_16x8_bottom.
  mv_set(g, blk6(0, 1), v);
  h264_mv* mvs = info_mvs(ctx->mb_info, L);
  // The side record is in 8x8-grouped order, so entries 0 to 7 are exactly the upper half.
  for (int b = 0; b < 8; b++) info_mv_set(mvs, b, v);
}

template <int L>
void pred_16x8_bottom(h264_mb_ctx* ctx) {
  grids* g = grids_of(ctx, L);
  const uint8_t r = ref_get(g, blk6(3, 3));
  // C lies right of the macroblock: D, from cell 29 beside a left pair of
  // the other kind (sample (-1, 7)).
  const int d = ctx->mb_cache->mbaff_subst ? c6(5, 4) : blk6(-1, 1);
  const uint32_t v =
      mv_add(predict_dir<dir::a>(g, r, blk6(-1, 2), blk6(0, 1), d), mvd_get(g, blk5(3, 3)));
  for (int x = 0; x < 4; x++) mv_set(g, blk6(x, 3), v);
  mv_set(g, blk6(3, 2), v);
  h264_mv* mvs = info_mvs(ctx->mb_info, L);
  for (int b = 8; b < 16; b++) info_mv_set(mvs, b, v);
}

template <int L>
void pred_8x16_left(h264_mb_ctx* ctx) {
  grids* g = grids_of(ctx, L);
  const uint8_t r = ref_get(g, blk6(1, 3));
  const uint32_t v =
      mv_add(predict_dir<dir::a>(g, r, blk6(-1, 0), blk6(0, -1), c_or_d(g, blk6(2, -1), c6(0, 0))),
             mvd_get(g, blk5(1, 3)));
  mv_set(g, blk6(0, 3), v);
  mv_set(g, blk6(1, 3), v);
  // Block (1, 0) is the A neighbour of the right partition, which therefore has to be predicted
  // after this one.
  mv_set(g, blk6(1, 0), v);
  h264_mv* mvs = info_mvs(ctx->mb_info, L);
  // Entries 0 to 3 and 8 to 11 are 8x8 blocks 0 and 2, the left half in grouped order.
  for (int b = 0; b < 4; b++) {
    info_mv_set(mvs, b, v);
    info_mv_set(mvs, 8 + b, v);
  }
}

template <int L>
void pred_8x16_right(h264_mb_ctx* ctx) {
  grids* g = grids_of(ctx, L);
  const uint8_t r = ref_get(g, blk6(3, 3));
  // D for this partition is the cell above block (1, 0), not the corner cell 0 that the left
  // partition uses.
  const uint32_t v =
      mv_add(predict_dir<dir::c>(g, r, blk6(1, 0), blk6(2, -1), c_or_d(g, c6(5, 0), blk6(1, -1))),
             mvd_get(g, blk5(3, 3)));
  mv_set(g, blk6(2, 3), v);
  for (int y = 0; y < 4; y++) mv_set(g, blk6(3, y), v);
  h264_mv* mvs = info_mvs(ctx->mb_info, L);
  for (int b = 0; b < 4; b++) {
    info_mv_set(mvs, 4 + b, v);
    info_mv_set(mvs, 12 + b, v);
  }
}

// One part of 8x8 block blk: top-left 4x4 block (x, y) of the macroblock,
// w blocks wide; d_only when C is never usable (decoded later or right of
// the macroblock), d the cell to use for D.
uint32_t sub_predict(const grids* g, uint8_t r, int x, int y, int w, bool d_only, int d) {
  // For 8x8 block 1 (x 2, y 0, w 2) C is cell 5, filled from the macroblock above right. For block
  // 3 (x 2, y 2) it is cell 17, which the neighbour set-up marks REF_NA, so D takes over.
  const int c = d_only ? d : c_or_d(g, blk6(x + w, y - 1), d);
  return predict(g, r, blk6(x - 1, y), blk6(x, y - 1), c);
}

// D of the lower 8x4 half of blocks 0 and 2 beside a left pair of the other
// kind: cell 11 (sample (-1, 3)) or 23 (sample (-1, 11)).
int lower_half_d(const h264_mb_ctx* ctx, int blk, int x, int y) {
  // Blocks 1 and 3 have their D inside the macroblock and need no substitute. Nor does the 4x4
  // shape: its third block finds C in the second one.
  if ((blk & 1) == 0 && ctx->mb_cache->mbaff_subst) return blk ? c6(5, 3) : c6(5, 1);
  return blk6(x - 1, y - 1);
}

// The 8x8 blocks have to be predicted in the order 0 to 3, because later ones read the vectors of
// earlier ones as A, B, C or D.
template <int L>
void pred_8x8(h264_mb_ctx* ctx, int blk) {
  grids* g = grids_of(ctx, L);
  const int x = 2 * (blk & 1), y = blk & 2;
  const uint8_t r = ref_get(g, blk6(x + 1, y + 1));
  const uint32_t v =
      mv_add(sub_predict(g, r, x, y, 2, false, blk6(x - 1, y - 1)), mvd_get(g, blk5(x + 1, y + 1)));
  // The top-left cell is left out because no later block reads it: block 2 takes B from (0, 1) and
  // C from (2, 1), block 3 takes D from (1, 1).
  mv_set(g, blk6(x + 1, y), v);
  mv_set(g, blk6(x, y + 1), v);
  mv_set(g, blk6(x + 1, y + 1), v);
  h264_mv* mvs = info_mvs(ctx->mb_info, L);
  for (int b = 0; b < 4; b++) info_mv_set(mvs, 4 * blk + b, v);
}

template <int L>
void pred_8x4(h264_mb_ctx* ctx, int blk) {
  grids* g = grids_of(ctx, L);
  const int x = 2 * (blk & 1), y = blk & 2;
  const uint8_t r = ref_get(g, blk6(x + 1, y + 1));
  h264_mv* mvs = info_mvs(ctx->mb_info, L);
  const uint32_t v0 =
      mv_add(sub_predict(g, r, x, y, 2, false, blk6(x - 1, y - 1)), mvd_get(g, blk5(x + 1, y)));
  // The upper vector must be in the cache before the lower half is predicted, which reads it as B.
  mv_set(g, blk6(x, y), v0);
  mv_set(g, blk6(x + 1, y), v0);
  info_mv_set(mvs, 4 * blk, v0);
  info_mv_set(mvs, 4 * blk + 1, v0);
  const uint32_t v1 = mv_add(sub_predict(g, r, x, y + 1, 2, true, lower_half_d(ctx, blk, x, y + 1)),
                             mvd_get(g, blk5(x + 1, y + 1)));
  mv_set(g, blk6(x, y + 1), v1);
  mv_set(g, blk6(x + 1, y + 1), v1);
  info_mv_set(mvs, 4 * blk + 2, v1);
  info_mv_set(mvs, 4 * blk + 3, v1);
}

template <int L>
void pred_4x8(h264_mb_ctx* ctx, int blk) {
  grids* g = grids_of(ctx, L);
  const int x = 2 * (blk & 1), y = blk & 2;
  const uint8_t r = ref_get(g, blk6(x + 1, y + 1));
  h264_mv* mvs = info_mvs(ctx->mb_info, L);
  for (int i = 0; i < 2; i++) {
    const uint32_t v = mv_add(sub_predict(g, r, x + i, y, 1, false, blk6(x + i - 1, y - 1)),
                              mvd_get(g, blk5(x + i, y + 1)));
    // Stored inside the loop because the right part reads the left one as its A neighbour.
    mv_set(g, blk6(x + i, y), v);
    mv_set(g, blk6(x + i, y + 1), v);
    info_mv_set(mvs, 4 * blk + i, v);
    info_mv_set(mvs, 4 * blk + 2 + i, v);
  }
}

template <int L>
void pred_4x4(h264_mb_ctx* ctx, int blk) {
  grids* g = grids_of(ctx, L);
  const int x0 = 2 * (blk & 1), y0 = blk & 2;
  const uint8_t r = ref_get(g, blk6(x0 + 1, y0 + 1));
  h264_mv* mvs = info_mvs(ctx->mb_info, L);
  for (int i = 0; i < 4; i++) {
    const int x = x0 + (i & 1), y = y0 + (i >> 1);
    // The fourth block's C is decoded later.
    const uint32_t v =
        mv_add(sub_predict(g, r, x, y, 1, i == 3, blk6(x - 1, y - 1)), mvd_get(g, blk5(x, y)));
    // Each vector goes into the cache at once, as the next blocks predict from it: the fourth uses
    // the other three as A, B and D.
    mv_set(g, blk6(x, y), v);
    info_mv_set(mvs, 4 * blk + i, v);
  }
}

}  // namespace

namespace h264_pred {

// A single neighbour with reference r gives its vector unchanged; with none, two or three matches
// the component-wise median is taken. Unavailable neighbours enter the median with whatever their
// vector cells hold, so those cells must be zero, which the zeroed cache provides.
uint32_t predict(const h264_mb_list_grids* g, uint8_t r, int a, int b, int c) {
  const uint8_t ra = ref_get(g, a), rb = ref_get(g, b), rc = ref_get(g, c);
  const uint32_t va = mv_get(g, a);
  // 8.4.1.3.1: B and C both unavailable stand for A.
  if (rb == REF_NA && rc == REF_NA) return va;
  const uint32_t vb = mv_get(g, b), vc = mv_get(g, c);
  const int n = (ra == r) + (rb == r) + (rc == r);
  if (n == 1) return ra == r ? va : rb == r ? vb : vc;
  return mv_pack(median3(mv_x(va), mv_x(vb), mv_x(vc)), median3(mv_y(va), mv_y(vb), mv_y(vc)));
}

// Reads the same cells as pred_16x16 but adds no difference and stores nothing; r comes from the
// caller, not from the grid.
uint32_t predict_16x16(const h264_mb_list_grids* g, uint8_t r) {
  return predict(g, r, blk6(-1, 0), blk6(0, -1), c_or_d(g, c6(5, 0), c6(0, 0)));
}

}  // namespace h264_pred

void h264dec_mvpred_l0_16x16(h264_mb_ctx* ctx) {
  pred_16x16<0>(ctx);
}
void h264dec_mvpred_l0_16x8_top(h264_mb_ctx* ctx) {
  pred_16x8_top<0>(ctx);
}
void h264dec_mvpred_l0_16x8_bottom(h264_mb_ctx* ctx) {
  pred_16x8_bottom<0>(ctx);
}
void h264dec_mvpred_l0_8x16_left(h264_mb_ctx* ctx) {
  pred_8x16_left<0>(ctx);
}
void h264dec_mvpred_l0_8x16_right(h264_mb_ctx* ctx) {
  pred_8x16_right<0>(ctx);
}
void h264dec_mvpred_l0_8x8(h264_mb_ctx* ctx, int blk) {
  pred_8x8<0>(ctx, blk);
}
void h264dec_mvpred_l0_8x4(h264_mb_ctx* ctx, int blk) {
  pred_8x4<0>(ctx, blk);
}
void h264dec_mvpred_l0_4x8(h264_mb_ctx* ctx, int blk) {
  pred_4x8<0>(ctx, blk);
}
void h264dec_mvpred_l0_4x4(h264_mb_ctx* ctx, int blk) {
  pred_4x4<0>(ctx, blk);
}
// The list 1 entries write to mv1 of the side record, so mb_info must point at an h264_mb_info_b.
void h264dec_mvpred_l1_16x16(h264_mb_ctx* ctx) {
  pred_16x16<1>(ctx);
}
void h264dec_mvpred_l1_16x8_top(h264_mb_ctx* ctx) {
  pred_16x8_top<1>(ctx);
}
void h264dec_mvpred_l1_16x8_bottom(h264_mb_ctx* ctx) {
  pred_16x8_bottom<1>(ctx);
}
void h264dec_mvpred_l1_8x16_left(h264_mb_ctx* ctx) {
  pred_8x16_left<1>(ctx);
}
void h264dec_mvpred_l1_8x16_right(h264_mb_ctx* ctx) {
  pred_8x16_right<1>(ctx);
}
void h264dec_mvpred_l1_8x8(h264_mb_ctx* ctx, int blk) {
  pred_8x8<1>(ctx, blk);
}
void h264dec_mvpred_l1_8x4(h264_mb_ctx* ctx, int blk) {
  pred_8x4<1>(ctx, blk);
}
void h264dec_mvpred_l1_4x8(h264_mb_ctx* ctx, int blk) {
  pred_4x8<1>(ctx, blk);
}
void h264dec_mvpred_l1_4x4(h264_mb_ctx* ctx, int blk) {
  pred_4x4<1>(ctx, blk);
}

// Works on list 0 with reference 0 and no coded difference, and needs the neighbour set-up to have
// run first.
void h264dec_mv_p_skip(h264_mb_ctx* ctx) {
  h264_mb_record* rec = ctx->mb_rec;
  for (int k = 0; k < 4; k++) rec->part[k] = 0;
  grids* g = grids_of(ctx, 0);
  // 8.4.1.1: zero when A or B is unavailable (128, zero vector) or has
  // reference 0 and a zero vector.
  auto still = [&](int n) { return (ref_get(g, n) & 0x7f) == 0 && mv_get(g, n) == 0; };
  // Returning here stores nothing: the zero vector is what the zeroed cache and side record
  // already hold. The mask lets both 0 and 128 pass, while 130 leaves 2 and fails. In MBAFF the
  // cells are already converted, so a frame vertical component of 1 counts as 0 for a field
  // macroblock.
  if (still(blk6(-1, 0)) || still(blk6(0, -1))) return;
  const uint32_t v = predict_16x16(g, 0);
  for (int x = 0; x < 4; x++) mv_set(g, blk6(x, 3), v);
  for (int y = 0; y < 3; y++) mv_set(g, blk6(3, y), v);
  h264_mv* mvs = info_mvs(ctx->mb_info, 0);
  for (int b = 0; b < 16; b++) info_mv_set(mvs, b, v);
}
