// CABAC residual blocks: the block kinds' contexts and the scans against the
// shared table files, and the four block readers on blocks written by the
// test's own writer (contexts from the files and 9.3.3.1.3): named edge
// cases, random blocks of every kind in both families, and the bounds that
// damaged data can reach.
#include "codec/parse/cabac_residual.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "codec/core/cabac_dec.h"
#include "codec/core/cabac_init.h"
#include "codec/dsp/mb_ctx.h"
#include "codec/dsp/quant.h"
#include "tests/codec/parse/cabac_fixture.h"
#include "tests/support/skip.h"

namespace {

using cabac_test::tables_found;

TEST(CabacKinds, ContextOffsetsMatchTheTableFile) {
  if (!tables_found()) VELA_SKIP_MISSING("shared tables not found under " << VELA_SHARED_DIR);
  const cabac_oracle::offsets& o = cabac_oracle::ctx_offsets();
  for (int kind = 0; kind < 12; kind++) {
    const int cat = kind / 2;
    const bool field = kind & 1;
    SCOPED_TRACE("kind " + std::to_string(kind));
    const h264_cabac_kind_ctx& k = h264_cabac_kinds[kind];
    EXPECT_EQ(k.cbf, cat < 5 ? o.coded_block_flag[cat] : -1);
    EXPECT_EQ(k.sig, o.significant[field][cat]);
    EXPECT_EQ(k.last, o.last[field][cat]);
    EXPECT_EQ(k.abs, o.abs_level[cat]);
  }
}

TEST(CabacKinds, ScansMatchTheTableFile) {
  std::ifstream in(std::string(VELA_SHARED_DIR) + "/h264-tables/scans.txt");
  if (!in) VELA_SKIP_MISSING("shared tables not found under " << VELA_SHARED_DIR);
  std::string line;
  int rows = 0;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream ss(line);
    std::string name;
    int idx, c, r;
    ss >> name >> idx >> c >> r;
    SCOPED_TRACE(name + " " + std::to_string(idx));
    // Column c (horizontal frequency) is the row of the transposed layout.
    if (name == "zigzag4x4" || name == "field4x4") {
      const int f = name == "field4x4";
      EXPECT_EQ(h264_cabac_scan4x4[f][idx], 16 * c + r);
      EXPECT_EQ((f ? h264_scan4x4_field : h264_scan4x4_frame)[idx], 4 * c + r);
    } else {
      EXPECT_EQ(h264_cabac_scan8x8[name == "field8x8"][idx], 16 * c + r);
    }
    rows++;
  }
  EXPECT_EQ(rows, 160);
}

// A block of a kind: levels by levelListIdx.
struct block_case {
  const char* name;
  int kind;
  std::vector<std::pair<int, int32_t>> levels;  // levelListIdx, level
};

void PrintTo(const block_case& c, std::ostream* os) {
  *os << c.name;
}

int coefficients(int kind) {
  static const int n[6] = {16, 15, 16, 4, 15, 64};
  return n[kind / 2];
}

// The image index the reader must write levelListIdx i of a kind to.
int image_index(int kind, int i) {
  const bool field = kind & 1;
  switch (kind / 2) {
    case 0:
      return (field ? h264_scan4x4_field : h264_scan4x4_frame)[i];
    case 1:
    case 4:
      return h264_cabac_scan4x4[field][i + 1];
    case 3:
      return i;
    case 5:
      return h264_cabac_scan8x8[field][i];
    default:
      return h264_cabac_scan4x4[field][i];
  }
}

// Reads one block of the kind with the reader under test into out.
void read_block(h264_mb_ctx* ctx, int kind, int16_t* out) {
  const bool field = kind & 1;
  switch (kind / 2) {
    case 0:
      h264dec_cabac_residual_4x4(ctx, kind, field ? h264_scan4x4_field : h264_scan4x4_frame, out);
      break;
    case 1:
    case 4:
      h264dec_cabac_residual_ac(ctx, kind, h264_cabac_scan4x4[field], out);
      break;
    case 3:
      h264dec_cabac_residual_chroma_dc(ctx, kind, out);
      break;
    case 5:
      h264dec_cabac_residual_8x8(ctx, kind, h264_cabac_scan8x8[field], out);
      break;
    default:
      h264dec_cabac_residual_4x4(ctx, kind, h264_cabac_scan4x4[field], out);
      break;
  }
}

// Writes the blocks (without coded_block_flag), reads them back and compares
// every entry of a guarded image; the slice must end right after them.
void round_trip(const std::vector<int>& kinds, const std::vector<std::vector<int32_t>>& blocks) {
  cabac_test::writer w(0, 1, 30);
  for (size_t b = 0; b < kinds.size(); b++)
    w.block(kinds[b] / 2, kinds[b] & 1, blocks[b].data(), coefficients(kinds[b]), -1);
  const std::vector<uint8_t> data = w.finish();
  cabac_test::decoder d(data, 0, 1, 30);
  for (size_t b = 0; b < kinds.size(); b++) {
    SCOPED_TRACE("block " + std::to_string(b) + " kind " + std::to_string(kinds[b]));
    std::vector<int16_t> image(256 + 32, 0x5a5a), want(256 + 32, 0x5a5a);
    for (int i = 0; i < coefficients(kinds[b]); i++)
      if (blocks[b][i]) want[16 + image_index(kinds[b], i)] = static_cast<int16_t>(blocks[b][i]);
    read_block(d.ctx.get(), kinds[b], image.data() + 16);
    for (int i = 0; i < static_cast<int>(image.size()); i++)
      ASSERT_EQ(image[i], want[i]) << "image entry " << i - 16;
  }
  EXPECT_EQ(h264dec_cabac_decode_terminate(&d.state), 1) << "the slice does not end here";
}

class BlockReader : public testing::TestWithParam<block_case> {
 protected:
  void SetUp() override {
    if (!tables_found()) VELA_SKIP_MISSING("shared tables not found under " << VELA_SHARED_DIR);
  }
};

TEST_P(BlockReader, ReadsTheLevelsBack) {
  const block_case& c = GetParam();
  for (int field = 0; field < 2; field++) {
    const int kind = (c.kind & ~1) | field;
    std::vector<int32_t> levels(coefficients(kind), 0);
    for (const auto& [i, v] : c.levels) levels[i] = v;
    round_trip({kind}, {levels});
  }
}

const block_case kBlocks[] = {
    // The last position is significant when no last flag came before it.
    {"LastPositionWithoutLastFlag4x4", H264_CABAC_LUMA_4X4, {{15, 3}}},
    {"LastPositionWithoutLastFlagDc16", H264_CABAC_I16_DC, {{15, -1}}},
    {"LastPositionWithoutLastFlagAc", H264_CABAC_I16_AC, {{14, 2}}},
    {"LastPositionWithoutLastFlagChromaAc", H264_CABAC_CHROMA_AC, {{14, -7}}},
    {"LastPositionWithoutLastFlagChromaDc", H264_CABAC_CHROMA_DC, {{3, 1}}},
    {"LastPositionWithoutLastFlag8x8", H264_CABAC_LUMA_8X8, {{63, -2}}},
    {"FirstPositionOnly", H264_CABAC_LUMA_4X4, {{0, 1}}},
    {"Full4x4",
     H264_CABAC_LUMA_4X4,
     {{0, 1},
      {1, -1},
      {2, 1},
      {3, 2},
      {4, -2},
      {5, 3},
      {6, -3},
      {7, 4},
      {8, 1},
      {9, 1},
      {10, 1},
      {11, -1},
      {12, -1},
      {13, 1},
      {14, 5},
      {15, -20}}},
    {"FullChromaDc", H264_CABAC_CHROMA_DC, {{0, 9}, {1, -9}, {2, 1}, {3, 1}}},
    // coeff_abs_level_minus1 13 is the whole prefix short of its bound; 14
    // the 14 ones with a suffix 0; 15 the suffix 1 0 0.
    {"LevelMinus1Is13", H264_CABAC_LUMA_4X4, {{3, 14}}},
    {"LevelMinus1Is14", H264_CABAC_LUMA_4X4, {{3, -15}}},
    {"LevelMinus1Is15", H264_CABAC_LUMA_4X4, {{3, 16}}},
    {"LevelMinus1Is13InChromaDc", H264_CABAC_CHROMA_DC, {{0, 14}, {1, 15}, {2, 16}, {3, -14}}},
    {"LevelsLargeAndMixed", H264_CABAC_LUMA_8X8, {{0, 32767}, {5, -32768}, {9, 1}, {62, 2}}},
    {"Level2047", H264_CABAC_I16_DC, {{0, 2047}, {1, -2048}}},
    // The first-bin context climbs with trailing ones and resets after a
    // level above 1; the later bins count levels above 1 up to 4.
    {"ContextCounters",
     H264_CABAC_LUMA_4X4,
     {{0, 5}, {1, 4}, {2, 3}, {3, 2}, {4, 2}, {5, 1}, {6, 1}, {7, 1}, {8, 1}, {9, -1}, {10, 6}}},
    {"ContextCountersChromaDc", H264_CABAC_CHROMA_DC, {{0, 2}, {1, 3}, {2, 4}, {3, 5}}},
    {"Sparse8x8", H264_CABAC_LUMA_8X8, {{0, 1}, {17, -1}, {40, 3}, {61, 1}}},
};

INSTANTIATE_TEST_SUITE_P(Cases, BlockReader, testing::ValuesIn(kBlocks),
                         [](const testing::TestParamInfo<block_case>& i) {
                           return std::string(i.param.name);
                         });

// Random blocks of every kind in one slice: small levels mostly, some up to
// the int16 extremes, sparse and dense maps.
TEST(BlockReaderRandom, EveryKindBothFamilies) {
  if (!tables_found()) VELA_SKIP_MISSING("shared tables not found under " << VELA_SHARED_DIR);
  std::mt19937 rng(25);
  for (int round = 0; round < 20; round++) {
    std::vector<int> kinds;
    std::vector<std::vector<int32_t>> blocks;
    for (int b = 0; b < 60; b++) {
      const int kind = static_cast<int>(rng() % 12);
      const int n = coefficients(kind);
      std::vector<int32_t> levels(n, 0);
      const unsigned density = 1 + rng() % 8;
      for (int i = 0; i < n; i++) {
        if (rng() % 8 >= density) continue;
        int32_t v = 1 + static_cast<int32_t>(rng() % (rng() % 4 ? 3 : 40));
        if (rng() % 50 == 0) v = 1 + static_cast<int32_t>(rng() % 32768);
        levels[i] = rng() % 2 ? -v : v;
      }
      if (std::all_of(levels.begin(), levels.end(), [](int32_t v) { return v == 0; }))
        levels[rng() % n] = 1;
      kinds.push_back(kind);
      blocks.push_back(levels);
    }
    SCOPED_TRACE("round " + std::to_string(round));
    round_trip(kinds, blocks);
  }
}

// Damaged data: a UEG0 suffix of 15 ones reads no terminating 0 and then 15
// bits; the level keeps its low 16 bits, and the block ends where the
// writer's does.
TEST(BlockReaderBounds, SuffixStopsAtFifteenOnes) {
  if (!tables_found()) VELA_SKIP_MISSING("shared tables not found under " << VELA_SHARED_DIR);
  const cabac_oracle::offsets& o = cabac_oracle::ctx_offsets();
  for (uint32_t s : {0u, 1u, 32767u}) {
    cabac_test::writer w(0, 1, 30);
    const int kind = H264_CABAC_LUMA_4X4;
    w.decision(o.significant[0][2], 1);
    w.decision(o.last[0][2], 1);
    w.decision(o.abs_level[2] + 1, 1);
    for (int i = 1; i < 14; i++) w.decision(o.abs_level[2] + 5, 1);
    for (int i = 0; i < 15; i++) w.bypass(1);
    for (int b = 14; b >= 0; b--) w.bypass((s >> b) & 1);
    w.bypass(1);
    const std::vector<uint8_t> data = w.finish();
    cabac_test::decoder d(data, 0, 1, 30);
    int16_t out[16] = {};
    h264dec_cabac_residual_4x4(d.ctx.get(), kind, h264_cabac_scan4x4[0], out);
    const uint32_t v = 13 + 32768 + s + 1;
    EXPECT_EQ(out[0], static_cast<int16_t>(static_cast<uint16_t>(0u - v))) << s;
    EXPECT_EQ(h264dec_cabac_decode_terminate(&d.state), 1);
  }
}

}  // namespace
