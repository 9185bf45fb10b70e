// Records of the slice loop, the neighbour set-up, picture start and the
// encoder that the core's pooled objects carry or point at. The core reserves
// their room by sizeof() only; the issues of those stages complete them.
#pragma once

#include <cstdint>

#include "codec/core/list.h"

struct h264_mb_info;

// A macroblock's record in a slice's row buffers (slice loop). The residual
// part is shared by the encoder's residual coders and the decoder's
// dequantisation kernels. Levels of a 4x4 block stand transposed: horizontal
// frequency u, vertical frequency v at row u, column v of the block's area.
struct alignas(64) h264_mb_record {
  uint8_t reserved[64];             // the slice loop's fields
  uint32_t sig_dc_y;                // significance word of the Intra16x16 DC levels
  uint32_t sig_y[16];               // per luma 4x4 block, block-index order
  uint16_t sig_dc_cb, sig_dc_cr;    // bit k: chroma DC level ck nonzero
  uint32_t sig_c[8];                // Cb AC blocks 0-3, Cr AC blocks 0-3
  uint32_t cbf_c;                   // bits 0-3 Cb blocks, 4-7 Cr blocks, 8 Cb DC, 9 Cr DC
  uint32_t cbf_y;                   // bit i luma block i, bit 16 Intra16x16 DC
  int16_t dc_cb[4], dc_cr[4];       // c0-c3
  alignas(16) int16_t dc_y[16];     // transposed: (u, v) at 4u + v
  alignas(16) int16_t dc_dq[16];    // scaled DC values while a kernel works
  alignas(16) int16_t coef_y[256];  // 16 rows of 16
  alignas(16) int16_t coef_c[128];  // 8 rows: Cb in columns 0-7, Cr in 8-15
};

// One job of the deblocking row pipeline (slice loop); owns a work area.
struct h264_mb_row_job {
  uint8_t* work_area;  // H264_PIC_DBLOCK_AREA bytes inside the picture
};

// Neighbour-cache records of the I/P and B slice kinds (neighbour set-up).
struct alignas(16) h264_mb_cache {
  uint32_t flags;
  uint8_t reserved[60];
};
struct alignas(16) h264_mb_cache_b {
  uint32_t flags;
  uint8_t reserved[124];
};

// The encoder's per-picture coding parameters (encoder control), stored in
// the picture and copied whole into every slice worker's context. L is the
// picture's lambda with 8 fraction bits; (k L + 128) >> 8 is k L in the cost
// units of the metrics.
struct h264enc_pic_params {
  // Information-store slots (rows of H264_MB_INFO_ROW) of the frames of list 0
  // and list 1 entry 0; null when the picture has no such list.
  h264_mb_info* const* coloc_info_l0;
  h264_mb_info* const* coloc_info_l1;
  int16_t lambda_x1, lambda_x3, lambda_x5;        // (k L + 128) >> 8
  int16_t lambda_c_x1, lambda_c_x3, lambda_c_x5;  // the same of the chroma lambda
  int16_t ref_idx_cost[4];                        // reference index 0-3: 0, x1, x3, x5
  int32_t lambda;                                 // L
  // Cost of a vector component difference d (quarter samples) at mv_cost[d],
  // -4096 <= d <= 4095; at most 1911.
  const uint16_t* mv_cost;
  uint8_t qp;
  uint8_t qp_per;    // QP / 6
  uint8_t qp_per_c;  // QPc / 6
  uint8_t fast;      // 1: a fast picture
  // Zero-block bounds: the inter thresholds of the mapped QP and of QP, with
  // 6/5 and 7/5 of their sums.
  const int16_t* zero_row_mapped;
  int32_t zero_sum_mapped;
  const int16_t* zero_row_qp;
  int32_t zero_sum_qp;
  // Mode-decision gates.
  int32_t intra_gate;
  int32_t split_gate_p;
  int32_t split_gate_b;
  int32_t sub_gate_cost;
  int32_t sub_gate_gain;
  int32_t intra_margin;
  // The residual coders read the six row pointers.
  const int16_t* quant_thr_y;  // 16 thresholds of the luma QP: intra half, inter half
  const int16_t* quant_thr_c;  // the same for the chroma QP
  const int16_t* quant_mf_y;   // 8 forward multipliers of luma QP % 6
  const int16_t* quant_mf_c;
  const int16_t* dequant_y;  // six 4x4 level-scale blocks of luma QP % 6 (codec/core/dequant.h)
  const int16_t* dequant_c;  // the same for chroma QP % 6
};

// One pending slice of the encoder's open picture.
struct h264enc_slice_desc {
  h264_pool_node node;  // links of the pending list
  int32_t first_mb;     // macroblock address of the slice's first macroblock
  int32_t mb_count;     // macroblock quota
};

constexpr int H264ENC_SLICE_RECORDS = 32;

// The encoder's pending slices: records are taken in order from record 0
// again for every picture.
struct h264enc_slice_list {
  h264_list pending;
  int32_t next_record;
  h264enc_slice_desc records[H264ENC_SLICE_RECORDS];
};

constexpr int H264ENC_MV_COST_NODES = 8;
constexpr int H264ENC_QP_COUNT = 52;

// The encoder's motion-vector cost tables, one per recently used QP.
struct h264enc_mv_cost_table;
struct h264enc_mv_cost_cache {
  h264_list mru;  // at most H264ENC_MV_COST_NODES tables, the most recently used first
  h264enc_mv_cost_table* by_qp[H264ENC_QP_COUNT];
};

struct h264_slice_group_map;
