// Pixel layouts of raw video buffers, until the runtime's public header
// declares them.
#pragma once

#ifndef VELA_VIDEO_SUB_TYPE_DECLARED
#define VELA_VIDEO_SUB_TYPE_DECLARED
enum vela_video_sub_type {
  VELA_VIDEO_YUV420 = 0,
  VELA_VIDEO_I420 = 1,
  VELA_VIDEO_YV12 = 2,
  VELA_VIDEO_NV12 = 3,
  VELA_VIDEO_NV21 = 4,
  VELA_VIDEO_YUY2 = 5,
  VELA_VIDEO_YVYU = 6,
  VELA_VIDEO_UYVY = 7,
  VELA_VIDEO_BGR32_UP = 8,
  VELA_VIDEO_BGR24_UP = 9,
  VELA_VIDEO_RGB565_UP = 10,
  VELA_VIDEO_RGB32 = 11,
  VELA_VIDEO_RGB24 = 12,
  VELA_VIDEO_RGB565 = 13,
};
#endif
