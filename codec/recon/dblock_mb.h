// The loop filter per macroblock: boundary strength and thresholds (H.264
// 8.7.2.1, 8.7.2.2) into the deblocking area of the macroblock's record,
// and the drivers that filter its edges (8.7) from that area through the
// kernels of slots 346-359.
//
// Every routine takes the worker's context with mb_rec pointing at the
// record (an h264_dblock_mb_record, or the head of an h264_mb_record) and
// returns nothing.
//
// Per-slice settings are those of the slice that holds the macroblock q of
// each edge, reached through the set byte of its h264_mb_info
// (pic->sets[info->set]): disable_deblocking_filter_idc (1: none of its own
// edges is filtered; 2: only edges to neighbours of its own slice),
// FilterOffsetA and FilterOffsetB, the chroma QP offsets of its picture
// parameter set, and, for each side of an edge, the identities of the
// reference pictures that its own slice's set gives its reference bytes.
// So the idc-0 and idc-2 drivers behave alike; both follow each macroblock.
// A neighbour whose information slot is empty (never decoded) is absent.
#pragma once

#include <cstdint>

#include "codec/core/slice_parts.h"

struct h264_mb_ctx;

// Stored edge codes, one per 4-sample segment.
enum h264_dblock_bs_code : uint8_t {
  H264_BS_NONE = 0,
  H264_BS_MOTION = 1,        // bS 1: other pictures, vectors or their number, or a mixed edge
  H264_BS_COEF = 2,          // bS 2: coefficients on either side
  H264_BS_COEF_MOTION = 3,   // both, filtered as bS 2
  H264_BS_INTRA_NORMAL = 4,  // bS 3: an intra edge for the normal filter
};

// h264_dblock_mb_record::edge_flags. Strong edges (bS 4) have no bit in
// their mask; a macroblock edge without its QP flag uses thr_own.
enum h264_dblock_edge_flags : uint32_t {
  H264_DBLOCK_LEFT_STRONG = 0x1,   // left edge (its first half) strong
  H264_DBLOCK_TOP_STRONG = 0x2,    // top edge strong
  H264_DBLOCK_LEFT2_STRONG = 0x4,  // second half of a split left edge strong
  H264_DBLOCK_LEFT_QP = 0x8,       // thr_left for the left edge (its first half)
  H264_DBLOCK_TOP_QP = 0x10,       // thr_top for the top edge (its first pass)
  H264_DBLOCK_LEFT_SPLIT = 0x20,   // MBAFF: left edge in two halves
  H264_DBLOCK_TOP_DOUBLE = 0x40,   // MBAFF: frame macroblock under a field pair
  H264_DBLOCK_LEFT2_QP = 0x80,     // thr_left2 for the second half
  H264_DBLOCK_TOP2_QP = 0x100,     // thr_top2 for the second pass
};
// Mask bit of the second half or pass of an MBAFF edge.
constexpr uint16_t H264_DBLOCK_MASK_SECOND = 0x10;

// ------------------------------------------------------------ thresholds
// The context's cache (dblock_qp, dblock_index): indexA and indexB of luma,
// Cb and Cr for a QP in the settings of one slice's set. dblock_qp holds
// set x 64 + QP, -1 when nothing is cached; every stage sets it to -1 before
// its first macroblock.
void h264_dblock_mb_thresholds(h264_mb_ctx* ctx, int qp, int set);
// One edge's group for the macroblock's QP and its neighbour's, in the
// settings of the macroblock's set: luma from (qp + qpn + 1) >> 1, each
// chroma plane from the mean of both sides' QPc.
void h264_dblock_edge_thresholds(h264_mb_ctx* ctx, h264_dblock_thr* group, int qp, int qpn,
                                 int set);

// ------------------------------------------------------------ boundary strength
// By picture structure: frame pictures, field pictures, frame and field
// macroblocks of MBAFF frames.
void h264_dblock_mb_bs_frame(h264_mb_ctx* ctx);
void h264_dblock_mb_bs_field(h264_mb_ctx* ctx);
void h264_dblock_mb_bs_mbaff_frame(h264_mb_ctx* ctx);
void h264_dblock_mb_bs_mbaff_field(h264_mb_ctx* ctx);
void h264_dblock_mb_bs_frame_idc2(h264_mb_ctx* ctx);
void h264_dblock_mb_bs_field_idc2(h264_mb_ctx* ctx);
void h264_dblock_mb_bs_mbaff_frame_idc2(h264_mb_ctx* ctx);
void h264_dblock_mb_bs_mbaff_field_idc2(h264_mb_ctx* ctx);

// ------------------------------------------------------------ edge filters
// Plane set: rows_y, rows_cb, rows_cr, stride_y, stride_c of the context
// (frame rows, or one field's). The plain drivers filter in place at the
// macroblock's position; the shifted ones first copy the macroblock 16
// luma (8 chroma) columns left and 2 frame rows up (one field row in field
// rows) and filter the copy, whose neighbours' copies were made and
// filtered before it.
using h264_dblock_mb_fn = void(h264_mb_ctx* ctx);
void h264_dblock_mb_luma_frame(h264_mb_ctx* ctx);
void h264_dblock_mb_luma_field(h264_mb_ctx* ctx);
void h264_dblock_mb_luma_mbaff_frame(h264_mb_ctx* ctx);
void h264_dblock_mb_luma_mbaff_field(h264_mb_ctx* ctx);
void h264_dblock_mb_luma_frame_shifted(h264_mb_ctx* ctx);
void h264_dblock_mb_luma_field_shifted(h264_mb_ctx* ctx);
void h264_dblock_mb_luma_mbaff_frame_shifted(h264_mb_ctx* ctx);
void h264_dblock_mb_luma_mbaff_field_shifted(h264_mb_ctx* ctx);
void h264_dblock_mb_chroma_frame(h264_mb_ctx* ctx);
void h264_dblock_mb_chroma_field(h264_mb_ctx* ctx);
void h264_dblock_mb_chroma_mbaff(h264_mb_ctx* ctx);
void h264_dblock_mb_chroma_frame_shifted(h264_mb_ctx* ctx);
void h264_dblock_mb_chroma_field_shifted(h264_mb_ctx* ctx);
void h264_dblock_mb_chroma_mbaff_shifted(h264_mb_ctx* ctx);

// Edge dispatch by mask (bit e: edge e): the luma tables filter every edge
// of the mask with the normal filter and its codes; the chroma tables
// follow luma edges 0 and 2 (entries without either are the empty
// routine). Entry 0 of each does nothing.
struct h264_dblock_edge_table {
  h264_dblock_mb_fn* luma_v[16];
  h264_dblock_mb_fn* luma_h[16];
  h264_dblock_mb_fn* chroma_v[16];
  h264_dblock_mb_fn* chroma_h[16];
};
extern const h264_dblock_edge_table h264_dblock_edge_funcs;
