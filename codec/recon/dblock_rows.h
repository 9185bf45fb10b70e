// The loop filter by rows: the adaptors that run a per-macroblock routine
// over a row job, and the picture's deferred pipeline, which gathers the
// macroblocks that task 1 did not filter into row jobs of up to 16 (8 MBAFF
// pairs), derives their boundary strengths and filters them on however
// many workers call the picture's row driver at once.
//
// Order. Each pass (luma; Cb and Cr) visits the picture's macroblocks in
// decoding order: a row's pass starts only after the same pass of the
// previous row has finished. The two passes of different rows run at once
// on different workers; at most four rows are in the window.
//
// The token. Only its holder gathers (and so derives boundary strengths)
// and retires finished rows; it gathers ahead while a row job is free. Its
// holder never tries to take it again and, once the end flag is set (every
// macroblock gathered), keeps it until the window is empty; any other
// worker returns as soon as the end flag is set and it finds nothing to
// start. So the last filtering is finished before the last caller returns.
//
// Shifted output. The in-loop adaptors and the deferred drivers of pictures
// with an in-loop prefix copy each macroblock 16 luma (8 chroma) columns
// left and 2 frame rows up before filtering it, so that the samples the
// next rows' intra prediction reads stay unfiltered; the finished picture is
// read at the frame store's shifted origin.
#pragma once

#include <cstdint>

#include "codec/core/picture.h"
#include "codec/core/slice_parts.h"

struct h264_mb_ctx;

using h264_dblock_rows_fn = void(h264_mb_row_job* row, h264_mb_ctx* ctx);
using h264_dblock_gather_fn = void(h264_picture* pic, h264_mb_ctx* ctx);

// ------------------------------------------------------------ in-loop adaptors
// Over a slice's row job of h264_mb_record: boundary strengths, then the
// shifted luma and chroma filters. MBAFF adaptors walk pairs, each with the
// plane set of its kind (pic->views).
void h264_dblock_row_bs_frame(h264_mb_row_job* row, h264_mb_ctx* ctx);
void h264_dblock_row_bs_field(h264_mb_row_job* row, h264_mb_ctx* ctx);
void h264_dblock_row_bs_mbaff(h264_mb_row_job* row, h264_mb_ctx* ctx);
void h264_dblock_row_bs_frame_idc2(h264_mb_row_job* row, h264_mb_ctx* ctx);
void h264_dblock_row_bs_field_idc2(h264_mb_row_job* row, h264_mb_ctx* ctx);
void h264_dblock_row_bs_mbaff_idc2(h264_mb_row_job* row, h264_mb_ctx* ctx);
void h264_dblock_row_luma_frame(h264_mb_row_job* row, h264_mb_ctx* ctx);
void h264_dblock_row_chroma_frame(h264_mb_row_job* row, h264_mb_ctx* ctx);
void h264_dblock_row_luma_field(h264_mb_row_job* row, h264_mb_ctx* ctx);
void h264_dblock_row_chroma_field(h264_mb_row_job* row, h264_mb_ctx* ctx);
void h264_dblock_row_luma_mbaff(h264_mb_row_job* row, h264_mb_ctx* ctx);
void h264_dblock_row_chroma_mbaff(h264_mb_row_job* row, h264_mb_ctx* ctx);

// ------------------------------------------------------------ deferred pass
// Over a gathered row job of h264_dblock_mb_record.
void h264_dblock_deferred_luma_frame(h264_mb_row_job* row, h264_mb_ctx* ctx);
void h264_dblock_deferred_chroma_frame(h264_mb_row_job* row, h264_mb_ctx* ctx);
void h264_dblock_deferred_luma_field(h264_mb_row_job* row, h264_mb_ctx* ctx);
void h264_dblock_deferred_chroma_field(h264_mb_row_job* row, h264_mb_ctx* ctx);
void h264_dblock_deferred_luma_mbaff(h264_mb_row_job* row, h264_mb_ctx* ctx);
void h264_dblock_deferred_chroma_mbaff(h264_mb_row_job* row, h264_mb_ctx* ctx);
void h264_dblock_deferred_luma_frame_shifted(h264_mb_row_job* row, h264_mb_ctx* ctx);
void h264_dblock_deferred_chroma_frame_shifted(h264_mb_row_job* row, h264_mb_ctx* ctx);
void h264_dblock_deferred_luma_field_shifted(h264_mb_row_job* row, h264_mb_ctx* ctx);
void h264_dblock_deferred_chroma_field_shifted(h264_mb_row_job* row, h264_mb_ctx* ctx);
void h264_dblock_deferred_luma_mbaff_shifted(h264_mb_row_job* row, h264_mb_ctx* ctx);
void h264_dblock_deferred_chroma_mbaff_shifted(h264_mb_row_job* row, h264_mb_ctx* ctx);
// The pairwise boundary strengths of a gathered MBAFF row job.
void h264_dblock_pairs_bs_mbaff(h264_mb_row_job* row, h264_mb_ctx* ctx);
void h264_dblock_pairs_bs_mbaff_idc2(h264_mb_row_job* row, h264_mb_ctx* ctx);

// Gather steps (token holder only, with a free row job): the next up to 16
// macroblocks (8 pairs) of the picture from its next index, their boundary
// strengths, and the row job into the window. A macroblock whose
// information slot is empty (never decoded) is passed over. Sets the end
// flag once the picture's count is reached; a gather that finds nothing
// leaves the free list and the window as they were.
void h264_dblock_gather_frame(h264_picture* pic, h264_mb_ctx* ctx);
void h264_dblock_gather_frame_idc2(h264_picture* pic, h264_mb_ctx* ctx);
void h264_dblock_gather_field(h264_picture* pic, h264_mb_ctx* ctx);
void h264_dblock_gather_field_idc2(h264_picture* pic, h264_mb_ctx* ctx);
void h264_dblock_gather_mbaff(h264_picture* pic, h264_mb_ctx* ctx);
void h264_dblock_gather_mbaff_idc2(h264_picture* pic, h264_mb_ctx* ctx);

// Runs the picture's pipeline with this worker until it has nothing more to
// do (see the order and token rules above); any number of workers, one
// included, may call it at once after h264_dblock_pipeline_reset.
void h264_dblock_pipeline(h264_picture* pic, h264_mb_ctx* ctx, h264_dblock_gather_fn* gather,
                          h264_dblock_rows_fn* luma, h264_dblock_rows_fn* chroma);

// The twelve row drivers (h264_dblock_row_drivers in codec/core/stages.h),
// by index = 1 for idc 2 + 2 with an in-loop prefix (shifted) + 4 field
// picture or + 8 MBAFF frame.
void h264_dblock_picture_frame(h264_picture* pic, h264_mb_ctx* ctx);
void h264_dblock_picture_frame_idc2(h264_picture* pic, h264_mb_ctx* ctx);
void h264_dblock_picture_frame_shifted(h264_picture* pic, h264_mb_ctx* ctx);
void h264_dblock_picture_frame_idc2_shifted(h264_picture* pic, h264_mb_ctx* ctx);
void h264_dblock_picture_field(h264_picture* pic, h264_mb_ctx* ctx);
void h264_dblock_picture_field_idc2(h264_picture* pic, h264_mb_ctx* ctx);
void h264_dblock_picture_field_shifted(h264_picture* pic, h264_mb_ctx* ctx);
void h264_dblock_picture_field_idc2_shifted(h264_picture* pic, h264_mb_ctx* ctx);
void h264_dblock_picture_mbaff(h264_picture* pic, h264_mb_ctx* ctx);
void h264_dblock_picture_mbaff_idc2(h264_picture* pic, h264_mb_ctx* ctx);
void h264_dblock_picture_mbaff_shifted(h264_picture* pic, h264_mb_ctx* ctx);
void h264_dblock_picture_mbaff_idc2_shifted(h264_picture* pic, h264_mb_ctx* ctx);
