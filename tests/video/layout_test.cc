/*
 * Checks the arithmetic on frame sizes: which visible sizes are accepted, whether a payload of a
 * given length can hold a frame, and where the planes of a layout-0 frame land. The first two run
 * over tables whose rows carry a text that serves as failure message and, with punctuation
 * replaced, as test name. Plane placement runs on real memory at several offsets, because the
 * alignment asked for is that of the address, not of the distance from the payload's start.
 */
#include "modules/video/layout.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <vector>

namespace {

vela_frame_info frame(int w, int h, int cl = 0, int ct = 0, int cr = 0, int cb = 0) {
  vela_frame_info f{};
  f.width = w;
  f.height = h;
  f.crop_left = cl;
  f.crop_top = ct;
  f.crop_right = cr;
  f.crop_bottom = cb;
  return f;
}

struct SizeCase {
  const char* fault;
  vela_frame_info info;
  bool ok;
  int vw, vh;
};

class VisibleSize : public ::testing::TestWithParam<SizeCase> {};

TEST_P(VisibleSize, Rule) {
  const SizeCase& c = GetParam();
  // Accepted sizes are positive, so -1 cannot pass for a result that was stored.
  int vw = -1, vh = -1;
  ASSERT_EQ(vela_video_visible_size(&c.info, &vw, &vh), c.ok) << c.fault;
  if (c.ok) {
    EXPECT_EQ(vw, c.vw);
    EXPECT_EQ(vh, c.vh);
  }
}

// The limits hold for the visible size, not the buffer: 4128 - 16 - 16 = 4096 is accepted. In the
// last row the two crops add up to 0 in 32 bits, which would leave a plausible width of 16.
INSTANTIATE_TEST_SUITE_P(
    Cases, VisibleSize,
    ::testing::Values(
        SizeCase{"smallest", frame(16, 16), true, 16, 16},
        SizeCase{"largest", frame(4096, 4096), true, 4096, 4096},
        SizeCase{"largest after crop", frame(4128, 4100, 16, 2, 16, 2), true, 4096, 4096},
        SizeCase{"too narrow", frame(15 + 1, 16, 0, 0, 2, 0), false, 0, 0},
        SizeCase{"too wide", frame(4098, 16), false, 0, 0},
        SizeCase{"odd visible width", frame(18, 16, 1, 0, 0, 0), false, 0, 0},
        SizeCase{"odd buffer width", frame(17, 16, 0, 0, 1, 0), false, 0, 0},
        SizeCase{"odd crops, even visible", frame(20, 16, 1, 0, 1, 0), true, 18, 16},
        SizeCase{"odd visible height", frame(16, 18, 0, 1, 0, 0), false, 0, 0},
        SizeCase{"crops wrap in 32 bits", frame(16, 16, INT_MIN, 0, INT_MIN, 0), false, 0, 0}),
    [](const auto& i) {
      std::string s = i.param.fault;
      for (char& ch : s)
        if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
      return s;
    });

struct FitCase {
  const char* fault;
  vela_frame_info info;
  int sub_type;
  size_t len;
  bool ok;
};

class FrameFits : public ::testing::TestWithParam<FitCase> {};

TEST_P(FrameFits, Rule) {
  const FitCase& c = GetParam();
  EXPECT_EQ(vela_video_frame_fits(&c.info, c.sub_type, c.len), c.ok) << c.fault;
}

// Rows about crops get 1 << 20 bytes, far more than 32x16 needs, so that length cannot be the
// reason for refusal. The huge crop leaves 16 visible columns, yet the stored rows count in full.
INSTANTIATE_TEST_SUITE_P(
    Cases, FrameFits,
    ::testing::Values(
        FitCase{"i420 exact", frame(32, 16), VELA_VIDEO_I420, 32 * 16 * 3 / 2, true},
        FitCase{"i420 one short", frame(32, 16), VELA_VIDEO_I420, 32 * 16 * 3 / 2 - 1, false},
        FitCase{"yuy2 one short", frame(32, 16), VELA_VIDEO_YUY2, 32 * 16 * 2 - 1, false},
        FitCase{"bgr24 exact", frame(32, 16), VELA_VIDEO_BGR24_UP, 32 * 16 * 3, true},
        FitCase{"rgb32 one short", frame(32, 16), VELA_VIDEO_RGB32, 32 * 16 * 4 - 1, false},
        FitCase{"huge crop needs huge payload", frame(INT_MAX - 1, 16, 0, 0, INT_MAX - 17, 0),
                VELA_VIDEO_RGB32, 1 << 20, false},
        // width x height x 8 passes 2^64 and wrapped to 64, so 32 bytes passed.
        FitCase{"rgb32 size product wraps 64 bits",
                frame(2147352580, 1073807362, 0, 0, 2147352564, 1073807346), VELA_VIDEO_RGB32, 32,
                false},
        FitCase{"negative left crop", frame(32, 16, -2, 0, 2, 0), VELA_VIDEO_I420, 1 << 20, false},
        FitCase{"negative bottom crop", frame(32, 16, 0, 2, 0, -2), VELA_VIDEO_YUV420, 1 << 20,
                false},
        FitCase{"layout 0 header only", frame(32, 16), VELA_VIDEO_YUV420,
                sizeof(vela_yuv420_planes), true},
        FitCase{"layout 0 short header", frame(32, 16), VELA_VIDEO_YUV420,
                sizeof(vela_yuv420_planes) - 1, false}),
    [](const auto& i) {
      std::string s = i.param.fault;
      for (char& ch : s)
        if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
      return s;
    });

TEST(Yuv420Planes, OwnPlanesAlignedAndInsidePayload) {
  for (int w : {16, 352, 4096}) {
    for (int h : {16, 288}) {
      const size_t bytes = vela_yuv420_frame_bytes(w, h);
      for (size_t offset : {0u, 4u, 16u, 20u, 60u}) {
        // The 64 spare bytes let the largest offset, 60, still leave the full frame size behind
        // the payload pointer.
        std::vector<uint8_t> block(bytes + 64);
        uint8_t* payload = block.data() + offset;
        vela_yuv420_place_planes(payload, w, h);
        vela_yuv420_planes p;
        // Copied out because an offset such as 4 may not suit the alignment of a struct with
        // pointers.
        memcpy(&p, payload, sizeof p);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(p.y) % 16, 0u);
        EXPECT_GE(p.y, payload + sizeof p);
        EXPECT_EQ(p.y_stride, w);
        EXPECT_EQ(p.uv_stride, w / 2);
        EXPECT_EQ(p.u, p.y + w * h);
        EXPECT_EQ(p.v, p.y + w * h * 5 / 4);
        // Bytes skipped to align the luma plane must already be counted in the frame size,
        // whatever the offset.
        EXPECT_LE(p.v + w * h / 4, payload + bytes) << w << "x" << h << " +" << offset;
      }
    }
  }
}

// 350x286 becomes 352x288 with 2 cropped at the right and bottom; the old top crop of 2 is
// cleared.
TEST(Yuv420Planes, PaddedSizeRoundsToSixteen) {
  vela_frame_info f = frame(350, 288, 0, 2, 0, 0);
  vela_yuv420_set_padded_size(&f, 350, 286);
  EXPECT_EQ(f.width, 352);
  EXPECT_EQ(f.crop_right, 2);
  EXPECT_EQ(f.height, 288);
  EXPECT_EQ(f.crop_top, 0);
  EXPECT_EQ(f.crop_bottom, 2);
}

}  // namespace
