// The sample kernels of the loop filter (H.264 8.7.2.3, 8.7.2.4 for 8-bit
// 4:2:0): kernel table slots 346-359, their reference and SSE2 versions and
// the installer that puts them into a table.
//
// Every kernel takes the worker's context with these fields set:
// - edge (luma or Cb) and edge_cr: the sample q0 of the edge's first line,
//   the first sample right of a vertical edge or below a horizontal one;
// - stride_y or stride_c: the distance between lines of a vertical edge and
//   between the p and q rows of a horizontal one;
// - index_a, index_b (luma or Cb) and index_a_cr, index_b_cr: indexA and
//   indexB (8.7.2.2), 0..51;
// - bs: one edge code per segment (normal filters; h264_dblock_code_bs), 0
//   leaving the segment alone;
// - dblock_src, dblock_src_cr: the copy kernels' sources, which must not
//   overlap edge and edge_cr.
// A line is filtered only when |p0 - q0| < alpha', |p1 - p0| < beta' and
// |q1 - q0| < beta'; an index pair whose alpha' or beta' is 0 (below 16)
// leaves its plane untouched.
//
// The SSE2 versions of slots 346 and 353 load and store luma rows with
// aligned 16-byte accesses: edge, dblock_src and stride_y are multiples of
// 16 there. The other SSE2 kernels need no alignment. The SSE2 filters use
// the context's coef_tmp as scratch.
#pragma once

#include <cstdint>

#include "codec/dsp/dsp.h"

struct h264_mb_ctx;

// ------------------------------------------------------------ kernels
// Slots 346-359, reference versions (those with an SSE2 twin end in _c).
void dblock_copy_luma_c(h264_mb_ctx* ctx);        // 346: 16 x 16 from dblock_src to edge
void dblock_copy_chroma_c(h264_mb_ctx* ctx);      // 347: 8 x 8 Cb and Cr
void dblock_luma_v_strong_c(h264_mb_ctx* ctx);    // 348: vertical, bS 4, 16 rows
void dblock_luma_v_normal_c(h264_mb_ctx* ctx);    // 349: vertical, 4 segments of 4 rows
void dblock_luma_v8_strong(h264_mb_ctx* ctx);     // 350: vertical, bS 4, 8 rows
void dblock_luma_v8_normal(h264_mb_ctx* ctx);     // 351: vertical, 4 segments of 2 rows
void dblock_luma_h_strong_c(h264_mb_ctx* ctx);    // 352: horizontal, bS 4, 16 columns
void dblock_luma_h_normal_c(h264_mb_ctx* ctx);    // 353: horizontal, 4 segments of 4 columns
void dblock_chroma_v_strong_c(h264_mb_ctx* ctx);  // 354: vertical, bS 4, 8 rows per plane
void dblock_chroma_v_normal_c(h264_mb_ctx* ctx);  // 355: 4 segments of 2 rows per plane
void dblock_chroma_v4_strong(h264_mb_ctx* ctx);   // 356: vertical, bS 4, 4 rows per plane
void dblock_chroma_v4_normal(h264_mb_ctx* ctx);   // 357: 4 segments of 1 row per plane
void dblock_chroma_h_strong_c(h264_mb_ctx* ctx);  // 358: horizontal, bS 4, 8 columns per plane
void dblock_chroma_h_normal_c(h264_mb_ctx* ctx);  // 359: 4 segments of 2 columns per plane

// SSE2 versions of slots 346-349, 352-355, 358 and 359.
void sse2_dblock_copy_luma(h264_mb_ctx* ctx);
void sse2_dblock_copy_chroma(h264_mb_ctx* ctx);
void sse2_dblock_luma_v_strong(h264_mb_ctx* ctx);
void sse2_dblock_luma_v_normal(h264_mb_ctx* ctx);
void sse2_dblock_luma_h_strong(h264_mb_ctx* ctx);
void sse2_dblock_luma_h_normal(h264_mb_ctx* ctx);
void sse2_dblock_chroma_v_strong(h264_mb_ctx* ctx);
void sse2_dblock_chroma_v_normal(h264_mb_ctx* ctx);
void sse2_dblock_chroma_h_strong(h264_mb_ctx* ctx);
void sse2_dblock_chroma_h_normal(h264_mb_ctx* ctx);

// Stores the loop filter's kernels into slots 346-359: the reference
// versions, then the SSE2 versions when flags has VELA_CPU_SSE2. One of
// h264_codec_installers (codec/core/codec_kernels.h).
void h264_dblock_install(h264_dsp_table* table, uint32_t flags, h264_dsp_version* versions);

// ------------------------------------------------------------ reference tables
// The reference filters make every decision and clip with one byte lookup.
// A window is 512 bytes addressed from its centre (the byte of d = 0) for
// d = -256..255. The first 52 are threshold windows, one per distinct value
// t of alpha', beta' and (alpha' >> 2) + 2 (0, 2, 3, ..., 255 in increasing
// order), holding 1 where |d| < t; the next 28 are tC clip windows for
// tC = 0..27, holding the signed byte Clip3(-tC, tC, d).
constexpr int H264_DBLOCK_WINDOW_BYTES = 512;
constexpr int H264_DBLOCK_THRESHOLD_WINDOWS = 52;
constexpr int H264_DBLOCK_TC_WINDOWS = 28;
extern const uint8_t* const h264_dblock_windows;
// Centre offsets from h264_dblock_windows: alpha' by indexA, beta' by
// indexB, (alpha' >> 2) + 2 by indexA, and [indexA][edge code] the clip
// window of tC0 (code 0: tC0 0); one window further is tC0 + 1.
extern const int32_t (&h264_dblock_alpha_offsets)[52];
extern const int32_t (&h264_dblock_beta_offsets)[52];
extern const int32_t (&h264_dblock_alpha4_offsets)[52];
extern const int32_t (&h264_dblock_tc0_offsets)[52][5];
