// The converter against ffmpeg as an independent peer. Repacking conversions
// (I420, YV12, NV12, NV21 both ways; YUY2, YVYU, UYVY from I420) must give
// ffmpeg's bytes with nearest-neighbour chroma. RGB conversions are compared
// with ffmpeg's full-range BT.601 conversion on pictures whose chroma is
// constant over each 2x2 block (our chroma siting differs from ffmpeg's
// filtering elsewhere), within a stated tolerance per channel.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "modules/video/vfmt_kernels.h"
#include "platform/platform.h"
#include "tests/support/skip.h"
#include "tests/video/vfmt_host.h"

namespace {

using namespace vfmt_test;

bool have_ffmpeg() {
  return std::system("ffmpeg -version >/dev/null 2>&1") == 0;
}

class TempDir {
 public:
  TempDir() {
    char tmpl[] = "/tmp/vfmt_peer_XXXXXX";
    path_ = mkdtemp(tmpl) ? tmpl : "";
  }
  ~TempDir() {
    if (!path_.empty()) std::system(("rm -rf " + path_).c_str());
  }
  std::string file(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

void write_file(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream f(path, std::ios::binary);
  f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}
std::vector<uint8_t> read_file(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), {});
}

// ffmpeg converting a raw picture of w x h from one pixel format to another.
// One filter thread: ffmpeg's sliced nearest-neighbour scaling picks other
// chroma rows for 4:2:0 to 4:2:2 at some thread counts, so its bytes
// depended on how many CPUs the test could use.
std::vector<uint8_t> ffmpeg(const TempDir& dir, const std::vector<uint8_t>& in, int w, int h,
                            const char* from, const char* to, const char* extra = "") {
  write_file(dir.file("in.raw"), in);
  const std::string cmd = std::string("ffmpeg -v error -y -f rawvideo -pix_fmt ") + from + " -s " +
                          std::to_string(w) + "x" + std::to_string(h) + " -i " +
                          dir.file("in.raw") + " " + extra +
                          " -sws_flags neighbor -filter_threads 1 -f rawvideo -pix_fmt " + to +
                          " " + dir.file("out.raw");
  if (std::system(cmd.c_str()) != 0) return {};
  return read_file(dir.file("out.raw"));
}

// Rows of a bottom-up picture in top-down order (and back).
std::vector<uint8_t> flip_rows(const std::vector<uint8_t>& b, int rows) {
  const size_t pitch = b.size() / rows;
  std::vector<uint8_t> out(b.size());
  for (int r = 0; r < rows; ++r)
    std::memcpy(out.data() + r * pitch, b.data() + (rows - 1 - r) * pitch, pitch);
  return out;
}

// I420 with V and U swapped: the YV12 form of the same picture.
std::vector<uint8_t> swap_chroma(const std::vector<uint8_t>& b, int w, int h) {
  std::vector<uint8_t> out(b);
  const size_t luma = static_cast<size_t>(w) * h, q = luma / 4;
  std::memcpy(out.data() + luma, b.data() + luma + q, q);
  std::memcpy(out.data() + luma + q, b.data() + luma, q);
  return out;
}

class Peer : public RuntimeTest, public ::testing::WithParamInterface<uint32_t> {
 protected:
  void SetUp() override {
    if (!have_ffmpeg()) VELA_SKIP_MISSING("ffmpeg not installed");
    RuntimeTest::SetUp();
    vfmt_init_once();
    saved_ = vfmt_convert_funcs;
    if ((GetParam() & VELA_CPU_SSE2) && !(vela_cpu_flags() & VELA_CPU_SSE2))
      GTEST_SKIP() << "SSE2 kernels masked off";
    vfmt_fill_funcs(&vfmt_convert_funcs, GetParam());
  }
  void TearDown() override {
    if (!m_) return;
    vfmt_convert_funcs = saved_;
    RuntimeTest::TearDown();
  }

  // Our conversion of `bytes` (layout `from`, w x h, no crop) to layout `to`.
  std::vector<uint8_t> ours(const std::vector<uint8_t>& bytes, int from, int to, int w, int h) {
    std::mt19937 rng(0);
    HostFrame f = host_frame(m_, from, make_info(w, h, {}, false), &rng);
    std::memcpy(f.block.get(), bytes.data(), f.len);
    vela_data* out = nullptr;
    EXPECT_EQ(convert(to, 0, 0, f.d, &out), VFMT_OK);
    std::vector<uint8_t> r = out ? payload_bytes(out) : std::vector<uint8_t>{};
    if (out) vela_release_data(out);
    vela_release_data(f.d);
    return r;
  }
  vfmt_func_table saved_{};
};

const int kSizes[][2] = {{16, 16}, {18, 20}, {34, 18}, {350, 22}, {1366, 18}, {4096, 16}};

std::vector<uint8_t> random_bytes(size_t n, std::mt19937* rng) {
  std::vector<uint8_t> b(n);
  for (auto& x : b) x = static_cast<uint8_t>((*rng)());
  return b;
}

struct RepackCase {
  int layout;
  const char* pix_fmt;
  const char* filter;  // turns ffmpeg's yuv420p into this layout's plane order
};

const RepackCase kRepack420[] = {{VELA_VIDEO_YV12, "yuv420p", "-vf shuffleplanes=0:2:1"},
                                 {VELA_VIDEO_NV12, "nv12", ""},
                                 {VELA_VIDEO_NV21, "nv21", ""}};
const RepackCase kRepack422[] = {{VELA_VIDEO_YUY2, "yuyv422", ""},
                                 {VELA_VIDEO_YVYU, "yvyu422", ""},
                                 {VELA_VIDEO_UYVY, "uyvy422", ""}};

TEST_P(Peer, PlanarAndSemiPlanarRepackingMatchesFfmpegBothWays) {
  TempDir dir;
  std::mt19937 rng(21);
  for (const auto& size : kSizes) {
    const int w = size[0], h = size[1];
    const std::vector<uint8_t> i420 = random_bytes(static_cast<size_t>(w) * h * 3 / 2, &rng);
    for (const RepackCase& c : kRepack420) {
      const std::vector<uint8_t> want = ffmpeg(dir, i420, w, h, "yuv420p", c.pix_fmt, c.filter);
      ASSERT_FALSE(want.empty()) << "ffmpeg failed for " << c.pix_fmt;
      EXPECT_EQ(ours(i420, VELA_VIDEO_I420, c.layout, w, h), want)
          << "I420 to " << c.layout << " at " << w << "x" << h;
      // and back: ffmpeg's bytes of that layout to I420
      const std::vector<uint8_t> back = c.layout == VELA_VIDEO_YV12
                                            ? swap_chroma(want, w, h)
                                            : ffmpeg(dir, want, w, h, c.pix_fmt, "yuv420p");
      EXPECT_EQ(back, i420) << "peer round trip " << c.pix_fmt;
      EXPECT_EQ(ours(want, c.layout, VELA_VIDEO_I420, w, h), back)
          << c.layout << " to I420 at " << w << "x" << h;
    }
  }
}

TEST_P(Peer, Packed422FromI420MatchesFfmpeg) {
  TempDir dir;
  std::mt19937 rng(22);
  for (const auto& size : kSizes) {
    const int w = size[0], h = size[1];
    const std::vector<uint8_t> i420 = random_bytes(static_cast<size_t>(w) * h * 3 / 2, &rng);
    for (const RepackCase& c : kRepack422) {
      const std::vector<uint8_t> want = ffmpeg(dir, i420, w, h, "yuv420p", c.pix_fmt);
      ASSERT_FALSE(want.empty()) << "ffmpeg failed for " << c.pix_fmt;
      EXPECT_EQ(ours(i420, VELA_VIDEO_I420, c.layout, w, h), want)
          << "I420 to " << c.pix_fmt << " at " << w << "x" << h;
    }
  }
}

struct RgbCase {
  int layout;
  const char* pix_fmt;
  bool bottom_up;
  int bpp;
  bool rgb565;
};

const RgbCase kRgb[] = {{VELA_VIDEO_BGR32_UP, "bgr0", true, 4, false},
                        {VELA_VIDEO_BGR24_UP, "bgr24", true, 3, false},
                        {VELA_VIDEO_RGB565_UP, "rgb565le", true, 2, true},
                        {VELA_VIDEO_RGB32, "rgb0", false, 4, false},
                        {VELA_VIDEO_RGB24, "rgb24", false, 3, false},
                        {VELA_VIDEO_RGB565, "rgb565le", false, 2, true}};

// Per-channel difference of two pictures of one RGB pixel format, skipping
// the X byte; RGB565 is compared in its 5- and 6-bit units.
int worst_channel(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b, const RgbCase& c) {
  if (a.size() != b.size()) return 1000;
  int worst = 0;
  for (size_t i = 0; i < a.size(); i += c.bpp) {
    if (c.rgb565) {
      const int wa = a[i] | (a[i + 1] << 8), wb = b[i] | (b[i + 1] << 8);
      worst = std::max({worst, std::abs((wa >> 11) - (wb >> 11)),
                        std::abs(((wa >> 5) & 63) - ((wb >> 5) & 63)),
                        std::abs((wa & 31) - (wb & 31))});
    } else {
      for (int k = 0; k < 3; ++k) worst = std::max(worst, std::abs(a[i + k] - b[i + k]));
    }
  }
  return worst;
}

// Tolerance: 2 per 8-bit channel (1 per RGB565 unit) from ffmpeg's
// full-range BT.601 output, for the reference table arithmetic (which halves
// with a floor) and the SSE2 6-bit factors alike.
TEST_P(Peer, YuvToRgbAgreesWithFfmpegFullRange) {
  TempDir dir;
  std::mt19937 rng(23);
  for (const auto& size : kSizes) {
    const int w = size[0], h = size[1];
    if (w > 1366) continue;
    // each 4:2:0 chroma sample covers one 2x2 block of its own
    const std::vector<uint8_t> i420 = random_bytes(static_cast<size_t>(w) * h * 3 / 2, &rng);
    for (const RgbCase& c : kRgb) {
      std::vector<uint8_t> want =
          ffmpeg(dir, i420, w, h, "yuvj420p", c.pix_fmt,
                 "-vf scale=in_range=full:out_range=full:in_color_matrix=bt601");
      ASSERT_FALSE(want.empty()) << "ffmpeg failed for " << c.pix_fmt;
      std::vector<uint8_t> got = ours(i420, VELA_VIDEO_I420, c.layout, w, h);
      if (c.bottom_up) got = flip_rows(got, h);
      const int tolerance = c.rgb565 ? 1 : 2;
      EXPECT_LE(worst_channel(got, want, c), tolerance)
          << "I420 to " << c.pix_fmt << (c.bottom_up ? " bottom-up" : "") << " at " << w << "x"
          << h;
    }
  }
}

// RGB to 4:2:0 on pictures of one colour per 2x2 block: luma and chroma
// within 1 of ffmpeg's full-range BT.601, reference and SSE2 alike.
TEST_P(Peer, RgbToYuvAgreesWithFfmpegFullRange) {
  TempDir dir;
  std::mt19937 rng(24);
  for (const auto& size : kSizes) {
    const int w = size[0], h = size[1];
    if (w > 1366) continue;
    for (const RgbCase& c : kRgb) {
      std::vector<uint8_t> rgb(static_cast<size_t>(w) * h * c.bpp);
      for (int r = 0; r < h; r += 2)
        for (int col = 0; col < w; col += 2) {
          uint8_t px[4];
          for (auto& x : px) x = static_cast<uint8_t>(rng());
          for (int dr = 0; dr < 2; ++dr)
            for (int dc = 0; dc < 2; ++dc)
              std::memcpy(rgb.data() + ((r + dr) * w + col + dc) * c.bpp, px, c.bpp);
        }
      const std::vector<uint8_t> want =
          ffmpeg(dir, rgb, w, h, c.pix_fmt, "yuvj420p",
                 "-vf scale=in_range=full:out_range=full:out_color_matrix=bt601");
      ASSERT_FALSE(want.empty()) << "ffmpeg failed for " << c.pix_fmt;
      const std::vector<uint8_t> got =
          ours(c.bottom_up ? flip_rows(rgb, h) : rgb, c.layout, VELA_VIDEO_I420, w, h);
      ASSERT_EQ(got.size(), want.size());
      const size_t luma = static_cast<size_t>(w) * h;
      int worst_y = 0, worst_c = 0;
      for (size_t i = 0; i < got.size(); ++i) {
        const int d = std::abs(got[i] - want[i]);
        if (i < luma)
          worst_y = std::max(worst_y, d);
        else
          worst_c = std::max(worst_c, d);
      }
      EXPECT_LE(worst_y, 1) << c.pix_fmt << " luma at " << w << "x" << h;
      EXPECT_LE(worst_c, 1) << c.pix_fmt << " chroma at " << w << "x" << h;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Kernels, Peer, ::testing::Values(0u, uint32_t{VELA_CPU_SSE2}),
                         [](const auto& i) { return i.param ? "Sse2" : "Reference"; });

}  // namespace
