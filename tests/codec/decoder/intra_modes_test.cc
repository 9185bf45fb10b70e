// Intra4x4PredMode and Intra8x8PredMode against 8.3.1.1 and 8.3.2.1 written
// on the neighbouring macroblocks' types and modes: the test builds the mode
// grid's border as those macroblocks leave it and checks the derived modes.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "codec/core/picture.h"
#include "codec/decoder/mb_pred.h"
#include "tests/codec/decoder/pred_fixture.h"

namespace {

using namespace pred_test;

enum nbr_type { NONE, INTER, INTRA16, INTRA4, INTRA8 };

// A neighbouring macroblock: its type and, for I_NxN, its modes per 4x4
// block (raster, 8x8 types hold the 8x8 mode in its four blocks).
struct nbr_mb {
  nbr_type type;
  int modes[4][4];
};

nbr_mb random_nbr(std::mt19937& rng) {
  nbr_mb n{static_cast<nbr_type>(rng() % 5), {}};
  for (int y = 0; y < 4; y++)
    for (int x = 0; x < 4; x++) n.modes[y][x] = rng() % 9;
  if (n.type == INTRA8)
    for (int y = 0; y < 4; y++)
      for (int x = 0; x < 4; x++) n.modes[y][x] = n.modes[y & 2][x & 2];
  return n;
}

// The value a neighbour leaves in the border cell of its block (x, y):
// what the neighbour set-up copies.
int8_t border_value(const nbr_mb& n, int x, int y, bool constrained) {
  switch (n.type) {
    case NONE:
      return -128;
    case INTER:
      return constrained ? -128 : 2;
    case INTRA16:
      return 2;
    default:
      return static_cast<int8_t>(n.modes[y][x]);
  }
}

// intraMxMPredModeN of a neighbouring macroblock's block (x, y), or -1 when
// dcPredModePredictedFlag is set by it (8.3.1.1, 8.3.2.1).
int nbr_mode(const nbr_mb& n, int x, int y, bool constrained) {
  if (n.type == NONE || (n.type == INTER && constrained)) return -1;
  if (n.type == INTER || n.type == INTRA16) return 2;
  return n.modes[y][x];
}

int derive(int a, int b, int prev, int rem) {
  const int pred = a < 0 || b < 0 ? 2 : std::min(a, b);
  if (prev) return pred;
  return rem < pred ? rem : rem + 1;
}

struct intra_case {
  const char* name;
  bool eight;
};

class IntraModes : public testing::TestWithParam<intra_case> {};

TEST_P(IntraModes, EqualsRulesOnNeighbourTypes) {
  const bool eight = GetParam().eight;
  for (int seed = 1; seed <= 4000; seed++) {
    std::mt19937 rng(seed);
    SCOPED_TRACE("seed " + std::to_string(seed));
    const bool constrained = rng() & 1;
    const nbr_mb a = random_nbr(rng), b = random_nbr(rng);
    mb_env env;
    int8_t(*grid)[5] = env.cache->mode_grid;
    for (int y = 0; y < 4; y++) grid[y + 1][0] = border_value(a, 3, y, constrained);
    for (int x = 0; x < 4; x++) grid[0][x + 1] = border_value(b, x, 3, constrained);
    int prev[16], rem[16];
    for (int i = 0; i < 16; i++) {
      prev[i] = rng() % 3 == 0;
      rem[i] = rng() % 8;
      env.rec->prev_flag[i] = static_cast<uint8_t>(prev[i]);
      env.rec->rem_mode[i] = static_cast<uint8_t>(rem[i]);
    }
    int want[4][4];
    if (!eight) {
      h264dec_intra_modes_4x4(env.ctx.get());
      for (int i = 0; i < 16; i++) {
        const int x = (i & 1) + 2 * ((i >> 2) & 1), y = ((i >> 1) & 1) + 2 * (i >> 3);
        const int ma = x ? want[y][x - 1] : nbr_mode(a, 3, y, constrained);
        const int mb = y ? want[y - 1][x] : nbr_mode(b, x, 3, constrained);
        want[y][x] = derive(ma, mb, prev[i], rem[i]);
      }
    } else {
      h264dec_intra_modes_8x8(env.ctx.get());
      for (int k = 0; k < 4; k++) {
        const int x = 2 * (k & 1), y = k & 2;
        // 8.3.2.1: an Intra 4x4 neighbour gives its block 1 (A: top-right)
        // or block 2 (B: bottom-left) of the 8x8 block beside.
        const int ma = x ? want[y][x - 1] : nbr_mode(a, 3, y, constrained);
        const int mb = y ? want[y - 1][x] : nbr_mode(b, x, 3, constrained);
        const int m = derive(ma, mb, prev[k], rem[k]);
        want[y][x] = want[y][x + 1] = want[y + 1][x] = want[y + 1][x + 1] = m;
      }
    }
    for (int y = 0; y < 4; y++)
      for (int x = 0; x < 4; x++) ASSERT_EQ(grid[y + 1][x + 1], want[y][x]) << x << "," << y;
  }
}

INSTANTIATE_TEST_SUITE_P(Sizes, IntraModes,
                         testing::Values(intra_case{"Intra4x4", false},
                                         intra_case{"Intra8x8", true}),
                         [](const auto& i) { return std::string(i.param.name); });

struct named_mode {
  const char* name;
  int8_t left, top;  // border of block 0
  uint8_t prev, rem;
  int8_t want;
};

class IntraModeNamed : public testing::TestWithParam<named_mode> {};

TEST_P(IntraModeNamed, FirstBlock) {
  const named_mode& n = GetParam();
  mb_env env;
  env.cache->mode_grid[1][0] = n.left;
  env.cache->mode_grid[0][1] = n.top;
  env.rec->prev_flag[0] = n.prev;
  env.rec->rem_mode[0] = n.rem;
  h264dec_intra_modes_4x4(env.ctx.get());
  EXPECT_EQ(env.cache->mode_grid[1][1], n.want);
  // The second block takes the first one's mode as its left neighbour.
  env.rec->prev_flag[1] = 1;
  env.cache->mode_grid[0][2] = 8;
  h264dec_intra_modes_4x4(env.ctx.get());
  EXPECT_EQ(env.cache->mode_grid[1][2], std::min<int8_t>(n.want, 8));
}

INSTANTIATE_TEST_SUITE_P(Cases, IntraModeNamed,
                         testing::Values(named_mode{"TopLeftOfPicturePredictsDc", -128, -128, 1, 0,
                                                    2},
                                         named_mode{"SmallerNeighbourPredicted", 8, 3, 1, 0, 3},
                                         named_mode{"RemAtPredictedSkipsIt", 8, 3, 0, 3, 4},
                                         named_mode{"RemBelowPredictedKept", 8, 3, 0, 2, 2},
                                         named_mode{"UnavailableLeftMeansDc", -128, 0, 1, 0, 2}),
                         [](const auto& i) { return std::string(i.param.name); });

// MBAFF: a frame macroblock's 8x8 block 2 beside a field pair takes,
// from an Intra 4x4 left neighbour, block 3 (not 1) of the 8x8 block that
// holds row 4 of the top field macroblock (8.3.2.1, n = 3); block 0 takes
// block 1 of the 8x8 block that holds row 0.
TEST(IntraModesMbaff, FrameBlockBesideFieldPair) {
  std::vector<h264_mb_cache*> rows(1 + 4 * H264_NBR_ROW, nullptr);
  h264_mb_cache** cur_top = rows.data() + 1 + 2 * H264_NBR_ROW + 1;
  cache_b at{}, ab{};
  at.flags = ab.flags = H264_MB_FIELD | H264_MB_INTRA;
  // Intra 4x4 modes of A top's right column: rows 0..3.
  const int8_t right[4] = {5, 7, 1, 0};
  for (int y = 0; y < 4; y++) at.mode_grid[y + 1][4] = right[y];
  for (int y = 0; y < 4; y++) ab.mode_grid[y + 1][4] = 8;
  cur_top[-1] = &at;
  cur_top[H264_NBR_ROW - 1] = &ab;
  mb_env env;
  cur_top[0] = env.cache.get();
  env.rec->nbr_slot = cur_top;
  env.rec->mb_x = env.rec->fld_x = 1;
  env.cache->flags = 5;
  h264dec_mbaff_neighbours_i_top_frame(env.ctx.get());
  // The row above holds high modes, so that A decides.
  for (int x = 1; x <= 4; x++) env.cache->mode_grid[0][x] = 8;
  for (int k = 0; k < 4; k++) env.rec->prev_flag[k] = 1;
  h264dec_intra_modes_8x8(env.ctx.get());
  EXPECT_EQ(env.cache->mode_grid[1][1], 5);  // A top row 0: block 1 of 8x8 block 1
  // Block 0 decodes mode 8 (rem 7 above the predicted 5), so block 2's
  // prediction is its left neighbour's.
  env.rec->prev_flag[0] = 0;
  env.rec->rem_mode[0] = 7;
  h264dec_intra_modes_8x8(env.ctx.get());
  EXPECT_EQ(env.cache->mode_grid[1][1], 8);
  EXPECT_EQ(env.cache->mode_grid[3][1], 7);  // A top row 1: block 3 of 8x8 block 1
}

}  // namespace
