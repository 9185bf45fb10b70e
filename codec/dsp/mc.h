// Motion compensation: luma at quarter-sample precision (H.264 8.4.2.2.1)
// and chroma at eighth-sample precision (8.4.2.2.2), slots 33-144 and
// 257-263 of the kernel table.
//
// Every kernel reads ctx->ref (row lists of the reference frame or field),
// ctx->col_ofs_y / col_ofs_c, ctx->ref_x, ctx->ref_y (chroma also frac_x,
// frac_y) and writes its W x H block at ctx->pred, rows 32 bytes apart (the
// chroma kernels write Cb at pred and Cr at pred + 8). They may overwrite
// mc_tmp, mc_tmp16 and mc_tmp2; the chroma reference also the start of
// coef_tmp. Reads outside the picture are clamped by the row lists and column
// maps; the kernels never test a coordinate, so callers keep the block within
// their reach (1024 luma / 512 chroma samples beyond each edge of a frame,
// half as many rows of a field).
#pragma once

#include <array>
#include <cstdint>

#include "codec/dsp/dsp.h"

struct h264_mb_ctx;

// Kernels by slot order: luma [16 * s + dx + 4 * dy], chroma [s].
extern const std::array<h264_mc_fn*, 112> h264_mc_luma_c;
extern const std::array<h264_mc_fn*, 7> h264_mc_chroma_c;
extern const std::array<h264_mc_fn*, 112> h264_mc_luma_sse2;
extern const std::array<h264_mc_fn*, 7> h264_mc_chroma_sse2;
// SSSE3: the 8-wide chroma kernels, slots 257 and 258.
extern const std::array<h264_mc_fn*, 2> h264_mc_chroma8_ssse3;

// Word d holds d in its low half and 8 - d in its high half: one multiply
// by a sample gives both bilinear products.
extern const uint32_t h264_mc_chroma_weights[8];

// Reference helpers, also used by the encoder's motion-search interpolation
// on its own windows. Byte blocks have rows 32 bytes apart; 16-bit blocks
// rows of 32 values. Widths count output columns, rows output rows (>= 1).
//
// Gathers: rows `first` .. first + n - 1 of the luma list in ctx->ref into
// dst, from the offset col_ofs_y gives for column ref_x (full) or ref_x - 2
// (wide: 24, 16 or 12 bytes per row for the 16, 8 and 4 member).
void mc_gather_w16(h264_mb_ctx* ctx, uint8_t* dst, int first, int n);
void mc_gather_w8(h264_mb_ctx* ctx, uint8_t* dst, int first, int n);
void mc_gather_h_w16(h264_mb_ctx* ctx, uint8_t* dst, int first, int n);
void mc_gather_h_w8(h264_mb_ctx* ctx, uint8_t* dst, int first, int n);
void mc_gather_h_w4(h264_mb_ctx* ctx, uint8_t* dst, int first, int n);

// Half-sample b (src at column x - 2) and h (src at row y - 2), clipped.
// mc_filter_v may write over its source when dst starts at or left of src on
// the same rows.
void mc_filter_h(const uint8_t* src, uint8_t* dst, int width, int rows);
void mc_filter_v(const uint8_t* src, uint8_t* dst, int width, int rows);
// The unrounded, unclipped six-tap sums b1 and h1.
void mc_filter_h16(const uint8_t* src, int16_t* dst, int width, int rows);
void mc_filter_v16(const uint8_t* src, int16_t* dst, int width, int rows);
// Centre j from b1 values (src at row y - 2) or h1 values (src at column x - 2).
void mc_filter_hv(const int16_t* src, uint8_t* dst, int width, int rows);
void mc_filter_vh(const int16_t* src, uint8_t* dst, int width, int rows);
// Clip1((v + 16) >> 5) of each value.
void mc_pack16(const int16_t* src, uint8_t* dst, int width, int rows);
// (u + v + 1) >> 1 over 16, 8 or 4 columns; dst may be either operand.
void mc_avg_w16(const uint8_t* a, const uint8_t* b, uint8_t* dst, int rows);
void mc_avg_w8(const uint8_t* a, const uint8_t* b, uint8_t* dst, int rows);
void mc_avg_w4(const uint8_t* a, const uint8_t* b, uint8_t* dst, int rows);

// Chroma helpers: n + 1 rows of Cb to bytes 0.. and Cr to bytes 16.. of the
// mc_tmp rows (12, 8 or 4 bytes each), then the two bilinear passes.
void mc_chroma_gather_w8(h264_mb_ctx* ctx, int n);
void mc_chroma_gather_w4(h264_mb_ctx* ctx, int n);
void mc_chroma_gather_w2(h264_mb_ctx* ctx, int n);
void mc_chroma_bilinear(h264_mb_ctx* ctx, int width, int height);
