// The payload size a host allocates for a raw frame, through the public
// header only: every layout, the layout-0 frame with its own planes, and the
// sizes that fit no buffer.
#include <gtest/gtest.h>

#include <cstdint>

#include "vela/vela.h"
#include "vela/video.h"

namespace {

struct size_case {
  int sub_type;
  int32_t width, height;
  int32_t bytes;
};

const size_case kSizes[] = {
    {VELA_VIDEO_YUV420, 352, 288, 352 * 288 * 3 / 2 + int32_t{sizeof(vela_yuv420_planes)} + 16},
    {VELA_VIDEO_I420, 352, 288, 152064},
    {VELA_VIDEO_YV12, 18, 16, 432},
    {VELA_VIDEO_NV12, 1280, 720, 1382400},
    {VELA_VIDEO_NV21, 16, 16, 384},
    {VELA_VIDEO_YUY2, 640, 360, 460800},
    {VELA_VIDEO_YVYU, 16, 16, 512},
    {VELA_VIDEO_UYVY, 34, 18, 1224},
    {VELA_VIDEO_BGR32_UP, 16, 16, 1024},
    {VELA_VIDEO_BGR24_UP, 34, 18, 1836},
    {VELA_VIDEO_RGB565_UP, 16, 16, 512},
    {VELA_VIDEO_RGB32, 4096, 4096, 67108864},
    {VELA_VIDEO_RGB24, 16, 18, 864},
    {VELA_VIDEO_RGB565, 20, 16, 640},
    {VELA_VIDEO_I420, 0, 0, 0},
    // Refused: no such layout, negative sizes, more than a buffer holds.
    {14, 16, 16, -1},
    {-1, 16, 16, -1},
    {VELA_VIDEO_I420, -16, 16, -1},
    {VELA_VIDEO_YUV420, 16, -2, -1},
    {VELA_VIDEO_RGB32, 100000, 100000, -1},
    {VELA_VIDEO_RGB32, INT32_MAX, INT32_MAX, -1},
    {VELA_VIDEO_YUV420, 46340, 30900, -1},
};

class PayloadSize : public ::testing::TestWithParam<size_case> {};

TEST_P(PayloadSize, IsTheLayoutsBytesOrMinusOne) {
  const size_case& c = GetParam();
  EXPECT_EQ(vela_video_payload_size(c.sub_type, c.width, c.height), c.bytes)
      << "layout " << c.sub_type << " " << c.width << "x" << c.height;
}

INSTANTIATE_TEST_SUITE_P(Layouts, PayloadSize, ::testing::ValuesIn(kSizes));

}  // namespace
