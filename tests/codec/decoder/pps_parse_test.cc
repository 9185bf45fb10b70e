// PPS reader: binding to the stored SPS, slice-group data checked against
// that SPS's picture, coded-value limits and the optional High part.
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "tests/codec/decoder/parse_fixture.h"
#include "tests/codec/decoder/syntax_writer.h"

namespace parse_test {
namespace {

// The SPS of these cases: 11 x 9 macroblocks, 99 map units.
struct pps_case {
  const char* name;
  // Edits a PPS that is valid as it stands. It is a plain function pointer, so the lambdas in the
  // table cannot capture anything.
  void (*edit)(pps_fields&);
  // Expected result of the parse; 0 also demands that the PPS can then be found under id 4.
  int32_t code;
};

void PrintTo(const pps_case& c, std::ostream* os) {
  *os << c.name;
}

// Limits mostly come in pairs, the last value accepted and the first one refused. The wrap cases
// use values that look valid once cut to a narrower type: an id of 256 + 4 is 4 in 8 bits, and a
// QP of 26 + 230 is 0.
const pps_case kPpsCases[] = {
    {"DefaultsAccepted", [](pps_fields&) {}, 0},
    {"Id256NotWrappedTo0", [](pps_fields& f) { f.id = 256 + 4; }, H264_ERR_INVALID_FORMAT},
    {"UnknownSpsRefused", [](pps_fields& f) { f.sps_id = 3; }, H264_ERR_NO_SEQUENCE_PARAMETERS},
    {"SpsIdWrapNotFound", [](pps_fields& f) { f.sps_id = 256; }, H264_ERR_NO_SEQUENCE_PARAMETERS},
    {"EightGroupsAccepted",
     [](pps_fields& f) {
       // Codes eight groups. Type 1 carries no map data in the PPS, so the group count alone
       // decides the result.
       f.groups_minus1 = 7;
       f.map_type = 1;
     },
     0},
    {"NineGroupsInvalid",
     [](pps_fields& f) {
       f.groups_minus1 = 8;
       f.map_type = 1;
     },
     H264_ERR_INVALID_FORMAT},
    {"GroupCountWrapToZeroInvalid",
     [](pps_fields& f) {
       // 255 + 1 is 256, which is 0 in 8 bits, so the count has to be checked before it is
       // narrowed.
       f.groups_minus1 = 255;
       f.map_type = 1;
     },
     H264_ERR_INVALID_FORMAT},
    {"MapType7Invalid",
     [](pps_fields& f) {
       f.groups_minus1 = 1;
       f.map_type = 7;
     },
     H264_ERR_INVALID_FORMAT},
    {"RunLengthWholePictureAccepted",
     [](pps_fields& f) {
       f.groups_minus1 = 1;
       // The first run is 98 + 1 = 99 units, exactly the picture.
       f.run_length_minus1 = {98, 0};
     },
     0},
    {"RunLengthBeyondPictureInvalid",
     [](pps_fields& f) {
       f.groups_minus1 = 1;
       f.run_length_minus1 = {99, 0};
     },
     H264_ERR_INVALID_FORMAT},
    {"RunLengthWrapInvalid",
     [](pps_fields& f) {
       f.groups_minus1 = 1;
       // The first run of one unit is fine; the refusal depends on the second entry being checked
       // as well.
       f.run_length_minus1 = {0, 0xFFFFFE};
     },
     H264_ERR_INVALID_FORMAT},
    {"RectInsideAccepted",
     [](pps_fields& f) {
       f.groups_minus1 = 2;
       f.map_type = 2;
       // At width 11, unit 12 is column 1 of row 1 and 24 is column 2 of row 2; 98 is the last
       // unit. Two rectangles serve three groups, as the last group takes what is left over. The
       // rectangles may overlap.
       f.rects = {{12, 24}, {0, 98}};
     },
     0},
    {"RectSinglePointAccepted",
     [](pps_fields& f) {
       f.groups_minus1 = 1;
       f.map_type = 2;
       f.rects = {{50, 50}};
     },
     0},
    {"RectBottomRightOutsideInvalid",
     [](pps_fields& f) {
       f.groups_minus1 = 1;
       f.map_type = 2;
       // Units run from 0 to 98, so 99 is one past the end.
       f.rects = {{0, 99}};
     },
     H264_ERR_INVALID_FORMAT},
    {"RectTopLeftBelowInvalid",
     [](pps_fields& f) {
       f.groups_minus1 = 1;
       f.map_type = 2;
       f.rects = {{24, 12}};
     },
     H264_ERR_INVALID_FORMAT},
    {"RectTopLeftRightOfBottomRightInvalid",
     [](pps_fields& f) {
       f.groups_minus1 = 1;
       f.map_type = 2;
       // Unit 5 lies in row 0 and 14 in row 1, so 5 < 14 holds; the fault shows only when the
       // columns are compared.
       f.rects = {{5, 14}};  // column 5 above column 3
     },
     H264_ERR_INVALID_FORMAT},
    {"ChangeRateWholePictureAccepted",
     [](pps_fields& f) {
       f.groups_minus1 = 1;
       f.map_type = 3;
       f.change_rate_minus1 = 98;
     },
     0},
    {"ChangeRateBeyondPictureInvalid",
     [](pps_fields& f) {
       f.groups_minus1 = 1;
       f.map_type = 4;
       f.change_rate_minus1 = 99;
     },
     H264_ERR_INVALID_FORMAT},
    {"ChangeRateWrapToZeroInvalid",
     [](pps_fields& f) {
       f.groups_minus1 = 1;
       f.map_type = 5;
       // 65535 + 1 is 0 in 16 bits, and a rate of 0 would pass a check made against the upper
       // limit alone.
       f.change_rate_minus1 = 65535;
     },
     H264_ERR_INVALID_FORMAT},
    {"ExplicitIdBelowCountAccepted",
     [](pps_fields& f) {
       f.groups_minus1 = 2;
       f.map_type = 6;
       // Four ids for a picture of 99 units: a map smaller than the picture is accepted.
       f.pic_size_minus1 = 3;
       f.ids = {0, 1, 2, 1};
     },
     0},
    {"ExplicitId3Of3Invalid",
     [](pps_fields& f) {
       f.groups_minus1 = 2;
       f.map_type = 6;
       f.pic_size_minus1 = 3;
       // Three groups need two bits per id, so 3 can be coded although the highest group is 2.
       f.ids = {0, 1, 3, 1};
     },
     H264_ERR_INVALID_FORMAT},
    {"ExplicitSizeOfPictureAccepted",
     [](pps_fields& f) {
       f.groups_minus1 = 1;
       f.map_type = 6;
       f.pic_size_minus1 = 98;
       f.ids.assign(99, 1);
     },
     0},
    {"ExplicitSizeBeyondPictureRefused",
     [](pps_fields& f) {
       f.groups_minus1 = 1;
       f.map_type = 6;
       // One unit too many gets the unsupported code here, whereas oversized run lengths and
       // rectangles get the invalid one.
       f.pic_size_minus1 = 99;
       f.ids.assign(100, 1);
     },
     H264_ERR_NOT_SUPPORT_FORMAT},
    {"DefaultRefs16Accepted", [](pps_fields& f) { f.l0_minus1 = 15; }, 0},
    {"DefaultRefs17Refused", [](pps_fields& f) { f.l1_minus1 = 16; }, H264_ERR_NOT_SUPPORT_FORMAT},
    {"DefaultRefsWrapToZeroRefused", [](pps_fields& f) { f.l0_minus1 = 255; },
     H264_ERR_NOT_SUPPORT_FORMAT},
    {"Qp0Accepted", [](pps_fields& f) { f.qp_minus26 = -26; }, 0},
    {"Qp51Accepted", [](pps_fields& f) { f.qp_minus26 = 25; }, 0},
    {"QpMinus1Invalid", [](pps_fields& f) { f.qp_minus26 = -27; }, H264_ERR_INVALID_FORMAT},
    {"Qp52Invalid", [](pps_fields& f) { f.qp_minus26 = 26; }, H264_ERR_INVALID_FORMAT},
    {"QpWrapTo0Invalid", [](pps_fields& f) { f.qp_minus26 = 230; }, H264_ERR_INVALID_FORMAT},
    {"Qs52Invalid", [](pps_fields& f) { f.qs_minus26 = 26; }, H264_ERR_INVALID_FORMAT},
    {"ChromaOffset12Accepted", [](pps_fields& f) { f.chroma_qp_offset = -12; }, 0},
    {"ChromaOffset13Invalid", [](pps_fields& f) { f.chroma_qp_offset = 13; },
     H264_ERR_INVALID_FORMAT},
    {"SecondChromaOffset13Invalid",
     [](pps_fields& f) {
       // The second offset belongs to the optional part, so that part has to be present for the
       // limit to be reached.
       f.extension = true;
       f.second_chroma_qp_offset = -13;
     },
     H264_ERR_INVALID_FORMAT},
};

class PpsCases : public ParseTest, public ::testing::WithParamInterface<pps_case> {};

TEST_P(PpsCases, CodeMatches) {
  // The SPS has to come first, because a PPS whose SPS is not stored is refused before its own
  // values matter.
  ASSERT_EQ(feed(write_sps(sps_fields{})), 0);
  pps_fields f;
  // Set before the edit so that a case can replace it. With 260 coded, an id cut to 8 bits would
  // be stored under 4 and the lookup below would find it.
  f.id = 4;
  GetParam().edit(f);
  if (f.map_type == 0 && f.groups_minus1 > 0 && f.run_length_minus1.empty())
    f.run_length_minus1.assign(f.groups_minus1 + 1, 0);
  const int32_t code = feed(write_pps(f));
  EXPECT_EQ(code, GetParam().code);
  pps_ref stored(h264_pps_find(ctx, 4));
  // A refused PPS must leave nothing behind under its id.
  EXPECT_EQ(static_cast<bool>(stored), code == 0);
}

INSTANTIATE_TEST_SUITE_P(Pps, PpsCases, ::testing::ValuesIn(kPpsCases),
                         [](const auto& info) { return std::string(info.param.name); });

using PpsParse = ParseTest;

// A refusal is not final: the same PPS is accepted once SPS 3 has been stored.
TEST_F(PpsParse, AcceptedOnceItsSpsArrives) {
  pps_fields f;
  f.sps_id = 3;
  EXPECT_EQ(feed(write_pps(f)), H264_ERR_NO_SEQUENCE_PARAMETERS);
  sps_fields s;
  s.id = 3;
  ASSERT_EQ(feed(write_sps(s)), 0);
  EXPECT_EQ(feed(write_pps(f)), 0);
}

TEST_F(PpsParse, BoxOutTypeStoresTwoGroups) {
  ASSERT_EQ(feed(write_sps(sps_fields{})), 0);
  pps_fields f;
  // Codes four groups, but type 4 divides the picture into just two, so the stored count is 2
  // whatever was coded.
  f.groups_minus1 = 3;
  f.map_type = 4;
  f.change_direction = true;
  f.change_rate_minus1 = 9;
  ASSERT_EQ(feed(write_pps(f)), 0);
  pps_ref p(h264_pps_find(ctx, 0));
  EXPECT_EQ(p->num_slice_groups, 2);
  EXPECT_EQ(p->slice_group_change_direction_flag, 1);
  EXPECT_EQ(p->slice_group_change_rate, 10);
}

TEST_F(PpsParse, ExplicitIdsUseCeilLog2Bits) {
  ASSERT_EQ(feed(write_sps(sps_fields{})), 0);
  struct {
    uint32_t groups;
    // Two groups take 1 bit per id, three and four take 2, five and eight take 3.
    std::vector<uint32_t> ids;
  } cases[] = {{2, {1, 0, 1}}, {3, {2, 0, 1}}, {4, {3, 2, 1}}, {5, {4, 0, 3}}, {8, {7, 6, 5}}};
  for (const auto& c : cases) {
    pps_fields f;
    f.groups_minus1 = c.groups - 1;
    f.map_type = 6;
    f.pic_size_minus1 = 2;
    f.ids = c.ids;
    f.qp_minus26 = 5;  // read after the ids: lands right only with the right widths
    // Each round replaces PPS 0, so the lookup below returns the one just parsed.
    ASSERT_EQ(feed(write_pps(f)), 0) << c.groups;
    pps_ref p(h264_pps_find(ctx, 0));
    EXPECT_EQ(p->pic_size_in_map_units, 3u);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(p->slice_group_id[i], c.ids[i]) << c.groups;
    // 26 + 5 = 31; a wrong id width would shift the bits this value is read from.
    EXPECT_EQ(p->pic_init_qp, 31) << c.groups;
  }
}

TEST_F(PpsParse, WithoutOptionalPartSecondOffsetFollowsFirst) {
  ASSERT_EQ(feed(write_sps(sps_fields{})), 0);
  pps_fields f;
  f.chroma_qp_offset = -4;
  ASSERT_EQ(feed(write_pps(f)), 0);
  pps_ref p(h264_pps_find(ctx, 0));
  EXPECT_EQ(p->extension_present, 0);
  EXPECT_EQ(p->transform_8x8_mode_flag, 0);
  EXPECT_EQ(p->chroma_qp_index_offset, -4);
  // Nothing was coded for the second offset, so it takes the value of the first.
  EXPECT_EQ(p->second_chroma_qp_index_offset, -4);
}

TEST_F(PpsParse, OptionalPartWithScalingLists) {
  ASSERT_EQ(feed(write_sps(sps_fields{})), 0);
  pps_fields f;
  f.extension = true;
  f.transform_8x8 = true;
  f.chroma_qp_offset = 2;
  f.second_chroma_qp_offset = -3;
  // Writes eight presence flags, for the six 4x4 lists and the two 8x8 lists that the 8x8
  // transform adds. Only lists 3 and 7 follow their flag with data.
  f.scaling = [](rbsp_writer& w) {
    for (int i = 0; i < 8; ++i) {
      w.flag(i == 3 || i == 7);
      if (i == 3)
        for (int j = 0; j < 16; ++j) w.se(j == 0 ? 2 : 0);
      // Scales start from 8, so -8 makes the first one 0. That selects the default list and ends
      // the coding after this single delta.
      if (i == 7) w.se(-8);
    }
  };
  ASSERT_EQ(feed(write_pps(f)), 0);
  pps_ref p(h264_pps_find(ctx, 0));
  EXPECT_EQ(p->extension_present, 1);
  EXPECT_EQ(p->transform_8x8_mode_flag, 1);
  EXPECT_EQ(p->scaling.present[3], 1);
  // The first delta gives 8 + 2 = 10 and the fifteen zero deltas repeat it to the last entry.
  EXPECT_EQ(p->scaling.list4x4[3][15], 10);
  EXPECT_EQ(p->scaling.present[7], 1);
  EXPECT_EQ(p->scaling.use_default[7], 1);
  EXPECT_EQ(p->scaling.list8x8[0], nullptr);
  // Coded after the lists, so it comes out as -3 only if they used up exactly their own bits.
  EXPECT_EQ(p->second_chroma_qp_index_offset, -3);
}

TEST_F(PpsParse, CutShortIsInvalidStream) {
  ASSERT_EQ(feed(write_sps(sps_fields{})), 0);
  pps_fields f;
  f.extension = true;
  f.second_chroma_qp_offset = -12;
  const std::vector<uint8_t> whole = write_pps(f);
  // Starts at 1 so that the NAL header byte is there, and stops one byte short of the whole unit.
  // The exact code is left open, as it may depend on where the cut falls.
  for (size_t n = 1; n < whole.size(); ++n) {
    const int32_t r = feed(std::vector<uint8_t>(whole.begin(), whole.begin() + n));
    EXPECT_NE(r, 0) << n;
  }
}

TEST_F(PpsParse, KeepsTheSpsItWasParsedAgainst) {
  sps_fields s;
  s.width_minus1 = 10;
  ASSERT_EQ(feed(write_sps(s)), 0);
  ASSERT_EQ(feed(write_pps(pps_fields{})), 0);
  // Same SPS id with a new width: the stored SPS is replaced while PPS 0 still refers to the old
  // one.
  s.width_minus1 = 20;
  ASSERT_EQ(feed(write_sps(s)), 0);
  {
    pps_ref p(h264_pps_find(ctx, 0));
    EXPECT_EQ(p->sps->pic_width_in_mbs, 11) << "an old PPS must keep its SPS";
  }
  // The bytes have not changed; parsing them again is what binds the PPS to the SPS of 21 columns.
  ASSERT_EQ(feed(write_pps(pps_fields{})), 0);
  pps_ref p(h264_pps_find(ctx, 0));
  EXPECT_EQ(p->sps->pic_width_in_mbs, 21);
}

TEST_F(PpsParse, SliceGroupDataCheckedAgainstBoundSpsSize) {
  // Run lengths valid for a 99-unit picture, not for a 16-unit one.
  sps_fields small;
  small.width_minus1 = 3;
  small.map_height_minus1 = 3;
  small.id = 1;
  // The small SPS goes first so that the 99-unit one is the latest. A check against the latest SPS
  // instead of the bound one would wrongly accept the last PPS.
  ASSERT_EQ(feed(write_sps(small)), 0);
  ASSERT_EQ(feed(write_sps(sps_fields{})), 0);
  pps_fields f;
  f.groups_minus1 = 1;
  f.run_length_minus1 = {50, 0};
  EXPECT_EQ(feed(write_pps(f)), 0);
  f.sps_id = 1;
  // The run of 50 + 1 = 51 units fits in 99 but not in 4 x 4 = 16.
  EXPECT_EQ(feed(write_pps(f)), H264_ERR_INVALID_FORMAT);
}

}  // namespace
}  // namespace parse_test
