// The decoder's slice loops and what they drive: the row parse drivers, which
// parse a slice row by row through the macroblock parsers, and the row
// adaptors, which run one reconstruction stage over a row's macroblocks.
//
// A slice is decoded by every worker that enters its handler at once (two
// per slice, or one: a caller-driven queue, a single worker thread, a
// second worker that comes late). Parsing is serial under the slice's parse
// token; the other stages of up to four parsed rows run on whichever worker
// claims them, in the order the rows' dependencies allow. No worker blocks:
// every wait is a spin that sleeps 0 ms between tests.
#pragma once

#include <cstdint>

#include "codec/core/picture.h"
#include "codec/core/slice_parts.h"

struct h264_mb_ctx;

// A per-macroblock routine: the worker's context with mb_rec and mb_cache set.
using h264_mb_fn = void (*)(h264_mb_ctx* ctx);
// A row routine: one stage over every macroblock of a row job.
using h264_row_fn = void (*)(h264_mb_row_job* row, h264_mb_ctx* ctx);
// A row parse driver: parses the slice's next row into free_rows[0] and
// appends it to the window. Called by the parse-token holder only, with a
// free row job and end_word 0.
using h264dec_row_parse_fn = void (*)(h264_slice_job* job, h264_mb_ctx* ctx);
// A macroblock parser: one macroblock (frame and field pictures) or one pair
// (MBAFF: the top record and the bottom record, which follows it). 0 parsed,
// H264_ERR_NO_MORE_DATA parsed and the slice ends, other negative values an
// error.
using h264dec_mb_parse_fn = int32_t (*)(h264_mb_ctx* ctx);
using h264dec_pair_parse_fn = int32_t (*)(h264_mb_ctx* ctx, h264_mb_record* top,
                                          h264_mb_record* bottom);

// ------------------------------------------------------------ slice loops
// Run until this worker leaves the slice. The deblocking loop runs, per row:
// bs, resid_luma, inter_luma, intra_luma, dblock_luma in the luma group and
// resid_chroma, inter_chroma, intra_chroma, dblock_chroma in the chroma
// group; the plain loop the same without bs and the filters. A row's intra
// stage waits for the previous row's, its filter for its own intra stage,
// the previous row's filter and (chroma) its own bs. On leaving, the
// worker's qp_sum is added to the picture's.
void h264dec_slice_loop_dblock(h264_slice_job* job, h264_mb_ctx* ctx, h264dec_row_parse_fn parse,
                               h264_row_fn resid_luma, h264_row_fn resid_chroma,
                               h264_row_fn inter_luma, h264_row_fn inter_chroma,
                               h264_row_fn intra_luma, h264_row_fn intra_chroma, h264_row_fn bs,
                               h264_row_fn dblock_luma, h264_row_fn dblock_chroma);
void h264dec_slice_loop(h264_slice_job* job, h264_mb_ctx* ctx, h264dec_row_parse_fn parse,
                        h264_row_fn resid_luma, h264_row_fn resid_chroma, h264_row_fn inter_luma,
                        h264_row_fn inter_chroma, h264_row_fn intra_luma, h264_row_fn intra_chroma);

// The empty routines: a row stage that does nothing (inter stages of I
// slices) and a per-macroblock one (empty deblocking edges).
void h264_noop(h264_mb_row_job* row, h264_mb_ctx* ctx);
void h264_noop(h264_mb_ctx* ctx);

// ------------------------------------------------------------ row parse drivers
// Before the first call: free_rows holds the four row jobs, the window is
// empty, mb_pos is the slice's first position in the list in use (frame
// macroblocks; field macroblocks; MBAFF pairs), qp_pred the slice QP,
// dqp_prev and last_row_y 0, the neighbour rows null, and the address lists,
// info_words, info_store, set and entropy state set.
void h264dec_row_parse_cavlc_frame_i(h264_slice_job* job, h264_mb_ctx* ctx);
void h264dec_row_parse_cavlc_frame_p(h264_slice_job* job, h264_mb_ctx* ctx);
void h264dec_row_parse_cavlc_frame_b(h264_slice_job* job, h264_mb_ctx* ctx);
void h264dec_row_parse_cabac_frame_i(h264_slice_job* job, h264_mb_ctx* ctx);
void h264dec_row_parse_cabac_frame_p(h264_slice_job* job, h264_mb_ctx* ctx);
void h264dec_row_parse_cabac_frame_b(h264_slice_job* job, h264_mb_ctx* ctx);
void h264dec_row_parse_cavlc_field_i(h264_slice_job* job, h264_mb_ctx* ctx);
void h264dec_row_parse_cavlc_field_p(h264_slice_job* job, h264_mb_ctx* ctx);
void h264dec_row_parse_cavlc_field_b(h264_slice_job* job, h264_mb_ctx* ctx);
void h264dec_row_parse_cabac_field_i(h264_slice_job* job, h264_mb_ctx* ctx);
void h264dec_row_parse_cabac_field_p(h264_slice_job* job, h264_mb_ctx* ctx);
void h264dec_row_parse_cabac_field_b(h264_slice_job* job, h264_mb_ctx* ctx);
void h264dec_row_parse_cavlc_mbaff_i(h264_slice_job* job, h264_mb_ctx* ctx);
void h264dec_row_parse_cavlc_mbaff_p(h264_slice_job* job, h264_mb_ctx* ctx);
void h264dec_row_parse_cavlc_mbaff_b(h264_slice_job* job, h264_mb_ctx* ctx);
void h264dec_row_parse_cabac_mbaff_i(h264_slice_job* job, h264_mb_ctx* ctx);
void h264dec_row_parse_cabac_mbaff_p(h264_slice_job* job, h264_mb_ctx* ctx);
void h264dec_row_parse_cabac_mbaff_b(h264_slice_job* job, h264_mb_ctx* ctx);

// ------------------------------------------------------------ row adaptors
// Residual decoding of every macroblock (field pictures use the frame ones).
void h264dec_row_residual_luma(h264_mb_row_job* row, h264_mb_ctx* ctx);
void h264dec_row_residual_chroma(h264_mb_row_job* row, h264_mb_ctx* ctx);
void h264dec_row_residual_luma_mbaff(h264_mb_row_job* row, h264_mb_ctx* ctx);
void h264dec_row_residual_chroma_mbaff(h264_mb_row_job* row, h264_mb_ctx* ctx);
// Intra reconstruction of the intra macroblocks.
void h264dec_row_intra_luma(h264_mb_row_job* row, h264_mb_ctx* ctx);
void h264dec_row_intra_chroma(h264_mb_row_job* row, h264_mb_ctx* ctx);
void h264dec_row_intra_luma_field(h264_mb_row_job* row, h264_mb_ctx* ctx);
void h264dec_row_intra_chroma_field(h264_mb_row_job* row, h264_mb_ctx* ctx);
void h264dec_row_intra_luma_mbaff(h264_mb_row_job* row, h264_mb_ctx* ctx);
void h264dec_row_intra_chroma_mbaff(h264_mb_row_job* row, h264_mb_ctx* ctx);
// Inter prediction and reconstruction of the inter macroblocks, by slice
// type, variant (ref0: reference 0 only; refidx; weighted) and plane group.
void h264dec_row_inter_p_ref0_luma(h264_mb_row_job* row, h264_mb_ctx* ctx);
void h264dec_row_inter_p_ref0_chroma(h264_mb_row_job* row, h264_mb_ctx* ctx);
void h264dec_row_inter_p_refidx_luma(h264_mb_row_job* row, h264_mb_ctx* ctx);
void h264dec_row_inter_p_refidx_chroma(h264_mb_row_job* row, h264_mb_ctx* ctx);
void h264dec_row_inter_p_weighted_luma(h264_mb_row_job* row, h264_mb_ctx* ctx);
void h264dec_row_inter_p_weighted_chroma(h264_mb_row_job* row, h264_mb_ctx* ctx);
void h264dec_row_inter_b_ref0_luma(h264_mb_row_job* row, h264_mb_ctx* ctx);
void h264dec_row_inter_b_ref0_chroma(h264_mb_row_job* row, h264_mb_ctx* ctx);
void h264dec_row_inter_b_refidx_luma(h264_mb_row_job* row, h264_mb_ctx* ctx);
void h264dec_row_inter_b_refidx_chroma(h264_mb_row_job* row, h264_mb_ctx* ctx);
void h264dec_row_inter_b_weighted_luma(h264_mb_row_job* row, h264_mb_ctx* ctx);
void h264dec_row_inter_b_weighted_chroma(h264_mb_row_job* row, h264_mb_ctx* ctx);
void h264dec_row_inter_field_p_ref0_luma(h264_mb_row_job* row, h264_mb_ctx* ctx);
void h264dec_row_inter_field_p_ref0_chroma(h264_mb_row_job* row, h264_mb_ctx* ctx);
void h264dec_row_inter_field_p_refidx_luma(h264_mb_row_job* row, h264_mb_ctx* ctx);
void h264dec_row_inter_field_p_refidx_chroma(h264_mb_row_job* row, h264_mb_ctx* ctx);
void h264dec_row_inter_field_p_weighted_luma(h264_mb_row_job* row, h264_mb_ctx* ctx);
void h264dec_row_inter_field_p_weighted_chroma(h264_mb_row_job* row, h264_mb_ctx* ctx);
void h264dec_row_inter_field_b_ref0_luma(h264_mb_row_job* row, h264_mb_ctx* ctx);
void h264dec_row_inter_field_b_ref0_chroma(h264_mb_row_job* row, h264_mb_ctx* ctx);
void h264dec_row_inter_field_b_refidx_luma(h264_mb_row_job* row, h264_mb_ctx* ctx);
void h264dec_row_inter_field_b_refidx_chroma(h264_mb_row_job* row, h264_mb_ctx* ctx);
void h264dec_row_inter_field_b_weighted_luma(h264_mb_row_job* row, h264_mb_ctx* ctx);
void h264dec_row_inter_field_b_weighted_chroma(h264_mb_row_job* row, h264_mb_ctx* ctx);
void h264dec_row_inter_mbaff_p_ref0_luma(h264_mb_row_job* row, h264_mb_ctx* ctx);
void h264dec_row_inter_mbaff_p_ref0_chroma(h264_mb_row_job* row, h264_mb_ctx* ctx);
void h264dec_row_inter_mbaff_p_refidx_luma(h264_mb_row_job* row, h264_mb_ctx* ctx);
void h264dec_row_inter_mbaff_p_refidx_chroma(h264_mb_row_job* row, h264_mb_ctx* ctx);
void h264dec_row_inter_mbaff_p_weighted_luma(h264_mb_row_job* row, h264_mb_ctx* ctx);
void h264dec_row_inter_mbaff_p_weighted_chroma(h264_mb_row_job* row, h264_mb_ctx* ctx);
void h264dec_row_inter_mbaff_b_ref0_luma(h264_mb_row_job* row, h264_mb_ctx* ctx);
void h264dec_row_inter_mbaff_b_ref0_chroma(h264_mb_row_job* row, h264_mb_ctx* ctx);
void h264dec_row_inter_mbaff_b_refidx_luma(h264_mb_row_job* row, h264_mb_ctx* ctx);
void h264dec_row_inter_mbaff_b_refidx_chroma(h264_mb_row_job* row, h264_mb_ctx* ctx);
void h264dec_row_inter_mbaff_b_weighted_luma(h264_mb_row_job* row, h264_mb_ctx* ctx);
void h264dec_row_inter_mbaff_b_weighted_chroma(h264_mb_row_job* row, h264_mb_ctx* ctx);
