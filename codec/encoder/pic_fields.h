// The numbers of the picture being prepared: what scheduling decides for it
// and the parameter-set and slice-header builders read. Scheduling keeps one
// of these in its state block; the builders take it as an argument.
#pragma once

#include <cstddef>
#include <cstdint>

enum : int32_t {
  H264ENC_PIC_P = 0,
  H264ENC_PIC_B = 1,
  H264ENC_PIC_I = 2,  // coded as an IDR picture
};

struct h264enc_pic_fields {
  int32_t pic_type;  // H264ENC_PIC_*
  int32_t pic_frame_num;
  int32_t pic_poc;
  int32_t pic_qp;
  int32_t pic_fast;          // 1: analysed in fast mode
  int32_t pic_field_factor;  // 1 for frame pictures
  int32_t pic_mb_width;
  int32_t pic_mb_height;
  int32_t pic_cropping;  // frame_cropping_flag
  // Crop in samples; left and top are always 0.
  int32_t pic_crop_left;
  int32_t pic_crop_top;
  int32_t pic_crop_right;
  int32_t pic_crop_bottom;
};

static_assert(offsetof(h264enc_pic_fields, pic_crop_bottom) == 12 * sizeof(int32_t),
              "thirteen int32 words in order");
