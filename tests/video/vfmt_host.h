// Host-made raw frames for converter tests: each payload is its own block of
// exactly the bytes the layout needs (runtime-made buffers carry slack that
// would hide an over-read), filled with a pattern.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "modules/video/layout.h"
#include "modules/video/vfmt_convert.h"
#include "runtime/runtime.h"
#include "vela/vfmt.h"

namespace vfmt_test {

struct Crops {
  int cl = 0, ct = 0, cr = 0, cb = 0;
};

// A buffer whose payload points at a block the test owns.
struct HostFrame {
  vela_data* d = nullptr;
  std::unique_ptr<uint8_t[]> block;
  size_t len = 0;
};

inline vela_frame_info make_info(int vw, int vh, Crops c, bool interlaced) {
  vela_frame_info f{};
  f.ref_mark = 2;
  f.ref_select = 3;
  f.width = vw + c.cl + c.cr;
  f.height = vh + c.ct + c.cb;
  f.interlaced = interlaced;
  f.crop_left = c.cl;
  f.crop_top = c.ct;
  f.crop_right = c.cr;
  f.crop_bottom = c.cb;
  f.poc_top = 40;
  f.poc_bottom = 41;
  return f;
}

// A frame of layout 1..13 with `len` payload bytes (the layout's size when 0)
// filled from rng.
inline HostFrame host_frame(vela_module* m, int sub_type, const vela_frame_info& info,
                            std::mt19937* rng, size_t len = 0) {
  HostFrame h;
  h.len = len ? len : vela_video_payload_bytes(sub_type, info.width, info.height);
  h.block.reset(new uint8_t[h.len]);
  for (size_t i = 0; i < h.len; ++i) h.block[i] = static_cast<uint8_t>((*rng)());
  h.d = vela_create_data(m, sizeof(vela_frame_info), 0, 0);
  h.d->type = VELA_DATA_VIDEO;
  h.d->sub_type = sub_type;
  h.d->time_stamp = 123456;
  std::memcpy(h.d->info, &info, sizeof info);
  h.d->payload = h.block.get();
  h.d->payload_len = static_cast<int32_t>(h.len);
  return h;
}

inline vela_yuv420_planes planes_of(const vela_data* d) {
  vela_yuv420_planes p;
  std::memcpy(&p, d->payload, sizeof p);
  return p;
}
inline const vela_frame_info& info_of(const vela_data* d) {
  return *static_cast<const vela_frame_info*>(d->info);
}

// The visible picture of a layout-0 frame as I420 bytes.
inline std::vector<uint8_t> visible_i420(const vela_data* d) {
  const vela_frame_info& f = info_of(d);
  const vela_yuv420_planes p = planes_of(d);
  const int vw = f.width - f.crop_left - f.crop_right, vh = f.height - f.crop_top - f.crop_bottom;
  std::vector<uint8_t> out;
  for (int r = 0; r < vh; ++r) {
    const uint8_t* row = p.y + (f.crop_top + r) * p.y_stride + f.crop_left;
    out.insert(out.end(), row, row + vw);
  }
  for (const uint8_t* plane : {p.u, p.v})
    for (int r = 0; r < vh / 2; ++r) {
      const uint8_t* row = plane + (f.crop_top / 2 + r) * p.uv_stride + f.crop_left / 2;
      out.insert(out.end(), row, row + vw / 2);
    }
  return out;
}

inline std::vector<uint8_t> payload_bytes(const vela_data* d) {
  return std::vector<uint8_t>(d->payload, d->payload + d->payload_len);
}

// A runtime object per test, destroyed after every buffer is released.
class RuntimeTest : public ::testing::Test {
 protected:
  void SetUp() override { m_ = vela_create_module(nullptr, nullptr); }
  void TearDown() override {
    EXPECT_EQ(m_->data.count, live_at_end_) << "buffers leaked";
    vela_destroy_module(m_);
  }
  int convert(int sub_type, int line_width, int force, vela_data* in, vela_data** out) {
    const vfmt_target t{sub_type, sub_type == 0 ? 0 : line_width, force};
    return vfmt_convert(m_, &t, in, out);
  }
  vela_module* m_ = nullptr;
  int live_at_end_ = 0;
};

}  // namespace vfmt_test
