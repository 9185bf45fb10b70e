// Cutting a picture into the slices its workers code in parallel: the
// pending list of h264enc_slice_desc records (codec/core/slice_parts.h).
#pragma once

#include "codec/core/slice_parts.h"

struct h264_ctx;
struct h264_picture;
struct h264_sg_members;

// No slice is cut smaller than this many macroblocks, unless the picture is
// one slice.
constexpr int H264ENC_SLICE_MIN_MBS = 160;

// Empties list and fills it anew, from record 0, with the slices of a
// picture whose slice groups are groups[0 .. group_count - 1]:
// - small_nal: one slice per group, the whole group (the slice loops cut it
//   into small NAL units);
// - otherwise, with w worker threads (thread_records less the callers'
//   record, at least 1), n = w / group_count slices per group, doubled when
//   above 1, at most H264ENC_SLICE_RECORDS in all and fewer while a slice
//   would get fewer than H264ENC_SLICE_MIN_MBS of the picture's macroblocks;
//   each group is cut, in address order, into slices of ceil(count / n)
//   macroblocks, the last taking the rest.
// A group without macroblocks, or what rounding leaves empty, gets no slice.
void h264enc_partition_slices(h264enc_slice_list* list, const h264_sg_members* groups,
                              int group_count, int thread_records, bool small_nal);

// The same for a picture of the context's encoder: the picture's slice-group
// map, the thread records of the instance's task queue and the
// "h264enc.small_nalu_size" setting, into the context's pending list.
void h264enc_partition_slices(h264_picture* pic, h264_ctx* ctx);
