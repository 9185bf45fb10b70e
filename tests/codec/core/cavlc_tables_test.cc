// The compiled-in CAVLC code words against the shared H.264 data files: every
// code word of the files is in the tables, and the tables hold no other.
#include "codec/core/cavlc_tables.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "tests/support/skip.h"
#include "tests/support/table_files.h"

namespace {

using vela_test::load_table_words;

// Writes the low len bits, most significant first, so leading zeros survive: code 1 with len 3
// gives "001". A len of 0 gives an empty string.
std::string bits_of(h264_vlc_code c) {
  std::string s;
  for (int i = c.len - 1; i >= 0; --i) s += (c.code >> i) & 1 ? '1' : '0';
  return s;
}

using key = std::tuple<int, int, int>;

// Compares the file's code words (key -> bit string) with the table cells of
// every key the table has; a cell without a file word must be empty.
template <class Cell>
void expect_same(const std::map<key, std::string>& file, int n0, int n1, int n2, Cell cell) {
  // Counts table cells that have a file word. Map keys are unique, so the final comparison with
  // file.size() fails if a file key lies outside n0 x n1 x n2, which the loops alone would never
  // visit.
  size_t seen = 0;
  for (int a = 0; a < n0; ++a)
    for (int b = 0; b < n1; ++b)
      for (int c = 0; c < n2; ++c) {
        const h264_vlc_code code = cell(a, b, c);
        const auto it = file.find({a, b, c});
        if (it == file.end()) {
          EXPECT_EQ(code.len, 0) << "no code word expected at " << a << " " << b << " " << c;
          continue;
        }
        ++seen;
        EXPECT_EQ(bits_of(code), it->second) << "at " << a << " " << b << " " << c;
        // bits_of reads only the low len bits, so stray higher bits would pass the string
        // comparison.
        EXPECT_EQ(code.code >> code.len, 0) << "bits above the length at " << a << " " << b;
      }
  EXPECT_EQ(seen, file.size()) << "file words outside the table";
}

TEST(CavlcTables, CoeffTokenMatchesTable95) {
  std::vector<std::vector<std::string>> rows;
  if (!load_table_words("cavlc_coeff_token.txt", &rows))
    VELA_SKIP_MISSING("shared tables not found under " << VELA_SHARED_DIR);
  // One row per valid pair, with trailing ones at most min(total, 3): 1 + 2 + 3 for totals 0 to 2,
  // then 14 * 4 for 3 to 16.
  ASSERT_EQ(rows.size(), 62u);
  std::map<key, std::string> file;
  for (const auto& r : rows) {
    ASSERT_EQ(r.size(), 7u);
    // The key swaps the first two file columns to match the table's index order. A "-" stays out
    // of the map, so expect_same requires that cell to have length 0.
    for (int cls = 0; cls < H264_CAVLC_NC_CLASSES; ++cls)
      if (r[2 + cls] != "-") file[{cls, std::stoi(r[1]), std::stoi(r[0])}] = r[2 + cls];
  }
  expect_same(file, H264_CAVLC_NC_CLASSES, 17, 4,
              [](int cls, int tc, int t1) { return h264_cavlc_coeff_token[cls][tc][t1]; });
}

TEST(CavlcTables, TotalZerosMatchesTables97To99) {
  std::vector<std::vector<std::string>> rows;
  if (!load_table_words("cavlc_total_zeros.txt", &rows))
    VELA_SKIP_MISSING("shared tables not found under " << VELA_SHARED_DIR);
  std::map<key, std::string> blk, dc;
  for (const auto& r : rows) {
    ASSERT_EQ(r.size(), 4u);
    auto& m = r[0] == "4x4" ? blk : dc;
    ASSERT_TRUE(r[0] == "4x4" || r[0] == "2x2") << r[0];
    // The file counts from 1 and the table from 0, so a row starting "4x4 1 0" lands in key {0, 0,
    // 0}.
    m[{0, std::stoi(r[1]) - 1, std::stoi(r[2])}] = r[3];
  }
  // 16 + 15 + ... + 2 words, and 4 + 3 + 2 for 2x2. A repeated key would overwrite its entry and
  // lower the count.
  EXPECT_EQ(blk.size(), 135u);
  EXPECT_EQ(dc.size(), 9u);
  expect_same(blk, 1, 15, 16, [](int, int t, int z) { return h264_cavlc_total_zeros[t][z]; });
  expect_same(dc, 1, 3, 4, [](int, int t, int z) { return h264_cavlc_total_zeros_dc[t][z]; });
}

TEST(CavlcTables, RunBeforeMatchesTable910) {
  std::vector<std::vector<std::string>> rows;
  if (!load_table_words("cavlc_run_before.txt", &rows))
    VELA_SKIP_MISSING("shared tables not found under " << VELA_SHARED_DIR);
  std::map<key, std::string> file;
  for (const auto& r : rows) {
    ASSERT_EQ(r.size(), 3u);
    file[{0, std::stoi(r[0]) - 1, std::stoi(r[1])}] = r[2];
  }
  // Rows 1 to 6 hold 2 to 7 words each, 27 in all, and row 7 holds 15.
  EXPECT_EQ(file.size(), 42u);
  expect_same(file, 1, 7, 15, [](int, int z, int run) { return h264_cavlc_run_before[z][run]; });
}

}  // namespace
