/*
 * Reads the CABAC coefficients of one macroblock. For a DC, AC or 4x4 block it decodes
 * coded_block_flag with a context chosen from the left and upper neighbours, and h264_cabac_block
 * places the levels when that flag is 1. The templates share the record's coded masks and the
 * cache's grids. A coded block marks its cell at once because later blocks take their contexts
 * from it, so the block order cannot change. The flag word must hold the coded block pattern
 * before a composite runs, and the exported composites only fix the Field and Intra arguments.
 */
#include "codec/parse/cabac_residual.h"

#include <algorithm>

#include "codec/core/cabac_dec.h"
#include "codec/core/mb_info.h"
#include "codec/core/slice_parts.h"
#include "codec/dsp/mb_ctx.h"
#include "codec/dsp/quant.h"
#include "codec/parse/cabac_block.h"

// Indexed by kind plus Field: luma 4x4 is row 4 for frame and row 5 for field. Both rows of a pair
// share the cbf and abs bases; only sig and last differ.
const h264_cabac_kind_ctx h264_cabac_kinds[12] = {
    {85, 105, 166, 227},  {85, 277, 338, 227},  {89, 120, 181, 237}, {89, 292, 353, 237},
    {93, 134, 195, 247},  {93, 306, 367, 247},  {97, 149, 210, 257}, {97, 321, 382, 257},
    {101, 152, 213, 266}, {101, 324, 385, 266}, {-1, 402, 417, 426}, {-1, 436, 451, 426},
};

// Entries are 16 * u + v because the image is transposed: the second zig-zag coefficient (u = 1, v
// = 0) has index 16, not 1.
const uint8_t h264_cabac_scan4x4[2][16] = {
    {0, 16, 1, 2, 17, 32, 48, 33, 18, 3, 19, 34, 49, 50, 35, 51},
    {0, 1, 16, 2, 3, 17, 18, 19, 32, 33, 34, 35, 48, 49, 50, 51},
};

const uint8_t h264_cabac_scan8x8[2][64] = {
    {0,  16, 1,  2,  17,  32,  48,  33,  18, 3,  4,   19,  34,  49,  64,  80,
     65, 50, 35, 20, 5,   6,   21,  36,  51, 66, 81,  96,  112, 97,  82,  67,
     52, 37, 22, 7,  23,  38,  53,  68,  83, 98, 113, 114, 99,  84,  69,  54,
     39, 55, 70, 85, 100, 115, 116, 101, 86, 71, 87,  102, 117, 118, 103, 119},
    {0,  1,  2,  16, 17,  3,   4,   18,  32,  19,  5,   6,   7,   20,  33,  48,
     34, 21, 22, 23, 35,  49,  64,  50,  36,  37,  38,  39,  51,  65,  80,  66,
     52, 53, 54, 55, 67,  81,  96,  82,  68,  69,  70,  71,  83,  97,  98,  84,
     85, 86, 87, 99, 112, 113, 100, 101, 102, 103, 114, 115, 116, 117, 118, 119},
};

void h264dec_cabac_residual_4x4(h264_mb_ctx* ctx, int kind, const uint8_t* scan, int16_t* out) {
  h264_cabac_block::read<16>(ctx->entropy, h264_cabac_kinds[kind], scan, out);
}
// Position 0 of an AC block is the second scan entry, so the scan is advanced by one while out
// still points at coefficient 0. The DC slot is left untouched.
void h264dec_cabac_residual_ac(h264_mb_ctx* ctx, int kind, const uint8_t* scan, int16_t* out) {
  h264_cabac_block::read<15>(ctx->entropy, h264_cabac_kinds[kind], scan + 1, out);
}
void h264dec_cabac_residual_chroma_dc(h264_mb_ctx* ctx, int kind, int16_t* out) {
  h264_cabac_block::read<4>(ctx->entropy, h264_cabac_kinds[kind], h264_cabac_block::kDcOrder, out);
}
// Only the low bit of kind is used, as the frame or field choice; the reader is not given the row
// of h264_cabac_kinds.
void h264dec_cabac_residual_8x8(h264_mb_ctx* ctx, int kind, const uint8_t* scan, int16_t* out) {
  h264_cabac_block::read_8x8(ctx->entropy, kind & 1, scan, out);
}

namespace {

using h264_cabac_block::is_pcm;

// coded_block_flag condition of a block-grid entry (9.3.3.1.1.9): 0 not
// coded, 1 coded, 16 I_PCM, 128 not available (1 for intra, 0 for inter).
template <bool Intra>
inline int grid_cond(uint8_t e) {
  // The two forms differ for entry 128 alone: it counts as coded for intra and as not coded for
  // inter.
  return Intra ? e != 0 : (e == 1 || e == 16);
}

// The same for a DC block, from a neighbour's flag word (0: not available).
template <bool Intra>
inline int dc_cond(uint32_t w, uint32_t bit) {
  return (Intra && w == 0) || is_pcm(w) || (w & bit) != 0;
}

// Luma 4x4 block j of quadrant q: column and row in blocks.
inline int blk_x(int q, int j) {
  // Blocks run in 2x2 groups: q = 3, j = 2 gives column 2 and row 3.
  return 2 * (q & 1) + (j & 1);
}
inline int blk_y(int q, int j) {
  return 2 * (q >> 1) + (j >> 1);
}

template <bool Field, bool Intra>
void luma_4x4(h264_mb_ctx* ctx) {
  h264_mb_record* rec = ctx->mb_rec;
  h264_mb_cache* c = ctx->mb_cache;
  h264_entropy_state* s = ctx->entropy;
  const h264_cabac_kind_ctx& k = h264_cabac_kinds[H264_CABAC_LUMA_4X4 + Field];
  const uint8_t* scan = h264_cabac_scan4x4[Field];
  const uint32_t flags = c->flags;
  for (int q = 0; q < 4; q++) {
    // Bits 16 to 19 of the flag word are the luma pattern, one per quadrant. A quadrant without
    // its bit has no syntax, and its grid cells keep what they held.
    if (!(flags & (0x10000u << q))) continue;
    for (int j = 0; j < 4; j++) {
      const int x = blk_x(q, j), y = blk_y(q, j);
      uint8_t* g = &c->coef_grid[y + 1][x + 1];
      // The grid is 5 cells wide, so g[-1] is the left and g[-5] the upper neighbour. The
      // increment is 0 to 3, with the upper one weighing 2.
      const int inc = grid_cond<Intra>(g[-1]) + 2 * grid_cond<Intra>(g[-5]);
      if (!h264dec_cabac_decode_decision(s, k.cbf + inc)) continue;
      rec->cbf_y |= 1u << (4 * q + j);
      *g = 1;
      // A block row spans four image rows of 16, hence 64 * y: block (2, 1) starts at 72.
      h264_cabac_block::read<16>(s, k, scan, rec->coef_y + 64 * y + 4 * x);
    }
  }
}

template <bool Field>
void luma_8x8(h264_mb_ctx* ctx) {
  h264_mb_record* rec = ctx->mb_rec;
  h264_mb_cache* c = ctx->mb_cache;
  const uint32_t flags = c->flags;
  for (int q = 0; q < 4; q++) {
    if (!(flags & (0x10000u << q))) continue;
    const int x = 2 * (q & 1), y = 2 * (q >> 1);
    rec->cbf_y |= 0xfu << (4 * q);
    // A neighbour's 4x4 view of a coded 8x8 block: coded_block_flag 1
    // (inferred for 8x8 blocks outside 4:4:4).
    c->coef_grid[y + 1][x + 2] = 1;
    // The top-left cell can stay unset: neighbours to the right and below look only at the right
    // column and the bottom row, and no flag is decoded inside an 8x8 block.
    c->coef_grid[y + 2][x + 1] = 1;
    c->coef_grid[y + 2][x + 2] = 1;
    h264_cabac_block::read_8x8(ctx->entropy, Field, h264_cabac_scan8x8[Field],
                               rec->coef_y + 128 * (q >> 1) + 8 * (q & 1));
  }
}

template <bool Field>
void luma_i16x16(h264_mb_ctx* ctx) {
  h264_mb_record* rec = ctx->mb_rec;
  h264_mb_cache* c = ctx->mb_cache;
  h264_entropy_state* s = ctx->entropy;
  const h264_cabac_kind_ctx& dc = h264_cabac_kinds[H264_CABAC_I16_DC + Field];
  // The DC flag takes its context from the DC bits in the neighbours' flag words, not from
  // coef_grid, which tracks the 4x4 blocks.
  const int inc =
      dc_cond<true>(c->flags_a, H264_MB_CBF_DC_Y) + 2 * dc_cond<true>(c->flags_b, H264_MB_CBF_DC_Y);
  if (h264dec_cabac_decode_decision(s, dc.cbf + inc)) {
    rec->cbf_y |= 1u << 16;
    // Kept in the flag word so that a later macroblock finds it through its own flags_a or
    // flags_b.
    c->flags |= H264_MB_CBF_DC_Y;
    h264_cabac_block::read<16>(s, dc, Field ? h264_scan4x4_field : h264_scan4x4_frame, rec->dc_y);
  }
  // One bit stands for the whole luma pattern, which is either 0 or 15 in an Intra 16x16
  // macroblock.
  if (!(c->flags & 0x10000u)) {
    // No AC: later coded_block_pattern contexts see luma bits 0.
    c->ctx8_grid[1][2] = 1;
    c->ctx8_grid[2][1] = 1;
    c->ctx8_grid[2][2] = 1;
    return;
  }
  const h264_cabac_kind_ctx& k = h264_cabac_kinds[H264_CABAC_I16_AC + Field];
  const uint8_t* scan = h264_cabac_scan4x4[Field] + 1;
  for (int n = 0; n < 16; n++) {
    const int x = blk_x(n >> 2, n & 3), y = blk_y(n >> 2, n & 3);
    uint8_t* g = &c->coef_grid[y + 1][x + 1];
    if (!h264dec_cabac_decode_decision(s,
                                       k.cbf + grid_cond<true>(g[-1]) + 2 * grid_cond<true>(g[-5])))
      continue;
    rec->cbf_y |= 1u << n;
    *g = 1;
    h264_cabac_block::read<15>(s, k, scan, rec->coef_y + 64 * y + 4 * x);
  }
}

// The chroma pattern is not tested before the DC flags are decoded, so a caller must run this only
// when chroma is coded; otherwise the engine would consume bins of the next syntax element.
template <bool Field, bool Intra>
void chroma(h264_mb_ctx* ctx) {
  h264_mb_record* rec = ctx->mb_rec;
  h264_mb_cache* c = ctx->mb_cache;
  h264_entropy_state* s = ctx->entropy;
  const h264_cabac_kind_ctx& dc = h264_cabac_kinds[H264_CABAC_CHROMA_DC + Field];
  for (int p = 0; p < 2; p++) {
    const uint32_t bit = p ? H264_MB_CBF_DC_CR : H264_MB_CBF_DC_CB;
    const int inc = dc_cond<Intra>(c->flags_a, bit) + 2 * dc_cond<Intra>(c->flags_b, bit);
    if (!h264dec_cabac_decode_decision(s, dc.cbf + inc)) continue;
    // Bits 8 and 9 of cbf_c are the Cb and Cr DC blocks; bits 0 to 7 are the AC blocks, four per
    // plane.
    rec->cbf_c |= 0x100u << p;
    c->flags |= bit;
    h264_cabac_block::read<4>(s, dc, h264_cabac_block::kDcOrder, p ? rec->dc_cr : rec->dc_cb);
  }
  // The DC blocks of both planes come before the AC blocks of either, so this test stands between
  // two separate plane loops.
  if (!(c->flags & H264_MB_CHROMA_AC)) return;
  const h264_cabac_kind_ctx& k = h264_cabac_kinds[H264_CABAC_CHROMA_AC + Field];
  const uint8_t* scan = h264_cabac_scan4x4[Field] + 1;
  for (int p = 0; p < 2; p++) {
    uint8_t(*grid)[3] = p ? c->cr_grid : c->cb_grid;
    for (int b = 0; b < 4; b++) {
      // Chroma grids are 3 cells wide, which makes g[-3] the upper neighbour.
      uint8_t* g = &grid[1 + (b >> 1)][1 + (b & 1)];
      if (!h264dec_cabac_decode_decision(
              s, k.cbf + grid_cond<Intra>(g[-1]) + 2 * grid_cond<Intra>(g[-3])))
        continue;
      rec->cbf_c |= 1u << (4 * p + b);
      *g = 1;
      // Cb and Cr lie side by side in one image 16 wide: p = 1, b = 3 starts at 8 + 64 + 4 = 76.
      h264_cabac_block::read<15>(s, k, scan, rec->coef_c + 8 * p + 64 * (b >> 1) + 4 * (b & 1));
    }
  }
}

}  // namespace

void h264dec_cabac_luma_i16x16(h264_mb_ctx* ctx) {
  luma_i16x16<false>(ctx);
}
void h264dec_cabac_luma_4x4_intra(h264_mb_ctx* ctx) {
  luma_4x4<false, true>(ctx);
}
void h264dec_cabac_luma_4x4_inter(h264_mb_ctx* ctx) {
  luma_4x4<false, false>(ctx);
}
void h264dec_cabac_luma_8x8(h264_mb_ctx* ctx) {
  luma_8x8<false>(ctx);
}
void h264dec_cabac_chroma_intra(h264_mb_ctx* ctx) {
  chroma<false, true>(ctx);
}
void h264dec_cabac_chroma_inter(h264_mb_ctx* ctx) {
  chroma<false, false>(ctx);
}
void h264dec_cabac_luma_i16x16_field(h264_mb_ctx* ctx) {
  luma_i16x16<true>(ctx);
}
void h264dec_cabac_luma_4x4_intra_field(h264_mb_ctx* ctx) {
  luma_4x4<true, true>(ctx);
}
void h264dec_cabac_luma_4x4_inter_field(h264_mb_ctx* ctx) {
  luma_4x4<true, false>(ctx);
}
void h264dec_cabac_luma_8x8_field(h264_mb_ctx* ctx) {
  luma_8x8<true>(ctx);
}
void h264dec_cabac_chroma_intra_field(h264_mb_ctx* ctx) {
  chroma<true, true>(ctx);
}
void h264dec_cabac_chroma_inter_field(h264_mb_ctx* ctx) {
  chroma<true, false>(ctx);
}
