// Per-picture coding parameters against a model written from the lambda,
// zero-block and gate rules, with the hand-worked anchors as rows.
#include "codec/encoder/pic_params.h"

#include <gtest/gtest.h>

#include <climits>

#include "codec/core/dequant.h"
#include "codec/core/mb_info.h"
#include "codec/core/param_sets.h"
#include "codec/encoder/quant_tables.h"
#include "tests/codec/core/core_fixture.h"

namespace core_test {
namespace {

// (144 - 5 QP) / 24 below QP 24, as the rows 6, 5 (1-4), 4 (5-9), 3 (10-14),
// 2 (15-19), 1 (20-23).
int low_qp_factor(int qp) {
  if (qp == 0) return 6;
  if (qp <= 4) return 5;
  if (qp <= 9) return 4;
  if (qp <= 14) return 3;
  if (qp <= 19) return 2;
  // Also the factor from QP 24 up, where the formula no longer applies; at QP 25 its quotient
  // would be 0 and wipe out lambda.
  return 1;
}

// Lambda in 1/256 units, doubling every 6 QPs apart from the low-QP factor. QP 26 gives 81 << 4 =
// 1296; QP 19 gives (72 << 3) * 2 = 1152.
int model_lambda(int qp) {
  static const int base[6] = {64, 72, 81, 91, 102, 114};
  return (base[qp % 6] << (qp / 6)) * low_qp_factor(qp);
}

// Table 8-15 on Clip3(0, 51, qPI).
int model_qpc(int qpi) {
  // Entry 0 belongs to qPI 30. QP 26 with offset 12 is qPI 38, entry 8, so QPc 35; QP 51 with
  // offset 12 is clipped from 63 to 51 and gives 39.
  static const int above29[22] = {29, 30, 31, 32, 32, 33, 34, 34, 35, 35, 36,
                                  36, 37, 37, 37, 38, 38, 38, 39, 39, 39, 39};
  qpi = qpi < 0 ? 0 : qpi > 51 ? 51 : qpi;
  return qpi < 30 ? qpi : above29[qpi - 30];
}

// The QP whose threshold row serves the mapped zero test; it is never below the picture's own. QP
// 30 maps to 31, or to 33 in fast mode, and from QP 36 on both modes return the QP itself.
int model_zero_qp(int qp, int fast) {
  if (!fast) return qp < 24 ? 24 : qp < 32 ? qp + 1 : qp;
  static const int mid[13] = {28, 29, 30, 31, 32, 33, 33, 34, 34, 35, 35, 36, 36};  // 24-36
  return qp < 24 ? 27 : qp <= 36 ? mid[qp - 24] : qp;
}

// Entries 8 to 15 are the inter half of a threshold row. At QP 28 they add up to 2 * 53 + 4 * 83 +
// 2 * 130 = 698.
int inter_sum(int qp) {
  int s = 0;
  for (int i = 8; i < 16; i++) s += h264enc_quant_thresholds[qp][i];
  return s;
}

class PicParams : public CoreTest {
 protected:
  void SetUp() override {
    CoreTest::SetUp();
    // The model reads the threshold rows too, so they are built before any test compares against
    // them.
    h264enc_quant_tables_init();
    h264_sps_store(h264_sps_new(ctx));
    pps = h264_pps_new(ctx);
    // The lookup by id 0 finds the SPS only because it was stored first.
    pps->sps = h264_sps_find(ctx, 0);
    h264_pps_store(pps);
  }
  h264enc_pic_params fill(int qp, int offset, int fast, bool field = false) {
    // Initialised by position, so the values must keep the member order of h264enc_pic_inputs.
    h264enc_pic_inputs in{qp, offset, fast, pps->dequant, field, slots[0], slots[1], mv_centre};
    h264enc_pic_params p;
    memset(&p, 0x5a, sizeof p);  // a field left unwritten shows
    h264enc_pic_params_fill(&p, &in);
    return p;
  }

  h264_pps* pps = nullptr;
  // Neither the slots nor the MV table below need real contents: the tests only compare the
  // addresses passed through.
  h264_mb_info* slots[2][2 * H264_MB_INFO_ROW] = {};
  uint16_t mv_table[8192] = {};
  const uint16_t* mv_centre = mv_table + 4096;
};

TEST_F(PicParams, EveryFieldEqualsTheModel) {
  for (int fast = 0; fast < 2; fast++)
    for (int offset : {-12, -1, 0, 7, 12})
      for (int qp = 0; qp < 52; qp++) {
        SCOPED_TRACE(testing::Message() << "QP " << qp << " offset " << offset << " fast " << fast);
        const h264enc_pic_params p = fill(qp, offset, fast);
        const int l = model_lambda(qp);
        const int qpc = model_qpc(qp + offset);
        // Chroma lambda follows the mapped chroma QP. At QP 51 with offset 0 that is QP 39, so lc
        // is 5824 against a luma lambda of 23296.
        const int lc = model_lambda(qpc);
        EXPECT_EQ(p.coloc_info_l0, slots[0]);
        EXPECT_EQ(p.coloc_info_l1, slots[1]);
        EXPECT_EQ(p.lambda_x1, (l + 128) >> 8);
        // The product is rounded, not the single lambda: at QP 20 lambda is 648, so x1 is 3 but x3
        // is 2072 >> 8 = 8, not 9.
        EXPECT_EQ(p.lambda_x3, (3 * l + 128) >> 8);
        EXPECT_EQ(p.lambda_x5, (5 * l + 128) >> 8);
        EXPECT_EQ(p.lambda_c_x1, (lc + 128) >> 8);
        EXPECT_EQ(p.lambda_c_x3, (3 * lc + 128) >> 8);
        EXPECT_EQ(p.lambda_c_x5, (5 * lc + 128) >> 8);
        EXPECT_EQ(p.ref_idx_cost[0], 0);
        EXPECT_EQ(p.ref_idx_cost[1], (l + 128) >> 8);
        EXPECT_EQ(p.ref_idx_cost[2], (3 * l + 128) >> 8);
        EXPECT_EQ(p.ref_idx_cost[3], (5 * l + 128) >> 8);
        EXPECT_EQ(p.lambda, l);
        EXPECT_EQ(p.mv_cost, mv_centre);
        EXPECT_EQ(p.qp, qp);
        EXPECT_EQ(p.qp_per, qp / 6);
        EXPECT_EQ(p.qp_per_c, qpc / 6);
        EXPECT_EQ(p.fast, fast);
        const int zq = model_zero_qp(qp, fast);
        EXPECT_EQ(p.zero_row_mapped, h264enc_quant_thresholds[zq] + 8);
        // Multiplied before the division, which truncates. At QP 24 in fast mode the mapped row is
        // 28, giving 6 * 698 / 5 = 837.
        EXPECT_EQ(p.zero_sum_mapped, 6 * inter_sum(zq) / 5);
        EXPECT_EQ(p.zero_row_qp, h264enc_quant_thresholds[qp] + 8);
        EXPECT_EQ(p.zero_sum_qp, 7 * inter_sum(qp) / 5);
        EXPECT_EQ(p.intra_gate, (fast ? 160 : 80) * l >> 8);
        // The split gates keep the 1/256 scale, unlike intra_gate above: at QP 26 without fast
        // mode they are 103680, while intra_gate is 103680 >> 8 = 405.
        EXPECT_EQ(p.split_gate_p, (fast ? 320 : 80) * l);
        EXPECT_EQ(p.split_gate_b, (fast ? 320 : 80) * l);
        // Fast mode sets both sub gates to the largest value instead of scaling them; intra_margin
        // below ignores the mode.
        EXPECT_EQ(p.sub_gate_cost, fast ? INT32_MAX : 80 * l >> 8);
        EXPECT_EQ(p.sub_gate_gain, fast ? INT32_MAX : 20 * l);
        EXPECT_EQ(p.intra_margin, 80 * l >> 8);
        // Pointers are compared here, so the parameters must refer to the shared rows and not to
        // copies with equal values.
        EXPECT_EQ(p.quant_thr_y, h264enc_quant_thresholds[qp]);
        EXPECT_EQ(p.quant_thr_c, h264enc_quant_thresholds[qpc]);
        EXPECT_EQ(p.quant_mf_y, h264enc_quant_multipliers[qp % 6]);
        EXPECT_EQ(p.quant_mf_c, h264enc_quant_multipliers[qpc % 6]);
        EXPECT_EQ(p.dequant_y, h264_dq_4x4(pps->dequant, false, qp % 6, 0));
        EXPECT_EQ(p.dequant_c, h264_dq_4x4(pps->dequant, false, qpc % 6, 0));
      }
}

TEST_F(PicParams, PicturesWithoutReferenceListsCarryNoColocatedSlots) {
  h264enc_pic_inputs in{26, 0, 0, pps->dequant, false, nullptr, nullptr, mv_centre};
  h264enc_pic_params p;
  // The pattern makes both pointers non-null beforehand, so null afterwards proves that they were
  // written.
  memset(&p, 0x5a, sizeof p);
  h264enc_pic_params_fill(&p, &in);
  EXPECT_EQ(p.coloc_info_l0, nullptr);
  EXPECT_EQ(p.coloc_info_l1, nullptr);
}

// The stored PPS's flat level scales: entry (0, 0) of intra Y is 16 v0, v0
// the normAdjust of QP % 6 for both coordinates even; frame and field rows.
TEST_F(PicParams, DequantRowsOfTheStoredPps) {
  static const int v0[6] = {10, 11, 13, 14, 16, 18};
  for (bool field : {false, true})
    for (int offset : {-12, 0, 12})
      for (int qp = 0; qp < 52; qp++) {
        SCOPED_TRACE(testing::Message()
                     << "QP " << qp << " offset " << offset << " field " << field);
        const h264enc_pic_params p = fill(qp, offset, 0, field);
        const int qpc = model_qpc(qp + offset);
        EXPECT_EQ(p.dequant_y, h264_dq_4x4(pps->dequant, field, qp % 6, 0));
        EXPECT_EQ(p.dequant_c, h264_dq_4x4(pps->dequant, field, qpc % 6, 0));
        // At QP 26 the luma entry is 16 * 13 = 208; with offset 12 the chroma QP is 35 and its
        // entry 16 * 18 = 288.
        EXPECT_EQ(p.dequant_y[0], 16 * v0[qp % 6]);
        EXPECT_EQ(p.dequant_c[0], 16 * v0[qpc % 6]);
      }
  // Under flat scales frame and field rows hold equal numbers, so only their addresses tell
  // whether the field flag was followed.
  EXPECT_NE(fill(0, 0, 0, true).dequant_y, fill(0, 0, 0, false).dequant_y);
}

struct anchor {
  int qp;
  int lambda;
  int lambda_x1;
  int intra_gate;
};
class LambdaAnchors : public PicParams, public testing::WithParamInterface<anchor> {};

TEST_P(LambdaAnchors, HandWorked) {
  const anchor& a = GetParam();
  // The literals check h264enc_lambda itself and then the value stored by the fill, independently
  // of model_lambda.
  EXPECT_EQ(h264enc_lambda(a.qp), a.lambda);
  const h264enc_pic_params p = fill(a.qp, 0, 0);
  EXPECT_EQ(p.lambda, a.lambda);
  EXPECT_EQ(p.lambda_x1, a.lambda_x1);
  EXPECT_EQ(p.intra_gate, a.intra_gate);
}

// Gates truncate: QP 20 gives 80 * 648 >> 8 = 202 from 202.5. Between QP 19 and 20 lambda falls
// from 1152 to 648 because the factor halves, so it does not grow steadily with QP.
INSTANTIATE_TEST_SUITE_P(Rows, LambdaAnchors,
                         testing::Values(anchor{26, 1296, 5, 405}, anchor{0, 384, 2, 120},
                                         anchor{19, 1152, 5, 360},  // factor 2 ...
                                         anchor{20, 648, 3, 202},   // ... steps to 1
                                         anchor{23, 912, 4, 285}, anchor{24, 1024, 4, 320},
                                         anchor{51, 23296, 91, 7280}),
                         [](const auto& info) { return "Qp" + std::to_string(info.param.qp); });

}  // namespace
}  // namespace core_test
