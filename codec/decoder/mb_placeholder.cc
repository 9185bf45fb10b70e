// PLACEHOLDER until the CABAC macroblock parsers land: every CABAC parser
// entry fails, so a CABAC slice ends at its first macroblock with a parse
// error. The CABAC parsers replace this file.
#include "codec/core/h264_result.h"
#include "codec/decoder/mb_services.h"

namespace {
int32_t not_parsed(h264_mb_ctx*) {
  return H264_ERR_NOT_SUPPORT_FORMAT;
}
int32_t pair_not_parsed(h264_mb_ctx*, h264_mb_record*, h264_mb_record*) {
  return H264_ERR_NOT_SUPPORT_FORMAT;
}
}  // namespace

// ------------------------------------------------------------ parser entries
int32_t h264dec_cabac_parse_mb_i_frame(h264_mb_ctx* ctx) {
  return not_parsed(ctx);
}
int32_t h264dec_cabac_parse_mb_p_frame(h264_mb_ctx* ctx) {
  return not_parsed(ctx);
}
int32_t h264dec_cabac_parse_mb_b_frame(h264_mb_ctx* ctx) {
  return not_parsed(ctx);
}
int32_t h264dec_cabac_parse_mb_i_field(h264_mb_ctx* ctx) {
  return not_parsed(ctx);
}
int32_t h264dec_cabac_parse_mb_p_field(h264_mb_ctx* ctx) {
  return not_parsed(ctx);
}
int32_t h264dec_cabac_parse_mb_b_field(h264_mb_ctx* ctx) {
  return not_parsed(ctx);
}
int32_t h264dec_cabac_parse_mb_pair_i(h264_mb_ctx* ctx, h264_mb_record* top,
                                      h264_mb_record* bottom) {
  return pair_not_parsed(ctx, top, bottom);
}
int32_t h264dec_cabac_parse_mb_pair_p(h264_mb_ctx* ctx, h264_mb_record* top,
                                      h264_mb_record* bottom) {
  return pair_not_parsed(ctx, top, bottom);
}
int32_t h264dec_cabac_parse_mb_pair_b(h264_mb_ctx* ctx, h264_mb_record* top,
                                      h264_mb_record* bottom) {
  return pair_not_parsed(ctx, top, bottom);
}
