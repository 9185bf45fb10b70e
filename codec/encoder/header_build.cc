// Encoder parameter sets, slice headers and mult_ref reference commands.
#include "codec/encoder/header_build.h"

#include <algorithm>

#include "codec/core/picture.h"
#include "codec/encoder/settings.h"

namespace {

// Fills the encoder's SPS, PPS and slice header records from its settings words, the picture's
// numbers and the DPB; the functions in header_write.cc turn such records into bits.
// h264enc_build_slice_header comes first and, at an IDR picture, may renew the SPS and then the
// PPS that points at it. With mult_ref, h264enc_build_marking and h264enc_build_reordering then
// add reference commands to that header, so both fail while pic->slice_header is null. The
// context's enc_sps and enc_pps carry the current pair from one picture to the next.
int32_t setting(const h264_ctx* ctx, h264enc_setting i) {
  return ctx->enc_settings[i];
}

// The record lives in the arena behind head, so no error path here frees it singly. Callers must
// test for null.
template <class T>
T* arena_new(h264_param_head* head) {
  return static_cast<T*>(h264_arena_alloc(head, sizeof(T), alignof(T)));
}

// Nodes are linked in call order, which is also the order the header writer emits them in. A
// failed allocation links nothing and is passed on as null.
template <class Cmd, class List>
Cmd* append(h264_param_head* head, List* list) {
  Cmd* c = arena_new<Cmd>(head);
  if (c) h264_cmd_append(list, c);
  return c;
}

h264_mmco* append_mmco(h264_slice_header* sh, uint8_t op) {
  h264_mmco* c = append<h264_mmco>(&sh->head, &sh->marking);
  if (c) c->memory_management_control_operation = op;
  return c;
}

bool is_long_term(const h264_frame_job* job) {
  return job->field_marking[0] == 2;
}

// mult_ref slot of a marking word: 3 in slot 1, the others in slot 0.
int lt_slot(int m) {
  return m == 3 ? 1 : 0;
}

h264_frame_job* long_term_in_slot(const h264_ctx* ctx, int slot) {
  // Null means the slot is empty; h264enc_build_reordering steps down to the next slot on it.
  for (h264_frame_job* j : VELA_LIST_EACH(&ctx->dpb, h264_frame_job, dpb_link))
    if (is_long_term(j) && j->long_term_frame_idx == slot) return j;
  return nullptr;
}

}  // namespace

int32_t h264enc_build_sps(h264_ctx* ctx, const h264enc_pic_fields* f) {
  int id = 0;
  if (ctx->enc_sps) {
    // Read before the release below, which may free the set. Ids run 0, 1, 2, 3, 0; without a
    // current set they start at 0.
    id = (ctx->enc_sps->seq_parameter_set_id + 1) % H264ENC_PARAM_SET_IDS;
    h264_sps_release(ctx->enc_sps);
    ctx->enc_sps = nullptr;
  }
  h264_sps* s = h264_sps_new(ctx);
  if (!s) return H264_ERR_INSUFFICIENT_MEMORY;
  h264_vui* v = arena_new<h264_vui>(&s->head);
  if (!v) {
    h264_sps_release(s);
    return H264_ERR_INSUFFICIENT_MEMORY;
  }
  const int profile = setting(ctx, H264ENC_PROFILE);
  const int level = setting(ctx, H264ENC_LEVEL);
  s->profile_idc = static_cast<uint8_t>(profile);
  // constraint_set3_flag means level 1b below High (A.3.1, A.3.2) and is
  // reserved there; High codes level 1b as level_idc 9 (A.3.3).
  s->constraint_set0_flag = profile == 66;
  s->constraint_set1_flag = profile == 77;
  s->constraint_set2_flag = profile == 88;
  // Level setting 9 with profile 66 gives level_idc 11 plus the flag; with profile 100 it stays 9.
  if (level == 9 && profile != 100) {
    s->level_idc = 11;
    s->constraint_set3_flag = 1;
  } else {
    s->level_idc = static_cast<uint8_t>(level);
  }
  s->seq_parameter_set_id = static_cast<uint8_t>(id);
  s->chroma_format_idc = 1;
  s->chroma_array_type = 1;
  s->bit_depth_luma = 8;
  s->bit_depth_chroma = 8;
  s->log2_max_frame_num = H264ENC_LOG2_MAX_FRAME_NUM;
  s->pic_order_cnt_type = 0;
  s->log2_max_pic_order_cnt_lsb = H264ENC_LOG2_MAX_POC_LSB;
  // B pictures need one frame more, for the list-1 anchor beside the list-0 frames: 2 reference
  // frames with B pictures on give 3.
  const int refs = setting(ctx, H264ENC_MULT_REF)
                       ? H264ENC_MULT_REF_FRAMES
                       : setting(ctx, H264ENC_REF_FRMS) + (setting(ctx, H264ENC_BI_FRMS) > 0);
  s->max_num_ref_frames = static_cast<uint8_t>(refs);
  s->pic_width_in_mbs = static_cast<uint16_t>(f->pic_mb_width);
  // A map unit is one macroblock row only because frame_mbs_only_flag is 1.
  s->pic_height_in_map_units = static_cast<uint16_t>(f->pic_mb_height);
  s->frame_mbs_only_flag = 1;
  s->direct_8x8_inference_flag = 1;
  // Offsets count crop units, not samples: 8 cropped rows at field factor 1 become 8 / 2 = 4. A
  // field factor of 0 counts as 1, which keeps the division defined.
  s->frame_cropping_flag = static_cast<uint8_t>(f->pic_cropping != 0);
  if (s->frame_cropping_flag) {
    // 4:2:0 frames: CropUnitX 2, CropUnitY 2 x the field factor.
    const int unit_y = 2 * std::max(f->pic_field_factor, 1);
    s->frame_crop_left_offset = static_cast<uint16_t>(f->pic_crop_left / 2);
    s->frame_crop_right_offset = static_cast<uint16_t>(f->pic_crop_right / 2);
    s->frame_crop_top_offset = static_cast<uint16_t>(f->pic_crop_top / unit_y);
    s->frame_crop_bottom_offset = static_cast<uint16_t>(f->pic_crop_bottom / unit_y);
  }
  // Without bitstream_restriction a decoder that follows C.4 assumes a
  // reorder depth of up to 16 frames. A B picture waits only for its
  // anchor; the other restriction fields keep their inferred values (E.2.1).
  s->vui_parameters_present_flag = 1;
  s->vui = v;
  v->bitstream_restriction_flag = 1;
  v->motion_vectors_over_pic_boundaries_flag = 1;
  v->max_bytes_per_pic_denom = 2;
  v->max_bits_per_mb_denom = 1;
  v->log2_max_mv_length_horizontal = 15;
  v->log2_max_mv_length_vertical = 15;
  v->max_num_reorder_frames = setting(ctx, H264ENC_BI_FRMS) > 0 ? 1 : 0;
  // Must not be below max_num_ref_frames or max_num_reorder_frames; refs satisfies both, as B
  // pictures add one to it.
  v->max_dec_frame_buffering = static_cast<uint8_t>(refs);
  h264_sps_store(s);
  // This reference belongs to ctx->enc_sps; the release at the next rebuild gives it back.
  h264_sps_addref(s);
  ctx->enc_sps = s;
  return 0;
}

int32_t h264enc_build_pps(h264_ctx* ctx) {
  if (!ctx->enc_sps) return H264_ERR_INSUFFICIENT_RESOURCE;
  int id = 0;
  if (ctx->enc_pps) {
    id = (ctx->enc_pps->pic_parameter_set_id + 1) % H264ENC_PARAM_SET_IDS;
    h264_pps_release(ctx->enc_pps);
    ctx->enc_pps = nullptr;
  }
  h264_pps* p = h264_pps_new(ctx);
  if (!p) return H264_ERR_INSUFFICIENT_MEMORY;
  // The PPS holds its SPS by a reference of its own, so it stays usable after the context moves on
  // to a newer SPS.
  h264_sps_addref(ctx->enc_sps);
  p->sps = ctx->enc_sps;
  p->pic_parameter_set_id = static_cast<uint8_t>(id);
  p->seq_parameter_set_id = ctx->enc_sps->seq_parameter_set_id;
  p->entropy_coding_mode_flag = static_cast<uint8_t>(setting(ctx, H264ENC_ENTROPY_MODE) != 0);
  p->num_slice_groups = 1;
  const int refs = setting(ctx, H264ENC_REF_FRMS);
  p->num_ref_idx_l0_default_active = static_cast<uint8_t>(refs);
  p->num_ref_idx_l1_default_active = static_cast<uint8_t>(std::min(refs, 2));
  // Slice headers code their QP as the distance from this base: QP 30 is written as 4.
  p->pic_init_qp = 26;
  p->pic_init_qs = 26;
  p->chroma_qp_index_offset = static_cast<int8_t>(setting(ctx, H264ENC_UV_QP_OFFSET));
  p->second_chroma_qp_index_offset = p->chroma_qp_index_offset;
  // Without this flag the slice header could not carry the deblocking choice made in
  // h264enc_build_slice_header.
  p->deblocking_filter_control_present_flag = 1;
  h264_pps_store(p);
  h264_pps_addref(p);
  ctx->enc_pps = p;
  return 0;
}

int32_t h264enc_build_slice_header(h264_ctx* ctx, h264_picture* pic, const h264enc_pic_fields* f) {
  const bool idr = f->pic_type == H264ENC_PIC_I;
  // Parameter sets change only at IDR pictures, which alone carry them.
  // The mark is taken and cleared in one step, so a mark set meanwhile is
  // not lost.
  if (idr && (ctx->rebuild_mark.exchange(0, std::memory_order_acquire) != 0 || !ctx->enc_sps ||
              !ctx->enc_pps)) {
    // The PPS copies the id of the new SPS, so it is built only after that succeeded. A failure
    // leaves a null pointer, which the test below reports and which makes the next IDR picture
    // build again although the mark is already cleared.
    if (h264enc_build_sps(ctx, f) == 0) h264enc_build_pps(ctx);
  }
  h264_sps* sps = ctx->enc_sps;
  h264_pps* pps = ctx->enc_pps;
  if (!sps || !pps) return H264_ERR_INSUFFICIENT_RESOURCE;

  // Active list-0 size: the frames a P picture can reference; a B picture
  // keeps its list-1 anchor out of list 0 unless it is the only frame.
  const int frames = ctx->dpb.count;
  int n = 0;
  if (f->pic_type == H264ENC_PIC_P || f->pic_type == H264ENC_PIC_B) {
    if (frames <= 0) return H264_ERR_INSUFFICIENT_RESOURCE;
    // With 3 frames a P picture gets 3 entries and a B picture 2; with a single frame both get 1.
    n = f->pic_type == H264ENC_PIC_B ? std::max(frames - 1, 1) : frames;
  }
  // This is the last step that can fail. The references are taken after it, so no error return has
  // to undo them, and on failure pic keeps the header it had.
  h264_slice_header* sh = h264_slice_header_new(ctx);
  if (!sh) return H264_ERR_INSUFFICIENT_RESOURCE;
  h264_sps_addref(sps);
  h264_pps_addref(pps);
  sh->sps = sps;
  sh->pps = pps;
  sh->slice_type = static_cast<uint8_t>(f->pic_type);
  sh->pic_parameter_set_id = pps->pic_parameter_set_id;
  // Only the low 10 bits of each count are kept, as the SPS announces: a POC of 1030 becomes 6.
  sh->frame_num = static_cast<uint16_t>(f->pic_frame_num & ((1 << sps->log2_max_frame_num) - 1));
  sh->pic_order_cnt_lsb =
      static_cast<uint16_t>(f->pic_poc & ((1 << sps->log2_max_pic_order_cnt_lsb) - 1));
  if (idr) {
    // IDR pictures that follow each other directly must differ in idr_pic_id; counting 0 to 3
    // provides that.
    sh->idr_pic_id = static_cast<uint16_t>(ctx->enc_idr_pic_id++ % 4);
    // Both h264enc_build_marking and the marking writer pick the IDR form by this flag.
    sh->marking.flags = H264_MARK_IDR;
  }
  sh->direct_spatial_mv_pred_flag =
      static_cast<uint8_t>(setting(ctx, H264ENC_BI_PRED_SPATIAL) != 0);
  // The PPS default is the full reference count. With 3 configured and one frame in the DPB, as
  // right after an IDR picture, the header must override it with 1, or the decoder would expect
  // entries that do not exist.
  if (!idr && n < setting(ctx, H264ENC_REF_FRMS)) {
    sh->num_ref_idx_active_override_flag = 1;
    sh->num_ref_idx_l0_active = static_cast<uint8_t>(n);
    sh->num_ref_idx_l1_active = 1;
  }
  sh->slice_qp = static_cast<int8_t>(f->pic_qp);
  // Fast mode skips the filter up to QP 24, where it changes little; from QP 25 on the setting
  // alone decides.
  const bool off = (f->pic_fast && f->pic_qp <= 24) || !setting(ctx, H264ENC_DBLOCK_ENABLE);
  sh->disable_deblocking_filter_idc = off ? 1 : 0;
  if (!off) {
    // Twice the coded div2 value, truncated toward zero: what decoders use.
    sh->filter_offset_a = static_cast<int8_t>(setting(ctx, H264ENC_DBLOCK_ALPHA) / 2 * 2);
    sh->filter_offset_b = static_cast<int8_t>(setting(ctx, H264ENC_DBLOCK_BETA) / 2 * 2);
  }
  if (pic->slice_header) h264_slice_header_release(pic->slice_header);
  pic->slice_header = sh;
  return 0;
}

int32_t h264enc_build_marking(h264_ctx* ctx, h264_picture* pic) {
  h264_slice_header* sh = pic->slice_header;
  const int m = pic->marking;
  if (!sh || m < 0 || m > 3) return -1;
  h264_marking* mk = &sh->marking;
  if (mk->flags & H264_MARK_IDR) {
    mk->long_term_reference_flag = 1;  // LongTermFrameIdx 0, MaxLongTermFrameIdx 0
    return 0;
  }
  if (m == 1) return -1;  // marking word 1 makes an IDR picture
  mk->adaptive_ref_pic_marking_mode_flag = 1;
  const int slot = lt_slot(m);
  const uint32_t frame_num_mask = (1u << sh->sps->log2_max_frame_num) - 1;
  for (const h264_frame_job* j : VELA_LIST_EACH(&ctx->dpb, h264_frame_job, dpb_link)) {
    if (!is_long_term(j)) {
      // 8.2.5.4.1: picNumX = CurrPicNum - (difference_of_pic_nums_minus1 + 1).
      const uint32_t diff =
          (uint32_t{sh->frame_num} - static_cast<uint32_t>(j->frame_num)) & frame_num_mask;
      // The mask handles the wrap of frame_num: 2 against 1021 gives (2 - 1021) & 1023 = 5. The
      // stream codes this value minus 1, so 0 has no code.
      if (diff == 0) return -1;
      h264_mmco* c = append_mmco(sh, 1);
      if (!c) return -1;
      c->difference_of_pic_nums = diff;
    } else if (m != 0 && j->long_term_frame_idx == slot) {
      // Empties the slot before operation 6 below fills it. With m = 0 long-term frames stay
      // untouched. For frames LongTermPicNum equals LongTermFrameIdx, so the slot number serves as
      // operand.
      h264_mmco* c = append_mmco(sh, 2);
      if (!c) return -1;
      c->long_term_pic_num = static_cast<uint16_t>(slot);
    }
  }
  if (m != 0) {
    if (slot == 1) {
      // MaxLongTermFrameIdx 1 in every header that uses slot 1, so a lost
      // earlier picture leaves the stream valid.
      h264_mmco* c = append_mmco(sh, 4);
      if (!c) return -1;
      c->max_long_term_frame_idx = 1;  // max_long_term_frame_idx_plus1 2
    }
    // Must follow operation 4, because an index may only be assigned within the maximum in force.
    // The IDR picture set that to 0, which is enough for slot 0.
    h264_mmco* c = append_mmco(sh, 6);
    if (!c) return -1;
    c->long_term_frame_idx = static_cast<uint16_t>(slot);
  }
  return append_mmco(sh, 0) ? 0 : -1;
}

int32_t h264enc_build_reordering(h264_ctx* ctx, h264_picture* pic) {
  h264_slice_header* sh = pic->slice_header;
  int s = pic->selection;
  if (!sh || s < 0 || s > 3) return -1;
  if (sh->slice_type == H264ENC_PIC_I) return 0;  // no lists
  const h264_frame_job* r = nullptr;
  if (s < 2) {
    r = VELA_LIST_ELEM(ctx->dpb.tail, h264_frame_job, dpb_link);
  } else {
    while (s >= 2 && !(r = long_term_in_slot(ctx, s - 2))) --s;
    // s = 3 with slot 1 empty tries slot 0 as s = 2. If that is empty too, the loop ends at 1 with
    // r null and the call fails.
    pic->selection = s;
  }
  if (!r) return -1;
  if (!is_long_term(r)) return 0;  // short-term frames open list 0 (8.2.4.2.1)
  h264_mod_list* mod = &sh->mod[0];
  h264_mod_cmd* c = append<h264_mod_cmd>(&sh->head, mod);
  if (!c) return -1;
  // In the default order long-term frames stand behind the short-term ones, so without this
  // command index 0 could be another frame.
  c->modification_of_pic_nums_idc = 2;
  c->long_term_pic_num = static_cast<uint16_t>(r->long_term_frame_idx);
  h264_mod_cmd* end = append<h264_mod_cmd>(&sh->head, mod);
  if (!end) return -1;
  end->modification_of_pic_nums_idc = 3;
  // Set last, so a failed append leaves the flag as it was.
  mod->ref_pic_list_modification_flag = 1;
  return 0;
}
