// Lookup tables of the kernels.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "codec/dsp/tables.h"
#include "tests/support/skip.h"

namespace {

// The index is signed because both lookup tables are read at negative positions as well as
// positive ones.
struct map_case {
  int index;
  int value;
};

class ClipTable : public ::testing::TestWithParam<map_case> {};
TEST_P(ClipTable, MapsEdges) {
  EXPECT_EQ(h264_clip_table[GetParam().index], GetParam().value);
}
// The cases sit on both sides of each bend: -1, 0 and 1 around the lower limit, 254, 255 and 256
// around the upper one, plus the two ends of the index range.
INSTANTIATE_TEST_SUITE_P(Edges, ClipTable,
                         ::testing::Values(map_case{-256, 0}, map_case{-1, 0}, map_case{0, 0},
                                           map_case{1, 1}, map_case{128, 128}, map_case{254, 254},
                                           map_case{255, 255}, map_case{256, 255},
                                           map_case{511, 255}));

class AbsTable : public ::testing::TestWithParam<map_case> {};
TEST_P(AbsTable, MapsEdges) {
  EXPECT_EQ(h264_abs_table[GetParam().index], GetParam().value);
}
// The range is lopsided: -4096 has a magnitude of 4096, while the largest positive index is 4095.
INSTANTIATE_TEST_SUITE_P(Edges, AbsTable,
                         ::testing::Values(map_case{-4096, 4096}, map_case{-4095, 4095},
                                           map_case{-1, 1}, map_case{0, 0}, map_case{1, 1},
                                           map_case{4095, 4095}));

TEST(LookupTables, WholeRangesAreExact) {
  // Every index a kernel may form, not only the edges.
  for (int i = -256; i <= 511; i++)
    ASSERT_EQ(h264_clip_table[i], i < 0 ? 0 : i > 255 ? 255 : i) << i;
  for (int i = -4096; i <= 4095; i++) ASSERT_EQ(h264_abs_table[i], i < 0 ? -i : i) << i;
  // The sizes follow from the loops above: -256..511 is 768 entries and -4096..4095 is 8192. A
  // table that grows or shrinks without its loop being changed fails here.
  EXPECT_EQ(h264_clip_table_data.size(), 768u);
  EXPECT_EQ(h264_abs_table_data.size(), 8192u);
}

// Offsets derived from the block numbering and each buffer's row length.
struct offset_group {
  const char* name;
  // The group covers entries first to first + count - 1 of h264_block_offsets.
  int first, count;
  int row_bytes;
  int block;    // 4: 4x4 blocks, 8: 8x8 blocks, 2: chroma 2x2 of the luma 4x4
  bool chroma;  // Cb blocks 0-3 then Cr 0-3, Cr from column 8
};

class BlockOffsets : public ::testing::TestWithParam<offset_group> {};

TEST_P(BlockOffsets, FollowTheBlockOrder) {
  const offset_group& g = GetParam();
  for (int b = 0; b < g.count; b++) {
    int x, y;
    // The order of the branches matters: chroma 4x4 groups also have block == 4, so they must be
    // picked out before the luma numbering in the last branch.
    if (g.block == 8) {
      x = 8 * (b & 1);
      y = 8 * (b >> 1);
    } else if (g.chroma) {
      // Bit 2 of the block number selects the plane and the low two bits the place inside it.
      // Block 7 is k = 3 of Cr, so x = 4 + 8 = 12 and y = 4, which is offset 76 with 16-byte rows.
      int k = b & 3;
      x = 4 * (k & 1) + 8 * (b >> 2);
      y = 4 * (k >> 1);
    } else {
      // Luma 4x4 blocks run in Z order inside each 8x8 block, and the 8x8 blocks run in Z order
      // too. Block 13 gives x = 4 + 8 = 12 and y = 0 + 8 = 8, which is offset 140 with 16-byte
      // rows.
      x = 4 * (b & 1) + 8 * ((b >> 2) & 1);
      y = 4 * ((b >> 1) & 1) + 8 * (b >> 3);
      // Each chroma 2x2 block lies at half the position of its luma 4x4 block: block 13 moves from
      // (12, 8) to (6, 4), offset 134 with 32-byte rows.
      if (g.block == 2) {
        x /= 2;
        y /= 2;
      }
    }
    EXPECT_EQ(h264_block_offsets[g.first + b], y * g.row_bytes + x) << g.name << " block " << b;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Groups, BlockOffsets,
    ::testing::Values(offset_group{"Luma4x4Rows16", H264_BLK_LUMA4X4_16, 16, 16, 4, false},
                      offset_group{"Luma8x8Rows16", H264_BLK_LUMA8X8_16, 4, 16, 8, false},
                      offset_group{"Chroma4x4Rows16", H264_BLK_CHROMA4X4_16, 8, 16, 4, true},
                      offset_group{"Luma4x4Rows32", H264_BLK_LUMA4X4_32, 16, 32, 4, false},
                      offset_group{"Luma8x8Rows32", H264_BLK_LUMA8X8_32, 4, 32, 8, false},
                      offset_group{"Chroma2x2Rows32", H264_BLK_CHROMA2X2_32, 16, 32, 2, false},
                      offset_group{"Chroma4x4Rows32", H264_BLK_CHROMA4X4_32, 8, 32, 4, true}),
    [](const auto& info) { return std::string(info.param.name); });

// Literal indices pin the layout without the H264_BLK constants. Block 3 is at (4, 4), so 4 * 16 +
// 4 = 68 and 4 * 32 + 4 = 132. Entry 31 being block 3 also means that the 32-byte luma group
// starts at entry 28, after 16 + 4 + 8 entries.
TEST(BlockOffsetsSpot, Block3In16And32ByteRows) {
  EXPECT_EQ(h264_block_offsets[3], 68);
  EXPECT_EQ(h264_block_offsets[31], 132);
}

// alpha', beta' (H.264 Table 8-16) and tC0 (Table 8-17) against the shared
// table file, and the SSE2 tC0 rows by edge code.
TEST(DeblockTables, MatchTheSharedTableFile) {
  std::string path = std::string(VELA_SHARED_DIR) + "/h264-tables/deblock_alpha_beta_tc0.txt";
  std::ifstream in(path);
  if (!in) VELA_SKIP_MISSING("no shared tables at " << path);
  std::string line;
  int rows = 0;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream ls(line);
    int index, alpha, beta, tc0[3];
    ASSERT_TRUE(ls >> index >> alpha >> beta >> tc0[0] >> tc0[1] >> tc0[2]) << line;
    // The index from the file must be proven in range before it is used, since every table read
    // below takes it directly.
    ASSERT_GE(index, 0);
    ASSERT_LT(index, 52);
    EXPECT_EQ(h264_dblock_alpha_table[index], alpha) << "indexA " << index;
    EXPECT_EQ(h264_dblock_beta_table[index], beta) << "indexB " << index;
    for (int bs = 1; bs <= 3; bs++)
      EXPECT_EQ(h264_dblock_tc0_table[index][bs - 1], tc0[bs - 1])
          << "indexA " << index << " bS " << bs;
    // Codes 1, 2, 3, 4 filter with bS 1, 2, 2, 3; code 0 holds 0.
    const int code_bs[5] = {0, 1, 2, 2, 3};
    // Codes 2 and 3 both map to bS 2 and so expect the same value, tc0[1]. Each code holds its
    // value four times over.
    for (int code = 0; code < 5; code++)
      for (int k = 0; k < 4; k++)
        EXPECT_EQ(sse2_dblock_data_tc0.row[index][code][k], code ? tc0[code_bs[code] - 1] : 0)
            << "indexA " << index << " code " << code;
    rows++;
  }
  // Lines lost from the file would leave the loop with nothing to fail on, so the count is checked
  // as well.
  EXPECT_EQ(rows, 52);
}

// QPc against the shared Table 8-15 file: every index a caller may form,
// qPI = QP + offset in -12..63, reads the file's row Clip3(0, 51, qPI).
TEST(ChromaQpTable, MatchesTheSharedTableFileOverTheWholeIndexRange) {
  std::string path = std::string(VELA_SHARED_DIR) + "/h264-tables/chroma_qp.txt";
  std::ifstream in(path);
  if (!in) VELA_SKIP_MISSING("no shared tables at " << path);
  // -1 marks a row that has not been read; the loop after the file is read rejects any that
  // remain.
  std::vector<int> qpc(52, -1);
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream ls(line);
    int qpi, value;
    ASSERT_TRUE(ls >> qpi >> value) << line;
    ASSERT_TRUE(qpi >= 0 && qpi < 52) << line;
    qpc[qpi] = value;
  }
  for (int qpi = 0; qpi < 52; qpi++) ASSERT_GE(qpc[qpi], 0) << "file lacks qPI " << qpi;
  // The range -12..63 has 76 indices. The first 12 repeat row 0 and the last 12 repeat row 51.
  EXPECT_EQ(h264_chroma_qp_table_data.size(), 76u);
  for (int i = -12; i <= 63; i++)
    EXPECT_EQ(h264_chroma_qp_table[i], qpc[i < 0 ? 0 : i > 51 ? 51 : i]) << "qPI " << i;
}

struct row_case {
  const char* table;
  int row;
  int value;
};
class ThresholdRows : public ::testing::TestWithParam<row_case> {};

TEST_P(ThresholdRows, HoldSixteenCopiesOfTheThresholdLessOne) {
  const row_case& rc = GetParam();
  // The first letter alone selects the table: 'a' is alpha and anything else is beta.
  const auto& rows = rc.table[0] == 'a' ? sse2_dblock_data_alpha : sse2_dblock_data_beta;
  for (int k = 0; k < 16; k++) EXPECT_EQ(rows.row[rc.row][k], rc.value) << "byte " << k;
}

// Row 15 still has a threshold of 0 and row 16 is the first above it: alpha 4 is held as 3 and
// beta 2 as 1.
INSTANTIATE_TEST_SUITE_P(Rows, ThresholdRows,
                         ::testing::Values(row_case{"alpha", 0, 0}, row_case{"alpha", 15, 0},
                                           row_case{"alpha", 16, 3}, row_case{"alpha", 50, 254},
                                           row_case{"alpha", 51, 254}, row_case{"beta", 15, 0},
                                           row_case{"beta", 16, 1}, row_case{"beta", 51, 17}),
                         [](const auto& info) {
                           return std::string(info.param.table) + std::to_string(info.param.row);
                         });

TEST(ThresholdRowsAll, EveryRowIsTheTableLessOneAndAligned) {
  for (int i = 0; i < 52; i++)
    for (int k = 0; k < 16; k++) {
      // A threshold of 0 stays 0, because taking one from it would give -1, or 255 in an unsigned
      // byte.
      ASSERT_EQ(sse2_dblock_data_alpha.row[i][k],
                h264_dblock_alpha_table[i] ? h264_dblock_alpha_table[i] - 1 : 0);
      ASSERT_EQ(sse2_dblock_data_beta.row[i][k],
                h264_dblock_beta_table[i] ? h264_dblock_beta_table[i] - 1 : 0);
    }
  // SSE2 instructions with aligned memory operands fault on an address that is not a multiple of
  // 16.
  EXPECT_EQ(reinterpret_cast<uintptr_t>(&sse2_dblock_data_alpha) % 16, 0u);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(&sse2_dblock_data_beta) % 16, 0u);
}

}  // namespace
