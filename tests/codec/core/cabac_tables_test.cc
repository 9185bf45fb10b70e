// The compiled-in CABAC tables against the shared H.264 data files, context
// initialisation spot values and the 8x8 significance context table.
#include "codec/core/cabac_tables.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "codec/core/bits.h"
#include "codec/core/cabac_init.h"
#include "tests/support/skip.h"

namespace {

// Data rows of a shared table file, '#' lines skipped.
bool load_rows(const std::string& file, std::vector<std::vector<int>>* rows) {
  std::ifstream in(std::string(VELA_SHARED_DIR) + "/h264-tables/" + file);
  if (!in) return false;
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream ss(line);
    std::vector<int> row;
    for (int v; ss >> v;) row.push_back(v);
    if (!row.empty()) rows->push_back(row);
  }
  return true;
}

struct file_case {
  const char* file;
  size_t rows, columns;
  // Compares one row (column 0 is its index) with the compiled-in table.
  void (*check)(const std::vector<int>& row);
};

class SharedTableFile : public testing::TestWithParam<file_case> {};

TEST_P(SharedTableFile, CompiledTableMatchesEveryRow) {
  const file_case& c = GetParam();
  std::vector<std::vector<int>> rows;
  if (!load_rows(c.file, &rows))
    VELA_SKIP_MISSING("shared tables not found under " << VELA_SHARED_DIR);
  ASSERT_EQ(rows.size(), c.rows);
  for (size_t i = 0; i < rows.size(); ++i) {
    ASSERT_EQ(rows[i].size(), c.columns) << c.file << " row " << i;
    ASSERT_EQ(rows[i][0], static_cast<int>(i)) << c.file;
    SCOPED_TRACE(std::string(c.file) + " row " + std::to_string(i));
    c.check(rows[i]);
  }
}

// File columns: ctxIdx mI nI m0 n0 m1 n1 m2 n2; the table's are idc 0, 1, 2, I.
void check_mn(const std::vector<int>& r) {
  const auto& t = h264_cabac_mn_table[r[0]];
  const int file_col[4] = {3, 5, 7, 1};
  for (int col = 0; col < 4; ++col) {
    EXPECT_EQ(t[col][0], r[file_col[col]]) << "m, column " << col;
    EXPECT_EQ(t[col][1], r[file_col[col] + 1]) << "n, column " << col;
  }
}

// Both state bytes of a pStateIdx share its row.
void check_range_lps(const std::vector<int>& r) {
  for (int mps = 0; mps < 2; ++mps)
    for (int q = 0; q < 4; ++q) EXPECT_EQ(h264_cabac_range_lps[2 * r[0] + mps][q], r[1 + q]);
}

// The state-byte transitions fold in the valMPS switch after an LPS in
// pStateIdx 0.
void check_trans(const std::vector<int>& r) {
  const int p = r[0];
  for (int mps = 0; mps < 2; ++mps) {
    const int s = 2 * p + mps;
    EXPECT_EQ(h264_cabac_next_mps[s], 2 * r[2] + mps);
    EXPECT_EQ(h264_cabac_next_lps[s], 2 * r[1] + (p == 0 ? 1 - mps : mps));
  }
}

void check_ctxinc_8x8(const std::vector<int>& r) {
  const int pos = r[0];
  EXPECT_EQ(h264_cabac_sig8x8_frame_inc[pos], r[1]);
  EXPECT_EQ(h264_cabac_sig8x8_field_inc[pos], r[2]);
  EXPECT_EQ(h264_cabac_last8x8_inc[pos], r[3]);
  h264_cabac_build_ctx8x8_table();
  EXPECT_EQ(h264_cabac_ctx8x8_table[0][pos][0], 402 + r[1]);
  EXPECT_EQ(h264_cabac_ctx8x8_table[0][pos][1], 417 + r[3]);
  EXPECT_EQ(h264_cabac_ctx8x8_table[1][pos][0], 436 + r[2]);
  EXPECT_EQ(h264_cabac_ctx8x8_table[1][pos][1], 451 + r[3]);
}

INSTANTIATE_TEST_SUITE_P(Files, SharedTableFile,
                         testing::Values(file_case{"cabac_init_mn.txt", 460, 9, check_mn},
                                         file_case{"cabac_range_lps.txt", 64, 5, check_range_lps},
                                         file_case{"cabac_trans_idx.txt", 64, 3, check_trans},
                                         file_case{"cabac_ctxinc_8x8.txt", 63, 4,
                                                   check_ctxinc_8x8}),
                         [](const auto& i) {
                           std::string n = i.param.file;
                           return n.substr(0, n.find('.'));
                         });

// Every column at every QP from the file's (m, n) by clause 9.3.1.1: catches
// a column mix-up between the file layout and the table layout as well as a
// wrong rounding of the negative products.
TEST(InitContexts, EveryColumnAndQpFollowsTheFileValues) {
  std::vector<std::vector<int>> rows;
  if (!load_rows("cabac_init_mn.txt", &rows)) VELA_SKIP_MISSING("shared tables not found");
  ASSERT_EQ(rows.size(), 460u);
  const struct {
    int intra, idc, file_col;
  } cols[] = {{1, 0, 1}, {1, 2, 1}, {0, 0, 3}, {0, 1, 5}, {0, 2, 7}};
  h264_entropy_state s{};
  for (const auto& c : cols) {
    for (int qp = 0; qp <= 51; ++qp) {
      h264_cabac_init_contexts(&s, c.intra, c.idc, qp);
      for (int i = 0; i < 460; ++i) {
        const int m = rows[i][c.file_col], n = rows[i][c.file_col + 1];
        const int prod = m * qp;
        const int floor_div = prod >= 0 ? prod / 16 : -((-prod + 15) / 16);
        int pre = floor_div + n;
        pre = pre < 1 ? 1 : pre > 126 ? 126 : pre;
        const int want = pre <= 63 ? 2 * (63 - pre) : 2 * (pre - 64) + 1;
        ASSERT_EQ(s.contexts[i], want)
            << "ctxIdx " << i << " qp " << qp << " intra " << c.intra << " idc " << c.idc;
      }
    }
  }
}

struct init_case {
  const char* name;
  int ctx, intra, idc, qp;
  int state;
};

class InitSpot : public testing::TestWithParam<init_case> {};

TEST_P(InitSpot, GivesStateByte) {
  const init_case& c = GetParam();
  h264_entropy_state s{};
  h264_cabac_init_contexts(&s, c.intra, c.idc, c.qp);
  EXPECT_EQ(s.contexts[c.ctx], c.state);
}

INSTANTIATE_TEST_SUITE_P(Values, InitSpot,
                         testing::Values(init_case{"MbTypeSiQp26", 0, 1, 0, 26, 92},
                                         init_case{"MbTypeSiQp51", 0, 0, 2, 51, 30},
                                         init_case{"NegativeSlopeRoundsDown", 16, 0, 0, 30, 30},
                                         init_case{"ClipsHighAtQp0", 6, 1, 0, 0, 125},
                                         init_case{"Ctx6Qp51", 6, 0, 1, 51, 52},
                                         init_case{"EndOfSliceClipsToOne", 276, 0, 1, 30, 124},
                                         init_case{"UnusedIntraContext", 40, 1, 0, 30, 124}),
                         [](const auto& i) { return std::string(i.param.name); });

TEST(Ctx8x8Table, PositionsAndRebuild) {
  ASSERT_EQ(h264_cabac_build_ctx8x8_table(), 0);
  const struct {
    int half, pos, sig, last;
  } cases[] = {{0, 0, 402, 417},  {1, 0, 436, 451},  {0, 62, 414, 425},
               {1, 62, 450, 459}, {0, 63, 402, 417}, {1, 63, 436, 451}};
  for (const auto& c : cases) {
    EXPECT_EQ(h264_cabac_ctx8x8_table[c.half][c.pos][0], c.sig) << c.half << "/" << c.pos;
    EXPECT_EQ(h264_cabac_ctx8x8_table[c.half][c.pos][1], c.last) << c.half << "/" << c.pos;
  }
  // A second build leaves the same table.
  int16_t copy[2][64][2];
  std::memcpy(copy, h264_cabac_ctx8x8_table, sizeof copy);
  ASSERT_EQ(h264_cabac_build_ctx8x8_table(), 0);
  EXPECT_EQ(std::memcmp(copy, h264_cabac_ctx8x8_table, sizeof copy), 0);
}

// pStateIdx 0 LPS switches valMPS; 62 is the top adaptive state; 63 only
// maps to itself.
TEST(Transitions, EdgeStates) {
  EXPECT_EQ(h264_cabac_next_lps[0], 1);
  EXPECT_EQ(h264_cabac_next_lps[1], 0);
  EXPECT_EQ(h264_cabac_next_mps[124], 124);
  EXPECT_EQ(h264_cabac_next_mps[125], 125);
  for (int s = 0; s < 126; ++s) {
    EXPECT_LT(h264_cabac_next_lps[s], 126) << s;
    EXPECT_LT(h264_cabac_next_mps[s], 126) << s;
  }
  for (int x = 1; x < 256; ++x) {
    const int v = x << h264_cabac_renorm_shift[x];
    EXPECT_TRUE(v >= 256 && v <= 510) << x;
  }
}

}  // namespace
