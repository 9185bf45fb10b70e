// Slice header (7.3.3) with ref_pic_list_modification (7.3.3.1),
// pred_weight_table (7.3.3.2) and dec_ref_pic_marking (7.3.3.3).
#include "codec/decoder/parse.h"

namespace {

// Values match slice_type once 5..9 has been folded onto 0..4, so they compare directly with
// sh->slice_type.
enum : uint8_t { kP = 0, kB = 1, kI = 2, kSP = 3, kSI = 4 };

// Takes raw memory from the header's arena. No constructor runs and nothing is freed singly, so T
// must be a plain record. Callers test for null.
template <class T>
T* arena_new(h264_param_head* head, size_t count = 1) {
  return static_cast<T*>(h264_arena_alloc(head, sizeof(T) * count, alignof(T)));
}

// ue(v) kept in a 16-bit field: larger coded values are refused.
bool get_ue16(h264_entropy_state* bs, uint16_t* out) {
  // out is written before the range test, so after a false return it holds a truncated value: a
  // coded 65537 stores 1.
  const uint32_t v = h264dec_bits_get_ue(bs);
  *out = static_cast<uint16_t>(v);
  return v <= 0xFFFF;
}

// Weight or offset kept in 8 bits: -128..127 (7.4.3.2).
bool get_se8(h264_entropy_state* bs, int8_t* out) {
  // As in get_ue16, out is overwritten even on refusal: 200 stores -56 and returns false.
  const int32_t v = h264dec_bits_get_se(bs);
  *out = static_cast<int8_t>(v);
  return v >= -128 && v <= 127;
}

// Reads one reference's entry. The && chains fix the bitstream order, weight before offset and Cb
// before Cr, and stop at the first value out of range.
int32_t parse_weights(h264_weight_entry* e, int chroma, h264_entropy_state* bs) {
  e->luma_weight_flag = static_cast<uint8_t>(h264dec_bits_get(bs, 1));
  if (e->luma_weight_flag && !(get_se8(bs, &e->luma_weight) && get_se8(bs, &e->luma_offset)))
    return H264_ERR_INVALID_FORMAT;
  if (!chroma) return 0;
  e->chroma_weight_flag = static_cast<uint8_t>(h264dec_bits_get(bs, 1));
  if (e->chroma_weight_flag && !(get_se8(bs, &e->cb_weight) && get_se8(bs, &e->cb_offset) &&
                                 get_se8(bs, &e->cr_weight) && get_se8(bs, &e->cr_offset)))
    return H264_ERR_INVALID_FORMAT;
  return 0;
}

// 7.4.1.2.1: the SPS of the slice, and its PPS derived for it when the
// PPS was bound to another record of that id.
int32_t bind_sps(h264_nal_unit* u, h264_slice_header* sh, h264dec_error_hook on_dec_error) {
  // On success sh->sps holds a reference and sh->pps is derived from that same SPS record. sh->pps
  // must already be set, since its seq_parameter_set_id picks the SPS.
  h264_ctx* ctx = u->node.ctx;
  const int id = sh->pps->seq_parameter_set_id;
  h264_sps* sps = h264_sps_find(ctx, id);
  if (!sps) return H264_ERR_NO_SEQUENCE_PARAMETERS;
  h264_sps* active = ctx->active_sps;
  // Outside an IDR picture, an SPS sent again under the active id must not replace the active
  // record in mid-sequence. The slice stays on the active one, and the newly found record serves
  // only for the geometry comparison.
  if (u->nal_unit_type != 5 && active && active->seq_parameter_set_id == id) {
    // A new geometry takes effect at the next IDR picture only.
    const bool same = h264dec_same_geometry(active, sps);
    // The comparison is finished, so the found record's reference is dropped here for both
    // outcomes.
    h264_sps_release(sps);
    if (!same) {
      if (on_dec_error) on_dec_error(ctx);
      return H264_ERR_INVALID_STREAM;
    }
    // The header needs a reference of its own, to stand in for the one just released.
    h264_sps_addref(active);
    sps = active;
  }
  sh->sps = sps;
  if (sh->pps->sps == sps) return 0;
  int32_t r = 0;
  // The old PPS is released only after the rebind has succeeded, so on failure sh->pps still
  // points at a held record and r carries the reason.
  h264_pps* pps = h264dec_pps_rebind(sh->pps, sps, &r);
  if (!pps) return r;
  h264_pps_release(sh->pps);
  sh->pps = pps;
  return 0;
}

}  // namespace

bool h264dec_same_geometry(const h264_sps* a, const h264_sps* b) {
  return a->pic_width_in_mbs == b->pic_width_in_mbs &&
         a->pic_height_in_map_units == b->pic_height_in_map_units &&
         a->frame_mbs_only_flag == b->frame_mbs_only_flag;
}

// Appends commands to mod until idc 3. The closing command is appended too, so it counts towards
// H264DEC_MAX_MOD_CMDS and a reader of the list meets it as the last entry.
int32_t h264dec_parse_ref_pic_list_mod(h264_slice_header* sh, h264_mod_list* mod,
                                       h264_entropy_state* bs) {
  mod->ref_pic_list_modification_flag = static_cast<uint8_t>(h264dec_bits_get(bs, 1));
  if (!mod->ref_pic_list_modification_flag) return 0;
  for (int n = 0;; ++n) {
    // Tested before each command, so that exhausted data ends the loop with an error.
    if (h264dec_bits_more_rbsp_data(bs) < 0) return H264_ERR_INVALID_STREAM;
    if (n == H264DEC_MAX_MOD_CMDS) return H264_ERR_INVALID_FORMAT;
    h264_mod_cmd* c = arena_new<h264_mod_cmd>(&sh->head);
    if (!c) return H264_ERR_INSUFFICIENT_MEMORY;
    // Linked before its fields are parsed, so an error return can leave a partly filled command at
    // the tail.
    h264_cmd_append(mod, c);
    const uint32_t idc = h264dec_bits_get_ue(bs);
    if (idc > 3) return H264_ERR_INVALID_FORMAT;
    c->modification_of_pic_nums_idc = static_cast<uint8_t>(idc);
    if (idc < 2) {
      // The coded value is the difference minus 1: a coded 0 means a difference of 1.
      c->abs_diff_pic_num = h264dec_bits_get_ue(bs) + 1;
    } else if (idc == 2) {
      if (!get_ue16(bs, &c->long_term_pic_num)) return H264_ERR_INVALID_FORMAT;
    } else {
      return 0;
    }
  }
}

// Needs sh->sps, sh->pps, slice_type and the override counts to be set, because they decide how
// many entries are read and whether these have chroma parts.
int32_t h264dec_parse_pred_weight_table(h264_slice_header* sh, h264_weight_table* w,
                                        h264_entropy_state* bs) {
  const uint32_t luma_denom = h264dec_bits_get_ue(bs);
  if (luma_denom > 7) return H264_ERR_INVALID_FORMAT;
  w->luma_log2_weight_denom = static_cast<uint8_t>(luma_denom);
  const int chroma = sh->sps->chroma_format_idc != 0;
  if (chroma) {
    const uint32_t chroma_denom = h264dec_bits_get_ue(bs);
    if (chroma_denom > 7) return H264_ERR_INVALID_FORMAT;
    w->chroma_log2_weight_denom = static_cast<uint8_t>(chroma_denom);
  }
  const int lists = sh->slice_type == kB ? 2 : 1;
  for (int l = 0; l < lists; ++l) {
    // Without the override the header's own counts are not filled in, so the PPS defaults must be
    // used here.
    const uint8_t count =
        sh->num_ref_idx_active_override_flag
            ? (l ? sh->num_ref_idx_l1_active : sh->num_ref_idx_l0_active)
            : (l ? sh->pps->num_ref_idx_l1_default_active : sh->pps->num_ref_idx_l0_default_active);
    w->count[l] = count;
    w->entries[l] = arena_new<h264_weight_entry>(&sh->head, count);
    if (!w->entries[l]) return H264_ERR_INSUFFICIENT_MEMORY;
    for (int i = 0; i < count; ++i) {
      if (int32_t r = parse_weights(&w->entries[l][i], chroma, bs)) return r;
    }
  }
  return 0;
}

// The caller sets H264_MARK_IDR in m->flags first, as it selects between two different syntaxes:
// two plain flags for IDR, a command list otherwise.
int32_t h264dec_parse_dec_ref_pic_marking(h264_slice_header* sh, h264_marking* m,
                                          h264_entropy_state* bs) {
  if (m->flags & H264_MARK_IDR) {
    // Both flags are read at once, first flag in the high bit: v = 2 gives
    // no_output_of_prior_pics_flag 1 and long_term_reference_flag 0.
    const uint32_t v = h264dec_bits_get(bs, 2);
    m->no_output_of_prior_pics_flag = static_cast<uint8_t>(v >> 1);
    m->long_term_reference_flag = static_cast<uint8_t>(v & 1);
    return 0;
  }
  m->adaptive_ref_pic_marking_mode_flag = static_cast<uint8_t>(h264dec_bits_get(bs, 1));
  if (!m->adaptive_ref_pic_marking_mode_flag) return 0;
  for (int n = 0;; ++n) {
    if (h264dec_bits_more_rbsp_data(bs) < 0) return H264_ERR_INVALID_STREAM;
    if (n == H264DEC_MAX_MMCO_CMDS) return H264_ERR_INVALID_FORMAT;
    h264_mmco* c = arena_new<h264_mmco>(&sh->head);
    if (!c) return H264_ERR_INSUFFICIENT_MEMORY;
    h264_cmd_append(m, c);
    const uint32_t op = h264dec_bits_get_ue(bs);
    if (op > 6) return H264_ERR_INVALID_FORMAT;
    c->memory_management_control_operation = static_cast<uint8_t>(op);
    if (op == 0) return 0;
    // Records operation 5 in the flags, so that it can be detected without walking the list.
    if (op == 5) m->flags |= H264_MARK_HAS_MMCO5;
    // Operation 3 carries two operands, this difference and then the frame index below, so the
    // order of these tests follows the bitstream.
    if (op == 1 || op == 3) c->difference_of_pic_nums = h264dec_bits_get_ue(bs) + 1;
    if (op == 2 && !get_ue16(bs, &c->long_term_pic_num)) return H264_ERR_INVALID_FORMAT;
    if ((op == 3 || op == 6) && !get_ue16(bs, &c->long_term_frame_idx))
      return H264_ERR_INVALID_FORMAT;
    if (op == 4) {
      const uint32_t plus1 = h264dec_bits_get_ue(bs);
      // The largest accepted value, 0xFFFF, is stored as 0xFFFE and so stays distinct from the
      // value for none.
      if (plus1 > 0xFFFF) return H264_ERR_INVALID_FORMAT;
      c->max_long_term_frame_idx = static_cast<uint16_t>(plus1 - 1);  // 0 gives 0xFFFF: none
    }
  }
}

// Fills the unit's slice header in bitstream order. Many fields have widths or presence set by the
// SPS and PPS, so both are bound before anything after the PPS id is read. Errors return at once
// and leave the header partly filled.
int32_t h264dec_parse_slice_header(h264_nal_unit* u, h264dec_error_hook on_dec_error) {
  h264_ctx* ctx = u->node.ctx;
  if (!u->slice_header) {
    u->slice_header = h264_slice_header_new(ctx);
    if (!u->slice_header) return H264_ERR_INSUFFICIENT_MEMORY;
  }
  h264_slice_header* sh = u->slice_header;
  h264_entropy_state local;
  h264_entropy_state* bs = &local;
  // Parsing runs on a local reader. Its position goes back to the unit only at the end, so error
  // returns skip the save.
  h264dec_unit_reader_load(u, bs);

  u->first_mb_in_slice = h264dec_bits_get_ue(bs);
  uint32_t type = h264dec_bits_get_ue(bs);
  if (type > 9) return H264_ERR_INVALID_FORMAT;
  if (type > 4) type -= 5;
  sh->slice_type = static_cast<uint8_t>(type);
  // SP and SI slices need the switching decode, which the decoder lacks.
  if (type == kSP || type == kSI) return H264_ERR_NOT_SUPPORT_FORMAT;

  const uint32_t pps_id = h264dec_bits_get_ue(bs);
  // The range test comes before the casts, so an id such as 256 cannot wrap round to PPS 0.
  h264_pps* pps = pps_id <= 255 ? h264_pps_find(ctx, static_cast<int>(pps_id)) : nullptr;
  if (!pps) {
    if (on_dec_error) on_dec_error(ctx);
    return H264_ERR_NO_PICTURE_PARAMETERS;
  }
  sh->pps = pps;
  sh->pic_parameter_set_id = static_cast<uint8_t>(pps_id);
  if (int32_t r = bind_sps(u, sh, on_dec_error)) return r;
  const h264_sps* sps = sh->sps;
  // Read again because bind_sps may have replaced and released the PPS found above.
  pps = sh->pps;

  if (sps->separate_colour_plane_flag) {
    const uint32_t plane = h264dec_bits_get(bs, 2);
    if (plane > 2) return H264_ERR_INVALID_FORMAT;
    sh->colour_plane_id = static_cast<uint8_t>(plane);
  }
  sh->frame_num = static_cast<uint16_t>(h264dec_bits_get(bs, sps->log2_max_frame_num));
  if (!sps->frame_mbs_only_flag) {
    sh->field_pic_flag = static_cast<uint8_t>(h264dec_bits_get(bs, 1));
    if (sh->field_pic_flag) sh->bottom_field_flag = static_cast<uint8_t>(h264dec_bits_get(bs, 1));
  }
  if (u->nal_unit_type == 5 && !get_ue16(bs, &sh->idr_pic_id)) return H264_ERR_INVALID_FORMAT;
  // A field picture has no second field to give a delta for, so the bottom delta is read for
  // frames only.
  const bool bottom_delta =
      pps->bottom_field_pic_order_in_frame_present_flag && !sh->field_pic_flag;
  if (sps->pic_order_cnt_type == 0) {
    sh->pic_order_cnt_lsb =
        static_cast<uint16_t>(h264dec_bits_get(bs, sps->log2_max_pic_order_cnt_lsb));
    if (bottom_delta) sh->delta_pic_order_cnt_bottom = h264dec_bits_get_se(bs);
  } else if (sps->pic_order_cnt_type == 1 && !sps->delta_pic_order_always_zero_flag) {
    sh->delta_pic_order_cnt[0] = h264dec_bits_get_se(bs);
    if (bottom_delta) sh->delta_pic_order_cnt[1] = h264dec_bits_get_se(bs);
  }
  if (pps->redundant_pic_cnt_present_flag) {
    const uint32_t cnt = h264dec_bits_get_ue(bs);
    if (cnt > 127) return H264_ERR_INVALID_FORMAT;
    sh->redundant_pic_cnt = static_cast<uint8_t>(cnt);
  }
  if (type == kB) sh->direct_spatial_mv_pred_flag = static_cast<uint8_t>(h264dec_bits_get(bs, 1));
  if (type != kI) {
    sh->num_ref_idx_active_override_flag = static_cast<uint8_t>(h264dec_bits_get(bs, 1));
    if (sh->num_ref_idx_active_override_flag) {
      const uint32_t l0 = h264dec_bits_get_ue(bs) + 1;
      // A P slice has no list 1 count in the stream, so it gets 0.
      const uint32_t l1 = type == kB ? h264dec_bits_get_ue(bs) + 1 : 0;
      if (l0 > H264DEC_MAX_ACTIVE_REFS || l1 > H264DEC_MAX_ACTIVE_REFS)
        return H264_ERR_NOT_SUPPORT_FORMAT;
      sh->num_ref_idx_l0_active = static_cast<uint8_t>(l0);
      sh->num_ref_idx_l1_active = static_cast<uint8_t>(l1);
    }
    if (int32_t r = h264dec_parse_ref_pic_list_mod(sh, &sh->mod[0], bs)) return r;
    if (type == kB) {
      if (int32_t r = h264dec_parse_ref_pic_list_mod(sh, &sh->mod[1], bs)) return r;
    }
  }
  // Only explicit weighting sends a table; a B slice with weighted_bipred_idc 2 reads none.
  if ((pps->weighted_pred_flag && type == kP) || (pps->weighted_bipred_idc == 1 && type == kB)) {
    if (int32_t r = h264dec_parse_pred_weight_table(sh, &sh->weights, bs)) return r;
  }
  if (u->nal_ref_idc != 0) {
    // Assigning rather than or-ing also clears an operation 5 flag left in a reused header.
    sh->marking.flags = u->nal_unit_type == 5 ? H264_MARK_IDR : 0;
    if (int32_t r = h264dec_parse_dec_ref_pic_marking(sh, &sh->marking, bs)) return r;
  }
  if (pps->entropy_coding_mode_flag && type != kI) {
    const uint32_t idc = h264dec_bits_get_ue(bs);
    if (idc > 2) return H264_ERR_INVALID_FORMAT;
    sh->cabac_init_idc = static_cast<uint8_t>(idc);
  }
  // The delta is relative to the PPS value: 30 with a delta of 22 gives 52 and is refused.
  const int32_t qp = pps->pic_init_qp + h264dec_bits_get_se(bs);
  if (qp < 0 || qp > 51) return H264_ERR_INVALID_FORMAT;
  sh->slice_qp = static_cast<int8_t>(qp);
  if (pps->deblocking_filter_control_present_flag) {
    const uint32_t idc = h264dec_bits_get_ue(bs);
    if (idc > 2) return H264_ERR_INVALID_FORMAT;
    sh->disable_deblocking_filter_idc = static_cast<uint8_t>(idc);
    if (idc != 1) {
      // Two statements keep the reads in order, offset a before offset b.
      const int32_t a = h264dec_bits_get_se(bs);
      const int32_t b = h264dec_bits_get_se(bs);
      if (a < -6 || a > 6 || b < -6 || b > 6) return H264_ERR_INVALID_FORMAT;
      // Stored doubled, so -6..6 becomes -12..12; a coded 3 gives 6.
      sh->filter_offset_a = static_cast<int8_t>(2 * a);
      sh->filter_offset_b = static_cast<int8_t>(2 * b);
    }
  }
  if (pps->num_slice_groups > 1 && pps->slice_group_map_type >= 3 &&
      pps->slice_group_map_type <= 5) {
    sh->slice_group_change_cycle =
        h264dec_bits_get(bs, h264_slice_group_change_cycle_bits(sps, pps));
  }
  // The reads above are not checked one by one for running out of data; this test covers them
  // together, before the position is saved.
  if (h264dec_bits_more_rbsp_data(bs) < 0) return H264_ERR_INVALID_STREAM;
  h264dec_unit_reader_save(u, bs);
  // A redundant slice is reported only after a complete parse, with the header filled and the
  // reader saved, so callers must tell this code from the errors.
  return sh->redundant_pic_cnt > 0 ? H264DEC_REDUNDANT_SLICE : 0;
}
