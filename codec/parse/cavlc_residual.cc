// CAVLC residual blocks (7.3.5.3.2 with the code words of 9.2) and the
// residual walkers of one macroblock.
#include <cstdint>

#include "codec/core/bits.h"
#include "codec/core/mb_info.h"
#include "codec/dsp/mb_ctx.h"
#include "codec/parse/cavlc.h"
#include "codec/parse/cavlc_vlc.h"

namespace {

using state = h264_entropy_state;

// run_before at zerosLeft > 0; never more than zerosLeft.
int read_run(state* s, int zeros_left) {
  // The peek takes the widest code, 3 bits, and the entry's high nibble gives the length really
  // used, so the surplus goes back to the reader.
  if (zeros_left <= 6) {
    const uint8_t e = h264_cavlc_run_before_lut[zeros_left - 1][h264dec_bits_get(s, 3)];
    h264dec_bits_unread(s, 3 - (e >> 4));
    return e & 15;
  }
  // zerosLeft > 6: 111 .. 001 are runs 0 .. 6, then 0001 is 7, 00001 is 8 ...
  const uint32_t v = h264dec_bits_get(s, 11);
  int run;
  if (v >> 8) {
    run = h264_cavlc_run_before_lut[6][v >> 8] & 15;
    h264dec_bits_unread(s, 8);
  } else {
    // Eleven bits are three zeros plus eight more. With rest 10110101, z is 0, so the run is 7 and
    // 7 bits go back, which leaves 4 consumed. An all-zero rest gives 15 and keeps all 11 bits
    // consumed.
    const uint32_t rest = v & 0xff;
    const int z = rest ? __builtin_clz(rest) - 24 : 8;
    run = 7 + z;
    h264dec_bits_unread(s, rest ? 7 - z : 0);
  }
  // The clamp keeps zeros_left in read_block from going negative, and with it the write position
  // from falling below the first scan position.
  return run < zeros_left ? run : zeros_left;
}

// One residual_block_cavlc() of maxNumCoeff Max (16, 15 or 4).
template <int Max>
int read_block(h264_mb_ctx* ctx) {
  // The caller sets blk_nc, blk_scan and blk_out first; with Max 4 only blk_out is used. Cells of
  // zero coefficients are not written, so they keep what blk_out already held.
  state* s = ctx->entropy;
  const uint32_t peek = h264dec_bits_get(s, 24);
  const uint16_t e = h264_cavlc_coeff_token_lookup(peek, Max == 4 ? -1 : ctx->blk_nc);
  const int total = h264_cavlc_token_total(e);
  const int ones = h264_cavlc_token_ones(e);
  const int len = h264_cavlc_token_len(e);
  // The trailing ones' signs follow in the same peek (16 + 3 bits at most).
  h264dec_bits_unread(s, 24 - len - ones);
  if (!total) return 0;
  int16_t* lev = ctx->blk_levels;
  // The sign bits end up lowest, the first one highest among them. Token bits above them are
  // masked off in the loop.
  const uint32_t signs = peek >> (24 - len - ones);
  for (int i = 0; i < ones; i++) lev[i] = (signs >> (ones - 1 - i)) & 1 ? -1 : 1;

  // 9.2.2.1: suffixLength starts at 1 for many coefficients, the first
  // level after fewer than three trailing ones is at least 2 in magnitude.
  int suffix_length = total > 10 && ones < 3 ? 1 : 0;
  for (int i = ones; i < total; i++) {
    int32_t code = h264dec_cavlc_read_level(s, suffix_length);
    if (i == ones && ones < 3) code += 2;
    // Even codes are positive and odd ones negative: 0, 1, 2, 3 give 1, -1, 2, -2.
    const int32_t level = code & 1 ? -((code + 1) >> 1) : (code + 2) >> 1;
    lev[i] = static_cast<int16_t>(static_cast<uint16_t>(level));
    // This step comes before the threshold test, which shifts by suffix_length - 1. A first level
    // of magnitude 4 therefore moves the length from 0 to 2 at once.
    if (suffix_length == 0) suffix_length = 1;
    const int32_t mag = level < 0 ? -level : level;
    if (mag > (3 << (suffix_length - 1)) && suffix_length < 6) suffix_length++;
  }

  int16_t* out = ctx->blk_out;
  const uint8_t* scan = ctx->blk_scan;
  // Chroma DC places by position; the AC scan starts at position 1.
  constexpr int first = Max == 15 ? 1 : 0;
  const auto put = [&](int pos, int16_t v) { out[Max == 4 ? pos : scan[pos]] = v; };
  // A full block carries no total_zeros. Returning here also keeps total - 1 inside the rows of
  // the tables below. Levels arrive highest frequency first, hence the reversed index.
  if (total >= Max) {
    // A corrupt AC count of 16 places the first 15 levels.
    for (int k = 0; k < Max; k++) put(first + k, lev[Max - 1 - k]);
    return total;
  }

  int total_zeros;
  if (Max == 4) {
    const uint8_t z = h264_cavlc_total_zeros_dc_lut[total - 1][h264dec_bits_get(s, 3)];
    h264dec_bits_unread(s, 3 - (z >> 4));
    total_zeros = z & 15;
  } else {
    const uint8_t z = h264_cavlc_total_zeros_lut[total - 1][h264dec_bits_get(s, 9)];
    h264dec_bits_unread(s, 9 - (z >> 4));
    total_zeros = z & 15;
  }
  // An AC block with TotalCoeff + total_zeros 16 would reach position 16.
  if (total_zeros > Max - total) total_zeros = Max - total;
  // Placement runs down from the highest coded position. With Max 16, total 3, total_zeros 2 and
  // runs 1 and 1, the levels land at positions 4, 2 and 0.
  int pos = first + total_zeros + total - 1;
  int zeros_left = total_zeros;
  int k = 0;
  for (; k < total - 1 && zeros_left > 0; k++) {
    put(pos, lev[k]);
    const int run = read_run(s, zeros_left);
    pos -= 1 + run;
    zeros_left -= run;
  }
  // The last coefficient has no coded run, and once zeros_left is 0 the remaining ones are
  // adjacent, so no more bits are read.
  for (; k < total; k++) put(pos--, lev[k]);
  return total;
}

// nC of 9.2.1 from the count cells left of and above a block: 128 marks an
// unavailable neighbour.
int block_nc(const uint8_t* left, const uint8_t* above) {
  // Counts stay at or below 16, so a sum of 128 or more means a missing neighbour. Cells 3 and 4
  // give 4, 128 and 5 give 5, and two missing ones give 256 & 127 = 0.
  const int sum = *left + *above;
  return sum < 128 ? (sum + 1) >> 1 : sum & 127;
}

// Luma 4x4 block n (8x8-grouped order) at block column x, row y.
constexpr int blk_x(int n) {
  // Block 6 is at column 2, row 1.
  return (n & 1) + 2 * ((n >> 2) & 1);
}
constexpr int blk_y(int n) {
  return ((n >> 1) & 1) + 2 * (n >> 3);
}

template <bool Field>
void luma4x4(h264_mb_ctx* ctx) {
  h264_mb_record* rec = ctx->mb_rec;
  h264_mb_cache* c = ctx->mb_cache;
  const uint32_t flags = c->flags;
  ctx->blk_scan = h264_cavlc_scan.s4x4[Field];
  for (int n = 0; n < 16; n++) {
    if (!(flags & (H264_MB_CBP_LUMA & (0x10000u << (n >> 2))))) {
      // Jumps to the last block of the uncoded 8x8, so the loop increment reaches the next one.
      // The skipped coef_grid cells are left unchanged.
      n |= 3;
      continue;
    }
    const int x = blk_x(n), y = blk_y(n);
    ctx->blk_nc = block_nc(&c->coef_grid[y + 1][x], &c->coef_grid[y][x + 1]);
    ctx->blk_out = rec->coef_y + 64 * y + 4 * x;
    const int total = read_block<16>(ctx);
    // Row 0 and column 0 of the grid hold the outside neighbours, hence the + 1. The count must be
    // stored before the next block derives its nC from it.
    c->coef_grid[y + 1][x + 1] = static_cast<uint8_t>(total);
    if (total) rec->cbf_y |= 1u << n;
  }
}

template <bool Field>
void luma8x8(h264_mb_ctx* ctx) {
  h264_mb_record* rec = ctx->mb_rec;
  h264_mb_cache* c = ctx->mb_cache;
  const uint32_t flags = c->flags;
  for (int q = 0; q < 4; q++) {
    if (!(flags & (0x10000u << q))) continue;
    // All four interleaved blocks write into this one 8x8 area; only their scan tables differ.
    ctx->blk_out = rec->coef_y + 128 * (q >> 1) + 8 * (q & 1);
    int coded = 0;
    // The k-th 4x4 block carries the 8x8 coefficients 4 p + k.
    for (int k = 0; k < 4; k++) {
      const int n = 4 * q + k, x = blk_x(n), y = blk_y(n);
      ctx->blk_scan = h264_cavlc_scan.s8x8[Field][k];
      ctx->blk_nc = block_nc(&c->coef_grid[y + 1][x], &c->coef_grid[y][x + 1]);
      const int total = read_block<16>(ctx);
      c->coef_grid[y + 1][x + 1] = static_cast<uint8_t>(total);
      coded |= total;
    }
    // 8.7.2.1 takes an 8x8 block as coded only when it has a level.
    if (coded) rec->cbf_y |= 0xfu << (4 * q);
  }
}

template <bool Field>
void i16x16(h264_mb_ctx* ctx) {
  h264_mb_record* rec = ctx->mb_rec;
  h264_mb_cache* c = ctx->mb_cache;
  ctx->blk_scan = h264_cavlc_scan.dc[Field];
  ctx->blk_out = rec->dc_y;
  // The DC block uses the neighbours of block 0. Its own count is not put in coef_grid, so it does
  // not affect the nC of later blocks.
  ctx->blk_nc = block_nc(&c->coef_grid[1][0], &c->coef_grid[0][1]);
  if (read_block<16>(ctx)) rec->cbf_y |= 1u << 16;
  // Intra 16x16 luma cbp is 0 or 15.
  if (!(c->flags & 0x10000u)) return;
  ctx->blk_scan = h264_cavlc_scan.s4x4[Field];
  for (int n = 0; n < 16; n++) {
    const int x = blk_x(n), y = blk_y(n);
    ctx->blk_nc = block_nc(&c->coef_grid[y + 1][x], &c->coef_grid[y][x + 1]);
    ctx->blk_out = rec->coef_y + 64 * y + 4 * x;
    const int total = read_block<15>(ctx);
    c->coef_grid[y + 1][x + 1] = static_cast<uint8_t>(total);
    if (total) rec->cbf_y |= 1u << n;
  }
}

template <bool Field>
void chroma(h264_mb_ctx* ctx) {
  h264_mb_record* rec = ctx->mb_rec;
  h264_mb_cache* c = ctx->mb_cache;
  // Both DC blocks are read without a flag test and precede all AC blocks, so call this only when
  // the stream carries chroma residual.
  ctx->blk_out = rec->dc_cb;
  if (read_block<4>(ctx)) rec->cbf_c |= 1u << 8;
  ctx->blk_out = rec->dc_cr;
  if (read_block<4>(ctx)) rec->cbf_c |= 1u << 9;
  if (!(c->flags & H264_MB_CHROMA_AC)) return;
  ctx->blk_scan = h264_cavlc_scan.s4x4[Field];
  for (int comp = 0; comp < 2; comp++) {
    uint8_t(*grid)[3] = comp ? c->cr_grid : c->cb_grid;
    for (int b = 0; b < 4; b++) {
      const int x = b & 1, y = b >> 1;
      ctx->blk_nc = block_nc(&grid[y + 1][x], &grid[y][x + 1]);
      // Cb and Cr sit side by side in a 16-wide image: block 3 of Cr starts at 64 + 4 + 8 = 76.
      ctx->blk_out = rec->coef_c + 64 * y + 4 * x + 8 * comp;
      const int total = read_block<15>(ctx);
      grid[y + 1][x + 1] = static_cast<uint8_t>(total);
      if (total) rec->cbf_c |= 1u << (4 * comp + b);
    }
  }
}

}  // namespace

// Returns the unsigned level code; read_block turns it into a signed level. A peek of 24 zeros
// yields 0 with all 24 bits consumed.
int32_t h264dec_cavlc_read_level(h264_entropy_state* s, int suffix_length) {
  const uint32_t peek = h264dec_bits_get(s, 24);
  if (!peek) return 0;
  const int prefix = __builtin_clz(peek) - 8;
  const int size = prefix == 14 && suffix_length == 0 ? 4
                   : prefix >= 15                     ? prefix - 3
                                                      : suffix_length;
  const int used = prefix + 1;
  uint32_t suffix;
  // Only prefixes of 15 and up miss this branch: prefix 15 needs 16 + 12 = 28 bits, so its suffix
  // takes a second read.
  if (used + size <= 24) {
    suffix = (peek >> (24 - used - size)) & ((1u << size) - 1);
    h264dec_bits_unread(s, 24 - used - size);
  } else {
    h264dec_bits_unread(s, 24 - used);
    suffix = h264dec_bits_get(s, size);
  }
  int32_t code = ((prefix < 15 ? prefix : 15) << suffix_length) + static_cast<int32_t>(suffix);
  // Prefix 14 with its 4-bit suffix covers codes 14 to 29, so prefix 15 has to start at 30.
  if (prefix >= 15 && suffix_length == 0) code += 15;
  // Prefix 16 adds 8192 - 4096 = 4096, continuing right after the 12-bit suffix range of prefix
  // 15.
  if (prefix >= 16) code += (1 << (prefix - 3)) - 4096;
  return code;
}

int h264dec_cavlc_read_block(h264_mb_ctx* ctx) {
  return read_block<16>(ctx);
}
// The result is the decoded TotalCoeff, which can be 16 although at most 15 levels are placed.
int h264dec_cavlc_read_block_ac(h264_mb_ctx* ctx) {
  return read_block<15>(ctx);
}
// Unlike the two readers above, this returns 0 or 1 instead of the count.
int h264dec_cavlc_read_chroma_dc(h264_mb_ctx* ctx) {
  return read_block<4>(ctx) > 0;
}

void h264dec_cavlc_residual_i16x16_frame(h264_mb_ctx* ctx) {
  i16x16<false>(ctx);
}
void h264dec_cavlc_residual_luma8x8_frame(h264_mb_ctx* ctx) {
  luma8x8<false>(ctx);
}
void h264dec_cavlc_residual_luma4x4_frame(h264_mb_ctx* ctx) {
  luma4x4<false>(ctx);
}
void h264dec_cavlc_residual_chroma_frame(h264_mb_ctx* ctx) {
  chroma<false>(ctx);
}
// The field variants differ from the frame ones only in the scan tables they select.
void h264dec_cavlc_residual_i16x16_field(h264_mb_ctx* ctx) {
  i16x16<true>(ctx);
}
void h264dec_cavlc_residual_luma8x8_field(h264_mb_ctx* ctx) {
  luma8x8<true>(ctx);
}
void h264dec_cavlc_residual_luma4x4_field(h264_mb_ctx* ctx) {
  luma4x4<true>(ctx);
}
void h264dec_cavlc_residual_chroma_field(h264_mb_ctx* ctx) {
  chroma<true>(ctx);
}
