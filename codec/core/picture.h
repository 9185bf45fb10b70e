// A frame or field in work, the frame job that owns its frame's memory, and
// one slice's work record.
#pragma once

#include <atomic>
#include <cstdint>

#include "codec/core/h264_ctx.h"
#include "codec/core/list.h"
#include "codec/core/slice_parts.h"
#include "codec/dsp/mb_ctx.h"

struct h264_mb_geometry;
struct h264_mb_info_store;
struct h264_frame_store;
struct h264_frame_job;
struct h264_sps;
struct h264_pps;
struct h264_slice_header;
struct h264_nal_unit;
struct h264_mb_info;
struct h264_ref_set;

// One entry of a reference list (a reference set's, codec/core/refs.h). It
// holds one buffer hold (while the picture is in work) and one record hold on
// its frame job.
struct h264_ref_entry {
  h264_frame_job* job;
  int32_t poc;      // PicOrderCnt of the reference: the field's, or the frame's Min(top, bottom)
  int32_t top_poc;  // of the referenced frame
  int32_t bottom_poc;
  // Weights in units of 1/128, offsets in sample units.
  int16_t luma_weight;
  int16_t luma_offset;
  int16_t cb_weight;
  int16_t cb_offset;
  int16_t cr_weight;
  int16_t cr_offset;
  int32_t marking;    // 1 short-term, 2 long-term
  int32_t structure;  // 0 frame, 1 top field, 2 bottom field
};

enum h264_pic_flags : uint32_t {
  H264_PIC_FIRST = 0x1,
  H264_PIC_BOTTOM = 0x2,
  H264_PIC_SECOND_FIELD = 0x4,
  H264_PIC_REFERENCE = 0x8,
  H264_PIC_IDR = 0x10,
  H264_PIC_NEW_ANCHOR = 0x40,
  H264_PIC_BELOW_ANCHOR = 0x80,
  H264_PIC_FRAME = 0x100,
  H264_PIC_FIELD = 0x200,
  H264_PIC_MBAFF = 0x400,
  H264_PIC_CONSTRAINED_INTRA = 0x800,
  H264_PIC_TRANSFORM_8X8 = 0x1000,
  H264_PIC_DIRECT_8X8_INFERENCE = 0x2000,
  H264_PIC_TRANSFORM_BYPASS = 0x4000,
  H264_PIC_DIRECT_SPATIAL = 0x8000,
  H264_PIC_DEBLOCK_IDC0 = 0x10000,
  H264_PIC_DEBLOCK_IDC2 = 0x20000,
  H264_PIC_DEBLOCK_DEFERRED = 0x40000,
  H264_PIC_DEBLOCK_IN_LOOP = 0x80000,
  H264_PIC_ONE_SLICE_GROUP = 0x100000,
  H264_PIC_CABAC = 0x200000,
  H264_PIC_WEIGHTED = 0x400000,
};

constexpr int H264_MAX_REFS = 32;
// Reference sets per picture: h264_mb_info::set is a byte.
constexpr int H264_MAX_SETS = 255;
constexpr int H264_PIC_DBLOCK_JOBS = 4;
constexpr int H264_PIC_DBLOCK_AREA = 2048;

struct h264_nal_list {
  vela_spin_lock lock;
  vela_list units;  // of h264_nal_unit, through their link
};

struct h264_picture {
  h264_pool_node node;
  uint8_t* dblock_base;  // the four work areas, one after another
  h264_mb_row_job dblock_jobs[H264_PIC_DBLOCK_JOBS];
  h264_frame_job* job;
  h264_slice_header* slice_header;  // referenced
  h264_sps* sps;                    // referenced
  h264_pps* pps;                    // referenced
  h264_slice_group_map* group_map;  // referenced
  uint32_t flags;                   // h264_pic_flags
  h264_picture* prev_ref;           // its frame job carries a record hold
  // Picture order count state of the picture's computation.
  int32_t poc_msb;
  int32_t poc_lsb;
  int32_t frame_num_offset;
  int32_t poc;  // a field's count; a frame's Min(top, bottom)
  // The reference sets of its slices (codec/core/refs.h); sets[0] is the
  // first slice's. Filled by task 0 only; read by every stage.
  h264_ref_set* sets[H264_MAX_SETS];
  int32_t set_count;
  // A reference picture was lost before this one (frame_num gap without
  // gaps_in_frame_num_value_allowed_flag, or the previous reference picture
  // dropped unmarked): every P or B set of it fails.
  int32_t refs_lost;
  // Its first slice carried memory_management_control_operation 5; after
  // marking its counts are lowered and its frame_num is 0 (8.2.1).
  int32_t had_mmco5;
  int32_t marking;
  int32_t selection;
  int32_t damaged;
  // Cleared by h264_picture_get, from qp_sum to dblock_end.
  int64_t qp_sum;
  std::atomic<int32_t> slices_in_flight;
  int32_t mb_total;
  std::atomic<int32_t> mb_finished;
  std::atomic<int32_t> mb_in_loop;
  int32_t dblock_driver;
  std::atomic<int32_t> dblock_progress[2];
  int32_t dblock_end;
  // The deblocking pipeline's views of the geometry and the information store.
  const struct h264_mb_pos* mb_pos;
  const struct h264_mb_pos* pair_pos;
  h264_mb_info** info_words;
  // Frame or field; MBAFF top-field and bottom-field macroblocks. Rows and
  // strides of the picture's own planes (frame rows, or its field's; the
  // MBAFF field views twice the frame stride) and the picture-wide words;
  // the per-slice words are the first slice's. Deblocking (task 2) copies
  // view 0; slices copy their set's views, which carry their own words.
  h264_kernel_view views[3];
  h264enc_pic_params enc;
  h264_nal_list nals;  // the encoder's coded slices, in macroblock order
  int32_t after_nals;
  // The deblocking work areas follow from the first 64-byte boundary.
};

struct h264_frame_job {
  h264_pool_node node;
  vela_list_node dpb_link;  // the context's decoded-picture buffer
  vela_list_node out_link;  // the context's output queue
  vela_spin_lock lock;      // guards the lowering of the three holds
  // Work: creator, slice jobs, deferred deblocking. Buffer: output queue,
  // decoded-picture buffer, reference entries of pictures in work (keeps the
  // samples). Record: reference entries, previous-reference links, the last
  // started picture (keeps the record).
  std::atomic<int32_t> work_hold;
  std::atomic<int32_t> buffer_hold;
  std::atomic<int32_t> record_hold;
  h264_mb_geometry* geometry;  // referenced
  h264_picture* pics[2];       // frame or first field; second field
  h264_mb_info_store* info;
  h264_frame_store* store;
  int32_t frame_num;  // -1 when new
  int32_t top_poc;
  int32_t bottom_poc;
  int32_t field_marking[2];  // 0 unused, 1 short-term, 2 long-term
  int32_t long_term_frame_idx;
  int32_t marking_state;
  uint32_t time_stamp;  // of the input buffer, ms
  // Given at allocation, never repeated in the context: the base of the
  // reference identities (codec/core/refs.h).
  uint32_t serial;
  // Inferred for a frame_num gap (8.2.5.2): never output, its planes lent
  // from an existing reference.
  uint8_t non_existing;
  // Each release step runs once per use of the job.
  uint8_t refs_dropped;
  uint8_t buffers_dropped;
};

constexpr int H264_SLICE_ROWS_DECODER = 4;
constexpr int H264_SLICE_ROWS_ENCODER = 1;
constexpr int H264_SLICE_ROW_MBS = 16;

struct h264_slice_job {
  h264_pool_node node;
  h264_mb_geometry* geometry;  // referenced while pooled
  h264_picture* picture;
  h264_frame_job* job;
  int32_t in_use;
  // Neighbour pointer rows: 2 (MBAFF 4) rows of nbr_cols pointers.
  h264_mb_cache** nbr_rows;
  int32_t nbr_row_count;
  int32_t nbr_cols;  // macroblock columns rounded up to 4
  h264_mb_record* rows[H264_SLICE_ROWS_DECODER];
  int32_t row_count;
  // Ring of neighbour-cache records handed out 16 at a time. Room for
  // max(2 x width x factor + 16, 64) + 16 B-kind records; it wraps at
  // ring_limit bytes (r records of the picture's kind).
  uint8_t* ring;
  uint32_t ring_bytes;
  uint32_t ring_limit;
  uint32_t ring_record;  // bytes per record of the picture's kind
  std::atomic<uint32_t> ring_cursor;
  h264_nal_unit* nal;  // one reference
  h264_slice_header* slice_header;
  int32_t first_mb;
  int32_t slice_kind;
  int32_t in_loop;
  h264_ref_set* set;  // the slice's reference set (h264_start_picture, h264_start_slice)
  // The entropy state and the row window belong to the slice loop.
};
