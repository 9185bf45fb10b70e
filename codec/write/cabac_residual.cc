// residual_block_cabac (7.3.5.3.3): the significance map bin by bin, the
// levels in reverse scan order with their context counters (9.3.3.1.3), the
// bypass parts of a level in groups on the engine, and the drivers with the
// coded_block_flag contexts of 9.3.3.1.1.9 from the neighbour cells.
#include "codec/core/cabac_enc.h"
#include "codec/core/mb_info.h"
#include "codec/core/slice_parts.h"
#include "codec/dsp/mb_ctx.h"
#include "codec/dsp/tables.h"
#include "codec/write/residual.h"
#include "codec/write/residual_walk.h"

constinit const int16_t h264enc_cabac_block_kinds[12][3] = {
    {105, 166, 227}, {277, 338, 227},  // Intra16x16 DC
    {120, 181, 237}, {292, 353, 237},  // Intra16x16 AC
    {134, 195, 247}, {306, 367, 247},  // luma 4x4
    {149, 210, 257}, {321, 382, 257},  // chroma DC
    {152, 213, 266}, {324, 385, 266},  // chroma AC
    {402, 417, 426}, {436, 451, 426},  // luma 8x8 (not written)
};

namespace {

constexpr int kCbfBase = 85;  // coded_block_flag; ctxBlockCatOffset 4 per cat

inline void decision(h264_entropy_state* s, int ctx_idx, int bin) {
  h264enc_cabac_encode_decision(s, ctx_idx, bin);
}

// coeff_abs_level_minus1 and coeff_sign_flag of the n gathered levels, the
// last first.
void write_levels(h264_entropy_state* s, int abs_base, const int16_t* levels, int n) {
  int gt1 = 0, eq1 = 0;
  for (int i = n - 1; i >= 0; --i) {
    const int level = levels[i];
    const uint32_t sign = level < 0;
    const int a = (level < 0 ? -level : level) - 1;
    const int first_ctx = abs_base + (gt1 ? 0 : (eq1 < 3 ? 1 + eq1 : 4));
    if (a == 0) {
      decision(s, first_ctx, 0);
      ++eq1;
      h264enc_cabac_encode_bypass(s, 1, sign);
      continue;
    }
    decision(s, first_ctx, 1);
    const int ctx = abs_base + 5 + (gt1 < 4 ? gt1 : 4);
    ++gt1;
    if (a < 14) {
      for (int j = 1; j < a; ++j) decision(s, ctx, 1);
      decision(s, ctx, 0);
      h264enc_cabac_encode_bypass(s, 1, sign);
      continue;
    }
    // TU prefix of 14 ones, then the order-0 Exp-Golomb suffix of a - 14
    // (UEG0, 9.3.2.3): k ones and a zero, k bits of a - 13 - 2^k, with the
    // sign behind them. a - 13 <= 32754 keeps each group within 15 bins.
    for (int j = 1; j < 14; ++j) decision(s, ctx, 1);
    const uint32_t v = static_cast<uint32_t>(a - 13);
    const int k = 31 - __builtin_clz(v);
    h264enc_cabac_encode_bypass(s, k + 1, ((1u << k) - 1) << 1);
    h264enc_cabac_encode_bypass(s, k + 1, (v - (1u << k)) << 1 | sign);
  }
}

// Significance map of a block whose scan position p (of Count) is bit 31 - p
// of m, then its levels; levels are read through scan from coef.
template <int Count>
inline void write_map(h264_mb_ctx* ctx, uint32_t m, const uint8_t* scan) {
  h264enc_cabac_block& b = ctx->cabac_block;
  h264_entropy_state* s = ctx->entropy;
  const int16_t* kind = h264enc_cabac_block_kinds[b.kind];
  const int sig_base = kind[0], last_base = kind[1];
  const int16_t* coef = b.coef;
  int n = 0;
  for (int p = 0; p < Count - 1; ++p) {
    const uint32_t rest = m << p;
    const int sig = static_cast<int32_t>(rest) < 0;
    decision(s, sig_base + p, sig);
    if (!sig) continue;
    b.levels[n++] = coef[scan[p]];
    const int last = (rest << 1) == 0;
    decision(s, last_base + p, last);
    if (last) {
      write_levels(s, kind[2], b.levels, n);
      return;
    }
  }
  b.levels[n++] = coef[scan[Count - 1]];  // significant by inference
  write_levels(s, kind[2], b.levels, n);
}

constexpr uint8_t kIdentity[4] = {0, 1, 2, 3};

// coded_block_flag from the neighbours' cells: intra macroblocks count an
// unavailable neighbour (128) as coded, inter ones as not coded.
template <bool Inter>
inline int cond_term(uint8_t cell) {
  return Inter ? cell == 1 : cell != 0;
}

// The same for the DC flag bits of the neighbours' flag words (0 when not
// available).
template <bool Inter>
inline int cond_term_dc(uint32_t flags, uint32_t bit) {
  return Inter ? (flags & bit) != 0 : !flags || (flags & bit);
}

// One 4x4 block of a grid: its flag, then, when coded, its cell and levels.
template <bool Inter, bool Ac>
inline void write_grid_block(h264_mb_ctx* ctx, uint8_t* cell, int row, int cat, int kind,
                             bool coded, const uint8_t* scan, const int16_t* coef,
                             uint32_t pattern) {
  const int a = cond_term<Inter>(cell[-1]), b = cond_term<Inter>(cell[-row]);
  decision(ctx->entropy, kCbfBase + 4 * cat + a + 2 * b, coded);
  if (!coded) return;
  *cell = 1;
  h264enc_cabac_block& d = ctx->cabac_block;
  d.kind = kind;
  d.scan = scan;
  d.coef = coef;
  d.sig = static_cast<uint16_t>(pattern);
  if (Ac)
    h264enc_cabac_write_block_ac(ctx);
  else
    h264enc_cabac_write_block(ctx);
}

template <bool Field>
void i16x16_luma(h264_mb_ctx* ctx) {
  const h264_mb_record* r = ctx->mb_rec;
  h264_mb_cache* c = ctx->mb_cache;
  const int coded = r->cbf_y >> 16 & 1;
  const int a = cond_term_dc<false>(c->flags_a, H264_MB_CBF_DC_Y);
  const int b = cond_term_dc<false>(c->flags_b, H264_MB_CBF_DC_Y);
  decision(ctx->entropy, kCbfBase + a + 2 * b, coded);
  if (coded) {
    c->flags |= H264_MB_CBF_DC_Y;
    h264enc_cabac_block& d = ctx->cabac_block;
    d.kind = Field;
    d.scan = Field ? h264enc_scan_dc_field : h264enc_scan_dc_frame;
    d.coef = r->dc_y;
    d.sig = static_cast<uint16_t>(r->sig_dc_y);
    h264enc_cabac_write_block(ctx);
  }
  if (!(c->flags & 0x10000)) {
    // No AC: the coded_block_pattern bit of every 8x8 is 0 for later
    // macroblocks' contexts.
    c->ctx8_grid[1][2] = c->ctx8_grid[2][1] = c->ctx8_grid[2][2] = 1;
    return;
  }
  const uint8_t* scan = (Field ? h264enc_scan_4x4_field : h264enc_scan_4x4_frame).data();
  h264enc_each_luma_block(
      r, c, 15, [&](uint8_t* cell, int row, bool coded, const int16_t* coef, uint32_t pattern) {
        write_grid_block<false, true>(ctx, cell, row, 1, 2 + Field, coded, scan, coef, pattern);
      });
}

template <bool Field, bool Inter>
void luma4x4(h264_mb_ctx* ctx) {
  const h264_mb_record* r = ctx->mb_rec;
  h264_mb_cache* c = ctx->mb_cache;
  const uint8_t* scan = (Field ? h264enc_scan_4x4_field : h264enc_scan_4x4_frame).data();
  h264enc_each_luma_block(
      r, c, c->flags >> 16 & 15,
      [&](uint8_t* cell, int row, bool coded, const int16_t* coef, uint32_t pattern) {
        write_grid_block<Inter, false>(ctx, cell, row, 2, 4 + Field, coded, scan, coef, pattern);
      });
}

template <bool Field, bool Inter>
void chroma(h264_mb_ctx* ctx) {
  const h264_mb_record* r = ctx->mb_rec;
  h264_mb_cache* c = ctx->mb_cache;
  for (int comp = 0; comp < 2; ++comp) {
    const uint32_t bit = comp ? H264_MB_CBF_DC_CR : H264_MB_CBF_DC_CB;
    const int coded = r->cbf_c >> (8 + comp) & 1;
    const int a = cond_term_dc<Inter>(c->flags_a, bit);
    const int b = cond_term_dc<Inter>(c->flags_b, bit);
    decision(ctx->entropy, kCbfBase + 12 + a + 2 * b, coded);
    if (!coded) continue;
    c->flags |= bit;
    h264enc_cabac_block& d = ctx->cabac_block;
    d.kind = 6 + Field;
    d.coef = comp ? r->dc_cr : r->dc_cb;
    d.sig = comp ? r->sig_dc_cr : r->sig_dc_cb;
    h264enc_cabac_write_chroma_dc(ctx);
  }
  if (!(c->flags & H264_MB_CHROMA_AC)) return;
  const uint8_t* scan = (Field ? h264enc_scan_4x4_field : h264enc_scan_4x4_frame).data();
  h264enc_each_chroma_ac_block(
      r, c, [&](uint8_t* cell, int row, bool coded, const int16_t* coef, uint32_t pattern) {
        write_grid_block<Inter, true>(ctx, cell, row, 4, 8 + Field, coded, scan, coef, pattern);
      });
}

}  // namespace

void h264enc_cabac_write_block(h264_mb_ctx* ctx) {
  const h264enc_cabac_block& b = ctx->cabac_block;
  write_map<16>(ctx, uint32_t{b.sig} << 16, b.scan);
}

void h264enc_cabac_write_block_ac(h264_mb_ctx* ctx) {
  // Position 0, the DC place, is dropped: AC position q is scan position q + 1.
  const h264enc_cabac_block& b = ctx->cabac_block;
  write_map<15>(ctx, uint32_t{b.sig} << 17, b.scan + 1);
}

void h264enc_cabac_write_chroma_dc(h264_mb_ctx* ctx) {
  // Bit i of the mask stands for c[i]: reverse it into positions 0..3.
  const uint32_t sig = ctx->cabac_block.sig;
  const uint32_t m = (sig & 1) << 31 | (sig & 2) << 29 | (sig & 4) << 27 | (sig & 8) << 25;
  write_map<4>(ctx, m, kIdentity);
}

void h264enc_cabac_write_i16x16_luma_frame(h264_mb_ctx* ctx) {
  i16x16_luma<false>(ctx);
}
void h264enc_cabac_write_luma4x4_intra_frame(h264_mb_ctx* ctx) {
  luma4x4<false, false>(ctx);
}
void h264enc_cabac_write_luma4x4_inter_frame(h264_mb_ctx* ctx) {
  luma4x4<false, true>(ctx);
}
void h264enc_cabac_write_chroma_intra_frame(h264_mb_ctx* ctx) {
  chroma<false, false>(ctx);
}
void h264enc_cabac_write_chroma_inter_frame(h264_mb_ctx* ctx) {
  chroma<false, true>(ctx);
}
void h264enc_cabac_write_i16x16_luma_field(h264_mb_ctx* ctx) {
  i16x16_luma<true>(ctx);
}
void h264enc_cabac_write_luma4x4_intra_field(h264_mb_ctx* ctx) {
  luma4x4<true, false>(ctx);
}
void h264enc_cabac_write_luma4x4_inter_field(h264_mb_ctx* ctx) {
  luma4x4<true, true>(ctx);
}
void h264enc_cabac_write_chroma_intra_field(h264_mb_ctx* ctx) {
  chroma<true, false>(ctx);
}
void h264enc_cabac_write_chroma_inter_field(h264_mb_ctx* ctx) {
  chroma<true, true>(ctx);
}
