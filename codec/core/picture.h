// A frame or field in work, the frame job that owns its frame's memory, and
// one slice's work record.
#pragma once

#include <atomic>
#include <cstdint>

#include "codec/core/bits.h"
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
struct h264_mb_pos;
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

// Values of h264_picture::finish_state.
enum : int32_t {
  H264_FINISH_OPEN = 0,
  H264_FINISH_BINDING = 1,  // task 0 binds a slice to the picture
  H264_FINISH_CLAIMED = 2,  // finishing has begun; no slice joins any more
};

constexpr int H264_MAX_REFS = 32;
// Reference sets per picture: h264_mb_info::set is a byte.
constexpr int H264_MAX_SETS = 255;
constexpr int H264_SLICE_ROW_MBS = 16;
constexpr int H264_PIC_DBLOCK_JOBS = 4;
// One pipeline row job's records; 64-byte multiples keep each area aligned.
constexpr int H264_PIC_DBLOCK_AREA = 2304;
static_assert(H264_SLICE_ROW_MBS * sizeof(h264_dblock_mb_record) <= H264_PIC_DBLOCK_AREA &&
                  H264_PIC_DBLOCK_AREA % 64 == 0,
              "a row of deblocking records fits its work area");

struct h264_nal_list {
  vela_spin_lock lock;
  vela_list units;  // of h264_nal_unit, through their link
};

struct h264_picture {
  h264_pool_node node;
  uint8_t* dblock_base;                               // the four work areas, one after another
  h264_mb_row_job dblock_jobs[H264_PIC_DBLOCK_JOBS];  // dblock_recs: area i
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
  // Slices bound to the picture so far (task 0 only).
  int32_t slices_started;
  // H264_FINISH_*: binding a slice and finishing exclude each other, and
  // finishing runs once.
  std::atomic<int32_t> finish_state;
  int32_t coded_bytes;  // the encoder's slice payloads, parameter sets not counted
  std::atomic<int32_t> slices_in_flight;
  int32_t mb_total;
  std::atomic<int32_t> mb_finished;
  std::atomic<int32_t> mb_in_loop;
  // The deferred deblocking pipeline (codec/recon/dblock_rows.h), set up by
  // h264_dblock_pipeline_reset. The token holder alone touches the free
  // list and the next index, and stores into the window (release); the
  // window lock guards the claiming of passes and the retiring of rows.
  int32_t dblock_driver;
  std::atomic<int32_t> dblock_token;  // 0 free; taken by an increment from 0
  vela_spin_lock dblock_lock;
  int32_t dblock_next;                                 // the gather position, in macroblocks
  h264_mb_row_job* dblock_free[H264_PIC_DBLOCK_JOBS];  // next free first
  std::atomic<h264_mb_row_job*> dblock_window[H264_PIC_DBLOCK_JOBS];  // oldest first
  std::atomic<int32_t> dblock_end;                                    // every macroblock gathered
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
  // A field picture of the job finished whole (or with "h264dec.oput_error"
  // 1): by parity, 0 top, 1 bottom.
  uint8_t field_done[2];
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
// Entries per neighbour row: 128 columns and two that are never written, so
// that A = E - 1, B = E - 130, C = E - 129 and D = E - 131 read null beyond
// the picture's edges.
constexpr int H264_NBR_ROW = 130;

struct h264_slice_job {
  h264_pool_node node;
  h264_mb_geometry* geometry;  // referenced while pooled
  h264_picture* picture;
  h264_frame_job* job;
  int32_t in_use;
  // Neighbour rows: one word that stays null, then 2 rows (previous,
  // current) or, in MBAFF frames, 4 (previous top, previous bottom, current
  // top, current bottom) of H264_NBR_ROW entries. Entry x of a row is the
  // cache of this slice's macroblock at column x of that row, or null.
  h264_mb_cache** nbr_rows;  // the null word; row r at nbr_rows + 1 + 130 r
  int32_t nbr_row_count;
  int32_t nbr_cols;  // entries a row change clears: columns rounded up to 4
  // The row window of the slice loop. free_rows: next to use first; window:
  // oldest first; empty entries null and at the end. The parse token
  // (0 free) guards free_rows, appends and retiring; window_lock guards the
  // claim words and the scan.
  h264_mb_row_job row_jobs[H264_SLICE_ROWS_DECODER];  // each owns a row buffer
  int32_t row_count;
  h264_mb_row_job* free_rows[H264_SLICE_ROWS_DECODER];
  std::atomic<h264_mb_row_job*> window[H264_SLICE_ROWS_DECODER];
  vela_spin_lock window_lock;
  std::atomic<int32_t> parse_token;
  // Carry words of the row drivers: the row of the last macroblock (MBAFF:
  // the top macroblock's mb_y), the next macroblock's qp_pred and dqp_prev.
  // A slice starts with qp_pred = SliceQPY (set with the slice), the others 0.
  uint16_t last_row_y;
  uint8_t qp_pred;
  uint8_t dqp_prev;
  // Address lists of the slice (set with the slice): positions in decoding
  // order (frame_list: the geometry's mb_pos; pair_list: its pair_pos, field
  // pictures and MBAFF pairs), the slice-group successor of each position
  // (-1 after a group's last), the picture's information words (a bottom
  // field's one store row further) and the store of the side records.
  const h264_mb_pos* frame_list;
  const h264_mb_pos* pair_list;
  const int32_t* next_pos;
  h264_mb_info** info_words;
  h264_mb_info_store* info_store;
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
  int32_t first_mb;  // first_mb_in_slice: macroblock pairs in MBAFF frames
  int32_t slice_kind;
  int32_t in_loop;
  h264_ref_set* set;  // the slice's reference set (h264_start_picture, h264_start_slice)
  // The picture's flags as task 0 fixed them for this slice: its own
  // deblocking bits (disable_deblocking_filter_idc 0: 0x10000, 2: 0x20000)
  // and the picture's mode bits. Task 1 copies this word, not the picture's,
  // which later slices change.
  uint32_t pic_flags;
  // Set by task 0 before task 1 runs: the next macroblock to decode, the
  // macroblocks this job finished, and the end word (0 running, 1 ended,
  // 2 parse error), which the workers of the slice share.
  int32_t mb_pos;
  std::atomic<int32_t> mbs_done;
  std::atomic<int32_t> end_word;
  h264_entropy_state entropy;
};

// Damage found while task 0 binds a slice: a worker may be about to finish
// the picture and look at the word.
inline void h264_picture_mark_damaged(h264_picture* pic) {
  std::atomic_ref<int32_t>(pic->damaged).store(1, std::memory_order_relaxed);
}

// Makes a slice job ready for task 1: from its first macroblock, nothing
// finished, running.
inline void h264_slice_job_rewind(h264_slice_job* job) {
  job->mb_pos = job->first_mb;
  job->mbs_done.store(0, std::memory_order_relaxed);
  job->end_word.store(0, std::memory_order_relaxed);
}
