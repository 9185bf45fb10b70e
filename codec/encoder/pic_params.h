// The encoder's per-picture coding parameters (h264enc_pic_params,
// codec/core/slice_parts.h): lambdas, zero-block maps, mode-decision gates
// and the quantisation and dequantisation rows of the picture's QP.
#pragma once

#include <cstdint>

#include "codec/core/slice_parts.h"

// Lambda by QP % 6, 8 fraction bits, before the shift by QP / 6.
extern const uint16_t h264enc_lambda_base[6];

// QP to the QP whose inter threshold row bounds a zero block: [0] normal
// pictures, [1] fast pictures.
extern const uint8_t h264enc_zero_qp_maps[2][H264ENC_QP_COUNT];

// L for QP 0..51: h264enc_lambda_base[QP % 6] << (QP / 6), times
// (144 - 5 QP) / 24 below QP 24. At most 23,296 (QP 51).
int32_t h264enc_lambda(int qp);

// QPc (Table 8-15) of QP 0..51 with chroma_qp_index_offset -12..12.
int h264enc_chroma_qp(int qp, int chroma_qp_offset);

// What one picture's parameters are computed from.
struct h264enc_pic_inputs {
  int qp;                         // 0..51
  int chroma_qp_offset;           // chroma_qp_index_offset of the picture's PPS, -12..12
  int fast;                       // 0 or 1
  const int16_t* dequant;         // the PPS's dequantisation block
  bool field;                     // field picture: the field-scan blocks
  h264_mb_info* const* coloc_l0;  // store slots of list 0 entry 0, or null
  h264_mb_info* const* coloc_l1;  // the same of list 1 entry 0
  const uint16_t* mv_cost;        // centre of the QP's MV-cost table
};

// Writes every field of p. The row pointers point into the process-wide
// quantisation tables (h264enc_quant_tables_init must have run) and the PPS's
// block; p borrows them all.
void h264enc_pic_params_fill(h264enc_pic_params* p, const h264enc_pic_inputs* in);
