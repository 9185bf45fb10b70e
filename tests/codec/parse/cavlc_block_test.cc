// CAVLC residual blocks against the plain writer built from the table files
// (tests/support/cavlc_oracle.h): every coeff_token class, total_zeros,
// run_before beyond zerosLeft 6, level prefixes 14, 15, 16 and up, the
// suffixLength steps, full blocks; and the corrupt forms with their defined
// results, which never write outside the block.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "codec/parse/cavlc.h"
#include "tests/codec/parse/parse_fixture.h"
#include "tests/support/cavlc_oracle.h"
#include "tests/support/skip.h"

namespace {

using parse_test::mb_env;

constexpr int16_t GUARD = 0x7777;

// A block read through the reader of its kind into a guarded array with the
// identity scan (position k at cell k).
struct block_run {
  int result = 0;
  long used = 0;
  int16_t cells[48];
  const int16_t* block() const { return cells + 16; }
  bool guards_intact() const {
    for (int i = 0; i < 48; i++)
      if ((i < 16 || i >= 32) && cells[i] != GUARD) return false;
    return true;
  }
};

block_run read(int max, int nc, const std::string& bits) {
  static const uint8_t identity[16] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
  mb_env e;
  e.bits(bits, true);
  block_run r;
  for (int16_t& c : r.cells) c = GUARD;
  for (int i = 16; i < 32; i++) r.cells[i] = 0;
  e.ctx->blk_out = r.cells + 16;
  e.ctx->blk_scan = identity;
  e.ctx->blk_nc = nc;
  r.result = max == 16   ? h264dec_cavlc_read_block(e.ctx.get())
             : max == 15 ? h264dec_cavlc_read_block_ac(e.ctx.get())
                         : h264dec_cavlc_read_chroma_dc(e.ctx.get());
  r.used = e.used();
  return r;
}

// The levels of a block in scan order (AC blocks: positions 1..15).
struct block_case {
  const char* name;
  int max;  // 16, 15 (AC) or 4 (chroma DC)
  int nc;
  std::vector<int> levels;
};

void check_round_trip(const block_case& c) {
  std::vector<int> lv = c.levels;
  lv.resize(c.max, 0);
  const std::string bits = cavlc_oracle::block(lv.data(), c.max, c.nc);
  // Data after the block must stay unread.
  const block_run r = read(c.max, c.nc, bits + "1010011100001111");
  int total = 0;
  for (int v : lv) total += v != 0;
  EXPECT_EQ(r.result, c.max == 4 ? total > 0 : total) << c.name;
  EXPECT_EQ(r.used, static_cast<long>(bits.size())) << c.name;
  const int first = c.max == 15 ? 1 : 0;
  for (int k = 0; k < c.max; k++)
    EXPECT_EQ(r.block()[first + k], static_cast<int16_t>(lv[k])) << c.name << " position " << k;
  if (first) {
    EXPECT_EQ(r.block()[0], 0) << c.name << ": the DC cell of an AC block";
  }
  EXPECT_TRUE(r.guards_intact()) << c.name;
}

class BlockRoundTrip : public testing::TestWithParam<block_case> {
 protected:
  void SetUp() override {
    if (!cavlc_oracle::words().ok)
      VELA_SKIP_MISSING("shared tables not found under " << VELA_SHARED_DIR);
  }
};

TEST_P(BlockRoundTrip, DecodesWhatThePlainWriterWrote) {
  check_round_trip(GetParam());
}

std::vector<int> all(int n, int v) {
  return std::vector<int>(n, v);
}
std::vector<int> ramp(int n) {
  std::vector<int> v(n);
  for (int i = 0; i < n; i++) v[i] = (i & 1 ? -1 : 1) * (i + 2);
  return v;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BlockRoundTrip,
    testing::Values(
        // coeff_token classes (nC 0-1, 2-3, 4-7, 8 and up, -1).
        block_case{"empty nC 0", 16, 0, {}}, block_case{"empty nC 3", 16, 3, {}},
        block_case{"empty nC 7", 16, 7, {}}, block_case{"empty nC 8", 16, 8, {}},
        block_case{"empty nC 16", 16, 16, {}}, block_case{"empty dc", 4, -1, {}},
        block_case{"one nC 1", 16, 1, {1}}, block_case{"one nC 2", 16, 2, {0, 0, -1}},
        block_case{"one nC 4", 16, 4, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}},
        block_case{"three ones nC 9", 16, 9, {3, 0, -1, 1, 0, 0, -1}},
        block_case{"mixed nC 5", 16, 5, {7, -2, 0, 1, 1, 0, 0, 1}},
        // TotalCoeff 16: no total_zeros, no run_before.
        block_case{"full nC 0", 16, 0, ramp(16)}, block_case{"full nC 3", 16, 3, all(16, 1)},
        block_case{"full nC 6", 16, 6, ramp(16)}, block_case{"full nC 12", 16, 12, all(16, -3)},
        // AC blocks with TotalCoeff 15: position 0 stays empty.
        block_case{"ac full nC 0", 15, 0, ramp(15)}, block_case{"ac full nC 8", 15, 8, all(15, 1)},
        block_case{"ac last only", 15, 2, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, -4}},
        block_case{"dc full", 4, -1, {1, -1, 2, -9}}, block_case{"dc gap", 4, -1, {0, 3, 0, -1}},
        block_case{"dc last", 4, -1, {0, 0, 0, 1}},
        // TotalCoeff 11 with TrailingOnes 2: the first level at suffixLength 1,
        // raised by 2.
        block_case{"tc 11 t1 2", 16, 0, {2, 3, -4, 5, 2, 2, 3, 2, 5, 1, -1}},
        block_case{"tc 12 t1 3", 16, 0, {2, 3, -4, 5, 2, 2, 3, 2, 5, 1, -1, 1}},
        // A first level of magnitude 4 at suffixLength 0 moves on to 2.
        block_case{"magnitude 4 first", 16, 0, {3, 4}},
        // suffixLength climbing to 6 and staying there.
        block_case{"suffix steps", 16, 0, {300, 200, 97, 49, 25, 13, 7, 4, 2, 1, 1, 1}},
        // level_prefix 14 (4-bit suffix), 15 (12 bits), 16 and up.
        block_case{"prefix 14", 16, 0, {9}}, block_case{"prefix 14 top", 16, 0, {-16}},
        block_case{"prefix 15", 16, 0, {17}}, block_case{"prefix 15 top", 16, 0, {2064}},
        block_case{"prefix 16", 16, 0, {2065}}, block_case{"prefix 16 big", 16, 0, {-5000}},
        block_case{"int16 extremes", 16, 0, {32767, -32768, 1}},
        block_case{"prefix 15 at sl 3", 16, 0, {400, 30, 30, 30, 1000}},
        // run_before with zerosLeft above 6: runs 7..14.
        block_case{"run 14", 16, 0, {1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}},
        block_case{"runs 7 then 6", 16, 1, {1, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 1}},
        block_case{"ac run 13", 15, 0, {1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}}),
    [](const auto& i) {
      std::string n = i.param.name;
      for (char& ch : n)
        if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
      return n;
    });

// Random blocks of every kind and nC, levels mostly small with some large.
TEST(BlockSweep, RandomBlocksRoundTrip) {
  if (!cavlc_oracle::words().ok)
    VELA_SKIP_MISSING("shared tables not found under " << VELA_SHARED_DIR);
  std::mt19937 rng(2024);
  for (int i = 0; i < 3000; i++) {
    const int kinds[3] = {16, 15, 4};
    block_case c{"random", kinds[rng() % 3], 0, {}};
    c.nc = c.max == 4 ? -1 : static_cast<int>(rng() % 17);
    c.levels.resize(c.max);
    const int density = rng() % 5;
    for (int& v : c.levels) {
      if (static_cast<int>(rng() % 4) > density) continue;
      const unsigned r = rng() % 16;
      int mag = r < 9 ? 1 : r < 13 ? 2 + rng() % 8 : r < 15 ? 10 + rng() % 300 : 1 + rng() % 32767;
      v = rng() & 1 ? -mag : mag;
    }
    SCOPED_TRACE("case " + std::to_string(i));
    check_round_trip(c);
    if (HasFailure()) return;
  }
}

// ------------------------------------------------------------ corrupt data
struct corrupt_case {
  const char* name;
  int max, nc;
  std::string bits;
  int result;
  long used;
  std::vector<int> levels;  // expected cells 0..15 of the block
};

class CorruptBlock : public testing::TestWithParam<corrupt_case> {};

TEST_P(CorruptBlock, DecodesToTheDefinedValue) {
  const corrupt_case& c = GetParam();
  const block_run r = read(c.max, c.nc, c.bits + std::string(40, '1'));
  EXPECT_EQ(r.result, c.result);
  EXPECT_EQ(r.used, c.used);
  std::vector<int> want = c.levels;
  want.resize(16, 0);
  for (int k = 0; k < 16; k++) EXPECT_EQ(r.block()[k], want[k]) << "cell " << k;
  EXPECT_TRUE(r.guards_intact());
}

const std::string Z24(24, '0');

INSTANTIATE_TEST_SUITE_P(
    Cases, CorruptBlock,
    testing::Values(
        // coeff_token positions outside Table 9-5 read as empty, 24 bits used.
        corrupt_case{"flc_000010", 16, 8, "000010", 0, 24, {}},
        corrupt_case{"flc_000111", 16, 12, "000111", 0, 24, {}},
        corrupt_case{"class0_zeros", 16, 0, Z24, 0, 24, {}},
        corrupt_case{"class0_15_zeros", 16, 1, std::string(15, '0') + "1", 0, 24, {}},
        corrupt_case{"class1_zeros", 16, 2, std::string(14, '0') + "1", 0, 24, {}},
        corrupt_case{"class2_zeros", 16, 4, std::string(10, '0') + "1", 0, 24, {}},
        // TotalCoeff 1 (01), sign +, nine zero bits: total_zeros 0.
        corrupt_case{"total_zeros_nine_zeros",
                     16,
                     0,
                     "01"
                     "0"
                     "000000000",
                     1,
                     12,
                     {1}},
        // TotalCoeff 2, TrailingOnes 2 (001), total_zeros 7 (Table 9-7: 0011
        // for TotalCoeff 2), then at zerosLeft 7: 0001 is run 7, 00001
        // (run 8) is cut to 7, eleven zeros give min(15, 7).
        corrupt_case{"run_7",
                     16,
                     0,
                     "001"
                     "00"
                     "0011"
                     "0001",
                     2,
                     13,
                     {1, 0, 0, 0, 0, 0, 0, 0, 1}},
        corrupt_case{"run_8_cut",
                     16,
                     0,
                     "001"
                     "00"
                     "0011"
                     "00001",
                     2,
                     14,
                     {1, 0, 0, 0, 0, 0, 0, 0, 1}},
        corrupt_case{"run_eleven_zeros",
                     16,
                     0,
                     "001"
                     "01"
                     "0011"
                     "00000000000",
                     2,
                     20,
                     {-1, 0, 0, 0, 0, 0, 0, 0, 1}},
        // An AC block with TotalCoeff 1 and total_zeros 15 would reach
        // position 16: total_zeros is cut to 14 (Table 9-7: 000000001).
        corrupt_case{"ac_position_16",
                     15,
                     0,
                     "01"
                     "1"
                     "000000001",
                     1,
                     12,
                     {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, -1}},
        // A level_prefix of 24 zeros: levelCode 0, +2 as the first level.
        corrupt_case{"level_24_zeros", 16, 0, "000101" + Z24 + "1", 1, 31, {2}}),
    [](const auto& i) { return std::string(i.param.name); });

// A 15-coefficient block whose coeff_token says 16 places 15 levels.
TEST(CorruptBlockAc, TotalCoeff16PlacesFifteen) {
  if (!cavlc_oracle::words().ok)
    VELA_SKIP_MISSING("shared tables not found under " << VELA_SHARED_DIR);
  std::vector<int> lv(16);
  for (int k = 0; k < 16; k++) lv[k] = 10 + k;
  const std::string bits = cavlc_oracle::block(lv.data(), 16, 0);
  const block_run r = read(15, 0, bits + "1111");
  EXPECT_EQ(r.result, 16);
  EXPECT_EQ(r.used, static_cast<long>(bits.size()));
  EXPECT_EQ(r.block()[0], 0);
  for (int k = 1; k < 16; k++) EXPECT_EQ(r.block()[k], 10 + k);
  EXPECT_TRUE(r.guards_intact());
}

// Levels beyond 16 bits (not in conforming streams) wrap.
TEST(CorruptBlockLevels, WrapTo16Bits) {
  if (!cavlc_oracle::words().ok)
    VELA_SKIP_MISSING("shared tables not found under " << VELA_SHARED_DIR);
  std::vector<int> lv(16);
  lv[0] = 40000;
  lv[3] = -70000;
  const std::string bits = cavlc_oracle::block(lv.data(), 16, 0);
  const block_run r = read(16, 0, bits);
  EXPECT_EQ(r.result, 2);
  EXPECT_EQ(r.used, static_cast<long>(bits.size()));
  EXPECT_EQ(r.block()[0], static_cast<int16_t>(40000 - 65536));
  EXPECT_EQ(r.block()[3], static_cast<int16_t>(-70000 + 65536));
}

// ------------------------------------------------------------ level decoder
struct level_case {
  std::string bits;
  int suffix_length;
  int32_t code;
  long used;
};

class LevelCode : public testing::TestWithParam<level_case> {};

TEST_P(LevelCode, Follows9221) {
  const level_case& c = GetParam();
  mb_env e;
  e.bits(c.bits + "1111", true);
  EXPECT_EQ(h264dec_cavlc_read_level(&e.state, c.suffix_length), c.code);
  EXPECT_EQ(e.used(), c.used);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LevelCode,
    testing::Values(level_case{"1", 0, 0, 1}, level_case{"001", 0, 2, 3},
                    level_case{"1"
                               "1",
                               1, 1, 2},
                    level_case{"0001"
                               "101",
                               3, 29, 7},
                    // prefix 14 at suffixLength 0: a 4-bit suffix.
                    level_case{std::string(14, '0') + "1"
                                                      "1011",
                               0, 25, 19},
                    // prefix 15 at suffixLength 0: 12 bits, 30 + suffix.
                    level_case{std::string(15, '0') + "1"
                                                      "000000000101",
                               0, 35, 28},
                    level_case{std::string(15, '0') + "1"
                                                      "000000000001",
                               2, 61, 28},
                    // prefix 16 at suffixLength 0: 13 bits, 4126 + suffix.
                    level_case{std::string(16, '0') + "1"
                                                      "0000000000011",
                               0, 4129, 30},
                    level_case{std::string(17, '0') + "1" + std::string(14, '1'), 1, 28701, 32},
                    // 24 zero bits: levelCode 0.
                    level_case{std::string(24, '0'), 2, 0, 24}));

}  // namespace
