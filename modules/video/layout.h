// Size and alignment rules of raw video frames, shared by the format converter
// and the scaler. Pure functions over the frame description and the payload;
// they know nothing of buffers or instances.
#pragma once

#include <cstddef>
#include <cstdint>

#include "vela/video.h"

// The visible size of a frame as every raw-video module accepts it: buffer
// width and height even, visible width and height even and within 16..4096.
// Writes the visible size and returns true when the frame passes.
bool vela_video_visible_size(const vela_frame_info* info, int* vw, int* vh);

// The checks a host frame needs before any pixel is read, after
// vela_video_visible_size has passed: crops not negative, and a payload long
// enough for the layout (layouts 1..13) or for the header (layout 0, whose
// planes are trusted). Sub-types outside 0..13 pass here; the caller refuses
// them by type.
bool vela_video_frame_fits(const vela_frame_info* info, int sub_type, size_t payload_len);

// Payload bytes of a frame of layout 1..13 with rows of `width` pixels and
// `height` rows; 0 for any other sub-type or a negative size.
uint64_t vela_video_payload_bytes(int sub_type, int64_t width, int64_t height);

// Bytes per pixel of a layout 1..13, times two (3 for the 4:2:0 layouts);
// 0 for any other sub-type.
int vela_video_bytes_per_pixel_x2(int sub_type);

inline int vela_video_align16(int v) {
  return (v + 15) & ~15;
}

// Payload bytes of a layout-0 frame with its own planes of width x height
// (both multiples of 16): the planes, the header and room to align the planes.
inline size_t vela_yuv420_frame_bytes(int width, int height) {
  return static_cast<size_t>(width) * height * 3 / 2 + sizeof(vela_yuv420_planes) + 16;
}

// Writes the header of a layout-0 frame with its own planes into `payload`
// (vela_yuv420_frame_bytes long): Y at the first 16-byte boundary after the
// header, stride `width`; U, V after it with stride width/2.
void vela_yuv420_place_planes(uint8_t* payload, int width, int height);

// Fills the size and crop words of a layout-0 frame made for a visible
// picture of vw x vh: width and height rounded up to 16, the padding as
// right and bottom crop.
void vela_yuv420_set_padded_size(vela_frame_info* info, int vw, int vh);
