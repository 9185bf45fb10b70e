// Stored sequence and picture parameter sets and slice headers: reference-
// counted records with a small arena for their variable-length parts, found
// and replaced by id. Also the pool of NAL-unit records.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "codec/core/h264_ctx.h"
#include "codec/core/list.h"

// ---------------------------------------------------------------- arena
constexpr uint32_t H264_ARENA_BYTES = 4096;

struct h264_arena_chunk {
  vela_list_node link;  // its record's chunk list; the chunk's bytes follow
};

// Common head of h264_sps, h264_pps and h264_slice_header.
struct h264_param_head {
  h264_pool_node node;  // list links and context
  vela_inst* inst;
  uint32_t arena_capacity;  // H264_ARENA_BYTES
  vela_list chunks;         // of h264_arena_chunk
  uint8_t* cursor;
  uint32_t left;   // bytes left at cursor
  int32_t stored;  // 1 while the set is the stored one for its id
  std::atomic<int32_t> refs;
};

// Takes size bytes (aligned to align, a power of two up to 16) from the
// record's arena: from the current area, else from a new chunk of the
// capacity whose rest becomes the current area, or, for a part bigger than
// half the capacity, from a chunk of its own. Zeroed; nullptr when memory runs
// out (last error H264_ERR_INSUFFICIENT_MEMORY).
void* h264_arena_alloc(h264_param_head* head, size_t size, size_t align);

// ---------------------------------------------------------------- SPS
struct h264_hrd_cpb {
  uint32_t bit_rate_value;  // minus1 + 1
  uint32_t cpb_size_value;  // minus1 + 1
  uint8_t cbr_flag;
};

struct h264_hrd {
  uint8_t cpb_cnt;  // minus1 + 1
  uint8_t bit_rate_scale;
  uint8_t cpb_size_scale;
  h264_hrd_cpb* cpb;
  uint8_t initial_cpb_removal_delay_length;  // minus1 + 1
  uint8_t cpb_removal_delay_length;
  uint8_t dpb_output_delay_length;
  uint8_t time_offset_length;
};

struct h264_vui {
  uint8_t aspect_ratio_info_present_flag;
  uint8_t aspect_ratio_idc;
  uint16_t sar_width;
  uint16_t sar_height;
  uint8_t overscan_info_present_flag;
  uint8_t overscan_appropriate_flag;
  uint8_t video_signal_type_present_flag;
  uint8_t video_format;
  uint8_t video_full_range_flag;
  uint8_t colour_description_present_flag;
  uint8_t colour_primaries;
  uint8_t transfer_characteristics;
  uint8_t matrix_coefficients;
  uint8_t chroma_loc_info_present_flag;
  uint8_t chroma_sample_loc_type_top_field;
  uint8_t chroma_sample_loc_type_bottom_field;
  uint8_t timing_info_present_flag;
  uint32_t num_units_in_tick;
  uint32_t time_scale;
  uint8_t fixed_frame_rate_flag;
  uint8_t nal_hrd_parameters_present_flag;
  h264_hrd nal_hrd;
  uint8_t vcl_hrd_parameters_present_flag;
  h264_hrd vcl_hrd;
  uint8_t low_delay_hrd_flag;
  uint8_t pic_struct_present_flag;
  uint8_t bitstream_restriction_flag;
  uint8_t motion_vectors_over_pic_boundaries_flag;
  uint8_t max_bytes_per_pic_denom;
  uint8_t max_bits_per_mb_denom;
  uint8_t log2_max_mv_length_horizontal;
  uint8_t log2_max_mv_length_vertical;
  uint8_t max_num_reorder_frames;
  uint8_t max_dec_frame_buffering;
};

struct h264_sps_svc_ext {
  uint8_t inter_layer_deblocking_filter_control_present_flag;
  uint8_t extended_spatial_scalability_idc;
  uint8_t chroma_phase_x_plus1_flag;
  uint8_t chroma_phase_y_plus1;
  uint8_t seq_ref_layer_chroma_phase_x_plus1_flag;
  uint8_t seq_ref_layer_chroma_phase_y_plus1;
  int16_t seq_scaled_ref_layer_left_offset;
  int16_t seq_scaled_ref_layer_top_offset;
  int16_t seq_scaled_ref_layer_right_offset;
  int16_t seq_scaled_ref_layer_bottom_offset;
  uint8_t seq_tcoeff_level_prediction_flag;
  uint8_t adaptive_tcoeff_level_prediction_flag;
  uint8_t slice_header_restriction_flag;
};

struct h264_svc_vui_entry {
  uint8_t vui_ext_dependency_id;
  uint8_t vui_ext_quality_id;
  uint8_t vui_ext_temporal_id;
  uint8_t vui_ext_timing_info_present_flag;
  uint32_t num_units_in_tick;
  uint32_t time_scale;
  uint8_t fixed_frame_rate_flag;
  uint8_t nal_hrd_parameters_present_flag;
  h264_hrd nal_hrd;
  uint8_t vcl_hrd_parameters_present_flag;
  h264_hrd vcl_hrd;
  uint8_t low_delay_hrd_flag;
  uint8_t pic_struct_present_flag;
};

struct h264_svc_vui_ext {
  uint16_t num_entries;  // minus1 + 1, at most 1024
  h264_svc_vui_entry* entries;
};

// Scaling lists as coded: 4x4 lists 0-5 (16 values) and 8x8 lists 6-11 (64
// values), in zig-zag order; a list is present only with its present flag.
struct h264_scaling_matrix {
  uint8_t present[12];
  uint8_t use_default[12];
  uint8_t* list4x4[6];
  uint8_t* list8x8[6];
};

struct h264_sps {
  h264_param_head head;
  uint8_t profile_idc;
  uint8_t constraint_set0_flag;
  uint8_t constraint_set1_flag;
  uint8_t constraint_set2_flag;
  uint8_t constraint_set3_flag;
  uint8_t constraint_rest;  // constraint_set4/5_flag and reserved_zero_2bits
  uint8_t level_idc;
  uint8_t seq_parameter_set_id;
  uint8_t chroma_format_idc;
  uint8_t separate_colour_plane_flag;
  uint8_t chroma_array_type;
  uint8_t bit_depth_luma;    // minus8 + 8
  uint8_t bit_depth_chroma;  // minus8 + 8
  uint8_t qpprime_y_zero_transform_bypass_flag;
  uint8_t seq_scaling_matrix_present_flag;
  h264_scaling_matrix scaling;
  uint8_t log2_max_frame_num;  // minus4 + 4
  uint8_t pic_order_cnt_type;
  uint8_t log2_max_pic_order_cnt_lsb;  // minus4 + 4
  uint8_t delta_pic_order_always_zero_flag;
  int32_t offset_for_non_ref_pic;
  int32_t offset_for_top_to_bottom_field;
  uint8_t num_ref_frames_in_pic_order_cnt_cycle;
  int32_t* offset_for_ref_frame;
  uint8_t max_num_ref_frames;
  uint8_t gaps_in_frame_num_value_allowed_flag;
  uint16_t pic_width_in_mbs;         // minus1 + 1
  uint16_t pic_height_in_map_units;  // minus1 + 1
  uint8_t frame_mbs_only_flag;
  uint8_t mb_adaptive_frame_field_flag;
  uint8_t direct_8x8_inference_flag;  // 1 whenever frame_mbs_only_flag is 0
  uint8_t frame_cropping_flag;
  uint16_t frame_crop_left_offset;
  uint16_t frame_crop_right_offset;
  uint16_t frame_crop_top_offset;
  uint16_t frame_crop_bottom_offset;
  uint8_t vui_parameters_present_flag;
  h264_vui* vui;
  h264_sps_svc_ext* svc;
  uint8_t svc_vui_parameters_present_flag;
  h264_svc_vui_ext* svc_vui;
  alignas(16) uint8_t area[H264_ARENA_BYTES];  // the arena's first area
};

// ---------------------------------------------------------------- PPS
struct h264_sg_rect {
  uint32_t top_left;
  uint32_t bottom_right;
};

struct h264_pps {
  h264_param_head head;
  h264_sps* sps;     // referenced
  int16_t* dequant;  // the dequantisation block (dequant.h), 16-byte aligned
  uint8_t pic_parameter_set_id;
  uint8_t seq_parameter_set_id;
  uint8_t entropy_coding_mode_flag;
  uint8_t bottom_field_pic_order_in_frame_present_flag;
  uint8_t num_slice_groups;  // minus1 + 1
  uint8_t slice_group_map_type;
  uint32_t* run_length;                       // type 0: num_slice_groups values, minus1 + 1
  h264_sg_rect* rects;                        // type 2: num_slice_groups - 1 pairs
  uint8_t slice_group_change_direction_flag;  // types 3-5
  uint16_t slice_group_change_rate;           // minus1 + 1
  uint32_t pic_size_in_map_units;             // type 6: minus1 + 1
  uint8_t* slice_group_id;
  uint8_t num_ref_idx_l0_default_active;  // minus1 + 1
  uint8_t num_ref_idx_l1_default_active;
  uint8_t weighted_pred_flag;
  uint8_t weighted_bipred_idc;
  uint8_t pic_init_qp;  // minus26 + 26
  uint8_t pic_init_qs;
  int8_t chroma_qp_index_offset;
  uint8_t deblocking_filter_control_present_flag;
  uint8_t constrained_intra_pred_flag;
  uint8_t redundant_pic_cnt_present_flag;
  uint8_t extension_present;  // transform_8x8_mode_flag onward was sent
  uint8_t transform_8x8_mode_flag;
  uint8_t pic_scaling_matrix_present_flag;
  h264_scaling_matrix scaling;
  int8_t second_chroma_qp_index_offset;
  // The unit's RBSP (header byte first), kept to derive the set again for
  // another SPS of its id.
  uint8_t* rbsp;
  uint32_t rbsp_bytes;
  alignas(16) uint8_t area[H264_ARENA_BYTES];
};

// ---------------------------------------------------------------- slice header
struct h264_mod_cmd {
  vela_list_node link;  // its list's commands, in bitstream order
  uint8_t modification_of_pic_nums_idc;
  uint32_t abs_diff_pic_num;  // minus1 + 1
  uint16_t long_term_pic_num;
};

struct h264_mod_list {
  uint8_t ref_pic_list_modification_flag;
  vela_list cmds;  // of h264_mod_cmd
};

inline h264_mod_cmd* h264_mod_cmd_of(vela_list_node* n) {
  return VELA_LIST_ELEM(n, h264_mod_cmd, link);
}

struct h264_weight_entry {
  uint8_t luma_weight_flag;
  int8_t luma_weight;
  int8_t luma_offset;
  uint8_t chroma_weight_flag;
  int8_t cb_weight;
  int8_t cb_offset;
  int8_t cr_weight;
  int8_t cr_offset;
};

struct h264_weight_table {
  uint8_t luma_log2_weight_denom;
  uint8_t chroma_log2_weight_denom;
  uint8_t count[2];
  h264_weight_entry* entries[2];
};

struct h264_mmco {
  vela_list_node link;  // the marking's operations, in bitstream order
  uint8_t memory_management_control_operation;
  uint32_t difference_of_pic_nums;  // minus1 + 1
  uint16_t long_term_pic_num;
  uint16_t long_term_frame_idx;
  uint16_t max_long_term_frame_idx;  // plus1 - 1: 0xFFFF means none
};

enum : uint8_t {
  H264_MARK_IDR = 0x1,
  H264_MARK_HAS_MMCO5 = 0x2,
};

struct h264_marking {
  uint8_t flags;  // H264_MARK_*
  uint8_t no_output_of_prior_pics_flag;
  uint8_t long_term_reference_flag;
  uint8_t adaptive_ref_pic_marking_mode_flag;
  vela_list mmcos;  // of h264_mmco
};

inline h264_mmco* h264_mmco_of(vela_list_node* n) {
  return VELA_LIST_ELEM(n, h264_mmco, link);
}

struct h264_slice_header {
  h264_param_head head;
  h264_sps* sps;       // referenced
  h264_pps* pps;       // referenced
  uint8_t slice_type;  // 0 P, 1 B, 2 I, 3 SP, 4 SI
  uint8_t pic_parameter_set_id;
  uint8_t colour_plane_id;
  uint16_t frame_num;
  uint8_t field_pic_flag;
  uint8_t bottom_field_flag;
  uint16_t idr_pic_id;
  uint16_t pic_order_cnt_lsb;
  int32_t delta_pic_order_cnt_bottom;
  int32_t delta_pic_order_cnt[2];
  uint8_t redundant_pic_cnt;
  uint8_t direct_spatial_mv_pred_flag;
  uint8_t num_ref_idx_active_override_flag;
  uint8_t num_ref_idx_l0_active;  // minus1 + 1
  uint8_t num_ref_idx_l1_active;
  h264_mod_list mod[2];
  h264_weight_table weights;
  h264_marking marking;
  uint8_t cabac_init_idc;
  int8_t slice_qp;
  uint8_t sp_for_switch_flag;
  int8_t slice_qs;
  uint8_t disable_deblocking_filter_idc;
  int8_t filter_offset_a;  // 2 x slice_alpha_c0_offset_div2
  int8_t filter_offset_b;  // 2 x slice_beta_offset_div2
  uint32_t slice_group_change_cycle;
  alignas(16) uint8_t area[H264_ARENA_BYTES];
};

// ---------------------------------------------------------------- NAL units
struct h264_nal_unit {
  h264_pool_node node;
  vela_list_node link;  // the encoder picture's NAL list
  const uint8_t* payload;
  const uint8_t* payload_end;
  // Bit-reader position and cache.
  const uint8_t* bit_pos;
  uint64_t bit_cache;
  int32_t bit_count;
  uint8_t forbidden_zero_bit;
  uint8_t nal_ref_idc;
  uint8_t nal_unit_type;
  // SVC extension header (types 14 and 20).
  uint8_t svc_extension_flag;
  uint8_t idr_flag;
  uint8_t priority_id;
  uint8_t no_inter_layer_pred_flag;
  uint8_t dependency_id;
  uint8_t quality_id;
  uint8_t temporal_id;
  uint8_t use_ref_base_pic_flag;
  uint8_t discardable_flag;
  uint8_t output_flag;
  uint8_t reserved_three_2bits;
  uint32_t first_mb_in_slice;
  vela_data* data;                  // one reference
  h264_slice_header* slice_header;  // one reference
};

// Appends a command node at the tail of a modification or marking list.
inline void h264_cmd_append(h264_mod_list* list, h264_mod_cmd* c) {
  vela_list_push_tail(&list->cmds, &c->link);
}
inline void h264_cmd_append(h264_marking* m, h264_mmco* c) {
  vela_list_push_tail(&m->mmcos, &c->link);
}

// ---------------------------------------------------------------- syntax widths
// Profiles whose SPS codes chroma_format_idc, the bit depths and the SPS
// scaling matrix (7.3.2.1.1).
inline bool h264_sps_has_chroma_format_syntax(int profile_idc) {
  switch (profile_idc) {
    case 100:
    case 110:
    case 122:
    case 244:
    case 44:
    case 83:
    case 86:
      return true;
    default:
      return false;
  }
}

// Bits of one slice_group_id: Ceil(Log2(num_slice_groups)).
inline int h264_slice_group_id_bits(int groups) {
  return groups > 4 ? 3 : groups > 2 ? 2 : 1;
}

// Bits of slice_group_change_cycle: Ceil(Log2(PicSizeInMapUnits /
// SliceGroupChangeRate + 1)) with exact division, the smallest n with
// rate x 2^n >= size + rate.
inline int h264_slice_group_change_cycle_bits(const h264_sps* sps, const h264_pps* pps) {
  const uint64_t size = uint64_t{sps->pic_width_in_mbs} * sps->pic_height_in_map_units;
  const uint64_t rate = pps->slice_group_change_rate;
  int n = 0;
  while ((rate << n) < size + rate) ++n;
  return n;
}

// ---------------------------------------------------------------- operations
// New records with reference count 1: an SPS or PPS on its pending list (the
// PPS with its dequantisation block), a slice header on the header list.
// nullptr when memory runs out (last error set).
h264_sps* h264_sps_new(h264_ctx* ctx);
h264_pps* h264_pps_new(h264_ctx* ctx);
h264_slice_header* h264_slice_header_new(h264_ctx* ctx);

// The stored set with this id, its reference raised; nullptr when none.
h264_sps* h264_sps_find(h264_ctx* ctx, int id);
h264_pps* h264_pps_find(h264_ctx* ctx, int id);

// Makes the set the stored one for its id; the creating reference passes to
// the stored list. A set stored before with the same id goes back to the
// pending list and loses that reference (freed when it was the last).
// h264_pps_store first builds the dequantisation tables.
void h264_sps_store(h264_sps* sps);
void h264_pps_store(h264_pps* pps);

void h264_sps_addref(h264_sps* sps);
void h264_pps_addref(h264_pps* pps);
void h264_slice_header_addref(h264_slice_header* sh);
// Drop one reference; the last one calls the matching _free.
void h264_sps_release(h264_sps* sps);
void h264_pps_release(h264_pps* pps);
void h264_slice_header_release(h264_slice_header* sh);
// Called when a count reaches 0: a set that is still the stored one is kept;
// otherwise the record leaves its list, drops its references (a PPS its SPS, a
// slice header both) and is freed with its arena chunks.
void h264_sps_free(h264_sps* sps);
void h264_pps_free(h264_pps* pps);
void h264_slice_header_free(h264_slice_header* sh);

// A NAL-unit record from the pool (zeroed) on the busy list, or nullptr with
// last error H264_ERR_INSUFFICIENT_MEMORY.
h264_nal_unit* h264_nal_unit_get(h264_ctx* ctx);
// Releases its buffer and its slice-header reference, then puts it back.
void h264_nal_unit_put(h264_nal_unit* nal);

// Destroy: frees every parameter set, slice header and NAL unit.
void h264_param_sets_free_all(h264_ctx* ctx);
