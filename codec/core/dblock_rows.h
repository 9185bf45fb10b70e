// What the decoder's slice loops call of the loop filter per row job: the
// boundary-strength derivation (edges to every neighbour inside the
// picture, or with disable_deblocking_filter_idc 2 to available neighbours
// only) and the luma and chroma filters, by picture structure. Each takes a
// parsed row job and the worker's context; none fails.
#pragma once

struct h264_mb_row_job;
struct h264_mb_ctx;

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
