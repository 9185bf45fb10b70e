// The codec instance context shared by the encoder and the decoder: its pools,
// queues, parameter-set store and the allocator pair everything comes from.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <new>

#include "codec/core/h264_result.h"
#include "codec/core/list.h"
#include "codec/core/slice_parts.h"
#include "platform/platform.h"
#include "runtime/module_services.h"
#include "vela/vela.h"

struct vela_inst;
struct h264_frame_job;
struct h264_picture;
struct h264_nal_unit;
struct h264_mb_ctx;
struct h264_codec_bindings;
struct h264_sps;
struct h264_pps;

// The allocator pair the context allocates through: the instance's task-queue
// pair, copied in at creation.
struct h264_allocator {
  vela_alloc_fn alloc;
  vela_free_fn free;
};

enum : int32_t {
  H264_KIND_DECODER = 0,
  H264_KIND_ENCODER = 1,
};

// Frames the decoder's output rule holds back at most (its depth is 16 at
// most), plus the one being placed.
constexpr int H264_REORDER_SLOTS = 17;

// Number of words in the encoder settings block.
constexpr int H264_ENC_SETTINGS_WORDS = 33;

struct h264_ctx {
  vela_inst* inst;
  std::atomic<int32_t> last_error;
  int32_t kind;  // H264_KIND_*

  // Guards the geometry cache and the information-store, frame-store,
  // slice-job, picture and frame-job pools. Never held across an allocation.
  vela_spin_lock frame_lock;
  vela_list geometries;
  h264_pool info_stores;
  h264_pool frame_stores;
  h264_pool slice_jobs;
  h264_pool pictures;
  h264_pool frame_jobs;

  // Task 3 is posted at most once at a time, and always while frames wait.
  vela_post_latch task3;
  // Guards the two below. Decoded frames wait in `reorder`, sorted by
  // picture order count, until the output rule releases them into `output`,
  // which task 3 delivers first in, first out. The encoder uses `output` only.
  vela_spin_lock output_lock;
  h264_frame_job* reorder[H264_REORDER_SLOTS];
  int32_t reorder_count;
  vela_list output;  // of h264_frame_job, through out_link
  // Task-3 runs that found no frame to deliver (a diagnostic: stays 0).
  std::atomic<uint32_t> stage3_idle_runs;

  // Guards the parameter-set lists, the slice-group map cache, the reference
  // set and reference table pools and the NAL-unit pool.
  vela_spin_lock stream_lock;
  vela_list sps_stored;
  vela_list sps_pending;
  vela_list pps_stored;
  vela_list pps_pending;
  vela_list slice_headers;
  vela_list slice_group_maps;
  h264_pool ref_tables;
  h264_pool ref_sets;
  h264_pool nal_units;

  // The decoder's input: NAL units waiting for task 0, posted once at a time.
  vela_post_latch task0;
  vela_data_fifo input;

  vela_list dpb;  // of h264_frame_job, through dpb_link
  // MaxLongTermFrameIdx (8.2.5.4.4): -1 for "no long-term frame indices".
  int32_t max_long_term_frame_idx;
  // The next frame job's serial (reference identities); starts at 1.
  uint32_t next_serial;

  h264_picture* last_started;  // its frame job carries a record hold
  int32_t poc_anchor;
  // Called where picture start or a later slice meets failed reference
  // lists: the decoder's rate-limited "dec_error" reporter. May be null.
  void (*dec_error_hook)(h264_ctx* ctx);

  // Decoder words. The current picture and the held-back unit are read by
  // task 0's ready test while task 0 changes them; finishing (any thread)
  // clears the current picture.
  std::atomic<uint32_t> last_dec_error_tick;
  // The clock of the "dec_error" rule, in ms; null: the process tick.
  uint32_t (*dec_tick)();
  std::atomic<h264_picture*> current;
  std::atomic<h264_nal_unit*> held_nal;
  // The frame of the picture in work (its creator's work hold is the
  // context's) and the SPS that the last IDR picture activated (referenced).
  h264_frame_job* frame_in_work;
  h264_sps* active_sps;
  // Encoder words: parameter sets to be rebuilt at the next IDR picture (set
  // by modify and size changes while task 0 reads and clears it); the current
  // SPS and PPS (one reference each); the idr_pic_id counter.
  std::atomic<int32_t> rebuild_mark;
  h264_sps* enc_sps;
  h264_pps* enc_pps;
  uint32_t enc_idr_pic_id;

  // The encoder's control block (h264enc_control, codec/encoder/control.h),
  // or null; freed with the context.
  void* enc_control;
  int32_t enc_settings[H264_ENC_SETTINGS_WORDS];
  // Written by modify only, which no task overlaps.
  int32_t dec_reorder;
  int32_t dec_oput_error;

  // Encoder: the open picture's pending slices and the MV-cost tables. Only
  // task 0 touches the tables.
  h264enc_slice_list enc_slices;
  h264enc_mv_cost_cache enc_mv_costs;
  // What the shared task stages call of each codec (stages.h).
  const h264_codec_bindings* bindings;
  // Deblocks a picture in the finishing thread when task 2 cannot be posted:
  // a work context made at creation, one user at a time.
  vela_spin_lock dblock_lock;
  h264_mb_ctx* dblock_ctx;
  void* dblock_ctx_raw;

  h264_allocator allocator;
};

// Allocates size bytes (at least sizeof(T)) zeroed through the context's pair
// and value-initialises a T at its start. On failure stores
// H264_ERR_INSUFFICIENT_MEMORY as the last error and returns nullptr.
void* h264_ctx_alloc(h264_ctx* ctx, size_t size);
void h264_ctx_free(h264_ctx* ctx, void* ptr);

template <class T>
T* h264_ctx_new(h264_ctx* ctx, size_t size = sizeof(T)) {
  void* mem = h264_ctx_alloc(ctx, size < sizeof(T) ? sizeof(T) : size);
  return mem ? new (mem) T() : nullptr;
}

inline void h264_ctx_set_error(h264_ctx* ctx, int32_t code) {
  ctx->last_error.store(code, std::memory_order_relaxed);
}

// The codec context of an instance, or nullptr when the instance has none
// of its own (its state word names another instance's context).
inline h264_ctx* h264_ctx_of(vela_inst* inst) {
  auto* ctx = static_cast<h264_ctx*>(inst->state);
  return ctx && ctx->inst == inst ? ctx : nullptr;
}

// The tick the pools stamp and compare with (the process tick, refreshed).
inline uint32_t h264_pool_tick() {
  return vela_tick_refresh();
}

// Makes a context (zeroed) for an instance with the given allocator pair; a
// null member of the pair means the C library's. Returns nullptr when the
// allocation fails.
h264_ctx* h264_ctx_create(vela_inst* inst, h264_allocator allocator, int32_t kind);
// Frees every pooled object (h264_pools_free_frames, h264_pools_free_streams)
// and the context itself.
void h264_ctx_destroy(h264_ctx* ctx);
