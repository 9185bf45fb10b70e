#include "codec/decoder/intake.h"

#include "codec/core/output.h"
#include "codec/core/pool.h"
#include "codec/core/stages.h"

namespace {

bool has_intake_work(vela_inst* inst) {
  h264_ctx* ctx = h264_ctx_of(inst);
  return ctx && (ctx->held_nal.load(std::memory_order_acquire) || vela_fifo_count(&ctx->input) > 0);
}

}  // namespace

int32_t h264dec_queue_input(h264_ctx* ctx, vela_data* data) {
  if (vela_fifo_count(&ctx->input) >= H264DEC_INPUT_LIMIT) return VELA_FAILED;
  if (vela_fifo_push(ctx->inst, &ctx->input, data, 0) != VELA_OK)
    return H264_ERR_INSUFFICIENT_MEMORY;
  h264dec_post_intake(ctx);
  return H264_OK;
}

void h264dec_post_intake(h264_ctx* ctx) {
  vela_latch_post(&ctx->task0, ctx->inst, H264_TASK_INTAKE, 1, nullptr, 0);
}

void h264dec_intake_done(h264_ctx* ctx) {
  vela_latch_done(&ctx->task0, ctx->inst, has_intake_work, H264_TASK_INTAKE, 1, nullptr, 0);
  if (vela_fifo_count(&ctx->input) <= H264DEC_BUSY_ABOVE &&
      h264dec_output_waiting(ctx) <= H264DEC_BUSY_ABOVE)
    vela_chl_signal_ready(ctx->inst->channel);
}

// PLACEHOLDER until the decoder's front end lands: every NAL unit is taken
// and dropped, so no slice reaches task 1.
h264_slice_job* h264dec_nal_loop(h264_ctx* ctx) {
  while (vela_data* d = vela_fifo_pop(&ctx->input, nullptr)) vela_release_data(d);
  return nullptr;
}

// PLACEHOLDER until the decoder's front end lands (no picture starts before).
void h264dec_finish_picture(h264_picture* pic) {
  h264_frame_job* job = pic->job;
  if (pic->mb_finished.load(std::memory_order_acquire) >= pic->mb_total) h264dec_queue_output(job);
  h264_frame_job_release_work(job);
}
