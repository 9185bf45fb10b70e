/*
 * Computes and checks the sizes of raw video frames and lays out the planes of layout 0. Incoming
 * frames pass two checks in order, the visible size first and then crops and payload length. For
 * new frames, the size, crop and plane functions must be given the same padded dimensions. Layout
 * 0 differs from the rest in that its payload starts with a header of plane addresses.
 */
#include "modules/video/layout.h"

#include <cstring>

static_assert(sizeof(vela_frame_info) == 44, "the info area of a raw frame is 44 bytes");
static_assert(sizeof(vela_yuv420_planes) == 8 + 3 * sizeof(void*),
              "two strides and three plane addresses");

namespace {

// One dimension of the accepted sizes: even buffer size, even visible size in 16..4096.
bool dimension_ok(int64_t size, int64_t crop_a, int64_t crop_b, int* visible) {
  // A height of 1088 with a bottom crop of 8 gives 1080. Negative crops can pass here;
  // vela_video_frame_fits refuses them.
  const int64_t v = size - crop_a - crop_b;
  if ((size & 1) != 0 || (v & 1) != 0 || v < 16 || v > 4096) return false;
  *visible = static_cast<int>(v);
  return true;
}

}  // namespace

bool vela_video_visible_size(const vela_frame_info* info, int* vw, int* vh) {
  // 64-bit sums: hostile crops must not wrap into an accepted size.
  return dimension_ok(info->width, info->crop_left, info->crop_right, vw) &&
         dimension_ok(info->height, info->crop_top, info->crop_bottom, vh);
}

// Doubling keeps the 1.5 bytes per pixel of the 4:2:0 layouts a whole number.
int vela_video_bytes_per_pixel_x2(int sub_type) {
  switch (sub_type) {
    case VELA_VIDEO_I420:
    case VELA_VIDEO_YV12:
    case VELA_VIDEO_NV12:
    case VELA_VIDEO_NV21:
      return 3;
    case VELA_VIDEO_YUY2:
    case VELA_VIDEO_YVYU:
    case VELA_VIDEO_UYVY:
    case VELA_VIDEO_RGB565_UP:
    case VELA_VIDEO_RGB565:
      return 4;
    case VELA_VIDEO_BGR24_UP:
    case VELA_VIDEO_RGB24:
      return 6;
    case VELA_VIDEO_BGR32_UP:
    case VELA_VIDEO_RGB32:
      return 8;
    default:
      return 0;
  }
}

uint64_t vela_video_payload_bytes(int sub_type, int64_t width, int64_t height) {
  if (width < 0 || height < 0) return 0;
  // Sizes come from 32-bit words: the pixel count is below 2^62. Times 8 it
  // could pass 2^64 and wrap to a small size, so even factors are halved
  // first (times 4 or 3 still fits).
  const uint64_t pixels = static_cast<uint64_t>(width) * static_cast<uint64_t>(height);
  const int x2 = vela_video_bytes_per_pixel_x2(sub_type);
  // 1920x1080 in I420 is 2073600 * 3 / 2 = 3110400 bytes. An unknown sub-type has factor 0 and so
  // gives 0.
  return x2 % 2 == 0 ? pixels * static_cast<uint64_t>(x2 / 2) : pixels * x2 / 2;
}

bool vela_video_frame_fits(const vela_frame_info* info, int sub_type, size_t payload_len) {
  if (info->crop_left < 0 || info->crop_top < 0 || info->crop_right < 0 || info->crop_bottom < 0)
    return false;
  // The planes may lie outside the payload, so only the header's length can be checked.
  if (sub_type == VELA_VIDEO_YUV420) return payload_len >= sizeof(vela_yuv420_planes);
  if (sub_type < VELA_VIDEO_I420 || sub_type > VELA_VIDEO_RGB565) return true;
  return payload_len >= vela_video_payload_bytes(sub_type, info->width, info->height);
}

void vela_yuv420_place_planes(uint8_t* payload, int width, int height) {
  vela_yuv420_planes h;
  const uintptr_t after = reinterpret_cast<uintptr_t>(payload) + sizeof(vela_yuv420_planes);
  h.y_stride = width;
  h.uv_stride = width / 2;
  // Rounds the address, not the offset: with a 32-byte header, a payload at 0x1000 puts Y at
  // offset 32, one at 0x1008 at offset 40. The stored addresses are absolute, so a payload copied
  // elsewhere still points at the old planes.
  h.y = payload + (((after + 15) & ~uintptr_t{15}) - reinterpret_cast<uintptr_t>(payload));
  h.u = h.y + static_cast<size_t>(width) * height;
  h.v = h.u + static_cast<size_t>(width) * height / 4;
  // Copying the bytes avoids writing a struct through a payload address that may not be aligned
  // for it.
  std::memcpy(payload, &h, sizeof h);
}

// A 1920x1080 picture becomes 1920x1088 with a bottom crop of 8.
void vela_yuv420_set_padded_size(vela_frame_info* info, int vw, int vh) {
  info->width = vela_video_align16(vw);
  info->height = vela_video_align16(vh);
  info->crop_left = 0;
  info->crop_top = 0;
  info->crop_right = info->width - vw;
  info->crop_bottom = info->height - vh;
}

int32_t vela_video_payload_size(int sub_type, int32_t width, int32_t height) {
  if (sub_type < VELA_VIDEO_YUV420 || sub_type > VELA_VIDEO_RGB565 || width < 0 || height < 0)
    return -1;
  // Layout 0 is counted as I420 planes plus header and alignment room: 16x16 with a 32-byte header
  // takes 384 + 32 + 16 = 432 bytes. The 64-bit sum lets sizes beyond INT32_MAX be seen and
  // answered with -1.
  const uint64_t bytes = sub_type == VELA_VIDEO_YUV420
                             ? vela_video_payload_bytes(VELA_VIDEO_I420, width, height) +
                                   sizeof(vela_yuv420_planes) + 16
                             : vela_video_payload_bytes(sub_type, width, height);
  return bytes > INT32_MAX ? -1 : static_cast<int32_t>(bytes);
}
