// The encoder's parameter-set and slice-header builders and the mult_ref
// reference commands, on settings and decoded-picture lists made by hand.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/codec/encoder/header_fixture.h"

namespace header_test {
namespace {

using BuildTest = HeaderTest;

// The first IDR finds no pair and builds one with id 0. After that, a pair is replaced only when
// an IDR meets a set rebuild_mark, so the test tries the IDR and the mark separately before
// combining them.
TEST_F(BuildTest, IdsStartAtZeroAndAdvanceOnlyAtIdrWithTheMark) {
  const h264enc_pic_fields idr = picture_fields(352, 288);
  ASSERT_EQ(h264enc_build_slice_header(ctx, picture(), &idr), 0);
  EXPECT_EQ(ctx->enc_sps->seq_parameter_set_id, 0);
  EXPECT_EQ(ctx->enc_pps->pic_parameter_set_id, 0);
  // The PPS points at its SPS directly, so the two have to come from the same build.
  EXPECT_EQ(ctx->enc_pps->sps, ctx->enc_sps);
  // Another IDR without the mark keeps the pair.
  ASSERT_EQ(h264enc_build_slice_header(ctx, picture(), &idr), 0);
  EXPECT_EQ(ctx->enc_sps->seq_parameter_set_id, 0);
  // A size change marks; a P picture still keeps the pair.
  ctx->rebuild_mark = 1;
  // The P header needs a reference; with no frame in the DPB the build would fail before the id
  // checks mean anything.
  add_frame(0);
  const h264enc_pic_fields p = picture_fields(640, 480, H264ENC_PIC_P, 1, 2);
  ASSERT_EQ(h264enc_build_slice_header(ctx, picture(), &p), 0);
  EXPECT_EQ(ctx->enc_sps->seq_parameter_set_id, 0);
  // The P picture asks for 640x480, yet the SPS in use still describes 352 / 16 = 22 macroblocks,
  // because a new size can only start at an IDR.
  EXPECT_EQ(ctx->enc_sps->pic_width_in_mbs, 22);
  // The mark must outlive the P picture; if it were cleared here, the next IDR would keep the old
  // size.
  EXPECT_EQ(ctx->rebuild_mark, 1);
  const h264enc_pic_fields idr2 = picture_fields(640, 480);
  h264_picture* pic = picture();
  ASSERT_EQ(h264enc_build_slice_header(ctx, pic, &idr2), 0);
  // The IDR consumes the mark, so one request gives one new pair: id 0 becomes 1 and the width
  // becomes 640 / 16 = 40 macroblocks.
  EXPECT_EQ(ctx->rebuild_mark, 0);
  EXPECT_EQ(ctx->enc_sps->seq_parameter_set_id, 1);
  EXPECT_EQ(ctx->enc_pps->pic_parameter_set_id, 1);
  EXPECT_EQ(ctx->enc_sps->pic_width_in_mbs, 40);
  // The header has to refer to the pair built in the same call, not to the one it replaced.
  EXPECT_EQ(pic->slice_header->sps, ctx->enc_sps);
  EXPECT_EQ(pic->slice_header->pps, ctx->enc_pps);
  EXPECT_EQ(pic->slice_header->pic_parameter_set_id, 1);
  // The ids cycle modulo 4, and the store finds each new pair by them.
  const int want[] = {2, 3, 0, 1, 2};
  // The loop starts from id 1, so the steps are 2, 3, then (3 + 1) % 4 = 0. From there on, ids
  // that earlier pairs held are used again, and the lookup must return the new holder.
  for (int id : want) {
    ctx->rebuild_mark = 1;
    ASSERT_EQ(h264enc_build_slice_header(ctx, picture(), &idr2), 0);
    EXPECT_EQ(ctx->enc_sps->seq_parameter_set_id, id);
    EXPECT_EQ(ctx->enc_pps->pic_parameter_set_id, id);
    h264_sps* found = h264_sps_find(ctx, id);
    EXPECT_EQ(found, ctx->enc_sps);
    // The lookup hands out a reference of its own, which is given back here; otherwise the pair
    // would stay alive after its id is reused.
    if (found) h264_sps_release(found);
  }
}

// One row: the profile and level settings, then the level_idc and the four constraint flags
// expected in the SPS.
struct profile_case {
  int profile, level;
  int level_idc, cs0, cs1, cs2, cs3;
};

class ProfileLevel : public HeaderTest, public ::testing::WithParamInterface<profile_case> {};

// Only the SPS is built, which works without a PPS or a slice header. The picture size plays no
// part in the checks.
TEST_P(ProfileLevel, FlagsAndLevelIdc) {
  const profile_case& c = GetParam();
  set(H264ENC_PROFILE, c.profile);
  set(H264ENC_LEVEL, c.level);
  const h264enc_pic_fields f = picture_fields(176, 144);
  ASSERT_EQ(h264enc_build_sps(ctx, &f), 0);
  const h264_sps* s = ctx->enc_sps;
  EXPECT_EQ(s->profile_idc, c.profile);
  EXPECT_EQ(s->level_idc, c.level_idc);
  EXPECT_EQ(s->constraint_set0_flag, c.cs0);
  EXPECT_EQ(s->constraint_set1_flag, c.cs1);
  EXPECT_EQ(s->constraint_set2_flag, c.cs2);
  EXPECT_EQ(s->constraint_set3_flag, c.cs3);
  EXPECT_EQ(s->constraint_rest, 0);
}

// Each of profiles 66, 77 and 88 sets its own flag: set0, set1 and set2 in that order; profile 100
// sets none. Level 9 stands for level 1b, which H.264 writes in two ways: the first three profiles
// use level_idc 11 with constraint_set3_flag 1, while profile 100 writes 9 directly and leaves the
// flag 0.
const profile_case kProfiles[] = {
    {66, 9, 11, 1, 0, 0, 1},   {77, 9, 11, 0, 1, 0, 1},  {88, 9, 11, 0, 0, 1, 1},
    {100, 9, 9, 0, 0, 0, 0},   {66, 30, 30, 1, 0, 0, 0}, {77, 13, 13, 0, 1, 0, 0},
    {100, 51, 51, 0, 0, 0, 0}, {88, 42, 42, 0, 0, 1, 0},
};
INSTANTIATE_TEST_SUITE_P(Sps, ProfileLevel, ::testing::ValuesIn(kProfiles));

// One row: the picture size in luma samples, the coded size in macroblocks, and the cropping
// expected on the right and bottom edges.
struct size_case {
  int width, height;
  int mb_w, mb_h, crop, right, bottom;
};

class CodingSize : public HeaderTest, public ::testing::WithParamInterface<size_case> {};

TEST_P(CodingSize, MacroblocksAndCrop) {
  const size_case& c = GetParam();
  const h264enc_pic_fields f = picture_fields(c.width, c.height);
  ASSERT_EQ(h264enc_build_sps(ctx, &f), 0);
  const h264_sps* s = ctx->enc_sps;
  EXPECT_EQ(s->pic_width_in_mbs, c.mb_w);
  // Map units equal macroblock rows here because frame_mbs_only_flag is 1; with field coding
  // allowed, a unit would cover two rows.
  EXPECT_EQ(s->pic_height_in_map_units, c.mb_h);
  EXPECT_EQ(s->frame_mbs_only_flag, 1);
  EXPECT_EQ(s->direct_8x8_inference_flag, 1);
  EXPECT_EQ(s->frame_cropping_flag, c.crop);
  EXPECT_EQ(s->frame_crop_left_offset, 0);
  EXPECT_EQ(s->frame_crop_top_offset, 0);
  EXPECT_EQ(s->frame_crop_right_offset, c.right);
  EXPECT_EQ(s->frame_crop_bottom_offset, c.bottom);
}

// Sizes round up to whole macroblocks and cropping removes the excess in units of two luma
// samples. For 1920x1080, 68 rows give 1088 lines, 8 too many, so the bottom offset is 4. For
// 104x72, 7x5 macroblocks give 112x80, which is 8 too many both ways, so both offsets are 4. Exact
// multiples of 16 leave the cropping flag at 0.
const size_case kSizes[] = {
    {1280, 720, 80, 45, 0, 0, 0}, {1920, 1080, 120, 68, 1, 0, 4}, {2048, 2048, 128, 128, 0, 0, 0},
    {104, 72, 7, 5, 1, 4, 4},     {64, 64, 4, 4, 0, 0, 0},        {352, 288, 22, 18, 0, 0, 0},
};
INSTANTIATE_TEST_SUITE_P(Sps, CodingSize, ::testing::ValuesIn(kSizes));

struct refs_case {
  int ref_frms, bi_frms, mult_ref;
  int max_num_ref_frames, reorder;
};

class RefFrames : public HeaderTest, public ::testing::WithParamInterface<refs_case> {};

// The SPS must come before the PPS, which is built on it. The reference count is split between
// them: the SPS holds the DPB capacity, the PPS the default list lengths.
TEST_P(RefFrames, CountAndBitstreamRestriction) {
  const refs_case& c = GetParam();
  set(H264ENC_REF_FRMS, c.ref_frms);
  set(H264ENC_BI_FRMS, c.bi_frms);
  set(H264ENC_MULT_REF, c.mult_ref);
  const h264enc_pic_fields f = picture_fields(352, 288);
  ASSERT_EQ(h264enc_build_sps(ctx, &f), 0);
  ASSERT_EQ(h264enc_build_pps(ctx), 0);
  const h264_sps* s = ctx->enc_sps;
  EXPECT_EQ(s->max_num_ref_frames, c.max_num_ref_frames);
  // Ten bits means that frame_num and the picture order count wrap at 1024; the slice header and
  // the mult_ref differences rely on that.
  EXPECT_EQ(s->log2_max_frame_num, 10);
  EXPECT_EQ(s->pic_order_cnt_type, 0);
  EXPECT_EQ(s->log2_max_pic_order_cnt_lsb, 10);
  EXPECT_EQ(s->gaps_in_frame_num_value_allowed_flag, 0);
  ASSERT_EQ(s->vui_parameters_present_flag, 1);
  const h264_vui* v = s->vui;
  EXPECT_EQ(v->timing_info_present_flag, 0);
  EXPECT_EQ(v->aspect_ratio_info_present_flag, 0);
  EXPECT_EQ(v->bitstream_restriction_flag, 1);
  EXPECT_EQ(v->max_num_reorder_frames, c.reorder);
  // The declared buffering equals the reference count, so a decoder need not assume the larger DPB
  // its level would allow.
  EXPECT_EQ(v->max_dec_frame_buffering, c.max_num_ref_frames);
  EXPECT_EQ(v->motion_vectors_over_pic_boundaries_flag, 1);
  EXPECT_EQ(v->max_bytes_per_pic_denom, 2);
  EXPECT_EQ(v->max_bits_per_mb_denom, 1);
  EXPECT_EQ(v->log2_max_mv_length_horizontal, 15);
  EXPECT_EQ(v->log2_max_mv_length_vertical, 15);
  const h264_pps* p = ctx->enc_pps;
  EXPECT_EQ(p->num_ref_idx_l0_default_active, c.ref_frms);
  // The list 1 default is capped at two entries: four reference frames give 2, a single one gives
  // 1.
  EXPECT_EQ(p->num_ref_idx_l1_default_active, std::min(c.ref_frms, 2));
}

// B pictures add one frame for the second anchor and allow one frame of reordering, so 4
// references with B pictures give 5. With mult_ref the count is 3 whether ref_frms is 2 or 4.
const refs_case kRefs[] = {
    {1, 0, 0, 1, 0}, {4, 0, 0, 4, 0}, {1, 2, 0, 2, 1},
    {4, 4, 0, 5, 1}, {2, 0, 1, 3, 0}, {4, 0, 1, 3, 0},
};
INSTANTIATE_TEST_SUITE_P(Sps, RefFrames, ::testing::ValuesIn(kRefs));

TEST_F(BuildTest, PpsTakesEntropyChromaOffsetAndNeedsAnSps) {
  // Without an SPS the build must fail and leave enc_pps null, so that no half-made PPS can be
  // picked up later.
  EXPECT_EQ(h264enc_build_pps(ctx), H264_ERR_INSUFFICIENT_RESOURCE);
  EXPECT_EQ(ctx->enc_pps, nullptr);
  set(H264ENC_PROFILE, 77);
  set(H264ENC_ENTROPY_MODE, 1);
  set(H264ENC_UV_QP_OFFSET, -7);
  const h264enc_pic_fields f = picture_fields(352, 288);
  ASSERT_EQ(h264enc_build_sps(ctx, &f), 0);
  ASSERT_EQ(h264enc_build_pps(ctx), 0);
  const h264_pps* p = ctx->enc_pps;
  EXPECT_EQ(p->entropy_coding_mode_flag, 1);
  EXPECT_EQ(p->chroma_qp_index_offset, -7);
  // The extension that would carry the second offset is not written (extension_present is 0), and
  // H.264 then takes it as equal to the first. The stored value has to match what a decoder will
  // infer.
  EXPECT_EQ(p->second_chroma_qp_index_offset, -7);
  EXPECT_EQ(p->num_slice_groups, 1);
  EXPECT_EQ(p->pic_init_qp, 26);
  EXPECT_EQ(p->pic_init_qs, 26);
  EXPECT_EQ(p->deblocking_filter_control_present_flag, 1);
  EXPECT_EQ(p->extension_present, 0);
  EXPECT_EQ(p->weighted_pred_flag, 0);
  EXPECT_EQ(p->weighted_bipred_idc, 0);
}

// A slice header row: settings, the DPB size and the picture; what the
// header holds.
struct slice_case {
  const char* name;
  int ref_frms, bi_frms, dblock_enable, alpha, beta, spatial;
  int dpb_frames;
  int type, frame_num, poc, qp, fast;
  int result;
  int override, l0, l1, deblock_idc, offset_a, offset_b;
};

class SliceHeader : public HeaderTest, public ::testing::WithParamInterface<slice_case> {};

// An IDR with the same settings is built first, since a P or B picture does not create parameter
// sets. The DPB is then filled with frames 0 to dpb_frames - 1, and the picture under test gets
// its header against that state.
TEST_P(SliceHeader, Fields) {
  const slice_case& c = GetParam();
  set(H264ENC_REF_FRMS, c.ref_frms);
  set(H264ENC_BI_FRMS, c.bi_frms);
  set(H264ENC_DBLOCK_ENABLE, c.dblock_enable);
  set(H264ENC_DBLOCK_ALPHA, c.alpha);
  set(H264ENC_DBLOCK_BETA, c.beta);
  set(H264ENC_BI_PRED_SPATIAL, c.spatial);
  const h264enc_pic_fields idr = picture_fields(352, 288);
  ASSERT_EQ(h264enc_build_slice_header(ctx, picture(), &idr), 0);
  for (int i = 0; i < c.dpb_frames; ++i) add_frame(i);
  const h264enc_pic_fields f = picture_fields(352, 288, c.type, c.frame_num, c.poc, c.qp, c.fast);
  h264_picture* pic = picture();
  ASSERT_EQ(h264enc_build_slice_header(ctx, pic, &f), c.result);
  if (c.result != 0) {
    // A refused build must leave no header on the picture, so callers can tell from the pointer
    // that there is nothing to code.
    EXPECT_EQ(pic->slice_header, nullptr);
    return;
  }
  const h264_slice_header* sh = pic->slice_header;
  ASSERT_NE(sh, nullptr);
  EXPECT_EQ(sh->slice_type, c.type);
  // Both counters are cut to the ten bits set in the SPS: frame_num 1025 is written as 1 and order
  // count 2050 as 2.
  EXPECT_EQ(sh->frame_num, c.frame_num % 1024);
  EXPECT_EQ(sh->pic_order_cnt_lsb, c.poc % 1024);
  EXPECT_EQ(sh->slice_qp, c.qp);
  EXPECT_EQ(sh->cabac_init_idc, 0);
  EXPECT_EQ(sh->field_pic_flag, 0);
  EXPECT_EQ(sh->direct_spatial_mv_pred_flag, c.spatial);
  // The override is sent only when the usable references differ from the PPS defaults. Without it
  // both counts in the header stay 0, which means that the PPS values apply, not that the lists
  // are empty.
  EXPECT_EQ(sh->num_ref_idx_active_override_flag, c.override);
  EXPECT_EQ(sh->num_ref_idx_l0_active, c.l0);
  EXPECT_EQ(sh->num_ref_idx_l1_active, c.l1);
  EXPECT_EQ(sh->disable_deblocking_filter_idc, c.deblock_idc);
  EXPECT_EQ(sh->filter_offset_a, c.offset_a);
  EXPECT_EQ(sh->filter_offset_b, c.offset_b);
  EXPECT_EQ(sh->marking.flags, c.type == H264ENC_PIC_I ? H264_MARK_IDR : 0);
  EXPECT_EQ(sh->marking.adaptive_ref_pic_marking_mode_flag, 0);
  EXPECT_EQ(sh->marking.long_term_reference_flag, 0);
  EXPECT_EQ(sh->mod[0].ref_pic_list_modification_flag, 0);
}

constexpr int P = H264ENC_PIC_P, B = H264ENC_PIC_B, I = H264ENC_PIC_I;
constexpr int kNoRes = H264_ERR_INSUFFICIENT_RESOURCE;

// With ref_frms 4, a P picture over one frame overrides list 0 to 1 entry, while four frames match
// the default. A B picture keeps its anchor for list 1: three frames leave 2 for list 0, and a
// lone anchor still gives 1. In fast mode QP 24 turns the filter off (idc 1) and QP 25 does not.
// Filter offsets are halved in the stream, so odd ones drop toward zero: -3 becomes -2 and 3
// becomes 2. With the filter off both offsets are 0, even for settings of 40.
const slice_case kSlices[] = {
    // name, ref, bi, dbl, alpha, beta, spatial, dpb, type, fn, poc, qp, fast, result,
    // override, l0, l1, idc, a, b
    {"FirstPAfterIdrWithFourRefsOverrides",
     4,
     0,
     1,
     0,
     0,
     1,
     1,
     P,
     1,
     2,
     26,
     0,
     0,
     1,
     1,
     1,
     0,
     0,
     0},
    {"FullDpbKeepsThePpsDefaults", 4, 0, 1, 0, 0, 1, 4, P, 4, 8, 26, 0, 0, 0, 0, 0, 0, 0, 0},
    {"OneRefNeverOverrides", 1, 0, 1, 0, 0, 1, 1, P, 1, 2, 26, 0, 0, 0, 0, 0, 0, 0, 0},
    {"PWithEmptyDpbTakesNoHeader", 1, 0, 1, 0, 0, 1, 0, P, 1, 2, 26, 0, kNoRes, 0, 0, 0, 0, 0, 0},
    {"BWithEmptyDpbTakesNoHeader", 1, 2, 1, 0, 0, 1, 0, B, 2, 2, 26, 0, kNoRes, 0, 0, 0, 0, 0, 0},
    {"BWithTheAnchorAloneKeepsOneListZeroEntry",
     4,
     2,
     1,
     0,
     0,
     0,
     1,
     B,
     2,
     2,
     29,
     0,
     0,
     1,
     1,
     1,
     0,
     0,
     0},
    {"BLeavesItsAnchorOutOfListZero", 4, 2, 1, 0, 0, 1, 3, B, 3, 6, 29, 0, 0, 1, 2, 1, 0, 0, 0},
    {"FastAtQp24SwitchesTheFilterOff", 1, 0, 1, 4, 4, 1, 1, P, 1, 2, 24, 1, 0, 0, 0, 0, 1, 0, 0},
    {"FastAtQp25FollowsTheSetting", 1, 0, 1, 4, -4, 1, 1, P, 1, 2, 25, 1, 0, 0, 0, 0, 0, 4, -4},
    {"SlowAtQp20FollowsTheSetting", 1, 0, 1, 0, 0, 1, 1, P, 1, 2, 20, 0, 0, 0, 0, 0, 0, 0, 0},
    {"FilterDisabledBySetting", 1, 0, 0, 40, 40, 1, 1, P, 1, 2, 30, 0, 0, 0, 0, 0, 1, 0, 0},
    {"OddOffsetsTruncateTowardZero", 1, 0, 1, -3, 3, 1, 1, P, 1, 2, 30, 0, 0, 0, 0, 0, 0, -2, 2},
    {"ExtremeOffsets", 1, 0, 1, -12, 12, 1, 1, P, 1, 2, 30, 0, 0, 0, 0, 0, 0, -12, 12},
    {"FrameNumAndPocReduced", 1, 0, 1, 0, 0, 1, 1, P, 1025, 2050, 51, 0, 0, 0, 0, 0, 0, 0, 0},
    {"IdrNeedsNoReference", 4, 0, 1, 0, 0, 1, 3, I, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
};

// GoogleTest accepts only letters, digits and underscores in these names, so a row's name must
// have no spaces or dashes and must be unique in the table.
INSTANTIATE_TEST_SUITE_P(Build, SliceHeader, ::testing::ValuesIn(kSlices),
                         [](const auto& info) { return std::string(info.param.name); });

// No mark is set, so the parameter sets stay while idr_pic_id moves on. H.264 needs two IDR
// pictures in a row to carry different values, otherwise a decoder could take them for one
// picture.
TEST_F(BuildTest, IdrPicIdCountsModuloFour) {
  const h264enc_pic_fields idr = picture_fields(352, 288);
  for (int i = 0; i < 9; ++i) {
    h264_picture* pic = picture();
    ASSERT_EQ(h264enc_build_slice_header(ctx, pic, &idr), 0);
    EXPECT_EQ(pic->slice_header->idr_pic_id, i % 4);
  }
}

TEST_F(BuildTest, RebuiltHeaderReplacesTheOldOne) {
  const h264enc_pic_fields idr = picture_fields(352, 288);
  h264_picture* pic = picture();
  ASSERT_EQ(h264enc_build_slice_header(ctx, pic, &idr), 0);
  const long one = live();
  // The second build on the same picture must release the header it replaces; an unchanged live
  // count shows that nothing was left behind.
  ASSERT_EQ(h264enc_build_slice_header(ctx, pic, &idr), 0);
  EXPECT_EQ(live(), one);
}

// Ids repeat after four rebuilds, so the fifth pair takes id 0 again and pushes out the first.
// From then on each rebuild frees as much as it allocates.
TEST_F(BuildTest, TenRebuildsKeepAtMostFourPairsAlive) {
  const h264enc_pic_fields idr = picture_fields(352, 288);
  long after_four = 0;
  for (int i = 0; i < 10; ++i) {
    ctx->rebuild_mark = 1;
    h264_picture* pic = picture();
    ASSERT_EQ(h264enc_build_slice_header(ctx, pic, &idr), 0);
    // The header refers to its SPS and PPS. Dropping it at once leaves the store and the context
    // as the holders, so the count shows just what they retain. The pointer is cleared so that it
    // cannot be released twice.
    h264_slice_header_release(pic->slice_header);
    pic->slice_header = nullptr;
    // Index 3 is the fourth rebuild, the point where all four ids are in use and the count should
    // stop growing.
    if (i == 3) after_four = live();
    if (i > 3) {
      EXPECT_EQ(live(), after_four) << "rebuild " << i;
    }
  }
  // The fixture's destroy must leave nothing behind either.
}

TEST_F(BuildTest, MissingMemoryFailsTheIdrAndTheNextIdrRetries) {
  const h264enc_pic_fields idr = picture_fields(352, 288);
  // The argument is the number of allocations that still succeed: 0 fails the first one, which is
  // for the SPS.
  heap.fail_after(0);
  h264_picture* pic = picture();
  EXPECT_EQ(h264enc_build_slice_header(ctx, pic, &idr), H264_ERR_INSUFFICIENT_RESOURCE);
  EXPECT_EQ(pic->slice_header, nullptr);
  heap.fail_after(1);  // the SPS, not the PPS
  EXPECT_EQ(h264enc_build_slice_header(ctx, pic, &idr), H264_ERR_INSUFFICIENT_RESOURCE);
  EXPECT_NE(ctx->enc_sps, nullptr);
  EXPECT_EQ(ctx->enc_pps, nullptr);
  // A P picture does not rebuild what is missing.
  add_frame(0);
  const h264enc_pic_fields p = picture_fields(352, 288, H264ENC_PIC_P, 1, 2);
  // Allocation works again and a reference frame is present, so the P picture's failure can only
  // come from the missing PPS.
  heap.fail_after(-1);
  EXPECT_EQ(h264enc_build_slice_header(ctx, pic, &p), H264_ERR_INSUFFICIENT_RESOURCE);
  EXPECT_EQ(h264enc_build_slice_header(ctx, pic, &idr), 0);
  // The SPS and PPS ids advance separately. The SPS had already been built once and moves to 1,
  // while the PPS attempt failed and its first success takes 0. The link between them is the PPS's
  // reference to its SPS, not equal numbers.
  EXPECT_EQ(ctx->enc_sps->seq_parameter_set_id, 1);
  EXPECT_EQ(ctx->enc_pps->pic_parameter_set_id, 0);
}

// ------------------------------------------------------------ mult_ref

struct dpb_frame {
  int frame_num, lt_idx;  // lt_idx -1: short-term
};

// A flat copy of one marking command, so that a whole list can be compared with one equality
// check.
struct mmco_cmd {
  int op, value;  // difference, long_term_pic_num, max idx + 1 or index, by op
  bool operator==(const mmco_cmd&) const = default;
};

// Copies the linked commands in stream order, keeping for each operation the one operand it uses.
// Operations without one, such as the closing 0, get value 0.
std::vector<mmco_cmd> commands(const h264_marking& m) {
  std::vector<mmco_cmd> out;
  for (const h264_mmco* c : VELA_LIST_EACH(&m.mmcos, h264_mmco, link)) {
    const int op = c->memory_management_control_operation;
    int v = 0;
    if (op == 1) v = static_cast<int>(c->difference_of_pic_nums);
    if (op == 2) v = c->long_term_pic_num;
    // The sum is cut to 16 bits so that a stored 65535, or -1, reads as 0, meaning no long-term
    // indices; a stored 1 reads as 2.
    if (op == 4) v = static_cast<uint16_t>(c->max_long_term_frame_idx + 1);
    if (op == 6) v = c->long_term_frame_idx;
    out.push_back({op, v});
  }
  return out;
}

// GoogleTest finds this overload by argument type and uses it in failure messages, instead of
// dumping the raw bytes.
void PrintTo(const mmco_cmd& c, std::ostream* os) {
  *os << "{" << c.op << "," << c.value << "}";
}

// One row: the DPB contents, then the picture's frame_num and its marking and selection words,
// then what the two builders return and leave. Their results are listed apart because one can fail
// while the other succeeds.
struct mult_ref_case {
  const char* name;
  std::vector<dpb_frame> dpb;
  int frame_num, m, s;
  int marking_result;
  std::vector<mmco_cmd> mmco;
  int reorder_result, s_after;
  int long_term_pic_num;  // of the list-0 command, -1: none
};

void PrintTo(const mult_ref_case& c, std::ostream* os) {
  *os << c.name;
}

class MultRef : public HeaderTest, public ::testing::WithParamInterface<mult_ref_case> {};

// The order matters: the IDR creates the parameter sets, the frames are put in the DPB, the P
// header is built, and only then can marking and reordering fill it in. Reordering is run even
// after marking has failed, because it does not depend on it.
TEST_P(MultRef, CommandsAndReferenceChoice) {
  const mult_ref_case& c = GetParam();
  set(H264ENC_MULT_REF, 1);
  set(H264ENC_REF_FRMS, 1);
  const h264enc_pic_fields idr = picture_fields(352, 288);
  ASSERT_EQ(h264enc_build_slice_header(ctx, picture(), &idr), 0);
  for (const dpb_frame& d : c.dpb) add_frame(d.frame_num, d.lt_idx);
  const h264enc_pic_fields f = picture_fields(352, 288, H264ENC_PIC_P, c.frame_num, 2);
  h264_picture* pic = picture(c.m, c.s);
  ASSERT_EQ(h264enc_build_slice_header(ctx, pic, &f), 0);
  const h264_slice_header* sh = pic->slice_header;
  EXPECT_EQ(h264enc_build_marking(ctx, pic), c.marking_result);
  if (c.marking_result == 0) {
    EXPECT_EQ(sh->marking.adaptive_ref_pic_marking_mode_flag, 1);
    std::vector<mmco_cmd> want = c.mmco;
    // Every successful command list ends with operation 0, so the rows leave it out and it is
    // added here.
    want.push_back({0, 0});
    EXPECT_EQ(commands(sh->marking), want);
  }
  EXPECT_EQ(h264enc_build_reordering(ctx, pic), c.reorder_result);
  // The selection is written back with the choice really made. Asking for 3 when slot one is empty
  // falls back to slot zero and leaves 2; with no long-term frame at all the call fails and leaves
  // 1.
  EXPECT_EQ(pic->selection, c.s_after);
  if (c.reorder_result != 0) return;
  const h264_mod_list& mod = sh->mod[0];
  if (c.long_term_pic_num < 0) {
    // No modification is needed when the wanted frame already comes first in the default list,
    // where short-term frames precede long-term ones in a P picture.
    EXPECT_EQ(mod.ref_pic_list_modification_flag, 0);
    EXPECT_EQ(mod.cmds.head, nullptr);
    return;
  }
  EXPECT_EQ(mod.ref_pic_list_modification_flag, 1);
  const h264_mod_cmd* first = h264_mod_cmd_of(mod.cmds.head);
  ASSERT_NE(first, nullptr);
  // Code 2 names a long-term picture and code 3 closes the list; without the closing entry a
  // decoder would go on reading commands.
  EXPECT_EQ(first->modification_of_pic_nums_idc, 2);
  EXPECT_EQ(first->long_term_pic_num, c.long_term_pic_num);
  const h264_mod_cmd* second = h264_mod_cmd_of(first->link.next);
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(second->modification_of_pic_nums_idc, 3);
  EXPECT_EQ(second->link.next, nullptr);
}

// Operation 1 carries the frame_num distance modulo 1024: 12 - 7 = 5, and 0 after 1023 gives 1. A
// distance of 0 fails, since the stream codes the distance minus one. Storing in slot one sends
// {4,2} before {6,1}, because after the IDR only index 0 is allowed; an old frame in that slot is
// removed first with {2,1}. With selection 0 or 1 a reordering command appears only where the
// newest frame is long-term.
const mult_ref_case kMultRef[] = {
    {"TwoAfterIdrTakesSlotZero", {{0, 0}}, 1, 2, 0, 0, {{2, 0}, {6, 0}}, 0, 0, 0},
    {"ZeroRemovesTheShortTermFrames", {{0, 0}, {3, -1}}, 4, 0, 0, 0, {{1, 1}}, 0, 0, -1},
    {"ThreeWidensTheIndexRangeFirst",
     {{0, 0}, {1, -1}},
     2,
     3,
     0,
     0,
     {{1, 1}, {4, 2}, {6, 1}},
     0,
     0,
     -1},
    {"ThreeReplacesSlotOne",
     {{0, 0}, {4, 1}, {5, -1}},
     6,
     3,
     1,
     0,
     {{2, 1}, {1, 1}, {4, 2}, {6, 1}},
     0,
     1,
     -1},
    {"TwoKeepsSlotOne", {{2, 1}, {3, 0}}, 9, 2, 2, 0, {{2, 0}, {6, 0}}, 0, 2, 0},
    {"DifferenceWrapsWithFrameNum", {{1023, -1}}, 0, 0, 0, 0, {{1, 1}}, 0, 0, -1},
    {"DifferenceSpansSeveralFrames", {{0, 0}, {7, -1}}, 12, 0, 0, 0, {{1, 5}}, 0, 0, -1},
    {"SameFrameNumFails", {{0, 0}, {5, -1}}, 5, 0, 0, -1, {}, 0, 0, -1},
    {"OneOnAPPictureFails", {{0, 0}}, 1, 1, 0, -1, {}, 0, 0, 0},
    {"MarkingWordOutOfRangeFails", {{0, 0}}, 1, 4, 0, -1, {}, 0, 0, 0},
    {"SelectionOneTakesTheNewestLongTerm", {{2, -1}, {3, 1}}, 4, 0, 1, 0, {{1, 2}}, 0, 1, 1},
    {"SelectionTwoTakesSlotZero", {{0, 0}, {3, 1}, {4, -1}}, 5, 0, 2, 0, {{1, 1}}, 0, 2, 0},
    {"SelectionThreeTakesSlotOne", {{0, 0}, {3, 1}, {4, -1}}, 5, 0, 3, 0, {{1, 1}}, 0, 3, 1},
    {"SelectionThreeFallsBackToSlotZero", {{0, 0}, {4, -1}}, 5, 0, 3, 0, {{1, 1}}, 0, 2, 0},
    {"SelectionWithoutLongTermFails", {{4, -1}}, 5, 0, 3, 0, {{1, 1}}, -1, 1, -1},
    {"SelectionTwoWithoutLongTermFails", {{4, -1}}, 5, 0, 2, 0, {{1, 1}}, -1, 1, -1},
    {"SelectionOutOfRangeFails", {{0, 0}}, 1, 0, 4, 0, {}, -1, 4, -1},
};

INSTANTIATE_TEST_SUITE_P(Build, MultRef, ::testing::ValuesIn(kMultRef),
                         [](const auto& info) { return std::string(info.param.name); });

// An IDR empties the DPB, so there is nothing to remove or reorder: a single flag makes it
// long-term and both lists stay empty. Marking word 1 is accepted here, though the same word fails
// on a P picture.
TEST_F(BuildTest, MultRefIdrBecomesLongTermWithoutCommands) {
  set(H264ENC_MULT_REF, 1);
  const h264enc_pic_fields idr = picture_fields(352, 288);
  h264_picture* pic = picture(1, 0);
  ASSERT_EQ(h264enc_build_slice_header(ctx, pic, &idr), 0);
  ASSERT_EQ(h264enc_build_marking(ctx, pic), 0);
  EXPECT_EQ(pic->slice_header->marking.long_term_reference_flag, 1);
  EXPECT_EQ(pic->slice_header->marking.no_output_of_prior_pics_flag, 0);
  EXPECT_EQ(pic->slice_header->marking.mmcos.head, nullptr);
  EXPECT_EQ(h264enc_build_reordering(ctx, pic), 0);
  EXPECT_EQ(pic->slice_header->mod[0].cmds.head, nullptr);
}

// Both builders write into an existing slice header, so they must report -1 when it has not been
// built yet.
TEST_F(BuildTest, MultRefWithoutHeaderFails) {
  h264_picture* pic = picture();
  EXPECT_EQ(h264enc_build_marking(ctx, pic), -1);
  EXPECT_EQ(h264enc_build_reordering(ctx, pic), -1);
}

}  // namespace
}  // namespace header_test
