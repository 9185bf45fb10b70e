// Prediction-buffer operations (slots 279-318): averaging and explicit
// weighting of predictions (H.264 8.4.2.3), copies, residual of the source,
// reconstruction and stores into the picture. Prediction rows are 32 bytes
// apart; weights in wp are scaled to a denominator of 128.
#pragma once

#include "codec/dsp/dsp.h"

// Reference versions carry the suffix _c.
h264_pred_op_fn avg_luma_16x16_c, avg_luma_16x8_c, avg_luma_8x16_c, avg_luma_8x8_c,
    avg_chroma_8x4_c, avg_chroma_4x8_c, avg_chroma_4x4_c;
h264_pred_op_fn weight_luma_16x16_c, weight_luma_16x8_c, weight_luma_8x16_c, weight_luma_8x8_c,
    weight_chroma_8x8_c, weight_chroma_8x4_c, weight_chroma_4x8_c, weight_chroma_4x4_c;
h264_pred_op_fn biweight_luma_16x16_c, biweight_luma_16x8_c, biweight_luma_8x16_c,
    biweight_luma_8x8_c, biweight_chroma_8x8_c, biweight_chroma_8x4_c, biweight_chroma_4x8_c,
    biweight_chroma_4x4_c;
h264_pred_op_fn copy_pred_16x16_c, copy_pred_16x8_c, copy_pred_8x16_c, copy_pred_8x8_c,
    copy_pred_8x4_c, copy_pred_4x8_c, copy_pred_4x4_c;
h264_pred_op_fn diff_luma_16x16_c, diff_luma_4x4_c, diff_chroma_8x8_c;
h264_pred_op_fn recon_luma_16x16_c, recon_luma_8x8_c, recon_luma_4x4_c, recon_chroma_8x8_c;
h264_pred_op_fn put_pred_luma_16x16_c, put_pred_chroma_8x8_c;

// SSE2 versions (the chroma 8x8 average is the luma 16x8 one).
h264_pred_op_fn sse2_avg_luma_16x16, sse2_avg_luma_16x8, sse2_avg_luma_8x16, sse2_avg_luma_8x8,
    sse2_avg_chroma_8x4, sse2_avg_chroma_4x8, sse2_avg_chroma_4x4;
h264_pred_op_fn sse2_weight_luma_16x16, sse2_weight_luma_16x8, sse2_weight_luma_8x16,
    sse2_weight_luma_8x8, sse2_weight_chroma_8x8, sse2_weight_chroma_8x4, sse2_weight_chroma_4x8,
    sse2_weight_chroma_4x4;
h264_pred_op_fn sse2_biweight_luma_16x16, sse2_biweight_luma_16x8, sse2_biweight_luma_8x16,
    sse2_biweight_luma_8x8, sse2_biweight_chroma_8x8, sse2_biweight_chroma_8x4,
    sse2_biweight_chroma_4x8, sse2_biweight_chroma_4x4;
h264_pred_op_fn sse2_copy_pred_16x16, sse2_copy_pred_16x8, sse2_copy_pred_8x16, sse2_copy_pred_8x8,
    sse2_copy_pred_8x4, sse2_copy_pred_4x8, sse2_copy_pred_4x4;
h264_pred_op_fn sse2_diff_luma_16x16, sse2_diff_luma_4x4, sse2_diff_chroma_8x8;
h264_pred_op_fn sse2_recon_luma_16x16, sse2_recon_luma_8x8, sse2_recon_luma_4x4,
    sse2_recon_chroma_8x8;
h264_pred_op_fn sse2_put_pred_luma_16x16, sse2_put_pred_chroma_8x8;
