// The kernel levels of the colour conversions and of the scaler round
// differently by design; vela/vfmt.h and vela/vscale.h state how far apart
// their outputs may lie. Every converter slot whose levels differ is
// compared, on random and extreme content, with odd crops and both row
// pairings; the scaler at every depth of its pre-decimation.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "modules/video/vfmt_kernels.h"
#include "modules/video/vscale_plane.h"
#include "platform/platform.h"
#include "tests/video/vfmt_frames.h"

namespace {

using namespace vfmt_test;

constexpr int kMaxLevelDifference = 2;

struct geom {
  int vw, vh, cl, ct, cr, cb;
  bool interlaced;
};

const geom kGeoms[] = {{16, 16, 0, 0, 0, 0, false},
                       {34, 18, 1, 1, 1, 3, false},
                       {34, 20, 2, 4, 6, 0, true},
                       {350, 20, 3, 1, 5, 1, true},
                       {1366, 18, 0, 0, 0, 0, false}};

int plane_difference(const uint8_t* x, const uint8_t* y, int stride, int w, int h) {
  int worst = 0;
  for (int r = 0; r < h; ++r)
    for (int c = 0; c < w; ++c)
      worst = std::max(worst, std::abs(x[r * stride + c] - y[r * stride + c]));
  return worst;
}

// Largest differences between two layout-0 outputs over the visible samples,
// of luma and of chroma.
void yuv420_difference(Frame& a, Frame& b, int vw, int vh, int* luma, int* chroma) {
  vfmt_frame fa = a.view(), fb = b.view();
  const vela_yuv420_planes pa = vfmt_planes_of(&fa), pb = vfmt_planes_of(&fb);
  *luma = std::max(*luma, plane_difference(pa.y, pb.y, pa.y_stride, vw, vh));
  *chroma = std::max(*chroma, plane_difference(pa.u, pb.u, pa.uv_stride, vw / 2, vh / 2));
  *chroma = std::max(*chroma, plane_difference(pa.v, pb.v, pa.uv_stride, vw / 2, vh / 2));
}

// Paints the visible picture of an RGB input in blocks of 2x2 pixels of one
// colour each, aligned with the pairs of rows and columns that share chroma.
void paint_blocks(Frame* f, int layout, std::mt19937* rng) {
  const vela_frame_info& fi = f->info;
  const int bpp = vela_video_bytes_per_pixel_x2(layout) / 2;
  const int vw = fi.width - fi.crop_left - fi.crop_right;
  const int vh = fi.height - fi.crop_top - fi.crop_bottom;
  const bool up = layout <= VELA_VIDEO_RGB565_UP;
  const bool bgr = up;
  std::vector<uint32_t> colours(static_cast<size_t>(vw / 2) * (vh / 2));
  for (uint32_t& c : colours) c = (*rng)();
  for (int r = 0; r < vh; ++r) {
    const int stored = up ? fi.height - 1 - fi.crop_top - r : fi.crop_top + r;
    uint8_t* row = f->payload.data() + static_cast<size_t>(stored) * fi.width * bpp;
    for (int x = 0; x < vw; ++x) {
      const uint32_t c = colours[static_cast<size_t>(r / 2) * (vw / 2) + x / 2];
      uint8_t* p = row + static_cast<size_t>(fi.crop_left + x) * bpp;
      if (bpp == 2) {
        p[0] = c & 255;
        p[1] = c >> 8 & 255;
        continue;
      }
      p[0] = bgr ? c & 255 : c >> 16 & 255;
      p[1] = c >> 8 & 255;
      p[2] = bgr ? c >> 16 & 255 : c & 255;
    }
  }
}

// Largest difference between two outputs of layout 1..13, per byte, or per
// colour component of the RGB565 layouts.
int packed_difference(Frame& a, Frame& b, int layout) {
  const uint8_t* x = a.payload.data();
  const uint8_t* y = b.payload.data();
  int worst = 0;
  if (layout == VELA_VIDEO_RGB565 || layout == VELA_VIDEO_RGB565_UP) {
    for (size_t i = 0; i + 1 < a.payload.len; i += 2) {
      const int p = x[i] | x[i + 1] << 8, q = y[i] | y[i + 1] << 8;
      for (int shift : {0, 5, 11}) {
        const int mask = shift == 5 ? 63 : 31;
        worst = std::max(worst, std::abs((p >> shift & mask) - (q >> shift & mask)));
      }
    }
    return worst;
  }
  for (size_t i = 0; i < a.payload.len; ++i) worst = std::max(worst, std::abs(x[i] - y[i]));
  return worst;
}

// From YUV to RGB every channel stays within the bound; from RGB to YUV luma
// does, and chroma where the colour is constant over each 2x2 block (the
// levels take a block's chroma from different pixels of it).
struct cpu_level {
  const char* name;
  uint32_t flags;
};

class ColourLevels : public ::testing::TestWithParam<cpu_level> {};

TEST_P(ColourLevels, DifferFromTheReferenceByAtMostTwoPerSample) {
  const uint32_t flags = GetParam().flags;
  if ((vela_cpu_detect() & flags) != flags) GTEST_SKIP() << "the CPU lacks " << GetParam().name;
  vfmt_func_table ref{}, best{};
  vfmt_fill_funcs(&ref, 0);
  vfmt_fill_funcs(&best, flags);
  int compared = 0;
  std::mt19937 rng(2024);
  for (int slot = 1; slot < VFMT_SLOT_COUNT; ++slot) {
    if (ref.convert[slot] == best.convert[slot]) continue;
    ++compared;
    const bool to420 = slot <= 11;
    const int layout = to420 ? slot - VFMT_SLOT_TO_YUV420 : slot - VFMT_SLOT_FROM_YUV420;
    int luma = 0, chroma = 0, blocks_chroma = 0, packed = 0;
    for (const geom& g : kGeoms) {
      for (int fill = 0; fill < 5; ++fill) {
        // Fill 4: 2x2 blocks of one colour (RGB inputs, even crops, frame rows).
        const bool blocks = fill == 4;
        if (blocks && (!to420 || g.interlaced || (g.cl | g.ct) & 1)) continue;
        const Fill f = blocks ? Fill::kRandom : static_cast<Fill>(fill);
        std::unique_ptr<Frame> in, a, b;
        if (to420) {
          in = packed_input(layout, g.vw, g.vh, g.cl, g.ct, g.cr, g.cb, g.interlaced, f, &rng);
          if (blocks) paint_blocks(in.get(), layout, &rng);
          a = yuv420_output(g.vw, g.vh);
          b = yuv420_output(g.vw, g.vh);
        } else {
          in = yuv420_input(g.vw, g.vh, g.cl, g.ct, g.cr, g.cb, g.interlaced, f, &rng);
          a = packed_output(layout, g.vw, g.vh, g.vw);
          b = packed_output(layout, g.vw, g.vh, g.vw);
        }
        vfmt_frame fi = in->view(), fa = a->view(), fb = b->view();
        ref.convert[slot](&fi, &fa);
        best.convert[slot](&fi, &fb);
        if (!to420)
          packed = std::max(packed, packed_difference(*a, *b, layout));
        else
          yuv420_difference(*a, *b, g.vw, g.vh, &luma, blocks ? &blocks_chroma : &chroma);
      }
    }
    const std::string where =
        "slot " + std::to_string(slot) + " (layout " + std::to_string(layout) + ")";
    if (to420) {
      EXPECT_LE(luma, kMaxLevelDifference) << where << ": luma";
      EXPECT_LE(blocks_chroma, kMaxLevelDifference) << where << ": chroma of 2x2 blocks";
    } else {
      EXPECT_LE(packed, kMaxLevelDifference) << where;
    }
  }
  EXPECT_GT(compared, 0) << "no slot has a version of this level";
}

INSTANTIATE_TEST_SUITE_P(Levels, ColourLevels,
                         ::testing::Values(cpu_level{"Sse2", VELA_CPU_SSE2},
                                           cpu_level{"Ssse3", VELA_CPU_SSE2 | VELA_CPU_SSSE3}),
                         [](const auto& info) { return std::string(info.param.name); });

void* plain_alloc(void*, size_t size) {
  void* p = std::aligned_alloc(16, (size + 15) & ~size_t{15});
  if (p) std::memset(p, 0, size);
  return p;
}

struct scale_case {
  int sw, sh, dw, dh;
};

// Same size, shrinking without and with halving steps (up to the deepest,
// 4096 to 16 both ways), growing, odd ratios.
const scale_case kScaleCases[] = {
    {352, 288, 352, 288},  {1920, 1080, 1280, 720}, {640, 360, 1280, 720}, {100, 60, 30, 94},
    {1280, 720, 640, 360}, {4096, 16, 16, 16},      {16, 4096, 16, 16},    {4096, 4096, 16, 16},
    {2050, 1030, 9, 9},    {3000, 600, 700, 150}};

int halving_steps(int factor) {
  int steps = 0;
  for (; factor > 1; factor >>= 1) ++steps;
  return steps;
}

// The filters round to nearest or truncate and the halving rounds down or
// up: 2 at most, plus 1 for each halving step taken before the filters.
TEST(ScalerLevels, DifferByAtMostTwoPlusOnePerHalvingStep) {
  if (!(vela_cpu_detect() & VELA_CPU_SSE2)) GTEST_SKIP() << "the CPU lacks SSE2";
  std::mt19937 rng(7);
  for (const scale_case& c : kScaleCases) {
    vscale_plane_scaler* r =
        vscale_plane_build_c(plain_alloc, nullptr, c.sw, c.sh, c.dw, c.dh, c.sw, c.dw);
    vscale_plane_scaler* s =
        sse2_vscale_plane_build(plain_alloc, nullptr, c.sw, c.sh, c.dw, c.dh, c.sw, c.dw);
    ASSERT_TRUE(r && s);
    const int bound = kMaxLevelDifference + halving_steps(r->x_factor) + halving_steps(r->y_factor);
    int worst = 0;
    for (int content = 0; content < 3; ++content) {
      std::vector<uint8_t> src(static_cast<size_t>(c.sw) * c.sh);
      for (size_t i = 0; i < src.size(); ++i) {
        const size_t x = i % c.sw, y = i / c.sw;
        src[i] = content == 0   ? static_cast<uint8_t>(rng())
                 : content == 1 ? (((x ^ y) & 1) ? 255 : 0)
                                : (rng() & 1 ? 255 : 0);
      }
      std::vector<uint8_t> a(static_cast<size_t>(c.dw) * c.dh), b(a.size());
      vscale_plane_scale(r, src.data(), a.data());
      sse2_vscale_plane_scale(s, src.data(), b.data());
      worst = std::max(worst, plane_difference(a.data(), b.data(), c.dw, c.dw, c.dh));
      if (vela_cpu_detect() & VELA_CPU_SSSE3) {  // the SSSE3 entry runs on the SSE2 plan
        ssse3_vscale_plane_scale(s, src.data(), b.data());
        worst = std::max(worst, plane_difference(a.data(), b.data(), c.dw, c.dw, c.dh));
      }
    }
    std::free(r);
    std::free(s);
    EXPECT_LE(worst, bound) << c.sw << "x" << c.sh << " to " << c.dw << "x" << c.dh;
  }
}

}  // namespace
