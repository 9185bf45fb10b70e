// Records of the slice loop, the neighbour set-up, picture start and the
// encoder that the core's pooled objects carry or point at. The core reserves
// their room by sizeof() only; the issues of those stages complete them.
#pragma once

#include <cstdint>

// A macroblock's record in a slice's row buffers (slice loop).
struct alignas(64) h264_mb_record {
  uint8_t reserved[64];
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

// What task 1 copies to the head of every worker's macroblock context
// (picture start).
struct h264_pic_view {
  const int16_t* col_ofs_y;
  const int16_t* col_ofs_c;
  uint8_t** rows_y;
  uint8_t** rows_cb;
  uint8_t** rows_cr;
  int32_t stride_y;
  int32_t stride_c;
  struct h264_slice_ref_table* ref_table;
};

// The encoder's per-picture coding parameters (encoder control).
struct h264enc_pic_params {
  int32_t words[16];
};

struct h264_slice_ref_table;
struct h264_slice_group_map;
