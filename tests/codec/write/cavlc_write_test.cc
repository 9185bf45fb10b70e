// CAVLC block writers against the plain per-coefficient writer of the tests
// (tests/support/cavlc_oracle.h, code words from the table files): random
// blocks of every kind at every nC, the level writer at every levelCode and
// state, and the edge cases of clause 9.2.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "codec/write/cavlc_tables.h"
#include "codec/write/residual.h"
#include "tests/codec/write/residual_fixture.h"
#include "tests/support/cavlc_oracle.h"
#include "tests/support/skip.h"

namespace {

using namespace write_test;

bool have_tables() {
  return cavlc_oracle::words().ok && scan_tables().ok;
}

// Writes one block of kind k (levels in scan order) at nC through the block
// writers and returns the oracle's bits for it.
std::string write_block(writer_ctx& w, kind k, const std::vector<int>& l, int nc, bool field) {
  const placed p = place_block(*w.rec, k, l, field);
  h264enc_cavlc_block& b = w.ctx->cavlc_block;
  b.scan = p.scan;
  b.coef = p.coef;
  b.sig = p.sig;
  b.total = static_cast<uint16_t>(pattern(l, false) >> 16);
  b.nc = nc;
  switch (k) {
    case kLuma4x4:
    case kDcY:
      h264enc_cavlc_write_block(w.ctx.get());
      break;
    case kAcY:
    case kChromaAc:
      h264enc_cavlc_write_block_ac(w.ctx.get());
      break;
    default:
      h264enc_cavlc_write_chroma_dc(w.ctx.get());
      nc = -1;
  }
  return cavlc_oracle::block(l.data(), static_cast<int>(l.size()), nc);
}

struct random_case {
  kind k;
  int mix;
};

class CavlcRandomBlocks : public testing::TestWithParam<random_case> {};

// Every nC of the kind, frame and field scans, many blocks per writer.
TEST_P(CavlcRandomBlocks, MatchThePlainWriterBitForBit) {
  if (!have_tables()) VELA_SKIP_MISSING("shared tables not found under " << VELA_SHARED_DIR);
  const random_case& c = GetParam();
  std::mt19937 rng(1000 * c.k + c.mix);
  const int nc_lo = c.k == kChromaDc ? -1 : 0, nc_hi = c.k == kChromaDc ? -1 : 16;
  for (int nc = nc_lo; nc <= nc_hi; ++nc) {
    for (int field = 0; field < 2; ++field) {
      SCOPED_TRACE("nC " + std::to_string(nc) + " field " + std::to_string(field));
      writer_ctx w;
      std::string want;
      for (int i = 0; i < 150; ++i)
        want += write_block(w, c.k, random_levels(rng, kLevels[c.k], c.mix), nc, field);
      ASSERT_EQ(w.finished(), finished_bytes(want));
    }
  }
}

std::vector<random_case> random_cases() {
  std::vector<random_case> v;
  for (int k = 0; k < kKinds; ++k)
    for (int mix = 0; mix < 4; ++mix) v.push_back({static_cast<kind>(k), mix});
  return v;
}

const char* const kMixNames[] = {"Ones", "Small", "Medium", "Extreme"};

INSTANTIATE_TEST_SUITE_P(KindsAndLevelMixes, CavlcRandomBlocks, testing::ValuesIn(random_cases()),
                         [](const auto& i) {
                           return std::string(kKindNames[i.param.k]) + kMixNames[i.param.mix];
                         });

// Blocks that reach the corners of the tables and of clause 9.2.
struct edge_case {
  const char* name;
  kind k;
  std::vector<int> levels;  // scan order
  int nc;
};

std::vector<int> all(int n, int v) {
  return std::vector<int>(n, v);
}
std::vector<int> at(int n, std::initializer_list<std::pair<int, int>> places) {
  std::vector<int> l(n, 0);
  for (auto [p, v] : places) l[p] = v;
  return l;
}

const edge_case kEdges[] = {
    {"TotalCoeff16", kLuma4x4, all(16, -2), 3},
    {"TotalCoeff16Ones", kLuma4x4, all(16, 1), 16},
    {"AcTotalCoeff15", kAcY, all(15, 5), 9},
    {"ChromaAcTotalCoeff15", kChromaAc, all(15, -1), 0},
    {"LoneMinusOneAtPosition15", kLuma4x4, at(16, {{15, -1}}), 0},
    {"LoneMinusOneAtPosition15Nc8", kLuma4x4, at(16, {{15, -1}}), 8},
    // From the highest frequency -1, +2, +1: TrailingOnes 1.
    {"TrailingOnesStoppedByTwo", kLuma4x4, at(16, {{9, 1}, {10, 2}, {11, -1}}), 2},
    // TotalCoeff 11 with two trailing ones: the first level at suffixLength 1
    // with its code lowered; with three it starts at suffixLength 0.
    {"TotalCoeff11TwoOnes", kLuma4x4, {3, 0, -4, 5, 0, 2, 7, -3, 2, 0, 0, 9, -2, 0, 1, -1}, 4},
    {"TotalCoeff11ThreeOnes", kLuma4x4, {3, 0, -4, 5, 0, 2, 7, -3, 2, 0, 0, 9, 1, 0, 1, -1}, 4},
    {"TotalCoeff11TwoOnesSmallFirst",
     kLuma4x4,
     {1, 0, 1, 1, 0, 1, 1, 1, 1, 0, 0, 1, -2, 0, 1, -1},
     6},
    {"ChromaDcMask15", kChromaDc, {1, -1, 2, -3}, -1},
    {"ChromaDcMask8", kChromaDc, {0, 0, 0, -7}, -1},
    {"ChromaDcMask1", kChromaDc, {300, 0, 0, 0}, -1},
    // Escapes at suffixLength 0 and level_prefix 16..19 with the largest
    // int16 levels; -32768 is levelCode 65535.
    {"EscapeFirst", kLuma4x4, at(16, {{0, 16}}), 0},
    {"LevelPrefix16", kLuma4x4, at(16, {{0, 2064}}), 0},
    {"LevelPrefix17", kLuma4x4, at(16, {{0, 6200}}), 0},
    {"LevelPrefix18", kLuma4x4, at(16, {{0, -14400}}), 0},
    {"LevelPrefix19", kLuma4x4, at(16, {{0, -32768}, {1, 32767}}), 0},
    {"DcLevelsOfQp0", kDcY, {6528, -6528, 4000, 0, -2063, 2064, 1, 0, 0, 0, 0, 0, 0, 0, 0, 5}, 0},
    // suffixLength 6 after a large level, then the seams of its table.
    {"SuffixLength6Seams",
     kLuma4x4,
     {481, -480, 480, 129, -128, 128, 241, -240, 3, -3, 1, 0, 0, 0, 0, 0},
     0},
};

class CavlcEdges : public testing::TestWithParam<edge_case> {};

TEST_P(CavlcEdges, MatchThePlainWriter) {
  if (!have_tables()) VELA_SKIP_MISSING("shared tables not found under " << VELA_SHARED_DIR);
  const edge_case& c = GetParam();
  for (int field = 0; field < 2; ++field) {
    writer_ctx w;
    const std::string want = write_block(w, c.k, c.levels, c.nc, field);
    EXPECT_EQ(w.finished(), finished_bytes(want)) << "field " << field;
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, CavlcEdges, testing::ValuesIn(kEdges),
                         [](const auto& i) { return std::string(i.param.name); });

// suffixLength of a level state, and the state of a suffixLength.
int suffix_length(int state) {
  return state == 0 ? 1 : state - 1;
}
int state_of(int suffix_length) {
  return suffix_length + 1;
}

// Every levelCode 0..65535 in every state: the bits of 9.2.2.1's smallest
// level_prefix, and the next state by its suffixLength adaptation (states 0
// and 1 start a block; the block writer adds the |level| > 3 step to them).
TEST(CavlcLevel, EveryCodeInEveryStateMatchesTheStandard) {
  if (!have_tables()) VELA_SKIP_MISSING("shared tables not found under " << VELA_SHARED_DIR);
  for (int state = 0; state < 8; ++state) {
    const int sl = suffix_length(state);
    writer_ctx w(1 << 20);
    std::string want;
    for (uint32_t code = 0; code < 65536; ++code) {
      const int next = h264enc_cavlc_write_level(&w.es, code, state);
      want += cavlc_oracle::level(code, sl);
      // |level| of the code, lowered by 2 in state 0.
      const int mag = static_cast<int>((code + (state == 0 ? 2 : 0)) >> 1) + 1;
      int new_sl = sl == 0 ? 1 : sl;
      if (mag > (3 << (new_sl - 1)) && new_sl < 6) ++new_sl;
      const int got = state <= 1 ? next | (mag > 3) : next;
      ASSERT_EQ(got, state_of(new_sl)) << "state " << state << " levelCode " << code;
    }
    ASSERT_EQ(w.finished(), finished_bytes(want)) << "state " << state;
  }
}

// The table seams named by value: level_prefix and level_suffix on each side.
struct seam_case {
  int state;
  uint32_t code;
  const char* bits;  // a space between level_prefix and level_suffix
};

TEST(CavlcLevel, TableSeams) {
  const seam_case seams[] = {
      {6, 255, "00000001 11111"},   // level_prefix 7, suffix 31
      {6, 256, "000000001 00000"},  // level_prefix 8, suffix 0
      {6, 479, "000000000000001 11111"},
      {6, 480, "0000000000000001 000000000000"},  // the escape, suffix 0
      {7, 959, "000000000000001 111111"},
      {7, 960, "0000000000000001 000000000000"},
      {5, 255, "0000000000000001 000000001111"},  // the escape with base 240
      {5, 256, "0000000000000001 000000010000"},
      {1, 4125, "0000000000000001 111111111111"},    // the last 12-bit escape
      {1, 4126, "00000000000000001 0000000000000"},  // level_prefix 16
  };

  for (const seam_case& c : seams) {
    writer_ctx w;
    h264enc_cavlc_write_level(&w.es, c.code, c.state);
    std::string bits = c.bits;
    std::erase(bits, ' ');
    EXPECT_EQ(w.finished(), finished_bytes(bits)) << "state " << c.state << " " << c.code;
  }
}

}  // namespace
