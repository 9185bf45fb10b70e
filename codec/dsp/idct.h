// Decoder dequantisation and inverse transforms (slots 275-278): the levels
// of the current macroblock record are scaled with the rows dq_row and
// dq_row_cr and turned into residual, written back in place in natural order.
// Rows hold LevelScale itself (codec/core/dequant.h); the kernels apply the
// shifts of H.264 8.5.10, 8.5.11.2, 8.5.12.1 and 8.5.13.1.
#pragma once

#include "codec/dsp/dsp.h"

h264_dequant_idct_fn dequant_idct_luma8x8_c;
h264_dequant_idct_fn dequant_idct_luma4x4_c;
h264_dequant_idct_fn dequant_idct_intra16x16_c;
h264_dequant_idct_fn dequant_idct_chroma_c;

// SSE2 versions, built from the leaves of codec/dsp/simd/xform_leaves.h.
h264_dequant_idct_fn sse2_dequant_idct_luma8x8;
h264_dequant_idct_fn sse2_dequant_idct_luma4x4;
h264_dequant_idct_fn sse2_dequant_idct_intra16x16;
h264_dequant_idct_fn sse2_dequant_idct_chroma;
