// Field lists of parsed header records: each syntax element a record keeps,
// under the name ffmpeg's trace_headers filter prints for it, with the coded
// form (minus1 values, div2 offsets); elements the trace does not print
// (scaling-list values, the reduced slice type) carry names of their own.
// Two records hold the same header exactly when their lists are equal.
#pragma once

#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "codec/core/param_sets.h"
#include "codec/decoder/parse.h"

namespace header_fields {

using fields = std::map<std::string, std::vector<int64_t>>;

// The reader of the unit's type (its NAL header read): SPS, PPS, or a slice
// header for any other type.
inline int32_t parse_header_unit(h264_nal_unit* u) {
  // Nothing here checks that the unit is a slice: one of type 6, say, would also go to the slice
  // reader, so the caller has to filter types first. The result is the reader's own code, passed
  // on unchanged.
  switch (u->nal_unit_type) {
    case 7:
      return h264dec_parse_sps(u);
    case 8:
      return h264dec_parse_pps(u);
    default:
      return h264dec_parse_slice_header(u, nullptr);
  }
}

// The present flags, and the lists as kept (not as coded: a writer may end a
// list early), under names of their own.
inline void put_scaling(fields& f, const char* name, const h264_scaling_matrix& m, int n) {
  // Indexes 0 to 5 are the 4x4 lists of 16 values; from 6 on they are 8x8 lists of 64, kept in an
  // array of their own, so i = 7 reads list8x8[1]. The caller picks n, since the number of coded
  // lists depends on the parameter set.
  for (int i = 0; i < n; ++i) {
    const std::string k = "[" + std::to_string(i) + "]";
    f[name + k] = {m.present[i]};
    // A list that is not present leaves only its flag, so two records that differ merely in what
    // they hold for an absent list still compare equal.
    if (!m.present[i]) continue;
    f["scaling_use_default" + k] = {m.use_default[i]};
    const uint8_t* list = i < 6 ? m.list4x4[i] : m.list8x8[i - 6];
    std::vector<int64_t>& v = f["scaling_list_value" + k];
    v.assign(list, list + (i < 6 ? 16 : 64));
  }
}

// Appends instead of assigning, because one SPS can carry two HRD structures under the same names.
// The callers pass the NAL one first and the VCL one second, so with one CPB each, cpb_cnt_minus1
// ends as {0, 0}, in the order the syntax codes them.
inline void put_hrd(fields& f, const h264_hrd& h) {
  f["cpb_cnt_minus1"].push_back(h.cpb_cnt - 1);
  f["bit_rate_scale"].push_back(h.bit_rate_scale);
  f["cpb_size_scale"].push_back(h.cpb_size_scale);
  for (int i = 0; i < h.cpb_cnt; ++i) {
    const std::string k = "[" + std::to_string(i) + "]";
    f["bit_rate_value_minus1" + k].push_back(h.cpb[i].bit_rate_value - 1);
    f["cpb_size_value_minus1" + k].push_back(h.cpb[i].cpb_size_value - 1);
    f["cbr_flag" + k].push_back(h.cpb[i].cbr_flag);
  }
  f["initial_cpb_removal_delay_length_minus1"].push_back(h.initial_cpb_removal_delay_length - 1);
  f["cpb_removal_delay_length_minus1"].push_back(h.cpb_removal_delay_length - 1);
  f["dpb_output_delay_length_minus1"].push_back(h.dpb_output_delay_length - 1);
  f["time_offset_length"].push_back(h.time_offset_length);
}

// Takes the SPS as well as its extension: the chroma phase elements depend on the SPS's
// chroma_array_type, and svc_vui_parameters_present_flag is kept in the SPS record.
inline void put_svc(fields& f, const h264_sps* s, const h264_sps_svc_ext* e) {
  f["inter_layer_deblocking_filter_control_present_flag"] = {
      e->inter_layer_deblocking_filter_control_present_flag};
  f["extended_spatial_scalability_idc"] = {e->extended_spatial_scalability_idc};
  // 1 is 4:2:0 and 2 is 4:2:2: a horizontal phase is coded where chroma is halved in width (both),
  // a vertical one where it is halved in height too (1).
  const int cat = s->chroma_array_type;
  if (cat == 1 || cat == 2) f["chroma_phase_x_plus1_flag"] = {e->chroma_phase_x_plus1_flag};
  if (cat == 1) f["chroma_phase_y_plus1"] = {e->chroma_phase_y_plus1};
  if (e->extended_spatial_scalability_idc == 1) {
    if (cat > 0) {
      f["seq_ref_layer_chroma_phase_x_plus1_flag"] = {e->seq_ref_layer_chroma_phase_x_plus1_flag};
      f["seq_ref_layer_chroma_phase_y_plus1"] = {e->seq_ref_layer_chroma_phase_y_plus1};
    }
    f["seq_scaled_ref_layer_left_offset"] = {e->seq_scaled_ref_layer_left_offset};
    f["seq_scaled_ref_layer_top_offset"] = {e->seq_scaled_ref_layer_top_offset};
    f["seq_scaled_ref_layer_right_offset"] = {e->seq_scaled_ref_layer_right_offset};
    f["seq_scaled_ref_layer_bottom_offset"] = {e->seq_scaled_ref_layer_bottom_offset};
  }
  f["seq_tcoeff_level_prediction_flag"] = {e->seq_tcoeff_level_prediction_flag};
  if (e->seq_tcoeff_level_prediction_flag)
    f["adaptive_tcoeff_level_prediction_flag"] = {e->adaptive_tcoeff_level_prediction_flag};
  f["slice_header_restriction_flag"] = {e->slice_header_restriction_flag};
  f["svc_vui_parameters_present_flag"] = {s->svc_vui_parameters_present_flag};
}

// Collects the entries under unindexed names by appending, so a conditional element such as
// vui_ext_time_scale holds one value per entry whose flag is set, not one per entry. The flag
// lists, which do get a value for each entry, tell which entries those are.
inline void put_svc_vui(fields& f, const h264_svc_vui_ext* x) {
  f["vui_ext_num_entries_minus1"] = {x->num_entries - 1};
  for (int i = 0; i < x->num_entries; ++i) {
    const h264_svc_vui_entry& e = x->entries[i];
    // Packs the three ids of an entry in one number: dependency 1, quality 2, temporal 3 gives 1
    // << 8 | 2 << 4 | 3 = 291. The parts do not overlap as long as quality and temporal ids stay
    // below 16.
    f["vui_ext_ids"].push_back(e.vui_ext_dependency_id << 8 | e.vui_ext_quality_id << 4 |
                               e.vui_ext_temporal_id);
    f["vui_ext_timing_info_present_flag"].push_back(e.vui_ext_timing_info_present_flag);
    if (e.vui_ext_timing_info_present_flag) {
      f["vui_ext_num_units_in_tick"].push_back(e.num_units_in_tick);
      f["vui_ext_time_scale"].push_back(e.time_scale);
      f["vui_ext_fixed_frame_rate_flag"].push_back(e.fixed_frame_rate_flag);
    }
    f["vui_ext_nal_hrd_parameters_present_flag"].push_back(e.nal_hrd_parameters_present_flag);
    if (e.nal_hrd_parameters_present_flag) put_hrd(f, e.nal_hrd);
    f["vui_ext_vcl_hrd_parameters_present_flag"].push_back(e.vcl_hrd_parameters_present_flag);
    if (e.vcl_hrd_parameters_present_flag) put_hrd(f, e.vcl_hrd);
    if (e.nal_hrd_parameters_present_flag || e.vcl_hrd_parameters_present_flag)
      f["vui_ext_low_delay_hrd_flag"].push_back(e.low_delay_hrd_flag);
    f["vui_ext_pic_struct_present_flag"].push_back(e.pic_struct_present_flag);
  }
}

// Whether ffmpeg's trace_headers prints a field of of() under its name.
// The few of our own (a list as kept rather than as coded, the slice type
// reduced to 0..4) it prints otherwise.
inline bool traced_under_its_name(const std::string& name) {
  // Compares prefixes, so the two names ending in a bracket match with whatever list index
  // follows.
  for (const char* own : {"slice_type_mod5", "scaling_use_default[", "scaling_list_value["})
    if (name.compare(0, std::strlen(own), own) == 0) return false;
  return true;
}

// 7.3.2.1.1: the profiles whose SPS carries chroma_format_idc, the bit
// depths and the scaling matrices (the others infer them).
inline bool carries_chroma_format(int profile_idc) {
  for (int p : {100, 110, 122, 244, 44, 83, 86, 118, 128, 138, 139, 134, 135})
    if (profile_idc == p) return true;
  return false;
}

// The numbers are copied out, so the list does not depend on the record afterwards. An inferred
// value must stay out: the trace prints coded elements, and the peer test fails on a name of ours
// that the trace lacks.
inline fields of(const h264_sps* s) {
  fields f;
  f["profile_idc"] = {s->profile_idc};
  f["constraint_set0_flag"] = {s->constraint_set0_flag};
  f["constraint_set1_flag"] = {s->constraint_set1_flag};
  f["constraint_set2_flag"] = {s->constraint_set2_flag};
  f["constraint_set3_flag"] = {s->constraint_set3_flag};
  // constraint_rest holds the last four bits of the constraint byte, set4 topmost: a value of 12
  // (binary 1100) gives set4 = 1, set5 = 1 and reserved bits 0. The first shift needs no mask as
  // long as nothing above those four bits is set.
  f["constraint_set4_flag"] = {s->constraint_rest >> 3};
  f["constraint_set5_flag"] = {(s->constraint_rest >> 2) & 1};
  f["reserved_zero_2bits"] = {s->constraint_rest & 3};
  f["level_idc"] = {s->level_idc};
  f["seq_parameter_set_id"] = {s->seq_parameter_set_id};
  if (carries_chroma_format(s->profile_idc)) {
    f["chroma_format_idc"] = {s->chroma_format_idc};
    if (s->chroma_format_idc == 3)
      f["separate_colour_plane_flag"] = {s->separate_colour_plane_flag};
    f["bit_depth_luma_minus8"] = {s->bit_depth_luma - 8};
    f["bit_depth_chroma_minus8"] = {s->bit_depth_chroma - 8};
    f["qpprime_y_zero_transform_bypass_flag"] = {s->qpprime_y_zero_transform_bypass_flag};
    f["seq_scaling_matrix_present_flag"] = {s->seq_scaling_matrix_present_flag};
    if (s->seq_scaling_matrix_present_flag)
      put_scaling(f, "seq_scaling_list_present_flag", s->scaling, 8);
  }
  f["log2_max_frame_num_minus4"] = {s->log2_max_frame_num - 4};
  f["pic_order_cnt_type"] = {s->pic_order_cnt_type};
  if (s->pic_order_cnt_type == 0)
    f["log2_max_pic_order_cnt_lsb_minus4"] = {s->log2_max_pic_order_cnt_lsb - 4};
  if (s->pic_order_cnt_type == 1) {
    f["delta_pic_order_always_zero_flag"] = {s->delta_pic_order_always_zero_flag};
    f["offset_for_non_ref_pic"] = {s->offset_for_non_ref_pic};
    f["offset_for_top_to_bottom_field"] = {s->offset_for_top_to_bottom_field};
    f["num_ref_frames_in_pic_order_cnt_cycle"] = {s->num_ref_frames_in_pic_order_cnt_cycle};
    for (int i = 0; i < s->num_ref_frames_in_pic_order_cnt_cycle; ++i)
      f["offset_for_ref_frame[" + std::to_string(i) + "]"] = {s->offset_for_ref_frame[i]};
  }
  f["max_num_ref_frames"] = {s->max_num_ref_frames};
  f["gaps_in_frame_num_allowed_flag"] = {s->gaps_in_frame_num_value_allowed_flag};
  f["pic_width_in_mbs_minus1"] = {s->pic_width_in_mbs - 1};
  f["pic_height_in_map_units_minus1"] = {s->pic_height_in_map_units - 1};
  f["frame_mbs_only_flag"] = {s->frame_mbs_only_flag};
  if (!s->frame_mbs_only_flag)
    f["mb_adaptive_frame_field_flag"] = {s->mb_adaptive_frame_field_flag};
  else
    f["direct_8x8_inference_flag"] = {s->direct_8x8_inference_flag};
  f["frame_cropping_flag"] = {s->frame_cropping_flag};
  if (s->frame_cropping_flag) {
    f["frame_crop_left_offset"] = {s->frame_crop_left_offset};
    f["frame_crop_right_offset"] = {s->frame_crop_right_offset};
    f["frame_crop_top_offset"] = {s->frame_crop_top_offset};
    f["frame_crop_bottom_offset"] = {s->frame_crop_bottom_offset};
  }
  f["vui_parameters_present_flag"] = {s->vui_parameters_present_flag};
  if (const h264_vui* v = s->vui) {
    f["aspect_ratio_info_present_flag"] = {v->aspect_ratio_info_present_flag};
    if (v->aspect_ratio_info_present_flag) f["aspect_ratio_idc"] = {v->aspect_ratio_idc};
    // Idc 255 is Extended_SAR, the one value followed by an explicit width and height. The test
    // stands outside the present flag, so it relies on the record not holding 255 when no aspect
    // ratio was coded.
    if (v->aspect_ratio_idc == 255) {
      f["sar_width"] = {v->sar_width};
      f["sar_height"] = {v->sar_height};
    }
    f["overscan_info_present_flag"] = {v->overscan_info_present_flag};
    if (v->overscan_info_present_flag)
      f["overscan_appropriate_flag"] = {v->overscan_appropriate_flag};
    f["video_signal_type_present_flag"] = {v->video_signal_type_present_flag};
    if (v->video_signal_type_present_flag) {
      f["video_format"] = {v->video_format};
      f["video_full_range_flag"] = {v->video_full_range_flag};
      f["colour_description_present_flag"] = {v->colour_description_present_flag};
    }
    // Also outside its parent flag: colour_description_present_flag has to be 0 in the record when
    // video_signal_type_present_flag is 0, or colour elements that were not coded would be listed.
    if (v->colour_description_present_flag) {
      f["colour_primaries"] = {v->colour_primaries};
      f["transfer_characteristics"] = {v->transfer_characteristics};
      f["matrix_coefficients"] = {v->matrix_coefficients};
    }
    f["chroma_loc_info_present_flag"] = {v->chroma_loc_info_present_flag};
    if (v->chroma_loc_info_present_flag) {
      f["chroma_sample_loc_type_top_field"] = {v->chroma_sample_loc_type_top_field};
      f["chroma_sample_loc_type_bottom_field"] = {v->chroma_sample_loc_type_bottom_field};
    }
    f["timing_info_present_flag"] = {v->timing_info_present_flag};
    if (v->timing_info_present_flag) {
      f["num_units_in_tick"] = {v->num_units_in_tick};
      f["time_scale"] = {v->time_scale};
      f["fixed_frame_rate_flag"] = {v->fixed_frame_rate_flag};
    }
    f["nal_hrd_parameters_present_flag"] = {v->nal_hrd_parameters_present_flag};
    if (v->nal_hrd_parameters_present_flag) put_hrd(f, v->nal_hrd);
    f["vcl_hrd_parameters_present_flag"] = {v->vcl_hrd_parameters_present_flag};
    if (v->vcl_hrd_parameters_present_flag) put_hrd(f, v->vcl_hrd);
    if (v->nal_hrd_parameters_present_flag || v->vcl_hrd_parameters_present_flag)
      f["low_delay_hrd_flag"] = {v->low_delay_hrd_flag};
    f["pic_struct_present_flag"] = {v->pic_struct_present_flag};
    f["bitstream_restriction_flag"] = {v->bitstream_restriction_flag};
    if (v->bitstream_restriction_flag) {
      f["motion_vectors_over_pic_boundaries_flag"] = {v->motion_vectors_over_pic_boundaries_flag};
      f["max_bytes_per_pic_denom"] = {v->max_bytes_per_pic_denom};
      f["max_bits_per_mb_denom"] = {v->max_bits_per_mb_denom};
      f["log2_max_mv_length_horizontal"] = {v->log2_max_mv_length_horizontal};
      f["log2_max_mv_length_vertical"] = {v->log2_max_mv_length_vertical};
      f["max_num_reorder_frames"] = {v->max_num_reorder_frames};
      f["max_dec_frame_buffering"] = {v->max_dec_frame_buffering};
    }
  }
  // Null pointers mean no SVC data, and the list then ends with the VUI. put_svc_vui has to come
  // after the VUI's own put_hrd calls, because it appends further values to the same HRD names.
  if (const h264_sps_svc_ext* e = s->svc) put_svc(f, s, e);
  if (const h264_svc_vui_ext* x = s->svc_vui) put_svc_vui(f, x);
  return f;
}

inline fields of(const h264_pps* p) {
  fields f;
  f["pic_parameter_set_id"] = {p->pic_parameter_set_id};
  f["seq_parameter_set_id"] = {p->seq_parameter_set_id};
  f["entropy_coding_mode_flag"] = {p->entropy_coding_mode_flag};
  f["bottom_field_pic_order_in_frame_present_flag"] = {
      p->bottom_field_pic_order_in_frame_present_flag};
  f["num_slice_groups_minus1"] = {p->num_slice_groups - 1};
  if (p->num_slice_groups > 1) {
    f["slice_group_map_type"] = {p->slice_group_map_type};
    const int n = p->num_slice_groups;
    for (int i = 0; p->slice_group_map_type == 0 && i < n; ++i)
      f["run_length_minus1[" + std::to_string(i) + "]"] = {p->run_length[i] - 1};
    // Type 2 codes rectangles for all groups but the last, which takes the macroblocks left over:
    // 3 groups give rects 0 and 1.
    for (int i = 0; p->slice_group_map_type == 2 && i < n - 1; ++i) {
      f["top_left[" + std::to_string(i) + "]"] = {p->rects[i].top_left};
      f["bottom_right[" + std::to_string(i) + "]"] = {p->rects[i].bottom_right};
    }
    if (p->slice_group_map_type >= 3 && p->slice_group_map_type <= 5) {
      f["slice_group_change_direction_flag"] = {p->slice_group_change_direction_flag};
      f["slice_group_change_rate_minus1"] = {p->slice_group_change_rate - 1};
    }
    if (p->slice_group_map_type == 6) {
      f["pic_size_in_map_units_minus1"] = {p->pic_size_in_map_units - 1};
      // Type 6 names the group of every map unit, so the list gets one field per unit and can be
      // long: 22 x 18 = 396 of them for a progressive 352 x 288 picture.
      for (uint32_t i = 0; i < p->pic_size_in_map_units; ++i)
        f["slice_group_id[" + std::to_string(i) + "]"] = {p->slice_group_id[i]};
    }
  }
  f["num_ref_idx_l0_default_active_minus1"] = {p->num_ref_idx_l0_default_active - 1};
  f["num_ref_idx_l1_default_active_minus1"] = {p->num_ref_idx_l1_default_active - 1};
  f["weighted_pred_flag"] = {p->weighted_pred_flag};
  f["weighted_bipred_idc"] = {p->weighted_bipred_idc};
  f["pic_init_qp_minus26"] = {p->pic_init_qp - 26};
  f["pic_init_qs_minus26"] = {p->pic_init_qs - 26};
  f["chroma_qp_index_offset"] = {p->chroma_qp_index_offset};
  f["deblocking_filter_control_present_flag"] = {p->deblocking_filter_control_present_flag};
  f["constrained_intra_pred_flag"] = {p->constrained_intra_pred_flag};
  f["redundant_pic_cnt_present_flag"] = {p->redundant_pic_cnt_present_flag};
  // These elements sit at the end of the PPS and may be absent altogether. extension_present tells
  // that case from one where they are coded as 0, so two such PPSs get different lists.
  if (p->extension_present) {
    f["transform_8x8_mode_flag"] = {p->transform_8x8_mode_flag};
    f["pic_scaling_matrix_present_flag"] = {p->pic_scaling_matrix_present_flag};
    // Six 4x4 lists come first; the two 8x8 lists are counted only with the 8x8 transform, so n is
    // 6 or 8.
    if (p->pic_scaling_matrix_present_flag)
      put_scaling(f, "pic_scaling_list_present_flag", p->scaling,
                  6 + 2 * p->transform_8x8_mode_flag);
    f["second_chroma_qp_index_offset"] = {p->second_chroma_qp_index_offset};
  }
  return f;
}

// Needs the unit besides the header, since first_mb_in_slice, the unit type and nal_ref_idc are
// kept there. h->sps and h->pps must be set: they decide which elements the slice codes, so the
// list can only be built once the header has been parsed against its parameter sets.
inline fields of(const h264_nal_unit* u, const h264_slice_header* h) {
  fields f;
  const h264_sps* s = h->sps;
  const h264_pps* p = h->pps;
  f["first_mb_in_slice"] = {u->first_mb_in_slice};
  f["slice_type_mod5"] = {h->slice_type};
  f["pic_parameter_set_id"] = {h->pic_parameter_set_id};
  if (s->separate_colour_plane_flag) f["colour_plane_id"] = {h->colour_plane_id};
  f["frame_num"] = {h->frame_num};
  if (!s->frame_mbs_only_flag) f["field_pic_flag"] = {h->field_pic_flag};
  if (h->field_pic_flag) f["bottom_field_flag"] = {h->bottom_field_flag};
  if (u->nal_unit_type == 5) f["idr_pic_id"] = {h->idr_pic_id};
  // A field picture has one order count of its own, so the extra delta for the bottom field is
  // coded for frames only, and only if the PPS announces it. It serves POC types 0 and 1 alike.
  const bool bottom = p->bottom_field_pic_order_in_frame_present_flag && !h->field_pic_flag;
  if (s->pic_order_cnt_type == 0) {
    f["pic_order_cnt_lsb"] = {h->pic_order_cnt_lsb};
    if (bottom) f["delta_pic_order_cnt_bottom"] = {h->delta_pic_order_cnt_bottom};
  } else if (s->pic_order_cnt_type == 1 && !s->delta_pic_order_always_zero_flag) {
    f["delta_pic_order_cnt[0]"] = {h->delta_pic_order_cnt[0]};
    if (bottom) f["delta_pic_order_cnt[1]"] = {h->delta_pic_order_cnt[1]};
  }
  if (p->redundant_pic_cnt_present_flag) f["redundant_pic_cnt"] = {h->redundant_pic_cnt};
  const int t = h->slice_type;
  if (t == 1) f["direct_spatial_mv_pred_flag"] = {h->direct_spatial_mv_pred_flag};
  if (t != 2) {
    f["num_ref_idx_active_override_flag"] = {h->num_ref_idx_active_override_flag};
    if (h->num_ref_idx_active_override_flag) {
      f["num_ref_idx_l0_active_minus1"] = {h->num_ref_idx_l0_active - 1};
      if (t == 1) f["num_ref_idx_l1_active_minus1"] = {h->num_ref_idx_l1_active - 1};
    }
    for (int l = 0; l < (t == 1 ? 2 : 1); ++l) {
      f["ref_pic_list_modification_flag_l" + std::to_string(l)] = {
          h->mod[l].ref_pic_list_modification_flag};
      // Commands append in list order, l0 before l1, and both lists share these names. For
      // example, l0 commands 0 and 2 followed by an l1 command 1 add {0, 2, 1} to
      // modification_of_pic_nums_idc, two values to abs_diff_pic_num_minus1 and one to
      // long_term_pic_num.
      for (const h264_mod_cmd* c : VELA_LIST_EACH(&h->mod[l].cmds, h264_mod_cmd, link)) {
        f["modification_of_pic_nums_idc"].push_back(c->modification_of_pic_nums_idc);
        if (c->modification_of_pic_nums_idc < 2)
          f["abs_diff_pic_num_minus1"].push_back(c->abs_diff_pic_num - 1);
        if (c->modification_of_pic_nums_idc == 2)
          f["long_term_pic_num"].push_back(c->long_term_pic_num);
      }
    }
  }
  const h264_weight_table& w = h->weights;
  // The first list's entries serve as the sign that a weight table was coded; a null pointer there
  // skips both lists and the denominators.
  if (w.entries[0]) {
    f["luma_log2_weight_denom"] = {w.luma_log2_weight_denom};
    f["chroma_log2_weight_denom"] = {w.chroma_log2_weight_denom};
    for (int l = 0; l < 2; ++l) {
      for (int i = 0; i < w.count[l]; ++i) {
        const h264_weight_entry& e = w.entries[l][i];
        const std::string k = "_l" + std::to_string(l);
        const std::string ix = "[" + std::to_string(i) + "]";
        f["luma_weight" + k + "_flag" + ix] = {e.luma_weight_flag};
        // With the flag at 0 the weight is inferred, so only the flag is listed, whatever the
        // entry holds as its weight.
        if (e.luma_weight_flag) {
          f["luma_weight" + k + ix] = {e.luma_weight};
          f["luma_offset" + k + ix] = {e.luma_offset};
        }
        f["chroma_weight" + k + "_flag" + ix] = {e.chroma_weight_flag};
        if (e.chroma_weight_flag) {
          f["chroma_weight" + k + ix + "[0]"] = {e.cb_weight};
          f["chroma_offset" + k + ix + "[0]"] = {e.cb_offset};
          f["chroma_weight" + k + ix + "[1]"] = {e.cr_weight};
          f["chroma_offset" + k + ix + "[1]"] = {e.cr_offset};
        }
      }
    }
  }
  // A unit with nal_ref_idc 0 is not used for reference and codes no marking at all.
  if (u->nal_ref_idc) {
    const h264_marking& m = h->marking;
    if (u->nal_unit_type == 5) {
      f["no_output_of_prior_pics_flag"] = {m.no_output_of_prior_pics_flag};
      f["long_term_reference_flag"] = {m.long_term_reference_flag};
    } else {
      f["adaptive_ref_pic_marking_mode_flag"] = {m.adaptive_ref_pic_marking_mode_flag};
      for (const h264_mmco* c : VELA_LIST_EACH(&m.mmcos, h264_mmco, link)) {
        const int op = c->memory_management_control_operation;
        f["memory_management_control_operation"].push_back(op);
        // Operation 3 carries two operands, a picture number difference and a frame index, so it
        // passes two of these tests. Operation 2 appends to the same long_term_pic_num as the
        // modification commands above, which the slice header codes first; marking must therefore
        // stay after them.
        if (op == 1 || op == 3)
          f["difference_of_pic_nums_minus1"].push_back(c->difference_of_pic_nums - 1);
        if (op == 2) f["long_term_pic_num"].push_back(c->long_term_pic_num);
        if (op == 3 || op == 6) f["long_term_frame_idx"].push_back(c->long_term_frame_idx);
        // A coded 0 means no long-term indices, which is one below index 0 once the plus1 is taken
        // off. If the record holds that as 0xFFFF, the sum is 65536 and the cast to 16 bits brings
        // it back to 0; an index of 1 gives 2.
        if (op == 4)
          f["max_long_term_frame_idx_plus1"].push_back(
              static_cast<uint16_t>(c->max_long_term_frame_idx + 1));
      }
    }
  }
  if (p->entropy_coding_mode_flag && t != 2) f["cabac_init_idc"] = {h->cabac_init_idc};
  // The record keeps the resulting QP, so the coded delta is got back by subtracting the PPS's
  // start value: 30 with a start of 26 gives 4.
  f["slice_qp_delta"] = {h->slice_qp - p->pic_init_qp};
  if (p->deblocking_filter_control_present_flag) {
    f["disable_deblocking_filter_idc"] = {h->disable_deblocking_filter_idc};
    if (h->disable_deblocking_filter_idc != 1) {
      // The header keeps the doubled offsets: a coded -3 is held as -6, and -6 / 2 gives -3, with
      // nothing lost to rounding since doubled values are even.
      f["slice_alpha_c0_offset_div2"] = {h->filter_offset_a / 2};
      f["slice_beta_offset_div2"] = {h->filter_offset_b / 2};
    }
  }
  if (p->num_slice_groups > 1 && p->slice_group_map_type >= 3 && p->slice_group_map_type <= 5)
    f["slice_group_change_cycle"] = {h->slice_group_change_cycle};
  return f;
}

}  // namespace header_fields
