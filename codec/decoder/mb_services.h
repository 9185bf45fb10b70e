// What the row parse drivers and row adaptors call of macroblock parsing and
// reconstruction: the parser entries, which read one macroblock (or MBAFF
// pair) from the slice's loaded entropy state into its record, cache and
// side record, and the per-macroblock reconstruction routines, which take
// the worker's context with mb_rec and mb_cache set and never fail.
#pragma once

#include <cstdint>

#include "codec/recon/recon.h"  // the reconstruction routines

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
