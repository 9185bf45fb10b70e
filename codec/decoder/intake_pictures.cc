// Pictures of the NAL intake: the same-picture test (7.4.1.2.4), picture
// and second-field start, binding slices to slice jobs, and finishing.
#include <atomic>
#include <cstring>

#include "codec/core/cabac_dec.h"
#include "codec/core/frame_store.h"
#include "codec/core/geometry.h"
#include "codec/core/mb_info.h"
#include "codec/core/output.h"
#include "codec/core/param_sets.h"
#include "codec/core/pool.h"
#include "codec/core/refs.h"
#include "codec/core/slice_group_map.h"
#include "codec/decoder/intake.h"
#include "codec/decoder/parse.h"
#include "codec/dsp/dsp.h"

namespace {

enum : uint8_t { kP = 0, kB = 1, kI = 2, kSP = 3, kSI = 4 };

h264_nal_unit* held_unit(const h264_ctx* ctx) {
  return ctx->held_nal.load(std::memory_order_relaxed);
}

bool intra_type(int slice_type) {
  return slice_type == kI || slice_type == kSI;
}

bool reference_unit(const h264_nal_unit* u) {
  return u->nal_ref_idc != 0;
}

bool reference_picture(const h264_picture* pic) {
  return (pic->flags & H264_PIC_REFERENCE) != 0;
}

int parity_of(const h264_picture* pic) {
  return (pic->flags & H264_PIC_BOTTOM) ? 1 : 0;
}

// Task 0 writes a picture's flags while its slices run.
uint32_t flags_of(const h264_picture* pic) {
  return std::atomic_ref<uint32_t>(const_cast<uint32_t&>(pic->flags))
      .load(std::memory_order_acquire);
}

// The slice header becomes the picture's first (one reference).
void bind_header(h264_picture* pic, h264_slice_header* sh) {
  h264_slice_header_addref(sh);
  pic->slice_header = sh;
}

// A second field whose start failed holds nothing again, so that it stays
// free for a later field of its parity.
void unbind_picture(h264_picture* pic) {
  h264_picture_clear(pic);
  h264_picture_release_params(pic);
  pic->flags &= H264_PIC_FIRST | H264_PIC_BOTTOM;
}

// The context lets go of its last started picture (its record hold and its
// previous-reference link): a new sequence begins.
void let_go_last_started(h264_ctx* ctx) {
  h264_picture* last = ctx->last_started;
  if (!last) return;
  ctx->last_started = nullptr;
  if (h264_picture* prev = last->prev_ref) {
    last->prev_ref = nullptr;
    h264_frame_job_release_record(prev->job);
  }
  h264_frame_job_release_record(last->job);
}

void activate_sps(h264_ctx* ctx, h264_sps* sps) {
  if (ctx->active_sps == sps) return;
  h264_sps_addref(sps);
  if (ctx->active_sps) h264_sps_release(ctx->active_sps);
  ctx->active_sps = sps;
}

bool same_sequence(const h264_sps* a, const h264_sps* b) {
  return a->seq_parameter_set_id == b->seq_parameter_set_id && h264dec_same_geometry(a, b);
}

// The picture the held field completes as the second field of a
// complementary field pair: the last started picture is a first field of
// the other parity, still the frame in work, whose other picture has not
// started, of equal frame_num and reference-ness; the new field is not IDR
// and has no memory_management_control_operation 5.
h264_picture* second_field_of(h264_ctx* ctx, const h264_nal_unit* u) {
  const h264_slice_header* s = u->slice_header;
  h264_picture* first = ctx->last_started;
  if (!s->field_pic_flag || !first || u->nal_unit_type == 5 ||
      (s->marking.flags & H264_MARK_HAS_MMCO5))
    return nullptr;
  if (!(first->flags & H264_PIC_FIELD) || (first->flags & H264_PIC_SECOND_FIELD)) return nullptr;
  h264_frame_job* job = first->job;
  if (job != ctx->frame_in_work) return nullptr;
  h264_picture* pic = job->pics[s->bottom_field_flag];
  if (!pic || pic == first || pic->slice_header) return nullptr;
  if (s->frame_num != job->frame_num || reference_unit(u) != reference_picture(first) ||
      !same_sequence(s->sps, first->sps))
    return nullptr;
  return pic;
}

bool claim_finish(h264_picture* pic) {
  for (;;) {
    int32_t state = H264_FINISH_OPEN;
    if (pic->finish_state.compare_exchange_weak(state, H264_FINISH_CLAIMED,
                                                std::memory_order_acq_rel))
      return true;
    if (state == H264_FINISH_CLAIMED) return false;
    if (state == H264_FINISH_BINDING) vela_plat_sleep(0);
  }
}

// The slice job of unit u on pic, or nullptr (the unit put back, the
// picture damaged).
h264_slice_job* bind_slice(h264_ctx* ctx, h264_picture* pic, h264_nal_unit* u) {
  h264_slice_header* s = u->slice_header;
  const uint32_t flags = flags_of(pic);
  const bool mbaff = flags & H264_PIC_MBAFF;
  const bool field = flags & H264_PIC_FIELD;
  // The picture's own first header has its set from picture start.
  h264_ref_set* set = pic->sets[0];
  if (s != pic->slice_header && h264_start_slice(pic, s, &set) != H264_OK) set = nullptr;
  // first_mb_in_slice indexes the address list in use: pairs in MBAFF frames.
  const uint32_t positions = static_cast<uint32_t>(mbaff ? pic->mb_total / 2 : pic->mb_total);
  h264_slice_job* job = nullptr;
  if (set && u->first_mb_in_slice < positions) job = h264_slice_job_get(pic, s->slice_type);
  if (!job) {
    h264dec_damage_picture(ctx, pic);
    h264_nal_unit_put(u);
    return nullptr;
  }
  job->nal = u;
  job->slice_header = s;
  job->first_mb = static_cast<int32_t>(u->first_mb_in_slice);
  job->set = set;
  h264dec_unit_reader_load(u, &job->entropy);
  if (flags & H264_PIC_CABAC)
    h264dec_cabac_start(&job->entropy, intra_type(s->slice_type), s->cabac_init_idc, s->slice_qp);
  const h264_frame_job* fj = pic->job;
  const h264_mb_geometry* g = fj->geometry;
  job->frame_list = g->mb_pos;
  job->pair_list = g->pair_pos;
  // Field pictures and MBAFF frames walk map units (field macroblocks,
  // pairs); a bottom field's information words start one store row later.
  job->next_pos = field || mbaff ? pic->group_map->field_next : pic->group_map->frame_next;
  job->info_words = fj->info->words + (field && parity_of(pic) ? H264_MB_INFO_ROW : 0);
  job->info_store = fj->info;
  job->qp_pred = static_cast<uint8_t>(s->slice_qp);
  pic->slices_started++;
  pic->slices_in_flight.fetch_add(1, std::memory_order_acq_rel);
  return job;
}

// A first field deblocked in the slice loop is shown through the shifted
// tables of its parity.
void show_shifted_field(h264_frame_store* fs, int parity) {
  for (int t : {H264_FS_Y_TOP, H264_FS_CB_TOP, H264_FS_CR_TOP})
    fs->view[t + parity] = fs->shifted[t + parity];
}

// Samples of a macroblock never decoded are undefined (a lost slice); they
// are set to mid grey so that the picture and every later one predicting
// from it are the same however it was deblocked (in place or shifted, whose
// store rows hold other samples there).
constexpr uint8_t kLostSample = 128;

void clear_lost_rows(uint8_t** y, uint8_t** cb, uint8_t** cr, int mb_x, int row, int rows) {
  for (int i = 0; i < rows; i++) std::memset(y[row + i] + 16 * mb_x, kLostSample, 16);
  for (int i = 0; i < rows / 2; i++) {
    std::memset(cb[row / 2 + i] + 8 * mb_x, kLostSample, 8);
    std::memset(cr[row / 2 + i] + 8 * mb_x, kLostSample, 8);
  }
}

// Through the view the picture is read from once finished. An MBAFF pair
// the loop filter skipped (either half missing) is cleared whole.
void clear_lost_macroblocks(h264_picture* pic) {
  const h264_frame_job* job = pic->job;
  uint8_t** const* v = job->store->view;
  const h264_mb_geometry* g = job->geometry;
  const uint32_t flags = flags_of(pic);
  const ptrdiff_t row = H264_MB_INFO_ROW;
  h264_mb_info** words = job->info->words;
  if (flags & H264_PIC_FIELD) {
    const int p = parity_of(pic);
    for (int y = 0; y < g->mb_height / 2; y++)
      for (int x = 0; x < g->mb_width; x++)
        if (!words[(2 * y + p) * row + x])
          clear_lost_rows(v[H264_FS_Y_TOP + p], v[H264_FS_CB_TOP + p], v[H264_FS_CR_TOP + p], x,
                          16 * y, 16);
  } else if (flags & H264_PIC_MBAFF) {
    for (int y = 0; y < g->mb_height / 2; y++)
      for (int x = 0; x < g->mb_width; x++)
        if (!words[2 * y * row + x] || !words[(2 * y + 1) * row + x])
          clear_lost_rows(v[H264_FS_Y], v[H264_FS_CB], v[H264_FS_CR], x, 32 * y, 32);
  } else {
    for (int y = 0; y < g->mb_height; y++)
      for (int x = 0; x < g->mb_width; x++)
        if (!words[y * row + x])
          clear_lost_rows(v[H264_FS_Y], v[H264_FS_CB], v[H264_FS_CR], x, 16 * y, 16);
  }
}

}  // namespace

void h264dec_damage_picture(h264_ctx* ctx, h264_picture* pic) {
  h264_picture_mark_damaged(pic);
  if (reference_picture(pic)) h264dec_report_error(ctx);
}

// Task 0 binds (one binder); a finisher waits for the few steps of a
// binding.
bool h264dec_begin_binding(h264_picture* pic) {
  int32_t open = H264_FINISH_OPEN;
  return pic->finish_state.compare_exchange_strong(open, H264_FINISH_BINDING,
                                                   std::memory_order_acq_rel);
}

void h264dec_end_binding(h264_picture* pic) {
  pic->finish_state.store(H264_FINISH_OPEN, std::memory_order_release);
}

int32_t h264dec_same_picture(h264_ctx* ctx) {
  h264_picture* cur = ctx->current.load(std::memory_order_acquire);
  if (!cur) return -1;
  const h264_nal_unit* u = held_unit(ctx);
  const h264_slice_header* s = u->slice_header;
  const h264_slice_header* p = cur->slice_header;
  const uint32_t flags = flags_of(cur);
  if (s->frame_num != cur->job->frame_num) return -1;
  if (!same_sequence(s->sps, cur->sps)) return -1;
  if (s->pic_parameter_set_id != p->pic_parameter_set_id) return -1;
  if (s->field_pic_flag != p->field_pic_flag) return -1;
  if (reference_unit(u) != reference_picture(cur)) return -1;
  if (s->field_pic_flag && s->bottom_field_flag != p->bottom_field_flag) return -1;
  if (cur->mb_finished.load(std::memory_order_acquire) >= cur->mb_total) return -1;
  const h264_sps* sps = cur->sps;
  if (sps->pic_order_cnt_type == 0 &&
      (s->pic_order_cnt_lsb != p->pic_order_cnt_lsb ||
       s->delta_pic_order_cnt_bottom != p->delta_pic_order_cnt_bottom))
    return -1;
  if (sps->pic_order_cnt_type == 1 && (s->delta_pic_order_cnt[0] != p->delta_pic_order_cnt[0] ||
                                       s->delta_pic_order_cnt[1] != p->delta_pic_order_cnt[1]))
    return -1;
  if (flags & H264_PIC_IDR)
    return u->nal_unit_type == 5 && intra_type(s->slice_type) && s->idr_pic_id == p->idr_pic_id
               ? 0
               : -1;
  // A picture may mix P and B slices (B slices are accepted at the anchor).
  return u->nal_unit_type == 5 ? -1 : 0;
}

int32_t h264dec_new_picture(h264_ctx* ctx) {
  h264_nal_unit* u = held_unit(ctx);
  h264_slice_header* s = u->slice_header;
  const bool idr = u->nal_unit_type == 5;
  if (h264_picture* pic = second_field_of(ctx, u)) {
    if (reference_unit(u)) pic->flags |= H264_PIC_REFERENCE;
    bind_header(pic, s);
    const int32_t r = h264_start_second_field(pic);
    if (r != H264_OK) unbind_picture(pic);
    return r;
  }
  if (idr) {
    if (!intra_type(s->slice_type)) return H264_ERR_INVALID_FORMAT;
    let_go_last_started(ctx);
    h264dec_error_rearm(ctx);
  } else if (!ctx->last_started ||
             ctx->last_started->sps->seq_parameter_set_id != s->sps->seq_parameter_set_id) {
    // A stream (or a new sequence) begins with an IDR picture.
    let_go_last_started(ctx);
    h264dec_report_error(ctx);
    return H264_ERR_WAIT_IDR_FRAME;
  }
  const h264_sps* sps = s->sps;
  h264_frame_job* job =
      h264_frame_job_get(ctx, sps->pic_width_in_mbs, sps->pic_height_in_map_units,
                         2 - sps->frame_mbs_only_flag, sps->mb_adaptive_frame_field_flag);
  if (!job) return H264_ERR_INSUFFICIENT_MEMORY;
  if (h264_frame_job_add_pictures(job, s->field_pic_flag) != H264_OK) {
    h264_frame_job_release_work(job);
    return H264_ERR_INSUFFICIENT_MEMORY;
  }
  job->frame_num = s->frame_num;
  h264_picture* pic = job->pics[s->field_pic_flag & s->bottom_field_flag];
  pic->flags |=
      (idr ? uint32_t{H264_PIC_IDR} : 0u) | (reference_unit(u) ? uint32_t{H264_PIC_REFERENCE} : 0u);
  bind_header(pic, s);
  h264dec_drop_frame_in_work(ctx);
  job->time_stamp = u->data ? u->data->time_stamp : 0;
  if (const int32_t r = h264_start_picture(pic)) {
    h264_frame_job_release_work(job);
    return r;
  }
  ctx->frame_in_work = job;
  if (idr) activate_sps(ctx, pic->sps);
  return H264_OK;
}

h264_slice_job* h264dec_new_slice_job(h264_ctx* ctx) {
  h264_picture* pic = ctx->last_started;
  // Finishing has begun: the slice counts as one of another picture.
  if (!h264dec_begin_binding(pic)) return nullptr;
  h264_nal_unit* u = ctx->held_nal.exchange(nullptr, std::memory_order_acq_rel);
  h264_slice_job* job = bind_slice(ctx, pic, u);
  // A started picture is in work even when its first slice was dropped, so
  // that its later slices join it.
  ctx->current.store(pic, std::memory_order_release);
  h264dec_end_binding(pic);
  return job;
}

void h264dec_drop_frame_in_work(h264_ctx* ctx) {
  if (h264_frame_job* job = ctx->frame_in_work) {
    ctx->frame_in_work = nullptr;
    h264_frame_job_release_work(job);
  }
}

void h264dec_finish_picture(h264_picture* pic) {
  if (!claim_finish(pic)) return;
  h264_ctx* ctx = pic->node.ctx;
  h264_frame_job* job = pic->job;
  const uint32_t flags = flags_of(pic);
  const bool field = flags & H264_PIC_FIELD;
  const bool whole = pic->mb_finished.load(std::memory_order_acquire) >= pic->mb_total;
  if (whole || ctx->dec_oput_error) {
    h264_mark_references(pic);
    h264_frame_store* fs = job->store;
    const bool in_loop = flags & H264_PIC_DEBLOCK_IN_LOOP;
    bool complete = true;
    if (field) {
      job->field_done[parity_of(pic)] = 1;
      complete = job->field_done[0] && job->field_done[1];
      if (in_loop) show_shifted_field(fs, parity_of(pic));
      // The frame rows show the shifted origin when both fields lie there.
      const h264_picture* other = job->pics[0] == pic ? job->pics[1] : job->pics[0];
      if (complete && in_loop && other && (flags_of(other) & H264_PIC_DEBLOCK_IN_LOOP))
        h264_frame_store_select_view(fs, true);
    } else if (in_loop) {
      h264_frame_store_select_view(fs, true);
    }
    if (!whole) clear_lost_macroblocks(pic);
    if (flags & H264_PIC_REFERENCE) {
      h264_dsp_funcs.pad_ref[0](pic);
      h264_dsp_funcs.pad_ref[1](pic);
    }
    if (complete) h264dec_queue_output(job);
  }
  // A first field keeps its frame in work for the second.
  const bool second_to_come = job->pics[1] && !(job->field_done[0] && job->field_done[1]);
  if (!second_to_come && ctx->frame_in_work == job) h264dec_drop_frame_in_work(ctx);
  h264_picture* expected = pic;
  ctx->current.compare_exchange_strong(expected, nullptr, std::memory_order_acq_rel);
}
