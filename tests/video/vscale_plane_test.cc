// White-box tests of the plane scaler: positions, phases, decimation and pass
// order from the worked examples, and both versions against an independent
// scalar model of their own rounding, with 0x99 sentinels around the output
// and a source buffer that ends exactly at the last sample it may read.
#include "modules/video/vscale_plane.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace {

void* test_alloc(void*, size_t size) {
  void* p = std::aligned_alloc(64, (size + 63) & ~size_t{63});
  if (p) std::memset(p, 0, size);
  return p;
}

// A scaler is a single block from test_alloc, so std::free is its whole cleanup. Copying is
// deleted because two owners would free that block twice.
struct scaler_ptr {
  vscale_plane_scaler* s = nullptr;
  explicit scaler_ptr(vscale_plane_scaler* p) : s(p) {}
  ~scaler_ptr() { std::free(s); }
  scaler_ptr(const scaler_ptr&) = delete;
  scaler_ptr& operator=(const scaler_ptr&) = delete;
};

// ssse3: the SSSE3 scaling entry on scalers of the SSE2 builder, the SSE2 bytes.
enum class version { reference, sse2, ssse3 };
const char* name_of(version v) {
  return v == version::reference ? "ref" : v == version::sse2 ? "sse2" : "ssse3";
}

// The strides are fixed at build time, so the buffers later given to scale must use the same ones.
vscale_plane_scaler* build(version v, int sw, int sh, int dw, int dh, int ss, int ds) {
  return v == version::reference
             ? vscale_plane_build_c(test_alloc, nullptr, sw, sh, dw, dh, ss, ds)
             : sse2_vscale_plane_build(test_alloc, nullptr, sw, sh, dw, dh, ss, ds);
}
void scale(version v, vscale_plane_scaler* s, const uint8_t* src, uint8_t* dst) {
  if (v == version::reference)
    vscale_plane_scale(s, src, dst);
  else if (v == version::sse2)
    sse2_vscale_plane_scale(s, src, dst);
  else
    ssse3_vscale_plane_scale(s, src, dst);
}

// ---------------------------------------------------------------- the model
// Whole-plane halving and direct filtering, written from the formulas with
// floating-point position arithmetic instead of the scaler's integer shifts.
struct plane {
  int w = 0, h = 0;
  std::vector<int> px;
  int& at(int x, int y) { return px[static_cast<size_t>(y) * w + x]; }
};

// The two outer taps share weight w[0], which therefore counts twice in the sum of 64. A sum of
// 6440 is 100.6 in sample units: with round_half it gives 6472 / 64, so 101, without it 100.
// Results outside 0..255 are clamped.
int model_filter(int m1, int c0, int p1, int p2, const int16_t* w, bool round_half) {
  const int v = (m1 + p2) * w[0] + c0 * w[1] + p1 * w[2];
  const int r = static_cast<int>(std::floor((v + (round_half ? 32 : 0)) / 64.0));
  return r < 0 ? 0 : r > 255 ? 255 : r;
}

// The position in sixteenths is truncated toward zero, then split with floor so the phase lands in
// 0..15. For 9 to 30 and i = 1 it is -0.8, which becomes 0 and phase 0; rounding down would give
// phase 15. The base is held to 1..n_src - 3 so the taps base - 1 to base + 2 stay inside the
// plane, and the phase is left as it was.
void model_pos(int i, int n_src, int n_dst, int* base, int* phase) {
  const double a = std::trunc(16.0 * ((2.0 * i + 1) * n_src - n_dst) / (2.0 * n_dst));
  const double b = std::floor(a / 16.0);
  *phase = static_cast<int>(a - 16.0 * b);
  *base = static_cast<int>(std::min(std::max(b, 1.0), n_src - 3.0));
}

plane model_hpass(plane& p, int dw, bool round_half) {
  plane o{dw, p.h, std::vector<int>(static_cast<size_t>(dw) * p.h)};
  for (int y = 0; y < p.h; ++y) {
    // The first and last columns are copies, not filter results, so the loop below covers 1 to dw
    // - 2.
    o.at(0, y) = p.at(0, y);
    o.at(dw - 1, y) = p.at(p.w - 1, y);
    for (int i = 1; i < dw - 1; ++i) {
      int b, ph;
      model_pos(i, p.w, dw, &b, &ph);
      o.at(i, y) = model_filter(p.at(b - 1, y), p.at(b, y), p.at(b + 1, y), p.at(b + 2, y),
                                vscale_filter_weights[ph], round_half);
    }
  }
  return o;
}

plane model_vpass(plane& p, int dh, bool round_half) {
  plane o{p.w, dh, std::vector<int>(static_cast<size_t>(p.w) * dh)};
  for (int x = 0; x < p.w; ++x) {
    // Same rule as for columns: the top and bottom rows are copied and the filter fills the rows
    // between them.
    o.at(x, 0) = p.at(x, 0);
    o.at(x, dh - 1) = p.at(x, p.h - 1);
    for (int i = 1; i < dh - 1; ++i) {
      int b, ph;
      model_pos(i, p.h, dh, &b, &ph);
      o.at(x, i) = model_filter(p.at(x, b - 1), p.at(x, b), p.at(x, b + 1), p.at(x, b + 2),
                                vscale_filter_weights[ph], round_half);
    }
  }
  return o;
}

// Halves rows first, then columns, then runs the two filter passes. The order of halving shows in
// the bytes because each average is rounded: for rows (1, 1) and (0, 2), rounding down, rows first
// gives 0 and columns first gives 1.
plane model_scale(const uint8_t* src, int stride, int sw, int sh, int dw, int dh, version v) {
  const bool sse2 = v != version::reference;
  plane p{sw, sh, std::vector<int>(static_cast<size_t>(sw) * sh)};
  for (int y = 0; y < sh; ++y)
    for (int x = 0; x < sw; ++x) p.at(x, y) = src[static_cast<size_t>(y) * stride + x];
  auto avg = [sse2](int a, int b) { return (a + b + (sse2 ? 1 : 0)) / 2; };
  // An odd last row has no partner and is dropped, so 21 rows become 10. Halving goes on while the
  // height is at least twice the target; with a target of 16, 31 rows stay as they are.
  while (p.h >= 2 * dh) {
    plane q{p.w, p.h / 2, std::vector<int>(static_cast<size_t>(p.w) * (p.h / 2))};
    for (int y = 0; y < q.h; ++y)
      for (int x = 0; x < q.w; ++x) q.at(x, y) = avg(p.at(x, 2 * y), p.at(x, 2 * y + 1));
    p = std::move(q);
  }
  while (p.w >= 2 * dw) {
    plane q{p.w / 2, p.h, std::vector<int>(static_cast<size_t>(p.w / 2) * p.h)};
    for (int y = 0; y < q.h; ++y)
      for (int x = 0; x < q.w; ++x) q.at(x, y) = avg(p.at(2 * x, y), p.at(2 * x + 1, y));
    p = std::move(q);
  }
  const bool round_half = !sse2;
  // The left side is the size of the intermediate plane when the vertical pass goes first, the
  // right side when the horizontal one does. For 100x400 to 200x100 the plane is 100x100 after
  // halving, so 10000 < 20000 and the vertical pass runs first. The order matters because each
  // pass rounds and clamps.
  if (static_cast<long>(dh) * p.w >= static_cast<long>(dw) * p.h) {
    plane t = model_hpass(p, dw, round_half);
    return model_vpass(t, dh, round_half);
  }
  plane t = model_vpass(p, dh, round_half);
  return model_hpass(t, dw, round_half);
}

// ---------------------------------------------------------------- fixtures
constexpr uint8_t kSentinel = 0x99;
constexpr int kMargin = 24;  // sentinel columns right of each row and rows below

enum class content { random, extremes, gradient };

// The source ends exactly after its last visible sample, so an over-read shows
// under AddressSanitizer.
std::vector<uint8_t> make_source(int sw, int sh, int stride, content c, uint32_t seed) {
  // The last row has no padding: 16x16 with 3 padding columns takes 19 * 15 + 16 = 301 bytes, not
  // 304. Padding between the rows stays zero.
  std::vector<uint8_t> src(static_cast<size_t>(stride) * (sh - 1) + sw);
  // mt19937 gives the same sequence for a seed everywhere, so the seed in the failure trace is
  // enough to rebuild the picture.
  std::mt19937 rng(seed);
  for (int y = 0; y < sh; ++y)
    for (int x = 0; x < sw; ++x) {
      uint8_t v;
      switch (c) {
        case content::random:
          v = static_cast<uint8_t>(rng());
          break;
        case content::extremes:
          // A checkerboard of 0 and 255 puts the largest possible step between all direct
          // neighbours, which drives the filter sums and averages to their limits.
          v = ((x ^ y) & 1) ? 255 : 0;
          break;
        default:
          v = static_cast<uint8_t>((x * 7 + y * 3) & 255);
          break;
      }
      src[static_cast<size_t>(y) * stride + x] = v;
    }
  return src;
}

struct size_case {
  int sw, sh, dw, dh;
  int src_pad;  // source stride - source width
};

// Also serves as the gtest parameter name, so it uses only letters, digits and underscores and
// must differ between cases, as in 16x16_to_64x64_pad3.
std::string case_name(const size_case& c) {
  return std::to_string(c.sw) + "x" + std::to_string(c.sh) + "_to_" + std::to_string(c.dw) + "x" +
         std::to_string(c.dh) + (c.src_pad ? "_pad" + std::to_string(c.src_pad) : "");
}

// Runs one version on one case and compares every output sample with the
// model, and every sentinel byte.
void check_against_model(version v, const size_case& c, content kind, uint32_t seed) {
  SCOPED_TRACE(std::string(name_of(v)) + " " + case_name(c) + " seed " + std::to_string(seed));
  const int ss = c.sw + c.src_pad;
  const int ds = c.dw + kMargin;
  std::vector<uint8_t> src = make_source(c.sw, c.sh, ss, kind, seed);
  std::vector<uint8_t> dst(static_cast<size_t>(ds) * (c.dh + kMargin), kSentinel);
  scaler_ptr s(build(v, c.sw, c.sh, c.dw, c.dh, ss, ds));
  ASSERT_NE(s.s, nullptr);
  scale(v, s.s, src.data(), dst.data());
  plane want = model_scale(src.data(), ss, c.sw, c.sh, c.dw, c.dh, v);
  int bad = 0;
  // Both loops stop after five mismatches, since one wrong phase can spoil a whole plane of up to
  // 4096x4096 samples.
  for (int y = 0; y < c.dh + kMargin && bad < 5; ++y)
    for (int x = 0; x < ds && bad < 5; ++x) {
      const int got = dst[static_cast<size_t>(y) * ds + x];
      const int exp = (x < c.dw && y < c.dh) ? want.at(x, y) : kSentinel;
      if (got != exp) {
        ADD_FAILURE() << "sample (" << x << "," << y << ") got " << got << " want " << exp
                      << (x < c.dw && y < c.dh ? "" : " (sentinel)");
        ++bad;
      }
    }
}

// Sides run from 8 to 4096. The list mixes equal sizes, pure halvings, odd sizes that lose a
// sample (33x21 to 16x10), changes along one axis, and strides wider than the row.
const size_case kSizeCases[] = {
    {16, 16, 16, 16, 0},        {16, 16, 32, 32, 0},
    {16, 16, 64, 64, 3},        {32, 32, 16, 16, 0},
    {18, 18, 8, 8, 0},          {20, 36, 10, 18, 5},
    {640, 360, 1280, 720, 0},   {1280, 720, 640, 360, 0},
    {1920, 1080, 1280, 720, 0}, {1280, 720, 854, 480, 7},
    {352, 288, 176, 144, 0},    {176, 144, 352, 288, 0},
    {100, 60, 30, 94, 1},       {30, 94, 100, 60, 0},
    {4096, 16, 16, 16, 0},      {16, 4096, 16, 16, 0},
    {4096, 4096, 16, 16, 0},    {16, 16, 4096, 4096, 0},
    {4096, 2160, 1366, 768, 0}, {2050, 1030, 9, 9, 2},
    {1000, 8, 8, 1000, 0},      {8, 8, 8, 8, 0},
    {9, 11, 13, 8, 0},          {3000, 600, 700, 150, 0},
    {33, 21, 16, 10, 1},        {64, 20, 32, 20, 0},
    {20, 64, 20, 32, 3},        {64, 64, 16, 16, 0},
    {128, 40, 32, 30, 0},       {40, 128, 30, 32, 0},
    {100, 40, 100, 23, 2},      {40, 100, 23, 100, 0},
    {40, 30, 80, 60, 0},        {41, 31, 82, 62, 5},
    {30, 40, 30, 80, 0},        {1920, 1080, 960, 540, 0},
};

class PlaneScalerVsModel : public ::testing::TestWithParam<size_case> {};

TEST_P(PlaneScalerVsModel, ReferenceMatchesItsRounding) {
  check_against_model(version::reference, GetParam(), content::random, 1);
  check_against_model(version::reference, GetParam(), content::extremes, 2);
}

TEST_P(PlaneScalerVsModel, Sse2MatchesItsRoundingAndStaysInBounds) {
  check_against_model(version::sse2, GetParam(), content::random, 3);
  check_against_model(version::sse2, GetParam(), content::extremes, 4);
  check_against_model(version::sse2, GetParam(), content::gradient, 5);
}

TEST_P(PlaneScalerVsModel, Ssse3MatchesTheSse2Rounding) {
  // The SSSE3 entry can run only where the CPU has those instructions. It is held to the model of
  // the SSE2 rounding, so both entries must give the same bytes.
  if (!(vela_cpu_detect() & VELA_CPU_SSSE3)) GTEST_SKIP() << "no SSSE3";
  check_against_model(version::ssse3, GetParam(), content::random, 6);
  check_against_model(version::ssse3, GetParam(), content::extremes, 7);
}

INSTANTIATE_TEST_SUITE_P(Sizes, PlaneScalerVsModel, ::testing::ValuesIn(kSizeCases),
                         [](const auto& info) { return case_name(info.param); });

// Weights sum to 64 and both roundings are exact for constants.
// The exact ratios run as single passes (the cases above hold their bytes).
TEST(PlaneScaler, ExactRatiosRunFused) {
  // The plan follows from the ratio of both axes. A four-fold reduction both ways needs only
  // picks; 40x128 to 30x32 is exact in height alone and picks rows, while 40x30 to 80x45 doubles
  // the width but not the height and so needs both passes.
  const struct {
    int sw, sh, dw, dh;
    vscale_plan plan;
  } cases[] = {
      {1920, 1080, 960, 540, VSCALE_HALF},
      {33, 21, 16, 10, VSCALE_HALF},
      {64, 20, 32, 20, VSCALE_HALF},
      {64, 64, 16, 16, VSCALE_PICKS},
      {960, 540, 1920, 1080, VSCALE_DOUBLE},
      {40, 30, 80, 60, VSCALE_DOUBLE},
      {40, 100, 23, 100, VSCALE_ROW_PICKS},
      {40, 128, 30, 32, VSCALE_ROW_PICKS},
      {100, 40, 100, 23, VSCALE_COLUMN_PICKS},
      {30, 40, 30, 80, VSCALE_COLUMN_PICKS},
      {1920, 1080, 1280, 720, VSCALE_TWO_PASSES},
      {40, 30, 80, 45, VSCALE_TWO_PASSES},
  };
  for (const auto& c : cases) {
    vscale_plane_scaler* s =
        sse2_vscale_plane_build(test_alloc, nullptr, c.sw, c.sh, c.dw, c.dh, c.sw, c.dw);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->fused, c.plan) << c.sw << "x" << c.sh << " -> " << c.dw << "x" << c.dh;
    std::free(s);
  }
}

TEST(PlaneScaler, ConstantPlaneStaysConstant) {
  const size_case cases[] = {{16, 16, 4096, 4096, 0},    {4096, 4096, 16, 16, 0},
                             {1920, 1080, 1280, 720, 0}, {640, 360, 1280, 720, 0},
                             {90, 30, 32, 100, 0},       {2048, 2048, 8, 8, 0}};
  // For a constant 255 the filter sum is 64 * 255 = 16320; adding 32 gives 255.5 in sample units,
  // which still rounds down to 255. Pair averages keep a constant too, so any changed sample means
  // a wrong weight or a read from outside the picture.
  for (const size_case& c : cases)
    for (version v : {version::reference, version::sse2})
      for (int value : {0, 1, 128, 254, 255}) {
        SCOPED_TRACE(std::string(name_of(v)) + " " + case_name(c) + " value " +
                     std::to_string(value));
        std::vector<uint8_t> src(static_cast<size_t>(c.sw) * c.sh, static_cast<uint8_t>(value));
        std::vector<uint8_t> dst(static_cast<size_t>(c.dw) * c.dh, kSentinel);
        scaler_ptr s(build(v, c.sw, c.sh, c.dw, c.dh, c.sw, c.dw));
        ASSERT_NE(s.s, nullptr);
        scale(v, s.s, src.data(), dst.data());
        size_t off = 0;
        while (off < dst.size() && dst[off] == value) ++off;
        EXPECT_EQ(off, dst.size()) << "first change at sample " << off;
      }
}

// ------------------------------------------------------- worked examples
struct position_case {
  int n_src, i, n_dst, base, phase;
};

TEST(PlaneScaler, PositionsAndPhasesOfTheWorkedExamples) {
  // n_src counts the samples left after halving. The position is A = 16 * ((2i + 1) * n_src -
  // n_dst) / (2 * n_dst); in the first row that is 16 * (27 - 8) / 16 = 19, so base 1 and phase 3.
  const position_case cases[] = {
      {9, 1, 8, 1, 3},      // 18 -> 8 after one halving: A = 19
      {16, 1, 64, 1, 14},   // 16 -> 64: A = -2, base raised to 1, phase kept
      {640, 1, 640, 1, 0},  // 1280 -> 640 after one halving: A = 16 i
      {640, 637, 640, 637, 0}, {640, 638, 640, 637, 0},  // base held at e - 3
      {8, 6, 8, 5, 0},                                   // 16 -> 8: output 6 repeats pair average 5
      {16, 30, 32, 13, 12},                              // 2x up: A = 236, base 14 held at e - 3
      {16, 2, 32, 1, 12},                                // A = 12: base 0 raised to 1
  };
  for (const position_case& c : cases) {
    // Neither result can be -1, so an output that was not written shows up as a mismatch.
    int base = -1, phase = -1;
    vscale_position(c.i, c.n_src, c.n_dst, &base, &phase);
    EXPECT_EQ(base, c.base) << c.n_src << "->" << c.n_dst << " i " << c.i;
    EXPECT_EQ(phase, c.phase) << c.n_src << "->" << c.n_dst << " i " << c.i;
  }
}

struct decimation_case {
  int n_src, n_dst, factor, n_dec;
};

TEST(PlaneScaler, DecimationHalvesWhileAtLeastTwiceTheDestination) {
  // 15 is below twice 8 and is not halved. 4095 goes through 2047, 1023, 511, 255, 127 and 63 to
  // 31, seven halvings and so factor 128; the samples past 31 * 128 = 3968 do not count.
  const decimation_case cases[] = {
      {16, 8, 2, 8},       {18, 8, 2, 9},       {15, 8, 1, 15},
      {1280, 640, 2, 640}, {4096, 16, 256, 16}, {1920, 1280, 1, 1920},
      {16, 64, 1, 16},     {4095, 16, 128, 31}, {2048, 8, 256, 8},
  };
  for (const decimation_case& c : cases) {
    int f = 0, e = 0;
    vscale_decimation(c.n_src, c.n_dst, &f, &e);
    EXPECT_EQ(f, c.factor) << c.n_src << "->" << c.n_dst;
    EXPECT_EQ(e, c.n_dec) << c.n_src << "->" << c.n_dst;
  }
}

struct order_case {
  int sw, sh, dw, dh;
  bool h_first;
  int inter_stride, first_stride;
};

// The intermediate plane is the smaller of dw x g and e x dh; ties go
// horizontal first.
TEST(PlaneScaler, PassOrderKeepsTheIntermediatePlaneSmaller) {
  // The intermediate plane is dw wide when the horizontal pass goes first, otherwise as wide as
  // the decimated source. Widths of 100 get stride 112, the next multiple of 16. The first pass
  // reads the decimated plane, or the source at its own stride when nothing is halved, as with
  // 1920 in the last row.
  const order_case cases[] = {
      {1280, 720, 640, 360, true, 640, 640},   // tie after halving both ways
      {640, 360, 1280, 720, true, 1280, 640},  // tie, no decimation: source stride
      {100, 400, 200, 100, false, 112, 112},   // e x dh = 10000 < dw x g = 20000
      {400, 100, 100, 200, true, 112, 112},   {1920, 1080, 1280, 720, true, 1280, 1920},
  };
  for (const order_case& c : cases) {
    vscale_plane_scaler geo;
    vscale_plane_layout l;
    ASSERT_TRUE(vscale_plane_plan(&geo, c.sw, c.sh, c.dw, c.dh, c.sw, c.dw, false, &l));
    const int64_t hv = int64_t{c.dw} * geo.dec_height, vh = int64_t{geo.dec_width} * c.dh;
    EXPECT_EQ(geo.h_first != 0, c.h_first)
        << c.sw << "x" << c.sh << " dw*g " << hv << " e*dh " << vh;
    EXPECT_EQ(geo.inter_stride, c.inter_stride) << c.sw << "x" << c.sh;
    EXPECT_EQ(geo.first_stride, c.first_stride) << c.sw << "x" << c.sh;
  }
}

// 16 -> 8 decimates by 2 and filters with phase 0: outputs are the pair
// averages, output 6 repeats pair 5. Alternating 0/255 pairs average to 127
// in the reference and 128 in the SSE2 version.
TEST(PlaneScaler, PairAveragesRoundDownInReferenceUpInSse2) {
  const uint8_t row[16] = {0, 255, 10, 21, 30, 30, 255, 254, 1, 2, 100, 201, 7, 9, 50, 53};
  std::vector<uint8_t> src(16 * 16);
  // All rows are equal, so vertical averaging and repeated rows leave the values alone and only
  // the horizontal arithmetic shows.
  for (int y = 0; y < 16; ++y) std::memcpy(&src[y * 16], row, 16);
  for (version v : {version::reference, version::sse2}) {
    const int up = v == version::sse2;
    uint8_t want[8];
    for (int k = 0; k < 8; ++k)
      want[k] = static_cast<uint8_t>((row[2 * k] + row[2 * k + 1] + up) >> 1);
    // Base 6 is held at 8 - 3 = 5, so column 6 shows the pair (100, 201), 150 or 151, instead of
    // (7, 9). Column 7 is the copied edge and keeps its own pair, 51 or 52.
    want[6] = want[5];
    std::vector<uint8_t> dst(8 * 8);
    scaler_ptr s(build(v, 16, 16, 8, 8, 16, 8));
    ASSERT_NE(s.s, nullptr);
    scale(v, s.s, src.data(), dst.data());
    for (int y = 0; y < 8; ++y)
      for (int x = 0; x < 8; ++x)
        ASSERT_EQ(dst[y * 8 + x], want[x]) << name_of(v) << " at " << x << "," << y;
    EXPECT_EQ(dst[0], up ? 128 : 127) << name_of(v);
  }
}

// With no decimation the corners and the first and last column and row copy
// the source's edges: the filters run between them.
TEST(PlaneScaler, EdgeRowsAndColumnsCopyTheSourceEdges) {
  for (version v : {version::reference, version::sse2}) {
    const int sw = 16, sh = 16, dw = 32, dh = 32;
    std::vector<uint8_t> src = make_source(sw, sh, sw, content::random, 9);
    std::vector<uint8_t> dst(dw * dh);
    scaler_ptr s(build(v, sw, sh, dw, dh, sw, dw));
    ASSERT_NE(s.s, nullptr);
    scale(v, s.s, src.data(), dst.data());
    // A corner is an edge in both passes, so no filter or rounding touches it and both versions
    // must return the source byte itself.
    EXPECT_EQ(dst[0], src[0]) << name_of(v);
    EXPECT_EQ(dst[dw - 1], src[sw - 1]) << name_of(v);
    EXPECT_EQ(dst[(dh - 1) * dw], src[(sh - 1) * sw]) << name_of(v);
    EXPECT_EQ(dst[dh * dw - 1], src[sh * sw - 1]) << name_of(v);
  }
}

// The source ends right after 20 samples of its last row, so copying whole 37-byte strides would
// read past it. Four sentinel columns and one sentinel row show a write that goes too far.
TEST(PlaneScaler, CopyMovesDestinationSizedRowsBetweenStrides) {
  const int w = 20, h = 18, ss = 37, ds = 24;
  std::vector<uint8_t> src = make_source(w, h, ss, content::random, 11);
  std::vector<uint8_t> dst(static_cast<size_t>(ds) * (h + 1), kSentinel);
  scaler_ptr s(vscale_plane_build_c(test_alloc, nullptr, w, h, w, h, ss, ds));
  ASSERT_NE(s.s, nullptr);
  vscale_plane_copy(s.s, src.data(), dst.data());
  for (int y = 0; y <= h; ++y)
    for (int x = 0; x < ds; ++x)
      ASSERT_EQ(dst[y * ds + x], (x < w && y < h) ? src[y * ss + x] : kSentinel) << x << "," << y;
}

void* failing_alloc(void*, size_t) {
  return nullptr;
}

// A builder has to pass the allocator's null on as its own result, before it writes anything into
// the scaler.
TEST(PlaneScaler, FailedAllocationGivesNoScaler) {
  EXPECT_EQ(vscale_plane_build_c(failing_alloc, nullptr, 64, 64, 32, 32, 64, 32), nullptr);
  EXPECT_EQ(sse2_vscale_plane_build(failing_alloc, nullptr, 64, 64, 32, 32, 64, 32), nullptr);
}

}  // namespace
