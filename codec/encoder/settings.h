// Indices of the encoder's 33 settings words (h264_ctx::enc_settings), in
// the order of their "h264enc." keys. The words hold validated values.
#pragma once

#include "codec/core/h264_ctx.h"

enum h264enc_setting : int {
  H264ENC_REAL_MODE = 0,    // "h264enc.real_mode"
  H264ENC_WIDTH,            // "h264enc.width"
  H264ENC_HEIGHT,           // "h264enc.height"
  H264ENC_AUTOSIZE,         // "h264enc.autosize"
  H264ENC_AUTOFPS,          // "h264enc.autofps"
  H264ENC_MIN_FPS,          // "h264enc.min_fps"
  H264ENC_MAX_FPS,          // "h264enc.max_fps"
  H264ENC_BASE_FPS,         // "h264enc.base_fps"
  H264ENC_BW_KBPS,          // "h264enc.bw kbps"
  H264ENC_SMALL_NALU_SIZE,  // "h264enc.small_nalu_size"
  H264ENC_MULT_REF,         // "h264enc.mult_ref"
  H264ENC_FAST_MODE,        // "h264enc.fast_mode"
  H264ENC_PIC_STRUCT,       // "h264enc.pic_struct"
  H264ENC_PROFILE,          // "h264enc.profile"
  H264ENC_LEVEL,            // "h264enc.level"
  H264ENC_ENTROPY_MODE,     // "h264enc.entropy_mode"
  H264ENC_IDR_PER_FRMS,     // "h264enc.idr_per_frms"
  H264ENC_IDR_PER_SECS,     // "h264enc.idr_per_secs"
  H264ENC_BI_FRMS,          // "h264enc.bi_frms"
  H264ENC_REF_FRMS,         // "h264enc.ref_frms"
  H264ENC_BI_PRED_SPATIAL,  // "h264enc.bi_pred_spatial"
  H264ENC_ISLICE_QP,        // "h264enc.islice_qp"
  H264ENC_PSLICE_QP,        // "h264enc.pslice_qp"
  H264ENC_BSLICE_QP,        // "h264enc.bslice_qp"
  H264ENC_UV_QP_OFFSET,     // "h264enc.uv_qp_offset"
  H264ENC_REAL_IFRM_SIZE,   // "h264enc.real_ifrm_size"
  H264ENC_REAL_BUFF_MS,     // "h264enc.real_buff ms"
  H264ENC_FILE_BUFF_SECS,   // "h264enc.file_buff secs"
  H264ENC_MIN_QP,           // "h264enc.min_qp"
  H264ENC_MAX_QP,           // "h264enc.max_qp"
  H264ENC_DBLOCK_ENABLE,    // "h264enc.dblock_enable"
  H264ENC_DBLOCK_ALPHA,     // "h264enc.dblock_alpha"
  H264ENC_DBLOCK_BETA,      // "h264enc.dblock_beta"
  H264ENC_SETTING_COUNT
};

static_assert(H264ENC_SETTING_COUNT == H264_ENC_SETTINGS_WORDS, "one index per settings word");
