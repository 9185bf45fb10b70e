// Picture order count of decoded pictures (8.2.1). Counts are kept modulo
// 2^32: a hostile stream can push PicOrderCntMsb anywhere.
#include "codec/core/refs_internal.h"

namespace h264_refs {
namespace {

// Going through unsigned types drops the high bits without signed overflow: 2^31 becomes -2^31,
// and values already in range are unchanged.
int32_t wrap32(int64_t v) {
  return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(v)));
}

// FrameNumOffset (8.2.1.2, 8.2.1.3). A previous picture with operation 5 was
// given frame_num 0 and FrameNumOffset 0 by its marking.
int32_t frame_num_offset(const h264_picture* pic, const h264_picture* prev, int32_t frame_num) {
  if (pic->flags & H264_PIC_IDR) return 0;
  if (!prev) return 0;
  int64_t off = prev->frame_num_offset;
  // A frame_num below the previous picture's means the counter wrapped. With a max_frame_num of
  // 16, going from 15 to 0 raises the offset by 16, so offset plus frame_num moves from 15 to 16.
  if (prev->job->frame_num > frame_num) off += max_frame_num(pic->sps);
  return wrap32(off);
}

}  // namespace

void decode_poc(h264_picture* pic, const h264_picture* prev) {
  const h264_sps* sps = pic->sps;
  const h264_slice_header* sh = pic->slice_header;
  h264_frame_job* job = pic->job;
  const bool field = sh->field_pic_flag;
  const bool bottom = field && sh->bottom_field_flag;
  const bool ref = pic->flags & H264_PIC_REFERENCE;
  const bool idr = pic->flags & H264_PIC_IDR;
  const int32_t frame_num = sh->frame_num;
  int64_t top = 0, bot = 0;

  if (sps->pic_order_cnt_type == 0) {
    int32_t prev_msb = 0, prev_lsb = 0;
    if (!idr && prev) {
      if (prev->had_mmco5) {
        // 8.2.1.1: the counts were lowered by tempPicOrderCnt at marking.
        prev_lsb = (prev->flags & H264_PIC_FIELD) && parity_of(prev) ? 0 : prev->job->top_poc;
      } else {
        prev_msb = prev->poc_msb;
        prev_lsb = prev->poc_lsb;
      }
    }
    const int32_t max_lsb = int32_t{1} << sps->log2_max_pic_order_cnt_lsb;
    const int32_t lsb = sh->pic_order_cnt_lsb;
    int64_t msb = prev_msb;
    // The lsb counts as wrapped when it falls by at least half its range or rises by more than
    // half. With max_lsb 16 and msb 0, going from 14 to 2 gives msb 16 and count 18; going from 2
    // to 14 gives msb -16 and count -2.
    if (lsb < prev_lsb && prev_lsb - lsb >= max_lsb / 2)
      msb += max_lsb;
    else if (lsb > prev_lsb && lsb - prev_lsb > max_lsb / 2)
      msb -= max_lsb;
    pic->poc_msb = wrap32(msb);
    pic->poc_lsb = lsb;
    top = bot = msb + lsb;
    if (!field) bot = top + sh->delta_pic_order_cnt_bottom;
  } else {
    const int32_t off = frame_num_offset(pic, prev, frame_num);
    pic->frame_num_offset = off;
    if (sps->pic_order_cnt_type == 1) {
      const int cycle = sps->num_ref_frames_in_pic_order_cnt_cycle;
      // A cycle of 0 forces 0 here, which also keeps the division by cycle below from being
      // reached.
      uint64_t abs_frame_num =
          cycle ? static_cast<uint64_t>(static_cast<uint32_t>(off)) + frame_num : 0;
      if (!ref && abs_frame_num > 0) abs_frame_num--;
      uint64_t expected = 0;
      if (abs_frame_num > 0) {
        uint64_t delta = 0;
        for (int i = 0; i < cycle; i++)
          delta += static_cast<uint64_t>(sps->offset_for_ref_frame[i]);
        // With offsets 2 and 4 and abs_frame_num 4, one full cycle gives 6 and in_cycle 1 adds 2 +
        // 4, so expected is 12.
        const uint64_t cycles = (abs_frame_num - 1) / cycle;
        const int in_cycle = static_cast<int>((abs_frame_num - 1) % cycle);
        expected = cycles * delta;
        for (int i = 0; i <= in_cycle; i++)
          expected += static_cast<uint64_t>(sps->offset_for_ref_frame[i]);
      }
      if (!ref) expected += static_cast<uint64_t>(sps->offset_for_non_ref_pic);
      const int64_t e = wrap32(static_cast<int64_t>(expected));
      if (!field) {
        top = e + sh->delta_pic_order_cnt[0];
        bot =
            wrap32(top) + int64_t{sps->offset_for_top_to_bottom_field} + sh->delta_pic_order_cnt[1];
      } else if (!bottom) {
        top = e + sh->delta_pic_order_cnt[0];
      } else {
        bot = e + sps->offset_for_top_to_bottom_field + sh->delta_pic_order_cnt[0];
      }
    } else {
      // Type 2 counts follow decoding order: with off 16 and frame_num 3, a reference picture gets
      // 38 and a non-reference one 37.
      int64_t t = idr ? 0 : 2 * (int64_t{off} + frame_num) - (ref ? 0 : 1);
      top = bot = t;
    }
  }
  const int32_t t32 = wrap32(top), b32 = wrap32(bot);
  // A field writes just its own parity, so the count the other field left in the job survives.
  if (!field) {
    job->top_poc = t32;
    job->bottom_poc = b32;
    pic->poc = t32 < b32 ? t32 : b32;
  } else if (bottom) {
    job->bottom_poc = b32;
    pic->poc = b32;
  } else {
    job->top_poc = t32;
    pic->poc = t32;
  }
}

}  // namespace h264_refs
