// The decoder's NAL intake: its input queue, task 0's run and done bodies
// and the end of a picture's decoding.
#pragma once

#include <cstdint>

#include "codec/core/h264_ctx.h"
#include "codec/core/picture.h"

// Buffers that may wait in the input queue; the next is refused.
constexpr int32_t H264DEC_INPUT_LIMIT = 2048;
// More waiting buffers (or released pictures) than this make the decoder
// busy to its upstream.
constexpr int32_t H264DEC_BUSY_ABOVE = 4;

// Queues one NAL unit (a reference of its own) and posts task 0. 0;
// VELA_FAILED while H264DEC_INPUT_LIMIT buffers wait (nothing referenced);
// H264_ERR_INSUFFICIENT_MEMORY.
int32_t h264dec_queue_input(h264_ctx* ctx, vela_data* data);
// Posts task 0 unless it is posted.
void h264dec_post_intake(h264_ctx* ctx);
// Task 0's done: posts again while input or a held-back slice waits, and
// tells upstream that input may come unless the decoder is busy.
void h264dec_intake_done(h264_ctx* ctx);
// Task 0's run: the next slice job, bound to its picture (the picture's
// slices-in-flight count raised for it), or nullptr.
h264_slice_job* h264dec_nal_loop(h264_ctx* ctx);
// Ends the decoding of a picture whose slices (and deferred deblocking) are
// done: marks it, and queues its frame for output once complete.
void h264dec_finish_picture(h264_picture* pic);
