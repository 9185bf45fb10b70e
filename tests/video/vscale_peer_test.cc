// Sanity check against an independent scaler: a generated test picture is
// scaled by ffmpeg's bicubic scaler and by both versions of ours; the PSNR
// between the two results must stay above a stated bound per plane.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "modules/video/vscale_plane.h"
#include "tests/support/skip.h"

namespace {

namespace fs = std::filesystem;

bool have_ffmpeg() {
  return std::system("ffmpeg -version >/dev/null 2>&1") == 0;
}

// aligned_alloc wants a size that is a multiple of the alignment, so 100 bytes become (100 + 63) &
// ~63 = 128. The block can be released with std::free.
void* test_alloc(void*, size_t size) {
  void* p = std::aligned_alloc(64, (size + 63) & ~size_t{63});
  if (p) std::memset(p, 0, size);
  return p;
}

// U starts after w * h bytes and V a quarter of that later: for 640x360 at 230400 and 288000. This
// holds for even sizes.
struct i420 {
  int w = 0, h = 0;
  std::vector<uint8_t> bytes;
  uint8_t* plane(int k) {
    const size_t luma = static_cast<size_t>(w) * h;
    return bytes.data() + (k == 0 ? 0 : k == 1 ? luma : luma + luma / 4);
  }
};

bool run(const std::string& cmd) {
  return std::system((cmd + " >/dev/null 2>&1").c_str()) == 0;
}

// Raw video has no header, so the caller supplies the size; 640x360 needs 345600 bytes. A shorter
// file gives false, while bytes beyond that count go unnoticed.
bool read_i420(const fs::path& file, int w, int h, i420* out) {
  out->w = w;
  out->h = h;
  out->bytes.assign(static_cast<size_t>(w) * h * 3 / 2, 0);
  FILE* f = std::fopen(file.c_str(), "rb");
  if (!f) return false;
  const size_t got = std::fread(out->bytes.data(), 1, out->bytes.size(), f);
  std::fclose(f);
  return got == out->bytes.size();
}

double psnr(const uint8_t* a, const uint8_t* b, size_t n) {
  double sse = 0;
  for (size_t i = 0; i < n; ++i) {
    const double d = double(a[i]) - double(b[i]);
    sse += d * d;
  }
  // Identical planes would divide by zero, so they get a fixed value above both bounds. For scale,
  // an error of one in every sample gives 10 log10(65025), about 48.1 dB; the 43 dB bound allows a
  // mean squared error of about 3.3, the 38 dB bound about 10.3.
  if (sse == 0) return 99.0;
  return 10.0 * std::log10(255.0 * 255.0 * double(n) / sse);
}

struct peer_case {
  const char* name;
  int sw, sh, dw, dh;
  double min_luma_db, min_chroma_db;
};

// Measured on testsrc2: luma 45.8..46.5 dB, chroma 40.2..45.7 dB for both
// versions. The bounds sit 2-3 dB below; phases off by a quarter sample
// already cost 5 to 15 dB.
const peer_case kCases[] = {
    {"TwoTimesDown", 1280, 720, 640, 360, 43.0, 38.0},
    {"OneAndAHalfDown", 1920, 1080, 1280, 720, 43.0, 38.0},
    {"TwoTimesUp", 640, 360, 1280, 720, 43.0, 38.0},
};

class ScalerVsFfmpeg : public ::testing::TestWithParam<peer_case> {};

TEST_P(ScalerVsFfmpeg, PsnrAboveBound) {
  if (!have_ffmpeg()) VELA_SKIP_MISSING("ffmpeg not installed");
  const peer_case& c = GetParam();
  // The process id and case name keep runs that happen at the same time from overwriting each
  // other's files.
  const fs::path dir =
      fs::temp_directory_path() / ("vela_vscale_peer_" + std::to_string(getpid()) + c.name);
  fs::create_directories(dir);
  const fs::path src_file = dir / "src.yuv", ref_file = dir / "ffmpeg.yuv";
  // Smooth and sharp content together: the moving test pattern with its
  // gradients, text and edges.
  const std::string gen = "ffmpeg -nostdin -y -f lavfi -i testsrc2=size=" + std::to_string(c.sw) +
                          "x" + std::to_string(c.sh) +
                          ":rate=1 -frames:v 1 -pix_fmt yuv420p -f rawvideo " + src_file.string();
  const std::string scale = "ffmpeg -nostdin -y -f rawvideo -pix_fmt yuv420p -s " +
                            std::to_string(c.sw) + "x" + std::to_string(c.sh) + " -i " +
                            src_file.string() + " -vf scale=" + std::to_string(c.dw) + ":" +
                            std::to_string(c.dh) + ":flags=bicubic -f rawvideo -pix_fmt yuv420p " +
                            ref_file.string();
  ASSERT_TRUE(run(gen)) << gen;
  ASSERT_TRUE(run(scale)) << scale;
  i420 src, want;
  ASSERT_TRUE(read_i420(src_file, c.sw, c.sh, &src));
  ASSERT_TRUE(read_i420(ref_file, c.dw, c.dh, &want));
  // Both pictures are in memory by now, so the loops below no longer need the files.
  fs::remove_all(dir);

  for (int sse2 = 0; sse2 < 2; ++sse2) {
    i420 got{c.dw, c.dh, std::vector<uint8_t>(want.bytes.size())};
    for (int k = 0; k < 3; ++k) {
      // Chroma planes are half as large both ways, and the planes are packed, so widths double as
      // strides. For TwoTimesDown, plane 1 is scaled from 640x360 to 320x180.
      const int sw = k ? c.sw / 2 : c.sw, sh = k ? c.sh / 2 : c.sh;
      const int dw = k ? c.dw / 2 : c.dw, dh = k ? c.dh / 2 : c.dh;
      vscale_plane_scaler* s =
          sse2 ? sse2_vscale_plane_build(test_alloc, nullptr, sw, sh, dw, dh, sw, dw)
               : vscale_plane_build_c(test_alloc, nullptr, sw, sh, dw, dh, sw, dw);
      ASSERT_NE(s, nullptr);
      // The scale function must match the builder chosen above, since both work on the same scaler
      // layout for their version.
      if (sse2)
        sse2_vscale_plane_scale(s, src.plane(k), got.plane(k));
      else
        vscale_plane_scale(s, src.plane(k), got.plane(k));
      std::free(s);
      const double db = psnr(got.plane(k), want.plane(k), static_cast<size_t>(dw) * dh);
      const double bound = k ? c.min_chroma_db : c.min_luma_db;
      std::printf("%s %s plane %d: %.2f dB (bound %.1f)\n", c.name, sse2 ? "sse2" : "ref", k, db,
                  bound);
      // A non-fatal check, so one weak plane does not hide the figures of the remaining planes or
      // of the other version.
      EXPECT_GT(db, bound) << (sse2 ? "sse2" : "ref") << " plane " << k;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Peer, ScalerVsFfmpeg, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
