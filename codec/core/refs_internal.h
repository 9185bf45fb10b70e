// Helpers shared by picture start, the reference lists and marking.
#pragma once

#include <cstdint>

#include "codec/core/param_sets.h"
#include "codec/core/picture.h"
#include "codec/core/refs.h"

namespace h264_refs {

inline int32_t max_frame_num(const h264_sps* sps) {
  return int32_t{1} << sps->log2_max_frame_num;
}

// FrameNumWrap (8.2.4.1) of a frame in the buffer against the current frame_num.
inline int32_t frame_num_wrap(const h264_frame_job* j, int32_t frame_num, int32_t max) {
  return j->frame_num > frame_num ? j->frame_num - max : j->frame_num;
}

// 0 top, 1 bottom; frames count as top.
inline int parity_of(const h264_picture* p) {
  return (p->flags & H264_PIC_BOTTOM) ? 1 : 0;
}

inline int32_t field_poc(const h264_frame_job* j, int parity) {
  return parity ? j->bottom_poc : j->top_poc;
}

// PicOrderCnt of a frame or field pair (8.2.1): Min(top, bottom) over the
// fields marked `kind` (any reference with 0); both when neither or both are.
inline int32_t frame_poc(const h264_frame_job* j, int kind = 0) {
  auto marked = [&](int f) {
    return kind ? j->field_marking[f] == kind : j->field_marking[f] != 0;
  };
  if (marked(0) && !marked(1)) return j->top_poc;
  if (marked(1) && !marked(0)) return j->bottom_poc;
  return j->top_poc < j->bottom_poc ? j->top_poc : j->bottom_poc;
}

inline int32_t clip3(int64_t lo, int64_t hi, int64_t v) {
  return static_cast<int32_t>(v < lo ? lo : v > hi ? hi : v);
}

// The picture of a frame job that holds the field of this parity (or the
// frame); nullptr for inferred frames.
h264_picture* job_picture(const h264_frame_job* j, int parity);

// DPB operations of marking (codec/core/ref_marking.cc).
void dpb_append(h264_ctx* ctx, h264_frame_job* j);
void dpb_remove(h264_ctx* ctx, h264_frame_job* j);
// 8.2.5.3, repeated while the buffer is full: removes short-term frames other
// than `keep` by ascending FrameNumWrap.
void sliding_window(h264_ctx* ctx, const h264_sps* sps, int32_t frame_num,
                    const h264_frame_job* keep);
// 8.2.5.2 before a picture with a frame_num gap: inferred short-term frames.
// 0 or H264_ERR_INSUFFICIENT_MEMORY.
int32_t fill_frame_num_gap(h264_picture* pic, int32_t prev_ref_frame_num);

// Picture order count (codec/core/poc.cc): fills the picture's and its frame
// job's counts from its slice header and previous reference picture.
void decode_poc(h264_picture* pic, const h264_picture* prev);

// Reference lists of one slice into the set (codec/core/ref_lists.cc).
enum list_status : int32_t { LISTS_OK = 0, LISTS_DAMAGED = 1, LISTS_EMPTY = 2 };
list_status build_lists(h264_picture* pic, const h264_slice_header* sh, h264_ref_set* set);

}  // namespace h264_refs
