// Records of the slice loop, the neighbour set-up, deblocking and the
// encoder that the core's pooled objects carry or point at.
#pragma once

#include <atomic>
#include <cstdint>

#include "codec/core/list.h"

struct h264_mb_info;
struct h264_mb_cache;

// One threshold group of a macroblock edge (8.7.2.2).
struct h264_dblock_thr {
  uint16_t qp;       // the QP the group was computed for (thr_own only)
  uint8_t index[6];  // indexA, indexB of luma, Cb, Cr
};

// The deblocking record of a macroblock: the head of every h264_mb_record,
// and the record the picture's deferred deblocking pipeline gathers, so the
// per-macroblock deblocking routines accept either. The deblocking area
// (bs_v on) is written by boundary strength and read by the edge filters.
struct h264_dblock_mb_record {
  int16_t mb_x, mb_y;    // pos: frame macroblock units; MBAFF rows 2k, 2k + 1
  int16_t fld_x, fld_y;  // pos_alt: field pictures: in the field; MBAFF: the pair row
  h264_mb_info* info;
  h264_mb_cache* cache;       // row jobs only
  int32_t store_index;        // store_idx: row x 130 + column (fields, pairs: 260)
  h264_mb_info** store_slot;  // the information word: filled = decoded
  h264_mb_cache** nbr_slot;   // nb_slot: own entry in the neighbour rows (row jobs only)
  uint8_t bs_v[16];           // vertical luma edges 0-3, 4 segments each, top first
  uint8_t bs_h[16];           // horizontal luma edges 0-3, left first
  uint8_t bs_v2[4];           // MBAFF: second half of a split left edge
  uint8_t bs_h2[4];           // MBAFF: second pass of a doubled top edge
  uint16_t mask_v, mask_h;    // edges for the normal filter
  uint32_t edge_flags;
  h264_dblock_thr thr_own, thr_left, thr_top, thr_left2, thr_top2;
};

// A macroblock's record in a slice's row buffers. The row driver fills the
// head, the macroblock parser the rest; prediction and reconstruction read
// it. The residual part is shared by the encoder's residual coders and the
// decoder's dequantisation kernels. Levels of a 4x4 block stand transposed:
// horizontal frequency u, vertical frequency v at row u, column v of the
// block's area.
struct alignas(64) h264_mb_record : h264_dblock_mb_record {
  uint8_t sub_type[4];              // sub_mb_type per 8x8 quadrant (0: B_Direct_8x8)
  uint8_t qp_pred;                  // QP of the previous macroblock of the slice (driver)
  uint8_t qp;                       // parser
  uint8_t dqp_prev;                 // prev_qp_delta_nz: the previous macroblock's dqp (driver)
  uint8_t dqp;                      // qp_delta_nz: mb_qp_delta != 0 (CABAC parsers)
  uint8_t part[4];                  // part_kind: 0 16x16, 1 16x8, 2 8x16, 3.. per 8x8 quadrant
  uint8_t pred_flags[4];            // per 8x8 quadrant: bit 0 list 0, bit 1 list 1
  uint8_t intra_avail;              // bit 0 left, 1 top, 2 top-right, 3 top-left, 4 lower left
  uint8_t intra_kind;               // 0 4x4, 1 8x8, 2 16x16, 4 I_PCM
  uint8_t intra16_mode;             // i16_mode
  uint8_t chroma_mode;              // intra_chroma_pred_mode
  uint8_t prev_flag[16];            // prev_intra_flag: prev_intra4x4/8x8_pred_mode_flag
  uint8_t rem_mode[16];             // rem_intra_mode: rem_intra4x4/8x8_pred_mode
  uint32_t sig_dc_y;                // significance word of the Intra16x16 DC levels
  uint32_t sig_y[16];               // per luma 4x4 block, block-index order
  uint16_t sig_dc_cb, sig_dc_cr;    // bit k: chroma DC level ck nonzero
  uint32_t sig_c[8];                // Cb AC blocks 0-3, Cr AC blocks 0-3
  uint32_t cbf_c;                   // chroma_mask: 0-3 Cb blocks, 4-7 Cr blocks, 8 Cb DC, 9 Cr DC
  uint32_t cbf_y;                   // luma_mask: bit i luma block i, bit 16 Intra16x16 DC
  int16_t dc_cb[4], dc_cr[4];       // c0-c3
  alignas(16) int16_t dc_y[16];     // dc_luma, transposed: (u, v) at 4u + v
  alignas(16) int16_t dc_dq[16];    // scaled DC values while a kernel works
  alignas(16) int16_t coef_y[256];  // coef_luma: 16 rows of 16
  alignas(16) int16_t coef_c[128];  // coef_chroma: 8 rows, Cb in columns 0-7, Cr in 8-15
};

// The tokens of the row windows (the slice loops' parse token, the
// deblocking pipeline's): 0 free. Taken by an increment, tried only while
// the word reads 0, so waiting takers do not keep it busy; given back with
// a release.
inline bool h264_token_try(std::atomic<int32_t>* t) {
  if (t->load(std::memory_order_relaxed) != 0) return false;
  if (t->fetch_add(1, std::memory_order_acquire) == 0) return true;
  t->fetch_sub(1, std::memory_order_relaxed);
  return false;
}
inline void h264_token_give(std::atomic<int32_t>* t) {
  t->fetch_sub(1, std::memory_order_release);
}

// One row of up to 16 macroblocks (8 pairs) of a slice in work, or one row
// of the picture's deferred deblocking pipeline. The stage words are atomics:
// their owner stores with release, a scanning worker loads with acquire.
struct h264_mb_row_job {
  union {
    h264_mb_record* recs;                // slice loops: the row buffer
    h264_dblock_mb_record* dblock_recs;  // deblocking pipeline: its work area
  };
  int32_t count;  // 1..16 (MBAFF: 2 per pair)
  // Slice loops: the nine stage words, cleared when the row enters the
  // window. The deblocking pipeline uses luma_claim and chroma_claim as its
  // passes' started words and luma_dblk_done and chroma_dblk_done as their
  // done words.
  std::atomic<int32_t> luma_claim;
  std::atomic<int32_t> chroma_claim;
  std::atomic<int32_t> bs_done;
  std::atomic<int32_t> luma_pre_done;  // residual and inter prediction
  std::atomic<int32_t> chroma_pre_done;
  std::atomic<int32_t> intra_luma_done;
  std::atomic<int32_t> intra_chroma_done;
  std::atomic<int32_t> luma_dblk_done;
  std::atomic<int32_t> chroma_dblk_done;
};

// One list's motion grids of a neighbour cache: 5 rows (row 0 above the
// macroblock), column 0 left of it; the macroblock's 4x4 block (c, r) is
// [r + 1][c + 1]. Column 5 holds C in row 0.
struct h264_mb_list_grids {
  int8_t ref_grid[5][6];      // field units: 2 x refIdx in frame macroblocks; 128 n/a, 130 none
  int16_t mvd_grid[5][5][2];  // vertical components in frame units
  int16_t mv_grid[5][6][2];
};

// The neighbour cache of one macroblock (zeroed when carved): its own flag
// word and cells, and the neighbours' edges copied in before it is parsed.
// The grids are [row][column] with the same bordered geometry; the 3 x 3
// grids hold the 2 x 2 chroma or 8x8 blocks.
struct alignas(16) h264_mb_cache {
  uint32_t flags;     // h264_mb_flags, with the availability bits
  uint32_t flags_a;   // left_flags: A, 0 when not available
  uint32_t flags_a2;  // MBAFF: the left neighbour of the lower half
  uint32_t flags_b;   // top_flags
  uint32_t flags_c, flags_d;
  uint8_t mbaff_subst;      // MBAFF: cells 11, 23, 29 hold the D substitutes
  uint8_t coef_grid[5][5];  // nnz: CAVLC total_coeff, CABAC coded_block_flag
  uint8_t cb_grid[3][3];    // nnz_cb
  uint8_t cr_grid[3][3];    // nnz_cr
  int8_t mode_grid[5][5];   // intra_modes
  uint8_t ctx8_grid[3][3];  // b8_flags: CABAC context bits per 8x8 block
  h264_mb_list_grids l0;    // P and B slices
};

// The neighbour cache of B slices: list 1 after list 0.
struct alignas(16) h264_mb_cache_b : h264_mb_cache {
  h264_mb_list_grids l1;
};

static_assert(sizeof(h264_dblock_mb_record) == 136, "deblocking record layout");
static_assert(sizeof(h264_mb_cache) == 352 && sizeof(h264_mb_cache_b) == 608,
              "neighbour cache sizes of the ring");

// The motion grids of list l (1 only in B caches).
inline h264_mb_list_grids* h264_mb_grids(h264_mb_cache* c, int l) {
  return l ? &static_cast<h264_mb_cache_b*>(c)->l1 : &c->l0;
}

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
  vela_list pending;
  int32_t next_record;
  h264enc_slice_desc records[H264ENC_SLICE_RECORDS];
};

constexpr int H264ENC_MV_COST_NODES = 8;
constexpr int H264ENC_QP_COUNT = 52;

// The encoder's motion-vector cost tables, one per recently used QP.
struct h264enc_mv_cost_table;
struct h264enc_mv_cost_cache {
  vela_list mru;  // at most H264ENC_MV_COST_NODES tables, the most recently used first
  h264enc_mv_cost_table* by_qp[H264ENC_QP_COUNT];
};

struct h264_slice_group_map;
