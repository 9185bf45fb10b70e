// What the encoder puts into its sequence and picture parameter sets and
// slice headers, and the reference commands of mult_ref ("h264enc.mult_ref"),
// in which the host steers long-term marking and the reference choice
// through the reference-marking word m and the reference-selection word s of
// each picture.
//
// mult_ref keeps at most two long-term frames, in two slots of
// LongTermFrameIdx: slot 0 holds the IDR picture (m = 1) or the newest
// picture marked m = 2, slot 1 the newest marked m = 3. A picture marked 0
// stays short-term. Every non-IDR reference picture removes all short-term
// frames; s = 0 and 1 reference the newest frame, s = 2 and 3 the frame in
// slot s - 2 (s falls back to 2 when slot 1 is empty).
#pragma once

#include <cstdint>

#include "codec/core/h264_ctx.h"
#include "codec/core/param_sets.h"
#include "codec/encoder/pic_fields.h"

struct h264_picture;

// Both ids advance by one modulo this at every rebuild, so a new pair never
// reuses the ids of the pair it replaces.
constexpr int H264ENC_PARAM_SET_IDS = 4;
// log2_max_frame_num and log2_max_pic_order_cnt_lsb of every encoder SPS.
constexpr int H264ENC_LOG2_MAX_FRAME_NUM = 10;
constexpr int H264ENC_LOG2_MAX_POC_LSB = 10;
// max_num_ref_frames with mult_ref: the two long-term slots and the newest
// short-term frame.
constexpr int H264ENC_MULT_REF_FRAMES = 3;

// Makes a new SPS for the picture's geometry and the settings the current
// one (stored by its id, one reference kept in ctx->enc_sps); the previous
// current SPS loses its reference. 0, or H264_ERR_INSUFFICIENT_MEMORY (then
// there is no current SPS).
int32_t h264enc_build_sps(h264_ctx* ctx, const h264enc_pic_fields* f);

// Makes a new PPS for the current SPS the current one, likewise. 0,
// H264_ERR_INSUFFICIENT_RESOURCE without a current SPS, or
// H264_ERR_INSUFFICIENT_MEMORY.
int32_t h264enc_build_pps(h264_ctx* ctx);

// Builds the picture's slice header from f and the settings and gives it to
// pic->slice_header (one reference; a header it held is released). An IDR
// picture first rebuilds both parameter sets when ctx->rebuild_mark is set
// or one is missing, and clears the mark. H264_ERR_INSUFFICIENT_RESOURCE,
// with no header taken, without a current SPS and PPS, for a P or B picture
// with an empty DPB, or when no header record can be had.
int32_t h264enc_build_slice_header(h264_ctx* ctx, h264_picture* pic, const h264enc_pic_fields* f);

// mult_ref marking of the picture (its header built): the IDR picture
// becomes long-term in slot 0; otherwise the commands of the header's
// adaptive marking. -1 when m is outside 0..3, m is 1 on a non-IDR picture,
// a short-term frame carries the picture's frame_num, or no command node can
// be had.
int32_t h264enc_build_marking(h264_ctx* ctx, h264_picture* pic);

// mult_ref reference choice of a P or B picture (its header built): moves
// the chosen frame to the front of list 0 when it is long-term. s falls
// back as the header comment says and pic->selection keeps where it landed.
// -1 when s is outside 0..3, nothing can be chosen, or no command node can
// be had.
int32_t h264enc_build_reordering(h264_ctx* ctx, h264_picture* pic);
