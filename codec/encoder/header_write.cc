// Header writers (H.264 7.3.1-7.3.3, E.1.1, G.7.3.1.1, G.7.3.2.1.4, G.14.1).
#include "codec/encoder/header_write.h"

namespace {

// Turns filled NAL, parameter set and slice header records into H.264 syntax elements, appended
// one after another to the bit state passed in. The writers choose no values and report no errors:
// they emit what the record says, and flags already written decide which fields follow, so the
// order of the puts is the format itself. Records often hold the derived value, and the writer
// converts it back by subtracting 1, 4, 8 or 26 or by halving. h264enc_write_sps and
// h264enc_write_pps close their payload with h264enc_bits_finish, while h264enc_write_slice_header
// leaves the state open for what follows the header.
enum : uint8_t { kP = 0, kB = 1, kI = 2, kSP = 3, kSI = 4 };

// Only the lowest bit counts, so a flag must be stored as 0 or 1; a 2 would be written as 0.
void put_flag(h264_entropy_state* bs, uint32_t v) {
  h264enc_bits_put(bs, 1, v & 1);
}

// 32-bit fields go out in two halves: a put takes at most 32 bits and the
// count may stand anywhere below 64.
void put_u32(h264_entropy_state* bs, uint32_t v) {
  h264enc_bits_put(bs, 16, v >> 16);
  h264enc_bits_put(bs, 16, v & 0xFFFF);
}

}  // namespace

// ------------------------------------------------------------ NAL header

void h264enc_write_nal_header_svc(h264_entropy_state* bs, const h264_nal_unit* nal) {
  // The widths 1, 1, 6, 1, 3, 4, 3, 1, 1, 1 and 2 add up to 24 bits. Each mask keeps an oversized
  // field from spilling into its neighbour.
  const uint32_t v =
      uint32_t{nal->svc_extension_flag & 1u} << 23 | uint32_t{nal->idr_flag & 1u} << 22 |
      uint32_t{nal->priority_id & 63u} << 16 | uint32_t{nal->no_inter_layer_pred_flag & 1u} << 15 |
      uint32_t{nal->dependency_id & 7u} << 12 | uint32_t{nal->quality_id & 15u} << 8 |
      uint32_t{nal->temporal_id & 7u} << 5 | uint32_t{nal->use_ref_base_pic_flag & 1u} << 4 |
      uint32_t{nal->discardable_flag & 1u} << 3 | uint32_t{nal->output_flag & 1u} << 2 |
      (nal->reserved_three_2bits & 3u);
  h264enc_bits_put(bs, 24, v);
}

void h264enc_write_nal_header(h264_entropy_state* bs, const h264_nal_unit* nal) {
  // Reference idc 3 with type 7 gives 3 << 5 | 7 = 0x67.
  h264enc_bits_put(bs, 8,
                   (nal->forbidden_zero_bit & 1u) << 7 | (nal->nal_ref_idc & 3u) << 5 |
                       (nal->nal_unit_type & 31u));
  // Types 14 and 20 carry the three extension bytes; for the others the header ends after one
  // byte.
  if (nal->nal_unit_type == 14 || nal->nal_unit_type == 20) h264enc_write_nal_header_svc(bs, nal);
}

// ------------------------------------------------------------ scaling lists

void h264enc_write_scaling_list(h264_entropy_state* bs, const uint8_t* list, int size,
                                int use_default) {
  if (use_default) {
    h264enc_bits_put_se(bs, -8);  // nextScale 0 at j = 0
    return;
  }
  // The reader starts from lastScale 8 as well. Entries go out in stored order, so the list must
  // already be in the scan order of the syntax.
  int last = 8;
  for (int j = 0; j < size; ++j) {
    // From j = 1 on, a tail that only repeats the last entry ends the list
    // (at j = 0 nextScale 0 would select the default list instead).
    if (j > 0) {
      // A flat list of 16s takes two codes: 8 at j = 0, then -16 at j = 1, because the rest
      // repeats. The list 10, 12, 12, ... takes 2, 2 and then -12.
      int k = j;
      while (k < size && list[k] == last) ++k;
      if (k == size) {
        // Brings nextScale to 0, which tells the reader to repeat the last entry to the end. The
        // casts wrap the value into range: after 200, -200 is sent as 56, and (200 + 56) modulo
        // 256 is 0.
        h264enc_bits_put_se(bs, static_cast<int8_t>(static_cast<uint8_t>(-last)));
        return;
      }
    }
    // delta_scale lies in -128..127: the reader adds it modulo 256.
    h264enc_bits_put_se(bs, static_cast<int8_t>(static_cast<uint8_t>(list[j] - last)));
    last = list[j];
  }
}

// Indices 0 to 5 are the 4x4 lists and those from 6 on the 8x8 lists; present and use_default use
// this common index, while list8x8 starts again at 0.
void h264enc_write_scaling_matrix(h264_entropy_state* bs, const h264_scaling_matrix* m, int n8x8) {
  for (int i = 0; i < 6 + n8x8; ++i) {
    put_flag(bs, m->present[i]);
    // An absent list costs one 0 bit and leaves the choice to the decoder's fall-back rule. That
    // differs from use_default, which names the default list explicitly.
    if (!m->present[i]) continue;
    if (i < 6)
      h264enc_write_scaling_list(bs, m->list4x4[i], 16, m->use_default[i]);
    else
      h264enc_write_scaling_list(bs, m->list8x8[i - 6], 64, m->use_default[i]);
  }
}

// ------------------------------------------------------------ SPS

void h264enc_write_hrd(h264_entropy_state* bs, const h264_hrd* hrd) {
  // cpb_cnt must be at least 1, since the count is coded minus 1 in unsigned arithmetic. The same
  // holds for the rate and size values in the loop.
  h264enc_bits_put_ue(bs, hrd->cpb_cnt - 1u);
  h264enc_bits_put(bs, 8, (hrd->bit_rate_scale & 15u) << 4 | (hrd->cpb_size_scale & 15u));
  for (int i = 0; i < hrd->cpb_cnt; ++i) {
    h264enc_bits_put_ue(bs, hrd->cpb[i].bit_rate_value - 1);
    h264enc_bits_put_ue(bs, hrd->cpb[i].cpb_size_value - 1);
    put_flag(bs, hrd->cpb[i].cbr_flag);
  }
  // Four 5-bit fields. The first three lengths run from 1 to 32 and are coded minus 1, so 32
  // becomes 31 and still fits; time_offset_length may be 0 and goes out unchanged.
  h264enc_bits_put(bs, 20,
                   ((hrd->initial_cpb_removal_delay_length - 1u) & 31) << 15 |
                       ((hrd->cpb_removal_delay_length - 1u) & 31) << 10 |
                       ((hrd->dpb_output_delay_length - 1u) & 31) << 5 |
                       (hrd->time_offset_length & 31u));
}

// Each optional group is led by its presence flag, and an absent group writes nothing more. Fields
// of an absent group may therefore hold anything.
void h264enc_write_vui(h264_entropy_state* bs, const h264_vui* v) {
  put_flag(bs, v->aspect_ratio_info_present_flag);
  if (v->aspect_ratio_info_present_flag) {
    h264enc_bits_put(bs, 8, v->aspect_ratio_idc);
    // Only this idc is followed by an explicit width and height; the others stand for a ratio from
    // the standard's table.
    if (v->aspect_ratio_idc == 255) {  // Extended_SAR
      h264enc_bits_put(bs, 16, v->sar_width);
      h264enc_bits_put(bs, 16, v->sar_height);
    }
  }
  put_flag(bs, v->overscan_info_present_flag);
  if (v->overscan_info_present_flag) put_flag(bs, v->overscan_appropriate_flag);
  put_flag(bs, v->video_signal_type_present_flag);
  if (v->video_signal_type_present_flag) {
    h264enc_bits_put(bs, 3, v->video_format & 7u);
    put_flag(bs, v->video_full_range_flag);
    put_flag(bs, v->colour_description_present_flag);
    if (v->colour_description_present_flag)
      h264enc_bits_put(bs, 24,
                       uint32_t{v->colour_primaries} << 16 |
                           uint32_t{v->transfer_characteristics} << 8 | v->matrix_coefficients);
  }
  put_flag(bs, v->chroma_loc_info_present_flag);
  if (v->chroma_loc_info_present_flag) {
    h264enc_bits_put_ue(bs, v->chroma_sample_loc_type_top_field);
    h264enc_bits_put_ue(bs, v->chroma_sample_loc_type_bottom_field);
  }
  put_flag(bs, v->timing_info_present_flag);
  if (v->timing_info_present_flag) {
    put_u32(bs, v->num_units_in_tick);
    put_u32(bs, v->time_scale);
    put_flag(bs, v->fixed_frame_rate_flag);
  }
  put_flag(bs, v->nal_hrd_parameters_present_flag);
  if (v->nal_hrd_parameters_present_flag) h264enc_write_hrd(bs, &v->nal_hrd);
  put_flag(bs, v->vcl_hrd_parameters_present_flag);
  if (v->vcl_hrd_parameters_present_flag) h264enc_write_hrd(bs, &v->vcl_hrd);
  // One flag serves both HRD blocks, so it comes after the two and only if at least one was
  // written.
  if (v->nal_hrd_parameters_present_flag || v->vcl_hrd_parameters_present_flag)
    put_flag(bs, v->low_delay_hrd_flag);
  put_flag(bs, v->pic_struct_present_flag);
  put_flag(bs, v->bitstream_restriction_flag);
  // h264enc_build_sps sets this group to announce the reorder depth, so a decoder need not hold
  // pictures back longer than B pictures require.
  if (v->bitstream_restriction_flag) {
    put_flag(bs, v->motion_vectors_over_pic_boundaries_flag);
    h264enc_bits_put_ue(bs, v->max_bytes_per_pic_denom);
    h264enc_bits_put_ue(bs, v->max_bits_per_mb_denom);
    h264enc_bits_put_ue(bs, v->log2_max_mv_length_horizontal);
    h264enc_bits_put_ue(bs, v->log2_max_mv_length_vertical);
    h264enc_bits_put_ue(bs, v->max_num_reorder_frames);
    h264enc_bits_put_ue(bs, v->max_dec_frame_buffering);
  }
}

// Stops without closing the payload, so that h264enc_write_sps can append the scalable extension
// directly behind it.
void h264enc_write_sps_data(h264_entropy_state* bs, const h264_sps* s) {
  // Profile, constraint flags and level in one put. Profile 66 at level 30 with
  // constraint_set0_flag gives 0x42801E; the level 1b form of h264enc_build_sps gives 0x42900B.
  h264enc_bits_put(bs, 24,
                   uint32_t{s->profile_idc} << 16 | (s->constraint_set0_flag & 1u) << 15 |
                       (s->constraint_set1_flag & 1u) << 14 | (s->constraint_set2_flag & 1u) << 13 |
                       (s->constraint_set3_flag & 1u) << 12 | (s->constraint_rest & 15u) << 8 |
                       s->level_idc);
  h264enc_bits_put_ue(bs, s->seq_parameter_set_id);
  // Readers expect these fields for certain profiles only and infer 4:2:0 with 8 bits otherwise.
  // Writing them for profile 66, for instance, would shift everything behind them.
  if (h264_sps_has_chroma_format_syntax(s->profile_idc)) {
    h264enc_bits_put_ue(bs, s->chroma_format_idc);
    if (s->chroma_format_idc == 3) put_flag(bs, s->separate_colour_plane_flag);
    h264enc_bits_put_ue(bs, s->bit_depth_luma - 8u);
    h264enc_bits_put_ue(bs, s->bit_depth_chroma - 8u);
    h264enc_bits_put(bs, 2,
                     (s->qpprime_y_zero_transform_bypass_flag & 1u) << 1 |
                         (s->seq_scaling_matrix_present_flag & 1u));
    // 4:4:4 has six 8x8 lists, the other formats two, which makes 12 or 8 lists in all.
    if (s->seq_scaling_matrix_present_flag)
      h264enc_write_scaling_matrix(bs, &s->scaling, s->chroma_format_idc == 3 ? 6 : 2);
  }
  // The syntax starts at 4, so the record must hold at least that; the encoder's 10 is written as
  // 6.
  h264enc_bits_put_ue(bs, s->log2_max_frame_num - 4u);
  h264enc_bits_put_ue(bs, s->pic_order_cnt_type);
  // Type 2 derives the order from frame_num and has no fields here.
  if (s->pic_order_cnt_type == 0) {
    h264enc_bits_put_ue(bs, s->log2_max_pic_order_cnt_lsb - 4u);
  } else if (s->pic_order_cnt_type == 1) {
    put_flag(bs, s->delta_pic_order_always_zero_flag);
    h264enc_bits_put_se(bs, s->offset_for_non_ref_pic);
    h264enc_bits_put_se(bs, s->offset_for_top_to_bottom_field);
    h264enc_bits_put_ue(bs, s->num_ref_frames_in_pic_order_cnt_cycle);
    for (int i = 0; i < s->num_ref_frames_in_pic_order_cnt_cycle; ++i)
      h264enc_bits_put_se(bs, s->offset_for_ref_frame[i]);
  }
  h264enc_bits_put_ue(bs, s->max_num_ref_frames);
  put_flag(bs, s->gaps_in_frame_num_value_allowed_flag);
  // Sizes are coded minus 1: a width of 1920 samples is 120 macroblocks, written as 119.
  h264enc_bits_put_ue(bs, s->pic_width_in_mbs - 1u);
  h264enc_bits_put_ue(bs, s->pic_height_in_map_units - 1u);
  put_flag(bs, s->frame_mbs_only_flag);
  if (!s->frame_mbs_only_flag) put_flag(bs, s->mb_adaptive_frame_field_flag);
  put_flag(bs, s->direct_8x8_inference_flag);
  put_flag(bs, s->frame_cropping_flag);
  if (s->frame_cropping_flag) {
    h264enc_bits_put_ue(bs, s->frame_crop_left_offset);
    h264enc_bits_put_ue(bs, s->frame_crop_right_offset);
    h264enc_bits_put_ue(bs, s->frame_crop_top_offset);
    h264enc_bits_put_ue(bs, s->frame_crop_bottom_offset);
  }
  put_flag(bs, s->vui_parameters_present_flag);
  // s->vui is read without a test in the callee, so the flag may be set only together with the
  // pointer, as h264enc_build_sps does.
  if (s->vui_parameters_present_flag) h264enc_write_vui(bs, s->vui);
}

void h264enc_write_sps_svc_ext(h264_entropy_state* bs, const h264_sps* sps) {
  // Must not be null; h264enc_write_sps tests it before the call.
  const h264_sps_svc_ext* e = sps->svc;
  put_flag(bs, e->inter_layer_deblocking_filter_control_present_flag);
  h264enc_bits_put(bs, 2, e->extended_spatial_scalability_idc & 3u);
  const int cat = sps->chroma_array_type;
  // The phase fields exist only for subsampled directions: 4:2:0 has both, 4:2:2 only the
  // horizontal one, and monochrome and 4:4:4 neither.
  if (cat == 1 || cat == 2) put_flag(bs, e->chroma_phase_x_plus1_flag);
  if (cat == 1) h264enc_bits_put(bs, 2, e->chroma_phase_y_plus1 & 3u);
  // Value 1 places the reference layer geometry in this set, for the whole sequence. Other values
  // write none of it here.
  if (e->extended_spatial_scalability_idc == 1) {
    if (cat > 0) {
      put_flag(bs, e->seq_ref_layer_chroma_phase_x_plus1_flag);
      h264enc_bits_put(bs, 2, e->seq_ref_layer_chroma_phase_y_plus1 & 3u);
    }
    // The order is left, top, right, bottom, unlike the cropping offsets of the SPS, which go
    // left, right, top, bottom. These values are signed.
    h264enc_bits_put_se(bs, e->seq_scaled_ref_layer_left_offset);
    h264enc_bits_put_se(bs, e->seq_scaled_ref_layer_top_offset);
    h264enc_bits_put_se(bs, e->seq_scaled_ref_layer_right_offset);
    h264enc_bits_put_se(bs, e->seq_scaled_ref_layer_bottom_offset);
  }
  put_flag(bs, e->seq_tcoeff_level_prediction_flag);
  if (e->seq_tcoeff_level_prediction_flag) put_flag(bs, e->adaptive_tcoeff_level_prediction_flag);
  put_flag(bs, e->slice_header_restriction_flag);
}

void h264enc_write_svc_vui_ext(h264_entropy_state* bs, const h264_svc_vui_ext* x) {
  // Needs at least one entry, as the count is coded minus 1.
  h264enc_bits_put_ue(bs, x->num_entries - 1u);
  for (int i = 0; i < x->num_entries; ++i) {
    const h264_svc_vui_entry* e = &x->entries[i];
    // Dependency, quality and temporal ids take 3, 4 and 3 bits and the timing flag one, 11 in
    // all.
    h264enc_bits_put(bs, 11,
                     (e->vui_ext_dependency_id & 7u) << 8 | (e->vui_ext_quality_id & 15u) << 4 |
                         (e->vui_ext_temporal_id & 7u) << 1 |
                         (e->vui_ext_timing_info_present_flag & 1u));
    if (e->vui_ext_timing_info_present_flag) {
      put_u32(bs, e->num_units_in_tick);
      put_u32(bs, e->time_scale);
      put_flag(bs, e->fixed_frame_rate_flag);
    }
    put_flag(bs, e->nal_hrd_parameters_present_flag);
    if (e->nal_hrd_parameters_present_flag) h264enc_write_hrd(bs, &e->nal_hrd);
    put_flag(bs, e->vcl_hrd_parameters_present_flag);
    if (e->vcl_hrd_parameters_present_flag) h264enc_write_hrd(bs, &e->vcl_hrd);
    // As in the VUI, one flag per entry covers both of its HRD blocks.
    if (e->nal_hrd_parameters_present_flag || e->vcl_hrd_parameters_present_flag)
      put_flag(bs, e->low_delay_hrd_flag);
    put_flag(bs, e->pic_struct_present_flag);
  }
}

void h264enc_write_sps(h264_entropy_state* bs, const h264_sps* sps) {
  h264enc_write_sps_data(bs, sps);
  // Profiles 83 and 86 are the scalable ones. Without an extension record just the plain SPS data
  // is written, even for them.
  if ((sps->profile_idc == 83 || sps->profile_idc == 86) && sps->svc) {
    h264enc_write_sps_svc_ext(bs, sps);
    put_flag(bs, sps->svc_vui_parameters_present_flag);
    if (sps->svc_vui_parameters_present_flag) h264enc_write_svc_vui_ext(bs, sps->svc_vui);
  }
  h264enc_bits_finish(bs);
}

// ------------------------------------------------------------ PPS

void h264enc_write_pps_body(h264_entropy_state* bs, const h264_pps* p) {
  h264enc_bits_put_ue(bs, p->pic_parameter_set_id);
  h264enc_bits_put_ue(bs, p->seq_parameter_set_id);
  h264enc_bits_put(bs, 2,
                   (p->entropy_coding_mode_flag & 1u) << 1 |
                       (p->bottom_field_pic_order_in_frame_present_flag & 1u));
  // Must be at least 1; the encoder's own PPS uses 1, which is coded as 0 and skips the whole map.
  h264enc_bits_put_ue(bs, p->num_slice_groups - 1u);
  if (p->num_slice_groups > 1) {
    const int groups = p->num_slice_groups;
    h264enc_bits_put_ue(bs, p->slice_group_map_type);
    switch (p->slice_group_map_type) {
      case 0:
        for (int i = 0; i < groups; ++i) h264enc_bits_put_ue(bs, p->run_length[i] - 1);
        break;
      case 2:
        // The last group has no rectangle: it takes the map units the others leave over.
        for (int i = 0; i < groups - 1; ++i) {
          h264enc_bits_put_ue(bs, p->rects[i].top_left);
          h264enc_bits_put_ue(bs, p->rects[i].bottom_right);
        }
        break;
      case 3:
      case 4:
      case 5:
        // Types 3 to 5 share this form. Their slices also carry slice_group_change_cycle, written
        // at the end of the slice header under the same type test.
        put_flag(bs, p->slice_group_change_direction_flag);
        h264enc_bits_put_ue(bs, p->slice_group_change_rate - 1u);
        break;
      case 6: {
        h264enc_bits_put_ue(bs, p->pic_size_in_map_units - 1);
        // In the standard the id width is the logarithm of the group count rounded up, so 3 groups
        // take 2 bits for each map unit.
        const int bits = h264_slice_group_id_bits(groups);
        for (uint32_t i = 0; i < p->pic_size_in_map_units; ++i)
          h264enc_bits_put(bs, bits, p->slice_group_id[i]);
        break;
      }
      default:  // 1: dispersed, nothing more
        break;
    }
  }
  // Both defaults must be at least 1. They hold for slices that do not set the override flag.
  h264enc_bits_put_ue(bs, p->num_ref_idx_l0_default_active - 1u);
  h264enc_bits_put_ue(bs, p->num_ref_idx_l1_default_active - 1u);
  // One bit for P weighting, then two for the B mode, whose values are 0 to 2.
  h264enc_bits_put(bs, 3, (p->weighted_pred_flag & 1u) << 2 | (p->weighted_bipred_idc & 3u));
  h264enc_bits_put_se(bs, p->pic_init_qp - 26);
  h264enc_bits_put_se(bs, p->pic_init_qs - 26);
  h264enc_bits_put_se(bs, p->chroma_qp_index_offset);
  h264enc_bits_put(bs, 3,
                   (p->deblocking_filter_control_present_flag & 1u) << 2 |
                       (p->constrained_intra_pred_flag & 1u) << 1 |
                       (p->redundant_pic_cnt_present_flag & 1u));
  // A reader recognises the extension by data remaining before the trailing bits. When it is left
  // out, the 8x8 transform is off and the second chroma offset equals the first.
  if (!p->extension_present) return;
  h264enc_bits_put(
      bs, 2, (p->transform_8x8_mode_flag & 1u) << 1 | (p->pic_scaling_matrix_present_flag & 1u));
  if (p->pic_scaling_matrix_present_flag) {
    // Without the 8x8 transform the product is 0 and only the six 4x4 lists follow. The chroma
    // format comes from the SPS, so p->sps must be set when the matrix is present.
    const int n8x8 = (p->sps->chroma_format_idc == 3 ? 6 : 2) * p->transform_8x8_mode_flag;
    h264enc_write_scaling_matrix(bs, &p->scaling, n8x8);
  }
  h264enc_bits_put_se(bs, p->second_chroma_qp_index_offset);
}

void h264enc_write_pps(h264_entropy_state* bs, const h264_pps* pps) {
  h264enc_write_pps_body(bs, pps);
  h264enc_bits_finish(bs);
}

// ------------------------------------------------------------ slice header

void h264enc_write_ref_pic_list_mod(h264_entropy_state* bs, const h264_mod_list* mod) {
  put_flag(bs, mod->ref_pic_list_modification_flag);
  if (!mod->ref_pic_list_modification_flag) return;
  // The walk ends at a command with idc 3 or at the end of the list, and the closing code follows
  // in both cases. For the frame in long-term slot 1, h264enc_build_reordering leads to the bits
  // 1, 011, 010, 00100: flag, idc 2, picture number 1, end.
  for (const h264_mod_cmd* c : VELA_LIST_EACH(&mod->cmds, h264_mod_cmd, link)) {
    const uint32_t idc = c->modification_of_pic_nums_idc;
    if (idc == 3) break;
    h264enc_bits_put_ue(bs, idc);
    // Idc 0 and 1 move by a distance of at least 1, coded minus 1; a long-term picture number may
    // be 0 and is coded as it is.
    if (idc < 2)
      h264enc_bits_put_ue(bs, c->abs_diff_pic_num - 1);
    else
      h264enc_bits_put_ue(bs, c->long_term_pic_num);
  }
  h264enc_bits_put(bs, 5, 0b00100);  // modification_of_pic_nums_idc 3
}

void h264enc_write_pred_weight_table(h264_entropy_state* bs, const h264_slice_header* sh) {
  const h264_weight_table* w = &sh->weights;
  h264enc_bits_put_ue(bs, w->luma_log2_weight_denom);
  const bool chroma = sh->sps->chroma_format_idc != 0;
  if (chroma) h264enc_bits_put_ue(bs, w->chroma_log2_weight_denom);
  // Only B slices have a second list.
  const int lists = sh->slice_type == kB ? 2 : 1;
  for (int l = 0; l < lists; ++l) {
    // The reader takes as many entries as the list has active references, so count must equal that
    // number.
    for (int i = 0; i < w->count[l]; ++i) {
      const h264_weight_entry& e = w->entries[l][i];
      put_flag(bs, e.luma_weight_flag);
      // A reference without the flag gets the default weight, 1 shifted left by the denominator,
      // and offset 0.
      if (e.luma_weight_flag) {
        h264enc_bits_put_se(bs, e.luma_weight);
        h264enc_bits_put_se(bs, e.luma_offset);
      }
      if (!chroma) continue;
      put_flag(bs, e.chroma_weight_flag);
      if (e.chroma_weight_flag) {
        h264enc_bits_put_se(bs, e.cb_weight);
        h264enc_bits_put_se(bs, e.cb_offset);
        h264enc_bits_put_se(bs, e.cr_weight);
        h264enc_bits_put_se(bs, e.cr_offset);
      }
    }
  }
}

void h264enc_write_dec_ref_pic_marking(h264_entropy_state* bs, const h264_marking* m) {
  // The IDR form is two plain flags with no command list. The mult_ref IDR picture sets the
  // second, which makes it long-term.
  if (m->flags & H264_MARK_IDR) {
    h264enc_bits_put(
        bs, 2, (m->no_output_of_prior_pics_flag & 1u) << 1 | (m->long_term_reference_flag & 1u));
    return;
  }
  put_flag(bs, m->adaptive_ref_pic_marking_mode_flag);
  if (!m->adaptive_ref_pic_marking_mode_flag) return;
  // Each operation is followed by its own operands, and 5 has none. For marking word 3 with slot 1
  // empty and one short-term frame at distance 1, the codes are 1 and 0, 4 and 2, 6 and 1, then
  // the closing 0.
  for (const h264_mmco* c : VELA_LIST_EACH(&m->mmcos, h264_mmco, link)) {
    const uint32_t op = c->memory_management_control_operation;
    if (op == 0) break;
    h264enc_bits_put_ue(bs, op);
    if (op == 1 || op == 3) h264enc_bits_put_ue(bs, c->difference_of_pic_nums - 1);
    if (op == 2) h264enc_bits_put_ue(bs, c->long_term_pic_num);
    if (op == 3 || op == 6) h264enc_bits_put_ue(bs, c->long_term_frame_idx);
    // The record keeps plus1 - 1 in 16 bits: 0xFFFF is plus1 0.
    if (op == 4) h264enc_bits_put_ue(bs, static_cast<uint16_t>(c->max_long_term_frame_idx + 1));
  }
  put_flag(bs, 1);  // memory_management_control_operation 0
}

void h264enc_write_slice_header(h264_entropy_state* bs, const h264_nal_unit* nal) {
  // The header and its sps and pps must all be set. Their fields decide which elements appear, so
  // they must be the sets the decoder finds by the written id.
  const h264_slice_header* sh = nal->slice_header;
  const h264_sps* sps = sh->sps;
  const h264_pps* pps = sh->pps;
  const uint32_t type = sh->slice_type;
  h264enc_bits_put_ue(bs, nal->first_mb_in_slice);
  // Types 0 to 4 describe this slice alone; 5 to 9 would promise that the whole picture has the
  // same type.
  h264enc_bits_put_ue(bs, type);
  h264enc_bits_put_ue(bs, sh->pic_parameter_set_id);
  if (sps->separate_colour_plane_flag) h264enc_bits_put(bs, 2, sh->colour_plane_id & 3u);
  h264enc_bits_put(bs, sps->log2_max_frame_num,
                   sh->frame_num & ((1u << sps->log2_max_frame_num) - 1));
  if (!sps->frame_mbs_only_flag) {
    put_flag(bs, sh->field_pic_flag);
    if (sh->field_pic_flag) put_flag(bs, sh->bottom_field_flag);
  }
  // This goes by the NAL type, while the marking below goes by H264_MARK_IDR; the two must agree
  // or the reader loses its place.
  if (nal->nal_unit_type == 5) h264enc_bits_put_ue(bs, sh->idr_pic_id);
  // A field has no second field to give a distance for, so the delta is limited to frames.
  const bool bottom_delta =
      pps->bottom_field_pic_order_in_frame_present_flag && !sh->field_pic_flag;
  if (sps->pic_order_cnt_type == 0) {
    h264enc_bits_put(bs, sps->log2_max_pic_order_cnt_lsb,
                     sh->pic_order_cnt_lsb & ((1u << sps->log2_max_pic_order_cnt_lsb) - 1));
    if (bottom_delta) h264enc_bits_put_se(bs, sh->delta_pic_order_cnt_bottom);
  } else if (sps->pic_order_cnt_type == 1 && !sps->delta_pic_order_always_zero_flag) {
    h264enc_bits_put_se(bs, sh->delta_pic_order_cnt[0]);
    if (bottom_delta) h264enc_bits_put_se(bs, sh->delta_pic_order_cnt[1]);
  }
  if (pps->redundant_pic_cnt_present_flag) h264enc_bits_put_ue(bs, sh->redundant_pic_cnt);
  if (type == kB) put_flag(bs, sh->direct_spatial_mv_pred_flag);
  if (type == kP || type == kSP || type == kB) {
    // With the flag 0 the reader takes the list sizes from the PPS defaults. An override to one
    // list-0 entry is written as 1 and then code 0.
    put_flag(bs, sh->num_ref_idx_active_override_flag);
    if (sh->num_ref_idx_active_override_flag) {
      h264enc_bits_put_ue(bs, sh->num_ref_idx_l0_active - 1u);
      if (type == kB) h264enc_bits_put_ue(bs, sh->num_ref_idx_l1_active - 1u);
    }
  }
  if (type != kI && type != kSI) {
    h264enc_write_ref_pic_list_mod(bs, &sh->mod[0]);
    if (type == kB) h264enc_write_ref_pic_list_mod(bs, &sh->mod[1]);
  }
  // Explicit weights only: weighted_bipred_idc 2 derives its weights from picture distances and
  // sends no table.
  if ((pps->weighted_pred_flag && (type == kP || type == kSP)) ||
      (pps->weighted_bipred_idc == 1 && type == kB))
    h264enc_write_pred_weight_table(bs, sh);
  // A picture that is not used for reference has no marking syntax, so commands in its record
  // would be silently left out.
  if (nal->nal_ref_idc != 0) h264enc_write_dec_ref_pic_marking(bs, &sh->marking);
  if (pps->entropy_coding_mode_flag && type != kI && type != kSI)
    h264enc_bits_put_ue(bs, sh->cabac_init_idc);
  // With the encoder's base of 26, QP 24 is written as -2.
  h264enc_bits_put_se(bs, sh->slice_qp - pps->pic_init_qp);
  // Without the flag nothing is written and decoders filter with zero offsets.
  if (pps->deblocking_filter_control_present_flag) {
    h264enc_bits_put_ue(bs, sh->disable_deblocking_filter_idc);
    // With the filter off no offsets follow. Otherwise a setting of 5 was stored as 4 and goes out
    // as 2.
    if (sh->disable_deblocking_filter_idc != 1) {
      // The record keeps twice the coded value: the offset decoders derive.
      h264enc_bits_put_se(bs, sh->filter_offset_a / 2);
      h264enc_bits_put_se(bs, sh->filter_offset_b / 2);
    }
  }
  // Only the evolving map types 3 to 5 need a per-slice position. The field's width depends on the
  // picture size and change rate, hence both sets are passed.
  if (pps->num_slice_groups > 1 && pps->slice_group_map_type >= 3 && pps->slice_group_map_type <= 5)
    h264enc_bits_put(bs, h264_slice_group_change_cycle_bits(sps, pps),
                     sh->slice_group_change_cycle);
}
