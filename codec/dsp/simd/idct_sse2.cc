// SSE2 dequantisation and inverse transforms, built from the shared inverse
// leaves. Luma and chroma 4x4 blocks go in horizontally adjacent pairs; by
// the parsers' invariant a block without levels is all zero, so a pair is
// transformed whole when either block has levels.
#include <emmintrin.h>

#include <cstdint>

#include "codec/core/slice_parts.h"
#include "codec/dsp/idct.h"
#include "codec/dsp/mb_ctx.h"
#include "codec/dsp/simd/xform_leaves.h"
#include "codec/dsp/tables.h"

namespace {

// The left block of each pair, in block-index order, and its partner.
constexpr int kPairs[8][2] = {{0, 1}, {4, 5}, {2, 3}, {6, 7}, {8, 9}, {12, 13}, {10, 11}, {14, 15}};

// Raster position (4 by + bx) of luma block b.
constexpr int raster(int b) {
  return 4 * (((b >> 1) & 1) + 2 * (b >> 3)) + (b & 1) + 2 * ((b >> 2) & 1);
}

// Every sample of a 4x4 block to (dc + 32) >> 6, formed in 32 bits.
inline void fill_dc(int16_t* blk, int dc) {
  const __m128i v = _mm_set1_epi16(static_cast<int16_t>((dc + 32) >> 6));
  for (int y = 0; y < 4; y++) _mm_storel_epi64(reinterpret_cast<__m128i*>(blk + 16 * y), v);
}

// A pair of blocks that carry DC values from dc_a and dc_b at (0, 0): AC
// levels scaled and transformed when either has them, else DC-only fills.
inline void pair_with_dc(int16_t* blk, bool ac, bool has_dc, int dc_a, int dc_b, const int16_t* row,
                         const h264_dq_shift& s) {
  if (ac) {
    sse2_dequant4x4_pair(blk, 16, row, s, blk, 16);
    blk[0] = static_cast<int16_t>(dc_a);
    blk[4] = static_cast<int16_t>(dc_b);
    sse2_idct4x4_pair(blk, 16, blk, 16);
  } else if (has_dc) {
    fill_dc(blk, dc_a);
    fill_dc(blk + 4, dc_b);
  }
}

}  // namespace

void sse2_dequant_idct_luma4x4(h264_mb_ctx* ctx) {
  h264_mb_record* rec = ctx->mb_rec;
  const h264_dq_shift s = h264_dq_shift_4x4(ctx->qp_per_y);
  for (const auto& p : kPairs) {
    if (!(rec->cbf_y & ((1u << p[0]) | (1u << p[1])))) continue;
    int16_t* blk = rec->coef_y + h264_block_offsets[H264_BLK_LUMA4X4_16 + p[0]];
    sse2_dequant4x4_pair(blk, 16, ctx->dq_row, s, blk, 16);
    sse2_idct4x4_pair(blk, 16, blk, 16);
  }
}

void sse2_dequant_idct_luma8x8(h264_mb_ctx* ctx) {
  h264_mb_record* rec = ctx->mb_rec;
  const h264_dq_shift s = h264_dq_shift_8x8(ctx->qp_per_y);
  for (int k = 0; k < 4; k++) {
    if (!((rec->cbf_y >> (4 * k)) & 15)) continue;
    int16_t* blk = rec->coef_y + h264_block_offsets[H264_BLK_LUMA8X8_16 + k];
    sse2_dequant8x8(blk, 16, ctx->dq_row, s, ctx->coef_tmp);
    sse2_idct8x8(ctx->coef_tmp, blk, 16);
  }
}

void sse2_dequant_idct_intra16x16(h264_mb_ctx* ctx) {
  h264_mb_record* rec = ctx->mb_rec;
  const bool has_dc = rec->cbf_y & (1u << 16);
  // dc_dq in raster order of the blocks; zero (as the parsers leave it)
  // without DC levels.
  if (has_dc) {
    sse2_ihadamard4x4(rec->dc_y, rec->dc_dq);
    sse2_dequant_dc16(rec->dc_dq, ctx->dq_row[0], ctx->qp_per_y, rec->dc_dq);
  }
  const h264_dq_shift s = h264_dq_shift_4x4(ctx->qp_per_y);
  for (const auto& p : kPairs) {
    bool ac = rec->cbf_y & ((1u << p[0]) | (1u << p[1]));
    pair_with_dc(rec->coef_y + h264_block_offsets[H264_BLK_LUMA4X4_16 + p[0]], ac, has_dc,
                 has_dc ? rec->dc_dq[raster(p[0])] : 0, has_dc ? rec->dc_dq[raster(p[1])] : 0,
                 ctx->dq_row, s);
  }
}

void sse2_dequant_idct_chroma(h264_mb_ctx* ctx) {
  h264_mb_record* rec = ctx->mb_rec;
  for (int comp = 0; comp < 2; comp++) {
    const int16_t* row = comp ? ctx->dq_row_cr : ctx->dq_row;
    const int q = comp ? ctx->qp_per_cr : ctx->qp_per_cb;
    const bool has_dc = rec->cbf_c & (1u << (8 + comp));
    const uint32_t ac_bits = (rec->cbf_c >> (4 * comp)) & 15;
    alignas(16) int16_t dc[4] = {0, 0, 0, 0};
    if (has_dc) sse2_chroma_dc_dequant(comp ? rec->dc_cr : rec->dc_cb, row[0], q, dc);
    const h264_dq_shift s = h264_dq_shift_4x4(q);
    for (int pair = 0; pair < 2; pair++)
      pair_with_dc(rec->coef_c + 8 * comp + 64 * pair, ac_bits & (3u << (2 * pair)), has_dc,
                   dc[2 * pair], dc[2 * pair + 1], row, s);
  }
}
