#include "codec/core/stages.h"

#include "codec/core/geometry.h"
#include "codec/core/mb_info.h"
#include "codec/core/output.h"
#include "codec/core/param_sets.h"
#include "codec/core/pool.h"
#include "codec/core/refs.h"
#include "codec/decoder/intake.h"
#include "codec/decoder/mb_pred.h"
#include "codec/dsp/mb_ctx.h"

namespace {

constexpr uint32_t kIdcBits = H264_PIC_DEBLOCK_IDC0 | H264_PIC_DEBLOCK_IDC2;
constexpr int kScratch = static_cast<int>(H264_STAGE1_SCRATCH_BYTES);

uint32_t load_flags(h264_picture* pic) {
  return std::atomic_ref<uint32_t>(pic->flags).load(std::memory_order_acquire);
}

constexpr uint32_t kModeBits = H264_PIC_DEBLOCK_DEFERRED | H264_PIC_DEBLOCK_IN_LOOP;

// The worker context's head for one slice: its reference set's view (its own
// per-slice words and deblocking bits) with the mode bits task 0 chose for
// it. A set may serve several slices, so those travel in the job.
void load_slice_view(h264_mb_ctx* m, const h264_slice_job* job) {
  h264_mb_ctx_load_view(m, &job->set->views[0]);
  m->pic_flags = (m->pic_flags & ~kModeBits) | (job->pic_flags & kModeBits);
}

// Deblocks the rows task 1 did not with one worker context.
void run_deferred_pass(h264_ctx* ctx, h264_picture* pic, h264_mb_ctx* m) {
  h264_mb_ctx_load_view(m, &pic->views[0]);
  m->pic_flags = load_flags(pic);
  m->dblock_qp = -1;
  ctx->bindings->dblock_drivers[pic->dblock_driver](pic, m);
}

// What task 2's done does once the pass ran (or was cancelled: ran false).
void end_deferred_pass(h264_ctx* ctx, h264_picture* pic, bool ran) {
  h264_frame_job* job = pic->job;
  if (ran) ctx->bindings->finish_picture(pic);
  pic->slices_in_flight.fetch_sub(1, std::memory_order_acq_rel);
  h264_frame_job_release_work(job);
}

// The picture's deblocking pipeline before its deferred pass.
void set_up_pipeline(h264_ctx* ctx, h264_picture* pic, uint32_t flags) {
  h264_frame_job* job = pic->job;
  const h264_mb_geometry* g = job->geometry;
  pic->mb_pos = g->mb_pos;
  pic->pair_pos = g->pair_pos;
  // A bottom field's macroblocks lie on the odd information rows.
  const bool bottom = (flags & H264_PIC_FIELD) && (flags & H264_PIC_BOTTOM);
  pic->info_words = job->info->words + (bottom ? H264_MB_INFO_ROW : 0);
  pic->dblock_end.store(0, std::memory_order_relaxed);
  pic->dblock_driver = h264_dblock_driver_index(flags);
  ctx->bindings->dblock_reset(pic);
}

// Every macroblock of the picture is decoded: finish it, or deblock what
// task 1 did not first.
void picture_decoded(h264_ctx* ctx, h264_picture* pic) {
  const uint32_t flags = load_flags(pic);
  const bool filtered = flags & kIdcBits;
  if (!filtered || pic->mb_in_loop.load(std::memory_order_acquire) == pic->mb_total) {
    ctx->bindings->finish_picture(pic);
    return;
  }
  set_up_pipeline(ctx, pic, flags);
  h264_frame_job_hold_work(pic->job);
  pic->slices_in_flight.fetch_add(1, std::memory_order_acq_rel);
  if (vela_inst_post_task(ctx->inst, H264_TASK_DBLOCK, H264_DBLOCK_WORKERS, pic, kScratch) ==
      VELA_OK)
    return;
  // Never hand out a half-filtered picture: the pass runs here, alone.
  {
    vela_spin_guard lock(&ctx->dblock_lock);
    run_deferred_pass(ctx, pic, ctx->dblock_ctx);
  }
  end_deferred_pass(ctx, pic, true);
}

}  // namespace

const h264_codec_bindings h264dec_bindings = {
    h264dec_nal_loop,
    h264dec_intake_done,
    h264dec_finish_picture,
    h264_dec_slice_handlers.data(),
    h264_dblock_row_drivers.data(),
    h264_dblock_pipeline_reset,
};

h264_deblock_choice h264_choose_deblocking(uint32_t flags, int idc, int thread_records,
                                           int32_t mbs_in_loop, int32_t first_mb_in_slice) {
  const uint32_t own = idc == 0   ? uint32_t{H264_PIC_DEBLOCK_IDC0}
                       : idc == 2 ? uint32_t{H264_PIC_DEBLOCK_IDC2}
                                  : 0u;
  flags |= own;
  const int32_t first = (flags & H264_PIC_MBAFF) ? 2 * first_mb_in_slice : first_mb_in_slice;
  // The thread records include the one of callers that drive the queue.
  const bool in_loop = own && !(flags & H264_PIC_DEBLOCK_DEFERRED) && thread_records > 2 &&
                       (flags & H264_PIC_ONE_SLICE_GROUP) && mbs_in_loop == first;
  int32_t mode = 1;
  if (in_loop) {
    flags |= H264_PIC_DEBLOCK_IN_LOOP;
    mode = idc == 2 ? 2 : 0;
  } else if (!(flags & H264_PIC_DEBLOCK_IN_LOOP)) {
    flags |= H264_PIC_DEBLOCK_DEFERRED;
  }
  return {mode, flags, (flags & ~kIdcBits) | own};
}

int h264_dblock_driver_index(uint32_t flags) {
  int index = 0;
  // A picture that mixes idc 0 and idc 2 slices takes the idc-0 drivers,
  // which follow each macroblock's own slice.
  if ((flags & kIdcBits) == H264_PIC_DEBLOCK_IDC2) index += 1;
  if (flags & H264_PIC_DEBLOCK_IN_LOOP) index += 2;
  if (flags & H264_PIC_FIELD)
    index += 4;
  else if (flags & H264_PIC_MBAFF)
    index += 8;
  return index;
}

// ------------------------------------------------------------ task 0

int h264dec_stage0_ready(vela_task* task) {
  h264_ctx* ctx = h264_ctx_of(task->inst);
  if (!ctx) return 0;
  // A slice of the next picture waits until the current one has no slice in
  // flight (its end is decided then).
  h264_picture* cur = ctx->current.load(std::memory_order_acquire);
  if (cur && cur->slices_in_flight.load(std::memory_order_acquire) > 0 &&
      ctx->held_nal.load(std::memory_order_acquire))
    return 1;
  return h264dec_output_waiting(ctx) > H264DEC_BUSY_ABOVE ? 1 : 0;
}

int h264dec_stage0_run(vela_task_slice* slice) {
  h264_ctx* ctx = h264_ctx_of(slice->task->inst);
  if (!ctx) return VELA_ERR_HANDLE;
  h264_slice_job* job = ctx->bindings->next_slice(ctx);
  if (!job) return 0;
  h264_picture* pic = job->picture;
  const h264_deblock_choice c =
      h264_choose_deblocking(load_flags(pic), job->slice_header->disable_deblocking_filter_idc,
                             ctx->inst->queue->thread_count.load(std::memory_order_relaxed),
                             pic->mb_in_loop.load(std::memory_order_acquire), job->first_mb);
  // The choice belongs to the binding: a finisher reads the flags. A picture
  // whose finishing has begun keeps them (the slice joins nothing).
  if (h264dec_begin_binding(pic)) {
    std::atomic_ref<uint32_t>(pic->flags).store(c.pic_flags, std::memory_order_release);
    h264dec_end_binding(pic);
  }
  job->pic_flags = c.slice_flags;
  job->in_loop = c.mode != 1;
  job->slice_kind = c.mode + h264dec_slice_kind(job);
  h264_slice_job_rewind(job);
  if (vela_inst_post_task(ctx->inst, H264_TASK_SLICE, H264DEC_SLICE_WORKERS, job, kScratch) ==
      VELA_OK)
    return 0;
  // The picture never reaches its total; the next picture start deals with it.
  pic->slices_in_flight.fetch_sub(1, std::memory_order_acq_rel);
  h264_slice_job_put(job);
  return VELA_FAILED;
}

void h264dec_stage0_done(vela_task* task) {
  if (h264_ctx* ctx = h264_ctx_of(task->inst)) ctx->bindings->intake_done(ctx);
}

// ------------------------------------------------------------ task 1

int h264dec_stage1_run(vela_task_slice* slice) {
  h264_ctx* ctx = h264_ctx_of(slice->task->inst);
  if (!ctx) return VELA_ERR_HANDLE;
  auto* job = static_cast<h264_slice_job*>(slice->task->arg);
  // A worker that comes after the slice ended has nothing to do.
  if (job->end_word.load(std::memory_order_acquire)) return 0;
  auto* m = reinterpret_cast<h264_mb_ctx*>(slice->scratch);
  load_slice_view(m, job);
  // Temporal-direct scalings cached by this worker belong to an earlier
  // slice's tables (pooled, so even an equal address may be another table).
  h264dec_direct_cache_clear(m);
  m->entropy = &job->entropy;
  // A P slice's motion compensation reads list 0's first entry unless a
  // partition names another.
  if (job->set->slice_type == 0) m->ref = &m->ref_table->planes[0];
  m->pred2 = m->scratch + 16;
  m->dblock_qp = -1;
  m->qp_sum = 0;
  ctx->bindings->slice_handlers[job->slice_kind](job, m);
  return 0;
}

void h264dec_stage1_done(vela_task* task) {
  auto* job = static_cast<h264_slice_job*>(task->arg);
  h264_ctx* ctx = job->node.ctx;
  h264_picture* pic = job->picture;
  const int32_t n = job->mbs_done.load(std::memory_order_acquire);
  if (task->slice_count > 0 && n > 0) {
    if (job->in_loop) pic->mb_in_loop.fetch_add(n, std::memory_order_acq_rel);
    // The addition that completes the count is made once, by one done.
    if (pic->mb_finished.fetch_add(n, std::memory_order_acq_rel) + n == pic->mb_total)
      picture_decoded(ctx, pic);
  }
  pic->slices_in_flight.fetch_sub(1, std::memory_order_acq_rel);
  h264_slice_job_put(job);
}

// ------------------------------------------------------------ task 2

int h264_stage2_run(vela_task_slice* slice) {
  h264_ctx* ctx = h264_ctx_of(slice->task->inst);
  if (!ctx) return VELA_ERR_HANDLE;
  auto* pic = static_cast<h264_picture*>(slice->task->arg);
  // The other worker finished every row already.
  if (pic->dblock_end.load(std::memory_order_acquire)) return 0;
  run_deferred_pass(ctx, pic, reinterpret_cast<h264_mb_ctx*>(slice->scratch));
  return 0;
}

void h264dec_stage2_done(vela_task* task) {
  auto* pic = static_cast<h264_picture*>(task->arg);
  // A cancelled pass leaves the picture unfinished.
  end_deferred_pass(pic->node.ctx, pic, task->slice_count > 0);
}
