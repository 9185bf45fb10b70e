// The decoder's NAL intake with hand-made units on a caller-driven queue:
// the input limit, the "dec_error" rule, the same-picture test, field
// pairing, incomplete pictures, parameter-set activation, redundant slices,
// first_mb_in_slice bounds, trailing zero bytes, end units and the unit
// types that carry nothing to decode.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <string>
#include <vector>

#include "tests/codec/decoder/intake_fixture.h"

namespace intake_test {
namespace {

using parse_test::pps_fields;
using parse_test::rbsp_writer;
using parse_test::slice_fields;

// The clock of the "dec_error" rule.
std::atomic<uint32_t> g_now{0};
uint32_t test_clock() {
  return g_now.load();
}

// ------------------------------------------------------------ input queue

TEST(Intake, The2049thBufferWaitsUntilStageZeroTakesOne) {
  Decoder d;
  auto sei = [&] {
    vela_data* b = vela_create_data(d.h.m, sizeof(vela_nal_info), 0, 2);
    b->type = VELA_DATA_H264;
    b->sub_type = VELA_H264_NAL;
    b->payload[0] = 0x06;
    b->payload[1] = 0x80;
    const int r = vela_chl_iput_data(d.h.inst, nullptr, b);
    vela_release_data(b);
    return r;
  };
  for (int i = 0; i < H264DEC_INPUT_LIMIT; i++) ASSERT_EQ(sei(), VELA_OK) << i;
  EXPECT_EQ(sei(), VELA_FAILED);
  d.drive();
  EXPECT_EQ(sei(), VELA_OK) << "stage 0 took the queued units";
  d.drive();
  EXPECT_EQ(d.last_error(), 0) << "SEI units store no error";
}

// ------------------------------------------------------------ dec_error

// A stream that begins with non-IDR slices loses them with one "dec_error"
// per 100 ms; right after an IDR picture starts the next problem is reported
// at once.
TEST(Intake, DecErrorAtMostOncePer100msAndAtOnceAfterAnIdr) {
  Decoder d(options());
  d.h.ctx->dec_tick = test_clock;
  g_now = 5000;
  h264dec_intake_init(d.h.ctx);
  Seq s;
  d.feed(s.sps_unit());
  d.feed(s.pps_unit());
  auto unknown_pps = [&] {
    slice_fields f = p_slice(0);
    f.pps_id = 9;
    return s.slice(f);
  };
  const struct {
    uint32_t at;
    std::function<void()> send;
    int events;
  } steps[] = {
      {5000, [&] { d.feed(s.slice(p_slice(1))); }, 1},
      {5050, [&] { d.feed(s.slice(p_slice(2))); }, 1},
      {5099, [&] { d.feed(s.slice(p_slice(3))); }, 1},
      {5100, [&] { d.feed(s.slice(p_slice(4))); }, 2},
      {5120, [&] { d.feed(s.slice(idr_slice())); }, 2},
      {5150, [&] { d.feed(unknown_pps()); }, 3},
      {5200, [&] { d.feed(unknown_pps()); }, 3},
      {5250, [&] { d.feed(unknown_pps()); }, 4},
  };
  for (const auto& step : steps) {
    g_now = step.at;
    step.send();
    d.drive();
    EXPECT_EQ(d.h.dec_errors(), step.events) << "at " << step.at;
  }
  d.feed(end_of_stream());
  d.drive();
  EXPECT_EQ(d.h.output_count(), 1u) << "decoding starts at the IDR picture";
  EXPECT_EQ(d.last_error(), H264_ERR_NO_PICTURE_PARAMETERS);
}

// A clock that wraps keeps the unsigned difference.
TEST(Intake, DecErrorClockWraps) {
  Decoder d(options());
  d.h.ctx->dec_tick = test_clock;
  g_now = 0xFFFFFFF0u;
  h264dec_intake_init(d.h.ctx);
  h264dec_report_error(d.h.ctx);
  g_now = 0x40;  // 0x50 ms later
  h264dec_report_error(d.h.ctx);
  EXPECT_EQ(d.h.dec_errors(), 1);
  g_now = 0x60;
  h264dec_report_error(d.h.ctx);
  EXPECT_EQ(d.h.dec_errors(), 2);
}

// ------------------------------------------------------------ same picture

struct SameRow {
  const char* name;
  bool interlaced;  // frame_mbs_only_flag 0
  bool idr;         // the tested picture is the IDR picture itself
  std::function<void(Seq&, slice_fields& a, slice_fields& b)> change;
  size_t pictures;  // finished pictures from the tested one on
  int32_t first_mbs;
};

void PrintTo(const SameRow& r, std::ostream* os) {
  *os << r.name;
}

auto none = [](Seq&, slice_fields&, slice_fields&) {};

const SameRow kSameRows[] = {
    {"Equal", false, false, none, 1, 16},
    {"FrameNum", false, false, [](Seq&, slice_fields&, slice_fields& b) { b.frame_num = 2; }, 2, 8},
    {"PpsId", false, false, [](Seq&, slice_fields&, slice_fields& b) { b.pps_id = 1; }, 2, 8},
    {"FieldPicFlag", true, false,
     [](Seq&, slice_fields&, slice_fields& b) {
       b.field_pic = true;
       b.first_mb = 0;
     },
     2, 8},
    {"RefIdcZeroness", false, false,
     [](Seq&, slice_fields&, slice_fields& b) { b.nal_ref_idc = 0; }, 2, 8},
    {"RefIdcValue", false, false, [](Seq&, slice_fields&, slice_fields& b) { b.nal_ref_idc = 1; },
     1, 16},
    {"BottomField", true, false,
     [](Seq&, slice_fields& a, slice_fields& b) {
       a.field_pic = b.field_pic = true;
       b.bottom_field = true;
       b.first_mb = 4;
       b.poc_lsb = a.poc_lsb + 1;
     },
     2, 4},
    {"PocLsb", false, false, [](Seq&, slice_fields&, slice_fields& b) { b.poc_lsb += 2; }, 2, 8},
    {"DeltaPocBottom", false, false,
     [](Seq& s, slice_fields&, slice_fields& b) {
       s.pps.bottom_field_pic_order = true;
       b.delta_poc_bottom = -1;
     },
     2, 8},
    {"PocType1Delta0", false, false,
     [](Seq& s, slice_fields&, slice_fields& b) {
       s.sps.poc_type = 1;
       s.sps.offset_for_ref_frame = {2};
       b.delta_poc[0] = 1;
     },
     2, 8},
    {"PocType1Delta1", false, false,
     [](Seq& s, slice_fields&, slice_fields& b) {
       s.sps.poc_type = 1;
       s.sps.offset_for_ref_frame = {2};
       s.pps.bottom_field_pic_order = true;
       b.delta_poc[1] = 1;
     },
     2, 8},
    {"IdrThenNonIdrUnit", false, true,
     [](Seq&, slice_fields&, slice_fields& b) { b.nal_unit_type = 1; }, 2, 8},
    {"IdrPicId", false, true, [](Seq&, slice_fields&, slice_fields& b) { b.idr_pic_id = 1; }, 2, 8},
    // A P slice cannot continue an IDR picture, nor start one (-1999996).
    {"IdrThenPSlice", false, true, [](Seq&, slice_fields&, slice_fields& b) { b.slice_type = 5; },
     1, 8},
    {"NonIdrThenIdrUnit", false, false,
     [](Seq&, slice_fields&, slice_fields& b) {
       b.nal_unit_type = 5;
       b.slice_type = 7;
     },
     2, 8},
    // B slices may follow P slices in one picture.
    {"PThenBSlice", false, false, [](Seq&, slice_fields&, slice_fields& b) { b.slice_type = 6; }, 1,
     16},
    // Slice b arrives for a picture that has all its macroblocks.
    {"AllMacroblocksDone", false, false, none, 2, 16},
};

class SamePicture : public ::testing::TestWithParam<SameRow> {};

TEST_P(SamePicture, SlicesJoinOrStartAPictureAs7_4_1_2_4Says) {
  const SameRow& row = GetParam();
  Decoder d(options(1));
  Seq s;
  if (row.interlaced) {
    s.sps.frame_mbs_only = false;
    s.sps.map_height_minus1 = 1;
  }
  slice_fields a = row.idr ? idr_slice() : p_slice(1);
  slice_fields b = row.idr ? idr_slice(8) : p_slice(1, 8);
  row.change(s, a, b);
  d.feed(s.sps_unit());
  d.feed(s.pps_unit(0));
  d.feed(s.pps_unit(1));
  if (!row.idr) d.feed(s.slice(idr_slice()), s.frame_mbs());
  const bool all = std::string(row.name) == "AllMacroblocksDone";
  d.feed(s.slice(a), all ? s.frame_mbs() : a.field_pic ? 4 : 8);
  d.drive();
  d.feed(s.slice(b), -1);
  d.feed(end_of_stream());
  d.drive();
  const std::vector<finished> log = d.log();
  const size_t skip = row.idr ? 0 : 1;
  ASSERT_EQ(log.size(), skip + row.pictures) << "last error " << d.last_error();
  EXPECT_EQ(log[skip].mbs, row.first_mbs);
}

INSTANTIATE_TEST_SUITE_P(Tests, SamePicture, ::testing::ValuesIn(kSameRows),
                         [](const auto& info) { return std::string(info.param.name); });

// ------------------------------------------------------------ field pairs

struct PairRow {
  const char* name;
  bool finish_first;  // the top field is finished before the bottom is sent
  std::function<void(slice_fields& bottom)> change;
  bool paired;
};

void PrintTo(const PairRow& r, std::ostream* os) {
  *os << r.name;
}

const PairRow kPairRows[] = {
    {"WhileTopInWork", false, [](slice_fields&) {}, true},
    {"AfterTopFinished", true, [](slice_fields&) {}, true},
    {"BottomWithMmco5", true,
     [](slice_fields& b) {
       b.mmco = [](rbsp_writer& w) {
         w.ue(5);
         w.ue(0);
       };
     },
     false},
    {"BottomIdr", true,
     [](slice_fields& b) {
       b.nal_unit_type = 5;
       b.idr_pic_id = 1;
     },
     false},
    {"OtherFrameNum", true, [](slice_fields& b) { b.frame_num = 1; }, false},
    {"NonReferenceBottom", true, [](slice_fields& b) { b.nal_ref_idc = 0; }, false},
    {"TopAgain", true, [](slice_fields& b) { b.bottom_field = false; }, false},
};

class FieldPair : public ::testing::TestWithParam<PairRow> {};

TEST_P(FieldPair, BottomFieldJoinsItsTopFieldsFrame) {
  const PairRow& row = GetParam();
  Decoder d(options());
  Seq s;
  s.sps.frame_mbs_only = false;
  s.sps.map_height_minus1 = 1;
  slice_fields top = idr_slice();
  top.field_pic = true;
  slice_fields bottom = top;
  bottom.nal_unit_type = 1;
  bottom.bottom_field = true;
  bottom.poc_lsb = 1;
  row.change(bottom);
  d.feed(s.sps_unit());
  d.feed(s.pps_unit());
  d.feed(s.slice(top));
  if (row.finish_first) d.drive();
  d.feed(s.slice(bottom));
  d.feed(end_of_stream());
  d.drive();
  const std::vector<finished> log = d.log();
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[1].job == log[0].job, row.paired);
  EXPECT_EQ((log[1].flags & H264_PIC_SECOND_FIELD) != 0, row.paired);
  EXPECT_EQ(d.h.output_count(), row.paired ? 1u : 0u) << "a frame comes out of a whole pair";
  if (row.paired) {
    EXPECT_EQ(d.h.output_infos()[0].interlaced, 1);
  }
}

INSTANTIATE_TEST_SUITE_P(Rows, FieldPair, ::testing::ValuesIn(kPairRows),
                         [](const auto& info) { return std::string(info.param.name); });

// ------------------------------------------------------------ incomplete pictures

struct MissingRow {
  int oput_error;
  bool reference;  // of the picture that lacks its last slice
  size_t outputs;
  bool dec_error;
};

void PrintTo(const MissingRow& r, std::ostream* os) {
  *os << "oput_error " << r.oput_error << (r.reference ? " reference" : " non-reference");
}

class MissingLastSlice : public ::testing::TestWithParam<MissingRow> {};

// The next picture's first slice ends the picture, marked damaged; it comes
// out only with "h264dec.oput_error" 1. A lost reference picture also costs
// the picture that refers to it unless damage is decoded.
TEST_P(MissingLastSlice, PictureIsDamagedAndOutputOnlyWithOputError) {
  const MissingRow& row = GetParam();
  Decoder d(options(row.oput_error));
  Seq s;
  d.feed(s.sps_unit());
  d.feed(s.pps_unit());
  d.feed(s.slice(idr_slice()), 16);
  slice_fields lacking = p_slice(1);
  lacking.nal_ref_idc = row.reference ? 2 : 0;
  d.feed(s.slice(lacking), 8);
  slice_fields next = p_slice(row.reference ? 2 : 1);
  next.poc_lsb = 4;
  d.feed(s.slice(next), 16);
  d.feed(end_of_stream());
  d.drive();
  EXPECT_EQ(d.h.output_count(), row.outputs);
  EXPECT_EQ(d.h.dec_errors() > 0, row.dec_error);
  const std::vector<finished> log = d.log();
  ASSERT_GE(log.size(), 2u);
  EXPECT_EQ(log[1].damaged, 1);
  EXPECT_EQ(log[1].mbs, 8);
}

INSTANTIATE_TEST_SUITE_P(Rows, MissingLastSlice,
                         ::testing::Values(MissingRow{0, false, 2, false},
                                           MissingRow{1, false, 3, false},
                                           MissingRow{0, true, 1, true},
                                           MissingRow{1, true, 3, true}));

// ------------------------------------------------------------ batches

// An SPS, a PPS and a slice queued together are read in that order by one
// run of the NAL loop, which hands back the slice's job.
TEST(Intake, SpsPpsAndSliceInOneRun) {
  Decoder d(options());
  Seq s;
  d.feed(s.sps_unit());
  d.feed(s.pps_unit());
  d.feed(s.slice(idr_slice(4)));
  h264_slice_job* job = h264dec_nal_loop(d.h.ctx);
  ASSERT_NE(job, nullptr);
  EXPECT_EQ(job->first_mb, 4);
  EXPECT_EQ(vela_fifo_count(&d.h.ctx->input), 0);
  EXPECT_EQ(d.last_error(), 0);
  EXPECT_EQ(job->picture, d.h.ctx->current.load());
  EXPECT_EQ(job->picture->slices_in_flight.load(), 1);
  // Gone as a job whose task 1 could not be posted.
  job->picture->slices_in_flight.fetch_sub(1);
  h264_slice_job_put(job);
  d.feed(end_of_stream());
  d.drive();
}

// ------------------------------------------------------------ parameter sets

struct ResendRow {
  const char* name;
  bool sps, pps;
};

void PrintTo(const ResendRow& r, std::ostream* os) {
  *os << r.name;
}

class Resent : public ::testing::TestWithParam<ResendRow> {};

// Parameter sets re-sent unchanged before a P picture change nothing: the
// P picture keeps the active SPS, a PPS bound to the re-sent SPS record is
// derived again for the active one.
TEST_P(Resent, UnchangedSetsBeforeAPPicture) {
  const ResendRow& row = GetParam();
  Decoder d(options());
  Seq s;
  d.feed(s.sps_unit());
  d.feed(s.pps_unit());
  d.feed(s.slice(idr_slice()));
  d.drive();
  h264_sps* active = d.h.ctx->active_sps;
  ASSERT_NE(active, nullptr);
  if (row.sps) d.feed(s.sps_unit());
  if (row.pps) d.feed(s.pps_unit());
  d.feed(s.slice(p_slice(1)));
  d.drive();
  h264_picture* p = d.h.ctx->last_started;
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->sps, active);
  EXPECT_EQ(p->pps->sps, active);
  EXPECT_EQ(d.h.ctx->active_sps, active);
  d.feed(end_of_stream());
  d.drive();
  EXPECT_EQ(d.h.output_count(), 2u);
  EXPECT_EQ(d.last_error(), 0);
  EXPECT_EQ(d.h.dec_errors(), 0);
  EXPECT_EQ(d.damaged(), 0);
}

INSTANTIATE_TEST_SUITE_P(Rows, Resent,
                         ::testing::Values(ResendRow{"Sps", true, false},
                                           ResendRow{"SpsAndPps", true, true},
                                           ResendRow{"Pps", false, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// An SPS of the active id with another size waits for the next IDR picture:
// P slices are refused with -1999997 and "dec_error" until then.
TEST(Intake, SizeChangeWithoutIdrIsRefusedUntilTheNextIdr) {
  Decoder d(options());
  Seq s;
  d.feed(s.sps_unit());
  d.feed(s.pps_unit());
  d.feed(s.slice(idr_slice()));
  d.drive();
  Seq wider = s;
  wider.sps.width_minus1 = 4;
  d.feed(wider.sps_unit());
  d.feed(s.slice(p_slice(1)));
  d.drive();
  EXPECT_EQ(d.last_error(), H264_ERR_INVALID_STREAM);
  EXPECT_EQ(d.h.dec_errors(), 1);
  d.clear_error();
  d.feed(wider.slice(idr_slice()));
  d.feed(wider.slice(p_slice(1)));
  d.feed(end_of_stream());
  d.drive();
  EXPECT_EQ(d.last_error(), 0);
  const std::vector<vela_frame_info> out = d.h.output_infos();
  ASSERT_EQ(out.size(), 3u);
  EXPECT_EQ(out[0].width, 64);
  EXPECT_EQ(out[1].width, 80);
  EXPECT_EQ(out[2].width, 80);
}

// ------------------------------------------------------------ slices

// A redundant coded slice is read and dropped without an error; its
// primary slice decodes the picture.
TEST(Intake, RedundantSlicesAreDroppedSilently) {
  Decoder d(options());
  Seq s;
  s.pps.redundant_pic_cnt = true;
  d.feed(s.sps_unit());
  d.feed(s.pps_unit());
  slice_fields redundant = idr_slice();
  redundant.redundant_pic_cnt = 1;
  d.feed(s.slice(idr_slice()), 16);
  d.feed(s.slice(redundant), 16);
  slice_fields p = p_slice(1);
  d.feed(s.slice(p), 16);
  p.redundant_pic_cnt = 2;
  d.feed(s.slice(p), 16);
  d.feed(end_of_stream());
  d.drive();
  EXPECT_EQ(d.last_error(), 0);
  EXPECT_EQ(d.log().size(), 2u);
  EXPECT_EQ(d.damaged(), 0);
  EXPECT_EQ(d.h.output_count(), 2u);
}

struct BoundRow {
  const char* name;
  bool mbaff;
  uint32_t first_mb;
  int32_t mbs;  // what the slice decodes: 0 when it is refused
};

void PrintTo(const BoundRow& r, std::ostream* os) {
  *os << r.name;
}

class FirstMb : public ::testing::TestWithParam<BoundRow> {};

// first_mb_in_slice counts entries of the address list in use: macroblocks,
// or pairs in MBAFF frames.
TEST_P(FirstMb, CheckedAgainstTheAddressListInUse) {
  const BoundRow& row = GetParam();
  Decoder d(options(1));
  Seq s;
  if (row.mbaff) {
    s.sps.frame_mbs_only = false;
    s.sps.mbaff = true;
    s.sps.map_height_minus1 = 1;
  }
  d.feed(s.sps_unit());
  d.feed(s.pps_unit());
  d.feed(s.slice(idr_slice(row.first_mb)));
  d.feed(end_of_stream());
  d.drive();
  const std::vector<finished> log = d.log();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].mbs, row.mbs);
  EXPECT_EQ(log[0].damaged, 1);
}

INSTANTIATE_TEST_SUITE_P(Rows, FirstMb,
                         ::testing::Values(BoundRow{"FrameLast", false, 15, 1},
                                           BoundRow{"FrameBeyond", false, 16, 0},
                                           BoundRow{"MbaffLastPair", true, 7, 2},
                                           BoundRow{"MbaffBeyondPairs", true, 8, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

// ------------------------------------------------------------ unit bytes

// Zero bytes behind the stop bit (a byte-stream splitter leaves them) are not
// RBSP data: a PPS keeps no extension, a slice header ends where it ends.
TEST(Intake, TrailingZeroBytesAreNotData) {
  for (int zeros = 1; zeros <= 3; zeros++) {
    for (bool extension : {false, true}) {
      SCOPED_TRACE(std::to_string(zeros) + " zeros" + (extension ? ", PPS extension" : ""));
      Decoder d(options());
      Seq s;
      s.pps.extension = extension;
      s.pps.transform_8x8 = extension;
      bytes pps = s.pps_unit();
      bytes slice = s.slice(idr_slice());
      pps.insert(pps.end(), zeros, 0);
      slice.insert(slice.end(), zeros, 0);
      d.feed(s.sps_unit());
      d.feed(pps);
      d.feed(slice);
      d.feed(end_of_stream());
      d.drive();
      EXPECT_EQ(d.last_error(), 0);
      h264_pps* stored = h264_pps_find(d.h.ctx, 0);
      ASSERT_NE(stored, nullptr);
      EXPECT_EQ(stored->extension_present, extension ? 1 : 0);
      EXPECT_EQ(stored->transform_8x8_mode_flag, extension ? 1 : 0);
      h264_pps_release(stored);
      EXPECT_EQ(d.h.output_count(), 1u);
    }
  }
}

struct TypeRow {
  uint8_t type;
  int32_t error;
};

void PrintTo(const TypeRow& r, std::ostream* os) {
  *os << "type " << int{r.type};
}

class UnitTypes : public ::testing::TestWithParam<TypeRow> {};

// Units with nothing to decode are skipped without an error; type 0 and
// data partitions are refused.
TEST_P(UnitTypes, StoreTheirErrorOrNone) {
  const TypeRow& row = GetParam();
  Decoder d(options());
  // The SVC header extension (types 14, 20) takes three bytes.
  d.feed({static_cast<uint8_t>(0x60 | row.type), 0x80, 0x11, 0x22, 0x80});
  d.drive();
  EXPECT_EQ(d.last_error(), row.error);
  EXPECT_EQ(d.h.dec_errors(), 0);
}

INSTANTIATE_TEST_SUITE_P(Rows, UnitTypes,
                         ::testing::Values(TypeRow{0, H264_ERR_INVALID_STREAM},
                                           TypeRow{2, H264_ERR_NOT_SUPPORT_FORMAT},
                                           TypeRow{3, H264_ERR_NOT_SUPPORT_FORMAT},
                                           TypeRow{4, H264_ERR_NOT_SUPPORT_FORMAT}, TypeRow{6, 0},
                                           TypeRow{9, 0}, TypeRow{12, 0}, TypeRow{13, 0},
                                           TypeRow{14, 0}, TypeRow{15, 0}, TypeRow{16, 0},
                                           TypeRow{19, 0}, TypeRow{20, 0}, TypeRow{21, 0},
                                           TypeRow{24, 0}, TypeRow{31, 0}));

// ------------------------------------------------------------ end units

class EndUnit : public ::testing::TestWithParam<uint8_t> {};

// An end-of-sequence or end-of-stream unit releases the frames held for
// reordering once the pictures before it are done, and finishes a picture
// that still lacks macroblocks.
TEST_P(EndUnit, ReleasesHeldPictures) {
  Decoder d(options(1, 1));
  Seq s;
  d.feed(s.sps_unit());
  d.feed(s.pps_unit());
  d.feed(s.slice(idr_slice()), 16);
  d.feed(s.slice(p_slice(1)), 16);
  d.feed(s.slice(p_slice(2)), 8);
  d.drive();
  EXPECT_EQ(d.h.output_count(), 0u) << "held for reordering";
  d.feed({static_cast<uint8_t>(GetParam())});
  d.drive();
  EXPECT_EQ(d.last_error(), 0);
  EXPECT_EQ(d.h.output_pocs(), (std::vector<int32_t>{0, 2, 4}));
  EXPECT_EQ(d.damaged(), 1);
}

INSTANTIATE_TEST_SUITE_P(Types, EndUnit, ::testing::Values(uint8_t{0x0A}, uint8_t{0x0B}));

// ------------------------------------------------------------ slice kinds

// Each slice's kind comes from its own reference set: the picture mixes
// list sizes and P and B slices; weighted_bipred_idc 2 takes the weighted B
// kind; MBAFF P slices index even with one reference. The caller-driven
// queue defers deblocking: mode 1.
TEST(Intake, SliceKindsFollowEachSlicesOwnSet) {
  Decoder d(options());
  Seq s;
  d.feed(s.sps_unit());
  d.feed(s.pps_unit(0));
  pps_fields implicit = s.pps;
  implicit.id = 1;
  implicit.weighted_bipred_idc = 2;
  d.feed(parse_test::write_pps(implicit));
  d.feed(s.slice(idr_slice()));
  d.feed(s.slice(p_slice(1)));
  slice_fields two = p_slice(2, 0);
  two.override = true;
  two.l0_minus1 = 1;
  slice_fields b = p_slice(2, 8);
  b.slice_type = 6;
  slice_fields b2 = p_slice(2, 12);
  b2.slice_type = 6;
  b2.override = true;
  b2.l1_minus1 = 1;
  d.feed(s.slice(two), 4);
  d.feed(s.slice(p_slice(2, 4)), 4);
  d.feed(s.slice(b), 4);
  d.feed(s.slice(b2), 4);
  slice_fields weighted = p_slice(3);
  weighted.slice_type = 6;
  weighted.pps_id = 1;
  Seq with_implicit = s;
  with_implicit.pps = implicit;
  d.feed(with_implicit.slice(weighted));
  d.feed(end_of_stream());
  d.drive();
  EXPECT_EQ(d.kinds(), (std::vector<int32_t>{1, 4, 1 + 12, 1 + 3, 1 + 6, 1 + 15, 1 + 24}));
  EXPECT_EQ(d.damaged(), 0);

  Decoder m(options());
  Seq mbaff;
  mbaff.sps.frame_mbs_only = false;
  mbaff.sps.mbaff = true;
  mbaff.sps.map_height_minus1 = 1;
  m.feed(mbaff.sps_unit());
  m.feed(mbaff.pps_unit());
  m.feed(mbaff.slice(idr_slice()));
  m.feed(mbaff.slice(p_slice(1)));
  m.feed(end_of_stream());
  m.drive();
  EXPECT_EQ(m.kinds(), (std::vector<int32_t>{1 + 108, 1 + 12 + 108}));
}

// An IDR unit whose slice is not an I slice starts nothing.
TEST(Intake, IdrWithPSliceStartsNoPicture) {
  Decoder d(options());
  Seq s;
  d.feed(s.sps_unit());
  d.feed(s.pps_unit());
  slice_fields f = idr_slice();
  f.slice_type = 5;
  d.feed(s.slice(f));
  d.feed(end_of_stream());
  d.drive();
  EXPECT_TRUE(d.log().empty());
  EXPECT_EQ(d.last_error(), 0) << "picture start failures are not stored";
}

}  // namespace
}  // namespace intake_test
