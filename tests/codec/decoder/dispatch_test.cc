// Slice-kind dispatch: the kind a slice's own values select, the routines
// each index binds, and the one loop call of every handler.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <utility>

#include "codec/core/param_sets.h"
#include "codec/decoder/slice_handlers.h"
#include "tests/codec/decoder/slice_fixture.h"

namespace {

using namespace h264dec_handlers;

// ------------------------------------------------------------ slice kinds

struct KindRow {
  const char* name;
  slice_test::structure s;
  bool cabac;
  int slice_type;  // 0 P, 1 B, 2 I, 3 SP, 4 SI
  int active0, active1;
  h264_weight_mode weights;
  int32_t index;  // without the mode term
};

void PrintTo(const KindRow& r, std::ostream* os) {
  *os << r.name;
}

const KindRow kKinds[] = {
    {"POneRef", slice_test::structure::frame, false, 0, 1, 0, H264_WEIGHTS_DEFAULT, 3},
    {"PTwoRefs", slice_test::structure::frame, false, 0, 2, 0, H264_WEIGHTS_DEFAULT, 12},
    // Field macroblocks of an MBAFF frame see twice the list sizes.
    {"MbaffPOneRef", slice_test::structure::mbaff, false, 0, 1, 0, H264_WEIGHTS_DEFAULT, 12 + 108},
    {"BOneRefEach", slice_test::structure::frame, false, 1, 1, 1, H264_WEIGHTS_DEFAULT, 6},
    {"BTwoList1Refs", slice_test::structure::field_top, true, 1, 1, 2, H264_WEIGHTS_DEFAULT,
     15 + 27 + 54},
    {"BTwoList0Refs", slice_test::structure::frame, false, 1, 2, 1, H264_WEIGHTS_DEFAULT, 15},
    // weighted_pred_flag with only default weights and offsets: no weighted kind.
    {"PDefaultWeights", slice_test::structure::frame, false, 0, 1, 0, H264_WEIGHTS_DEFAULT, 3},
    {"PExplicitWeights", slice_test::structure::frame, false, 0, 1, 0, H264_WEIGHTS_EXPLICIT, 21},
    {"BExplicitWeights", slice_test::structure::frame, true, 1, 3, 2, H264_WEIGHTS_EXPLICIT,
     24 + 27},
    // weighted_bipred_idc 2 takes the weighted kinds too.
    {"BImplicitWeights", slice_test::structure::frame, false, 1, 1, 1, H264_WEIGHTS_IMPLICIT, 24},
    {"IFrame", slice_test::structure::frame, true, 2, 0, 0, H264_WEIGHTS_DEFAULT, 27},
    {"IMbaff", slice_test::structure::mbaff, false, 2, 0, 0, H264_WEIGHTS_DEFAULT, 108},
    {"SpTakesI", slice_test::structure::frame, false, 3, 1, 0, H264_WEIGHTS_DEFAULT, 0},
    {"SiTakesI", slice_test::structure::field_bottom, false, 4, 0, 0, H264_WEIGHTS_DEFAULT, 54},
};

class SliceKind : public ::testing::TestWithParam<KindRow> {};

TEST_P(SliceKind, FromTheSlicesOwnSet) {
  const KindRow& r = GetParam();
  slice_test::picture_env env(4, 4, r.s, r.slice_type == 1);
  h264_slice_job* job = env.slice(0);
  h264_slice_header* sh = h264_slice_header_new(env.ctx);
  sh->slice_type = static_cast<uint8_t>(r.slice_type);
  job->slice_header = sh;
  env.set.active[0] = static_cast<uint8_t>(r.active0);
  env.set.active[1] = static_cast<uint8_t>(r.active1);
  env.set.weight_mode = r.weights;
  job->pic_flags = env.pic->flags | (r.cabac ? uint32_t{H264_PIC_CABAC} : 0u);
  EXPECT_EQ(h264dec_slice_kind(job), r.index);
  job->slice_header = nullptr;
  h264_slice_header_release(sh);
}

INSTANTIATE_TEST_SUITE_P(Rows, SliceKind, ::testing::ValuesIn(kKinds),
                         [](const auto& info) { return std::string(info.param.name); });

// ------------------------------------------------------------ routines

// The worked indices: loop, parse driver and the adaptors their terms name.
TEST(SliceRoutines, WorkedIndices) {
  // P, one reference, no weights, frame, CAVLC, deferred.
  const h264dec_slice_routines a = h264dec_slice_routines_of(4);
  EXPECT_EQ(a.parse, &h264dec_row_parse_cavlc_frame_p);
  EXPECT_EQ(a.resid_luma, &h264dec_row_residual_luma);
  EXPECT_EQ(a.inter_luma, &h264dec_row_inter_p_ref0_luma);
  EXPECT_EQ(a.inter_chroma, &h264dec_row_inter_p_ref0_chroma);
  EXPECT_EQ(a.intra_chroma, &h264dec_row_intra_chroma);
  EXPECT_EQ(a.bs, nullptr);
  // I, CABAC MBAFF frame, in loop with idc 2.
  const h264dec_slice_routines b = h264dec_slice_routines_of(137);
  EXPECT_EQ(b.parse, &h264dec_row_parse_cabac_mbaff_i);
  EXPECT_EQ(b.resid_chroma, &h264dec_row_residual_chroma_mbaff);
  EXPECT_EQ(b.inter_luma, static_cast<h264_row_fn>(h264_noop));
  EXPECT_EQ(b.inter_chroma, static_cast<h264_row_fn>(h264_noop));
  EXPECT_EQ(b.intra_luma, &h264dec_row_intra_luma_mbaff);
  EXPECT_EQ(b.bs, &h264_dblock_row_bs_mbaff_idc2);
  EXPECT_EQ(b.dblock_luma, &h264_dblock_row_luma_mbaff);
  EXPECT_EQ(b.dblock_chroma, &h264_dblock_row_chroma_mbaff);
  // B, two list-1 references, no weights, field, CABAC, in loop with idc 0.
  const h264dec_slice_routines c = h264dec_slice_routines_of(96);
  EXPECT_EQ(c.parse, &h264dec_row_parse_cabac_field_b);
  EXPECT_EQ(c.resid_luma, &h264dec_row_residual_luma);
  EXPECT_EQ(c.inter_chroma, &h264dec_row_inter_field_b_refidx_chroma);
  EXPECT_EQ(c.intra_luma, &h264dec_row_intra_luma_field);
  EXPECT_EQ(c.bs, &h264_dblock_row_bs_field);
  EXPECT_EQ(c.dblock_chroma, &h264_dblock_row_chroma_field);
  // P with a non-default weight, frame, CAVLC, in loop with idc 0.
  const h264dec_slice_routines d = h264dec_slice_routines_of(21);
  EXPECT_EQ(d.parse, &h264dec_row_parse_cavlc_frame_p);
  EXPECT_EQ(d.inter_luma, &h264dec_row_inter_p_weighted_luma);
  EXPECT_EQ(d.bs, &h264_dblock_row_bs_frame);
  EXPECT_EQ(d.dblock_luma, &h264_dblock_row_luma_frame);
  // B weighted, MBAFF, CAVLC, deferred.
  const h264dec_slice_routines e = h264dec_slice_routines_of(1 + 24 + 108);
  EXPECT_EQ(e.parse, &h264dec_row_parse_cavlc_mbaff_b);
  EXPECT_EQ(e.inter_luma, &h264dec_row_inter_mbaff_b_weighted_luma);
}

bool same(const h264dec_slice_routines& a, const h264dec_slice_routines& b) {
  return a.parse == b.parse && a.resid_luma == b.resid_luma && a.resid_chroma == b.resid_chroma &&
         a.inter_luma == b.inter_luma && a.inter_chroma == b.inter_chroma &&
         a.intra_luma == b.intra_luma && a.intra_chroma == b.intra_chroma && a.bs == b.bs &&
         a.dblock_luma == b.dblock_luma && a.dblock_chroma == b.dblock_chroma;
}

// What the terms say of every index: one parse driver per entropy coding,
// structure and type; inter adaptors only for P and B; the filter routines
// only in the loop modes, which differ in the boundary strengths alone;
// kinds 3 and 6 are I.
TEST(SliceRoutines, EveryIndexBindsItsTerms) {
  std::set<h264dec_row_parse_fn> drivers;
  for (int i = 0; i < H264_DEC_SLICE_KINDS; i++) {
    SCOPED_TRACE("index " + std::to_string(i));
    const h264dec_slice_terms t = h264dec_slice_terms_of(i);
    const h264dec_slice_routines r = h264dec_slice_routines_of(i);
    ASSERT_FALSE(t.field && t.mbaff);
    drivers.insert(r.parse);
    EXPECT_EQ(r.parse, kParse[t.entropy][t.structure()][t.type()]);
    EXPECT_EQ(r.inter_luma == kNoop, t.type() == 0);
    EXPECT_EQ(r.bs == nullptr, t.mode == 1);
    EXPECT_EQ(r.dblock_luma == nullptr, t.mode == 1);
    if (t.mode == 0) {
      h264dec_slice_routines idc2 = h264dec_slice_routines_of(i + 2);
      EXPECT_NE(idc2.bs, r.bs);
      idc2.bs = r.bs;
      EXPECT_TRUE(same(idc2, r)) << "modes 0 and 2 differ in the boundary strengths only";
    }
    if (t.kind % 3 == 0) {
      EXPECT_TRUE(same(r, h264dec_slice_routines_of(i - 3 * t.kind))) << "kind " << t.kind;
    }
  }
  EXPECT_EQ(drivers.size(), 18u);
}

// ------------------------------------------------------------ handlers

struct Recorded {
  int calls = 0;
  bool dblock = false;
  h264dec_slice_routines r{};
};
Recorded g_rec;

struct RecordingLoops {
  static void plain(h264_slice_job*, h264_mb_ctx*, h264dec_row_parse_fn parse, h264_row_fn rl,
                    h264_row_fn rc, h264_row_fn il, h264_row_fn ic, h264_row_fn al,
                    h264_row_fn ac) {
    g_rec.calls++;
    g_rec.dblock = false;
    g_rec.r = {parse, rl, rc, il, ic, al, ac, nullptr, nullptr, nullptr};
  }
  static void dblock(h264_slice_job*, h264_mb_ctx*, h264dec_row_parse_fn parse, h264_row_fn rl,
                     h264_row_fn rc, h264_row_fn il, h264_row_fn ic, h264_row_fn al, h264_row_fn ac,
                     h264_row_fn bs, h264_row_fn fl, h264_row_fn fc) {
    g_rec.calls++;
    g_rec.dblock = true;
    g_rec.r = {parse, rl, rc, il, ic, al, ac, bs, fl, fc};
  }
};

// Each handler makes one call, of the plain loop in mode 1 and of the
// deblocking loop otherwise, with the routines its index binds.
TEST(SliceHandlers, EachMakesItsOneLoopCall) {
  constexpr auto table = h264dec_slice_handler_table<RecordingLoops>(
      std::make_integer_sequence<int, H264_DEC_SLICE_KINDS>{});
  for (int i = 0; i < H264_DEC_SLICE_KINDS; i++) {
    SCOPED_TRACE("index " + std::to_string(i));
    g_rec = {};
    table[i](nullptr, nullptr);
    EXPECT_EQ(g_rec.calls, 1);
    EXPECT_EQ(g_rec.dblock, h264dec_slice_terms_of(i).mode != 1);
    EXPECT_TRUE(same(g_rec.r, h264dec_slice_routines_of(i)));
  }
}

// 162 entries over 126 handlers: kinds 3 and 6 hold the I handler.
TEST(SliceHandlers, TableHoldsOneHandlerPerDistinctIndex) {
  std::set<h264_slice_handler> distinct(h264_dec_slice_handlers.begin(),
                                        h264_dec_slice_handlers.end());
  EXPECT_EQ(distinct.size(), 126u);
  EXPECT_EQ(distinct.count(nullptr), 0u);
  for (int i = 0; i < H264_DEC_SLICE_KINDS; i++) {
    const int kind = h264dec_slice_terms_of(i).kind;
    if (kind == 3 || kind == 6) {
      EXPECT_EQ(h264_dec_slice_handlers[i], h264_dec_slice_handlers[i - 3 * kind]) << i;
    }
  }
}

}  // namespace
