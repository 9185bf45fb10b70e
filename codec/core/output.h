// Decoded-picture output: the output rule that holds frames back for
// reordering, the output queue of released frames, task 3, and the zero-copy
// buffers that show a frame store to the host.
#pragma once

#include <cstdint>

#include "codec/core/h264_ctx.h"
#include "codec/core/picture.h"
#include "runtime/queue.h"

struct h264_sps;
struct vela_frame_info;

// Frames the output rule may hold back at most (H.264 A.3.1: MaxDpbFrames).
constexpr int H264_MAX_REORDER_DEPTH = 16;

// How many decoded frames may wait for reordering before the one with the
// smallest picture order count must leave (H.264 C.4.5.3): the VUI's
// max_num_reorder_frames when bitstream_restriction_flag is set; else 0 for
// picture order count type 2 and for the intra profiles (E.2.1); else
// MaxDpbFrames of the level and frame size (16 for an unknown level, or
// without a sequence parameter set). At most 16.
int h264dec_reorder_depth(const h264_sps* sps);

// The frame's picture order count: Min(top, bottom) (H.264 8.2.1).
inline int32_t h264_frame_job_poc(const h264_frame_job* job) {
  return job->top_poc < job->bottom_poc ? job->top_poc : job->bottom_poc;
}

// Queues a finished frame for output (it takes a buffer hold). With
// "h264dec.reorder" on, the frame waits among the held frames, sorted by its
// picture order count; an IDR picture or one with
// memory_management_control_operation 5 first releases every waiting frame
// (a barrier), and then the smallest leave while more frames wait than the
// depth allows. With it off the frame is released at once. Released frames
// go to the output queue, and task 3 is posted for them.
void h264dec_queue_output(h264_frame_job* job);
// Releases every waiting frame (end of sequence or stream; the output rule
// turned off).
void h264dec_flush_output(h264_ctx* ctx);
// Released frames not yet delivered: what the input-ready and task-0 ready
// tests count (held frames do not count, or a deep hold would stall input).
int32_t h264dec_output_waiting(h264_ctx* ctx);

// Task 3 of both codecs: ready while no downstream channel is busy; done
// posts again while released frames wait.
int h264_stage3_ready(vela_task* task);
void h264_stage3_done(vela_task* task);
// Decoder task 3: delivers the oldest released frame as a buffer that shows
// its frame store, then lowers the frame's buffer hold.
int h264dec_stage3_run(vela_task_slice* slice);

// The frame description of a decoded frame's buffer.
void h264dec_frame_info(const h264_frame_job* job, vela_frame_info* info);
// Release hook of a decoded-picture buffer: ref_data is its frame store,
// which drops the buffer's reference (and may have outlived its decoder).
void h264dec_output_release(void* ref_data, void* user);
