// Header writers: the NAL unit header, seq_parameter_set_rbsp(),
// pic_parameter_set_rbsp() and slice_header() of H.264 7.3, written from the
// codec's records element by element. They write back every element the
// decoder's header readers keep, in the readers' order, so a parsed header
// written again gives the same record; the encoder's builders fill only a
// subset.
//
// Every writer appends to a loaded bit-writer state passed in. None checks
// the buffer's end: the caller sizes it (256 bytes hold any parameter set the
// encoder builds). None inserts emulation-prevention bytes.
#pragma once

#include <cstdint>

#include "codec/core/bits.h"
#include "codec/core/param_sets.h"

// nal_unit_header(): forbidden_zero_bit, nal_ref_idc, nal_unit_type; for
// types 14 and 20 the SVC extension follows.
void h264enc_write_nal_header(h264_entropy_state* bs, const h264_nal_unit* nal);
void h264enc_write_nal_header_svc(h264_entropy_state* bs, const h264_nal_unit* nal);

// seq_parameter_set_data(), for profile_idc 83 and 86 the SVC extension and
// its VUI extension, then rbsp_trailing_bits(): the RBSP ends at bs->cur.
void h264enc_write_sps(h264_entropy_state* bs, const h264_sps* sps);
void h264enc_write_sps_data(h264_entropy_state* bs, const h264_sps* sps);
void h264enc_write_sps_svc_ext(h264_entropy_state* bs, const h264_sps* sps);
void h264enc_write_svc_vui_ext(h264_entropy_state* bs, const h264_svc_vui_ext* ext);
void h264enc_write_vui(h264_entropy_state* bs, const h264_vui* vui);
void h264enc_write_hrd(h264_entropy_state* bs, const h264_hrd* hrd);

// scaling_list() of size 16 or 64. A list to be replaced by its default is
// delta_scale -8; otherwise the list ends with the delta that makes nextScale
// 0 once every remaining entry repeats the last one written.
void h264enc_write_scaling_list(h264_entropy_state* bs, const uint8_t* list, int size,
                                int use_default);
// The present flags and lists 0 .. 5 + n8x8 of a matrix.
void h264enc_write_scaling_matrix(h264_entropy_state* bs, const h264_scaling_matrix* m, int n8x8);

// pic_parameter_set_rbsp(): the body, then rbsp_trailing_bits(). The tail
// from transform_8x8_mode_flag on is written when the record says it was
// sent (extension_present).
void h264enc_write_pps(h264_entropy_state* bs, const h264_pps* pps);
void h264enc_write_pps_body(h264_entropy_state* bs, const h264_pps* pps);

// slice_header() of the unit's slice header, first_mb_in_slice and the NAL
// unit type and nal_ref_idc from the unit. slice_type is written as 0-4.
// Nothing follows: slice data (or the caller's trailing bits) comes next.
void h264enc_write_slice_header(h264_entropy_state* bs, const h264_nal_unit* nal);
// ref_pic_list_modification() for one list. Commands run to the list's end
// or to a stored end command (idc 3), and the end command is written once.
void h264enc_write_ref_pic_list_mod(h264_entropy_state* bs, const h264_mod_list* mod);
void h264enc_write_pred_weight_table(h264_entropy_state* bs, const h264_slice_header* sh);
// dec_ref_pic_marking(): the IDR form when the record's IDR mark is set.
// Commands run to the list's end or to a stored operation 0, written once.
void h264enc_write_dec_ref_pic_marking(h264_entropy_state* bs, const h264_marking* m);
