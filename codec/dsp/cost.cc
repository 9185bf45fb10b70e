/*
 * Measures how far a prediction is from the source macroblock, and how busy the source itself is.
 * The SATD entry points all come down to satd4x4, summed over 4x4 blocks whose positions
 * satd_blocks takes from h264_block_offsets. Inputs and side results travel through h264_mb_ctx.
 * For partitions, part_ofs moves only the source pointer, because the prediction starts at pred
 * itself.
 */
#include "codec/dsp/cost.h"

#include <cstdint>

#include "codec/dsp/mb_ctx.h"
#include "codec/dsp/tables.h"

namespace {

constexpr int kPredStride = 32;

// (sum of |H d H|) >> 1 of the 4x4 block at src (16-byte rows) and pred.
int satd4x4(const uint8_t* src, const uint8_t* pred) {
  // Rows are transformed into t first, then columns. If all 16 differences are 1, each row gives
  // 4, 0, 0, 0, the columns leave a single 16, and the result is 8.
  int t[16];
  for (int y = 0; y < 4; y++) {
    const uint8_t* s = src + 16 * y;
    const uint8_t* p = pred + kPredStride * y;
    int d0 = s[0] - p[0], d1 = s[1] - p[1], d2 = s[2] - p[2], d3 = s[3] - p[3];
    int a0 = d0 + d1, a1 = d0 - d1, a2 = d2 + d3, a3 = d2 - d3;
    t[4 * y + 0] = a0 + a2;
    t[4 * y + 1] = a0 - a2;
    t[4 * y + 2] = a1 - a3;
    t[4 * y + 3] = a1 + a3;
  }
  int sum = 0;
  for (int x = 0; x < 4; x++) {
    int a0 = t[x] + t[4 + x], a1 = t[x] - t[4 + x];
    int a2 = t[8 + x] + t[12 + x], a3 = t[8 + x] - t[12 + x];
    // The indexes are signed and reach from -4080 to 4080 (16 x 255), so the table has to be valid
    // on both sides of zero.
    sum += h264_abs_table[a0 + a2] + h264_abs_table[a0 - a2] + h264_abs_table[a1 - a3] +
           h264_abs_table[a1 + a3];
  }
  return sum >> 1;
}

// The 4x4 blocks k of h264_block_offsets from first to first + n - 1,
// relative to the area's top-left block.
int satd_blocks(const uint8_t* src, const uint8_t* pred, int first, int n) {
  int base16 = h264_block_offsets[H264_BLK_LUMA4X4_16 + first];
  int base32 = h264_block_offsets[H264_BLK_LUMA4X4_32 + first];
  int sum = 0;
  for (int b = first; b < first + n; b++)
    sum += satd4x4(src + h264_block_offsets[H264_BLK_LUMA4X4_16 + b] - base16,
                   pred + h264_block_offsets[H264_BLK_LUMA4X4_32 + b] - base32);
  return sum;
}

int satd_quads(const uint8_t* src, const uint8_t* pred, int quad[4]) {
  int total = 0;
  for (int k = 0; k < 4; k++) {
    quad[k] = satd_blocks(src + h264_block_offsets[H264_BLK_LUMA8X8_16 + k],
                          pred + h264_block_offsets[H264_BLK_LUMA8X8_32 + k], 0, 4);
    total += quad[k];
  }
  return total;
}

int sad(const uint8_t* src, const uint8_t* pred, int w, int h) {
  int sum = 0;
  for (int y = 0; y < h; y++)
    for (int x = 0; x < w; x++) {
      int d = src[16 * y + x] - pred[kPredStride * y + x];
      sum += d < 0 ? -d : d;
    }
  return sum;
}

}  // namespace

int satd_16x16_split_c(h264_mb_ctx* ctx) {
  int quad[4];
  int total = satd_quads(ctx->src, ctx->pred, quad);
  // A 4x4 block costs at most 8160, so a quadrant stays within 32640 and fits here and in the
  // int16_t of quad_costs. The total can reach 130560 and needs the int.
  for (int k = 0; k < 4; k++) ctx->me_cache->quad_min[k].satd = static_cast<uint16_t>(quad[k]);
  return total;
}

int satd_16x16_c(h264_mb_ctx* ctx) {
  return satd_blocks(ctx->src, ctx->pred, 0, 16);
}
int satd_16x8_c(h264_mb_ctx* ctx) {
  return satd_blocks(ctx->src + ctx->part_ofs, ctx->pred, 0, 8);
}
int satd_8x16_c(h264_mb_ctx* ctx) {
  // Blocks 0-3 and 8-11: the left quadrants of a 16x16 area.
  const uint8_t* s = ctx->src + ctx->part_ofs;
  return satd_blocks(s, ctx->pred, 0, 4) +
         satd_blocks(s + 8 * 16, ctx->pred + 8 * kPredStride, 0, 4);
}
int satd_8x8_c(h264_mb_ctx* ctx) {
  return satd_blocks(ctx->src + ctx->part_ofs, ctx->pred, 0, 4);
}
// Cb and Cr side by side are one 16x8 area.
int satd_chroma_8x8_c(h264_mb_ctx* ctx) {
  return satd_blocks(ctx->src, ctx->pred, 0, 8);
}

int satd_16x16_quads_c(h264_mb_ctx* ctx) {
  int quad[4];
  // Here the prediction is taken from the scratch area, not from pred.
  int total = satd_quads(ctx->src, ctx->scratch + 16, quad);
  for (int k = 0; k < 4; k++) ctx->quad_costs[k] = static_cast<int16_t>(quad[k]);
  ctx->quad_cost = total;
  return total;
}

// Mode m's prediction lies in the scratch square of 4x4 block m. The costs
// are the result; the return value is 0.
int satd_intra4x4_all_c(h264_mb_ctx* ctx) {
  const uint8_t* s = ctx->src + ctx->part_ofs;
  int16_t cost[9];
  for (int m = 0; m < 9; m++)
    cost[m] = static_cast<int16_t>(
        satd4x4(s, ctx->scratch + h264_block_offsets[H264_BLK_LUMA4X4_32 + m]));
  for (int m = 0; m < 9; m++) ctx->i4x4_cost[m] = cost[m];
  return 0;
}

int sad_16x16_c(h264_mb_ctx* ctx) {
  return sad(ctx->src, ctx->pred, 16, 16);
}
int sad_8x8_c(h264_mb_ctx* ctx) {
  return sad(ctx->src + ctx->part_ofs, ctx->pred, 8, 8);
}

// Sums the differences between neighbours to the right, below and along both diagonals, and
// returns the smallest sum. Stripes along one of these directions therefore score low. The loops
// stop at 15 so that the +1 neighbours stay inside the macroblock.
int activity_16x16_c(h264_mb_ctx* ctx) {
  const uint8_t* s = ctx->src;
  int sum[4] = {0, 0, 0, 0};
  for (int y = 0; y < 15; y++)
    for (int x = 0; x < 15; x++) {
      int c = s[16 * y + x];
      sum[0] += h264_abs_table[s[16 * y + x + 1] - c];
      sum[1] += h264_abs_table[s[16 * (y + 1) + x] - c];
      sum[2] += h264_abs_table[s[16 * (y + 1) + x + 1] - c];
      sum[3] += h264_abs_table[s[16 * (y + 1) + x] - s[16 * y + x + 1]];
    }
  int m = sum[0];
  for (int i = 1; i < 4; i++)
    if (sum[i] < m) m = sum[i];
  return m;
}
