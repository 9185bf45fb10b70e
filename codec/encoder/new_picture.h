// The frame job of a prepared picture, built from its scaled input.
#pragma once

#include "codec/core/h264_ctx.h"
#include "vela/vela.h"

struct h264_frame_job;

// Takes a frame job for the picture in preparation (its numbers and size in
// the control block's h264enc_rc_state::pic), copies the scaled picture's
// samples in and attaches one frame picture with its flags, frame_num (mod
// 1024), POCs and time stamp. The job has its creator's work hold; null when
// a pool or an allocation fails. The kernel table must be filled.
h264_frame_job* h264enc_new_picture(h264_ctx* ctx, vela_data* scaled);
