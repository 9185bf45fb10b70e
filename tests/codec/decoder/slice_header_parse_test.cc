// Slice header reader: limits, what absent elements leave, the command
// lists in coding order and bounded by the data, weight tables sized by one
// count, the widened fields.
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "tests/codec/decoder/parse_fixture.h"
#include "tests/codec/decoder/syntax_writer.h"

namespace parse_test {
namespace {

// The parameter sets a slice is coded against. The same values are fed to the decoder and handed
// to write_slice, because which header elements exist and how wide they are depends on them; a
// mismatch between the two would put the reader out of step.
struct stream_setup {
  sps_fields sps;
  pps_fields pps;
};

// One row of the table test. The edit gets default fields and changes just what the case is about;
// the code is what feeding the slice must return, while both parameter sets must be accepted with
// 0 first. Lambdas used as edits can't capture, since they convert to a plain function pointer.
struct slice_case {
  const char* name;
  void (*edit)(stream_setup&, slice_fields&);
  int32_t code;
};

// Found by gtest when it prints a parameter, so a failing case shows its name instead of the raw
// bytes of the struct.
void PrintTo(const slice_case& c, std::ostream* os) {
  *os << c.name;
}

// Slice types 5 to 9 repeat 0 to 4 with the promise that the whole picture has that type, so 5 is
// P. NAL type 1 goes with it because an IDR picture can't hold P or B slices.
void p_slice(slice_fields& s) {
  s.nal_unit_type = 1;
  s.slice_type = 5;
}
void b_slice(slice_fields& s) {
  s.nal_unit_type = 1;
  s.slice_type = 6;
}
// field_pic_flag is in the slice header only when the SPS allows field coding, so a case that sets
// field_pic needs this first.
void fields_stream(stream_setup& st) {
  st.sps.frame_mbs_only = false;
}

// Limits are tested at the last good value and the first bad one where both matter. The cases with
// Wrap in their name use values that would look valid once cut to a narrow type: PPS id 256
// becomes 0 in eight bits, a QP of 26 + 240 = 266 becomes 10, and an offset of 128 x 2 = 256
// becomes 0. They fail if the range check runs after the narrowing.
const slice_case kSliceCases[] = {
    {"IdrIAccepted", [](stream_setup&, slice_fields&) {}, 0},
    {"SliceType9IsSiRefused", [](stream_setup&, slice_fields& s) { s.slice_type = 9; },
     H264_ERR_NOT_SUPPORT_FORMAT},
    {"SliceType10Invalid", [](stream_setup&, slice_fields& s) { s.slice_type = 10; },
     H264_ERR_INVALID_FORMAT},
    {"SpRefused",
     [](stream_setup&, slice_fields& s) {
       s.nal_unit_type = 1;
       s.slice_type = 3;
     },
     H264_ERR_NOT_SUPPORT_FORMAT},
    {"SiRefused", [](stream_setup&, slice_fields& s) { s.slice_type = 4; },
     H264_ERR_NOT_SUPPORT_FORMAT},
    {"UnknownPpsRefused", [](stream_setup&, slice_fields& s) { s.pps_id = 7; },
     H264_ERR_NO_PICTURE_PARAMETERS},
    {"PpsIdWrapNotFound", [](stream_setup&, slice_fields& s) { s.pps_id = 256; },
     H264_ERR_NO_PICTURE_PARAMETERS},
    {"IdrPicId65535Accepted", [](stream_setup&, slice_fields& s) { s.idr_pic_id = 65535; }, 0},
    {"IdrPicId65536Invalid", [](stream_setup&, slice_fields& s) { s.idr_pic_id = 65536; },
     H264_ERR_INVALID_FORMAT},
    {"RedundantCnt127Flagged",
     [](stream_setup& st, slice_fields& s) {
       // The count is coded only when the PPS announces it; without this flag the value below
       // would never reach the reader.
       st.pps.redundant_pic_cnt = true;
       s.redundant_pic_cnt = 127;
     },
     H264DEC_REDUNDANT_SLICE},
    {"RedundantCnt0Decoded",
     [](stream_setup& st, slice_fields&) { st.pps.redundant_pic_cnt = true; }, 0},
    {"RedundantCnt128Invalid",
     [](stream_setup& st, slice_fields& s) {
       st.pps.redundant_pic_cnt = true;
       // One past the highest legal count, 127, so this is an error and not a redundant slice.
       s.redundant_pic_cnt = 128;
     },
     H264_ERR_INVALID_FORMAT},
    {"Override16RefsAccepted",
     [](stream_setup&, slice_fields& s) {
       p_slice(s);
       s.override = true;
       // The element is coded minus 1, so this asks for 16 references, the most that is accepted.
       s.l0_minus1 = 15;
     },
     0},
    {"Override17RefsRefused",
     [](stream_setup&, slice_fields& s) {
       p_slice(s);
       s.override = true;
       s.l0_minus1 = 16;
     },
     H264_ERR_NOT_SUPPORT_FORMAT},
    {"Override17RefsInFieldRefused",
     [](stream_setup& st, slice_fields& s) {
       fields_stream(st);
       p_slice(s);
       s.field_pic = true;
       s.override = true;
       // H.264 allows up to 32 references for a field, yet the expected answer is the same refusal
       // as for a frame: the limit of 16 doesn't grow with field_pic.
       s.l0_minus1 = 16;
     },
     H264_ERR_NOT_SUPPORT_FORMAT},
    {"OverrideWrapToZeroRefused",
     [](stream_setup&, slice_fields& s) {
       p_slice(s);
       s.override = true;
       // 255 + 1 = 256, which is 0 in eight bits and would pass a check for more than 16.
       s.l0_minus1 = 255;
     },
     H264_ERR_NOT_SUPPORT_FORMAT},
    {"OverrideL1WrapToZeroRefused",
     [](stream_setup&, slice_fields& s) {
       b_slice(s);
       s.override = true;
       // 511 + 1 = 512 is also 0 in eight bits; this covers the list 1 count, which only a B slice
       // carries.
       s.l1_minus1 = 511;
     },
     H264_ERR_NOT_SUPPORT_FORMAT},
    {"QpMinus1Invalid", [](stream_setup&, slice_fields& s) { s.qp_delta = -27; },
     H264_ERR_INVALID_FORMAT},
    {"Qp52Invalid", [](stream_setup&, slice_fields& s) { s.qp_delta = 26; },
     H264_ERR_INVALID_FORMAT},
    {"QpWrapTo10Invalid", [](stream_setup&, slice_fields& s) { s.qp_delta = 240; },
     H264_ERR_INVALID_FORMAT},
    {"CabacInitIdc3Invalid",
     [](stream_setup& st, slice_fields& s) {
       st.pps.cabac = true;
       p_slice(s);
       s.cabac_init_idc = 3;
     },
     H264_ERR_INVALID_FORMAT},
    {"DeblockIdc3Invalid", [](stream_setup&, slice_fields& s) { s.disable_deblocking = 3; },
     H264_ERR_INVALID_FORMAT},
    {"Alpha6Accepted", [](stream_setup&, slice_fields& s) { s.alpha_div2 = 6; }, 0},
    {"Alpha7Invalid", [](stream_setup&, slice_fields& s) { s.alpha_div2 = 7; },
     H264_ERR_INVALID_FORMAT},
    {"BetaMinus7Invalid", [](stream_setup&, slice_fields& s) { s.beta_div2 = -7; },
     H264_ERR_INVALID_FORMAT},
    {"AlphaWrapInvalid", [](stream_setup&, slice_fields& s) { s.alpha_div2 = 128; },
     H264_ERR_INVALID_FORMAT},
    {"DeblockOffIgnoresOffsets", [](stream_setup&, slice_fields& s) { s.disable_deblocking = 1; },
     0},
    {"ModificationIdc4Invalid",
     [](stream_setup&, slice_fields& s) {
       p_slice(s);
       s.mod_l0 = [](rbsp_writer& w) { w.ue(4); };
     },
     H264_ERR_INVALID_FORMAT},
    {"ModificationWithoutEndRunsOut",
     [](stream_setup&, slice_fields& s) {
       p_slice(s);
       // No idc 3 closes the list, so the reader carries on into the bits of the elements that
       // follow. The expected code is the one for running out of data, not the one for a bad
       // value.
       s.mod_l0 = [](rbsp_writer& w) {
         for (int i = 0; i < 8; ++i) {
           w.ue(0);
           w.ue(1);
         }
       };
       // Zero is coded as a single 1 bit, which a reader still inside the list takes for another
       // idc 0.
       s.qp_delta = 0;
     },
     H264_ERR_INVALID_STREAM},
    {"ModificationListOverlong",
     [](stream_setup&, slice_fields& s) {
       p_slice(s);
       s.mod_l0 = [](rbsp_writer& w) {
         // Every command is valid and the list is closed properly, so only its length can cause
         // the refusal.
         for (int i = 0; i < 40; ++i) {
           w.ue(2);
           w.ue(0);
         }
         w.ue(3);
       };
     },
     H264_ERR_INVALID_FORMAT},
    {"MmcoOp7Invalid",
     [](stream_setup&, slice_fields& s) {
       p_slice(s);
       s.mmco = [](rbsp_writer& w) { w.ue(7); };
     },
     H264_ERR_INVALID_FORMAT},
    {"MmcoListOverlong",
     [](stream_setup&, slice_fields& s) {
       p_slice(s);
       s.mmco = [](rbsp_writer& w) {
         // As with the modification list, 70 valid operations and a proper end leave the length as
         // the sole reason to refuse.
         for (int i = 0; i < 70; ++i) {
           w.ue(1);
           w.ue(0);
         }
         w.ue(0);
       };
     },
     H264_ERR_INVALID_FORMAT},
    {"MmcoLongTermIdxWrapInvalid",
     [](stream_setup&, slice_fields& s) {
       p_slice(s);
       s.mmco = [](rbsp_writer& w) {
         w.ue(6);
         // 65536 is 0 in 16 bits, a legal index, so it has to be checked before it is stored.
         w.ue(65536);
         w.ue(0);
       };
     },
     H264_ERR_INVALID_FORMAT},
    {"LumaDenom8Invalid",
     [](stream_setup& st, slice_fields& s) {
       st.pps.weighted_pred = true;
       p_slice(s);
       s.weights = [](rbsp_writer& w) { w.ue(8); };
     },
     H264_ERR_INVALID_FORMAT},
    {"ChromaDenom8Invalid",
     [](stream_setup& st, slice_fields& s) {
       st.pps.weighted_pred = true;
       p_slice(s);
       s.weights = [](rbsp_writer& w) {
         // Luma gets 7, the highest legal denominator, so that the 8 for chroma is what gets
         // refused.
         w.ue(7);
         w.ue(8);
       };
     },
     H264_ERR_INVALID_FORMAT},
    {"Weight128Invalid",
     [](stream_setup& st, slice_fields& s) {
       st.pps.weighted_pred = true;
       p_slice(s);
       s.weights = [](rbsp_writer& w) {
         w.ue(5);
         w.ue(5);
         w.flag(true);
         // Weights run from -128 to 127; the offset and the chroma flag after it are valid.
         w.se(128);
         w.se(0);
         w.flag(false);
       };
     },
     H264_ERR_INVALID_FORMAT},
    {"OffsetMinus129Invalid",
     [](stream_setup& st, slice_fields& s) {
       st.pps.weighted_pred = true;
       p_slice(s);
       s.weights = [](rbsp_writer& w) {
         w.ue(5);
         w.ue(5);
         w.flag(false);
         w.flag(true);
         w.se(1);
         // The values are Cb weight, Cb offset, Cr weight and Cr offset, so the bad one is the Cb
         // offset, one below -128.
         w.se(-129);
         w.se(1);
         w.se(1);
       };
     },
     H264_ERR_INVALID_FORMAT},
};

class SliceCases : public ParseTest, public ::testing::WithParamInterface<slice_case> {};

// The order matters: the PPS refers to the SPS and the slice to the PPS. Setup failures stop the
// test, so a wrong code can't be blamed on a parameter set.
TEST_P(SliceCases, CodeMatches) {
  stream_setup st;
  slice_fields s;
  GetParam().edit(st, s);
  ASSERT_EQ(feed(write_sps(st.sps)), 0);
  ASSERT_EQ(feed(write_pps(st.pps)), 0);
  EXPECT_EQ(feed(write_slice(s, st.sps, st.pps)), GetParam().code);
}

// gtest builds the test name from this string, so names in the table must be unique and hold only
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Slice, SliceCases, ::testing::ValuesIn(kSliceCases),
                         [](const auto& info) { return std::string(info.param.name); });

using SliceParse = ParseTest;

TEST_F(SliceParse, SliceType7StoresI) {
  ASSERT_EQ(feed(write_sps(sps_fields{})), 0);
  ASSERT_EQ(feed(write_pps(pps_fields{})), 0);
  slice_fields s;
  s.first_mb = 37;
  s.idr_pic_id = 9;
  s.qp_delta = -3;
  s.alpha_div2 = -6;
  s.beta_div2 = 5;
  ASSERT_EQ(feed(write_slice(s, sps_fields{}, pps_fields{})), 0);
  const h264_slice_header* h = slice();
  EXPECT_EQ(unit()->first_mb_in_slice, 37u);
  // 7 is stored as 7 - 5 = 2, so later code has one value for I.
  EXPECT_EQ(h->slice_type, 2);
  EXPECT_EQ(h->idr_pic_id, 9);
  // The default PPS gives a base QP of 26, and 26 - 3 = 23. The other QP checks here build on the
  // same base.
  EXPECT_EQ(h->slice_qp, 23);
  // The offsets are coded halved and stored doubled: -6 gives -12 and 5 gives 10.
  EXPECT_EQ(h->filter_offset_a, -12);
  EXPECT_EQ(h->filter_offset_b, 10);
  EXPECT_EQ(h->marking.flags, H264_MARK_IDR);
  EXPECT_NE(h->sps, nullptr);
  EXPECT_NE(h->pps, nullptr);
}

TEST_F(SliceParse, UnknownPpsRaisesDecError) {
  ASSERT_EQ(feed(write_sps(sps_fields{})), 0);
  slice_fields s;
  EXPECT_EQ(feed(write_slice(s, sps_fields{}, pps_fields{})), H264_ERR_NO_PICTURE_PARAMETERS);
  EXPECT_EQ(dec_errors, 1);
  // Once the PPS arrives the same slice parses, so the earlier failure leaves nothing behind that
  // blocks it, and the error count stays at 1.
  ASSERT_EQ(feed(write_pps(pps_fields{})), 0);
  EXPECT_EQ(feed(write_slice(s, sps_fields{}, pps_fields{})), 0);
  EXPECT_EQ(dec_errors, 1);
}

TEST_F(SliceParse, ReaderStopsAtSliceData) {
  ASSERT_EQ(feed(write_sps(sps_fields{})), 0);
  ASSERT_EQ(feed(write_pps(pps_fields{})), 0);
  slice_fields s;
  // A known pattern right after the header: reading it back exactly shows that the saved position
  // is the first bit of slice data, neither early nor late.
  s.data = [](rbsp_writer& w) { w.u(23, 0x5a5a5a); };
  ASSERT_EQ(feed(write_slice(s, sps_fields{}, pps_fields{})), 0);
  h264_entropy_state bs;
  h264dec_unit_reader_load(unit(), &bs);
  EXPECT_EQ(h264dec_bits_get(&bs, 23), 0x5a5a5au);
  // After the 23 bits only the trailing bits are left, and those don't count as data.
  EXPECT_EQ(h264dec_bits_more_rbsp_data(&bs), 0);
}

// Only idc 1 puts a weight table in a B slice header; 0 and 2 must leave the table empty. Each
// round feeds the parameter sets again under the same ids, so the new PPS replaces the last one.
TEST_F(SliceParse, BipredIdcSelectsWeightTable) {
  for (uint32_t idc : {0u, 1u, 2u}) {
    stream_setup st;
    st.pps.weighted_bipred_idc = idc;
    st.pps.l0_minus1 = 1;
    st.pps.l1_minus1 = 2;
    ASSERT_EQ(feed(write_sps(st.sps)), 0);
    ASSERT_EQ(feed(write_pps(st.pps)), 0);
    slice_fields s;
    b_slice(s);
    s.weights = [](rbsp_writer& w) {
      w.ue(6);
      w.ue(4);
      // Five entries for two lists: 0 and 1 belong to list 0 (two references), 2 to 4 to list 1
      // (three). The weight -100 + i tells which entry landed where, so entries[1][0] must be -98.
      // Only the last entry has chroma values, -2, -1, 0 and 1.
      for (int i = 0; i < 5; ++i) {
        w.flag(true);
        w.se(-100 + i);
        w.se(i);
        w.flag(i == 4);
        if (i == 4)
          for (int k = 0; k < 4; ++k) w.se(k - 2);
      }
    };
    s.qp_delta = 7;
    ASSERT_EQ(feed(write_slice(s, st.sps, st.pps)), 0) << idc;
    const h264_weight_table& t = slice()->weights;
    // qp_delta comes after the table, so 26 + 7 = 33 comes out only if the table was read, or
    // skipped, exactly.
    EXPECT_EQ(slice()->slice_qp, 33) << "the header must stay in step, idc " << idc;
    if (idc != 1) {
      EXPECT_EQ(t.count[0], 0) << idc;
      EXPECT_EQ(t.entries[0], nullptr);
      continue;
    }
    EXPECT_EQ(t.luma_log2_weight_denom, 6);
    EXPECT_EQ(t.chroma_log2_weight_denom, 4);
    ASSERT_EQ(t.count[0], 2);
    ASSERT_EQ(t.count[1], 3);
    EXPECT_EQ(t.entries[0][1].luma_weight, -99);
    EXPECT_EQ(t.entries[1][0].luma_weight, -98);
    EXPECT_EQ(t.entries[1][2].luma_offset, 4);
    EXPECT_EQ(t.entries[1][2].chroma_weight_flag, 1);
    EXPECT_EQ(t.entries[1][2].cb_weight, -2);
    EXPECT_EQ(t.entries[1][2].cr_offset, 1);
  }
}

// The PPS says 10 references and the slice overrides that with 3. The table holds three entries,
// so a reader that sized it by the PPS would eat the elements behind it and miss the QP of 27.
TEST_F(SliceParse, WeightCountFollowsOverride) {
  stream_setup st;
  st.pps.weighted_pred = true;
  st.pps.l0_minus1 = 9;
  ASSERT_EQ(feed(write_sps(st.sps)), 0);
  ASSERT_EQ(feed(write_pps(st.pps)), 0);
  slice_fields s;
  p_slice(s);
  s.override = true;
  s.l0_minus1 = 2;
  s.weights = [](rbsp_writer& w) {
    w.ue(0);
    w.ue(0);
    w.flag(true);
    w.se(127);
    w.se(-128);
    w.flag(false);
    w.flag(false);  // entry 1 keeps zero weights
    w.flag(false);
    w.flag(true);
    w.se(-128);
    w.se(127);
    w.flag(false);
  };
  s.cabac_init_idc = 0;
  s.qp_delta = 1;
  ASSERT_EQ(feed(write_slice(s, st.sps, st.pps)), 0);
  const h264_weight_table& t = slice()->weights;
  ASSERT_EQ(t.count[0], 3);
  EXPECT_EQ(slice()->num_ref_idx_l0_active, 3);
  EXPECT_EQ(t.entries[0][0].luma_weight, 127);
  EXPECT_EQ(t.entries[0][0].luma_offset, -128);
  EXPECT_EQ(t.entries[0][1].luma_weight_flag, 0);
  // Absent weights stay 0 and aren't replaced by the inferred 2^denominator, which would be 1
  // here; users of the table have to look at the flag.
  EXPECT_EQ(t.entries[0][1].luma_weight, 0);
  EXPECT_EQ(t.entries[0][1].luma_offset, 0);
  EXPECT_EQ(t.entries[0][2].luma_weight, -128);
  EXPECT_EQ(slice()->slice_qp, 27);
}

// Both lists keep their closing command as a real last node, so a walk may end on the command or
// on the null link. Operands coded minus 1 are stored with the 1 added, as 70000 becomes 70001.
TEST_F(SliceParse, CommandListsKeptInOrderWithTerminator) {
  ASSERT_EQ(feed(write_sps(sps_fields{})), 0);
  ASSERT_EQ(feed(write_pps(pps_fields{})), 0);
  slice_fields s;
  p_slice(s);
  s.mod_l0 = [](rbsp_writer& w) {
    w.ue(0);
    w.ue(70000);  // beyond 8 and 16 bits
    w.ue(2);
    w.ue(5);
    w.ue(1);
    w.ue(0);
    w.ue(3);
  };
  s.mmco = [](rbsp_writer& w) {
    w.ue(1);
    w.ue(99999);
    w.ue(5);
    w.ue(4);
    w.ue(0);  // max_long_term_frame_idx_plus1 0: none
    w.ue(3);
    w.ue(2);
    w.ue(1);
    w.ue(0);
  };
  ASSERT_EQ(feed(write_slice(s, sps_fields{}, pps_fields{})), 0);
  const h264_slice_header* h = slice();
  const h264_mod_cmd* c = h264_mod_cmd_of(h->mod[0].cmds.head);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->modification_of_pic_nums_idc, 0);
  EXPECT_EQ(c->abs_diff_pic_num, 70001u);
  c = h264_mod_cmd_of(c->link.next);
  EXPECT_EQ(c->modification_of_pic_nums_idc, 2);
  EXPECT_EQ(c->long_term_pic_num, 5);
  c = h264_mod_cmd_of(c->link.next);
  EXPECT_EQ(c->abs_diff_pic_num, 1u);
  c = h264_mod_cmd_of(c->link.next);
  EXPECT_EQ(c->modification_of_pic_nums_idc, 3);
  EXPECT_EQ(&c->link, h->mod[0].cmds.tail);
  EXPECT_EQ(c->link.next, nullptr);
  // Three steps back from the fourth node must reach the head, which checks the backward links
  // too.
  EXPECT_EQ(c->link.prev->prev->prev, h->mod[0].cmds.head);

  // The whole flag word is compared: operation 5 sets its own flag, and the IDR flag must be
  // absent in a P slice.
  EXPECT_EQ(h->marking.flags, H264_MARK_HAS_MMCO5);
  const h264_mmco* m = h264_mmco_of(h->marking.mmcos.head);
  int ops[5];
  // The list must hold exactly five nodes: the assert catches a shorter one, and the null check
  // after the loop a longer one.
  for (int i = 0; i < 5; ++i, m = h264_mmco_of(m->link.next)) {
    ASSERT_NE(m, nullptr);
    ops[i] = m->memory_management_control_operation;
    if (i == 0) {
      EXPECT_EQ(m->difference_of_pic_nums, 100000u);
    }
    if (i == 2) {
      // Coded 0 means no long-term index is allowed; 0 - 1 is stored as 0xFFFF in 16 bits.
      EXPECT_EQ(m->max_long_term_frame_idx, 0xFFFF);
    }
    if (i == 3) {
      EXPECT_EQ(m->difference_of_pic_nums, 3u);
      EXPECT_EQ(m->long_term_frame_idx, 1);
    }
  }
  EXPECT_EQ(m, nullptr);
  EXPECT_EQ(std::vector<int>(ops, ops + 5), (std::vector<int>{1, 5, 4, 3, 0}));
  EXPECT_EQ(h264_mmco_of(h->marking.mmcos.tail)->memory_management_control_operation, 0);
}

// All values lie outside the 16-bit signed range, so a field that is too narrow would change them.
TEST_F(SliceParse, PocDeltasKeepFullRange) {
  stream_setup st;
  st.pps.bottom_field_pic_order = true;
  ASSERT_EQ(feed(write_sps(st.sps)), 0);
  ASSERT_EQ(feed(write_pps(st.pps)), 0);
  slice_fields s;
  s.poc_lsb = 13;
  s.delta_poc_bottom = -(1 << 22);
  ASSERT_EQ(feed(write_slice(s, st.sps, st.pps)), 0);
  EXPECT_EQ(slice()->pic_order_cnt_lsb, 13);
  EXPECT_EQ(slice()->delta_pic_order_cnt_bottom, -(1 << 22));

  // POC type 1 codes two deltas instead of the lsb; the second is there because the PPS still has
  // bottom_field_pic_order set. New ids keep this stream apart from the first.
  st.sps.poc_type = 1;
  st.sps.id = 1;
  st.pps.sps_id = 1;
  st.pps.id = 1;
  ASSERT_EQ(feed(write_sps(st.sps)), 0);
  ASSERT_EQ(feed(write_pps(st.pps)), 0);
  s.pps_id = 1;
  s.delta_poc[0] = 40000;
  s.delta_poc[1] = -70000;
  ASSERT_EQ(feed(write_slice(s, st.sps, st.pps)), 0);
  EXPECT_EQ(slice()->delta_pic_order_cnt[0], 40000);
  EXPECT_EQ(slice()->delta_pic_order_cnt[1], -70000);
}

TEST_F(SliceParse, FieldSliceReadsParity) {
  stream_setup st;
  fields_stream(st);
  // 12 + 4 = 16 bits for frame_num, which 0xBEEF needs in full.
  st.sps.log2_max_frame_num_minus4 = 12;
  ASSERT_EQ(feed(write_sps(st.sps)), 0);
  ASSERT_EQ(feed(write_pps(st.pps)), 0);
  slice_fields s;
  s.frame_num = 0xBEEF;
  s.field_pic = true;
  s.bottom_field = true;
  s.poc_lsb = 63;
  ASSERT_EQ(feed(write_slice(s, st.sps, st.pps)), 0);
  EXPECT_EQ(slice()->frame_num, 0xBEEF);
  EXPECT_EQ(slice()->field_pic_flag, 1);
  EXPECT_EQ(slice()->bottom_field_flag, 1);
  EXPECT_EQ(slice()->pic_order_cnt_lsb, 63);
}

// The width of slice_group_change_cycle is Ceil(Log2(map units / rate + 1)) with an exact
// division. Rounding the quotient down fails for 99 / 98: 1 + 1 = 2 would give 1 bit, where 2 are
// needed.
TEST_F(SliceParse, ChangeCycleWidthFromExactQuotient) {
  struct {
    uint32_t width_minus1, height_minus1, rate_minus1;
    int bits;
  } cases[] = {
      {21, 17, 98, 3},    // 396 / 99 = 4: Ceil(Log2(5)) = 3
      {10, 8, 0, 7},      // 99 / 1: Ceil(Log2(100)) = 7
      {10, 8, 32, 2},     // 99 / 33 = 3: Ceil(Log2(4)) = 2
      {10, 8, 97, 2},     // 99 / 98 + 1 just above 2: Ceil(Log2(2.01)) = 2
      {10, 8, 98, 1},     // 99 / 99 + 1 = 2: 1 bit
      {127, 127, 0, 15},  // 16384 / 1: 15 bits
  };
  int id = 0;
  for (const auto& c : cases) {
    stream_setup st;
    st.sps.width_minus1 = c.width_minus1;
    st.sps.map_height_minus1 = c.height_minus1;
    st.sps.id = st.pps.sps_id = st.pps.id = static_cast<uint32_t>(id);
    st.pps.groups_minus1 = 1;
    st.pps.map_type = 4;
    st.pps.change_rate_minus1 = c.rate_minus1;
    ASSERT_EQ(feed(write_sps(st.sps)), 0);
    ASSERT_EQ(feed(write_pps(st.pps)), 0);
    slice_fields s;
    s.pps_id = static_cast<uint32_t>(id++);
    // The expected width is given to the writer from the table, so the test doesn't lean on the
    // calculation it checks.
    s.change_cycle_bits = c.bits;
    s.change_cycle = (1u << c.bits) - 1;
    // A marker directly behind the cycle: if the reader takes one bit too many or too few, these
    // seven bits come out shifted.
    s.data = [](rbsp_writer& w) { w.u(7, 0x55); };
    ASSERT_EQ(feed(write_slice(s, st.sps, st.pps)), 0) << c.bits;
    EXPECT_EQ(slice()->slice_group_change_cycle, (1u << c.bits) - 1);
    h264_entropy_state bs;
    h264dec_unit_reader_load(unit(), &bs);
    EXPECT_EQ(h264dec_bits_get(&bs, 7), 0x55u) << c.bits;
  }
}

// Cuts the slice after every byte count short of the whole. Each cut must return an error,
// whichever one, so every optional part of a P header is put in to give the reader many places to
// run dry.
TEST_F(SliceParse, EveryCutOfAHeaderFails) {
  stream_setup st;
  st.pps.weighted_pred = true;
  ASSERT_EQ(feed(write_sps(st.sps)), 0);
  ASSERT_EQ(feed(write_pps(st.pps)), 0);
  slice_fields s;
  p_slice(s);
  s.mod_l0 = [](rbsp_writer& w) {
    w.ue(0);
    w.ue(3);
    w.ue(3);
  };
  s.weights = [](rbsp_writer& w) {
    w.ue(1);
    w.ue(1);
    w.flag(true);
    w.se(3);
    w.se(4);
    w.flag(false);
  };
  s.mmco = [](rbsp_writer& w) {
    w.ue(1);
    w.ue(2);
    w.ue(0);
  };
  // A delta of 20 takes an 11-bit code, so cuts can also fall inside a single element.
  s.qp_delta = 20;
  const std::vector<uint8_t> whole = write_slice(s, st.sps, st.pps);
  for (size_t n = 1; n < whole.size(); ++n)
    EXPECT_LT(feed(std::vector<uint8_t>(whole.begin(), whole.begin() + n)), 0) << n;
  // The uncut slice goes last: it shows that the errors came from the cuts and that a row of
  // failures doesn't keep a good slice from parsing.
  EXPECT_EQ(feed(whole), 0);
}

}  // namespace
}  // namespace parse_test
