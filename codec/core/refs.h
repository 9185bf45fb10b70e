// Picture start, picture order count, reference lists and marking, and the
// per-slice reference sets that the slice loop, motion compensation, direct
// prediction and deblocking read.
//
// Ownership. Every slice of a picture gets a reference set (h264_ref_set):
// picture start builds the first slice's, h264_start_slice each later
// slice's, sharing an equal earlier set. A set belongs to its picture
// (pic->sets[set->index]); its list entries hold one buffer hold and one
// record hold on every referenced frame job, like the picture's lists of
// old. The buffer holds and the set's reference tables go when the picture's
// work ends (h264_picture_drop_ref_lists); the entries, identities and words
// stay until h264_picture_clear, because later pictures' temporal direct
// reads a co-located macroblock's references through the set its
// h264_mb_info names.
//
// Stored reference values. A partition's reference value is 2 x refIdx in a
// frame macroblock and refIdx in a field macroblock (field pictures, MBAFF
// field macroblocks); every per-value array below is indexed by it, 0..31.
//
// Views. A set has one view (frame picture or field picture) or, for MBAFF
// frames, three: 0 frame macroblocks, 1 top-field macroblocks, 2
// bottom-field macroblocks. Each view has its kernel view (the head of the
// worker's h264_mb_ctx), its reference table and its identity table:
// - frame view: value v names frame v >> 1 of the list (both fields);
// - field picture: value v names field v of the list;
// - MBAFF field view of parity t (0 top, 1 bottom): value v names field
//   parity (v & 1 ? 1 - t : t) of frame v >> 1 of the frame list (8.4.2.1).
#pragma once

#include <cstddef>
#include <cstdint>

#include "codec/core/h264_ctx.h"
#include "codec/core/list.h"
#include "codec/core/picture.h"
#include "codec/dsp/mb_ctx.h"

struct h264_slice_header;
struct h264_pps;
struct h264_mb_info;

// Stored reference values per list (and reference-table entries per list).
constexpr int H264_REF_VALUES = H264_MAX_REFS;
// Views of a set: frame or field; MBAFF top-field and bottom-field macroblocks.
constexpr int H264_REF_VIEWS = 3;

// ---------------------------------------------------------------- identities
// A reference's identity: 4 x the frame job's serial + 0 for the frame, 1 for
// its top field, 2 for its bottom field. Serials are given to frame jobs
// when they are allocated and never repeat within a context, so two live
// references have equal identities exactly when they are the same frame (or
// field). 0 means no reference.
inline uint32_t h264_ref_id(const h264_frame_job* job, int structure) {
  return job->serial * 4 + static_cast<uint32_t>(structure);
}
inline uint32_t h264_ref_id_frame(uint32_t id) {
  return id & ~3u;
}
inline uint32_t h264_ref_id_field(uint32_t id, int parity) {
  return (id & ~3u) | static_cast<uint32_t>(1 + parity);
}

// ---------------------------------------------------------------- co-located
// How the co-located picture (colPic, 8.4.1.2.1 Table 8-6) was coded.
enum h264_col_structure : int32_t {
  H264_COL_NONE = 0,    // no list 1 (P and I slices)
  H264_COL_FRAME = 1,   // a frame without MBAFF: frame macroblocks
  H264_COL_FIELDS = 2,  // a complementary field pair: field macroblocks
  H264_COL_MBAFF = 3,   // an MBAFF frame: frame or field per pair (its top slot's flags)
};

// The co-located macroblock information of one view (Tables 8-6 and 8-8),
// read by direct prediction.
//
// Slots are addressed in the information store's rows of 130, which hold
// every picture structure in frame-row order: frame macroblock (x, y) at row
// y; field macroblock (x, r) of parity p at row 2r + p; MBAFF pair (x, k) at
// rows 2k (top) and 2k + 1 (bottom). Let P be the current macroblock's pair
// row: y >> 1 for a frame macroblock at row y (MBAFF: its pair row), r for
// a field macroblock at field row r. The co-located slot is
// words[Y * 130 + x] with Y:
// - current frame macroblock, co-located frame macroblock: Y = y (One_To_One);
// - current frame macroblock, co-located field macroblock: Y = 2P + field_row,
//   yM = 8 x (y & 1) + 4 x (yCol / 8) (Fld_To_Frm; field_row is the field
//   nearer in POC, the bottom one on a tie: mbAddrCol4, 5, 6);
// - current field macroblock, co-located frame macroblock: Y = 2P + yCol / 8,
//   yM = (2 x yCol) % 16 (Frm_To_Fld: mbAddrCol1, 2, 7);
// - current field macroblock, co-located field macroblock: Y = 2P + field_row,
//   yM = yCol (One_To_One; field_row is the parity of the co-located field
//   for a field picture over a field pair, else the current parity:
//   mbAddrCol3 and the MBAFF field/field case).
// With H264_COL_MBAFF the kind of pair (x, P) is the H264_MB_FIELD bit of its
// top slot (rows 2P); the others fix it for the whole picture. A null slot is
// a macroblock that was never decoded: it reads as intra.
//
// The references of a co-located block: its h264_mb_info's set byte names a
// set of pics[Y & 1]; that set's identity table of the view the block was
// coded in (view 0, or 1 + (Y & 1) for a field macroblock of an MBAFF frame)
// gives the identity of each of its reference values.
struct h264_colocated {
  h264_mb_info** words;   // colPic's frame-job slots at store row 0
  h264_picture* pics[2];  // the pictures that wrote rows of parity 0 and 1
  h264_frame_job* job;    // colPic's frame job (held by the list-1 entry)
  int32_t structure;      // h264_col_structure
  int32_t field_row;      // 0 or 1, as above
  int32_t short_term;  // RefPicList1[0] (as this view sees it) is short-term: colZeroFlag applies
  int32_t poc;         // PicOrderCnt of RefPicList1[0] as this view sees it
};

// ---------------------------------------------------------------- reference tables
// Implicit bi-prediction weights (8.4.3) of one (list-0 value, list-1 value)
// pair, x4 so that they are in 1/128 units like explicit weights (logWD 5
// becomes the kernels' denominator 128 exactly); offsets are 0.
struct h264_implicit_weight {
  int16_t w0;
  int16_t w1;
};

// One view's reference table: what the kernels and direct prediction of
// that view read. The kernel view's ref_table points at it; a partition's
// entry is planes[value] (list 0) or planes[32 + value] (list 1).
struct alignas(16) h264_slice_ref_table {
  h264_pool_node node;
  h264_ref_set* set;  // owner
  int32_t view;       // 0, 1 or 2
  // Row tables of the referenced frame or field (its frame store's output
  // view), chroma_dy (Table 8-10: -2 when a top field or top-field
  // macroblock reads a bottom field, +2 the other way, else 0) and the
  // explicit weights (1/128 units; 128 and 0 without a weight table). Entries
  // of values without a reference are zero. Aligned here, not by the size
  // of the fields above: the pool node is longer in checked builds.
  alignas(16) h264_ref_planes planes[2 * H264_REF_VALUES];
  h264_colocated col;
  // Temporal direct (8.4.1.2.3) per list-0 value: 256 when not scaled
  // (long-term reference or td 0). Frame views fill even and odd values
  // alike (odd ones are never read).
  int32_t dist_scale_factor[H264_REF_VALUES];
  // weighted_bipred_idc 2: [list-0 value][list-1 value]; 32/32 (x4: 128/128)
  // where 8.4.3 says so. Filled only for sets with H264_WEIGHTS_IMPLICIT.
  h264_implicit_weight implicit[H264_REF_VALUES][H264_REF_VALUES];
};
constexpr uint32_t H264_REF_TABLE_BYTES = sizeof(h264_slice_ref_table);

// ---------------------------------------------------------------- sets
enum h264_weight_mode : uint8_t {
  H264_WEIGHTS_DEFAULT = 0,   // plain average, no weighting
  H264_WEIGHTS_EXPLICIT = 1,  // pred_weight_table with a non-default weight or offset
  H264_WEIGHTS_IMPLICIT = 2,  // B slice of a picture parameter set with weighted_bipred_idc 2
};

struct h264_ref_set {
  h264_pool_node node;
  h264_picture* pic;
  h264_pps* pps;       // the slice's, referenced: its words are in the views
  uint8_t index;       // pic->sets[index]; the byte h264_mb_info::set carries
  uint8_t slice_type;  // 0 P, 1 B, 2 I
  uint8_t active[2];   // num_ref_idx_l0/l1_active (0 for a list the slice lacks)
  uint8_t weight_mode;
  uint8_t direct_spatial;  // direct_spatial_mv_pred_flag
  uint8_t deblock_idc;     // disable_deblocking_filter_idc
  int8_t filter_offset_a;  // FilterOffsetA, 2 x slice_alpha_c0_offset_div2
  int8_t filter_offset_b;
  uint8_t view_count;  // 1, or 3 for MBAFF
  uint8_t held;        // H264_SET_HOLDS_*: the holds its entries still keep
  // The final lists (after the slice's modification commands, cut or filled
  // to the active size): frames for frame pictures, fields for field
  // pictures. Each entry holds a buffer and a record hold on its job.
  h264_ref_entry lists[2][H264_REF_VALUES];
  // Identity of each stored reference value, per view and list; 0 where the
  // value names no reference.
  uint32_t ids[H264_REF_VIEWS][2][H264_REF_VALUES];
  // Per view; null for I slices and after the picture's work ended.
  h264_slice_ref_table* tables[H264_REF_VIEWS];
  // The picture's views with this slice's words: filter offsets, num_ref,
  // ref_table, and in pic_flags the slice's own 0x8000
  // (direct_spatial_mv_pred_flag) and deblocking bits 0x10000/0x20000; the
  // deferral bits 0x40000/0x80000 are stage 0's, from the slice job.
  h264_kernel_view views[H264_REF_VIEWS];
};

enum : uint8_t {
  H264_SET_HOLDS_BUFFER = 0x1,
  H264_SET_HOLDS_RECORD = 0x2,
};

// ---------------------------------------------------------------- operations
// Result of reference-list building when a reference is missing or damaged
// (or a list is empty): the slice or picture is dropped or marked damaged.
constexpr int32_t H264_REFS_FAILED = -1;

// Prepares a frame or first field once its first slice header is known: the
// picture is bound to its frame job with pics set up (h264_frame_job_add_
// pictures), carries its first slice header (referenced) and the front end's
// 0x8 (nal_ref_idc) and 0x10 (IDR) flags. Takes the parameter sets and the
// slice-group map, derives the flags, the picture order count (8.2.1), the
// anchor, handles a frame_num gap (8.2.5.2), builds the first slice's set
// (pic->sets[0]) and the kernel views, and links the previous reference
// picture. 0, H264_REFS_FAILED (lists failed with "h264dec.oput_error" 0, or
// an empty list), or H264_ERR_INSUFFICIENT_MEMORY. On failure the picture
// holds nothing; the caller releases it and its frame job.
int32_t h264_start_picture(h264_picture* pic);
// The same for the second field of a pair; the first field is the context's
// last started picture and shares the frame job.
int32_t h264_start_second_field(h264_picture* pic);
// The set of a later slice of a started picture: an equal earlier set, or a
// new one. H264_REFS_FAILED drops the slice (picture damaged): lists failed
// with "h264dec.oput_error" 0, an empty list, or more than 255 sets.
int32_t h264_start_slice(h264_picture* pic, const h264_slice_header* sh, h264_ref_set** out);

// Decoded reference picture marking (8.2.5) of a finished reference picture;
// enters its frame into the decoded-picture buffer. Nothing for
// non-reference pictures.
void h264_mark_references(h264_picture* pic);
// The slice header's memory_management_control_operation list (8.2.5.4).
void h264_mmco_execute(h264_picture* pic, bool second_field);

// A zeroed set from the pool, or nullptr (last error set).
h264_ref_set* h264_ref_set_get(h264_ctx* ctx);
// Raises a buffer and a record hold on the frame job of every entry of the
// active lists (none on the set's own picture's job).
void h264_ref_set_hold(h264_ref_set* set);
// Returns the tables and lowers the entries' buffer holds (once).
void h264_ref_set_drop_buffers(h264_ref_set* set);
// Returns a set to its pool: its tables, then the holds its entries still
// keep.
void h264_ref_set_put(h264_ref_set* set);
h264_slice_ref_table* h264_slice_ref_table_get(h264_ctx* ctx);
void h264_slice_ref_table_put(h264_slice_ref_table* table);

static_assert(offsetof(h264_slice_ref_table, planes) % 16 == 0);
static_assert(sizeof(h264_implicit_weight) == 4, "one 32-bit (w0, w1) pair");
