// The four task stages of the codecs on the runtime's task queue: task 0
// takes the next slice and chooses how it is deblocked, task 1 codes or
// decodes it on one or two workers, task 2 deblocks what task 1 could not,
// task 3 delivers output (output.h). The stages never block: every wait is a
// ready test, every hand-over a task post carrying one slice job or picture.
#pragma once

#include <array>
#include <cstdint>

#include "codec/core/h264_ctx.h"
#include "codec/core/picture.h"
#include "runtime/queue.h"

struct h264_mb_ctx;

enum : int {
  H264_TASK_INTAKE = 0,
  H264_TASK_SLICE = 1,
  H264_TASK_DBLOCK = 2,
  H264_TASK_OUTPUT = 3,
  H264_TASK_COUNT = 4,
};

// Workers per decoder slice task and per deblocking task. A task may run on
// fewer: its slices start only while none of them has returned.
constexpr int H264DEC_SLICE_WORKERS = 2;
constexpr int H264_DBLOCK_WORKERS = 2;

// A slice handler: decodes (or codes) one slice job with the worker's work
// context; every worker of the slice calls it and returns when it leaves.
using h264_slice_handler = void (*)(h264_slice_job* job, h264_mb_ctx* ctx);
// A deferred-deblocking row driver: deblocks every macroblock row of the
// picture that task 1 did not, shared by however many workers call it at
// once, one caller included; returns when all rows are done.
using h264_dblock_row_driver = void (*)(h264_picture* pic, h264_mb_ctx* ctx);

constexpr int H264_DEC_SLICE_KINDS = 162;
constexpr int H264_DBLOCK_ROW_DRIVERS = 12;

// The decoder's slice-kind index without its mode term (decoder front end,
// H.264 slice type, weighting, list sizes, entropy coding, structure), and
// the handlers by the whole index (mode + that).
int32_t h264dec_slice_kind(const h264_slice_job* job);
extern const std::array<h264_slice_handler, H264_DEC_SLICE_KINDS> h264_dec_slice_handlers;
// The row drivers by driver index (loop filter), and the reset of a picture's
// deblocking pipeline (row jobs and window) that task 2 starts from.
extern const std::array<h264_dblock_row_driver, H264_DBLOCK_ROW_DRIVERS> h264_dblock_row_drivers;
void h264_dblock_pipeline_reset(h264_picture* pic);

// What the stages call of one codec. A context points at its codec's
// bindings from creation; the decoder's are h264dec_bindings.
struct h264_codec_bindings {
  h264_slice_job* (*next_slice)(h264_ctx* ctx);  // task 0's run body
  void (*intake_done)(h264_ctx* ctx);            // task 0's done body
  void (*finish_picture)(h264_picture* pic);     // all its work is done
  const h264_slice_handler* slice_handlers;      // by slice-kind index
  const h264_dblock_row_driver* dblock_drivers;  // by driver index
  void (*dblock_reset)(h264_picture* pic);
};
extern const h264_codec_bindings h264dec_bindings;

// Task 1 decoded every macroblock the picture will get (all of them, or
// fewer when it is finished incomplete): finish it, or first post the
// deferred pass over what task 1 did not deblock, whose done finishes it.
void h264_picture_decoded(h264_ctx* ctx, h264_picture* pic);

// ------------------------------------------------------------ deblocking mode

// Task 0's choice for one slice. The slice is deblocked inside task 1 only
// while every earlier macroblock of the picture was (the in-loop part is a
// prefix in decoding order): its own disable_deblocking_filter_idc is 0 or
// 2, the picture is not deferred yet, the queue has 2 worker threads or more,
// the picture has one slice group, and the picture's in-loop count equals
// the slice's first macroblock (first_mb_in_slice counts pairs in MBAFF
// frames). An idc-1 slice is not filtered and ends the prefix.
struct h264_deblock_choice {
  int32_t mode;          // slice-kind mode: 0 in loop (idc 0), 1 not, 2 in loop (idc 2)
  uint32_t pic_flags;    // the picture's flags after the choice
  uint32_t slice_flags;  // the slice's snapshot (its own idc bits)
};
h264_deblock_choice h264_choose_deblocking(uint32_t pic_flags, int idc, int thread_records,
                                           int32_t mbs_in_loop, int32_t first_mb_in_slice);

// The row driver of a picture's deferred pass: 1 when the filtered slices
// all had idc 2, + 2 when a prefix was deblocked in task 1, + 4 for a field
// picture, else + 8 for an MBAFF frame.
int h264_dblock_driver_index(uint32_t pic_flags);

// ------------------------------------------------------------ decoder tasks

int h264dec_stage0_ready(vela_task* task);
int h264dec_stage0_run(vela_task_slice* slice);
void h264dec_stage0_done(vela_task* task);
int h264dec_stage1_run(vela_task_slice* slice);
void h264dec_stage1_done(vela_task* task);
void h264dec_stage2_done(vela_task* task);
// Task 2 of both codecs.
int h264_stage2_run(vela_task_slice* slice);
