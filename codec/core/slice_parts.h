// Records of the slice loop, the neighbour set-up, picture start and the
// encoder that the core's pooled objects carry or point at. The core reserves
// their room by sizeof() only; the issues of those stages complete them.
#pragma once

#include <cstdint>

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

// The encoder's per-picture coding parameters (encoder control).
// The residual coders read the six row pointers.
struct h264enc_pic_params {
  const int16_t* quant_thr_y;  // 16 thresholds of the luma QP: intra half, inter half
  const int16_t* quant_thr_c;  // the same for the chroma QP
  const int16_t* quant_mf_y;   // 8 forward multipliers of luma QP % 6
  const int16_t* quant_mf_c;
  const int16_t* dequant_y;  // six 4x4 level-scale blocks of luma QP % 6 (codec/core/dequant.h)
  const int16_t* dequant_c;  // the same for chroma QP % 6
  int32_t words[16];
};

struct h264_slice_group_map;
