// The macroblock work context: the private state of one stage-1 worker of
// either codec, laid out in the worker's scratch buffer, and the single
// argument of nearly every kernel. Prediction and work buffers have rows 32
// bytes apart: luma in columns 0-15, Cb in columns 0-7 and Cr in 8-15 of the
// same rows; source and residual blocks have 16 samples per row. Every
// buffer starts on a 16-byte boundary.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "codec/core/slice_parts.h"  // h264enc_pic_params

struct h264_picture;
struct h264_mb_record;
struct h264_mb_cache;
struct h264_mb_info;
struct h264_entropy_state;
struct h264_slice_ref_table;

// One reference of the slice's reference table (codec/core/refs.h). The row
// tables are those of the referenced frame or field and reach 1024 rows
// (chroma 512) beyond its top and bottom, clamped, so motion compensation
// needs no edge tests.
struct h264_ref_planes {
  uint8_t** rows_y;
  uint8_t** rows_cb;
  uint8_t** rows_cr;
  // Vertical chroma offset in quarter samples (Table 8-10): -2 when a top
  // field or top-field macroblock reads a bottom field, +2 the other way.
  int32_t chroma_dy;
  int16_t weight_y, offset_y;  // explicit weights at denominator 128
  int16_t weight_cb, offset_cb;
  int16_t weight_cr, offset_cr;
};

// ------------------------------------------------------------ motion search
// Valid area [x0, x1) x [y0, y1) of one window plane; x0 = y0 = 0x4000 is empty.
struct h264_qpel_rect {
  int16_t x0, y0, x1, y1;
};
constexpr int16_t H264_QPEL_RECT_EMPTY = 0x4000;

// A 32x32 window of a reference luma plane with its half-sample planes,
// filled lazily. Window sample (x, y) is reference sample (org_x + x, org_y + y).
// The integer samples are read through full(): their array has 16 bytes
// before row 0 and a row after row 31, so that the SIMD strip filters' reads
// beside the plane stay inside it.
constexpr int H264_QPEL_FULL_PAD_BEFORE = 16;
constexpr int H264_QPEL_FULL_PAD_AFTER = 32;
struct alignas(16) h264_qpel_window {
  int16_t org_x, org_y;
  uint8_t** rows;      // reference rows, advanced to org_y
  int32_t col_ofs[2];  // byte offsets of window columns 0-15 and 16-31
  h264_qpel_rect full_rect, b_rect, h_rect, j_rect, h16_rect;
  alignas(16) uint8_t full_padded[H264_QPEL_FULL_PAD_BEFORE + 32 * 32 + H264_QPEL_FULL_PAD_AFTER];
  uint8_t b[32][32];    // horizontal half samples
  uint8_t h[32][32];    // vertical half samples
  uint8_t j[32][32];    // centre half samples
  int16_t h16[38][32];  // unrounded horizontal 6-tap; rows 32-37 absorb strip overreach

  // full()[y][x] = reference sample (org_x + x, org_y + y), rows of 32 bytes.
  uint8_t (*full())[32] {
    return reinterpret_cast<uint8_t(*)[32]>(full_padded + H264_QPEL_FULL_PAD_BEFORE);
  }
  const uint8_t (*full() const)[32] {
    return reinterpret_cast<const uint8_t(*)[32]>(full_padded + H264_QPEL_FULL_PAD_BEFORE);
  }
};

struct h264_me_min_rec {
  uint16_t sad, satd;
  int16_t mv[2];
};
struct h264_me_part_rec {
  uint16_t cost, mv_cost;
  int16_t mv[2];
};

// The motion-search state of one reference picture.
struct alignas(16) h264_qpel_window_cache {
  h264_qpel_window* home;
  h264_qpel_window* best;
  h264_qpel_window* cur;
  h264_qpel_window* spare[2];
  uint16_t best16_cost, best16_mv_cost;
  int16_t best16_mv[2];
  h264_me_min_rec quad_min[4];
  h264_me_part_rec part8_best[4];
  h264_me_min_rec sub4_min[4];
  h264_qpel_window win[3];
};

// ------------------------------------------------------------ encoder block
// enc_params is the encoder's per-picture block (h264enc_pic_params, which
// the picture carries too), copied whole into every slice worker's context.
// Room for the encoder's analysis records (mode-decision costs, modes,
// partition vectors, neighbour grids, candidate lists); only the encoder lays
// them out, and it asserts that they fit.
constexpr size_t H264ENC_ANALYSIS_BYTES = 2048;

// ------------------------------------------------------------ kernel view
// The head of the context as picture start prepares it: copied whole from the
// slice's reference set (set->views[0]; MBAFF row adaptors switch to views 1
// and 2 per field macroblock) at the start of every slice task
// (h264_mb_ctx_load_view), and from the picture (pic->views[0]) by task 2.
struct h264_kernel_view {
  h264_picture* pic;
  uint32_t pic_flags;
  const int16_t* dequant_tables;
  const int16_t* col_ofs_y;  // indexed by luma column x, -1024 .. width + 1023
  const int16_t* col_ofs_c;
  int8_t filter_offset_a, filter_offset_b;
  int8_t chroma_qp_offset, chroma_qp_offset2;
  uint8_t num_ref[4];  // list 0 frame, list 0 field, list 1 frame, list 1 field
  int8_t inter_intra_mode;
  uint8_t** rows_y;
  uint8_t** rows_cb;
  uint8_t** rows_cr;
  int32_t stride_y, stride_c;
  h264_slice_ref_table* ref_table;
};

// ------------------------------------------------------------ temporal direct
// The co-located vector last scaled with the DistScaleFactor of one list-0
// value (8.4.1.2.3) and its results, in the current macroblock's storage
// units. A zeroed entry is valid for every factor. One per view of the slice's
// reference set and list-0 value; each worker keeps its own.
struct h264_direct_cache_entry {
  int16_t col[2];
  int16_t l0[2];
  int16_t l1[2];
};
constexpr int H264_DIRECT_CACHE_VIEWS = 3;
constexpr int H264_DIRECT_CACHE_VALUES = 32;

// ------------------------------------------------------------ entropy writing
// One block for the CAVLC block writers: scan entry p is the index, from
// coef, of the level at scan position p; sig and total are the block's
// pattern word (significance mask, TotalCoeff); nc is nC.
struct h264enc_cavlc_block {
  const uint8_t* scan;
  const int16_t* coef;
  uint16_t sig;
  uint16_t total;
  int32_t nc;
};

// One block for the CABAC block writers: kind indexes
// h264enc_cabac_block_kinds (2 ctxBlockCat + field); levels gathers the
// nonzero levels in scan order while the block is written.
struct h264enc_cabac_block {
  int32_t kind;
  const uint8_t* scan;
  const int16_t* coef;
  uint16_t sig;
  int16_t levels[16];
};

// ------------------------------------------------------------ the context
constexpr int H264_SCRATCH_BYTES = 3584;  // 112 rows of 32 bytes
constexpr int H264_MC_TMP_ROWS = 22;      // gathered rows: 16 + 5 taps, +1 for SIMD overreach
constexpr int H264_MC_TMP16_ROWS = 22;    // one more than the 21 six-tap rows: SIMD overreach
constexpr int H264_MC_TMP2_ROWS = 16;

struct alignas(64) h264_mb_ctx {
  // Per-slice head: the kernel view.
  h264_picture* pic;
  uint32_t pic_flags;
  const int16_t* dequant_tables;
  const int16_t* col_ofs_y;
  const int16_t* col_ofs_c;
  int8_t filter_offset_a, filter_offset_b;
  int8_t chroma_qp_offset, chroma_qp_offset2;
  uint8_t num_ref[4];
  int8_t inter_intra_mode;
  uint8_t** rows_y;
  uint8_t** rows_cb;
  uint8_t** rows_cr;
  int32_t stride_y, stride_c;
  h264_slice_ref_table* ref_table;

  // Current macroblock and block.
  h264_mb_record* mb_rec;
  h264_mb_cache* mb_cache;
  h264_mb_info* mb_info;
  h264_entropy_state* entropy;
  int32_t qp_per_y, qp_per_cb, qp_per_cr;
  int32_t blk_idx;
  int16_t pos_x, pos_y;
  int16_t blk_x, blk_y;
  uint32_t mb_avail;   // bit 0 left, 1 top, 4 lower half of the left column
  uint32_t blk_avail;  // bit 0 left, 1 top, 2 top-right, 3 top-left
  int16_t* resid;
  h264_ref_planes* ref;
  uint8_t* pred;
  uint8_t* pred2;
  int16_t wp[8];
  int16_t dblock_qp;
  uint8_t dblock_index[6];
  int32_t qp_sum;

  // One residual-block read of the macroblock parsers, filled by their
  // residual walkers before each block. blk_kind: CABAC 2 ctxBlockCat + 1 for
  // the field family; blk_scan: entry k is the cell of scan position k
  // relative to blk_out, the block's origin in coef_y / coef_c or a DC array;
  // blk_nc: CAVLC nC (0..16); blk_levels: CAVLC levels in coding order (the
  // highest frequency first); blk_pos: CABAC significant scan positions.
  int32_t blk_kind;
  int32_t blk_nc;
  const uint8_t* blk_scan;
  int16_t* blk_out;
  alignas(16) int16_t blk_levels[16];
  uint8_t blk_pos[64];

  // Block fields shared by kernels that take different inputs. Each word
  // that may hold a pointer is pointer-sized. The all-modes 4x4 cost kernels
  // return their nine costs over ref_x .. index_b.
  union {
    struct {
      union {
        struct {
          int16_t ref_x, ref_y;  // integer position of the reference block
        };
        const int16_t* dq_row;      // dequantisation row of luma or Cb
        const uint8_t* dblock_src;  // source of dblock_copy_luma / Cb of dblock_copy_chroma
      };
      union {
        struct {
          int16_t frac_x, frac_y;  // chroma eighth-sample fractions
        };
        const int16_t* dq_row_cr;
        const uint8_t* dblock_src_cr;
      };
      uint8_t* edge;
      uint8_t* edge_cr;
      uint8_t index_a, index_b, index_a_cr, index_b_cr;
      uint8_t bs[4];
    };
    int16_t i4x4_cost[9];
    // The residual block writers' descriptors (codec/write/residual.h),
    // filled by their drivers before each block while a macroblock is written.
    h264enc_cavlc_block cavlc_block;
    h264enc_cabac_block cabac_block;
  };

  // Buffers. Motion compensation's temporaries lie in scratch after its first
  // 16 rows (which hold pred and, in the decoder, pred2 at byte 16).
  union {
    alignas(16) uint8_t scratch[H264_SCRATCH_BYTES];
    struct {
      uint8_t scratch_pred[16 * 32];
      uint8_t mc_tmp[H264_MC_TMP_ROWS * 32];
      int16_t mc_tmp16[H264_MC_TMP16_ROWS * 32];
      uint8_t mc_tmp2[H264_MC_TMP2_ROWS * 32];
    };
  };
  h264enc_pic_params enc_params;
  alignas(16) uint8_t enc_analysis[H264ENC_ANALYSIS_BYTES];
  int16_t direct_mv_l0[4][2];
  int16_t direct_mv_l1[4][2];
  uint8_t direct_ref_l0[4];
  uint8_t direct_ref_l1;
  uint8_t direct_flags;
  int32_t quad_cost;
  int16_t quad_costs[4];
  int32_t part_ofs;
  h264_qpel_window_cache* me_cache;
  int32_t mvcost_centre;
  const uint16_t* mvcost_x;
  const uint16_t* mvcost_y;
  const int16_t* zero_thr;
  int16_t cand_mv[2];
  uint16_t best_cost, best_mv_cost;
  int16_t best_mv[2];
  alignas(16) uint8_t src[256];
  alignas(16) int16_t resid_y[256];
  h264_qpel_window_cache me_states[6];
  alignas(16) int16_t coef_tmp[2048];
  h264_direct_cache_entry direct_cache[H264_DIRECT_CACHE_VIEWS][H264_DIRECT_CACHE_VALUES];
};

// The scratch that tasks 1 and 2 of both codecs ask for per worker: the work
// context, rounded up to 64 bytes. It follows the context as it grows (the
// 129,024 bytes of a 32-bit build do not hold 64-bit pointers and the caches
// added since).
constexpr size_t H264_STAGE1_SCRATCH_BYTES = (sizeof(h264_mb_ctx) + 63) & ~size_t{63};
static_assert(sizeof(h264_mb_ctx) <= H264_STAGE1_SCRATCH_BYTES,
              "the work context fits the scratch");
static_assert(alignof(h264_mb_ctx) <= 64, "the runtime aligns scratch to 64 bytes");
static_assert(H264_STAGE1_SCRATCH_BYTES <= 0x7fffffff, "a task's scratch size is an int");

// Copies a picture's kernel view into the head of a context.
inline void h264_mb_ctx_load_view(h264_mb_ctx* ctx, const h264_kernel_view* view) {
  memcpy(ctx, view, sizeof *view);
}
