// The CAVLC macroblock-layer reader below its entries (the entries are in
// codec/decoder/mb_services.h): residual blocks (7.3.5.3.2, 9.2), the
// residual walkers, the intra and inter type readers (7.3.5.1, 7.3.5.2) and
// the mvd readers. Everything works on the slice's live bit reader
// (ctx->entropy) and the macroblock's records (ctx->mb_rec, mb_cache,
// mb_info). Own 4x4 blocks (x, y) of the macroblock are the cells (x + 1,
// y + 1) of the cache's bordered grids.
//
// Corrupt data never makes a reader fail or leave its block: a code word no
// table holds decodes to a defined value, counts and positions are clamped
// to the block, levels and vector differences wrap to 16 bits. Only the
// syntax elements with a range (mb_type, sub_mb_type, coded_block_pattern,
// intra_chroma_pred_mode, ref_idx, mb_qp_delta) fail, with
// H264_ERR_INVALID_FORMAT, and each is tested whole before it is narrowed.
#pragma once

#include <cstdint>

struct h264_mb_ctx;
struct h264_entropy_state;

// ------------------------------------------------------------ blocks
// residual_block_cavlc() with the block parameters of the context
// (blk_scan, blk_out, blk_nc; chroma DC: blk_out only); levels are placed at
// blk_out[blk_scan[position]] (chroma DC: blk_out[position]) and nothing
// else is written. Results: TotalCoeff (the AC form may answer 16 for
// corrupt data, placing 15), and for chroma DC 1 when a level is coded.
int h264dec_cavlc_read_block(h264_mb_ctx* ctx);
int h264dec_cavlc_read_block_ac(h264_mb_ctx* ctx);
int h264dec_cavlc_read_chroma_dc(h264_mb_ctx* ctx);
// levelCode of one level (9.2.2.1) at suffixLength; 24 zero bits read as 0.
int32_t h264dec_cavlc_read_level(h264_entropy_state* s, int suffix_length);

// ------------------------------------------------------------ walkers
// The blocks of a macroblock in the order of 7.3.5.3 with nC of 9.2.1 from
// the count grids; counts into the grids, coded-block bits into cbf_y and
// cbf_c. The callers clear the residual area first.
void h264dec_cavlc_residual_i16x16_frame(h264_mb_ctx* ctx);
void h264dec_cavlc_residual_luma8x8_frame(h264_mb_ctx* ctx);
void h264dec_cavlc_residual_luma4x4_frame(h264_mb_ctx* ctx);
void h264dec_cavlc_residual_chroma_frame(h264_mb_ctx* ctx);
void h264dec_cavlc_residual_i16x16_field(h264_mb_ctx* ctx);
void h264dec_cavlc_residual_luma8x8_field(h264_mb_ctx* ctx);
void h264dec_cavlc_residual_luma4x4_field(h264_mb_ctx* ctx);
void h264dec_cavlc_residual_chroma_field(h264_mb_ctx* ctx);

// ------------------------------------------------------------ type readers
// 0 or H264_ERR_INVALID_FORMAT. The intra readers leave the intra tail to
// their caller; the inter readers end with the inter residual head (the
// caller runs the inter tail).
int32_t h264dec_cavlc_mb_i4x4_frame(h264_mb_ctx* ctx);
int32_t h264dec_cavlc_mb_i8x8_frame(h264_mb_ctx* ctx);
// u = Intra 16x16 mb_type - 1 (0..23) of Table 7-11.
int32_t h264dec_cavlc_mb_i16x16_frame(h264_mb_ctx* ctx, int u);
int32_t h264dec_cavlc_inter_residual_frame(h264_mb_ctx* ctx);
int32_t h264dec_cavlc_mb_p16x16_frame(h264_mb_ctx* ctx);
int32_t h264dec_cavlc_mb_p16x8_frame(h264_mb_ctx* ctx);
int32_t h264dec_cavlc_mb_p8x16_frame(h264_mb_ctx* ctx);
int32_t h264dec_cavlc_mb_p8x8_frame(h264_mb_ctx* ctx);
int32_t h264dec_cavlc_mb_p8x8ref0_frame(h264_mb_ctx* ctx);
int32_t h264dec_cavlc_mb_b_direct_frame(h264_mb_ctx* ctx);
// List codes: 1 list 0, 2 list 1, 3 both.
int32_t h264dec_cavlc_mb_b16x16_frame(h264_mb_ctx* ctx, int lists);
int32_t h264dec_cavlc_mb_b16x8_frame(h264_mb_ctx* ctx, int lists0, int lists1);
int32_t h264dec_cavlc_mb_b8x16_frame(h264_mb_ctx* ctx, int lists0, int lists1);
int32_t h264dec_cavlc_mb_b8x8_frame(h264_mb_ctx* ctx);

int32_t h264dec_cavlc_mb_i4x4_field(h264_mb_ctx* ctx);
int32_t h264dec_cavlc_mb_i8x8_field(h264_mb_ctx* ctx);
int32_t h264dec_cavlc_mb_i16x16_field(h264_mb_ctx* ctx, int u);
int32_t h264dec_cavlc_inter_residual_field(h264_mb_ctx* ctx);
int32_t h264dec_cavlc_mb_p16x16_field(h264_mb_ctx* ctx);
int32_t h264dec_cavlc_mb_p16x8_field(h264_mb_ctx* ctx);
int32_t h264dec_cavlc_mb_p8x16_field(h264_mb_ctx* ctx);
int32_t h264dec_cavlc_mb_p8x8_field(h264_mb_ctx* ctx);
int32_t h264dec_cavlc_mb_p8x8ref0_field(h264_mb_ctx* ctx);
int32_t h264dec_cavlc_mb_b_direct_field(h264_mb_ctx* ctx);
int32_t h264dec_cavlc_mb_b16x16_field(h264_mb_ctx* ctx, int lists);
int32_t h264dec_cavlc_mb_b16x8_field(h264_mb_ctx* ctx, int lists0, int lists1);
int32_t h264dec_cavlc_mb_b8x16_field(h264_mb_ctx* ctx, int lists0, int lists1);
int32_t h264dec_cavlc_mb_b8x8_field(h264_mb_ctx* ctx);

// The whole-macroblock direct predictor of B_Skip and B_Direct_16x16 that
// pic_flags choose (spatial or temporal; frame macroblocks by
// direct_8x8_inference_flag).
void h264dec_cavlc_direct_frame(h264_mb_ctx* ctx);
void h264dec_cavlc_direct_field(h264_mb_ctx* ctx);

// mvd_lX[0] and [1] (se(v), wrapped to 16 bits) packed as x | y << 16; the
// field form doubles the vertical component (frame units).
uint32_t h264dec_cavlc_read_mvd_pair(h264_entropy_state* s);
uint32_t h264dec_cavlc_read_mvd_pair_field(h264_entropy_state* s);
