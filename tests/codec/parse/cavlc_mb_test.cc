// CAVLC type readers on hand-filled caches: the order in which they read
// their syntax, the reference and difference cells, side-record bytes and
// markers they write, the range checks (each value tested whole), the QP
// wrap, transform_size_8x8_flag, nC from the count grids and the 8x8 mask.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "codec/core/h264_result.h"
#include "codec/core/picture.h"
#include "codec/parse/cavlc.h"
#include "codec/parse/cavlc_vlc.h"
#include "codec/parse/mb_parse.h"
#include "tests/codec/parse/parse_fixture.h"
#include "tests/support/cavlc_oracle.h"
#include "tests/support/skip.h"

namespace {

using parse_test::fixed;
using parse_test::mb_env;
using parse_test::se;
using parse_test::ue;

// With a count of 2, te(v) is a single inverted bit, so 0 is written as "1" and 1 as "0"; larger
// counts fall back to ue(v). With a count of 1 no syntax exists at all, so callers must leave the
// element out themselves.
std::string te(int v, int count) {
  return count == 2 ? fixed(1, 1 - v) : ue(v);
}
std::string mvd(int x, int y) {
  return se(x) + se(y);
}

using grids = h264_mb_list_grids;

// The reference and difference cells of one list, as they should read.
struct list_cells {
  // Row 0 and column 0 hold the neighbours, which is why own_ref and own_mvd shift by one: own
  // block (3,1) lives at [2][4]. Everything starts at zero, so a test names just the cells it
  // expects to be written and the rest must still read 0.
  int8_t ref[5][6] = {};
  int16_t mvd[5][5][2] = {};
  // The cell is a signed byte, so the marker 130 is kept as -126 here. The side record compares
  // the same marker as an unsigned 130.
  void own_ref(int x, int y, int v) { ref[y + 1][x + 1] = static_cast<int8_t>(v); }
  void own_mvd(int x, int y, int dx, int dy) {
    mvd[y + 1][x + 1][0] = static_cast<int16_t>(dx);
    mvd[y + 1][x + 1][1] = static_cast<int16_t>(dy);
  }
};

// Compares the whole grid, border included, so a reader that writes a stray cell fails as surely
// as one that misses a cell.
void expect_cells(const grids& g, const list_cells& want, const char* list) {
  for (int r = 0; r < 5; r++)
    for (int c = 0; c < 6; c++) {
      EXPECT_EQ(g.ref_grid[r][c], want.ref[r][c]) << list << " ref cell (" << c << "," << r << ")";
      // The difference grid has five columns against six for references, hence the extra bound on
      // c.
      for (int k = 0; k < 2 && c < 5; k++) {
        EXPECT_EQ(g.mvd_grid[r][c][k], want.mvd[r][c][k])
            << list << " mvd cell (" << c << "," << r << ")[" << k << "]";
      }
    }
}

// A context for one inter macroblock: counts per list and kind.
void counts(mb_env& e, int l0, int l1) {
  // Both entries of a list get the same count, so a test does not depend on which of the two a
  // reader picks.
  e.ctx->num_ref[0] = e.ctx->num_ref[1] = static_cast<uint8_t>(l0);
  e.ctx->num_ref[2] = e.ctx->num_ref[3] = static_cast<uint8_t>(l1);
}

// One bit that ends the macroblock right after its motion syntax: with no coded blocks there is no
// mb_qp_delta and no residual to write.
const std::string CBP0 = ue(0);  // inter coded_block_pattern 0

// ------------------------------------------------------------ ref_idx
struct te_case {
  const char* name;
  bool field;
  int count;
  int ref_idx;
  // Frame macroblocks store twice the index (2 becomes 4), field macroblocks the index itself (2
  // stays 2).
  int stored;  // -1: H264_ERR_INVALID_FORMAT
};

class RefIdx : public testing::TestWithParam<te_case> {};

TEST_P(RefIdx, ReadsTeOfTheCountAndStoresFieldUnits) {
  const te_case& t = GetParam();
  mb_env e;
  counts(e, t.count, 1);
  // A count of 1 writes nothing, so the difference must follow at once and the reference is
  // inferred as 0.
  const std::string ref = t.count > 1 ? te(t.ref_idx, t.count) : "";
  e.bits(ref + mvd(0, 0) + CBP0);
  const int32_t r = t.field ? h264dec_cavlc_mb_p16x16_field(e.ctx.get())
                            : h264dec_cavlc_mb_p16x16_frame(e.ctx.get());
  if (t.stored < 0) {
    EXPECT_EQ(r, H264_ERR_INVALID_FORMAT);
    // The failure has to come directly after the reference; had the reader gone on to the
    // difference, the position would be past it.
    EXPECT_EQ(e.used(), static_cast<long>(ref.size()));
    return;
  }
  ASSERT_EQ(r, H264_OK);
  // The 2 stands for mvd(0, 0), two se(v) codes of one bit each.
  EXPECT_EQ(e.used(), static_cast<long>(ref.size() + 2 + CBP0.size()));
  list_cells want;
  // q runs over the 8x8 blocks and maps to cells (1,1), (3,1), (1,3) and (3,3), the bottom-right
  // 4x4 block of each. A 16x16 reader fills just these four, and the other cells must stay 0.
  for (int q = 0; q < 4; q++) want.own_ref(2 * (q & 1) + 1, (q & 2) + 1, t.stored);
  expect_cells(e.cache->l0, want, "l0");
  for (int q = 0; q < 4; q++) EXPECT_EQ(e.info.base.ref[0][q], t.stored);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RefIdx,
    testing::Values(
        te_case{"count1", false, 1, 0, 0}, te_case{"count2_bit1", false, 2, 0, 0},
        te_case{"count2_bit0", false, 2, 1, 2}, te_case{"count3_two", false, 3, 2, 4},
        te_case{"count3_three", false, 3, 3, -1},
        // A byte would keep 256 as 0.
        te_case{"count3_256", false, 3, 256, -1}, te_case{"count32_31", false, 32, 31, 62},
        // MBAFF field macroblocks: doubled counts, refIdx stored as is.
        te_case{"field_count2", true, 2, 1, 1}, te_case{"field_count4_two", true, 4, 2, 2},
        te_case{"field_count64", true, 64, 63, 63}, te_case{"field_count4_four", true, 4, 4, -1}),
    [](const auto& i) { return std::string(i.param.name); });

// ------------------------------------------------------------ mvd
struct mvd_case {
  const char* name;
  bool field;
  int x, y;
  // Expected values after the wrap to 16 bits: 32768 turns into -32768, and a field vertical of
  // 20000 doubles to 40000, which wraps to 40000 - 65536 = -25536.
  int16_t want_x, want_y;
};

class Mvd : public testing::TestWithParam<mvd_case> {};

TEST_P(Mvd, ReadsSeWrappedTo16BitsFieldVerticalDoubled) {
  const mvd_case& t = GetParam();
  mb_env e;
  const std::string bits = se(t.x) + se(t.y);
  e.bits(bits);
  const uint32_t v =
      t.field ? h264dec_cavlc_read_mvd_pair_field(&e.state) : h264dec_cavlc_read_mvd_pair(&e.state);
  // The pair comes back packed in one word, horizontal in the low half and vertical in the high
  // half. Each half must be cast to int16_t to regain its sign.
  EXPECT_EQ(static_cast<int16_t>(v & 0xffff), t.want_x);
  EXPECT_EQ(static_cast<int16_t>(v >> 16), t.want_y);
  EXPECT_EQ(e.used(), static_cast<long>(bits.size()));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Mvd,
    testing::Values(mvd_case{"zero", false, 0, 0, 0, 0}, mvd_case{"ones", false, 1, -1, 1, -1},
                    mvd_case{"5000", false, 5000, -5000, 5000, -5000},
                    mvd_case{"extremes", false, 32767, -32768, 32767, -32768},
                    mvd_case{"beyond", false, 32768, -32769, -32768, 32767},
                    mvd_case{"field_3", true, 3, 3, 3, 6},
                    mvd_case{"field_minus3000", true, -3000, -3000, -3000, -6000},
                    mvd_case{"field_wrap", true, -32768, 20000, -32768, -25536}),
    [](const auto& i) { return std::string(i.param.name); });

// ------------------------------------------------------------ P types
TEST(PTypes, P16x8ReadsBothReferencesBeforeTheDifferences) {
  mb_env e;
  counts(e, 3, 1);
  // Both references come first, upper then lower, and then the two differences in the same order.
  // All values differ between partitions, so swapped reads would show up in the cells.
  e.bits(te(2, 3) + te(1, 3) + mvd(4, -4) + mvd(-8, 12) + CBP0);
  ASSERT_EQ(h264dec_cavlc_mb_p16x8_frame(e.ctx.get()), H264_OK);
  list_cells want;
  // Each partition writes its reference to two cells and its difference to the bottom-right one
  // alone. Cell (0,1) of the upper partition lies directly above the first block of the lower one.
  // Index 2 is stored as 4, index 1 as 2.
  want.own_ref(3, 1, 4);
  want.own_ref(0, 1, 4);
  want.own_ref(3, 3, 2);
  want.own_ref(1, 3, 2);
  want.own_mvd(3, 1, 4, -4);
  want.own_mvd(3, 3, -8, 12);
  expect_cells(e.cache->l0, want, "l0");
  const uint8_t refs[4] = {4, 4, 2, 2};
  EXPECT_EQ(0, std::memcmp(e.info.base.ref[0], refs, 4));
  // The part codes seen in these tests are 1 for 16x8, 2 for 8x16, and 3 to 6 for the 8x8, 8x4,
  // 4x8 and 4x4 shapes of a sub-block.
  for (int q = 0; q < 4; q++) EXPECT_EQ(e.rec->part[q], 1);
  EXPECT_EQ(e.used(), static_cast<long>(ue(2).size() + ue(1).size() + mvd(4, -4).size() +
                                        mvd(-8, 12).size() + CBP0.size()));
}

TEST(PTypes, P8x16Cells) {
  mb_env e;
  counts(e, 2, 1);
  // The count of 2 makes each reference one inverted bit, so this starts with "0" for index 1 and
  // "1" for index 0.
  e.bits(te(1, 2) + te(0, 2) + mvd(1, 2) + mvd(3, 4) + CBP0);
  ASSERT_EQ(h264dec_cavlc_mb_p8x16_field(e.ctx.get()), H264_OK);
  list_cells want;
  // Only the left partition shows in the reference cells: the right one has reference 0, which
  // looks the same as an untouched cell. The side-record check below covers its value as well.
  want.own_ref(1, 3, 1);
  want.own_ref(1, 0, 1);
  want.own_mvd(1, 3, 1, 4);  // field: vertical doubled
  want.own_mvd(3, 3, 3, 8);
  expect_cells(e.cache->l0, want, "l0");
  const uint8_t refs[4] = {1, 0, 1, 0};
  EXPECT_EQ(0, std::memcmp(e.info.base.ref[0], refs, 4));
}

TEST(PTypes, P8x8ReadsTypesThenReferencesThenEachBlocksDifferences) {
  mb_env e;
  // A count above 1 is needed here, otherwise no reference would be in the stream and the order
  // could not be tested.
  counts(e, 3, 1);
  // Sub-blocks 8x8, 8x4, 4x8, 4x4; references 0, 1, 2, 1.
  std::string bits = ue(0) + ue(1) + ue(2) + ue(3) + te(0, 3) + te(1, 3) + te(2, 3) + te(1, 3);
  bits += mvd(1, 1);                                      // block 0
  bits += mvd(2, 2) + mvd(3, 3);                          // block 1: 8x4
  bits += mvd(4, 4) + mvd(5, 5);                          // block 2: 4x8
  bits += mvd(6, 6) + mvd(7, 7) + mvd(8, 8) + mvd(9, 9);  // block 3: 4x4
  bits += CBP0;
  e.bits(bits);
  ASSERT_EQ(h264dec_cavlc_mb_p8x8_frame(e.ctx.get()), H264_OK);
  EXPECT_EQ(e.used(), static_cast<long>(bits.size()));
  list_cells want;
  const int refs[4] = {0, 2, 4, 2};
  // Unlike the larger partitions, an 8x8 macroblock fills the reference of all sixteen own cells,
  // four for each block.
  for (int b = 0; b < 4; b++)
    for (int i = 0; i < 4; i++) want.own_ref(2 * (b & 1) + (i & 1), (b & 2) + (i >> 1), refs[b]);
  // Each difference lands in the bottom-right 4x4 cell of its own sub-partition: the two 8x4
  // halves of block 1 end at (3,0) and (3,1), the two 4x8 halves of block 2 at (0,3) and (1,3),
  // and the 4x4 blocks each use their own cell.
  want.own_mvd(1, 1, 1, 1);
  want.own_mvd(3, 0, 2, 2);
  want.own_mvd(3, 1, 3, 3);
  want.own_mvd(0, 3, 4, 4);
  want.own_mvd(1, 3, 5, 5);
  want.own_mvd(2, 2, 6, 6);
  want.own_mvd(3, 2, 7, 7);
  want.own_mvd(2, 3, 8, 8);
  want.own_mvd(3, 3, 9, 9);
  expect_cells(e.cache->l0, want, "l0");
  for (int b = 0; b < 4; b++) {
    EXPECT_EQ(e.rec->part[b], 3 + b);
    EXPECT_EQ(e.rec->sub_type[b], b);
    EXPECT_EQ(e.info.base.ref[0][b], refs[b]);
  }
  // Set because some sub-blocks are split below 8x8; the macroblock of four plain 8x8 blocks in
  // the next test must leave it clear.
  EXPECT_TRUE(e.cache->flags & H264_MB_SUB8X8);
}

TEST(PTypes, P8x8Ref0ReadsNoReference) {
  mb_env e;
  // The list has three references on purpose: this type must infer 0 without reading, and a reader
  // that went by the count would consume difference bits and end at the wrong position.
  counts(e, 3, 1);
  const std::string bits =
      ue(0) + ue(0) + ue(0) + ue(0) + mvd(1, 0) + mvd(0, 1) + mvd(0, 0) + mvd(2, 2) + CBP0;
  e.bits(bits);
  ASSERT_EQ(h264dec_cavlc_mb_p8x8ref0_frame(e.ctx.get()), H264_OK);
  EXPECT_EQ(e.used(), static_cast<long>(bits.size()));
  for (int b = 0; b < 4; b++) EXPECT_EQ(e.info.base.ref[0][b], 0);
  EXPECT_FALSE(e.cache->flags & H264_MB_SUB8X8);
}

struct sub_case {
  const char* name;
  // 4 is the first invalid type. 256 and 259 would become the valid types 0 and 3 if cut to a byte
  // before the check.
  uint32_t value;
};
class PSubType : public testing::TestWithParam<sub_case> {};
TEST_P(PSubType, OutOfRangeFailsWhole) {
  mb_env e;
  counts(e, 1, 1);
  // The bad value sits in the second block, between valid types, and the run of ones leaves plenty
  // of bits to read, so the error has to come from the range check and not from the end of data.
  e.bits(ue(0) + ue(GetParam().value) + ue(0) + ue(0) + std::string(32, '1'));
  EXPECT_EQ(h264dec_cavlc_mb_p8x8_frame(e.ctx.get()), H264_ERR_INVALID_FORMAT);
}
INSTANTIATE_TEST_SUITE_P(Cases, PSubType,
                         testing::Values(sub_case{"4", 4}, sub_case{"256", 256},
                                         sub_case{"259", 259}),
                         [](const auto& i) { return std::string(i.param.name); });

// ------------------------------------------------------------ B types
TEST(BTypes, B16x8L0BiReadOrderAndMarkers) {
  mb_env e;
  counts(e, 3, 3);
  // B_L0_Bi_16x8: ref l0 upper, ref l0 lower, ref l1 lower, mvd l0 upper,
  // mvd l0 lower, mvd l1 lower.
  const std::string bits =
      te(1, 3) + te(2, 3) + te(1, 3) + mvd(5, 6) + mvd(7, 8) + mvd(-9, -10) + CBP0;
  e.bits(bits);
  // The two arguments are prediction masks for the upper and lower partition: bit 0 selects list
  // 0, bit 1 list 1. So 1 is L0 and 3 is Bi, and the same values are expected in pred_flags.
  ASSERT_EQ(h264dec_cavlc_mb_b16x8_frame(e.ctx.get(), 1, 3), H264_OK);
  EXPECT_EQ(e.used(), static_cast<long>(bits.size()));
  list_cells l0, l1;
  l0.own_ref(3, 1, 2);
  l0.own_ref(0, 1, 2);
  l0.own_ref(3, 3, 4);
  l0.own_ref(1, 3, 4);
  l0.own_mvd(3, 1, 5, 6);
  l0.own_mvd(3, 3, 7, 8);
  // The upper partition does not use list 1, so its cells get the marker 130 in place of an index.
  // Zero would not do, since 0 is a valid reference. Its list 1 difference stays 0.
  l1.own_ref(3, 1, 130);
  l1.own_ref(0, 1, 130);
  l1.own_ref(3, 3, 2);
  l1.own_ref(1, 3, 2);
  l1.own_mvd(3, 3, -9, -10);
  expect_cells(e.cache->l0, l0, "l0");
  expect_cells(e.cache->l1, l1, "l1");
  const uint8_t r0[4] = {2, 2, 4, 4}, r1[4] = {130, 130, 2, 2};
  EXPECT_EQ(0, std::memcmp(e.info.base.ref[0], r0, 4));
  EXPECT_EQ(0, std::memcmp(e.info.base.ref[1], r1, 4));
  EXPECT_EQ(e.rec->pred_flags[0], 1);
  EXPECT_EQ(e.rec->pred_flags[2], 3);
  EXPECT_EQ(e.rec->part[0], 1);
}

TEST(BTypes, B8x16BiBiReadsListZeroOfBothPartitionsFirst) {
  mb_env e;
  counts(e, 4, 4);
  // Order is list 0 left, list 0 right, list 1 left, list 1 right, first for references and then
  // for differences. Indices 1, 2, 3, 0 are stored doubled as 2, 4, 6, 0.
  const std::string bits = te(1, 4) + te(2, 4) + te(3, 4) + te(0, 4) + mvd(1, 0) + mvd(2, 0) +
                           mvd(3, 0) + mvd(4, 0) + CBP0;
  e.bits(bits);
  ASSERT_EQ(h264dec_cavlc_mb_b8x16_frame(e.ctx.get(), 3, 3), H264_OK);
  EXPECT_EQ(e.used(), static_cast<long>(bits.size()));
  const uint8_t r0[4] = {2, 4, 2, 4}, r1[4] = {6, 0, 6, 0};
  EXPECT_EQ(0, std::memcmp(e.info.base.ref[0], r0, 4));
  EXPECT_EQ(0, std::memcmp(e.info.base.ref[1], r1, 4));
  list_cells l0, l1;
  // The left partition writes its reference at (1,3) and (1,0), the latter directly left of the
  // right partition's first block; the right one writes at (3,1) and (3,3). The right partition's
  // list 1 reference is 0 and so needs no entry.
  l0.own_ref(1, 3, 2);
  l0.own_ref(1, 0, 2);
  l0.own_ref(3, 1, 4);
  l0.own_ref(3, 3, 4);
  l1.own_ref(1, 3, 6);
  l1.own_ref(1, 0, 6);
  l0.own_mvd(1, 3, 1, 0);
  l0.own_mvd(3, 3, 2, 0);
  l1.own_mvd(1, 3, 3, 0);
  l1.own_mvd(3, 3, 4, 0);
  expect_cells(e.cache->l0, l0, "l0");
  expect_cells(e.cache->l1, l1, "l1");
  for (int q = 0; q < 4; q++) EXPECT_EQ(e.rec->part[q], 2);
}

TEST(BTypes, B16x16ListOneOnly) {
  mb_env e;
  counts(e, 2, 2);
  const std::string bits = te(1, 2) + mvd(-1, 1) + CBP0;
  e.bits(bits);
  ASSERT_EQ(h264dec_cavlc_mb_b16x16_field(e.ctx.get(), 2), H264_OK);
  EXPECT_EQ(e.used(), static_cast<long>(bits.size()));
  list_cells l0, l1;
  // The unused list 0 must still be marked in all four cells. List 1 keeps index 1 undoubled
  // because this is the field reader, which doubles the vertical difference from 1 to 2 instead.
  for (int q = 0; q < 4; q++) {
    l0.own_ref(2 * (q & 1) + 1, (q & 2) + 1, 130);
    l1.own_ref(2 * (q & 1) + 1, (q & 2) + 1, 1);
  }
  l1.own_mvd(3, 3, -1, 2);
  expect_cells(e.cache->l0, l0, "l0");
  expect_cells(e.cache->l1, l1, "l1");
  EXPECT_EQ(e.rec->pred_flags[0], 2);
}

TEST(BTypes, B8x8WithDirectSubBlocks) {
  mb_env e;
  counts(e, 3, 3);
  // Direct sub-blocks depend on these picture flags. With 8x8 inference they do not count as split
  // below 8x8, so the sub-8x8 flag checked at the end is owed to the 4x4 block.
  e.ctx->pic_flags = H264_PIC_DIRECT_SPATIAL | H264_PIC_DIRECT_8X8_INFERENCE;
  // Blocks: direct, L0_8x8, direct, Bi_4x4; references for blocks 1 and 3.
  std::string bits = ue(0) + ue(1) + ue(0) + ue(12) + te(2, 3) + te(1, 3) + te(2, 3);
  bits += mvd(1, 2);                                              // l0 block 1
  bits += mvd(3, 4) + mvd(5, 6) + mvd(7, 8) + mvd(9, 10);         // l0 block 3
  bits += mvd(-1, -2) + mvd(-3, -4) + mvd(-5, -6) + mvd(-7, -8);  // l1 block 3
  bits += CBP0;
  e.bits(bits);
  ASSERT_EQ(h264dec_cavlc_mb_b8x8_frame(e.ctx.get()), H264_OK);
  EXPECT_EQ(e.used(), static_cast<long>(bits.size()));
  EXPECT_EQ(e.rec->sub_type[0], 0);
  EXPECT_EQ(e.rec->sub_type[3], 12);
  EXPECT_EQ(e.rec->part[1], 3);
  EXPECT_EQ(e.rec->part[3], 6);
  EXPECT_EQ(e.rec->pred_flags[1], 1);
  EXPECT_EQ(e.rec->pred_flags[3], 3);
  EXPECT_EQ(e.info.base.ref[0][1], 4);
  // Block 1 predicts from list 0 only, so its list 1 entry holds the unused marker.
  EXPECT_EQ(e.info.base.ref[1][1], 130);
  EXPECT_EQ(e.info.base.ref[0][3], 2);
  EXPECT_EQ(e.info.base.ref[1][3], 4);
  const grids& g0 = e.cache->l0;
  const grids& g1 = e.cache->l1;
  // Grid indices are row then column, each one above the block position: [2][4] is block (3,1).
  EXPECT_EQ(g0.mvd_grid[2][4][0], 1);  // block 1's bottom-right cell
  EXPECT_EQ(g0.mvd_grid[3][3][1], 4);  // block 3, 4x4 block (2, 2)
  EXPECT_EQ(g0.mvd_grid[4][4][0], 9);
  EXPECT_EQ(g1.mvd_grid[4][4][1], -8);
  EXPECT_EQ(g1.ref_grid[2][4], static_cast<int8_t>(130));
  // The direct blocks' differences stay empty.
  EXPECT_EQ(g0.mvd_grid[2][2][0], 0);
  EXPECT_EQ(g1.mvd_grid[4][2][0], 0);
  EXPECT_TRUE(e.cache->flags & H264_MB_SUB8X8);  // 4x4 sub-block
}

TEST(BTypes, B8x8SubTypeFailsWhenRead) {
  // 13 is the first invalid type; 256 and 268 would pass as 0 and 12 if cut to a byte.
  for (uint32_t bad : {13u, 256u, 268u}) {
    mb_env e;
    counts(e, 3, 3);
    // The bad type comes last, and block 2 has a type that needs a reference from a list of three.
    // A check delayed until after the references would therefore move the position beyond the
    // head.
    const std::string head = ue(0) + ue(0) + ue(1) + ue(bad);
    e.bits(head + std::string(40, '1'));
    EXPECT_EQ(h264dec_cavlc_mb_b8x8_frame(e.ctx.get()), H264_ERR_INVALID_FORMAT) << bad;
    EXPECT_EQ(e.used(), static_cast<long>(head.size())) << "no reference read after " << bad;
  }
}

// ------------------------------------------------------------ residual head
struct head_case {
  const char* name;
  int reader;  // 0 P_L0_16x16, 1 P_8x8 with an 8x4 sub-block, 2 B_Direct_16x16
  uint32_t pic_flags;
  // A code number, not the pattern itself: it is mapped through the inter column of the table, so
  // code 2 means luma block 0 and code 1 means chroma DC.
  int cbp_code;
  bool flag_read;
};

class TransformFlag : public testing::TestWithParam<head_case> {};

TEST_P(TransformFlag, IsReadOnlyWhereAllowed) {
  const head_case& t = GetParam();
  mb_env e;
  e.ctx->pic_flags = t.pic_flags;
  std::string bits;
  if (t.reader == 0) bits = mvd(0, 0);
  if (t.reader == 1)
    bits =
        ue(0) + ue(1) + ue(0) + ue(0) + mvd(0, 0) + mvd(0, 0) + mvd(0, 0) + mvd(0, 0) + mvd(0, 0);
  // cbp, transform_size_8x8_flag 1 when read, mb_qp_delta 0, empty blocks.
  bits += ue(t.cbp_code);
  // Bits 0 to 3 of the pattern are the luma 8x8 blocks and the bits from 4 up are chroma. Column 1
  // is the inter mapping.
  const int cbp = h264_cavlc_cbp_table[t.cbp_code][1];
  if (t.flag_read) bits += "1";
  // mb_qp_delta is in the stream only if something is coded.
  if (cbp) bits += se(0);
  int blocks = 0;
  // Each coded luma 8x8 block takes four coeff_tokens, with the 8x8 transform too, because CAVLC
  // splits an 8x8 block into four interleaved 4x4 ones. Code 2 with the flag thus gives "1", "1"
  // and "1111" after the pattern.
  for (int q = 0; q < 4; q++) blocks += (cbp >> q & 1) * 4;
  bits += std::string(static_cast<size_t>(blocks), '1');  // coeff_token 1: empty at nC 0
  if (cbp >> 4) bits += "0101";                           // two empty chroma DC blocks
  e.bits(bits);
  int32_t r;
  if (t.reader == 0)
    r = h264dec_cavlc_mb_p16x16_frame(e.ctx.get());
  else if (t.reader == 1)
    r = h264dec_cavlc_mb_p8x8_frame(e.ctx.get());
  else
    r = h264dec_cavlc_mb_b_direct_frame(e.ctx.get());
  ASSERT_EQ(r, H264_OK);
  EXPECT_EQ(e.used(), static_cast<long>(bits.size()));
  // The flag in the stream is always 1 when present, so the cache must show the 8x8 transform
  // exactly where it was read.
  EXPECT_EQ((e.cache->flags & H264_MB_8X8) != 0, t.flag_read);
}

constexpr uint32_t T8 = H264_PIC_TRANSFORM_8X8;
constexpr uint32_t INF = H264_PIC_DIRECT_8X8_INFERENCE | H264_PIC_DIRECT_SPATIAL;

INSTANTIATE_TEST_SUITE_P(
    Cases, TransformFlag,
    testing::Values(head_case{"p16x16", 0, T8, 2, true},  // inter code 2: luma 1
                    head_case{"p16x16_mode_off", 0, 0, 2, false},
                    head_case{"p16x16_chroma_only", 0, T8, 1, false},  // code 1: chroma 1
                    head_case{"p16x16_cbp0", 0, T8, 0, false},
                    head_case{"p8x8_with_8x4", 1, T8, 2, false},
                    head_case{"direct_inference", 2, T8 | INF, 2, true},
                    head_case{"direct_no_inference", 2, T8 | H264_PIC_DIRECT_SPATIAL, 2, false}),
    [](const auto& i) { return std::string(i.param.name); });

TEST(ResidualHead, CbpZeroKeepsTheQpAndReadsNoDelta) {
  mb_env e;
  // The fields are seeded with values the reader must replace: qp 7 has to become the predicted
  // 33, and the set cbf bits have to be cleared.
  e.rec->qp_pred = 33;
  e.rec->qp = 7;
  e.rec->cbf_y = e.rec->cbf_c = 0xff;
  e.rec->coef_y[5] = 99;
  e.bits(ue(0));
  ASSERT_EQ(h264dec_cavlc_inter_residual_frame(e.ctx.get()), H264_OK);
  EXPECT_EQ(e.used(), 1);
  EXPECT_EQ(e.rec->qp, 33);
  EXPECT_EQ(e.rec->cbf_y, 0u);
  EXPECT_EQ(e.rec->cbf_c, 0u);
  EXPECT_EQ(e.rec->coef_y[5], 99) << "an uncoded inter macroblock keeps its image";
}

TEST(ResidualHead, CbpCodeRange) {
  // Valid codes are 0 to 47. 256 would turn into code 0 if cut to a byte before the check.
  for (uint32_t code : {48u, 256u, 1000u}) {
    mb_env e;
    e.bits(ue(code));
    EXPECT_EQ(h264dec_cavlc_inter_residual_frame(e.ctx.get()), H264_ERR_INVALID_FORMAT) << code;
  }
}

// ------------------------------------------------------------ QP
struct qp_case {
  int qp_pred;
  // Valid deltas run from -26 to 25. The result is (qp_pred + delta + 52) % 52: 50 + 5 gives 55
  // and wraps to 3, while 0 - 1 gives 51. A delta of 256 or -256 would look like 0 in a byte.
  int delta;
  int qp;  // -1: failure
};
class I16Qp : public testing::TestWithParam<qp_case> {};
TEST_P(I16Qp, WrapsModulo52) {
  const qp_case& t = GetParam();
  mb_env e;
  e.rec->qp_pred = static_cast<uint8_t>(t.qp_pred);
  // Intra 16x16 with cbp 0: chroma mode, mb_qp_delta, an empty DC block
  // (nC 0 with both neighbours unavailable: 128).
  e.cache->coef_grid[1][0] = e.cache->coef_grid[0][1] = 128;
  // Intra 16x16 reads mb_qp_delta even with pattern 0, and its luma DC block is always present,
  // hence the closing "1" for an empty block.
  e.bits(ue(0) + se(t.delta) + "1");
  const int32_t r = h264dec_cavlc_mb_i16x16_frame(e.ctx.get(), 0);
  if (t.qp < 0) {
    EXPECT_EQ(r, H264_ERR_INVALID_FORMAT);
    return;
  }
  ASSERT_EQ(r, H264_OK);
  EXPECT_EQ(e.rec->qp, t.qp);
}
INSTANTIATE_TEST_SUITE_P(Cases, I16Qp,
                         testing::Values(qp_case{50, 5, 3}, qp_case{26, -26, 0}, qp_case{51, 1, 0},
                                         qp_case{0, -1, 51}, qp_case{20, 25, 45},
                                         qp_case{20, 26, -1}, qp_case{20, -27, -1},
                                         qp_case{20, 256, -1}, qp_case{20, -256, -1}));

// ------------------------------------------------------------ intra syntax
TEST(IntraSyntax, ChromaPredModeRange) {
  // Valid modes are 0 to 3; in a byte, 256 and 259 would pass as 0 and 3.
  for (uint32_t mode : {4u, 256u, 259u}) {
    mb_env e;
    e.bits(ue(mode) + se(0) + "1");
    EXPECT_EQ(h264dec_cavlc_mb_i16x16_frame(e.ctx.get(), 0), H264_ERR_INVALID_FORMAT) << mode;
  }
}

TEST(IntraSyntax, I4x4ModesCbpCode0IsAllCoded) {
  if (!cavlc_oracle::words().ok)
    VELA_SKIP_MISSING("shared tables not found under " << VELA_SHARED_DIR);
  mb_env e;
  // prev flags 1, 0 (rem 5), then 1 for the rest; chroma mode 3; cbp code 0
  // (intra: 47), mb_qp_delta 0; 16 empty luma blocks, chroma DC and AC empty.
  std::string bits =
      "1"
      "0101" +
      std::string(14, '1') + ue(3) + ue(0) + se(0);
  // What pattern 47 calls for: sixteen luma blocks, two chroma DC blocks, whose empty token is
  // "01", and eight chroma AC blocks. All counts stay 0, so nC stays 0 and every other empty block
  // is the one bit "1".
  bits += std::string(16, '1') +
          "01"
          "01" +
          std::string(8, '1');
  e.bits(bits);
  ASSERT_EQ(h264dec_cavlc_mb_i4x4_frame(e.ctx.get()), H264_OK);
  EXPECT_EQ(e.used(), static_cast<long>(bits.size()));
  EXPECT_EQ(e.rec->prev_flag[0], 1);
  EXPECT_EQ(e.rec->prev_flag[1], 0);
  // A remaining mode is present only where the flag is 0: "0101" is flag 0 followed by the three
  // bits 101, which is 5.
  EXPECT_EQ(e.rec->rem_mode[1], 5);
  EXPECT_EQ(e.rec->chroma_mode, 3);
  // Bits 16 to 19 are the luma blocks and bits 20 and 21 chroma. Pattern 47 is 0x2f, so a plain
  // shift would give 0x2f0000; chroma value 2 must set both chroma bits.
  EXPECT_EQ(e.cache->flags & 0x3f0000u, 0x3f0000u);
  EXPECT_EQ(e.rec->intra_kind, H264_INTRA_4X4);
  EXPECT_EQ(e.cache->flags & 0xffffu, H264_MB_TYPE_I4X4);
}

// ------------------------------------------------------------ nC and masks
struct nc_case {
  const char* name;
  // A count of 128 marks an unavailable neighbour. Two real counts are averaged rounding up, (3 +
  // 4 + 1) >> 1 = 4. If one is missing, the other is used alone: 128 + 5 = 133, and 133 & 127 = 5.
  // With both missing, 256 & 127 = 0.
  int left, above;  // count cells of luma block 0's neighbours
  int nc;
};
class NcFromGrid : public testing::TestWithParam<nc_case> {};
TEST_P(NcFromGrid, PicksTheCoeffTokenTable) {
  if (!cavlc_oracle::words().ok)
    VELA_SKIP_MISSING("shared tables not found under " << VELA_SHARED_DIR);
  const nc_case& t = GetParam();
  mb_env e;
  e.cache->flags = 0x10000;  // luma 8x8 block 0 coded
  e.cache->coef_grid[1][0] = static_cast<uint8_t>(t.left);
  e.cache->coef_grid[0][1] = static_cast<uint8_t>(t.above);
  // Block 0 with three levels written at the expected nC; what blocks 1-3
  // read after it does not matter here.
  std::vector<int> lv = {2, -1, 0, 1};
  lv.resize(16);
  std::string bits = cavlc_oracle::block(lv.data(), 16, t.nc);
  e.bits(bits, true);
  h264dec_cavlc_residual_luma4x4_frame(e.ctx.get());
  EXPECT_EQ(e.rec->coef_y[0], 2);
  // This cell is the left or above neighbour of later blocks, so a wrong count here would upset
  // their table choice.
  EXPECT_EQ(e.cache->coef_grid[1][1], 3);
  EXPECT_EQ(e.rec->cbf_y & 1, 1u);
}
INSTANTIATE_TEST_SUITE_P(
    Cases, NcFromGrid,
    testing::Values(nc_case{"left_na_above_5", 128, 5, 5}, nc_case{"left_5_above_na", 5, 128, 5},
                    nc_case{"both_na", 128, 128, 0}, nc_case{"3_and_4", 3, 4, 4},
                    nc_case{"pcm_16_and_na", 16, 128, 16}, nc_case{"2_and_1", 2, 1, 2}),
    [](const auto& i) { return std::string(i.param.name); });

struct mask_case {
  const char* name;
  std::vector<int> counts;  // TotalCoeff of the four 4x4 blocks of 8x8 block 0
  // The 8x8 transform spreads any level over the whole block, so one coded 4x4 part sets all four
  // bits, 0xf, and an empty block sets none.
  uint32_t cbf_y;
};
class Mask8x8 : public testing::TestWithParam<mask_case> {};
TEST_P(Mask8x8, SetsTheFourBitsOnlyWithALevel) {
  if (!cavlc_oracle::words().ok)
    VELA_SKIP_MISSING("shared tables not found under " << VELA_SHARED_DIR);
  const mask_case& t = GetParam();
  mb_env e;
  e.cache->flags = 0x10000 | H264_MB_8X8;
  for (int i = 0; i <= 4; i++) e.cache->coef_grid[i][0] = e.cache->coef_grid[0][i] = 128;
  std::string bits;
  // A copy of the count grid kept by the test, so that each block is encoded at the nC the reader
  // should derive from the blocks before it.
  int grid[5][5] = {};
  for (int i = 0; i <= 4; i++) grid[i][0] = grid[0][i] = 128;
  for (int k = 0; k < 4; k++) {
    const int x = k & 1, y = k >> 1;
    const int s = grid[y + 1][x] + grid[y][x + 1];
    // For counts 2, 1, 3, 1 the four nC values are 0, 2, 2, 2: the first has no neighbours, the
    // next two see the 2 beside an unavailable cell (130 & 127), and the last averages 3 and 1.
    // The sum test works because two real counts of at most 16 stay far below 128.
    const int nc = s < 128 ? (s + 1) >> 1 : s & 127;
    std::vector<int> lv(16);
    for (int i = 0; i < t.counts[k]; i++) lv[i] = 1;
    bits += cavlc_oracle::block(lv.data(), 16, nc);
    grid[y + 1][x + 1] = t.counts[k];
  }
  e.bits(bits, true);
  h264dec_cavlc_residual_luma8x8_frame(e.ctx.get());
  EXPECT_EQ(e.used(), static_cast<long>(bits.size()));
  EXPECT_EQ(e.rec->cbf_y, t.cbf_y);
  // The grid keeps each 4x4 part's own count even though the mask treats the 8x8 block as one.
  for (int k = 0; k < 4; k++) EXPECT_EQ(e.cache->coef_grid[(k >> 1) + 1][(k & 1) + 1], t.counts[k]);
}
INSTANTIATE_TEST_SUITE_P(Cases, Mask8x8,
                         testing::Values(mask_case{"all_empty", {0, 0, 0, 0}, 0},
                                         mask_case{"one_level", {0, 0, 1, 0}, 0xf},
                                         mask_case{"all_coded", {2, 1, 3, 1}, 0xf}),
                         [](const auto& i) { return std::string(i.param.name); });

}  // namespace
