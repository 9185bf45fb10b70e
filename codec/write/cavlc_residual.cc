// residual_block_cavlc (7.3.5.3.2) from pattern words: positions and
// total_zeros with every run_before come from table look-ups, coeff_token
// shares one write with the trailing-ones signs, and each other level costs
// one write, two beyond the level table.
#include "codec/core/bits.h"
#include "codec/core/mb_info.h"
#include "codec/core/slice_parts.h"
#include "codec/dsp/mb_ctx.h"
#include "codec/dsp/tables.h"
#include "codec/write/cavlc_tables.h"
#include "codec/write/residual.h"
#include "codec/write/residual_walk.h"

namespace {

inline void put(h264_entropy_state* s, uint32_t len, uint32_t code) {
  h264enc_bits_put(s, static_cast<int>(len), code);
}

// levelCode of a nonzero level (9.2.2.1): 2|c| - 2 for a positive level,
// 2|c| - 1 for a negative one.
inline uint32_t level_code(int c) {
  return c > 0 ? 2u * static_cast<uint32_t>(c) - 2 : 2u * static_cast<uint32_t>(-c) - 1;
}

inline bool is_one(int c) {
  return static_cast<unsigned>(c + 1) <= 2u && c != 0;
}

// The trailing ones among the first three levels (capped at TotalCoeff)
// with their signs, first level in bit 2, as written after coeff_token.
struct trailing {
  int ones;
  uint32_t signs;
};
inline trailing trailing_ones(int c0, int c1, int c2, int total) {
  const int t0 = is_one(c0), t1 = t0 & is_one(c1), t2 = t1 & is_one(c2);
  int ones = t0 + t1 + t2;
  if (ones > total) ones = total;
  const uint32_t signs = (c0 < 0) << 2 | (c1 < 0) << 1 | (c2 < 0);
  return {ones, signs >> (3 - ones)};
}

// coeff_token with the signs, then the other levels; level(i) is the i-th
// nonzero level from the highest frequency down.
template <class Level>
inline void write_token_and_levels(h264_entropy_state* s, int cls, int total, Level level) {
  const trailing t = trailing_ones(level(0), level(1), level(2), total);
  const uint32_t w = h264enc_cavlc_token_codes[(cls * 16 + total) * 4 + t.ones];
  put(s, (w & 0xFF) + t.ones, (w >> 8) << t.ones | t.signs);
  int i = t.ones;
  if (i >= total) return;
  // The first level: suffixLength 1 in a busy block without three trailing
  // ones, and its code lowered by 2 when fewer than three precede it, since
  // it cannot then be +-1.
  const int first = level(i);
  int state = total > 10 && t.ones < 3 ? 0 : 1;
  state = h264enc_cavlc_write_level(s, level_code(first) - (t.ones < 3 ? 2 : 0), state);
  state |= first > 3 || first < -3;
  for (++i; i < total; ++i) state = h264enc_cavlc_write_level(s, level_code(level(i)), state);
}

// A block of up to 16 levels; Ac: scan positions 1..15 in the places of
// 0..14.
template <bool Ac>
inline void write_block(h264_mb_ctx* ctx) {
  const h264enc_cavlc_block& b = ctx->cavlc_block;
  h264_entropy_state* s = ctx->entropy;
  const uint32_t mask = Ac ? (uint32_t{b.sig} << 1) & 0xFFFF : b.sig;
  const int total = b.total;
  const uint32_t head = h264enc_cavlc_run_head[(mask & 0x7F) * 16 + total];
  const uint32_t tail = h264enc_cavlc_run_tail[(head & 7) * 512 + (mask >> 7)];
  const int k = 4 * total - static_cast<int>(tail & 0xFF);
  const uint64_t list =
      h264enc_cavlc_pos_lo[mask & 0xFF] + (uint64_t{h264enc_cavlc_pos_hi[mask >> 8]} << k);
  const uint8_t* scan = b.scan + Ac;
  const int16_t* coef = b.coef;
  write_token_and_levels(s, h264enc_cavlc_nc_class[b.nc], total,
                         [&](int i) { return int{coef[scan[(list >> (4 * i)) & 15]]}; });
  if (total < 16 - Ac) {
    put(s, (head >> 3) & 31, head >> 8);
    put(s, (tail >> 8) & 0xFF, tail >> 16);
  }
}

inline void write_empty(h264_entropy_state* s, int nc) {
  const uint32_t w = h264enc_cavlc_empty_codes[h264enc_cavlc_nc_class[nc]];
  put(s, w & 0xFF, w >> 8);
}

// nC from the count cells left of and above a block (9.2.1): 128 marks an
// unavailable neighbour, so a sum of 128 or more holds at most one count.
inline int block_nc(const uint8_t* cell, int row) {
  const unsigned sum = cell[-1] + cell[-row];
  return static_cast<int>(sum < 128 ? (sum + 1) >> 1 : sum & 127);
}

// One luma or chroma AC block in its grid: nC, its count when coded.
template <bool Ac>
inline void write_grid_block(h264_mb_ctx* ctx, uint8_t* cell, int row, bool coded,
                             const uint8_t* scan, const int16_t* coef, uint32_t pattern) {
  const int nc = block_nc(cell, row);
  if (!coded) {
    write_empty(ctx->entropy, nc);
    return;
  }
  h264enc_cavlc_block& b = ctx->cavlc_block;
  b.scan = scan;
  b.coef = coef;
  b.sig = static_cast<uint16_t>(pattern);
  b.total = static_cast<uint16_t>(pattern >> 16);
  b.nc = nc;
  *cell = static_cast<uint8_t>(b.total);
  write_block<Ac>(ctx);
}

template <bool Field>
void i16x16_luma(h264_mb_ctx* ctx) {
  const h264_mb_record* r = ctx->mb_rec;
  h264_mb_cache* c = ctx->mb_cache;
  const int nc0 = block_nc(&c->coef_grid[0][0] + h264enc_luma_cell(0), 5);
  if (r->cbf_y & 0x10000) {
    h264enc_cavlc_block& b = ctx->cavlc_block;
    b.scan = Field ? h264enc_scan_dc_field : h264enc_scan_dc_frame;
    b.coef = r->dc_y;
    b.sig = static_cast<uint16_t>(r->sig_dc_y);
    b.total = static_cast<uint16_t>(r->sig_dc_y >> 16);
    b.nc = nc0;
    write_block<false>(ctx);
  } else {
    ctx->cavlc_block.nc = nc0;
    h264enc_cavlc_write_empty_block(ctx);
  }
  if (!(c->flags & 0x10000)) return;  // Intra16x16 has all four 8x8 bits or none
  const uint8_t* scan = (Field ? h264enc_scan_4x4_field : h264enc_scan_4x4_frame).data();
  h264enc_each_luma_block(
      r, c, 15, [&](uint8_t* cell, int row, bool coded, const int16_t* coef, uint32_t pattern) {
        write_grid_block<true>(ctx, cell, row, coded, scan, coef, pattern);
      });
}

template <bool Field>
void luma4x4(h264_mb_ctx* ctx) {
  const h264_mb_record* r = ctx->mb_rec;
  h264_mb_cache* c = ctx->mb_cache;
  const uint8_t* scan = (Field ? h264enc_scan_4x4_field : h264enc_scan_4x4_frame).data();
  h264enc_each_luma_block(
      r, c, c->flags >> 16 & 15,
      [&](uint8_t* cell, int row, bool coded, const int16_t* coef, uint32_t pattern) {
        write_grid_block<false>(ctx, cell, row, coded, scan, coef, pattern);
      });
}

template <bool Field>
void chroma(h264_mb_ctx* ctx) {
  const h264_mb_record* r = ctx->mb_rec;
  h264_mb_cache* c = ctx->mb_cache;
  for (int comp = 0; comp < 2; ++comp) {
    if (r->cbf_c >> (8 + comp) & 1) {
      h264enc_cavlc_block& b = ctx->cavlc_block;
      b.coef = comp ? r->dc_cr : r->dc_cb;
      b.sig = comp ? r->sig_dc_cr : r->sig_dc_cb;
      h264enc_cavlc_write_chroma_dc(ctx);
    } else {
      put(ctx->entropy, 2, 1);  // coeff_token TotalCoeff 0 at nC -1
    }
  }
  if (!(c->flags & H264_MB_CHROMA_AC)) return;
  const uint8_t* scan = (Field ? h264enc_scan_4x4_field : h264enc_scan_4x4_frame).data();
  h264enc_each_chroma_ac_block(
      r, c, [&](uint8_t* cell, int row, bool coded, const int16_t* coef, uint32_t pattern) {
        write_grid_block<true>(ctx, cell, row, coded, scan, coef, pattern);
      });
}

}  // namespace

int h264enc_cavlc_write_level(h264_entropy_state* s, uint32_t level_code, int state) {
  if (level_code < 256) {
    const uint32_t e = h264enc_cavlc_level_codes[level_code * 8 + state];
    const uint32_t size = (e >> 12) & 15;
    put(s, ((e >> 4) & 0xFF) + size, (1u << size) + (e >> 16));
    return static_cast<int>(e & 15);
  }
  // Beyond the table every state ends at suffixLength 2 or more.
  static constexpr uint16_t kBase[8] = {30, 30, 30, 60, 120, 240, 480, 960};
  static constexpr uint8_t kNext[8] = {3, 3, 3, 4, 5, 6, 7, 7};
  if (state >= 6 && level_code < kBase[state]) {
    // suffixLength 5 or 6 still holds it below level_prefix 15.
    const int sl = state - 1;
    put(s, (level_code >> sl) + 1 + sl, (1u << sl) | (level_code & ((1u << sl) - 1)));
    return 7;
  }
  // The escape: level_prefix p >= 15 with a (p - 3)-bit suffix, levelCode =
  // base + 2^(p - 3) - 4096 + suffix (9.2.2.1), so the terminating one and
  // the suffix are levelCode - base + 4096 in p - 2 bits.
  const uint32_t v = level_code - kBase[state] + 4096;
  const int p = 34 - __builtin_clz(v);
  if (p <= 17) {
    put(s, 2 * p - 2, v);
  } else {
    put(s, p, 0);
    put(s, p - 2, v);
  }
  return kNext[state];
}

void h264enc_cavlc_write_block(h264_mb_ctx* ctx) {
  write_block<false>(ctx);
}

void h264enc_cavlc_write_block_ac(h264_mb_ctx* ctx) {
  write_block<true>(ctx);
}

void h264enc_cavlc_write_chroma_dc(h264_mb_ctx* ctx) {
  const h264enc_cavlc_block& b = ctx->cavlc_block;
  h264_entropy_state* s = ctx->entropy;
  const uint32_t e = h264enc_cavlc_chroma_dc_runs[b.sig & 15];
  const uint32_t places = e >> 8;
  const int16_t* coef = b.coef;
  write_token_and_levels(s, 4, static_cast<int>(e & 0xFF),
                         [&](int i) { return int{coef[(places >> (2 * i)) & 3]}; });
  put(s, (e >> 16) & 0xFF, e >> 24);
}

void h264enc_cavlc_write_empty_block(h264_mb_ctx* ctx) {
  write_empty(ctx->entropy, ctx->cavlc_block.nc);
}

void h264enc_cavlc_write_i16x16_luma_frame(h264_mb_ctx* ctx) {
  i16x16_luma<false>(ctx);
}
void h264enc_cavlc_write_luma4x4_frame(h264_mb_ctx* ctx) {
  luma4x4<false>(ctx);
}
void h264enc_cavlc_write_chroma_frame(h264_mb_ctx* ctx) {
  chroma<false>(ctx);
}
void h264enc_cavlc_write_i16x16_luma_field(h264_mb_ctx* ctx) {
  i16x16_luma<true>(ctx);
}
void h264enc_cavlc_write_luma4x4_field(h264_mb_ctx* ctx) {
  luma4x4<true>(ctx);
}
void h264enc_cavlc_write_chroma_field(h264_mb_ctx* ctx) {
  chroma<true>(ctx);
}
