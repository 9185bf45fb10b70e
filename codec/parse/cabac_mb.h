// The CABAC macroblock parsers behind the entries of mb_services.h: the
// mb_type bin maps, the intra bodies with their dispatchers, the residual
// part of inter macroblocks, and the P and B type routines. Every routine
// has a frame member (frame pictures, frame macroblock pairs) and a field
// member (_field: field pictures, field macroblock pairs); they differ in
// the type words, the field block kinds and scans, the field reference
// counts and references, and the doubled vertical mvd with its context
// thresholds (6 and 64).
//
// All take the worker's context with mb_rec, mb_cache and mb_info set, the
// cache's neighbour cells filled by the neighbour set-up and its own cells
// and the side record zero, and read from the live CABAC engine of
// ctx->entropy. Results: 0, or H264_ERR_INVALID_FORMAT (an mb_qp_delta
// outside -26..25, a ref_idx not below its list's count, I_PCM samples past
// the end of the data); a failing routine leaves its records partly written.
#pragma once

#include <cstdint>

struct h264_mb_ctx;

// ------------------------------------------------------------ bin maps
// An entry of 128 or more continues the walk at entry - 128 + the next
// bin(s); smaller entries are results.
// I slices (and the intra suffixes): indexed first by 8 b2 + 4 b3 + 2 b4 + b5
// of the bins after the terminate bin; results are mb_type 1..24.
extern const uint8_t h264_cabac_i_mb_type_map[32];
// P slices: by 2 b1 + b2; P mb_type 0..3.
extern const uint8_t h264_cabac_p_mb_type_map[4];
// B slices: by 2 b1 + b2, then three bins (entries 132, 140) or one bin
// (148..156); B mb_type 1..22, 23 the intra prefix.
extern const uint8_t h264_cabac_b_mb_type_map[32];
// B sub_mb_type after bin 0 = 1: by 2 b1 + b2, then 2 b3 + b4, then b5;
// results 1..12.
extern const uint8_t h264_cabac_b_sub_mb_type_map[16];

// ------------------------------------------------------------ intra
// Dispatchers (the entries call them): the body, then the intra tail (I_PCM:
// its own tail). i16x16 takes mb_type 1..24 of Table 7-11.
int32_t h264dec_cabac_mb_i_nxn(h264_mb_ctx* ctx);
int32_t h264dec_cabac_mb_i16x16(h264_mb_ctx* ctx, int mb_type);
int32_t h264dec_cabac_mb_i_pcm(h264_mb_ctx* ctx);
int32_t h264dec_cabac_mb_i_nxn_field(h264_mb_ctx* ctx);
int32_t h264dec_cabac_mb_i16x16_field(h264_mb_ctx* ctx, int mb_type);
int32_t h264dec_cabac_mb_i_pcm_field(h264_mb_ctx* ctx);
// Bodies. i16x16 takes mb_type - 1.
int32_t h264dec_cabac_i_4x4(h264_mb_ctx* ctx);
int32_t h264dec_cabac_i_8x8(h264_mb_ctx* ctx);
int32_t h264dec_cabac_i16x16(h264_mb_ctx* ctx, int t);
int32_t h264dec_cabac_i_pcm(h264_mb_ctx* ctx);
int32_t h264dec_cabac_i_4x4_field(h264_mb_ctx* ctx);
int32_t h264dec_cabac_i_8x8_field(h264_mb_ctx* ctx);
int32_t h264dec_cabac_i16x16_field(h264_mb_ctx* ctx, int t);
int32_t h264dec_cabac_i_pcm_field(h264_mb_ctx* ctx);

// coded_block_pattern, transform_size_8x8_flag when allowed, mb_qp_delta
// and the residual blocks of a P or B macroblock.
int32_t h264dec_cabac_inter_residual(h264_mb_ctx* ctx);
int32_t h264dec_cabac_inter_residual_field(h264_mb_ctx* ctx);

// ------------------------------------------------------------ P slices
void h264dec_cabac_mb_pskip_frame(h264_mb_ctx* ctx);
void h264dec_cabac_mb_pskip_field(h264_mb_ctx* ctx);
// P mb_type 0..3, then the inter tail whatever the reader returned.
int32_t h264dec_cabac_mb_p_inter_frame(h264_mb_ctx* ctx, int mb_type);
int32_t h264dec_cabac_mb_p_inter_field(h264_mb_ctx* ctx, int mb_type);
int32_t h264dec_cabac_mb_p16x16_frame(h264_mb_ctx* ctx);
int32_t h264dec_cabac_mb_p16x8_frame(h264_mb_ctx* ctx);
int32_t h264dec_cabac_mb_p8x16_frame(h264_mb_ctx* ctx);
int32_t h264dec_cabac_mb_p8x8_frame(h264_mb_ctx* ctx);
int32_t h264dec_cabac_mb_p16x16_field(h264_mb_ctx* ctx);
int32_t h264dec_cabac_mb_p16x8_field(h264_mb_ctx* ctx);
int32_t h264dec_cabac_mb_p8x16_field(h264_mb_ctx* ctx);
int32_t h264dec_cabac_mb_p8x8_field(h264_mb_ctx* ctx);

// ------------------------------------------------------------ B slices
void h264dec_cabac_mb_b_skip_frame(h264_mb_ctx* ctx);
void h264dec_cabac_mb_b_skip_field(h264_mb_ctx* ctx);
// B mb_type 0..22, then the inter tail whatever the reader returned.
int32_t h264dec_cabac_mb_b_inter_frame(h264_mb_ctx* ctx, int mb_type);
int32_t h264dec_cabac_mb_b_inter_field(h264_mb_ctx* ctx, int mb_type);
int32_t h264dec_cabac_mb_b_direct16x16_frame(h264_mb_ctx* ctx);
int32_t h264dec_cabac_mb_b_direct16x16_field(h264_mb_ctx* ctx);
// List codes: 1 list 0, 2 list 1, 3 both; partition 0 first.
int32_t h264dec_cabac_mb_b16x16_frame(h264_mb_ctx* ctx, int code);
int32_t h264dec_cabac_mb_b16x8_frame(h264_mb_ctx* ctx, int code0, int code1);
int32_t h264dec_cabac_mb_b8x16_frame(h264_mb_ctx* ctx, int code0, int code1);
int32_t h264dec_cabac_mb_b16x16_field(h264_mb_ctx* ctx, int code);
int32_t h264dec_cabac_mb_b16x8_field(h264_mb_ctx* ctx, int code0, int code1);
int32_t h264dec_cabac_mb_b8x16_field(h264_mb_ctx* ctx, int code0, int code1);
int32_t h264dec_cabac_mb_b8x8_frame(h264_mb_ctx* ctx);
int32_t h264dec_cabac_mb_b8x8_field(h264_mb_ctx* ctx);
