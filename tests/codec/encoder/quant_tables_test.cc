// Encoder quantisation rows against the shared multiplier file and the
// threshold property.
#include "codec/encoder/quant_tables.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "tests/support/skip.h"

namespace {

class QuantTables : public ::testing::Test {
 protected:
  void SetUp() override { h264enc_quant_tables_init(); }
};

// The file's columns are (even-even, odd-odd, mixed); the rows use
// (m0, mixed, odd-odd) order, so a swapped pair of columns shows here.
TEST_F(QuantTables, MultipliersMatchSharedFile) {
  std::ifstream in(std::string(VELA_SHARED_DIR) + "/h264-tables/quant_multipliers.txt");
  if (!in) VELA_SKIP_MISSING("no quant_multipliers.txt under " << VELA_SHARED_DIR);
  std::string line;
  int rows = 0;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream ls(line);
    std::string size;
    int m, even, odd, mixed;
    ls >> size >> m >> even >> odd >> mixed;
    if (size != "4x4") continue;
    ASSERT_TRUE(m >= 0 && m < 6);
    const int16_t want[8] = {static_cast<int16_t>(even),  static_cast<int16_t>(mixed),
                             static_cast<int16_t>(even),  static_cast<int16_t>(mixed),
                             static_cast<int16_t>(mixed), static_cast<int16_t>(odd),
                             static_cast<int16_t>(mixed), static_cast<int16_t>(odd)};
    for (int i = 0; i < 8; i++)
      EXPECT_EQ(h264enc_quant_multipliers[m][i], want[i]) << "QP%6 " << m << " entry " << i;
    rows++;
  }
  EXPECT_EQ(rows, 6);
}

struct thr_case {
  int qp, half;  // half 0 intra, 1 inter
  int a, m, b;
};
class Thresholds : public ::testing::TestWithParam<thr_case> {
 protected:
  void SetUp() override { h264enc_quant_tables_init(); }
};
TEST_P(Thresholds, HandWorkedRows) {
  const thr_case& c = GetParam();
  const int16_t* row = h264enc_quant_thresholds[c.qp] + 8 * c.half;
  const int want[8] = {c.a, c.m, c.a, c.m, c.m, c.b, c.m, c.b};
  for (int i = 0; i < 8; i++) EXPECT_EQ(row[i], want[i]) << "entry " << i;
}
INSTANTIATE_TEST_SUITE_P(Rows, Thresholds,
                         ::testing::Values(thr_case{0, 0, 1, 2, 4}, thr_case{0, 1, 2, 3, 5},
                                           thr_case{28, 0, 42, 66, 104},
                                           thr_case{28, 1, 53, 83, 130},
                                           thr_case{51, 1, 746, 1200, 1916}));

// |c| > T exactly when the level is nonzero, for every QP and class, at the
// threshold itself and one above (the exact-division case included).
TEST_F(QuantTables, ThresholdIsLastZeroLevel) {
  for (int qp = 0; qp < 52; qp++) {
    const int s = qp / 6;
    for (int half = 0; half < 2; half++) {
      const int64_t f = half ? 5461 : 10922;
      for (int i = 0; i < 8; i++) {
        const int64_t m = h264enc_quant_multipliers[qp % 6][i];
        const int64_t t = h264enc_quant_thresholds[qp][8 * half + i];
        ASSERT_LT(t, 32767) << "QP " << qp;
        EXPECT_EQ((t * m + (f << s)) >> (15 + s), 0) << "QP " << qp << " entry " << i;
        EXPECT_EQ(((t + 1) * m + (f << s)) >> (15 + s), 1) << "QP " << qp << " entry " << i;
      }
    }
  }
}

TEST_F(QuantTables, RebuildIsStable) {
  int16_t before[52][16];
  memcpy(before, h264enc_quant_thresholds, sizeof before);
  h264enc_quant_tables_init();
  EXPECT_EQ(memcmp(before, h264enc_quant_thresholds, sizeof before), 0);
}

}  // namespace
