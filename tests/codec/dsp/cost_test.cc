// Cost metrics at every CPU level against a direct model (the Hadamard
// transform as a matrix product), with the totals above 65,535 that 16-bit
// partial sums would wrap.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <random>

#include "codec/dsp/tables.h"
#include "tests/codec/dsp/kernel_levels.h"

namespace {

// The tests fill a context with source and prediction samples, call a kernel through the satd or
// sad table of each CPU level, and compare its cost with a model or a total worked out by hand.
// Some kernels also leave costs in the context, and those are checked after the call. Source rows
// are 16 apart and prediction rows 32. part_ofs selects the source part as 16 * y + x, while pred
// already points at that part's first prediction sample. The context is reused across levels and
// trials, so a value set for one call stays in force until it is overwritten.
constexpr int kStride = 32;

// (sum of |H D H|) / 2 of a 4x4 block, H the unnormalised Hadamard matrix.
int model_satd4x4(const int d[4][4]) {
  // H is symmetric, so the same table serves on both sides of D. Reordering its rows would only
  // move coefficients around, not change the sum of their magnitudes.
  static const int H[4][4] = {{1, 1, 1, 1}, {1, 1, -1, -1}, {1, -1, -1, 1}, {1, -1, 1, -1}};
  int sum = 0;
  for (int i = 0; i < 4; i++)
    for (int j = 0; j < 4; j++) {
      int c = 0;
      for (int a = 0; a < 4; a++)
        for (int b = 0; b < 4; b++) c += H[i][a] * d[a][b] * H[b][j];
      sum += std::abs(c);
    }
  // The halving loses nothing: all 16 coefficients have the parity of the sum of d, so their total
  // is even.
  return sum / 2;
}

// SATD of a w x h area at (x0, y0) of src against pred (rows 32 apart).
int model_satd(const uint8_t* src, const uint8_t* pred, int x0, int y0, int w, int h) {
  int total = 0;
  for (int by = 0; by < h; by += 4)
    for (int bx = 0; bx < w; bx += 4) {
      int d[4][4];
      for (int y = 0; y < 4; y++)
        for (int x = 0; x < 4; x++)
          d[y][x] = src[16 * (y0 + by + y) + x0 + bx + x] - pred[kStride * (by + y) + bx + x];
      total += model_satd4x4(d);
    }
  return total;
}

// Differences of +-255 whose Hadamard coefficients are all +-1020 in every
// 4x4 block: each block's SATD is 16 x 1020 / 2 = 8,160.
void fill_bent(h264_mb_ctx* c, uint8_t* pred) {
  for (int y = 0; y < 16; y++)
    for (int x = 0; x < 16; x++) {
      // Only the low two bits of x and y matter, so the sign pattern repeats in every 4x4 block.
      // Its 16 signs correlate with each Hadamard basis pattern to exactly +-4, which gives 4 x
      // 255 = 1020 for each coefficient.
      bool neg = (((x >> 1) & (y >> 1)) ^ (x & y)) & 1;
      c->src[16 * y + x] = neg ? 0 : 255;
      pred[kStride * y + x] = neg ? 255 : 0;
    }
}

struct total_case {
  const char* name;
  int slot;  // index into t.satd
  int want;
};
class SatdTotal : public ::testing::TestWithParam<total_case> {};

TEST_P(SatdTotal, FullWidthOnTheLargestPattern) {
  const total_case tc = GetParam();
  auto ctx = make_ctx();
  // Slot 0 reports its quadrant costs through me_cache, so it must point at a state before the
  // call.
  ctx->me_cache = &ctx->me_states[0];
  for (const level_table& lt : level_tables()) {
    // Slot 6 is given its prediction in the right half of the 32-byte scratch rows, the other
    // slots in the left half.
    fill_bent(ctx.get(), tc.slot == 6 ? ctx->scratch + 16 : ctx->scratch);
    ctx->pred = ctx->scratch;
    ctx->part_ofs = 0;
    int got = lt.t.satd[tc.slot](ctx.get());
    // For slot 6 the total is taken from quad_cost, and the returned value is not checked.
    if (tc.slot == 6) got = ctx->quad_cost;
    EXPECT_EQ(got, tc.want) << lt.level.name;
    if (tc.slot == 0 || tc.slot == 6)
      for (int k = 0; k < 4; k++) {
        int q = tc.slot == 0 ? ctx->me_cache->quad_min[k].satd : ctx->quad_costs[k];
        EXPECT_EQ(q, 4 * 8160) << lt.level.name << " quadrant " << k;
      }
  }
}

// Each total is 8,160 times the number of 4x4 blocks covered: 16 blocks give 130,560, 8 give
// 65,280 and 4 give 32,640.
INSTANTIATE_TEST_SUITE_P(
    Slots, SatdTotal,
    ::testing::Values(total_case{"Split", 0, 130560}, total_case{"Whole", 1, 130560},
                      total_case{"Half", 2, 65280}, total_case{"Tall", 3, 65280},
                      total_case{"Quadrant", 4, 32640}, total_case{"Chroma", 5, 65280},
                      total_case{"Quads", 6, 130560}),
    [](const auto& info) { return std::string(info.param.name); });

// Random blocks at every partition offset against the model.
TEST(Satd, MatchesTheMatrixModelAtEveryOffset) {
  auto ctx = make_ctx();
  ctx->me_cache = &ctx->me_states[0];
  std::mt19937 rng(3);
  struct area {
    int slot, w, h;
    std::vector<int> offsets;
  };
  // Offsets are 16 * y + x in the source: 136 is column 8 of row 8, which the model gets back as
  // 136 & 15 and 136 >> 4.
  const area areas[] = {{1, 16, 16, {0}},
                        {2, 16, 8, {0, 128}},
                        {3, 8, 16, {0, 8}},
                        {4, 8, 8, {0, 8, 128, 136}},
                        {5, 16, 8, {0}}};
  for (const level_table& lt : level_tables()) {
    for (int trial = 0; trial < 300; trial++) {
      // Every third trial uses the full range. The others stay within 1 to 40 of a base shared by
      // source and window, so small differences are covered too.
      int amp = trial % 3 == 0 ? 255 : 1 + static_cast<int>(rng() % 40);
      int base = static_cast<int>(rng() % 256);
      for (auto& s : ctx->src)
        s = static_cast<uint8_t>(
            std::clamp<int>(base + static_cast<int>(rng() % (2 * amp + 1)) - amp, 0, 255));
      // The window belongs to state 1, while me_cache points at state 0, so quadrant results do
      // not land in the samples. Starting at column 15 at most, a 16-wide block ends at column 30
      // of 32.
      uint8_t* window = &ctx->me_states[1].win[0].full()[0][0];
      for (int i = 0; i < 32 * 32; i++)
        window[i] = static_cast<uint8_t>(
            std::clamp<int>(base + static_cast<int>(rng() % (2 * amp + 1)) - amp, 0, 255));
      ctx->pred = window + rng() % 16;  // any column of a search window
      for (const area& a : areas)
        for (int ofs : a.offsets) {
          ctx->part_ofs = ofs;
          int want = model_satd(ctx->src, ctx->pred, ofs & 15, ofs >> 4, a.w, a.h);
          ASSERT_EQ(lt.t.satd[a.slot](ctx.get()), want)
              << lt.level.name << " slot " << 319 + a.slot << " offset " << ofs;
        }
      // part_ofs is 0 here because the last area in the list has only offset 0; reordering the
      // areas could change that.
      int want16 = model_satd(ctx->src, ctx->pred, 0, 0, 16, 16);
      ASSERT_EQ(lt.t.satd[0](ctx.get()), want16) << lt.level.name;
      // Bit 0 of k selects the right half and bit 1 the lower half, so quadrant 3 starts at 8 + 8
      // * 32 = 264 in the prediction.
      for (int k = 0; k < 4; k++)
        ASSERT_EQ(ctx->me_cache->quad_min[k].satd,
                  model_satd(ctx->src, ctx->pred + 8 * (k & 1) + 8 * kStride * (k >> 1),
                             8 * (k & 1), 8 * (k >> 1), 8, 8))
            << lt.level.name << " quadrant " << k;
    }
  }
}

// intra4x4_all leaves mode m in the square of 4x4 block m (12 rows of 32).
TEST(Satd, IntraAllModesReadEachModesSquare) {
  auto ctx = make_ctx();
  std::mt19937 rng(5);
  for (const level_table& lt : level_tables()) {
    for (int trial = 0; trial < 100; trial++) {
      for (auto& s : ctx->src) s = static_cast<uint8_t>(rng());
      for (int i = 0; i < 12 * kStride; i++) ctx->scratch[i] = static_cast<uint8_t>(rng());
      // With 100 trials, each of the 16 source block positions comes up at least six times.
      int blk = trial % 16;
      ctx->part_ofs = h264_block_offsets[blk];
      lt.t.satd[7](ctx.get());
      for (int m = 0; m < 9; m++) {
        // The nine predictions are read straight from scratch, so pred is not set in this test.
        // One call fills all nine entries of i4x4_cost.
        const uint8_t* p = ctx->scratch + h264_block_offsets[H264_BLK_LUMA4X4_32 + m];
        ASSERT_EQ(ctx->i4x4_cost[m],
                  model_satd(ctx->src, p, ctx->part_ofs & 15, ctx->part_ofs >> 4, 4, 4))
            << lt.level.name << " mode " << m << " block " << blk;
      }
    }
  }
}

// The Part's small cases: a difference pattern over one 4x4 block.
struct block_case {
  const char* name;
  int d[4][4];
  int want;
};
class SatdBlock : public ::testing::TestWithParam<block_case> {};

TEST_P(SatdBlock, OneBlock) {
  const block_case bc = GetParam();
  auto ctx = make_ctx();
  for (const level_table& lt : level_tables()) {
    // Starting from 128 on both sides leaves room for differences from -128 to 127. The other
    // three 4x4 blocks of the quadrant stay equal and add nothing to the cost.
    memset(ctx->src, 128, 256);
    memset(ctx->scratch, 128, 16 * kStride);
    for (int y = 0; y < 4; y++)
      for (int x = 0; x < 4; x++) ctx->src[16 * y + x] = static_cast<uint8_t>(128 + bc.d[y][x]);
    ctx->pred = ctx->scratch;
    ctx->part_ofs = 0;
    EXPECT_EQ(lt.t.satd[4](ctx.get()), bc.want) << lt.level.name;
  }
}

// The flat block has a single coefficient, 16 x 10 = 160, halved to 80. The checkerboard also has
// just one, of magnitude 16, giving 8. A lone sample of 127 reaches all 16 coefficients with
// magnitude 127, giving 1,016.
INSTANTIATE_TEST_SUITE_P(
    Blocks, SatdBlock,
    ::testing::Values(
        block_case{"FlatTenIsDcOnly",
                   {{10, 10, 10, 10}, {10, 10, 10, 10}, {10, 10, 10, 10}, {10, 10, 10, 10}},
                   80},
        block_case{
            "Checkerboard", {{1, -1, 1, -1}, {-1, 1, -1, 1}, {1, -1, 1, -1}, {-1, 1, -1, 1}}, 8},
        block_case{"SingleSample",
                   {{0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 127, 0}, {0, 0, 0, 0}},
                   16 * 127 / 2}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Satd, FlatMaximumDifferenceOverAMacroblock) {
  auto ctx = make_ctx();
  for (const level_table& lt : level_tables()) {
    memset(ctx->src, 255, 256);
    memset(ctx->scratch, 0, 16 * kStride);
    ctx->pred = ctx->scratch;
    // Each 4x4 block has one coefficient of 16 x 255 = 4,080, so it costs 2,040, and 16 blocks
    // make 32,640.
    EXPECT_EQ(lt.t.satd[1](ctx.get()), 128 * 255) << lt.level.name;
  }
}

// ------------------------------------------------------------ SAD, activity
TEST(Sad, MatchesTheSumAtEveryQuadrantAndColumn) {
  auto ctx = make_ctx();
  std::mt19937 rng(9);
  for (const level_table& lt : level_tables()) {
    for (int trial = 0; trial < 200; trial++) {
      // Every fourth trial sets 255 against 0, the largest possible SAD: 256 x 255 = 65,280 for
      // the macroblock.
      for (auto& s : ctx->src) s = trial % 4 == 0 ? 255 : static_cast<uint8_t>(rng());
      uint8_t* window = &ctx->me_states[1].win[0].full()[0][0];
      for (int i = 0; i < 32 * 32; i++)
        window[i] = trial % 4 == 0 ? 0 : static_cast<uint8_t>(rng());
      ctx->pred = window + rng() % 16;
      auto sad = [&](int ofs, int n) {
        int s = 0;
        for (int y = 0; y < n; y++)
          for (int x = 0; x < n; x++)
            s += std::abs(ctx->src[ofs + 16 * y + x] - ctx->pred[kStride * y + x]);
        return s;
      };
      // From the second trial on, part_ofs still holds 136 here, so this also checks that the
      // 16x16 SAD ignores it.
      ASSERT_EQ(lt.t.sad[1](ctx.get()), sad(0, 16)) << lt.level.name;
      for (int ofs : {0, 8, 128, 136}) {
        ctx->part_ofs = ofs;
        ASSERT_EQ(lt.t.sad[4](ctx.get()), sad(ofs, 8)) << lt.level.name << " offset " << ofs;
      }
    }
  }
}

struct activity_case {
  const char* name;
  int (*sample)(int x, int y);
  // A negative value asks the test to compute the expected result from the samples.
  int want;
};
class Activity : public ::testing::TestWithParam<activity_case> {};

TEST_P(Activity, SmallestDirectionalSum) {
  const activity_case ac = GetParam();
  auto ctx = make_ctx();
  for (const level_table& lt : level_tables()) {
    for (int y = 0; y < 16; y++)
      for (int x = 0; x < 16; x++) ctx->src[16 * y + x] = static_cast<uint8_t>(ac.sample(x, y));
    int want = ac.want;
    if (want < 0) {  // the four sums written out
      const uint8_t* v = ctx->src;
      auto at = [&](int x, int y) { return int(v[16 * y + x]); };
      int sum[4] = {};
      // Stopping at 14 keeps the x + 1 and y + 1 neighbours inside the block, and all four
      // directions sum over the same 225 positions.
      for (int y = 0; y < 15; y++)
        for (int x = 0; x < 15; x++) {
          sum[0] += std::abs(at(x + 1, y) - at(x, y));
          sum[1] += std::abs(at(x, y + 1) - at(x, y));
          sum[2] += std::abs(at(x + 1, y + 1) - at(x, y));
          sum[3] += std::abs(at(x, y + 1) - at(x + 1, y));
        }
      want = std::min(std::min(sum[0], sum[1]), std::min(sum[2], sum[3]));
    }
    EXPECT_EQ(lt.t.sad[8](ctx.get()), want) << lt.level.name;
  }
}

// Ramp steps by 4 across and 8 down, so the horizontal sum and the diagonal running down to the
// left both give 225 x 4 = 900, below the vertical 1,800 and the other diagonal's 2,700. Its
// largest sample is 180, so no value wraps in a byte. Checkerboard gives 0 because diagonal
// neighbours are equal.
INSTANTIATE_TEST_SUITE_P(
    Patterns, Activity,
    ::testing::Values(
        activity_case{"VerticalEdge", [](int x, int) { return x < 8 ? 0 : 255; }, 0},
        activity_case{"Ramp", [](int x, int y) { return 4 * x + 8 * y; }, 900},
        // Column 15 enters only as a neighbour: alternating there, it would
        // make the vertical sum 15 x 255 if it were counted.
        activity_case{"LastColumnOnlyAsNeighbour",
                      [](int x, int y) { return x == 15 ? (y & 1) * 255 : 0; }, 0},
        activity_case{"LastRowOnlyAsNeighbour",
                      [](int x, int y) { return y == 15 ? (x & 1) * 255 : 0; }, 0},
        activity_case{"Checkerboard", [](int x, int y) { return (x + y) & 1 ? 255 : 0; }, 0},
        activity_case{"Stripes", [](int x, int y) { return (x & 1) * 255 + 0 * y; }, 0},
        activity_case{"Noise", [](int x, int y) { return ((x * 37 + y * 91) * 113) & 255; }, -1}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
