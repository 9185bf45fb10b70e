/*
 * Transforms and quantises residuals, then rebuilds the residual the decoder will see. Each coder
 * reads ctx->resid_y, writes levels, significance words and coded-block bits to ctx->mb_rec, and
 * finishes by overwriting resid_y with the reconstruction. The cbf bits link the two halves:
 * pruning clears bits but leaves levels in place, and the reconstruction looks at a block's levels
 * only if its bit is set. Frame and field versions differ in the scan alone.
 */
#include "codec/dsp/quant.h"

#include <cstdlib>
#include <cstring>

#include "codec/core/slice_parts.h"
#include "codec/dsp/mb_ctx.h"
#include "codec/dsp/tables.h"
#include "codec/dsp/transform.h"

namespace {

// Position class of place 4u + v in an 8-entry row: (u & 1) * 4 + v.
inline int class_of(int place) {
  // Rows 0 and 2 share one half of the table, rows 1 and 3 the other: place 13 is row 3, column 1,
  // so class 5.
  return ((place >> 2) & 1) * 4 + (place & 3);
}

struct quant_rows {
  const int16_t* thr;  // the coder's half: 8 entries
  const int16_t* mf;   // 8 entries
  int f, q;
};

// When coded is false, cost and word are 0. Otherwise the high half of word counts the nonzero
// levels and the low half marks their scan positions, position 0 in bit 15.
struct block_result {
  bool coded;
  int cost;
  uint32_t word;
};

// Steps 2-4 on one transformed block: dead-zone test, quantisation into the
// level area (16 per row), significance word and pruning cost. `ac` leaves
// place (0, 0) to the DC transforms.
block_result code_block(const int16_t w[16], int16_t* lv, const quant_rows& r, bool ac,
                        const uint8_t* scan) {
  const int first = ac ? 1 : 0;
  bool pass = false;
  for (int p = first; p < 16; p++) pass |= std::abs(w[p]) > r.thr[class_of(p)];
  // This exit leaves lv untouched, so it may still hold levels of an earlier block. Callers must
  // not set the block's cbf bit.
  if (!pass) return {false, 0, 0};
  // The shift by q cancels against the one in the divisor, so the rounding share stays f / 32768
  // at any q. An f of 8192 would add a quarter of a level.
  const int32_t round = r.f << r.q;
  int16_t level[16] = {};
  bool big = false;
  for (int p = first; p < 16; p++) {
    const int32_t a = std::abs(w[p]);
    int32_t l = (a * r.mf[class_of(p)] + round) >> (15 + r.q);
    // Quantising the magnitude and restoring the sign afterwards treats w and -w alike; shifting a
    // negative value right would round it away from zero.
    if (w[p] < 0) l = -l;
    level[p] = static_cast<int16_t>(l);
    lv[(p >> 2) * 16 + (p & 3)] = level[p];
    big |= l > 1 || l < -1;
  }
  uint32_t word = 0;
  for (int k = 0; k < 16; k++)
    if (level[scan[k]]) word += (1u << 16) + (1u << (15 - k));
  if (!(word & 0xffff)) return {false, 0, 0};
  // A level beyond +-1 costs 16, above every pruning limit used below, so one such level is enough
  // to keep its block. Blocks with only +-1 levels are priced by their pattern, and a price of 0
  // drops them.
  const int cost = big ? 16 : h264_pattern_cost(word);
  if (!cost) return {false, 0, 0};
  return {true, cost, word};
}

// Position of 4x4 block i in the 4x4 array of blocks.
inline int block_raster(int i) {
  const int off = h264_block_offsets[H264_BLK_LUMA4X4_16 + i];
  // Offsets count 16 values per row, so 64 is one row of blocks: offset 72 is row 4, column 8,
  // which gives 1 * 4 + 2 = 6.
  return (off >> 6) * 4 + ((off & 15) >> 2);
}

// The matrix is symmetric and its square is 4 times the identity, so the same routine serves the
// forward and the inverse transform. The scale is made up in the quantiser and in the DC scaling.
void hadamard_rows(const int32_t in[4], int32_t out[4]) {
  const int32_t s01 = in[0] + in[1], d01 = in[0] - in[1];
  const int32_t s23 = in[2] + in[3], d23 = in[2] - in[3];
  out[0] = s01 + s23;
  out[1] = s01 - s23;
  out[2] = d01 - d23;
  out[3] = d01 + d23;
}

// Fills a 4x4 area (16 per row) with one value.
void fill4x4(int16_t* dst, int16_t v) {
  for (int y = 0; y < 4; y++)
    for (int x = 0; x < 4; x++) dst[y * 16 + x] = v;
}

// Scales a block of levels (16 per row) with a 4x4 matrix and transforms it
// into dst; dc replaces place (0, 0) when `ac`.
void recon_block(const int16_t* lv, const int16_t* e, int q, bool ac, int dc, int16_t* dst) {
  int16_t d[16];
  for (int p = 0; p < 16; p++) d[p] = h264_scale4x4(lv[(p >> 2) * 16 + (p & 3)], e[p], q);
  // code_block never writes place (0, 0) of an `ac` block, so the value just scaled there is
  // meaningless and must be replaced.
  if (ac) d[0] = static_cast<int16_t>(dc);
  h264_idct4x4(d, dst, 16);
}

template <bool Field>
constexpr const uint8_t* scan_of() {
  return Field ? h264_scan4x4_field : h264_scan4x4_frame;
}

// ------------------------------------------------------------ coders
template <bool Field>
void intra16x16(h264_mb_ctx* ctx) {
  h264_mb_record* rec = ctx->mb_rec;
  const quant_rows r{ctx->enc_params.quant_thr_y, ctx->enc_params.quant_mf_y,
                     H264_QUANT_ROUND_INTRA, ctx->qp_per_y};
  rec->cbf_y = 0;
  int32_t dc[16];  // raster order of the blocks
  for (int i = 0; i < 16; i++) {
    const int off = h264_block_offsets[H264_BLK_LUMA4X4_16 + i];
    int16_t w[16];
    h264_fdct4x4(ctx->resid_y + off, 16, w);
    dc[block_raster(i)] = w[0];
    // The first coefficient is saved in dc before this call, which skips it; levels use the same
    // offsets as the residual.
    const block_result b = code_block(w, rec->coef_y + off, r, true, scan_of<Field>());
    if (b.coded) {
      rec->sig_y[i] = b.word;
      rec->cbf_y |= 1u << i;
    }
  }
  // 32-bit Hadamard: 16 DC values of a large residual sum past 16 bits.
  int32_t t[4][4], y[16];
  for (int bx = 0; bx < 4; bx++) {
    const int32_t col[4] = {dc[bx], dc[4 + bx], dc[8 + bx], dc[12 + bx]};
    int32_t o[4];
    hadamard_rows(col, o);
    for (int v = 0; v < 4; v++) t[v][bx] = o[v];
  }
  for (int v = 0; v < 4; v++) {
    int32_t o[4];
    hadamard_rows(t[v], o);
    // The horizontal frequency u picks the group of four and the vertical frequency v the place
    // within it. tq_recon_intra16x16_c relies on this order.
    for (int u = 0; u < 4; u++) y[4 * u + v] = o[u];
  }
  // The two Hadamard passes scale by 4 more than a single block's transform, so rounding and shift
  // both grow by 2 bits. The product is 64-bit because a sum past 16 bits times the multiplier may
  // not fit in 32.
  const int64_t ma = r.mf[0], round = static_cast<int64_t>(r.f) << (r.q + 2);
  uint32_t word = 0;
  for (int p = 0; p < 16; p++) {
    int64_t l = (std::llabs(y[p]) * ma + round) >> (17 + r.q);
    if (y[p] < 0) l = -l;
    rec->dc_y[p] = static_cast<int16_t>(l);
  }
  for (int k = 0; k < 16; k++)
    if (rec->dc_y[scan_of<Field>()[k]]) word += (1u << 16) + (1u << (15 - k));
  if (word) {
    rec->sig_dc_y = word;
    rec->cbf_y |= 1u << 16;
  }
  // Must come last: it reads the cbf bits and levels just stored and overwrites the residual they
  // came from.
  tq_recon_intra16x16_c(ctx);
}

template <bool Field>
void inter_luma(h264_mb_ctx* ctx) {
  h264_mb_record* rec = ctx->mb_rec;
  // The inter thresholds are the second 8 entries of the table.
  const quant_rows r{ctx->enc_params.quant_thr_y + 8, ctx->enc_params.quant_mf_y,
                     H264_QUANT_ROUND_INTER, ctx->qp_per_y};
  rec->cbf_y = 0;
  int quad[4] = {};
  for (int i = 0; i < 16; i++) {
    const int off = h264_block_offsets[H264_BLK_LUMA4X4_16 + i];
    int16_t w[16];
    h264_fdct4x4(ctx->resid_y + off, 16, w);
    const block_result b = code_block(w, rec->coef_y + off, r, false, scan_of<Field>());
    if (b.coded) {
      rec->sig_y[i] = b.word;
      rec->cbf_y |= 1u << i;
      quad[i >> 2] += b.cost;
    }
  }
  // Cheap blocks are dropped in two steps, first by macroblock, then by 8x8 quadrant. Quadrant
  // costs 5, 0, 0, 0 total 5, so everything goes, even though 5 would pass the quadrant test.
  // Costs 4, 2, 0, 0 total 6, so quadrant 0 stays and quadrant 1 loses its four bits.
  if (quad[0] + quad[1] + quad[2] + quad[3] <= 5) {
    rec->cbf_y = 0;
  } else {
    for (int k = 0; k < 4; k++)
      if (quad[k] <= 3) rec->cbf_y &= ~(0xfu << (4 * k));
  }
  tq_recon_inter_luma_c(ctx);
}

template <bool Field, bool Intra>
void chroma(h264_mb_ctx* ctx) {
  h264_mb_record* rec = ctx->mb_rec;
  const int f = Intra ? H264_QUANT_ROUND_INTRA : H264_QUANT_ROUND_INTER;
  const quant_rows r{ctx->enc_params.quant_thr_c + (Intra ? 0 : 8), ctx->enc_params.quant_mf_c, f,
                     ctx->qp_per_cb};
  rec->cbf_c = 0;
  int16_t dc[8];
  int sum[2] = {};
  for (int k = 0; k < 8; k++) {
    const int off = h264_block_offsets[H264_BLK_CHROMA4X4_16 + k];
    int16_t w[16];
    h264_fdct4x4(ctx->resid_y + off, 16, w);
    dc[k] = w[0];
    const block_result b = code_block(w, rec->coef_c + off, r, true, scan_of<Field>());
    if (b.coded) {
      rec->sig_c[k] = b.word;
      rec->cbf_c |= 1u << k;
      sum[k >> 2] += b.cost;
    }
  }
  // Pruning works per plane and clears AC bits only; the DC levels are coded below whatever
  // happens here.
  for (int c = 0; c < 2; c++)
    if (sum[c] <= (Intra ? 3 : 6)) rec->cbf_c &= ~(0xfu << (4 * c));
  for (int c = 0; c < 2; c++) {
    const int16_t* v = dc + 4 * c;
    const int16_t fdc[4] = {
        static_cast<int16_t>(v[0] + v[1] + v[2] + v[3]),
        static_cast<int16_t>(v[0] - v[1] + v[2] - v[3]),
        static_cast<int16_t>(v[0] + v[1] - v[2] - v[3]),
        static_cast<int16_t>(v[0] - v[1] - v[2] + v[3]),
    };
    int16_t* out = c ? rec->dc_cr : rec->dc_cb;
    const int32_t round = f << (r.q + 1);
    uint16_t sig = 0;
    for (int k = 0; k < 4; k++) {
      // The 2x2 transform adds one bit, against two for the luma DC. There is no dead-zone test
      // before it.
      int32_t l = (std::abs(fdc[k]) * r.mf[0] + round) >> (16 + r.q);
      if (fdc[k] < 0) l = -l;
      out[k] = static_cast<int16_t>(l);
      // Unlike the luma words, this mask has position k in bit k and carries no count.
      if (l) sig |= static_cast<uint16_t>(1u << k);
    }
    if (sig) {
      (c ? rec->sig_dc_cr : rec->sig_dc_cb) = sig;
      rec->cbf_c |= 1u << (8 + c);
    }
  }
  if (Intra)
    tq_recon_intra_chroma_c(ctx);
  else
    tq_recon_inter_chroma_c(ctx);
}

template <bool Field>
void intra4x4(h264_mb_ctx* ctx) {
  h264_mb_record* rec = ctx->mb_rec;
  const quant_rows r{ctx->enc_params.quant_thr_y, ctx->enc_params.quant_mf_y,
                     H264_QUANT_ROUND_INTRA, ctx->qp_per_y};
  // The residual lies at the top-left of resid_y, as diff_luma_4x4_c leaves it, while the levels
  // go to the block's own place in the record. cbf_y is only added to, so it must be cleared
  // before the first block of a macroblock.
  const int i = ctx->blk_idx & 15;
  int16_t* lv = rec->coef_y + h264_block_offsets[H264_BLK_LUMA4X4_16 + i];
  int16_t w[16];
  h264_fdct4x4(ctx->resid_y, 16, w);
  const block_result b = code_block(w, lv, r, false, scan_of<Field>());
  if (!b.coded) {
    fill4x4(ctx->resid_y, 0);
    return;
  }
  rec->sig_y[i] = b.word;
  rec->cbf_y |= 1u << i;
  recon_block(lv, ctx->enc_params.dequant_y + H264_DQ_INTRA_Y, ctx->qp_per_y, false, 0,
              ctx->resid_y);
}

void recon_chroma(h264_mb_ctx* ctx, const int16_t* e) {
  h264_mb_record* rec = ctx->mb_rec;
  const int q = ctx->qp_per_cb;
  int16_t dcc[8] = {};
  // Bits 8 and 9 flag the Cb and Cr DC. If either is set both planes are read, which works because
  // chroma() stores the DC levels of both, zeros included.
  if (rec->cbf_c & 0x300) {
    for (int c = 0; c < 2; c++) {
      const int16_t* l = c ? rec->dc_cr : rec->dc_cb;
      const int16_t f[4] = {
          static_cast<int16_t>(l[0] + l[1] + l[2] + l[3]),
          static_cast<int16_t>(l[0] - l[1] + l[2] - l[3]),
          static_cast<int16_t>(l[0] + l[1] - l[2] - l[3]),
          static_cast<int16_t>(l[0] - l[1] - l[2] + l[3]),
      };
      for (int k = 0; k < 4; k++) dcc[4 * c + k] = h264_scale_chroma_dc(f[k], e[0], q);
    }
  }
  memcpy(rec->dc_dq, dcc, sizeof dcc);
  for (int k = 0; k < 8; k++) {
    const int off = h264_block_offsets[H264_BLK_CHROMA4X4_16 + k];
    if (rec->cbf_c >> k & 1)
      recon_block(rec->coef_c + off, e, q, true, dcc[k], ctx->resid_y + off);
    else
      fill4x4(ctx->resid_y + off, static_cast<int16_t>((dcc[k] + 32) >> 6));
  }
}

}  // namespace

// ------------------------------------------------------------ reconstruction
void tq_recon_inter_luma_c(h264_mb_ctx* ctx) {
  const h264_mb_record* rec = ctx->mb_rec;
  const int16_t* e = ctx->enc_params.dequant_y + H264_DQ_INTER_Y;
  for (int i = 0; i < 16; i++) {
    const int off = h264_block_offsets[H264_BLK_LUMA4X4_16 + i];
    if (rec->cbf_y >> i & 1)
      recon_block(rec->coef_y + off, e, ctx->qp_per_y, false, 0, ctx->resid_y + off);
    else
      fill4x4(ctx->resid_y + off, 0);
  }
}

void tq_recon_intra16x16_c(h264_mb_ctx* ctx) {
  h264_mb_record* rec = ctx->mb_rec;
  const int16_t* e = ctx->enc_params.dequant_y + H264_DQ_INTRA_Y;
  const int q = ctx->qp_per_y;
  int16_t dcy[16] = {};  // block-index order
  if (rec->cbf_y >> 16 & 1) {
    int32_t t[4][4], f[16];
    for (int v = 0; v < 4; v++) {
      // Sums over the horizontal frequency first, then over the vertical one, matching the order
      // in which dc_y was stored.
      const int32_t in[4] = {rec->dc_y[v], rec->dc_y[4 + v], rec->dc_y[8 + v], rec->dc_y[12 + v]};
      int32_t o[4];
      hadamard_rows(in, o);
      for (int bx = 0; bx < 4; bx++) t[bx][v] = o[bx];
    }
    for (int bx = 0; bx < 4; bx++) {
      int32_t o[4];
      hadamard_rows(t[bx], o);
      for (int by = 0; by < 4; by++) f[by * 4 + bx] = o[by];
    }
    // f is in raster order, but dcy and dc_dq follow the block index, hence the lookup.
    for (int i = 0; i < 16; i++) dcy[i] = h264_scale_dc16(f[block_raster(i)], e[0], q);
  }
  memcpy(rec->dc_dq, dcy, sizeof dcy);
  for (int i = 0; i < 16; i++) {
    const int off = h264_block_offsets[H264_BLK_LUMA4X4_16 + i];
    if (rec->cbf_y >> i & 1)
      recon_block(rec->coef_y + off, e, q, true, dcy[i], ctx->resid_y + off);
    else
      fill4x4(ctx->resid_y + off, static_cast<int16_t>((dcy[i] + 32) >> 6));
  }
}

void tq_recon_intra_chroma_c(h264_mb_ctx* ctx) {
  recon_chroma(ctx, ctx->enc_params.dequant_c + H264_DQ_INTRA_CB);
}
void tq_recon_inter_chroma_c(h264_mb_ctx* ctx) {
  recon_chroma(ctx, ctx->enc_params.dequant_c + H264_DQ_INTER_CB);
}

// ------------------------------------------------------------ entry points
int tq_quadrant_mask_c(h264_mb_ctx* ctx) {
  int mask = 0;
  for (int i = 0; i < 16; i++) {
    int16_t* w = ctx->coef_tmp;
    h264_fdct4x4(ctx->resid_y + h264_block_offsets[H264_BLK_LUMA4X4_16 + i], 16, w);
    for (int p = 0; p < 16; p++)
      if (std::abs(w[p]) > ctx->zero_thr[class_of(p)]) {
        mask |= 1 << (i >> 2);
        // Leaves the coefficient loop only; the remaining blocks are still transformed and tested.
        break;
      }
  }
  return mask;
}

void tq_intra16x16_frame_c(h264_mb_ctx* ctx) {
  intra16x16<false>(ctx);
}
void tq_intra_chroma_frame_c(h264_mb_ctx* ctx) {
  chroma<false, true>(ctx);
}
void tq_inter_luma_frame_c(h264_mb_ctx* ctx) {
  inter_luma<false>(ctx);
}
void tq_inter_chroma_frame_c(h264_mb_ctx* ctx) {
  chroma<false, false>(ctx);
}
void tq_intra4x4_frame_c(h264_mb_ctx* ctx) {
  intra4x4<false>(ctx);
}
// The field scan changes the significance words and so the pattern costs, which means that field
// and frame coding can keep different blocks of the same residual.
void tq_intra16x16_field_c(h264_mb_ctx* ctx) {
  intra16x16<true>(ctx);
}
void tq_intra_chroma_field_c(h264_mb_ctx* ctx) {
  chroma<true, true>(ctx);
}
void tq_inter_luma_field_c(h264_mb_ctx* ctx) {
  inter_luma<true>(ctx);
}
void tq_inter_chroma_field_c(h264_mb_ctx* ctx) {
  chroma<true, false>(ctx);
}
void tq_intra4x4_field_c(h264_mb_ctx* ctx) {
  intra4x4<true>(ctx);
}
