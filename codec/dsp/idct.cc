#include "codec/dsp/idct.h"

#include <cstdint>

#include "codec/core/slice_parts.h"
#include "codec/dsp/mb_ctx.h"
#include "codec/dsp/tables.h"

namespace {

// Scaled values are kept to 16 bits; the products wrap in 32 bits, so levels
// outside the standard's range give defined (if meaningless) results.
inline int32_t scaled_product(int c, int e, int q) {
  return static_cast<int32_t>((static_cast<uint32_t>(c) * static_cast<uint32_t>(e)) << q);
}
// 8.5.12.1: (c E << q) >> 4, rounded while q < 4.
inline int16_t scale4x4(int c, int e, int q) {
  return static_cast<int16_t>(
      static_cast<int32_t>(static_cast<uint32_t>(scaled_product(c, e, q)) + 8u) >> 4);
}
// 8.5.13.1 and the luma DC of 8.5.10: (c E << q) >> 6, rounded while q < 6.
inline int16_t scale8x8(int c, int e, int q) {
  return static_cast<int16_t>(
      static_cast<int32_t>(static_cast<uint32_t>(scaled_product(c, e, q)) + 32u) >> 6);
}
// 8.5.11.2: (f E << q) >> 5, no rounding term.
inline int16_t scale_chroma_dc(int f, int e, int q) {
  return static_cast<int16_t>(scaled_product(f, e, q) >> 5);
}

inline int16_t round6(int r) {
  return static_cast<int16_t>((r + 32) >> 6);
}

// One 4-point pass of 8.5.12.2 over in[0], in[step], ...; results kept to 16 bits.
inline void idct4_1d(const int16_t* in, int step, int16_t* out, int out_step) {
  int d0 = in[0], d1 = in[step], d2 = in[2 * step], d3 = in[3 * step];
  int e0 = d0 + d2, e1 = d0 - d2, e2 = (d1 >> 1) - d3, e3 = d1 + (d3 >> 1);
  out[0] = static_cast<int16_t>(e0 + e3);
  out[out_step] = static_cast<int16_t>(e1 + e2);
  out[2 * out_step] = static_cast<int16_t>(e1 - e2);
  out[3 * out_step] = static_cast<int16_t>(e0 - e3);
}

// Inverse 4x4 transform of a block of scaled values in transposed order
// (horizontal frequency u at s[4u + v]) into the 16-wide image at blk.
void idct4x4(const int16_t* s, int16_t* blk) {
  int16_t t[16];  // t[4x + v]: horizontal pass done for column x
  for (int v = 0; v < 4; v++) idct4_1d(s + v, 4, t + v, 4);
  int16_t r[4];
  for (int x = 0; x < 4; x++) {
    idct4_1d(t + 4 * x, 1, r, 1);
    for (int y = 0; y < 4; y++) blk[16 * y + x] = round6(r[y]);
  }
}

// Scales the 16 levels of a block in the 16-wide image, placing dc at (0, 0)
// when dc_pos is set, and inverse-transforms it in place.
void scale_idct4x4(int16_t* blk, const int16_t* row, int q, bool dc_pos, int16_t dc) {
  int16_t s[16];
  for (int u = 0; u < 4; u++)
    for (int v = 0; v < 4; v++) s[4 * u + v] = scale4x4(blk[16 * u + v], row[4 * u + v], q);
  if (dc_pos) s[0] = dc;
  idct4x4(s, blk);
}

void fill_dc(int16_t* blk, int16_t dc) {
  int16_t r = round6(dc);
  for (int y = 0; y < 4; y++)
    for (int x = 0; x < 4; x++) blk[16 * y + x] = r;
}

// One 8-point pass of 8.5.13.2.
inline void idct8_1d(const int16_t* in, int step, int16_t* out, int out_step) {
  int d[8];
  for (int i = 0; i < 8; i++) d[i] = in[i * step];
  int a0 = d[0] + d[4], a4 = d[0] - d[4];
  int a2 = (d[2] >> 1) - d[6], a6 = d[2] + (d[6] >> 1);
  int b0 = a0 + a6, b2 = a4 + a2, b4 = a4 - a2, b6 = a0 - a6;
  int a1 = -d[3] + d[5] - d[7] - (d[7] >> 1);
  int a3 = d[1] + d[7] - d[3] - (d[3] >> 1);
  int a5 = -d[1] + d[7] + d[5] + (d[5] >> 1);
  int a7 = d[3] + d[5] + d[1] + (d[1] >> 1);
  int b1 = a1 + (a7 >> 2), b7 = a7 - (a1 >> 2);
  int b3 = a3 + (a5 >> 2), b5 = (a3 >> 2) - a5;
  const int f[8] = {b0 + b7, b2 + b5, b4 + b3, b6 + b1, b6 - b1, b4 - b3, b2 - b5, b0 - b7};
  for (int i = 0; i < 8; i++) out[i * out_step] = static_cast<int16_t>(f[i]);
}

// Intra16x16 and chroma blocks: AC blocks take their DC from dc[], blocks
// without AC levels are filled from it when the DC levels are present.
void residual_with_dc(int16_t* image, const int16_t* offsets, int nblocks, uint32_t ac_bits,
                      bool has_dc, const int16_t* dc, const int16_t* row, int q) {
  for (int i = 0; i < nblocks; i++) {
    int16_t* blk = image + offsets[i];
    if (ac_bits & (1u << i))
      scale_idct4x4(blk, row, q, true, has_dc ? dc[i] : 0);
    else if (has_dc)
      fill_dc(blk, dc[i]);
  }
}

}  // namespace

void dequant_idct_luma4x4_c(h264_mb_ctx* ctx) {
  h264_mb_record* rec = ctx->mb_rec;
  for (int i = 0; i < 16; i++)
    if (rec->cbf_y & (1u << i))
      scale_idct4x4(rec->coef_y + h264_block_offsets[H264_BLK_LUMA4X4_16 + i], ctx->dq_row,
                    ctx->qp_per_y, false, 0);
}

void dequant_idct_luma8x8_c(h264_mb_ctx* ctx) {
  h264_mb_record* rec = ctx->mb_rec;
  const int16_t* row = ctx->dq_row;
  const int q = ctx->qp_per_y;
  for (int k = 0; k < 4; k++) {
    if (!((rec->cbf_y >> (4 * k)) & 15)) continue;
    int16_t* blk = rec->coef_y + h264_block_offsets[H264_BLK_LUMA8X8_16 + k];
    int16_t s[64], t[64];
    for (int u = 0; u < 8; u++)
      for (int v = 0; v < 8; v++) s[8 * u + v] = scale8x8(blk[16 * u + v], row[8 * u + v], q);
    for (int v = 0; v < 8; v++) idct8_1d(s + v, 8, t + v, 8);  // t[8x + v]
    int16_t r[8];
    for (int x = 0; x < 8; x++) {
      idct8_1d(t + 8 * x, 1, r, 1);
      for (int y = 0; y < 8; y++) blk[16 * y + x] = round6(r[y]);
    }
  }
}

void dequant_idct_intra16x16_c(h264_mb_ctx* ctx) {
  h264_mb_record* rec = ctx->mb_rec;
  const int16_t* row = ctx->dq_row;
  const int q = ctx->qp_per_y;
  const bool has_dc = rec->cbf_y & (1u << 16);
  if (has_dc) {
    // Hadamard over the horizontal index, then the vertical one; dc_y is
    // transposed, so f of block (bx, by) lands at 4 bx + by.
    int t[16], f[16];
    for (int v = 0; v < 4; v++) {
      int c0 = rec->dc_y[v], c1 = rec->dc_y[4 + v], c2 = rec->dc_y[8 + v], c3 = rec->dc_y[12 + v];
      t[v] = c0 + c1 + c2 + c3;
      t[4 + v] = c0 + c1 - c2 - c3;
      t[8 + v] = c0 - c1 - c2 + c3;
      t[12 + v] = c0 - c1 + c2 - c3;
    }
    for (int x = 0; x < 4; x++) {
      const int* c = t + 4 * x;
      f[4 * x + 0] = c[0] + c[1] + c[2] + c[3];
      f[4 * x + 1] = c[0] + c[1] - c[2] - c[3];
      f[4 * x + 2] = c[0] - c[1] - c[2] + c[3];
      f[4 * x + 3] = c[0] - c[1] + c[2] - c[3];
    }
    for (int bx = 0; bx < 4; bx++)
      for (int by = 0; by < 4; by++) {
        int blk = 8 * (by >> 1) + 4 * (bx >> 1) + 2 * (by & 1) + (bx & 1);
        rec->dc_dq[blk] = scale8x8(f[4 * bx + by], row[0], q);
      }
  }
  residual_with_dc(rec->coef_y, h264_block_offsets + H264_BLK_LUMA4X4_16, 16, rec->cbf_y & 0xffff,
                   has_dc, rec->dc_dq, row, q);
}

void dequant_idct_chroma_c(h264_mb_ctx* ctx) {
  h264_mb_record* rec = ctx->mb_rec;
  for (int comp = 0; comp < 2; comp++) {
    const int16_t* row = comp ? ctx->dq_row_cr : ctx->dq_row;
    const int q = comp ? ctx->qp_per_cr : ctx->qp_per_cb;
    const bool has_dc = rec->cbf_c & (1u << (8 + comp));
    const uint32_t ac_bits = (rec->cbf_c >> (4 * comp)) & 15;
    // The decoder runs a macroblock's luma half, which owns dc_dq, on
    // another worker at the same time: the chroma DC stays local.
    int16_t dc[4] = {0, 0, 0, 0};
    if (has_dc) {
      const int16_t* c = comp ? rec->dc_cr : rec->dc_cb;
      const int f[4] = {c[0] + c[1] + c[2] + c[3], c[0] - c[1] + c[2] - c[3],
                        c[0] + c[1] - c[2] - c[3], c[0] - c[1] - c[2] + c[3]};
      for (int i = 0; i < 4; i++) dc[i] = scale_chroma_dc(f[i], row[0], q);
    }
    residual_with_dc(rec->coef_c + 8 * comp, h264_block_offsets + H264_BLK_CHROMA4X4_16, 4, ac_bits,
                     has_dc, dc, row, q);
  }
}
