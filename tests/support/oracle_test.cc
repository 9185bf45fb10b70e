// The test-side residual writers against cases worked by hand from the
// standard: CAVLC bit strings of clause 9.2, CABAC context indices of
// Tables 9-34 and 9-40, and CABAC blocks read back through the decoding
// engine.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "tests/support/cabac_oracle.h"
#include "tests/support/cavlc_oracle.h"
#include "tests/support/skip.h"

namespace {

struct cavlc_case {
  const char* name;
  std::vector<int> levels;  // scan order, max_num_coeff entries
  int nc;
  std::string bits;  // spaces between syntax elements
};

std::vector<int> one_at(int n, int pos, int v) {
  std::vector<int> l(n, 0);
  l[pos] = v;
  return l;
}

const cavlc_case kCavlc[] = {
    // coeff_token TotalCoeff 1, TrailingOnes 1, sign 1, total_zeros 15.
    {"LoneMinusOneAtEnd", one_at(16, 15, -1), 0, "01 1 000000001"},
    {"EmptyClass0", std::vector<int>(16, 0), 1, "1"},
    {"EmptyClass1", std::vector<int>(16, 0), 3, "11"},
    {"EmptyClass2", std::vector<int>(16, 0), 7, "1111"},
    {"EmptyClass3", std::vector<int>(16, 0), 8, "000011"},
    {"EmptyChromaDc", std::vector<int>(4, 0), -1, "01"},
    // Only c[3]: TotalCoeff 1, TrailingOnes 1, sign 0, total_zeros 3.
    {"ChromaDcLast", one_at(4, 3, 1), -1, "1 0 000"},
    // TotalCoeff 5, TrailingOnes 3 (+1, +1, -1 from the top), then -1 at
    // suffixLength 0 (levelCode 1) and 3 at suffixLength 1 (levelCode 4),
    // total_zeros 4, runs 1, 0, 2, 0 at zerosLeft 4, 3, 3, 1.
    {"TextbookMix",
     {0, 3, -1, 0, 0, -1, 1, 0, 1, 0, 0, 0, 0, 0, 0, 0},
     0,
     "0000100 001 01 0010 110 10 11 01 1"},
    // 20 alone: levelCode 38 lowered to 36, suffixLength 0: level_prefix 15,
    // 12-bit suffix 36 - 30; total_zeros 0.
    {"EscapeAtSuffixLength0", one_at(16, 0, 20), 0, "000101 0000000000000001 000000000110 1"},
    // 2100 alone: levelCode 4196, 4196 - 30 passes 12 bits: level_prefix 16,
    // 13-bit suffix 4196 - 30 - 4096.
    {"LevelPrefix16", one_at(16, 0, 2100), 0, "000101 00000000000000001 0000001000110 1"},
    // The AC kind: 15 levels, the first at scan position 1; TotalCoeff 1 at
    // the last of them, nC 2: total_zeros 14.
    {"AcLastPlace", one_at(15, 14, 1), 2, "10 0 000000010"},
};

class CavlcOracle : public testing::TestWithParam<cavlc_case> {};

TEST_P(CavlcOracle, WritesTheHandWorkedBits) {
  if (!cavlc_oracle::words().ok) VELA_SKIP_MISSING("shared tables not found");
  const cavlc_case& c = GetParam();
  std::string want = c.bits;
  std::erase(want, ' ');
  EXPECT_EQ(cavlc_oracle::block(c.levels.data(), static_cast<int>(c.levels.size()), c.nc), want);
}

INSTANTIATE_TEST_SUITE_P(Cases, CavlcOracle, testing::ValuesIn(kCavlc),
                         [](const auto& i) { return std::string(i.param.name); });

// First ctxIdx of each element per ctxBlockCat and frame/field, as Tables
// 9-34 and 9-40 add up.
TEST(CabacOracle, ContextIndicesAddUpAsTables934And940) {
  if (!cabac_oracle::ctx_offsets().ok) VELA_SKIP_MISSING("shared tables not found");
  const struct {
    int cat, cbf, sig_frame, last_frame, sig_field, last_field, abs;
  } rows[] = {
      {0, 85, 105, 166, 277, 338, 227},  {1, 89, 120, 181, 292, 353, 237},
      {2, 93, 134, 195, 306, 367, 247},  {3, 97, 149, 210, 321, 382, 257},
      {4, 101, 152, 213, 324, 385, 266}, {5, 1012, 402, 417, 436, 451, 426},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.cat);
    EXPECT_EQ(cabac_oracle::coded_block_flag_ctx(r.cat, 0, 0), r.cbf);
    EXPECT_EQ(cabac_oracle::coded_block_flag_ctx(r.cat, 1, 1), r.cbf + 3);
    EXPECT_EQ(cabac_oracle::significant_ctx(r.cat, false, 0), r.sig_frame);
    EXPECT_EQ(cabac_oracle::last_ctx(r.cat, false, 0), r.last_frame);
    EXPECT_EQ(cabac_oracle::significant_ctx(r.cat, true, 0), r.sig_field);
    EXPECT_EQ(cabac_oracle::last_ctx(r.cat, true, 0), r.last_field);
    EXPECT_EQ(cabac_oracle::abs_level_ctx(r.cat, 0, 0, 0), r.abs + 1);
  }
  // Chroma DC: significance increments stop at 2, the greater-than-one
  // increments at 5 + 3.
  EXPECT_EQ(cabac_oracle::significant_ctx(3, false, 2), 151);
  EXPECT_EQ(cabac_oracle::abs_level_ctx(3, 1, 3, 0), 257 + 8);
  EXPECT_EQ(cabac_oracle::abs_level_ctx(2, 1, 7, 0), 247 + 9);
  EXPECT_EQ(cabac_oracle::abs_level_ctx(2, 0, 0, 9), 247 + 4);
  EXPECT_EQ(cabac_oracle::abs_level_ctx(2, 0, 1, 0), 247);
  // 8x8 blocks: Table 9-43 at levelListIdx 62.
  EXPECT_EQ(cabac_oracle::significant_ctx(5, false, 62), 414);
  EXPECT_EQ(cabac_oracle::significant_ctx(5, true, 62), 450);
  EXPECT_EQ(cabac_oracle::last_ctx(5, true, 62), 459);
}

// Random blocks of every kind, frame and field, with levels up to the int16
// extremes, written and read back by the plain writer and reader.
TEST(CabacOracle, BlocksReadBackThroughTheDecodingEngine) {
  if (!cabac_oracle::ctx_offsets().ok) VELA_SKIP_MISSING("shared tables not found");
  std::mt19937 rng(33);
  struct blk {
    int cat, field, cbf;
    std::vector<int> levels;
  };
  std::vector<blk> blocks;
  for (int i = 0; i < 600; ++i) {
    blk b{static_cast<int>(rng() % 6), static_cast<int>(rng() % 2), 1, {}};
    b.levels.assign(cabac_oracle::ctx_offsets().max_num_coeff[b.cat], 0);
    const int density = 1 + rng() % 8;
    for (int& l : b.levels) {
      if (rng() % density) continue;
      const int kind = rng() % 4;
      l = kind == 0 ? 1 : kind == 1 ? 2 + rng() % 14 : kind == 2 ? rng() % 300 : 1 + rng() % 32768;
      if (rng() % 2) l = -l;
    }
    bool any = false;
    for (int l : b.levels) any |= l != 0;
    if (!any) b.levels[rng() % b.levels.size()] = -32768;
    b.cbf = b.cat == 5 ? 1 : static_cast<int>(rng() % 4 != 0);
    blocks.push_back(b);
  }
  std::vector<uint8_t> buf(1 << 20);
  h264_entropy_state enc{};
  h264enc_bits_init(&enc, buf.data(), buf.size());
  h264enc_cabac_start(&enc, 0, 1, 30);
  for (const blk& b : blocks) {
    if (b.cat != 5) cabac_oracle::write_coded_block_flag(&enc, b.cat, b.field, b.cbf, b.cbf);
    if (b.cbf) cabac_oracle::write_block(&enc, b.cat, b.field, b.levels.data());
  }
  h264enc_cabac_encode_end_of_slice(&enc, 1);
  h264enc_bits_finish(&enc);

  h264_entropy_state dec{};
  h264dec_bits_init(&dec, buf.data(), static_cast<size_t>(enc.cur - buf.data()));
  h264dec_cabac_start(&dec, 0, 1, 30);
  for (size_t i = 0; i < blocks.size(); ++i) {
    const blk& b = blocks[i];
    const int cbf =
        b.cat == 5 ? 1 : cabac_oracle::read_coded_block_flag(&dec, b.cat, b.field, b.cbf);
    ASSERT_EQ(cbf, b.cbf) << "block " << i;
    if (!cbf) continue;
    std::vector<int> got(b.levels.size());
    cabac_oracle::read_block(&dec, b.cat, b.field, got.data());
    ASSERT_EQ(got, b.levels) << "block " << i << " cat " << b.cat;
  }
  EXPECT_EQ(h264dec_cabac_decode_terminate(&dec), 1);
}

}  // namespace
