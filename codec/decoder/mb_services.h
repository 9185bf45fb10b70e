// What the row parse drivers and row adaptors call of macroblock parsing and
// reconstruction: the parser entries, which read one macroblock (or MBAFF
// pair) from the slice's loaded entropy state into its record, cache and
// side record, and the per-macroblock reconstruction routines, which take
// the worker's context with mb_rec and mb_cache set and never fail.
#pragma once

#include <cstdint>

struct h264_mb_ctx;
struct h264_mb_record;

// ------------------------------------------------------------ parser entries
// mb_rec, mb_cache and mb_info point at the macroblock's record and its zeroed
// cache and side record. 0: parsed, the slice goes on; H264_ERR_NO_MORE_DATA:
// parsed, the slice ends after it; other negative values: an error, the
// macroblock is not complete.
int32_t h264dec_cavlc_parse_mb_i_frame(h264_mb_ctx* ctx);
int32_t h264dec_cavlc_parse_mb_p_frame(h264_mb_ctx* ctx);
int32_t h264dec_cavlc_parse_mb_b_frame(h264_mb_ctx* ctx);
int32_t h264dec_cavlc_parse_mb_i_field(h264_mb_ctx* ctx);
int32_t h264dec_cavlc_parse_mb_p_field(h264_mb_ctx* ctx);
int32_t h264dec_cavlc_parse_mb_b_field(h264_mb_ctx* ctx);
int32_t h264dec_cabac_parse_mb_i_frame(h264_mb_ctx* ctx);
int32_t h264dec_cabac_parse_mb_p_frame(h264_mb_ctx* ctx);
int32_t h264dec_cabac_parse_mb_b_frame(h264_mb_ctx* ctx);
int32_t h264dec_cabac_parse_mb_i_field(h264_mb_ctx* ctx);
int32_t h264dec_cabac_parse_mb_p_field(h264_mb_ctx* ctx);
int32_t h264dec_cabac_parse_mb_b_field(h264_mb_ctx* ctx);
// MBAFF pairs: the top record and the bottom one, which follows it; the
// entry points the context at each macroblock itself.
int32_t h264dec_cavlc_parse_mb_pair_i(h264_mb_ctx* ctx, h264_mb_record* top,
                                      h264_mb_record* bottom);
int32_t h264dec_cavlc_parse_mb_pair_p(h264_mb_ctx* ctx, h264_mb_record* top,
                                      h264_mb_record* bottom);
int32_t h264dec_cavlc_parse_mb_pair_b(h264_mb_ctx* ctx, h264_mb_record* top,
                                      h264_mb_record* bottom);
int32_t h264dec_cabac_parse_mb_pair_i(h264_mb_ctx* ctx, h264_mb_record* top,
                                      h264_mb_record* bottom);
int32_t h264dec_cabac_parse_mb_pair_p(h264_mb_ctx* ctx, h264_mb_record* top,
                                      h264_mb_record* bottom);
int32_t h264dec_cabac_parse_mb_pair_b(h264_mb_ctx* ctx, h264_mb_record* top,
                                      h264_mb_record* bottom);

// ------------------------------------------------------------ reconstruction
// Residual decoding into the record; the luma routine adds the macroblock's
// QP to the context's qp_sum, coded or not.
void h264dec_residual_luma(h264_mb_ctx* ctx);
void h264dec_residual_chroma(h264_mb_ctx* ctx);
// Intra prediction and reconstruction into the picture: frame macroblocks at
// (mb_x, mb_y), field macroblocks at (fld_x, fld_y) of the context's view.
void h264dec_recon_intra_luma(h264_mb_ctx* ctx);
void h264dec_recon_intra_chroma(h264_mb_ctx* ctx);
void h264dec_recon_intra_luma_field(h264_mb_ctx* ctx);
void h264dec_recon_intra_chroma_field(h264_mb_ctx* ctx);
// Motion compensation from the context's ref_table and reconstruction.
void h264dec_recon_inter_p_ref0_luma(h264_mb_ctx* ctx);
void h264dec_recon_inter_p_ref0_chroma(h264_mb_ctx* ctx);
void h264dec_recon_inter_p_refidx_luma(h264_mb_ctx* ctx);
void h264dec_recon_inter_p_refidx_chroma(h264_mb_ctx* ctx);
void h264dec_recon_inter_p_weighted_luma(h264_mb_ctx* ctx);
void h264dec_recon_inter_p_weighted_chroma(h264_mb_ctx* ctx);
void h264dec_recon_inter_b_ref0_luma(h264_mb_ctx* ctx);
void h264dec_recon_inter_b_ref0_chroma(h264_mb_ctx* ctx);
void h264dec_recon_inter_b_refidx_luma(h264_mb_ctx* ctx);
void h264dec_recon_inter_b_refidx_chroma(h264_mb_ctx* ctx);
void h264dec_recon_inter_b_weighted_luma(h264_mb_ctx* ctx);
void h264dec_recon_inter_b_weighted_chroma(h264_mb_ctx* ctx);
void h264dec_recon_inter_field_p_ref0_luma(h264_mb_ctx* ctx);
void h264dec_recon_inter_field_p_ref0_chroma(h264_mb_ctx* ctx);
void h264dec_recon_inter_field_p_refidx_luma(h264_mb_ctx* ctx);
void h264dec_recon_inter_field_p_refidx_chroma(h264_mb_ctx* ctx);
void h264dec_recon_inter_field_p_weighted_luma(h264_mb_ctx* ctx);
void h264dec_recon_inter_field_p_weighted_chroma(h264_mb_ctx* ctx);
void h264dec_recon_inter_field_b_ref0_luma(h264_mb_ctx* ctx);
void h264dec_recon_inter_field_b_ref0_chroma(h264_mb_ctx* ctx);
void h264dec_recon_inter_field_b_refidx_luma(h264_mb_ctx* ctx);
void h264dec_recon_inter_field_b_refidx_chroma(h264_mb_ctx* ctx);
void h264dec_recon_inter_field_b_weighted_luma(h264_mb_ctx* ctx);
void h264dec_recon_inter_field_b_weighted_chroma(h264_mb_ctx* ctx);
