// SSE2 kernels against their reference (repacking slots, bit-identical) or
// against the scalar model of their own formula (colour slots), on random and
// extreme inputs, odd crops, odd widths and both row pairings, with 0x99
// margins around exactly sized payloads.
#include "modules/video/vfmt_kernels.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "modules/video/vfmt_color.h"
#include "modules/video/vfmt_pack.h"
#include "platform/platform.h"
#include "tests/video/vfmt_frames.h"

namespace {

using namespace vfmt_test;

// One picture size with its crops: vw and vh are the visible size, and set_geom adds the crops to
// get the stored size. The interlaced flag decides which rows share a chroma row.
struct Geom {
  int vw, vh, cl, ct, cr, cb;
  bool interlaced;
};

// The small widths leave 0, 2, 2 and 14 pixels over a multiple of 16, so code that steps through
// 16 pixels at a time also has to get its tail right. Height 18 is not a multiple of four, which
// when interlaced leaves a last row pair outside the groups of four.
std::vector<Geom> geometries() {
  std::vector<Geom> g;
  for (int vw : {16, 18, 34, 350})
    for (int vh : {16, 18, 20})
      for (bool il : {false, true}) {
        g.push_back({vw, vh, 0, 0, 0, 0, il});
        // The crops are odd one by one but even in sum, 1 + 1 across and 1 + 3 down, so the stored
        // size stays even as the halved chroma sizes in yuv420_input need. A 16x16 picture is
        // stored as 18x20.
        g.push_back({vw, vh, 1, 1, 1, 3, il});  // odd crops
        g.push_back({vw, vh, 2, 4, 6, 0, il});
      }
  g.push_back({1366, 18, 3, 1, 5, 1, false});
  g.push_back({4096, 16, 0, 0, 0, 0, true});
  return g;
}

// Text for a failed assertion, enough to rebuild the failing case. The fill prints as its enum
// number: 0 random, 1 zero, 2 max, 3 alternate. The pitch is in pixels.
std::string describe(const Geom& g, Fill f, int e) {
  return std::to_string(g.vw) + "x" + std::to_string(g.vh) + " crops " + std::to_string(g.cl) +
         "," + std::to_string(g.ct) + "," + std::to_string(g.cr) + "," + std::to_string(g.cb) +
         (g.interlaced ? " interlaced" : "") + " fill " + std::to_string(static_cast<int>(f)) +
         " pitch " + std::to_string(e);
}

struct KernelCase {
  const char* name;
  // Index into vfmt_func_table::convert; the layout to feed the kernel is computed from it too.
  int slot;
  bool colour;  // checked against the model of its own formula
};

// Indexed by slot, with models at 6 to 8 and 19 to 21 only. A KernelCase marked colour must have
// an entry here, because the test calls it without a null check.
const vfmt_convert_fn kModels[VFMT_SLOT_COUNT] = {nullptr,
                                                  nullptr,
                                                  nullptr,
                                                  nullptr,
                                                  nullptr,
                                                  nullptr,
                                                  vfmt_bgr2yuv_bgr32_up_model,
                                                  vfmt_bgr2yuv_bgr24_up_model,
                                                  vfmt_bgr2yuv_rgb565_up_model,
                                                  nullptr,
                                                  nullptr,
                                                  nullptr,
                                                  nullptr,
                                                  nullptr,
                                                  nullptr,
                                                  nullptr,
                                                  nullptr,
                                                  nullptr,
                                                  nullptr,
                                                  vfmt_yuv2bgr_bgr32_up_model,
                                                  vfmt_yuv2bgr_bgr24_up_model,
                                                  vfmt_yuv2bgr_rgb565_up_model,
                                                  nullptr,
                                                  nullptr,
                                                  nullptr};

struct LevelCase {
  KernelCase kernel;
  uint32_t flags;  // level of the table under test
};

// Every SIMD level gives the bytes of the version the ladder picks one level
// lower: the SSE2 formula's model for the bottom-up colour slots, else the
// reference.
class SimdKernel : public ::testing::TestWithParam<LevelCase> {
 protected:
  void SetUp() override {
    const uint32_t flags = GetParam().flags;
    // Compares with the whole mask rather than with zero, because the SSSE3 level sets two bits
    // and needs both. A skip raised in SetUp also keeps the test body from running.
    if ((vela_cpu_detect() & flags) != flags) GTEST_SKIP() << "level not present";
    // Level 0 installs the reference versions, which serve both as the expected side and as the
    // proof that a SIMD version was really put in the slot.
    vfmt_fill_funcs(&ref_, 0);
    vfmt_fill_funcs(&simd_, flags);
  }
  vfmt_func_table ref_{}, simd_{};
};

TEST_P(SimdKernel, SameBytesAsItsReferenceOrModel) {
  const KernelCase& k = GetParam().kernel;
  const vfmt_convert_fn cand = simd_.convert[k.slot];
  const vfmt_convert_fn want = k.colour ? kModels[k.slot] : ref_.convert[k.slot];
  // Without this check a slot still holding the reference would be compared with itself and pass.
  ASSERT_NE(cand, ref_.convert[k.slot]) << "no SIMD version installed";
  // Seeding from the slot gives each kernel the same data on every run, whichever other tests run,
  // so a failure can be repeated alone.
  std::mt19937 rng(1234 + k.slot);
  // Slots up to 11 read a packed layout and write layout 0; from 12 on the direction is reversed.
  // Both offsets lead to the same layout number: YUY2 is 3 + 2 = 5 on the way in and 16 - 11 = 5
  // on the way out.
  const bool to420 = k.slot <= 11;
  const int layout = to420 ? k.slot + 2 : k.slot - 11;
  for (const Geom& g : geometries()) {
    for (Fill fill : {Fill::kRandom, Fill::kZero, Fill::kMax, Fill::kAlternate}) {
      for (int extra : {0, 6}) {
        // The extra pixels widen packed output rows only. A layout-0 output takes its size from vw
        // and vh alone, so a second pass would test nothing new.
        if (to420 && extra) continue;
        // Row length of the packed output in pixels. With vw 18 and extra 6 a row is 24 pixels,
        // the last 6 of them declared as right crop.
        const int e = g.vw + extra;
        std::unique_ptr<Frame> in, a, b;
        if (to420) {
          in = packed_input(layout, g.vw, g.vh, g.cl, g.ct, g.cr, g.cb, g.interlaced, fill, &rng);
          a = yuv420_output(g.vw, g.vh);
          b = yuv420_output(g.vw, g.vh);
        } else {
          in = yuv420_input(g.vw, g.vh, g.cl, g.ct, g.cr, g.cb, g.interlaced, fill, &rng);
          a = packed_output(layout, g.vw, g.vh, e);
          b = packed_output(layout, g.vw, g.vh, e);
        }
        // The views point into the frames, which therefore have to outlive the calls. Both outputs
        // start out full of 0x99, so padding that only one kernel writes shows up as a difference.
        vfmt_frame fi = in->view(), fa = a->view(), fb = b->view();
        cand(&fi, &fa);
        want(&fi, &fb);
        const std::string where = std::string(k.name) + " " + describe(g, fill, e);
        // Checked apart from the comparison below, which covers the margins too but would miss an
        // overrun that both kernels make alike.
        ASSERT_TRUE(margins_intact(a->payload)) << where;
        ASSERT_TRUE(same_bytes(*a, *b, to420)) << where;
      }
    }
  }
}

// The slots run from 1 to 24 and have to agree with kModels on which are colour slots. The names
// end up in test names, so they must be unique and hold only letters, digits and underscores.
const KernelCase kSimdSlots[] = {
    {"nv12_to_yuv420", 1, false},   {"nv21_to_yuv420", 2, false},   {"yuy2_to_yuv420", 3, false},
    {"yvyu_to_yuv420", 4, false},   {"uyvy_to_yuv420", 5, false},   {"bgr2yuv_bgr32_up", 6, true},
    {"bgr2yuv_bgr24_up", 7, true},  {"bgr2yuv_rgb565_up", 8, true}, {"bgr2yuv_rgb32", 9, false},
    {"bgr2yuv_rgb24", 10, false},   {"bgr2yuv_rgb565", 11, false},  {"yuv420_to_i420", 12, false},
    {"yuv420_to_yv12", 13, false},  {"yuv420_to_nv12", 14, false},  {"yuv420_to_nv21", 15, false},
    {"yuv420_to_yuy2", 16, false},  {"yuv420_to_yvyu", 17, false},  {"yuv420_to_uyvy", 18, false},
    {"yuv2bgr_bgr32_up", 19, true}, {"yuv2bgr_bgr24_up", 20, true}, {"yuv2bgr_rgb565_up", 21, true},
    {"yuv2bgr_rgb32", 22, false},   {"yuv2bgr_rgb24", 23, false},   {"yuv2bgr_rgb565", 24, false}};

// Pairs every listed slot with both levels. The SSSE3 level keeps the SSE2 bit set, since it is
// tested as an addition to SSE2 and not as a replacement.
std::vector<LevelCase> level_cases() {
  std::vector<LevelCase> v;
  for (uint32_t flags : {uint32_t{VELA_CPU_SSE2}, uint32_t{VELA_CPU_SSE2 | VELA_CPU_SSSE3}})
    for (const KernelCase& k : kSimdSlots) v.push_back({k, flags});
  return v;
}

// Each kernel name occurs once per level, so the prefix is what keeps the test names distinct, as
// in ssse3_yuy2_to_yuv420.
INSTANTIATE_TEST_SUITE_P(Slots, SimdKernel, ::testing::ValuesIn(level_cases()), [](const auto& i) {
  return std::string(i.param.flags & VELA_CPU_SSSE3 ? "ssse3_" : "sse2_") + i.param.kernel.name;
});

// The top-down kernels give the reference bytes for every colour: every RGB
// triple (luma; chroma over the pairs it meets) and every Y, U, V triple (a
// 4096x4096 frame holds each chroma pair 64 times, with 256 different Y).
class AllColours : public ::testing::TestWithParam<uint32_t> {};

TEST_P(AllColours, TopDownKernelsGiveReferenceBytes) {
  const uint32_t flags = GetParam();
  if ((vela_cpu_detect() & flags) != flags) GTEST_SKIP() << "level not present";
  vfmt_func_table ref{}, simd{};
  vfmt_fill_funcs(&ref, 0);
  vfmt_fill_funcs(&simd, flags);
  // 4096 x 4096 is 2^24 pixels, exactly the number of 24-bit colours, so one frame holds each RGB
  // triple once. A smaller n would leave colours untested.
  const int n = 4096;
  for (int layout : {VELA_VIDEO_RGB32, VELA_VIDEO_RGB24, VELA_VIDEO_RGB565}) {
    SCOPED_TRACE(layout);
    // To YUV: pixel i carries the colour i (RGB565: i modulo 65536).
    std::unique_ptr<Frame> in = packed_input(layout, n, n, 0, 0, 0, 0, false, Fill::kZero, nullptr);
    uint8_t* px = in->payload.data();
    const int bpp = vela_video_bytes_per_pixel_x2(layout) / 2;
    // Pixels are addressed by one running index, which relies on rows following each other without
    // a gap.
    for (int i = 0; i < n * n; ++i) {
      uint8_t* q = px + size_t(i) * bpp;
      if (layout == VELA_VIDEO_RGB565) {
        // Low byte first. The 65536 words fill 16 rows of 4096 pixels, and the pattern then
        // repeats down the frame.
        q[0] = uint8_t(i), q[1] = uint8_t(i >> 8);
      } else {
        q[0] = uint8_t(i >> 16), q[1] = uint8_t(i >> 8), q[2] = uint8_t(i);
        // The fourth byte varies too, so a kernel that lets it leak into the colour differs from
        // one that ignores it.
        if (bpp == 4) q[3] = uint8_t(i >> 5);
      }
    }
    std::unique_ptr<Frame> a = yuv420_output(n, n), b = yuv420_output(n, n);
    vfmt_frame fi = in->view(), fa = a->view(), fb = b->view();
    // The inverse of the slot-to-layout rule in the test above: layout - 2 converts to layout 0,
    // and layout + 11 below converts back from it.
    simd.convert[layout - 2](&fi, &fa);
    ref.convert[layout - 2](&fi, &fb);
    ASSERT_TRUE(same_bytes(*a, *b, true));
    // To RGB: chroma pair (u, v) at chroma sample j = 256 u + v (+ 65536 m),
    // the four luma samples over it take Y = 4 m + k.
    std::unique_ptr<Frame> yuv = yuv420_input(n, n, 0, 0, 0, 0, false, Fill::kZero, nullptr);
    const vfmt_frame fy = yuv->view();
    // The side's pointers lead into the frame's own plane block, so the writes below fill the
    // input that both kernels then read.
    const vfmt_yuv_side s = vfmt_yuv420_side(&fy);
    for (int cy = 0; cy < n / 2; ++cy)
      for (int cx = 0; cx < n / 2; ++cx) {
        // With 2048 chroma samples per row, cy = 32 and cx = 5 give j = 65541 and m = 1, so U = 0,
        // V = 5 and the four luma samples are 4 to 7. As m runs from 0 to 63, each chroma pair
        // meets Y from 0 to 255.
        const int j = cy * (n / 2) + cx, m = j >> 16;
        s.u[cy * s.uv_stride + cx] = uint8_t(j >> 8);
        s.v[cy * s.uv_stride + cx] = uint8_t(j);
        // k / 2 picks the row and k % 2 the column within the 2x2 luma block, so k = 3 is the
        // lower right sample.
        for (int k = 0; k < 4; ++k)
          s.y[(2 * cy + k / 2) * s.y_stride + 2 * cx + k % 2] = uint8_t(4 * m + k);
      }
    std::unique_ptr<Frame> c = packed_output(layout, n, n, n), d = packed_output(layout, n, n, n);
    vfmt_frame fc = c->view(), fd = d->view();
    simd.convert[layout + 11](&fy, &fc);
    ref.convert[layout + 11](&fy, &fd);
    ASSERT_TRUE(same_bytes(*c, *d, false));
  }
}

INSTANTIATE_TEST_SUITE_P(Levels, AllColours,
                         ::testing::Values(uint32_t{VELA_CPU_SSE2},
                                           uint32_t{VELA_CPU_SSE2 | VELA_CPU_SSSE3}),
                         [](const auto& i) { return i.param & VELA_CPU_SSSE3 ? "ssse3" : "sse2"; });

TEST(SimdCopyPlane, EveryWidthAndStrideMatchesReference) {
  std::mt19937 rng(7);
  for (int width = 0; width <= 70; ++width) {
    for (int stride_extra : {0, 3}) {
      // The two strides always differ, so swapping them shows. Width 0 with no extra gives a
      // destination stride of 0 and an empty block, where nothing but the margins is left to
      // compare.
      const int rows = 3, ss = width + stride_extra + 1, ds = width + stride_extra;
      Block src, a, b;
      src.alloc(static_cast<size_t>(ss) * rows);
      fill_bytes(src.data(), src.len, Fill::kRandom, &rng);
      a.alloc(static_cast<size_t>(ds) * rows);
      b.alloc(static_cast<size_t>(ds) * rows);
      sse2_vfmt_copy_plane(src.data(), ss, a.data(), ds, width, rows);
      vfmt_copy_plane_c(src.data(), ss, b.data(), ds, width, rows);
      // Compares whole blocks, so bytes written between rows or into the margins fail as well as
      // wrong pixels.
      ASSERT_EQ(a.mem, b.mem) << "width " << width;
    }
  }
}

// The model kernels are the documented SSE2 arithmetic: they must give the
// Part's worked values, or checking SSE2 against them proves nothing.
struct PixelCase {
  const char* name;
  uint8_t r, g, b;
  int y, u, v;  // expected, both rows of the pair the same colour
  // True runs the level-0 table's kernel; false runs the SSE2 kernel of the same bottom-up layout.
  bool reference;
};

class RgbToYuvValues : public ::testing::TestWithParam<PixelCase> {};

// With one colour everywhere, the choice or averaging of pixels for chroma has no effect, and the
// result depends on the colour formula alone.
TEST_P(RgbToYuvValues, ConstantPicture) {
  const PixelCase& c = GetParam();
  vfmt_func_table t{};
  vfmt_fill_funcs(&t, 0);
  // The table is filled for level 0 but SSE2 kernels are called directly below, so their factors
  // are set up here by hand.
  vfmt_init_sse2_factors();
  std::mt19937 rng(1);
  for (int layout :
       {VELA_VIDEO_BGR32_UP, VELA_VIDEO_BGR24_UP, VELA_VIDEO_RGB32, VELA_VIDEO_RGB24}) {
    const bool bgr = layout == VELA_VIDEO_BGR32_UP || layout == VELA_VIDEO_BGR24_UP;
    // Only the bottom-up SSE2 kernels have a formula of their own; the top-down ones are held to
    // the reference bytes elsewhere.
    if (!c.reference && !bgr) continue;
    auto in = packed_input(layout, 18, 16, 0, 0, 0, 0, false, Fill::kZero, &rng);
    const int bpp = vela_video_bytes_per_pixel_x2(layout) / 2;
    // The fill ignores row ends, so it needs rows without padding: at 18 pixels a 24-bit row is 54
    // bytes, and any padding would shift the colour bytes of the next row.
    for (size_t i = 0; i + bpp <= in->payload.len; i += bpp) {
      in->payload.data()[i] = bgr ? c.b : c.r;
      in->payload.data()[i + 1] = c.g;
      in->payload.data()[i + 2] = bgr ? c.r : c.b;
    }
    auto out = yuv420_output(18, 16);
    vfmt_frame fi = in->view(), fo = out->view();
    vfmt_convert_fn k = t.convert[layout - 2];
    if (!c.reference)
      k = layout == VELA_VIDEO_BGR32_UP ? sse2_vfmt_bgr2yuv_bgr32_up : sse2_vfmt_bgr2yuv_bgr24_up;
    k(&fi, &fo);
    const vela_yuv420_planes p = vfmt_planes_of(&fo);
    // The probes sit at the edges of the 18x16 picture, where a tail or last-row mistake shows:
    // last column of the first luma row, first column of the last luma row, last sample of the
    // first U row, and the last V row.
    EXPECT_EQ(p.y[17], c.y) << c.name << " layout " << layout;
    EXPECT_EQ(p.y[15 * p.y_stride], c.y) << c.name << " layout " << layout;
    EXPECT_EQ(p.u[8], c.u) << c.name << " layout " << layout;
    EXPECT_EQ(p.v[7 * p.uv_stride], c.v) << c.name << " layout " << layout;
  }
}

// The values are full range: black gives Y 0 and white 255, with chroma 128 for both. Red gives Y
// 76, as 0.299 * 255 is 76.2, and V at its upper limit of 255.
INSTANTIATE_TEST_SUITE_P(Worked, RgbToYuvValues,
                         ::testing::Values(PixelCase{"RefBlack", 0, 0, 0, 0, 128, 128, true},
                                           PixelCase{"RefWhite", 255, 255, 255, 255, 128, 128,
                                                     true},
                                           PixelCase{"RefRed", 255, 0, 0, 76, 85, 255, true},
                                           PixelCase{"Sse2Black", 0, 0, 0, 0, 128, 128, false},
                                           PixelCase{"Sse2Red", 255, 0, 0, 76, 85, 255, false},
                                           PixelCase{"Sse2Blue", 0, 0, 255, 28, 255, 107, false}),
                         [](const auto& i) { return std::string(i.param.name); });

struct YuvCase {
  const char* name;
  int y, u, v;
  // Blue comes first here, unlike in PixelCase, so the initialisers below read Y, U, V, B, G, R.
  int b, g, r;
  bool reference;
};

class YuvToRgbValues : public ::testing::TestWithParam<YuvCase> {};

TEST_P(YuvToRgbValues, Pixel) {
  const YuvCase& c = GetParam();
  // The pixel functions are called without filling a function table first, so the colour tables
  // have to be prepared here.
  vfmt_init_color_tables();
  uint8_t b, g, r;
  if (c.reference)
    vfmt_yuv2bgr_pixel(c.y, c.u, c.v, &b, &g, &r);
  else
    vfmt_sse2_yuv2bgr_pixel(c.y, c.u, c.v, &b, &g, &r);
  EXPECT_EQ(b, c.b);
  EXPECT_EQ(g, c.g);
  EXPECT_EQ(r, c.r);
}

// For Y 255, U 255, V 128 blue is 255 + 225 = 480, clipped to 255, and green is 255 - 44 = 211.
// For Y 0, U 0, V 128 blue falls to -227 and is clipped to 0, while green rises to 44.
INSTANTIATE_TEST_SUITE_P(
    Worked, YuvToRgbValues,
    ::testing::Values(YuvCase{"RefBlueAboveRange", 255, 255, 128, 255, 211, 255, true},
                      YuvCase{"RefBlueBelowRange", 0, 0, 128, 0, 44, 0, true},
                      YuvCase{"RefGrey", 128, 128, 128, 128, 128, 128, true},
                      YuvCase{"Sse2BlueAboveRange", 255, 255, 128, 255, 211, 255, false},
                      YuvCase{"Sse2BlueBelowRange", 0, 0, 128, 0, 44, 0, false}),
    [](const auto& i) { return std::string(i.param.name); });

// The packed-word fast path of the reference must equal the plain formula
// B = clip(Y + floor(round(3.544 (U-128)) / 2)) etc. for every Y, U, V.
TEST(YuvToRgbReference, PackedWordEqualsFormulaEverywhere) {
  vfmt_init_color_tables();
  // Rounds exact halves upward, so -2.5 becomes -2, whereas std::round would give -3.
  auto rnd = [](double v) { return static_cast<int>(std::floor(v + 0.5)); };
  // Halves towards minus infinity. Plain division truncates towards zero: -87 / 2 is -43, while
  // half(-87) is -(88 / 2) = -44.
  auto half = [](int v) { return v >= 0 ? v / 2 : -((-v + 1) / 2); };
  for (int u = 0; u < 256; ++u)
    for (int v = 0; v < 256; ++v) {
      const int rb = rnd(3.544 * (u - 128));
      // The two green terms are rounded before they are added, and the order matters. For U = V =
      // 255 that gives -87 - 181 = -268, halved to -134; rounding the sum -268.8 once would give
      // -269 and then -135.
      const int rg = rnd(-0.688272 * (u - 128)) + rnd(-1.428272 * (v - 128));
      const int rr = rnd(2.804 * (v - 128));
      for (int y = 0; y < 256; ++y) {
        uint8_t b, g, r;
        vfmt_yuv2bgr_pixel(y, u, v, &b, &g, &r);
        ASSERT_EQ(b, vfmt_clip8(y + half(rb))) << y << " " << u << " " << v;
        ASSERT_EQ(g, vfmt_clip8(y + half(rg))) << y << " " << u << " " << v;
        ASSERT_EQ(r, vfmt_clip8(y + half(rr))) << y << " " << u << " " << v;
      }
    }
}

// A 565 word with only its R bits set reads as (248, 0, 0) in both versions.
TEST(Rgb565, RedBitsReadAs248) {
  if (!(vela_cpu_detect() & VELA_CPU_SSE2)) GTEST_SKIP() << "no SSE2";
  vfmt_func_table t{};
  vfmt_fill_funcs(&t, VELA_CPU_SSE2);
  std::mt19937 rng(1);
  // Each pair stays within one version, reference with reference and SSE2 with SSE2, because the
  // two versions' formulas may give different bytes for the same colour.
  struct Pair {
    vfmt_convert_fn k565, k32;
    int l565, l32;
  } pairs[] = {{vfmt_bgr2yuv_rgb565_c, vfmt_bgr2yuv_rgb32_c, VELA_VIDEO_RGB565, VELA_VIDEO_RGB32},
               {sse2_vfmt_bgr2yuv_rgb565_up, sse2_vfmt_bgr2yuv_bgr32_up, VELA_VIDEO_RGB565_UP,
                VELA_VIDEO_BGR32_UP}};
  for (const Pair& p : pairs) {
    auto a = packed_input(p.l565, 16, 16, 0, 0, 0, 0, false, Fill::kZero, &rng);
    // The high byte 0xf8 sets the top five bits of the word, a red of 31. Read as 31 << 3 it is
    // 248; repeating the high bits in the low ones would give 255 and fail.
    for (size_t i = 0; i < a->payload.len; i += 2) a->payload.data()[i + 1] = 0xf8;
    auto b = packed_input(p.l32, 16, 16, 0, 0, 0, 0, false, Fill::kZero, &rng);
    // Red is byte 0 of an RGB32 pixel and byte 2 of a bottom-up BGR32 pixel.
    for (size_t i = 0; i < b->payload.len; i += 4)
      b->payload.data()[i + (p.l32 == VELA_VIDEO_RGB32 ? 0 : 2)] = 248;
    auto oa = yuv420_output(16, 16), ob = yuv420_output(16, 16);
    vfmt_frame fa = a->view(), fb = b->view(), foa = oa->view(), fob = ob->view();
    p.k565(&fa, &foa);
    p.k32(&fb, &fob);
    EXPECT_TRUE(same_bytes(*oa, *ob, true)) << "layout " << p.l565;
  }
}

// Chroma siting: the reference averages the even column of both rows, the
// SSE2 version takes the odd column of the first row.
TEST(ChromaSiting, ReferenceAndSse2TakeDifferentPixels) {
  vfmt_func_table t{};
  vfmt_fill_funcs(&t, 0);
  vfmt_init_sse2_factors();
  std::mt19937 rng(1);
  struct Probe {
    int row, col;  // pixel of the picture that is changed
    bool ref_changes, sse2_changes;
  } probes[] = {
      {0, 1, false, true}, {1, 0, true, false}, {0, 0, true, false}, {1, 1, false, false}};
  // Changes one pixel of a black picture at a time and looks only at the first chroma sample,
  // which covers rows 0 and 1, columns 0 and 1. Pixel (1, 1) must matter to neither version.
  for (const Probe& pr : probes) {
    for (bool sse2 : {false, true}) {
      const vfmt_convert_fn k = sse2 ? sse2_vfmt_bgr2yuv_bgr32_up : t.convert[6];
      auto base = packed_input(VELA_VIDEO_BGR32_UP, 16, 16, 0, 0, 0, 0, false, Fill::kZero, &rng);
      auto diff = packed_input(VELA_VIDEO_BGR32_UP, 16, 16, 0, 0, 0, 0, false, Fill::kZero, &rng);
      // bottom-up: picture row r is stored row 15 - r
      uint8_t* px = diff->payload.data() + (15 - pr.row) * 64 + pr.col * 4;
      // The colour must not be grey: equal B, G and R would leave U and V at 128 and hide which
      // pixel was read. A row is 16 * 4 = 64 bytes.
      px[0] = 200, px[1] = 10, px[2] = 90;
      auto o1 = yuv420_output(16, 16), o2 = yuv420_output(16, 16);
      vfmt_frame f1 = base->view(), f2 = diff->view(), g1 = o1->view(), g2 = o2->view();
      k(&f1, &g1);
      k(&f2, &g2);
      const vela_yuv420_planes p1 = vfmt_planes_of(&g1), p2 = vfmt_planes_of(&g2);
      const bool changed = p1.u[0] != p2.u[0] || p1.v[0] != p2.v[0];
      EXPECT_EQ(changed, sse2 ? pr.sse2_changes : pr.ref_changes)
          << (sse2 ? "sse2" : "reference") << " pixel " << pr.row << "," << pr.col;
    }
  }
}

struct PairCase {
  int vh;
  bool interlaced;
  // pair is the chroma row; first and second are the picture rows that share it.
  int pair, first, second;
};

class RowPairing : public ::testing::TestWithParam<PairCase> {};

TEST_P(RowPairing, RowsAndChromaRow) {
  const PairCase& c = GetParam();
  int a, b;
  vfmt_pair_rows(c.pair, c.vh, c.interlaced, &a, &b);
  EXPECT_EQ(a, c.first);
  EXPECT_EQ(b, c.second);
  // Both rows must lead back to the pair they came from, which keeps the two functions inverse to
  // each other.
  EXPECT_EQ(vfmt_chroma_row(a, c.vh, c.interlaced), c.pair);
  EXPECT_EQ(vfmt_chroma_row(b, c.vh, c.interlaced), c.pair);
}

// Interlaced rows pair within their field, in groups of four: rows 0 and 2, then 1 and 3. With 18
// rows the last two form no full group, so pair 8 falls back to rows 16 and 17, as in a
// progressive picture.
INSTANTIATE_TEST_SUITE_P(
    Cases, RowPairing,
    ::testing::Values(PairCase{16, false, 0, 0, 1}, PairCase{16, false, 7, 14, 15},
                      PairCase{16, true, 0, 0, 2}, PairCase{16, true, 1, 1, 3},
                      PairCase{16, true, 6, 12, 14}, PairCase{16, true, 7, 13, 15},
                      PairCase{18, true, 7, 13, 15}, PairCase{18, true, 8, 16, 17},
                      PairCase{18, false, 8, 16, 17}));

// YUY2 to layout 0 and back keeps luma and the chroma of each pair's first
// row; the second row takes the first row's chroma.
TEST(Yuy2RoundTrip, SecondRowTakesFirstRowsChroma) {
  vfmt_func_table t{};
  for (uint32_t flags : {0u, static_cast<uint32_t>(VELA_CPU_SSE2)}) {
    // Leaves out just the SSE2 pass when the CPU lacks it, so the reference pass still counts.
    if (flags && !(vela_cpu_detect() & VELA_CPU_SSE2)) continue;
    vfmt_fill_funcs(&t, flags);
    for (bool il : {false, true}) {
      std::mt19937 rng(5);
      auto in = packed_input(VELA_VIDEO_YUY2, 34, 18, 0, 0, 0, 0, il, Fill::kRandom, &rng);
      auto mid = yuv420_output(34, 18);
      // yuv420_output takes no interlaced flag, so it is set by hand. Otherwise the way back would
      // pair rows 0 and 1 where the way in paired 0 and 2.
      mid->info.interlaced = il;
      auto back = packed_output(VELA_VIDEO_YUY2, 34, 18, 34);
      vfmt_frame fi = in->view(), fm = mid->view(), fb = back->view();
      t.convert[3](&fi, &fm);
      t.convert[16](&fm, &fb);
      for (int r = 0; r < 18; ++r) {
        int src_row, second;
        // Finds the first row of the pair that r belongs to. Interlaced, r = 2 has chroma row 0,
        // whose rows are 0 and 2, so its chroma comes from row 0. The second row is not needed.
        vfmt_pair_rows(vfmt_chroma_row(r, 18, il), 18, il, &src_row, &second);
        for (int c = 0; c < 68; ++c) {
          const uint8_t got = back->payload.data()[r * 68 + c];
          // In YUY2 the odd bytes are chroma and the even ones luma, and a row of 34 pixels is 68
          // bytes.
          const uint8_t want =
              (c & 1) ? in->payload.data()[src_row * 68 + c] : in->payload.data()[r * 68 + c];
          ASSERT_EQ(got, want) << "row " << r << " byte " << c << " interlaced " << il << " flags "
                               << flags;
        }
      }
    }
  }
}

}  // namespace

namespace {

// crop_top counts rows from the top of the picture in both versions, also
// when it differs from crop_bottom: each stored row is one grey level, and
// picture row r must come from stored row height - 1 - crop_top - r.
TEST(BottomUp, CropTopCountsFromTheTopInBothVersions) {
  using namespace vfmt_test;
  vfmt_func_table t{};
  for (uint32_t flags : {0u, static_cast<uint32_t>(VELA_CPU_SSE2)}) {
    if (flags && !(vela_cpu_detect() & VELA_CPU_SSE2)) continue;
    vfmt_fill_funcs(&t, flags);
    for (int layout : {VELA_VIDEO_BGR32_UP, VELA_VIDEO_BGR24_UP}) {
      std::mt19937 rng(1);
      // Crops of 6 above and 2 below make 24 stored rows. They have to differ, or mixing them up
      // would give the same picture.
      auto in = packed_input(layout, 16, 16, 0, 6, 0, 2, false, Fill::kZero, &rng);
      const int bpp = vela_video_bytes_per_pixel_x2(layout) / 2;
      const int rows = in->info.height, pitch = 16 * bpp;
      // The greys run from 4 to 188, so they fit a byte, and neighbouring rows are 8 apart, well
      // beyond the tolerance of 1 used below.
      for (int s = 0; s < rows; ++s)
        std::memset(in->payload.data() + s * pitch, 8 * s + 4, static_cast<size_t>(pitch));
      auto out = yuv420_output(16, 16);
      vfmt_frame fi = in->view(), fo = out->view();
      t.convert[layout - 2](&fi, &fo);
      const vela_yuv420_planes p = vfmt_planes_of(&fo);
      for (int r = 0; r < 16; ++r) {
        // Picture row 0 is stored row 24 - 1 - 6 = 17, grey 140. Counting crop_top from the wrong
        // end would take stored row 21, grey 172.
        const int grey = 8 * (rows - 1 - 6 - r) + 4;
        EXPECT_NEAR(p.y[r * p.y_stride + 5], grey, 1)
            << "layout " << layout << " row " << r << " flags " << flags;
      }
    }
  }
}

}  // namespace
