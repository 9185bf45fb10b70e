// SPS reader: limits on the coded values, the fields that stand in for
// absent ones, VUI and HRD in step with the data, and what a failure keeps.
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "tests/codec/decoder/parse_fixture.h"
#include "tests/codec/decoder/syntax_writer.h"

namespace parse_test {
namespace {

// The edit is a plain function pointer, so the lambdas in the table cannot capture anything. The
// code is what feed must return, with 0 for an accepted SPS.
struct sps_case {
  const char* name;
  void (*edit)(sps_fields&);
  int32_t code;
};

void PrintTo(const sps_case& c, std::ostream* os) {
  *os << c.name;
}

void vui_minimal(rbsp_writer& w) {
  // Nine flags suffice because low_delay_hrd_flag is coded only when one of the two HRD flags is
  // set.
  for (int i = 0; i < 9; ++i) w.flag(false);  // every present flag 0
}

// The VUI up to bitstream_restriction_flag with one HRD of cpb_cnt_minus1 cnt.
void vui_with_hrd(rbsp_writer& w, uint32_t cnt) {
  w.flag(false);  // aspect_ratio_info_present_flag
  w.flag(false);  // overscan
  w.flag(false);  // video_signal_type
  w.flag(false);  // chroma_loc
  w.flag(false);  // timing
  w.flag(true);   // nal_hrd_parameters_present_flag
  // The count is coded minus one: 31 announces 32 entries, the most that is allowed, and 32
  // announces 33.
  w.ue(cnt);
  w.u(4, 1);
  w.u(4, 2);
  // The entries written match the announced count, also for the refused 33, so the refusal has to
  // come from the count and not from missing data. The cap at 40 only keeps a huge count from
  // filling the buffer.
  for (uint32_t i = 0; i <= cnt && i < 40; ++i) {
    // Bit rate and buffer size are coded minus one as well, so a reader stores 1001 and 2001.
    w.ue(1000);
    w.ue(2000);
    w.flag(true);
  }
  // Four 5-bit length fields in one go, all zero.
  w.u(20, 0);
  w.flag(false);  // vcl
  // Present here because the NAL HRD is; leaving it out would shift the flags that follow by one
  // bit.
  w.flag(false);  // low_delay_hrd_flag
  w.flag(false);  // pic_struct
  w.flag(false);  // bitstream_restriction
}

void vui_restriction(rbsp_writer& w, uint32_t denom) {
  for (int i = 0; i < 7; ++i) w.flag(false);
  w.flag(true);  // bitstream_restriction_flag
  w.flag(true);
  w.ue(2);
  w.ue(1);
  w.ue(denom);  // log2_max_mv_length_horizontal
  w.ue(16);
  w.ue(1);
  w.ue(4);
}

// Each entry starts from the valid defaults of sps_fields and changes only what it tests. Many
// limits come as a pair, the last accepted value and the first refused one. Some values are chosen
// so that cutting them to 8 or 16 bits would make them look valid, such as width_minus1 65536 + 3,
// which would read as 3.
const sps_case kSpsCases[] = {
    {"HighDefaultsAccepted", [](sps_fields&) {}, 0},
    {"BaselineAccepted", [](sps_fields& f) { f.profile_idc = 66; }, 0},
    {"High422Refused", [](sps_fields& f) { f.chroma_format_idc = 2; }, H264_ERR_NOT_SUPPORT_FORMAT},
    {"Monochrome400Refused", [](sps_fields& f) { f.chroma_format_idc = 0; },
     H264_ERR_NOT_SUPPORT_FORMAT},
    {"ChromaFormat4Invalid", [](sps_fields& f) { f.chroma_format_idc = 4; },
     H264_ERR_INVALID_FORMAT},
    {"SeparatePlanesRefused",
     [](sps_fields& f) {
       // write_sps codes the separate plane flag only for chroma format 3, so both fields have to
       // be set.
       f.chroma_format_idc = 3;
       f.separate_colour_plane = 1;
     },
     H264_ERR_NOT_SUPPORT_FORMAT},
    {"High10LumaRefused", [](sps_fields& f) { f.depth_luma_minus8 = 2; },
     H264_ERR_NOT_SUPPORT_FORMAT},
    {"ChromaDepthRefused", [](sps_fields& f) { f.depth_chroma_minus8 = 1; },
     H264_ERR_NOT_SUPPORT_FORMAT},
    {"Id31Accepted", [](sps_fields& f) { f.id = 31; }, 0},
    {"Id32Invalid", [](sps_fields& f) { f.id = 32; }, H264_ERR_INVALID_FORMAT},
    {"Id256Plus5NotWrappedTo5", [](sps_fields& f) { f.id = 261; }, H264_ERR_INVALID_FORMAT},
    {"Log2FrameNum16Accepted", [](sps_fields& f) { f.log2_max_frame_num_minus4 = 12; }, 0},
    {"Log2FrameNum17Invalid", [](sps_fields& f) { f.log2_max_frame_num_minus4 = 13; },
     H264_ERR_INVALID_FORMAT},
    {"Log2FrameNumWrapInvalid", [](sps_fields& f) { f.log2_max_frame_num_minus4 = 256; },
     H264_ERR_INVALID_FORMAT},
    {"Log2PocLsb17Invalid", [](sps_fields& f) { f.log2_max_poc_lsb_minus4 = 13; },
     H264_ERR_INVALID_FORMAT},
    {"PocType3Invalid", [](sps_fields& f) { f.poc_type = 3; }, H264_ERR_INVALID_FORMAT},
    {"PocType1CycleAccepted",
     [](sps_fields& f) {
       f.poc_type = 1;
       // Three offsets of mixed sign and size, the last needing more than 16 bits.
       f.offset_for_ref_frame = {5, -7, 1 << 20};
     },
     0},
    {"PocCycle256NotWrappedToZero",
     [](sps_fields& f) {
       f.poc_type = 1;
       // Cut to eight bits, 256 would be 0, a legal empty cycle. No offsets are written, so only a
       // check on the full value can give the expected code.
       f.poc_cycle_override = 256;
     },
     H264_ERR_INVALID_FORMAT},
    {"Refs16Accepted", [](sps_fields& f) { f.max_num_ref_frames = 16; }, 0},
    {"Refs17Refused", [](sps_fields& f) { f.max_num_ref_frames = 17; },
     H264_ERR_NOT_SUPPORT_FORMAT},
    {"Width4Accepted", [](sps_fields& f) { f.width_minus1 = 3; }, 0},
    {"Width3Refused", [](sps_fields& f) { f.width_minus1 = 2; }, H264_ERR_NOT_SUPPORT_FORMAT},
    {"Width128Accepted", [](sps_fields& f) { f.width_minus1 = 127; }, 0},
    {"Width129Refused", [](sps_fields& f) { f.width_minus1 = 128; }, H264_ERR_NOT_SUPPORT_FORMAT},
    {"WidthWrapTo4Refused", [](sps_fields& f) { f.width_minus1 = 65536 + 3; },
     H264_ERR_NOT_SUPPORT_FORMAT},
    {"FieldHeight128Accepted",
     [](sps_fields& f) {
       f.frame_mbs_only = false;
       // Without frame_mbs_only a map unit spans two macroblock rows: (63 + 1) * 2 = 128.
       f.map_height_minus1 = 63;
     },
     0},
    {"FieldHeight130Refused",
     [](sps_fields& f) {
       f.frame_mbs_only = false;
       // (64 + 1) * 2 = 130. An odd total cannot be coded in a field stream, so 130 is the first
       // height past the limit.
       f.map_height_minus1 = 64;
     },
     H264_ERR_NOT_SUPPORT_FORMAT},
    {"FieldHeight4Accepted",
     [](sps_fields& f) {
       f.frame_mbs_only = false;
       // (1 + 1) * 2 = 4 rows, the smallest height accepted. A check on map units alone would see
       // 2 and refuse it.
       f.map_height_minus1 = 1;
     },
     0},
    {"FrameHeight3Refused", [](sps_fields& f) { f.map_height_minus1 = 2; },
     H264_ERR_NOT_SUPPORT_FORMAT},
    // 11 x 9 macroblocks: 176 x 144 samples.
    {"CropWidthLeavesOneColumnPair",
     [](sps_fields& f) {
       f.crop = true;
       // Offsets count in units of two samples for 4:2:0: (43 + 44) * 2 = 174 of 176, which leaves
       // two columns.
       f.crop_lrtb[0] = 43;
       f.crop_lrtb[1] = 44;
     },
     0},
    {"CropWholeWidthInvalid",
     [](sps_fields& f) {
       f.crop = true;
       // (44 + 44) * 2 = 176 removes the whole width. Neither side is too large alone, so the sum
       // has to be checked.
       f.crop_lrtb[0] = 44;
       f.crop_lrtb[1] = 44;
     },
     H264_ERR_INVALID_FORMAT},
    {"CropWholeHeightInvalid",
     [](sps_fields& f) {
       f.crop = true;
       // Index 3 is the bottom offset: 72 * 2 = 144 lines, the whole height.
       f.crop_lrtb[3] = 72;
     },
     H264_ERR_INVALID_FORMAT},
    {"CropFieldUnitCountsFour",
     [](sps_fields& f) {
       f.frame_mbs_only = false;
       f.map_height_minus1 = 4;  // 160 lines, CropUnitY 4
       f.crop = true;
       // 40 * 4 = 160, the whole height. Counted with the frame unit of 2 it would be 80 lines and
       // pass.
       f.crop_lrtb[2] = 40;
     },
     H264_ERR_INVALID_FORMAT},
    {"CropHugeOffsetInvalid",
     [](sps_fields& f) {
       f.crop = true;
       f.crop_lrtb[1] = 65536;  // 0 in 16 bits
     },
     H264_ERR_INVALID_FORMAT},
    {"VuiMinimalAccepted", [](sps_fields& f) { f.vui = vui_minimal; }, 0},
    {"VuiChromaLoc6Invalid",
     [](sps_fields& f) {
       f.vui = [](rbsp_writer& w) {
         for (int i = 0; i < 3; ++i) w.flag(false);
         // The fourth flag announces the two chroma sample locations. The top field gets 5, the
         // largest legal value, and the bottom field 6, so the second value needs a check of its
         // own.
         w.flag(true);
         w.ue(5);
         w.ue(6);
         for (int i = 0; i < 5; ++i) w.flag(false);
       };
     },
     H264_ERR_INVALID_FORMAT},
    {"VuiHrd32CpbAccepted",
     [](sps_fields& f) { f.vui = [](rbsp_writer& w) { vui_with_hrd(w, 31); }; }, 0},
    {"VuiHrd33CpbInvalid",
     [](sps_fields& f) { f.vui = [](rbsp_writer& w) { vui_with_hrd(w, 32); }; },
     H264_ERR_INVALID_FORMAT},
    {"VuiMvLength16Accepted",
     [](sps_fields& f) { f.vui = [](rbsp_writer& w) { vui_restriction(w, 16); }; }, 0},
    {"VuiMvLength17Invalid",
     [](sps_fields& f) { f.vui = [](rbsp_writer& w) { vui_restriction(w, 17); }; },
     H264_ERR_INVALID_FORMAT},
    {"VuiCutShort",
     [](sps_fields& f) {
       f.vui = [](rbsp_writer& w) {
         w.flag(false);
         w.flag(false);
         w.flag(false);
         w.flag(false);
         // Only the trailing bits follow, so the reader runs out of data inside the timing fields
         // and has to report a stream error instead of a format error.
         w.flag(true);  // timing info: 65 bits that are not there
       };
     },
     H264_ERR_INVALID_STREAM},
    {"JunkBeforeStopBitAccepted",
     [](sps_fields& f) {
       f.vui = vui_minimal;
       // The bits land between the last VUI flag and the stop bit, where a reader for this profile
       // expects nothing more.
       f.after = [](rbsp_writer& w) { w.u(13, 0x1abc); };
     },
     0},
};

class SpsCases : public ParseTest, public ::testing::WithParamInterface<sps_case> {};

TEST_P(SpsCases, CodeMatches) {
  sps_fields f;
  GetParam().edit(f);
  const int32_t code = feed(write_sps(f));
  EXPECT_EQ(code, GetParam().code);
  // The mask picks the slot a wrapped id would land in: 261 & 31 is 5 and 32 & 31 is 0. An SPS
  // stored there by mistake would therefore be found.
  sps_ref stored(h264_sps_find(ctx, static_cast<int>(f.id & 31)));
  EXPECT_EQ(static_cast<bool>(stored), code == 0) << "a failed SPS must not be stored";
}

INSTANTIATE_TEST_SUITE_P(Sps, SpsCases, ::testing::ValuesIn(kSpsCases),
                         [](const auto& info) { return std::string(info.param.name); });

using SpsParse = ParseTest;

TEST_F(SpsParse, BaselineStandsInChroma420AndDepth8) {
  sps_fields f;
  // write_sps leaves out the chroma format, bit depths and scaling flag for profile 66, so the
  // reader has to supply them. The width of 11 and height of 9 show that it did not consume later
  // fields in their place.
  f.profile_idc = 66;
  ASSERT_EQ(feed(write_sps(f)), 0);
  sps_ref s(h264_sps_find(ctx, 0));
  ASSERT_TRUE(s);
  EXPECT_EQ(s->chroma_format_idc, 1);
  EXPECT_EQ(s->chroma_array_type, 1);
  EXPECT_EQ(s->seq_scaling_matrix_present_flag, 0);
  EXPECT_EQ(s->pic_width_in_mbs, 11);
  EXPECT_EQ(s->pic_height_in_map_units, 9);
}

TEST_F(SpsParse, FieldStreamStoresDirect8x8AsOne) {
  sps_fields f;
  f.frame_mbs_only = false;
  f.mbaff = true;
  // The standard requires this flag to be 1 when fields are allowed. A coded 0 is accepted here
  // and stored as 1.
  f.direct_8x8 = false;
  ASSERT_EQ(feed(write_sps(f)), 0);
  sps_ref s(h264_sps_find(ctx, 0));
  EXPECT_EQ(s->direct_8x8_inference_flag, 1);
  EXPECT_EQ(s->mb_adaptive_frame_field_flag, 1);
}

TEST_F(SpsParse, FrameStreamKeepsCodedDirect8x8AndReadsNextBit) {
  sps_fields f;
  f.direct_8x8 = false;
  // Cropping follows the direct_8x8 flag directly, so reading back the offset 3 shows that the
  // flag took exactly one bit.
  f.crop = true;
  f.crop_lrtb[3] = 3;
  ASSERT_EQ(feed(write_sps(f)), 0);
  sps_ref s(h264_sps_find(ctx, 0));
  EXPECT_EQ(s->direct_8x8_inference_flag, 0);
  EXPECT_EQ(s->frame_cropping_flag, 1);
  EXPECT_EQ(s->frame_crop_bottom_offset, 3);
}

TEST_F(SpsParse, PocCycleKeepsEveryOffset) {
  sps_fields f;
  f.poc_type = 1;
  f.offset_for_non_ref_pic = -3;
  f.offset_for_top_to_bottom = 9;
  // 255 is the longest legal cycle. The offsets run from -100000 to 154000 and all differ, so a
  // lost or shifted entry is seen at its index.
  for (int i = 0; i < 255; ++i) f.offset_for_ref_frame.push_back(i * 1000 - 100000);
  ASSERT_EQ(feed(write_sps(f)), 0);
  sps_ref s(h264_sps_find(ctx, 0));
  ASSERT_EQ(s->num_ref_frames_in_pic_order_cnt_cycle, 255);
  EXPECT_EQ(s->offset_for_non_ref_pic, -3);
  EXPECT_EQ(s->offset_for_top_to_bottom_field, 9);
  for (int i = 0; i < 255; ++i) ASSERT_EQ(s->offset_for_ref_frame[i], i * 1000 - 100000) << i;
}

TEST_F(SpsParse, ExtendedSarReadsSizesAndOtherIdcReadsNone) {
  sps_fields f;
  f.vui = [](rbsp_writer& w) {
    w.flag(true);
    // 255 is Extended_SAR, the one idc followed by two 16-bit sizes.
    w.u(8, 255);
    w.u(16, 4000);
    w.u(16, 3001);
    w.flag(true);  // overscan_info_present_flag
    w.flag(true);  // overscan_appropriate_flag
    for (int i = 0; i < 7; ++i) w.flag(false);
  };
  ASSERT_EQ(feed(write_sps(f)), 0);
  {
    // The inner block ends this reference before an SPS with the same id is fed again.
    sps_ref s(h264_sps_find(ctx, 0));
    EXPECT_EQ(s->vui->sar_width, 4000);
    EXPECT_EQ(s->vui->sar_height, 3001);
    EXPECT_EQ(s->vui->overscan_appropriate_flag, 1);
  }
  f.vui = [](rbsp_writer& w) {
    w.flag(true);
    // No sizes follow idc 1. A reader that took 32 bits here would swallow the overscan flags and
    // part of the timing info, and the checks below would fail.
    w.u(8, 1);
    w.flag(true);  // overscan_info_present_flag right after the idc
    w.flag(true);
    w.flag(false);
    w.flag(false);
    w.flag(true);  // timing
    w.u(32, 1001);
    w.u(32, 60000);
    w.flag(true);
    for (int i = 0; i < 4; ++i) w.flag(false);
  };
  ASSERT_EQ(feed(write_sps(f)), 0);
  sps_ref s(h264_sps_find(ctx, 0));
  // The width must be 0 again, not the 4000 of the SPS that held this id before.
  EXPECT_EQ(s->vui->sar_width, 0);
  EXPECT_EQ(s->vui->overscan_appropriate_flag, 1);
  EXPECT_EQ(s->vui->num_units_in_tick, 1001u);
  EXPECT_EQ(s->vui->time_scale, 60000u);
  EXPECT_EQ(s->vui->fixed_frame_rate_flag, 1);
}

TEST_F(SpsParse, HrdKeepsEveryEntryOfItsCount) {
  sps_fields f;
  f.vui = [](rbsp_writer& w) { vui_with_hrd(w, 31); };
  ASSERT_EQ(feed(write_sps(f)), 0);
  sps_ref s(h264_sps_find(ctx, 0));
  const h264_hrd& h = s->vui->nal_hrd;
  ASSERT_EQ(h.cpb_cnt, 32);
  EXPECT_EQ(h.bit_rate_scale, 1);
  EXPECT_EQ(h.cpb_size_scale, 2);
  // The last entry is checked, because a table or loop one too short would go wrong there first.
  EXPECT_EQ(h.cpb[31].bit_rate_value, 1001u);
  EXPECT_EQ(h.cpb[31].cpb_size_value, 2001u);
  // Coded as 0 and stored as a length, hence 1.
  EXPECT_EQ(h.initial_cpb_removal_delay_length, 1);
}

TEST_F(SpsParse, ScalingListFirstDeltaToZeroSelectsDefault) {
  sps_fields f;
  f.scaling = [](rbsp_writer& w) {
    w.flag(true);
    // The running scale starts at 8, and 8 - 8 = 0. No further deltas are coded for this list, so
    // the next flag follows at once.
    w.se(-8);  // nextScale 0 at j = 0: the default list
    w.flag(true);
    // The first delta gives 8 + 8 = 16, then each 1 adds one, up to 31 at j = 15.
    for (int j = 0; j < 16; ++j) w.se(j == 0 ? 8 : 1);  // 16, 17, ...
    // Lists 2 to 5 are absent. With list 6 and the closing flag for list 7 that makes the eight
    // lists of a 4:2:0 stream.
    for (int i = 2; i < 6; ++i) w.flag(false);
    // List 6: delta 0 at j = 0 and 1, then nextScale 0 at j = 2: the rest
    // repeats the last value.
    w.flag(true);
    w.se(0);
    w.se(0);
    w.se(-8);
    w.flag(false);
  };
  ASSERT_EQ(feed(write_sps(f)), 0);
  sps_ref s(h264_sps_find(ctx, 0));
  const h264_scaling_matrix& m = s->scaling;
  EXPECT_EQ(m.present[0], 1);
  EXPECT_EQ(m.use_default[0], 1);
  // The default shows in use_default; the stored entries are expected to stay at the starting
  // scale 8.
  for (int j = 0; j < 16; ++j) EXPECT_EQ(m.list4x4[0][j], 8);
  EXPECT_EQ(m.use_default[1], 0);
  for (int j = 0; j < 16; ++j) EXPECT_EQ(m.list4x4[1][j], 16 + j) << j;
  EXPECT_EQ(m.present[2], 0);
  // An absent list has a null pointer, so present has to be looked at before its entries.
  EXPECT_EQ(m.list4x4[2], nullptr);
  EXPECT_EQ(m.present[6], 1);
  EXPECT_EQ(m.use_default[6], 0);
  // List 6 is the first 8x8 list. Its scale became 0 only at j = 2, so it is not a default list,
  // and 8 fills all 64 places.
  for (int j = 0; j < 64; ++j) EXPECT_EQ(m.list8x8[0][j], 8) << j;
  EXPECT_EQ(m.present[7], 0);
}

TEST_F(SpsParse, ScalingDeltaWrapsInEightBits) {
  sps_fields f;
  f.scaling = [](rbsp_writer& w) {
    w.flag(true);
    w.se(-9);  // 8 - 9 = 255 in 8 bits
    // Zero deltas repeat the wrapped 255 through to entry 15.
    for (int j = 1; j < 16; ++j) w.se(0);
    for (int i = 1; i < 8; ++i) w.flag(false);
  };
  ASSERT_EQ(feed(write_sps(f)), 0);
  sps_ref s(h264_sps_find(ctx, 0));
  EXPECT_EQ(s->scaling.list4x4[0][0], 255);
  EXPECT_EQ(s->scaling.list4x4[0][15], 255);
}

TEST_F(SpsParse, FailedSpsKeepsThePreviousOne) {
  sps_fields f;
  f.width_minus1 = 19;
  ASSERT_EQ(feed(write_sps(f)), 0);
  f.width_minus1 = 21;
  // The frame number length is coded before the width, and its 17 bits make this SPS fail. The
  // stored width must stay 19 + 1 = 20, with no trace of the 22 from the refused unit.
  f.log2_max_frame_num_minus4 = 13;
  ASSERT_EQ(feed(write_sps(f)), H264_ERR_INVALID_FORMAT);
  sps_ref s(h264_sps_find(ctx, 0));
  ASSERT_TRUE(s);
  EXPECT_EQ(s->pic_width_in_mbs, 20);
}

TEST_F(SpsParse, SvcExtensionAndVuiEntriesRead) {
  sps_fields f;
  f.profile_idc = 83;
  f.after = [](rbsp_writer& w) {
    w.flag(true);  // inter_layer_deblocking_filter_control_present_flag
    // The value 1 makes the reference layer's chroma phase and the four signed offsets below
    // present.
    w.u(2, 1);     // extended_spatial_scalability_idc
    w.flag(true);  // chroma_phase_x_plus1_flag
    w.u(2, 2);     // chroma_phase_y_plus1
    w.flag(false);
    w.u(2, 1);
    w.se(-5);
    w.se(6);
    w.se(-7);
    w.se(8);
    w.flag(true);  // seq_tcoeff_level_prediction_flag
    w.flag(true);  // adaptive_tcoeff_level_prediction_flag
    w.flag(true);  // slice_header_restriction_flag
    w.flag(true);  // svc_vui_parameters_present_flag
    w.ue(2);       // three entries
    for (int i = 0; i < 3; ++i) {
      w.u(3, i);
      w.u(4, 1);
      w.u(3, 2);
      // Only the middle entry carries timing info, 65 extra bits. Entry 2 reads back correctly
      // only if the reader takes them for that entry alone.
      w.flag(i == 1);
      if (i == 1) {
        w.u(32, 1);
        w.u(32, 50);
        w.flag(false);
      }
      w.flag(false);
      w.flag(false);
      w.flag(true);  // pic_struct_present_flag
    }
  };
  ASSERT_EQ(feed(write_sps(f)), 0);
  sps_ref s(h264_sps_find(ctx, 0));
  ASSERT_NE(s->svc, nullptr);
  EXPECT_EQ(s->svc->chroma_phase_y_plus1, 2);
  EXPECT_EQ(s->svc->seq_ref_layer_chroma_phase_y_plus1, 1);
  EXPECT_EQ(s->svc->seq_scaled_ref_layer_left_offset, -5);
  EXPECT_EQ(s->svc->seq_scaled_ref_layer_bottom_offset, 8);
  EXPECT_EQ(s->svc->slice_header_restriction_flag, 1);
  ASSERT_NE(s->svc_vui, nullptr);
  ASSERT_EQ(s->svc_vui->num_entries, 3);
  EXPECT_EQ(s->svc_vui->entries[2].vui_ext_dependency_id, 2);
  EXPECT_EQ(s->svc_vui->entries[1].time_scale, 50u);
  EXPECT_EQ(s->svc_vui->entries[2].pic_struct_present_flag, 1);
}

TEST_F(SpsParse, SvcVuiEntryCountBounded) {
  // Coded minus one, so 1023 stands for 1024 entries, the last count accepted. 65535 stands for
  // 65536, which would be 0 in 16 bits.
  for (uint32_t minus1 : {1023u, 1024u, 65535u}) {
    sps_fields f;
    f.profile_idc = 83;
    f.after = [minus1](rbsp_writer& w) {
      w.u(3, 0);
      w.u(2, 0);
      w.u(3, 0);
      w.flag(true);
      w.ue(minus1);
      // An entry without optional parts needs 3 + 4 + 3 bits and four flags, 14 in all, so 16 zero
      // bits each are enough. The loop stops at 1024 entries, and the larger counts have to be
      // refused by value.
      for (uint32_t i = 0; i <= minus1 && i < 1024; ++i) w.u(16, 0);
    };
    EXPECT_EQ(feed(write_sps(f)), minus1 < 1024 ? 0 : H264_ERR_INVALID_FORMAT) << minus1;
  }
}

TEST_F(SpsParse, HeaderOnlyUnitIsInvalidStream) {
  EXPECT_EQ(feed({0x67}), H264_ERR_INVALID_STREAM);
  EXPECT_EQ(feed({}), H264_ERR_INVALID_STREAM);
  // Cut anywhere inside the fixed part: refused, never stored.
  const std::vector<uint8_t> whole = write_sps(sps_fields{});
  for (size_t n = 2; n < whole.size() - 1; ++n) {
    // Any negative code will do, since this test does not fix which error a given cut reports.
    EXPECT_LT(feed(std::vector<uint8_t>(whole.begin(), whole.begin() + n)), 0) << n;
  }
  // All prefixes carry the default id 0, so one lookup after the loop covers them all.
  sps_ref s(h264_sps_find(ctx, 0));
  EXPECT_FALSE(s);
}

TEST_F(SpsParse, SvcHeaderExtensionFields) {
  // 0x6e holds ref_idc 3 and type 14. 0xC5 is 1 1 000101: extension flag, IDR, priority 5. 0xA7 is
  // 1 010 0111: no inter-layer prediction, dependency 2, quality 7. 0x5E is 010 1 1 1 10: temporal
  // 2, three flags, reserved 2.
  ASSERT_EQ(feed({0x6e, 0xC5, 0xA7, 0x5E, 0x80}), 0);  // type 14
  const h264_nal_unit* u = unit();
  EXPECT_EQ(u->nal_ref_idc, 3);
  EXPECT_EQ(u->nal_unit_type, 14);
  EXPECT_EQ(u->svc_extension_flag, 1);
  EXPECT_EQ(u->idr_flag, 1);
  EXPECT_EQ(u->priority_id, 5);
  EXPECT_EQ(u->no_inter_layer_pred_flag, 1);
  EXPECT_EQ(u->dependency_id, 2);
  EXPECT_EQ(u->quality_id, 7);
  EXPECT_EQ(u->temporal_id, 2);
  EXPECT_EQ(u->use_ref_base_pic_flag, 1);
  EXPECT_EQ(u->discardable_flag, 1);
  EXPECT_EQ(u->output_flag, 1);
  EXPECT_EQ(u->reserved_three_2bits, 2);
  EXPECT_EQ(feed({0x74, 0xC5, 0xA7, 0x5E}), H264_ERR_INVALID_STREAM);  // type 20, nothing after
}

}  // namespace
}  // namespace parse_test
