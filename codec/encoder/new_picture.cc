#include "codec/encoder/new_picture.h"

#include "codec/core/picture.h"
#include "codec/core/pool.h"
#include "codec/dsp/dsp.h"
#include "codec/encoder/control.h"

h264_frame_job* h264enc_new_picture(h264_ctx* ctx, vela_data* scaled) {
  h264enc_control* ctl = h264enc_control_of(ctx);
  if (!ctl || !scaled) return nullptr;
  const h264enc_pic_fields& f = ctl->rc.pic;
  h264_frame_job* job = h264_frame_job_get(ctx, f.pic_mb_width, f.pic_mb_height, 1, 0);
  if (!job) return nullptr;
  h264_dsp_funcs.copy_input[0](scaled, job);
  h264_dsp_funcs.copy_input[1](scaled, job);
  if (h264_frame_job_add_pictures(job, false) != H264_OK) {
    h264_frame_job_release_work(job);
    return nullptr;
  }
  job->frame_num = f.pic_frame_num % H264ENC_FRAME_NUM_MOD;
  job->top_poc = f.pic_poc;
  job->bottom_poc = f.pic_poc + 1;
  job->time_stamp = scaled->time_stamp;
  h264_picture* pic = job->pics[0];
  uint32_t flags = H264_PIC_FIRST | H264_PIC_FRAME;
  if (f.pic_type != H264ENC_PIC_B) flags |= H264_PIC_REFERENCE;
  if (f.pic_type == H264ENC_PIC_I) flags |= H264_PIC_IDR;
  pic->flags = flags;
  pic->poc = f.pic_poc;
  pic->enc.fast = static_cast<uint8_t>(f.pic_fast);
  return job;
}
