// The decoder's NAL intake: its input queue, task 0's run and done bodies
// (the NAL loop), the pictures it starts, the slice jobs it binds, the end of
// a picture's decoding and the rate-limited "dec_error" event.
//
// Task 0 runs on one worker at a time. It takes NAL units one by one, stores
// parameter sets, parses slice headers and binds each slice to the current
// picture, or holds it back while the current picture still has slices in
// flight and starts its picture afterwards. A unit that fails is dropped
// with its code as the codec's last error, and the loop goes on.
#pragma once

#include <cstdint>

#include "codec/core/h264_ctx.h"
#include "codec/core/picture.h"

// Buffers that may wait in the input queue; the next is refused.
constexpr int32_t H264DEC_INPUT_LIMIT = 2048;
// More waiting buffers (or released pictures) than this make the decoder
// busy to its upstream.
constexpr int32_t H264DEC_BUSY_ABOVE = 4;
// "dec_error" leaves at most once per this many ms.
constexpr uint32_t H264DEC_ERROR_PERIOD_MS = 100;

// Sets the context's decoder words: the "dec_error" clock (the first problem
// is reported at once) and the reporter the reference lists call.
void h264dec_intake_init(h264_ctx* ctx);

// Queues one NAL unit (a reference of its own) and posts task 0. 0;
// VELA_FAILED while H264DEC_INPUT_LIMIT buffers wait (nothing referenced);
// H264_ERR_INSUFFICIENT_MEMORY.
int32_t h264dec_queue_input(h264_ctx* ctx, vela_data* data);
// Posts task 0 unless it is posted.
void h264dec_post_intake(h264_ctx* ctx);
// Task 0's done: posts again while input or a held-back unit waits, and
// tells upstream that input may come unless the decoder is busy.
void h264dec_intake_done(h264_ctx* ctx);
// Task 0's run: the next slice job, bound to its picture (the picture's
// slices-in-flight count raised for it), or nullptr.
h264_slice_job* h264dec_nal_loop(h264_ctx* ctx);

// "dec_error": sent on the instance's channel when the clock moved on by
// H264DEC_ERROR_PERIOD_MS or more since the last one (unsigned difference);
// otherwise nothing. Also the header parser's and reference lists' hook.
void h264dec_report_error(h264_ctx* ctx);
// The next problem is reported at once (an IDR picture starts).
void h264dec_error_rearm(h264_ctx* ctx);
// pic misses macroblocks (a worker may be reading its damaged word); a
// reference picture also reports "dec_error".
void h264dec_damage_picture(h264_ctx* ctx, h264_picture* pic);

// ------------------------------------------------------------ pictures
// 0 when the held-back slice belongs to the current picture, -1 when it
// starts another (or there is none).
int32_t h264dec_same_picture(h264_ctx* ctx);
// Starts the held-back slice's picture: the second field of the last
// started picture, or a new frame job. 0 or an h264 result (not stored).
int32_t h264dec_new_picture(h264_ctx* ctx);
// Binds the held-back slice (the hold is cleared) to the last started
// picture, which becomes the current picture: its reference set, entropy
// state and address lists. nullptr when the slice is dropped (the picture
// damaged), or when finishing of the picture has begun: then the slice is
// held back again, as one of another picture.
h264_slice_job* h264dec_new_slice_job(h264_ctx* ctx);
// The context's hold on the frame in work falls (a later picture starts, or
// the stream ends).
void h264dec_drop_frame_in_work(h264_ctx* ctx);
// Binding a slice to a picture and finishing the picture exclude each other.
// False when finishing has begun. Task 0 alone binds.
bool h264dec_begin_binding(h264_picture* pic);
void h264dec_end_binding(h264_picture* pic);
// Ends the decoding of a picture; the first call does the work, later ones
// return at once. Marks it, and queues its frame for output once complete
// (or with "h264dec.oput_error" 1); clears the current picture.
void h264dec_finish_picture(h264_picture* pic);
