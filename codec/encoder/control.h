// The encoder's front: input queue, frame-rate drop, groups and key pictures,
// scaling to the coding size and the picture in work. Everything lives in
// one block behind h264_ctx::enc_control, guarded by the scheduling lock
// (h264enc_rc_state::lock); every entry point below takes the lock itself
// and is safe on a context without the block.
#pragma once

#include <cstdint>

#include "codec/core/h264_ctx.h"
#include "codec/encoder/pic_fields.h"
#include "codec/encoder/rate_control.h"
#include "vela/vela.h"

struct h264_frame_job;
struct h264_picture;

// Pictures the input queue holds at most, and a group at most
// ("h264enc.bi_frms" 4 plus its anchor).
constexpr int H264ENC_INPUT_SLOTS = 128;
constexpr int H264ENC_GROUP_SLOTS = 5;
// From this many waiting pictures the input answers busy.
constexpr int H264ENC_BUSY_INPUTS = 5;
// frame_num runs modulo MaxFrameNum (log2_max_frame_num 10).
constexpr int32_t H264ENC_FRAME_NUM_MOD = 1024;
// A key picture comes before a group could carry a POC past this (8.2.1
// keeps picture order counts and their differences in 32-bit range).
constexpr int32_t H264ENC_POC_LIMIT = 1 << 30;

enum : int32_t {
  H264ENC_RC_REALTIME = 0,
  H264ENC_RC_FILE = 1,
  H264ENC_RC_FIXED_QP = 2,
};

enum : int32_t {
  H264ENC_GROUP_UNDECIDED = 0,
  H264ENC_GROUP_KEY = 1,
  H264ENC_GROUP_NORMAL = 2,
};

// One queued picture: the buffer (one reference) and the interval credited
// to it, in ms. The queues keep these entries themselves, so a buffer may
// wait in several encoders and a scaled copy keeps its picture's interval.
struct h264enc_input_entry {
  vela_data* data;
  int32_t interval;
};

struct h264enc_rc_state {
  vela_spin_lock lock;
  int32_t reinit_pending;
  int32_t rc_mode;  // H264ENC_RC_*
  int32_t idr_period_frames;
  int32_t idr_period_secs;
  // Input ring, oldest at in_head.
  h264enc_input_entry in[H264ENC_INPUT_SLOTS];
  int32_t in_head;
  int32_t in_count;
  // The current group in input order, oldest at group_head.
  h264enc_input_entry group[H264ENC_GROUP_SLOTS];
  int32_t group_head;
  int32_t group_count;
  int32_t group_size;  // 1..H264ENC_GROUP_SLOTS
  int32_t decision;    // H264ENC_GROUP_*
  void* scaler;        // at the coding size, or null
  int32_t coded_since_reset;
  int32_t next_frame_num;  // 0..1023
  int32_t next_b_poc;
  int32_t next_poc;
  uint32_t last_key_time;    // input time stamp of the last key picture
  int32_t frames_since_key;  // saturates
  uint32_t key_due;          // tick of a requested key picture; 0 none
  vela_data* scaled_input;   // of the picture in work (one reference)
  h264_frame_job* frame_job;
  int32_t pictures_taken;
  int32_t coded_bytes;
  // Time stamp and interval of the input of the picture in work.
  uint32_t pic_stamp;
  int32_t pic_interval;
  int32_t coding_width;
  int32_t coding_height;
  h264enc_fps_state fps;
  h264enc_autosize_state autosize;
  h264enc_rt_rc rt;
  h264enc_file_rc file;
  h264enc_pic_fields pic;
};

// The scaler the preparation scales through (default: vscale_create,
// vscale_scale and vscale_destroy of the instance, without forced copy).
struct h264enc_scaler_ops {
  // 0 with *out set, or a negative code.
  int (*create)(void* user, vela_inst* inst, int width, int height, void** out);
  // 0 with *out holding one reference, or a negative code; in is only read.
  int (*scale)(void* user, void* scaler, vela_data* in, vela_data** out);
  void (*destroy)(void* user, void* scaler);
  void* user;
};

// Where pictures go. build makes the frame job of the picture in
// preparation from its scaled input (the numbers are in h264enc_rc_state::pic;
// default h264enc_new_picture); drop gives up the in-flight hold build gave
// (default h264_frame_job_release_work); wake posts task 0, called without
// the scheduling lock (default: nothing).
struct h264enc_picture_sink {
  h264_frame_job* (*build)(void* user, h264_ctx* ctx, vela_data* scaled);
  void (*drop)(void* user, h264_frame_job* job);
  void (*wake)(void* user, h264_ctx* ctx);
  void* user;
};

struct h264enc_control {
  h264enc_rc_state rc;
  h264enc_scaler_ops scaler_ops;
  h264enc_picture_sink sink;
};

// Allocates the block through the context (zeroed, default seams). 0 or
// H264_ERR_INSUFFICIENT_MEMORY. A second call keeps the first block.
int32_t h264enc_control_create(h264_ctx* ctx);
// Flushes and frees the block; nothing without one. The context's destroy
// calls it.
void h264enc_control_free(h264_ctx* ctx);
inline h264enc_control* h264enc_control_of(h264_ctx* ctx) {
  return ctx ? static_cast<h264enc_control*>(ctx->enc_control) : nullptr;
}
// Replace the seams; null members keep their defaults. Call before the
// first picture.
void h264enc_set_scaler_ops(h264_ctx* ctx, const h264enc_scaler_ops* ops);
void h264enc_set_picture_sink(h264_ctx* ctx, const h264enc_picture_sink* sink);

// Queues one planar 4:2:0 picture (the caller refused other buffers): 0
// with a reference taken and task 0 woken when work was found; -1 when 128
// pictures wait or, with "h264enc.autofps", its time stamp lies before the
// previous input's (no reference kept).
int h264enc_push_input(h264_ctx* ctx, vela_data* data);
// 1 while H264ENC_BUSY_INPUTS or more pictures wait, else 0.
int h264enc_input_busy(h264_ctx* ctx);
// Derives the state from the settings words (the create operation, after
// validation).
void h264enc_rc_init(h264_ctx* ctx);
// The modify operation: takes the validated words (null: keeps the words)
// under the lock, sets the context's rebuild mark and has the rate control
// re-derived at the next group start.
void h264enc_rc_reinit_request(h264_ctx* ctx, const int32_t* words);
// Releases every queued buffer and the scaled input and destroys the scaler.
// The frame job in work is forgotten, not dropped: destroy frees the pools
// first.
void h264enc_flush(h264_ctx* ctx);
// "rqst_lcl_key_frm": a key picture due delay_ms from now, unless an
// earlier one is pending. Ignored with "h264enc.mult_ref".
void h264enc_request_key_frame(h264_ctx* ctx, int32_t delay_ms);
// "rqst_bw": -1 for kbps <= 0 or without a bandwidth (fixed QP); 0 when
// unchanged; else the new bandwidth re-derives the targets, histories kept.
int h264enc_set_bandwidth(h264_ctx* ctx, int32_t kbps);
// 0 when a picture is ready or in work, -1 when nothing can start.
int h264enc_schedule_locked(h264_ctx* ctx);
// Task 0: the next picture to set up, or null. Its frame job stays in work
// until h264enc_picture_coded or h264enc_release_picture.
h264_picture* h264enc_next_picture(h264_ctx* ctx);
// Task 0 gives up pic (abandoned or its set-up failed). Only pic's own frame
// job is dropped, and only while it is in work; its numbers are given back,
// since nothing of it left the encoder. Here and below the caller still
// holds pic's frame job (task 0's or the finishing hold).
void h264enc_release_picture(h264_ctx* ctx, h264_picture* pic);
// Picture completion: pic's coded bytes go to the rate control and its frame
// job leaves work. 0, or -1 when the picture is to be coded again (a new
// frame job is then in work).
int h264enc_picture_coded(h264_ctx* ctx, h264_picture* pic);

// Part of the entry points, for the rate control and the tests; the lock
// must be held.
int h264enc_schedule(h264enc_control* ctl, h264_ctx* ctx);
int h264enc_prepare_picture(h264enc_control* ctl, h264_ctx* ctx, h264enc_input_entry in);
void h264enc_drop_frame_job(h264enc_control* ctl);
bool h264enc_key_frame_due(const h264enc_control* ctl, const h264_ctx* ctx, const vela_data* data);
