// Shared pieces of the motion-search tests: a luma reference read through
// clamping row and column tables as the codec reads its frames, the model
// samples of H.264 8.4.2.2.1 over it, and a work context bound to it.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "codec/core/codec_kernels.h"
#include "codec/dsp/dsp.h"
#include "codec/dsp/mb_ctx.h"
#include "codec/me/me.h"
#include "codec/me/window.h"
#include "platform/platform.h"
#include "tests/codec/dsp/kernel_levels.h"

namespace me_test {

constexpr int kW[7] = {16, 16, 8, 8, 8, 4, 4};
constexpr int kH[7] = {16, 8, 16, 8, 4, 8, 4};

inline int tap6(int e, int f, int g, int h, int i, int j) {
  return e - 5 * f + 20 * g + 20 * h - 5 * i + j;
}
inline int clip1(int v) {
  return std::clamp(v, 0, 255);
}

// A luma plane with 16-sample margins repeating its edges, a row table that
// reaches 1024 rows beyond the top and bottom and column offsets over
// -1024 .. width + 1023 clamped to -16 .. width.
class luma_picture {
 public:
  luma_picture(int width, int height, uint32_t seed) : w_(width), h_(height) {
    stride_ = (width + 32 + 15) & ~15;
    store_.assign(static_cast<size_t>(stride_) * height + 64, 0);
    origin_ = reinterpret_cast<uint8_t*>((reinterpret_cast<uintptr_t>(store_.data()) + 16 + 15) &
                                         ~uintptr_t{15});
    std::mt19937 rng(seed);
    for (int y = 0; y < height; y++)
      for (int x = 0; x < width; x++) at(x, y) = static_cast<uint8_t>(rng());
    extend();
    rows_.resize(height + 2048);
    for (int r = -1024; r < height + 1024; r++)
      rows_[r + 1024] = origin_ + std::clamp(r, 0, height - 1) * stride_;
    cols_.resize(width + 2048);
    for (int x = -1024; x < width + 1024; x++)
      cols_[x + 1024] = static_cast<int16_t>(std::clamp(x, -16, width));
  }
  uint8_t& at(int x, int y) { return origin_[y * stride_ + x]; }
  void fill(uint8_t v) {
    for (int y = 0; y < h_; y++) memset(&at(0, y), v, w_);
    extend();
  }
  void extend() {
    for (int y = 0; y < h_; y++) {
      memset(&at(-16, y), at(0, y), 16);
      memset(&at(w_, y), at(w_ - 1, y), 16);
    }
  }
  // The sample at (x, y) clamped into the picture.
  int G(int x, int y) const {
    return origin_[std::clamp(y, 0, h_ - 1) * stride_ + std::clamp(x, 0, w_ - 1)];
  }
  int b1(int x, int y) const {
    return tap6(G(x - 2, y), G(x - 1, y), G(x, y), G(x + 1, y), G(x + 2, y), G(x + 3, y));
  }
  int b(int x, int y) const { return clip1((b1(x, y) + 16) >> 5); }
  int h(int x, int y) const {
    return clip1(
        (tap6(G(x, y - 2), G(x, y - 1), G(x, y), G(x, y + 1), G(x, y + 2), G(x, y + 3)) + 16) >> 5);
  }
  int j(int x, int y) const {
    const int j1 =
        tap6(b1(x, y - 2), b1(x, y - 1), b1(x, y), b1(x, y + 1), b1(x, y + 2), b1(x, y + 3));
    return clip1((j1 + 512) >> 10);
  }
  uint8_t** rows() { return rows_.data() + 1024; }
  const int16_t* cols() const { return cols_.data() + 1024; }
  int width() const { return w_; }
  int height() const { return h_; }

 private:
  int w_, h_, stride_;
  std::vector<uint8_t> store_;
  uint8_t* origin_;
  std::vector<uint8_t*> rows_;
  std::vector<int16_t> cols_;
};

using ::ctx_ptr;
using ::make_ctx;

// The motion-search tables of the levels this machine (and VELA_CPU_MASK)
// has: the portable one, and the SSE2 one when present.
struct version {
  const char* name;
  h264_dsp_table t;
};
inline std::vector<version> versions() {
  std::vector<version> out(1);
  out[0].name = "portable";
  h264_dsp_build(&out[0].t, 0, nullptr, h264_codec_installers);
  if (vela_cpu_flags() & VELA_CPU_SSE2) {
    out.push_back({"sse2", {}});
    h264_dsp_build(&out[1].t, VELA_CPU_SSE2, nullptr, h264_codec_installers);
  }
  return out;
}

// A context searching `pic` with its first cache, vector costs from `costs`
// (centred, -4096 .. 4095).
struct bound_ctx {
  explicit bound_ctx(luma_picture& pic) : ctx(make_ctx()), costs(8192, 0) {
    planes.rows_y = pic.rows();
    ctx->ref = &planes;
    ctx->col_ofs_y = pic.cols();
    ctx->me_cache = &ctx->me_states[0];
    ctx->mvcost_x = costs.data() + 4096;
    ctx->mvcost_y = costs.data() + 4096;
  }
  h264_qpel_window_cache* cache() { return ctx->me_cache; }
  ctx_ptr ctx;
  h264_ref_planes planes{};
  std::vector<uint16_t> costs;
};

inline bool rect_eq(const h264_qpel_rect& a, const h264_qpel_rect& b) {
  return a.x0 == b.x0 && a.y0 == b.y0 && a.x1 == b.x1 && a.y1 == b.y1;
}
inline bool empty(const h264_qpel_rect& r) {
  return r.x0 == H264_QPEL_RECT_EMPTY && r.y0 == H264_QPEL_RECT_EMPTY;
}

}  // namespace me_test
