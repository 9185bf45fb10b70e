/*
 * Binds the per-macroblock reconstruction and residual routines to the row walkers, giving one
 * plain function per stage, picture structure and plane group. Each function only picks template
 * arguments: the routine to call and the macroblock flag that selects where it runs. Frame and
 * field pictures go through each_mb, which sets the context's record and cache pointers and leaves
 * its planes alone. MBAFF reconstruction goes through each_pair, which also loads the plane view
 * for each pair or field macroblock.
 */
#include "codec/decoder/row_adapt.h"

#include "codec/decoder/mb_services.h"

using h264dec_rows::each_mb;
using h264dec_rows::each_pair;

namespace {
// A zero flag makes applies() true without looking at the cache flags, so residual decoding visits
// intra and inter macroblocks alike.
constexpr uint32_t kAll = 0;
}  // namespace

void h264dec_row_residual_luma(h264_mb_row_job* row, h264_mb_ctx* ctx) {
  each_mb<h264dec_residual_luma, kAll>(row, ctx);
}
void h264dec_row_residual_chroma(h264_mb_row_job* row, h264_mb_ctx* ctx) {
  each_mb<h264dec_residual_chroma, kAll>(row, ctx);
}
// Residual decoding needs no view: both macroblocks of every pair.
void h264dec_row_residual_luma_mbaff(h264_mb_row_job* row, h264_mb_ctx* ctx) {
  each_mb<h264dec_residual_luma, kAll>(row, ctx);
}
void h264dec_row_residual_chroma_mbaff(h264_mb_row_job* row, h264_mb_ctx* ctx) {
  each_mb<h264dec_residual_chroma, kAll>(row, ctx);
}

void h264dec_row_intra_luma(h264_mb_row_job* row, h264_mb_ctx* ctx) {
  each_mb<h264dec_recon_intra_luma, H264_MB_INTRA>(row, ctx);
}
void h264dec_row_intra_chroma(h264_mb_row_job* row, h264_mb_ctx* ctx) {
  each_mb<h264dec_recon_intra_chroma, H264_MB_INTRA>(row, ctx);
}
void h264dec_row_intra_luma_field(h264_mb_row_job* row, h264_mb_ctx* ctx) {
  // Only the routine differs from the frame version. The walker does not load planes, so ctx must
  // already describe the field's rows and strides.
  each_mb<h264dec_recon_intra_luma_field, H264_MB_INTRA>(row, ctx);
}
void h264dec_row_intra_chroma_field(h264_mb_row_job* row, h264_mb_ctx* ctx) {
  each_mb<h264dec_recon_intra_chroma_field, H264_MB_INTRA>(row, ctx);
}
void h264dec_row_intra_luma_mbaff(h264_mb_row_job* row, h264_mb_ctx* ctx) {
  // The top macroblock's kind picks the frame or field routine for both, but the intra flag is
  // tested on each: an intra top above an inter bottom runs the routine once.
  each_pair<h264dec_recon_intra_luma, h264dec_recon_intra_luma_field, H264_MB_INTRA>(row, ctx);
}
void h264dec_row_intra_chroma_mbaff(h264_mb_row_job* row, h264_mb_ctx* ctx) {
  each_pair<h264dec_recon_intra_chroma, h264dec_recon_intra_chroma_field, H264_MB_INTRA>(row, ctx);
}

// The 36 inter adaptors: slice type, variant, plane group; frame pictures,
// field pictures, MBAFF frames.
#define H264DEC_ROW_INTER(name)                                                                  \
  void h264dec_row_inter_##name(h264_mb_row_job* row, h264_mb_ctx* ctx) {                        \
    each_mb<h264dec_recon_inter_##name, H264_MB_INTER>(row, ctx);                                \
  }                                                                                              \
  void h264dec_row_inter_field_##name(h264_mb_row_job* row, h264_mb_ctx* ctx) {                  \
    each_mb<h264dec_recon_inter_field_##name, H264_MB_INTER>(row, ctx);                          \
  }                                                                                              \
  void h264dec_row_inter_mbaff_##name(h264_mb_row_job* row, h264_mb_ctx* ctx) {                  \
    each_pair<h264dec_recon_inter_##name, h264dec_recon_inter_field_##name, H264_MB_INTER>(row,  \
                                                                                           ctx); \
  }

// Each line defines three functions; this one gives h264dec_row_inter_p_ref0_luma,
// h264dec_row_inter_field_p_ref0_luma and h264dec_row_inter_mbaff_p_ref0_luma. The name has to
// match the routines' suffix exactly, as it is pasted into both.
H264DEC_ROW_INTER(p_ref0_luma)
H264DEC_ROW_INTER(p_ref0_chroma)
H264DEC_ROW_INTER(p_refidx_luma)
H264DEC_ROW_INTER(p_refidx_chroma)
H264DEC_ROW_INTER(p_weighted_luma)
H264DEC_ROW_INTER(p_weighted_chroma)
H264DEC_ROW_INTER(b_ref0_luma)
H264DEC_ROW_INTER(b_ref0_chroma)
H264DEC_ROW_INTER(b_refidx_luma)
H264DEC_ROW_INTER(b_refidx_chroma)
H264DEC_ROW_INTER(b_weighted_luma)
H264DEC_ROW_INTER(b_weighted_chroma)
#undef H264DEC_ROW_INTER
