/*
 * Runs the decoder instance's life: create builds an h264_ctx and stores it in inst->state, and
 * the other instance operations fetch it back through h264_ctx_of. Input takes H.264 NAL units and
 * hands them to the intake queue, while the ready test reports back-pressure from both the input
 * fifo and the pictures waiting for output. The two settings are read at creation and can be
 * changed by a modify, which may also flush held-back output.
 */
#include "codec/core/dec_module.h"

#include "codec/core/h264_ctx.h"
#include "codec/core/output.h"
#include "codec/core/stages.h"
#include "codec/decoder/intake.h"
#include "codec/dsp/mb_ctx.h"
#include "vela/h264dec.h"

// The operations below return H264_ERR_ values unconverted, so they must equal the H264DEC_ERR_
// values of the host's header.
static_assert(int{H264DEC_ERR_DATA_TYPE} == int{H264_ERR_INVALID_DATA_TYPE});
static_assert(int{H264DEC_ERR_NO_MEMORY} == int{H264_ERR_INSUFFICIENT_MEMORY});
static_assert(int{H264DEC_ERR_NO_EVENT} == int{H264_ERR_NO_EVENT_HANDLE});

namespace {

// The key's value forced to 0/1; a missing or malformed value keeps dflt.
int32_t read_flag(vela_params* params, const char* key, int32_t dflt) {
  int v = dflt;
  vela_get_param_int(params, key, &v, dflt);
  return v != 0 ? 1 : 0;
}

}  // namespace

int h264dec_create(vela_inst* inst, vela_params* params) {
  h264_ctx* ctx = h264_ctx_create(inst, h264_allocator{inst->queue->alloc_fn, inst->queue->free_fn},
                                  H264_KIND_DECODER);
  if (!ctx) return H264_ERR_INSUFFICIENT_MEMORY;
  ctx->bindings = &h264dec_bindings;
  // The work context of a deferred pass that cannot be posted: made now, so
  // that finishing a picture never fails for memory.
  ctx->dblock_ctx_raw = h264_ctx_alloc(ctx, sizeof(h264_mb_ctx) + 64);
  if (!ctx->dblock_ctx_raw) {
    // inst->state is not set yet, so the half-built context has to be released here.
    h264_ctx_destroy(ctx);
    return H264_ERR_INSUFFICIENT_MEMORY;
  }
  const auto raw = reinterpret_cast<uintptr_t>(ctx->dblock_ctx_raw);
  // Rounds up to a 64-byte boundary: a raw address of 0x1010 becomes 0x1040. At most 63 bytes are
  // skipped, which the 64 extra allocated bytes cover.
  ctx->dblock_ctx = reinterpret_cast<h264_mb_ctx*>((raw + 63) & ~uintptr_t{63});
  ctx->dec_reorder = read_flag(params, H264DEC_KEY_REORDER, 1);
  ctx->dec_oput_error = read_flag(params, H264DEC_KEY_OPUT_ERROR, 0);
  h264dec_intake_init(ctx);
  inst->state = ctx;
  return H264_OK;
}

void h264dec_destroy(vela_inst* inst) {
  h264_ctx* ctx = h264_ctx_of(inst);
  if (!ctx) return;
  // Cleared first so that the instance does not keep a pointer to a freed context.
  inst->state = nullptr;
  h264_ctx_destroy(ctx);
}

int h264dec_modify(vela_inst* inst, vela_params* params) {
  h264_ctx* ctx = h264_ctx_of(inst);
  if (!ctx) return VELA_ERR_HANDLE;
  // No task of the instance runs during a modify: plain stores suffice.
  const int32_t reorder = read_flag(params, H264DEC_KEY_REORDER, ctx->dec_reorder);
  // The current value is the default, so a key left out of params keeps its setting.
  ctx->dec_oput_error = read_flag(params, H264DEC_KEY_OPUT_ERROR, ctx->dec_oput_error);
  ctx->dec_reorder = reorder;
  // Runs on each modify that leaves reordering off, not just on a change from 1 to 0.
  if (!reorder) h264dec_flush_output(ctx);
  return H264_OK;
}

int h264dec_input_ready(vela_chl* chl) {
  h264_ctx* ctx = h264_ctx_of(chl->inst);
  if (!ctx) return VELA_ERR_HANDLE;
  // 1 means busy: either count alone is enough, and a count equal to H264DEC_BUSY_ABOVE still
  // passes as not busy.
  return vela_fifo_count(&ctx->input) > H264DEC_BUSY_ABOVE ||
                 h264dec_output_waiting(ctx) > H264DEC_BUSY_ABOVE
             ? 1
             : 0;
}

int h264dec_input_data(vela_chl* chl, vela_data* data) {
  h264_ctx* ctx = h264_ctx_of(chl->inst);
  if (!ctx) return VELA_ERR_HANDLE;
  if (data->type != VELA_DATA_H264 || data->sub_type != VELA_H264_NAL)
    return H264_ERR_INVALID_DATA_TYPE;
  return h264dec_queue_input(ctx, data);
}

int h264dec_input_event(vela_chl*, const char*, vela_params*) {
  return H264_ERR_NO_EVENT_HANDLE;
}
