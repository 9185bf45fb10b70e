// Sequence parameter set (7.3.2.1) with scaling lists, VUI and HRD (E.1) and
// the SVC extensions (G.7.3.2.1.4, G.14.1).
#include <cstring>

#include "codec/core/geometry.h"
#include "codec/decoder/parse.h"

namespace {

// Returns uninitialised room for count objects from the arena behind head; no constructor runs, so
// T has to be a plain type. The parsers below turn a null result into
// H264_ERR_INSUFFICIENT_MEMORY.
template <class T>
T* arena_new(h264_param_head* head, size_t count = 1) {
  return static_cast<T*>(h264_arena_alloc(head, sizeof(T) * count, alignof(T)));
}

}  // namespace

// Rebuilds list from signed differences, each relative to the entry before it, starting from 8.
// Once a difference leads to 0, no more bits are read and the remaining entries repeat the last
// value.
void h264dec_parse_scaling_list(h264_entropy_state* bs, uint8_t* list, int size,
                                uint8_t* use_default) {
  uint32_t last = 8, next = 8;
  for (int j = 0; j < size; ++j) {
    if (next != 0) {
      // The delta is carried as unsigned so that the sum wraps instead of overflowing, and the
      // mask takes it modulo 256. With last at 8, a delta of -10 gives 254.
      const uint32_t delta = static_cast<uint32_t>(h264dec_bits_get_se(bs));
      // Only a zero at the very first entry (delta -8) raises use_default. This branch is not
      // entered again after that, so the flag stays 1 while the list fills up with 8s.
      next = (last + delta) & 255;
      *use_default = (j == 0 && next == 0) ? 1 : 0;
    }
    list[j] = static_cast<uint8_t>(next != 0 ? next : last);
    last = list[j];
  }
}

// Reads one presence bit per list: 0 to 5 are the 4x4 lists, 6 onwards the n8x8 lists of 8x8. The
// pointer of an absent list is not written here, so readers have to test present first.
int32_t h264dec_parse_scaling_matrix(h264_param_head* head, h264_entropy_state* bs,
                                     h264_scaling_matrix* m, int n8x8) {
  for (int i = 0; i < 6 + n8x8; ++i) {
    m->present[i] = static_cast<uint8_t>(h264dec_bits_get(bs, 1));
    if (!m->present[i]) continue;
    const int size = i < 6 ? 16 : 64;
    uint8_t* list = static_cast<uint8_t*>(h264_arena_alloc(head, size, 16));
    if (!list) return H264_ERR_INSUFFICIENT_MEMORY;
    (i < 6 ? m->list4x4[i] : m->list8x8[i - 6]) = list;
    h264dec_parse_scaling_list(bs, list, size, &m->use_default[i]);
  }
  return 0;
}

// Fills hrd, whose cpb array comes from the arena of sps. An error leaves hrd partly filled; the
// code travels up to h264dec_parse_sps, which releases the whole set.
int32_t h264dec_parse_hrd(h264_hrd* hrd, h264_sps* sps, h264_entropy_state* bs) {
  const uint32_t cpb_cnt_minus1 = h264dec_bits_get_ue(bs);
  // Tested before the addition and the narrowing, so cpb_cnt is 1 to 32 and the array below is
  // never empty.
  if (cpb_cnt_minus1 > 31) return H264_ERR_INVALID_FORMAT;
  hrd->cpb_cnt = static_cast<uint8_t>(cpb_cnt_minus1 + 1);
  const uint32_t scales = h264dec_bits_get(bs, 8);
  hrd->bit_rate_scale = static_cast<uint8_t>(scales >> 4);
  hrd->cpb_size_scale = static_cast<uint8_t>(scales & 15);
  hrd->cpb = arena_new<h264_hrd_cpb>(&sps->head, hrd->cpb_cnt);
  if (!hrd->cpb) return H264_ERR_INSUFFICIENT_MEMORY;
  for (int i = 0; i < hrd->cpb_cnt; ++i) {
    hrd->cpb[i].bit_rate_value = h264dec_bits_get_ue(bs) + 1;
    hrd->cpb[i].cpb_size_value = h264dec_bits_get_ue(bs) + 1;
    hrd->cpb[i].cbr_flag = static_cast<uint8_t>(h264dec_bits_get(bs, 1));
  }
  // Four 5-bit fields in one read. The first three are coded as length minus 1 and give 1 to 32;
  // the last is the length itself and may be 0. Fields of 23, 23, 23 and 24 all come out as 24.
  const uint32_t lengths = h264dec_bits_get(bs, 20);
  hrd->initial_cpb_removal_delay_length = static_cast<uint8_t>((lengths >> 15) + 1);
  hrd->cpb_removal_delay_length = static_cast<uint8_t>(((lengths >> 10) & 31) + 1);
  hrd->dpb_output_delay_length = static_cast<uint8_t>(((lengths >> 5) & 31) + 1);
  hrd->time_offset_length = static_cast<uint8_t>(lengths & 31);
  return 0;
}

// Each optional group follows its own presence flag, so the reads must keep this exact order: one
// bit too many or too few shifts all later fields. Fields of an absent group are not written here.
int32_t h264dec_parse_vui(h264_sps* sps, h264_entropy_state* bs) {
  h264_vui* v = arena_new<h264_vui>(&sps->head);
  if (!v) return H264_ERR_INSUFFICIENT_MEMORY;
  sps->vui = v;
  auto bit = [bs] { return static_cast<uint8_t>(h264dec_bits_get(bs, 1)); };
  v->aspect_ratio_info_present_flag = bit();
  if (v->aspect_ratio_info_present_flag) {
    v->aspect_ratio_idc = static_cast<uint8_t>(h264dec_bits_get(bs, 8));
    if (v->aspect_ratio_idc == 255) {  // Extended_SAR
      v->sar_width = static_cast<uint16_t>(h264dec_bits_get(bs, 16));
      v->sar_height = static_cast<uint16_t>(h264dec_bits_get(bs, 16));
    }
  }
  v->overscan_info_present_flag = bit();
  if (v->overscan_info_present_flag) v->overscan_appropriate_flag = bit();
  v->video_signal_type_present_flag = bit();
  if (v->video_signal_type_present_flag) {
    v->video_format = static_cast<uint8_t>(h264dec_bits_get(bs, 3));
    v->video_full_range_flag = bit();
    v->colour_description_present_flag = bit();
    if (v->colour_description_present_flag) {
      const uint32_t c = h264dec_bits_get(bs, 24);
      v->colour_primaries = static_cast<uint8_t>(c >> 16);
      v->transfer_characteristics = static_cast<uint8_t>(c >> 8);
      v->matrix_coefficients = static_cast<uint8_t>(c);
    }
  }
  v->chroma_loc_info_present_flag = bit();
  if (v->chroma_loc_info_present_flag) {
    // The check comes before the narrowing casts; otherwise a coded 256 would pass as 0.
    const uint32_t top = h264dec_bits_get_ue(bs);
    const uint32_t bottom = h264dec_bits_get_ue(bs);
    if (top > 5 || bottom > 5) return H264_ERR_INVALID_FORMAT;
    v->chroma_sample_loc_type_top_field = static_cast<uint8_t>(top);
    v->chroma_sample_loc_type_bottom_field = static_cast<uint8_t>(bottom);
  }
  v->timing_info_present_flag = bit();
  if (v->timing_info_present_flag) {
    v->num_units_in_tick = h264dec_bits_get(bs, 32);
    v->time_scale = h264dec_bits_get(bs, 32);
    v->fixed_frame_rate_flag = bit();
  }
  v->nal_hrd_parameters_present_flag = bit();
  if (v->nal_hrd_parameters_present_flag) {
    if (int32_t r = h264dec_parse_hrd(&v->nal_hrd, sps, bs)) return r;
  }
  v->vcl_hrd_parameters_present_flag = bit();
  if (v->vcl_hrd_parameters_present_flag) {
    if (int32_t r = h264dec_parse_hrd(&v->vcl_hrd, sps, bs)) return r;
  }
  // Both HRD sets share this flag, so it is read once, after the two of them.
  if (v->nal_hrd_parameters_present_flag || v->vcl_hrd_parameters_present_flag)
    v->low_delay_hrd_flag = bit();
  v->pic_struct_present_flag = bit();
  v->bitstream_restriction_flag = bit();
  if (v->bitstream_restriction_flag) {
    v->motion_vectors_over_pic_boundaries_flag = bit();
    uint32_t r[4];
    for (uint32_t& x : r) x = h264dec_bits_get_ue(bs);
    for (uint32_t x : r)
      if (x > 16) return H264_ERR_INVALID_FORMAT;
    v->max_bytes_per_pic_denom = static_cast<uint8_t>(r[0]);
    v->max_bits_per_mb_denom = static_cast<uint8_t>(r[1]);
    v->log2_max_mv_length_horizontal = static_cast<uint8_t>(r[2]);
    v->log2_max_mv_length_vertical = static_cast<uint8_t>(r[3]);
    // Kept modulo 256: nothing reads them.
    v->max_num_reorder_frames = static_cast<uint8_t>(h264dec_bits_get_ue(bs));
    v->max_dec_frame_buffering = static_cast<uint8_t>(h264dec_bits_get_ue(bs));
  }
  return 0;
}

// Depends on chroma_array_type, so h264dec_parse_sps_body has to succeed first. That function lets
// only the value 1 through, so on the path from h264dec_parse_sps both chroma phase fields are
// read.
int32_t h264dec_parse_sps_svc_ext(h264_sps* sps, h264_entropy_state* bs) {
  h264_sps_svc_ext* e = arena_new<h264_sps_svc_ext>(&sps->head);
  if (!e) return H264_ERR_INSUFFICIENT_MEMORY;
  sps->svc = e;
  auto bits = [bs](int n) { return static_cast<uint8_t>(h264dec_bits_get(bs, n)); };
  e->inter_layer_deblocking_filter_control_present_flag = bits(1);
  e->extended_spatial_scalability_idc = bits(2);
  const int cat = sps->chroma_array_type;
  if (cat == 1 || cat == 2) e->chroma_phase_x_plus1_flag = bits(1);
  if (cat == 1) e->chroma_phase_y_plus1 = bits(2);
  if (e->extended_spatial_scalability_idc == 1) {
    if (cat > 0) {
      e->seq_ref_layer_chroma_phase_x_plus1_flag = bits(1);
      e->seq_ref_layer_chroma_phase_y_plus1 = bits(2);
    }
    // The range is tested on the full 32-bit values: a cast to 16 bits first would turn 40000 into
    // -25536 and hide the error.
    int32_t off[4];
    for (int32_t& o : off) o = h264dec_bits_get_se(bs);
    for (int32_t o : off)
      if (o < INT16_MIN || o > INT16_MAX) return H264_ERR_INVALID_FORMAT;
    e->seq_scaled_ref_layer_left_offset = static_cast<int16_t>(off[0]);
    e->seq_scaled_ref_layer_top_offset = static_cast<int16_t>(off[1]);
    e->seq_scaled_ref_layer_right_offset = static_cast<int16_t>(off[2]);
    e->seq_scaled_ref_layer_bottom_offset = static_cast<int16_t>(off[3]);
  }
  e->seq_tcoeff_level_prediction_flag = bits(1);
  if (e->seq_tcoeff_level_prediction_flag) e->adaptive_tcoeff_level_prediction_flag = bits(1);
  e->slice_header_restriction_flag = bits(1);
  return 0;
}

int32_t h264dec_parse_svc_vui_ext(h264_sps* sps, h264_entropy_state* bs) {
  h264_svc_vui_ext* x = arena_new<h264_svc_vui_ext>(&sps->head);
  if (!x) return H264_ERR_INSUFFICIENT_MEMORY;
  sps->svc_vui = x;
  const uint32_t count = h264dec_bits_get_ue(bs) + 1;
  if (count > H264DEC_MAX_VUI_EXT_ENTRIES) return H264_ERR_INVALID_FORMAT;
  x->num_entries = static_cast<uint16_t>(count);
  x->entries = arena_new<h264_svc_vui_entry>(&sps->head, count);
  if (!x->entries) return H264_ERR_INSUFFICIENT_MEMORY;
  for (uint32_t i = 0; i < count; ++i) {
    // A negative answer from the reader ends the loop, so a large count in a short stream does not
    // run through all its entries.
    if (h264dec_bits_more_rbsp_data(bs) < 0) return H264_ERR_INVALID_STREAM;
    h264_svc_vui_entry* e = &x->entries[i];
    // The 11 bits are 3 for the dependency id, 4 for the quality id, 3 for the temporal id and 1
    // for the timing flag. A value of 535 gives 2, 1, 3 and 1.
    const uint32_t ids = h264dec_bits_get(bs, 11);
    e->vui_ext_dependency_id = static_cast<uint8_t>(ids >> 8);
    e->vui_ext_quality_id = static_cast<uint8_t>((ids >> 4) & 15);
    e->vui_ext_temporal_id = static_cast<uint8_t>((ids >> 1) & 7);
    e->vui_ext_timing_info_present_flag = static_cast<uint8_t>(ids & 1);
    if (e->vui_ext_timing_info_present_flag) {
      e->num_units_in_tick = h264dec_bits_get(bs, 32);
      e->time_scale = h264dec_bits_get(bs, 32);
      e->fixed_frame_rate_flag = static_cast<uint8_t>(h264dec_bits_get(bs, 1));
    }
    e->nal_hrd_parameters_present_flag = static_cast<uint8_t>(h264dec_bits_get(bs, 1));
    if (e->nal_hrd_parameters_present_flag) {
      if (int32_t r = h264dec_parse_hrd(&e->nal_hrd, sps, bs)) return r;
    }
    e->vcl_hrd_parameters_present_flag = static_cast<uint8_t>(h264dec_bits_get(bs, 1));
    if (e->vcl_hrd_parameters_present_flag) {
      if (int32_t r = h264dec_parse_hrd(&e->vcl_hrd, sps, bs)) return r;
    }
    if (e->nal_hrd_parameters_present_flag || e->vcl_hrd_parameters_present_flag)
      e->low_delay_hrd_flag = static_cast<uint8_t>(h264dec_bits_get(bs, 1));
    e->pic_struct_present_flag = static_cast<uint8_t>(h264dec_bits_get(bs, 1));
  }
  return 0;
}

// Fills sps from the syntax that ordinary and SVC sets share and ends with the result of the VUI,
// if there is one. Earlier fields steer later ones: the chroma format sets the number of scaling
// lists, and frame_mbs_only_flag affects the height, the direct flag and the crop unit.
int32_t h264dec_parse_sps_body(h264_sps* sps, h264_entropy_state* bs) {
  // One read takes the profile, four constraint flags, four further constraint bits and the level.
  // For 0x42C01F the profile is 66, constraint flags 0 and 1 are set and the level is 31.
  const uint32_t head = h264dec_bits_get(bs, 24);
  sps->profile_idc = static_cast<uint8_t>(head >> 16);
  sps->constraint_set0_flag = static_cast<uint8_t>((head >> 15) & 1);
  sps->constraint_set1_flag = static_cast<uint8_t>((head >> 14) & 1);
  sps->constraint_set2_flag = static_cast<uint8_t>((head >> 13) & 1);
  sps->constraint_set3_flag = static_cast<uint8_t>((head >> 12) & 1);
  sps->constraint_rest = static_cast<uint8_t>((head >> 8) & 15);
  sps->level_idc = static_cast<uint8_t>(head);

  const uint32_t id = h264dec_bits_get_ue(bs);
  if (id > 31) return H264_ERR_INVALID_FORMAT;
  sps->seq_parameter_set_id = static_cast<uint8_t>(id);

  if (h264_sps_has_chroma_format_syntax(sps->profile_idc)) {
    const uint32_t cf = h264dec_bits_get_ue(bs);
    if (cf > 3) return H264_ERR_INVALID_FORMAT;
    sps->chroma_format_idc = static_cast<uint8_t>(cf);
    sps->chroma_array_type = sps->chroma_format_idc;
    if (cf == 3) {
      sps->separate_colour_plane_flag = static_cast<uint8_t>(h264dec_bits_get(bs, 1));
      // Separately coded planes are each treated like monochrome, hence 0 here while
      // chroma_format_idc stays 3.
      if (sps->separate_colour_plane_flag) sps->chroma_array_type = 0;
    }
    const uint32_t depth_y = h264dec_bits_get_ue(bs);
    const uint32_t depth_c = h264dec_bits_get_ue(bs);
    if (depth_y != 0 || depth_c != 0) return H264_ERR_NOT_SUPPORT_FORMAT;
    sps->bit_depth_luma = 8;
    sps->bit_depth_chroma = 8;
    const uint32_t flags = h264dec_bits_get(bs, 2);
    sps->qpprime_y_zero_transform_bypass_flag = static_cast<uint8_t>(flags >> 1);
    sps->seq_scaling_matrix_present_flag = static_cast<uint8_t>(flags & 1);
    if (sps->seq_scaling_matrix_present_flag) {
      // 4:4:4 has 8x8 lists for Cb and Cr as well, so twelve lists in all instead of eight.
      const int n8x8 = sps->chroma_format_idc == 3 ? 6 : 2;
      if (int32_t r = h264dec_parse_scaling_matrix(&sps->head, bs, &sps->scaling, n8x8)) return r;
    }
  } else {
    // Inferred: 4:2:0, 8-bit samples (7.4.2.1.1).
    sps->chroma_format_idc = 1;
    sps->chroma_array_type = 1;
    sps->bit_depth_luma = 8;
    sps->bit_depth_chroma = 8;
  }
  // Other chroma formats are parsed up to here and then refused. The code below relies on 4:2:0,
  // above all for the crop units.
  if (sps->chroma_array_type != 1) return H264_ERR_NOT_SUPPORT_FORMAT;

  const uint32_t log2_fn = h264dec_bits_get_ue(bs);
  // The exponent is coded minus 4, so the stored value lies between 4 and 16.
  if (log2_fn > 12) return H264_ERR_INVALID_FORMAT;
  sps->log2_max_frame_num = static_cast<uint8_t>(log2_fn + 4);

  const uint32_t poc_type = h264dec_bits_get_ue(bs);
  if (poc_type > 2) return H264_ERR_INVALID_FORMAT;
  sps->pic_order_cnt_type = static_cast<uint8_t>(poc_type);
  if (poc_type == 0) {
    const uint32_t log2_lsb = h264dec_bits_get_ue(bs);
    if (log2_lsb > 12) return H264_ERR_INVALID_FORMAT;
    sps->log2_max_pic_order_cnt_lsb = static_cast<uint8_t>(log2_lsb + 4);
  } else if (poc_type == 1) {
    sps->delta_pic_order_always_zero_flag = static_cast<uint8_t>(h264dec_bits_get(bs, 1));
    sps->offset_for_non_ref_pic = h264dec_bits_get_se(bs);
    sps->offset_for_top_to_bottom_field = h264dec_bits_get_se(bs);
    const uint32_t cycle = h264dec_bits_get_ue(bs);
    if (cycle > 255) return H264_ERR_INVALID_FORMAT;
    sps->num_ref_frames_in_pic_order_cnt_cycle = static_cast<uint8_t>(cycle);
    if (cycle) {
      sps->offset_for_ref_frame = arena_new<int32_t>(&sps->head, cycle);
      if (!sps->offset_for_ref_frame) return H264_ERR_INSUFFICIENT_MEMORY;
      for (uint32_t i = 0; i < cycle; ++i) sps->offset_for_ref_frame[i] = h264dec_bits_get_se(bs);
    }
  }

  const uint32_t refs = h264dec_bits_get_ue(bs);
  if (refs > 16) return H264_ERR_NOT_SUPPORT_FORMAT;
  sps->max_num_ref_frames = static_cast<uint8_t>(refs);
  sps->gaps_in_frame_num_value_allowed_flag = static_cast<uint8_t>(h264dec_bits_get(bs, 1));
  const uint32_t width = h264dec_bits_get_ue(bs) + 1;
  const uint32_t map_height = h264dec_bits_get_ue(bs) + 1;
  sps->frame_mbs_only_flag = static_cast<uint8_t>(h264dec_bits_get(bs, 1));
  if (!sps->frame_mbs_only_flag)
    sps->mb_adaptive_frame_field_flag = static_cast<uint8_t>(h264dec_bits_get(bs, 1));
  // When fields are allowed, a map unit covers two macroblock rows: 34 units make 68 rows or 1088
  // lines. The limits apply to this height, but map units are stored.
  const uint32_t frame_height = map_height * (2 - sps->frame_mbs_only_flag);
  if (width < H264_MB_SIZE_MIN || width > H264_MB_SIZE_MAX || frame_height < H264_MB_SIZE_MIN ||
      frame_height > H264_MB_SIZE_MAX)
    return H264_ERR_NOT_SUPPORT_FORMAT;
  sps->pic_width_in_mbs = static_cast<uint16_t>(width);
  sps->pic_height_in_map_units = static_cast<uint16_t>(map_height);
  const uint32_t d8 = h264dec_bits_get(bs, 1);
  // The bit is consumed either way, but sequences that may contain fields get 1 whatever it says.
  sps->direct_8x8_inference_flag = static_cast<uint8_t>(sps->frame_mbs_only_flag ? d8 : 1);
  sps->frame_cropping_flag = static_cast<uint8_t>(h264dec_bits_get(bs, 1));
  if (sps->frame_cropping_flag) {
    // 64 bits wide, so that adding and scaling two large offsets cannot wrap round and pass the
    // check.
    uint64_t crop[4];  // left, right, top, bottom
    for (uint64_t& c : crop) c = h264dec_bits_get_ue(bs);
    // 4:2:0: CropUnitX 2, CropUnitY 2 x (2 - frame_mbs_only_flag).
    const uint64_t unit_y = 2 * (2 - sps->frame_mbs_only_flag);
    // The >= keeps at least some picture in each direction. With 68 macroblock rows and frames
    // only, a bottom offset of 4 cuts 8 of 1088 lines and leaves 1080; an offset of 544 would cut
    // them all and is refused.
    if (2 * (crop[0] + crop[1]) >= 16 * width || unit_y * (crop[2] + crop[3]) >= 16 * frame_height)
      return H264_ERR_INVALID_FORMAT;
    sps->frame_crop_left_offset = static_cast<uint16_t>(crop[0]);
    sps->frame_crop_right_offset = static_cast<uint16_t>(crop[1]);
    sps->frame_crop_top_offset = static_cast<uint16_t>(crop[2]);
    sps->frame_crop_bottom_offset = static_cast<uint16_t>(crop[3]);
  }
  sps->vui_parameters_present_flag = static_cast<uint8_t>(h264dec_bits_get(bs, 1));
  if (sps->vui_parameters_present_flag) return h264dec_parse_vui(sps, bs);
  return 0;
}

// Parses one SPS unit into a new parameter set. The set is stored only after the whole parse has
// succeeded; otherwise it is released and the error returned.
int32_t h264dec_parse_sps(h264_nal_unit* u) {
  h264_sps* sps = h264_sps_new(u->node.ctx);
  if (!sps) return H264_ERR_INSUFFICIENT_MEMORY;
  h264_entropy_state bs;
  h264dec_unit_reader_load(u, &bs);
  int32_t r = h264dec_parse_sps_body(sps, &bs);
  if (r == 0 && (sps->profile_idc == 83 || sps->profile_idc == 86)) {
    r = h264dec_parse_sps_svc_ext(sps, &bs);
    if (r == 0) {
      sps->svc_vui_parameters_present_flag = static_cast<uint8_t>(h264dec_bits_get(&bs, 1));
      if (sps->svc_vui_parameters_present_flag) r = h264dec_parse_svc_vui_ext(sps, &bs);
    }
  }
  // The field reads are not tested one by one, so the state of the reader is looked at once here.
  // An error found earlier skips this test and keeps its own code.
  if (r == 0 && h264dec_bits_more_rbsp_data(&bs) < 0) r = H264_ERR_INVALID_STREAM;
  // The reader state goes back to the unit on success and failure alike.
  h264dec_unit_reader_save(u, &bs);
  if (r != 0) {
    h264_sps_release(sps);
    return r;
  }
  h264_sps_store(sps);
  return 0;
}
