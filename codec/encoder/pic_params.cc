#include "codec/encoder/pic_params.h"

#include "codec/core/dequant.h"
#include "codec/dsp/tables.h"
#include "codec/encoder/quant_tables.h"

const uint16_t h264enc_lambda_base[6] = {64, 72, 81, 91, 102, 114};

// clang-format off
const uint8_t h264enc_zero_qp_maps[2][H264ENC_QP_COUNT] = {
    {24, 24, 24, 24, 24, 24, 24, 24, 24, 24, 24, 24, 24, 24, 24, 24, 24, 24, 24, 24,  //  0-19
     24, 24, 24, 24,                                                                  // 20-23
     25, 26, 27, 28, 29, 30, 31, 32,                                                  // 24-31
     32, 33, 34, 35, 36,                                                              // 32-36
     37, 38, 39, 40, 41, 42, 43, 44, 45, 46, 47, 48, 49, 50, 51},                     // 37-51
    {27, 27, 27, 27, 27, 27, 27, 27, 27, 27, 27, 27, 27, 27, 27, 27, 27, 27, 27, 27,
     27, 27, 27, 27,
     28, 29, 30, 31, 32, 33, 33, 34,
     34, 35, 35, 36, 36,
     37, 38, 39, 40, 41, 42, 43, 44, 45, 46, 47, 48, 49, 50, 51},
};
// clang-format on

int32_t h264enc_lambda(int qp) {
  const int32_t l = int32_t{h264enc_lambda_base[qp % 6]} << (qp / 6);
  return qp < 24 ? l * ((144 - 5 * qp) / 24) : l;
}

int h264enc_chroma_qp(int qp, int chroma_qp_offset) {
  return h264_chroma_qp_table[qp + chroma_qp_offset];
}

namespace {

int16_t scaled(int32_t k, int32_t l) {
  return static_cast<int16_t>((k * l + 128) >> 8);
}

int32_t inter_sum(const int16_t* row) {
  int32_t s = 0;
  for (int i = 0; i < 8; i++) s += row[i];
  return s;
}

}  // namespace

void h264enc_pic_params_fill(h264enc_pic_params* p, const h264enc_pic_inputs* in) {
  const int qp = in->qp;
  const int qpc = h264enc_chroma_qp(qp, in->chroma_qp_offset);
  const int fast = in->fast ? 1 : 0;
  const int32_t l = h264enc_lambda(qp);
  const int32_t lc = h264enc_lambda(qpc);

  p->coloc_info_l0 = in->coloc_l0;
  p->coloc_info_l1 = in->coloc_l1;
  p->lambda_x1 = scaled(1, l);
  p->lambda_x3 = scaled(3, l);
  p->lambda_x5 = scaled(5, l);
  p->lambda_c_x1 = scaled(1, lc);
  p->lambda_c_x3 = scaled(3, lc);
  p->lambda_c_x5 = scaled(5, lc);
  p->ref_idx_cost[0] = 0;
  p->ref_idx_cost[1] = p->lambda_x1;
  p->ref_idx_cost[2] = p->lambda_x3;
  p->ref_idx_cost[3] = p->lambda_x5;
  p->lambda = l;
  p->mv_cost = in->mv_cost;
  p->qp = static_cast<uint8_t>(qp);
  p->qp_per = static_cast<uint8_t>(qp / 6);
  p->qp_per_c = static_cast<uint8_t>(qpc / 6);
  p->fast = static_cast<uint8_t>(fast);

  p->zero_row_mapped = h264enc_quant_thresholds[h264enc_zero_qp_maps[fast][qp]] + 8;
  p->zero_sum_mapped = 6 * inter_sum(p->zero_row_mapped) / 5;
  p->zero_row_qp = h264enc_quant_thresholds[qp] + 8;
  p->zero_sum_qp = 7 * inter_sum(p->zero_row_qp) / 5;

  // Fast pictures take Intra_16x16 more readily, split less and never below
  // 8x8 (every quadrant SAD is below the largest int32).
  p->intra_gate = (fast ? 160 : 80) * l >> 8;
  p->split_gate_p = (fast ? 320 : 80) * l;
  p->split_gate_b = p->split_gate_p;
  p->sub_gate_cost = fast ? INT32_MAX : 80 * l >> 8;
  p->sub_gate_gain = fast ? INT32_MAX : 20 * l;
  p->intra_margin = 80 * l >> 8;

  p->quant_thr_y = h264enc_quant_thresholds[qp];
  p->quant_thr_c = h264enc_quant_thresholds[qpc];
  p->quant_mf_y = h264enc_quant_multipliers[qp % 6];
  p->quant_mf_c = h264enc_quant_multipliers[qpc % 6];
  p->dequant_y = h264_dq_4x4(in->dequant, in->field, qp % 6, 0);
  p->dequant_c = h264_dq_4x4(in->dequant, in->field, qpc % 6, 0);
}
static_assert(sizeof(h264enc_pic_params) == 160, "the block with 64-bit pointers");
