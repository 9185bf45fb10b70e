/*
 * Decoded frames pass from the reorder array to the output queue and from there, one per task run,
 * to the host's channel. h264dec_queue_output and h264dec_flush_output move frames under
 * output_lock and post task 3 after dropping it; h264dec_stage3_run pops a frame and delivers it.
 * A frame job carries a buffer hold from queueing until its delivery ends. The delivered buffer
 * points straight into the frame store and keeps its own reference on it, so the pixels outlast
 * the job's hold.
 */
#include "codec/core/output.h"

#include "codec/core/frame_store.h"
#include "codec/core/geometry.h"
#include "codec/core/levels.h"
#include "codec/core/param_sets.h"
#include "codec/core/pool.h"
#include "codec/core/stages.h"

namespace {

// ------------------------------------------------------------ output queue

void output_push(vela_list* l, h264_frame_job* j) {
  // The link is part of the job, so queueing allocates nothing and a job can be in the queue only
  // once at a time.
  vela_list_push_tail(l, &j->out_link);
}

h264_frame_job* output_pop(vela_list* l) {
  return VELA_LIST_ELEM(vela_list_pop_head(l), h264_frame_job, out_link);
}

// ------------------------------------------------------------ output rule

// Output lock held for the three below.
void release_oldest(h264_ctx* ctx) {
  // Needs at least one waiting frame. The array is sorted, so slot 0 has the smallest picture
  // order count.
  output_push(&ctx->output, ctx->reorder[0]);
  ctx->reorder_count--;
  // Closes the gap: with three frames held the count is now 2, slots 1 and 2 move to 0 and 1, and
  // slot 2 is cleared below.
  for (int i = 0; i < ctx->reorder_count; i++) ctx->reorder[i] = ctx->reorder[i + 1];
  ctx->reorder[ctx->reorder_count] = nullptr;
}

void release_all(h264_ctx* ctx) {
  while (ctx->reorder_count > 0) release_oldest(ctx);
}

// Behind every waiting frame of a smaller or equal count: equal counts keep
// their decoding order.
void hold_sorted(h264_ctx* ctx, h264_frame_job* job) {
  const int32_t poc = h264_frame_job_poc(job);
  int i = ctx->reorder_count;
  // The strict comparison keeps equal counts in decoding order. With 2, 6, 8 held and a new 6,
  // only the 8 moves up and the new frame lands behind the old 6.
  while (i > 0 && h264_frame_job_poc(ctx->reorder[i - 1]) > poc) {
    ctx->reorder[i] = ctx->reorder[i - 1];
    i--;
  }
  ctx->reorder[i] = job;
  // The caller trims to the depth only after this, so the array briefly holds up to
  // H264_MAX_REORDER_DEPTH + 1 frames, 17.
  ctx->reorder_count++;
}

// Nothing decoded before an IDR picture or a picture with
// memory_management_control_operation 5 follows it in output order (its
// counts start again, 8.2.1).
bool is_barrier(const h264_frame_job* job) {
  const h264_picture* first = job->pics[0];
  if (first && (first->flags & H264_PIC_IDR)) return true;
  // The IDR flag is read from the first picture alone, but operation 5 may come with either field,
  // so each picture present is checked.
  for (const h264_picture* p : job->pics)
    if (p && p->slice_header && (p->slice_header->marking.flags & H264_MARK_HAS_MMCO5)) return true;
  return false;
}

// The test that vela_latch_done gets in h264_stage3_done. It takes output_lock through
// h264dec_output_waiting.
bool has_output(vela_inst* inst) {
  h264_ctx* ctx = h264_ctx_of(inst);
  return ctx && h264dec_output_waiting(ctx) > 0;
}

void post_output(h264_ctx* ctx) {
  vela_latch_post(&ctx->task3, ctx->inst, H264_TASK_OUTPUT, 1, nullptr, 0);
}

// ------------------------------------------------------------ delivery

bool is_profile_intra(int profile_idc) {
  // Only half of the test: 110, 122 and 244 also stand for profiles with inter pictures, so the
  // caller requires constraint_set3_flag as well.
  switch (profile_idc) {
    case 44:
    case 86:
    case 110:
    case 122:
    case 244:
      return true;
    default:
      return false;
  }
}

void deliver(h264_ctx* ctx, h264_frame_job* job) {
  h264_frame_store* fs = job->store;
  vela_data* d =
      vela_create_data_ex(ctx->inst->module, sizeof(vela_frame_info), 0, sizeof(vela_yuv420_planes),
                          fs, h264dec_output_release, nullptr);
  if (!d) return;  // the frame is dropped; its count still counts as output
  // The buffer's own reference on the store, dropped by its release hook.
  h264_frame_store_addref(fs);
  {
    vela_spin_guard lock(&fs->lock);
    fs->shown = d;
  }
  d->type = VELA_DATA_VIDEO;
  d->sub_type = VELA_VIDEO_YUV420;
  d->time_stamp = job->time_stamp;
  h264dec_frame_info(job, static_cast<vela_frame_info*>(d->info));
  auto* planes = reinterpret_cast<vela_yuv420_planes*>(d->payload);
  uint8_t** const* view = fs->view;
  // The stride is the distance between the first two row pointers, so it includes any padding and
  // can exceed the picture width. Cr uses the Cb stride.
  planes->y_stride = static_cast<int32_t>(view[H264_FS_Y][1] - view[H264_FS_Y][0]);
  planes->uv_stride = static_cast<int32_t>(view[H264_FS_CB][1] - view[H264_FS_CB][0]);
  planes->y = view[H264_FS_Y][0];
  planes->u = view[H264_FS_CB][0];
  planes->v = view[H264_FS_CR][0];
  vela_chl_oput_data(ctx->inst->channel, d);
  // Drops the creating reference; d must not be used after this.
  vela_release_data(d);
}

}  // namespace

int h264dec_reorder_depth(const h264_sps* sps) {
  if (!sps) return H264_MAX_REORDER_DEPTH;
  if (sps->vui && sps->vui->bitstream_restriction_flag) {
    const int n = sps->vui->max_num_reorder_frames;
    return n < H264_MAX_REORDER_DEPTH ? n : H264_MAX_REORDER_DEPTH;
  }
  // Output order is decoding order (8.2.1.3); intra profiles have no
  // reordering (E.2.1).
  if (sps->pic_order_cnt_type == 2) return 0;
  if (sps->constraint_set3_flag && is_profile_intra(sps->profile_idc)) return 0;
  const h264_level_limits* level =
      h264_level_find(sps->profile_idc, sps->level_idc, sps->constraint_set3_flag);
  // Map units cover two macroblock rows when frame_mbs_only_flag is 0. For 1920x1088 coded that
  // way, 120 x 34 x 2 = 8160 macroblocks; at level 4, 32768 / 8160 gives 4 frames.
  const uint32_t frame_mbs = uint32_t{sps->pic_width_in_mbs} * sps->pic_height_in_map_units *
                             (2u - sps->frame_mbs_only_flag);
  // Also keeps a zero frame size out of the division below.
  if (!level || frame_mbs == 0) return H264_MAX_REORDER_DEPTH;
  const uint32_t frames = level->max_dpb_mbs / frame_mbs;  // A.3.1 item h: MaxDpbFrames
  return frames < H264_MAX_REORDER_DEPTH ? static_cast<int>(frames) : H264_MAX_REORDER_DEPTH;
}

void h264dec_queue_output(h264_frame_job* job) {
  h264_ctx* ctx = job->node.ctx;
  // The hold must exist before the job is queued: once the lock is dropped, task 3 may pop the job
  // and release the hold.
  h264_frame_job_hold_buffer(job);
  bool released;
  {
    vela_spin_guard lock(&ctx->output_lock);
    const int32_t before = ctx->output.count;
    if (!ctx->dec_reorder) {
      output_push(&ctx->output, job);
    } else {
      // The barrier empties the array before the new job goes in. Otherwise its restarted, smaller
      // count would sort it ahead of older frames.
      if (is_barrier(job)) release_all(ctx);
      hold_sorted(ctx, job);
      const h264_picture* first = job->pics[0];
      // The depth comes from the new frame's own parameter set. With depth 2, frames 4 and 8 held
      // and a new 2, the array becomes 2, 4, 8 and the 2 leaves at once; with depth 0 nothing
      // stays behind.
      const int depth = h264dec_reorder_depth(first ? first->sps : nullptr);
      while (ctx->reorder_count > depth) release_oldest(ctx);
    }
    released = ctx->output.count > before;
  }
  if (released) post_output(ctx);
}

void h264dec_flush_output(h264_ctx* ctx) {
  bool released;
  {
    vela_spin_guard lock(&ctx->output_lock);
    // Must be read before release_all, which leaves the count at 0.
    released = ctx->reorder_count > 0;
    release_all(ctx);
  }
  if (released) post_output(ctx);
}

int32_t h264dec_output_waiting(h264_ctx* ctx) {
  vela_spin_guard lock(&ctx->output_lock);
  return ctx->output.count;
}

int h264_stage3_ready(vela_task* task) {
  return vela_chl_oput_busy(task->inst->channel) ? 1 : 0;
}

void h264_stage3_done(vela_task* task) {
  if (h264_ctx* ctx = h264_ctx_of(task->inst))
    vela_latch_done(&ctx->task3, ctx->inst, has_output, H264_TASK_OUTPUT, 1, nullptr, 0);
}

int h264dec_stage3_run(vela_task_slice* slice) {
  h264_ctx* ctx = h264_ctx_of(slice->task->inst);
  if (!ctx) return VELA_ERR_HANDLE;
  h264_frame_job* job;
  {
    vela_spin_guard lock(&ctx->output_lock);
    // The lock covers only the pop, so creating and sending the buffer does not hold up threads
    // that queue frames.
    job = output_pop(&ctx->output);
  }
  if (!job) {
    // A run that finds the queue empty is not an error; it is only counted.
    ctx->stage3_idle_runs.fetch_add(1, std::memory_order_relaxed);
    return 0;
  }
  deliver(ctx, job);
  // Must follow deliver, which still reads the job's store, time stamp and geometry. It also runs
  // when deliver had to drop the frame.
  h264_frame_job_release_buffer(job);
  return 0;
}

void h264dec_frame_info(const h264_frame_job* job, vela_frame_info* info) {
  const h264_picture* first = job->pics[0];
  const h264_sps* sps = first ? first->sps : nullptr;
  *info = vela_frame_info{};
  if (first) {
    info->ref_mark = first->marking;
    info->ref_select = first->selection;
    info->interlaced = (first->flags & H264_PIC_FIELD) ? 1 : 0;
  }
  // This is the coded size in whole macroblocks; cropping is reported apart and not subtracted. A
  // 1080-line picture has height 1088 and, with frame_mbs_only_flag 1 and a bottom offset of 4,
  // crop_bottom 8.
  info->width = 16 * job->geometry->mb_width;
  info->height = 16 * job->geometry->mb_height;
  if (sps && sps->frame_cropping_flag) {
    // 7.4.2.1.1: CropUnitX = 2, CropUnitY = 2 x (2 - frame_mbs_only_flag) for 4:2:0.
    const int unit_y = 2 * (2 - sps->frame_mbs_only_flag);
    info->crop_left = 2 * sps->frame_crop_left_offset;
    info->crop_right = 2 * sps->frame_crop_right_offset;
    info->crop_top = unit_y * sps->frame_crop_top_offset;
    info->crop_bottom = unit_y * sps->frame_crop_bottom_offset;
  }
  info->poc_top = job->top_poc;
  info->poc_bottom = job->bottom_poc;
}

void h264dec_output_release(void* ref_data, void*) {
  h264_frame_store_unshow(static_cast<h264_frame_store*>(ref_data));
}
