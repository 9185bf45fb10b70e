// The decoder's header readers: NAL unit header, sequence and picture
// parameter sets, slice header. Each reads the RBSP of one NAL unit through
// the unit's reader fields (loaded into a local h264_entropy_state for the
// parse and saved back where the next reader continues), fills its record
// and checks every coded value before it is kept. A negative result is an
// h264 result code; the record is then dropped and the stored one stays.
#pragma once

#include <cstddef>
#include <cstdint>

#include "codec/core/bits.h"
#include "codec/core/h264_ctx.h"
#include "codec/core/h264_result.h"
#include "codec/core/param_sets.h"

// Non-negative result of h264dec_parse_slice_header for a slice with
// redundant_pic_cnt above 0: parsed whole, but not to be decoded.
constexpr int32_t H264DEC_REDUNDANT_SLICE = 1;

// Reference lists hold at most this many active entries, fields included.
constexpr int H264DEC_MAX_ACTIVE_REFS = 16;
// A command list may hold this many commands, its terminator included; all
// of them together fit the slice header's first arena area.
constexpr int H264DEC_MAX_MOD_CMDS = 33;
constexpr int H264DEC_MAX_MMCO_CMDS = 66;
// Entry limit of the SVC VUI extension.
constexpr int H264DEC_MAX_VUI_EXT_ENTRIES = 1024;

// Called where a parse failure must raise "dec_error" (a slice naming an
// unknown PPS); stage 0 passes its rate-limited reporter. May be null.
using h264dec_error_hook = void (*)(h264_ctx* ctx);

// ------------------------------------------------------------ unit reader
// Points the unit's reader at size RBSP bytes (the NAL header byte first).
inline void h264dec_unit_reader_init(h264_nal_unit* u, const uint8_t* data, size_t size) {
  u->payload = data;
  u->payload_end = data + size;
  u->bit_pos = data;
  u->bit_cache = 0;
  u->bit_count = 0;
}

inline void h264dec_unit_reader_load(const h264_nal_unit* u, h264_entropy_state* s) {
  h264dec_bits_init(s, u->payload, static_cast<size_t>(u->payload_end - u->payload));
  s->cur = const_cast<uint8_t*>(u->bit_pos);
  s->cache = u->bit_cache;
  s->count = u->bit_count;
}

inline void h264dec_unit_reader_save(h264_nal_unit* u, const h264_entropy_state* s) {
  u->bit_pos = s->cur;
  u->bit_cache = s->cache;
  u->bit_count = s->count;
}

// ------------------------------------------------------------ NAL header
// forbidden_zero_bit, nal_ref_idc, nal_unit_type and, for types 14 and 20,
// the SVC extension. 0, or H264_ERR_INVALID_STREAM when no bit follows
// (types 10 and 11 have an empty RBSP).
int32_t h264dec_parse_nal_header(h264_nal_unit* u);
void h264dec_parse_nal_header_svc(h264_nal_unit* u, h264_entropy_state* bs);

// ------------------------------------------------------------ SPS
// The whole SPS NAL unit (reader after the NAL header); stores the record
// on success.
int32_t h264dec_parse_sps(h264_nal_unit* u);
int32_t h264dec_parse_sps_body(h264_sps* sps, h264_entropy_state* bs);
// scaling_list() of size 16 or 64 into list; writes *use_default.
void h264dec_parse_scaling_list(h264_entropy_state* bs, uint8_t* list, int size,
                                uint8_t* use_default);
// Present flags and lists 0..5 + n8x8 of a matrix, lists from head's arena.
int32_t h264dec_parse_scaling_matrix(h264_param_head* head, h264_entropy_state* bs,
                                     h264_scaling_matrix* m, int n8x8);
int32_t h264dec_parse_vui(h264_sps* sps, h264_entropy_state* bs);
int32_t h264dec_parse_hrd(h264_hrd* hrd, h264_sps* sps, h264_entropy_state* bs);
int32_t h264dec_parse_sps_svc_ext(h264_sps* sps, h264_entropy_state* bs);
int32_t h264dec_parse_svc_vui_ext(h264_sps* sps, h264_entropy_state* bs);

// ------------------------------------------------------------ PPS
// The whole PPS NAL unit; binds it to the stored SPS it names and stores it
// (keeping its RBSP).
int32_t h264dec_parse_pps(h264_nal_unit* u);
int32_t h264dec_parse_pps_body(h264_pps* pps, h264_entropy_state* bs);
// The body bound to bind (its id must be the one coded) instead of the stored
// SPS of the coded id; bind may be null.
int32_t h264dec_parse_pps_body_for(h264_pps* pps, h264_entropy_state* bs, h264_sps* bind);
// The same PPS derived again for another SPS record of its id (checks and
// dequantisation tables): a new record, stored for its id, returned with a
// reference for the caller; nullptr with *result the parse's code.
h264_pps* h264dec_pps_rebind(const h264_pps* pps, h264_sps* sps, int32_t* result);

// ------------------------------------------------------------ slice header
// The slice header of a type 1 or 5 unit into u->slice_header (taken from
// the store when the unit has none), first_mb_in_slice into the unit. On
// success (0 or H264DEC_REDUNDANT_SLICE) the unit's reader stands at the
// first bit of slice_data().
//
// The SPS (7.4.1.2.1): an IDR slice takes the stored SPS its PPS names, which
// its picture activates (ctx->active_sps); a non-IDR slice takes the active
// SPS when the ids match. While the stored SPS of that id has another
// geometry (width, map-unit height, frame_mbs_only_flag), non-IDR slices are
// refused with H264_ERR_INVALID_STREAM and on_dec_error. A PPS bound to
// another record than the slice's SPS is derived again for it
// (h264dec_pps_rebind).
int32_t h264dec_parse_slice_header(h264_nal_unit* u, h264dec_error_hook on_dec_error);
// Whether two SPS records give pictures of one geometry.
bool h264dec_same_geometry(const h264_sps* a, const h264_sps* b);
int32_t h264dec_parse_ref_pic_list_mod(h264_slice_header* sh, h264_mod_list* mod,
                                       h264_entropy_state* bs);
int32_t h264dec_parse_pred_weight_table(h264_slice_header* sh, h264_weight_table* w,
                                        h264_entropy_state* bs);
int32_t h264dec_parse_dec_ref_pic_marking(h264_slice_header* sh, h264_marking* m,
                                          h264_entropy_state* bs);
