/*
 * Gives each combination of entropy coder, picture structure and slice type its own row driver by
 * instantiating the shared templates with one macroblock parser. The choice is fixed at compile
 * time, so a driver must be called only for slices of its own kind. Progress between calls lives
 * in the slice job: position, entropy state and carried QP values.
 */
#include "codec/decoder/row_parse.h"

#include "codec/decoder/mb_services.h"

using h264dec_rows::row_parse;
using h264dec_rows::row_parse_mbaff;

// Frame and field drivers: <field picture, B records, CABAC, parser>.

void h264dec_row_parse_cavlc_frame_i(h264_slice_job* job, h264_mb_ctx* ctx) {
  row_parse<false, false, false, h264dec_cavlc_parse_mb_i_frame>(job, ctx);
}
void h264dec_row_parse_cavlc_frame_p(h264_slice_job* job, h264_mb_ctx* ctx) {
  row_parse<false, false, false, h264dec_cavlc_parse_mb_p_frame>(job, ctx);
}
void h264dec_row_parse_cavlc_frame_b(h264_slice_job* job, h264_mb_ctx* ctx) {
  // The B flag must agree with the parser, since it sets the element size used to step through the
  // record blocks.
  row_parse<false, true, false, h264dec_cavlc_parse_mb_b_frame>(job, ctx);
}
void h264dec_row_parse_cavlc_field_i(h264_slice_job* job, h264_mb_ctx* ctx) {
  // Field true walks pair_list and doubles the information-word row step, so a field's rows land
  // on every second row.
  row_parse<true, false, false, h264dec_cavlc_parse_mb_i_field>(job, ctx);
}
void h264dec_row_parse_cavlc_field_p(h264_slice_job* job, h264_mb_ctx* ctx) {
  row_parse<true, false, false, h264dec_cavlc_parse_mb_p_field>(job, ctx);
}
void h264dec_row_parse_cavlc_field_b(h264_slice_job* job, h264_mb_ctx* ctx) {
  row_parse<true, true, false, h264dec_cavlc_parse_mb_b_field>(job, ctx);
}
void h264dec_row_parse_cabac_frame_i(h264_slice_job* job, h264_mb_ctx* ctx) {
  // CABAC true copies the whole entropy state, engine and contexts included, into the row's
  // working copy and back.
  row_parse<false, false, true, h264dec_cabac_parse_mb_i_frame>(job, ctx);
}
void h264dec_row_parse_cabac_frame_p(h264_slice_job* job, h264_mb_ctx* ctx) {
  row_parse<false, false, true, h264dec_cabac_parse_mb_p_frame>(job, ctx);
}
void h264dec_row_parse_cabac_frame_b(h264_slice_job* job, h264_mb_ctx* ctx) {
  row_parse<false, true, true, h264dec_cabac_parse_mb_b_frame>(job, ctx);
}
void h264dec_row_parse_cabac_field_i(h264_slice_job* job, h264_mb_ctx* ctx) {
  row_parse<true, false, true, h264dec_cabac_parse_mb_i_field>(job, ctx);
}
void h264dec_row_parse_cabac_field_p(h264_slice_job* job, h264_mb_ctx* ctx) {
  row_parse<true, false, true, h264dec_cabac_parse_mb_p_field>(job, ctx);
}
void h264dec_row_parse_cabac_field_b(h264_slice_job* job, h264_mb_ctx* ctx) {
  row_parse<true, true, true, h264dec_cabac_parse_mb_b_field>(job, ctx);
}

// MBAFF drivers: <B records, CABAC, pair parser>.
void h264dec_row_parse_cavlc_mbaff_i(h264_slice_job* job, h264_mb_ctx* ctx) {
  // There is no field argument here: frame or field is a property of each pair, and the pair
  // parser gets both records at once.
  row_parse_mbaff<false, false, h264dec_cavlc_parse_mb_pair_i>(job, ctx);
}
void h264dec_row_parse_cavlc_mbaff_p(h264_slice_job* job, h264_mb_ctx* ctx) {
  row_parse_mbaff<false, false, h264dec_cavlc_parse_mb_pair_p>(job, ctx);
}
void h264dec_row_parse_cavlc_mbaff_b(h264_slice_job* job, h264_mb_ctx* ctx) {
  row_parse_mbaff<true, false, h264dec_cavlc_parse_mb_pair_b>(job, ctx);
}
void h264dec_row_parse_cabac_mbaff_i(h264_slice_job* job, h264_mb_ctx* ctx) {
  row_parse_mbaff<false, true, h264dec_cabac_parse_mb_pair_i>(job, ctx);
}
void h264dec_row_parse_cabac_mbaff_p(h264_slice_job* job, h264_mb_ctx* ctx) {
  row_parse_mbaff<false, true, h264dec_cabac_parse_mb_pair_p>(job, ctx);
}
void h264dec_row_parse_cabac_mbaff_b(h264_slice_job* job, h264_mb_ctx* ctx) {
  row_parse_mbaff<true, true, h264dec_cabac_parse_mb_pair_b>(job, ctx);
}
