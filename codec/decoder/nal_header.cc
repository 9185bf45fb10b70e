// NAL unit header (7.3.1) with the SVC header extension (G.7.3.1.1).
#include "codec/decoder/parse.h"

// The fields fill the 24 bits from the top, with widths 1, 1, 6, 1, 3, 4, 3, 1, 1, 1 and 2. They
// are stored without range checks.
void h264dec_parse_nal_header_svc(h264_nal_unit* u, h264_entropy_state* bs) {
  const uint32_t v = h264dec_bits_get(bs, 24);
  u->svc_extension_flag = static_cast<uint8_t>(v >> 23);
  u->idr_flag = static_cast<uint8_t>((v >> 22) & 1);
  u->priority_id = static_cast<uint8_t>((v >> 16) & 63);
  u->no_inter_layer_pred_flag = static_cast<uint8_t>((v >> 15) & 1);
  u->dependency_id = static_cast<uint8_t>((v >> 12) & 7);
  u->quality_id = static_cast<uint8_t>((v >> 8) & 15);
  u->temporal_id = static_cast<uint8_t>((v >> 5) & 7);
  u->use_ref_base_pic_flag = static_cast<uint8_t>((v >> 4) & 1);
  u->discardable_flag = static_cast<uint8_t>((v >> 3) & 1);
  u->output_flag = static_cast<uint8_t>((v >> 2) & 1);
  u->reserved_three_2bits = static_cast<uint8_t>(v & 3);
}

// Reads through a local copy of the unit's reader state and saves it back, so later parsing
// resumes after the header. A first byte of 0x65 gives nal_ref_idc 3 and nal_unit_type 5;
// forbidden_zero_bit is recorded, not rejected.
int32_t h264dec_parse_nal_header(h264_nal_unit* u) {
  h264_entropy_state bs;
  h264dec_unit_reader_load(u, &bs);
  const uint32_t v = h264dec_bits_get(&bs, 8);
  u->forbidden_zero_bit = static_cast<uint8_t>(v >> 7);
  u->nal_ref_idc = static_cast<uint8_t>((v >> 5) & 3);
  u->nal_unit_type = static_cast<uint8_t>(v & 31);
  if (u->nal_unit_type == 14 || u->nal_unit_type == 20) h264dec_parse_nal_header_svc(u, &bs);
  // Saved before the payload check, so the position has moved on even when an error is returned.
  h264dec_unit_reader_save(u, &bs);
  // end_of_seq_rbsp() and end_of_stream_rbsp() are empty (7.3.2.5, 7.3.2.6).
  if (u->nal_unit_type == 10 || u->nal_unit_type == 11) return 0;
  return h264dec_bits_more_rbsp_data(&bs) < 0 ? H264_ERR_INVALID_STREAM : 0;
}
