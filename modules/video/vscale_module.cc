// "video.scale": the scaler as a module of the runtime. One input channel, one
// task type; inputs wait in the context's own queue (nodes of its own, so a
// buffer may wait in other modules' queues too) and one posted task scales
// all of them in order.
#include "modules/video/vscale.h"

namespace {

constexpr int kBusyQueued = 5;
constexpr int kMaxQueued = 128;

vscale_ctx* ctx_of(vela_inst* inst) {
  auto* ctx = inst ? static_cast<vscale_ctx*>(inst->state) : nullptr;
  return ctx && ctx->inst == inst ? ctx : nullptr;
}

bool has_input(vela_inst* inst) {
  vscale_ctx* ctx = ctx_of(inst);
  return ctx && vela_fifo_count(&ctx->queue) > 0;
}

int read_int(vela_params* params, const char* key, int dflt) {
  int v = dflt;
  vela_get_param_int(params, key, &v, dflt);  // a missing or bad key leaves the default
  return v;
}

int vscale_create_inst(vela_inst* inst, vela_params* params) {
  vscale_ctx* ctx = nullptr;
  const int r =
      vscale_create(inst, read_int(params, "vscale.width", 0), read_int(params, "vscale.height", 0),
                    read_int(params, "vscale.force_copy", 0), &ctx);
  if (r == 0) inst->state = ctx;
  return r;
}

void vscale_destroy_inst(vela_inst* inst) {
  vscale_ctx* ctx = ctx_of(inst);
  if (!ctx) return;
  vela_fifo_clear(inst, &ctx->queue);
  inst->state = nullptr;
  vscale_destroy(ctx);
}

int vscale_modify_inst(vela_inst* inst, vela_params* params) {
  vscale_ctx* ctx = ctx_of(inst);
  if (!ctx) return VSCALE_ERR_HANDLE;
  const int width = read_int(params, "vscale.width", ctx->width);
  const int height = read_int(params, "vscale.height", ctx->height);
  if (!vscale_size_ok(width) || !vscale_size_ok(height)) return VSCALE_ERR_PARAMS;
  vscale_set_size(ctx, width, height, read_int(params, "vscale.force_copy", ctx->force_copy));
  return 0;
}

const char* vscale_err_desc(int code) {
  switch (code) {
    case VSCALE_ERR_NO_MEMORY:
      return "vscale: insufficient memory error.";
    case VSCALE_ERR_DATA_TYPE:
      return "vscale: invalid data type error.";
    case VSCALE_ERR_PARAMS:
      return "vscale: invalid parameters error.";
    case VSCALE_ERR_DATA:
      return "vscale: invalid data error.";
    default:
      return "vscale: unknown error.";
  }
}

int vscale_iput_data_ready(vela_chl* chl) {
  vscale_ctx* ctx = ctx_of(chl->inst);
  if (!ctx) return VSCALE_ERR_HANDLE;
  if (vela_fifo_count(&ctx->queue) >= kBusyQueued) return 1;
  return vela_chl_oput_busy(chl->inst->channel);
}

// A frame the scaler would refuse is refused here, before a reference is
// taken, so that the host learns why.
int vscale_iput_data(vela_chl* chl, vela_data* data) {
  vscale_ctx* ctx = ctx_of(chl->inst);
  if (!ctx) return VSCALE_ERR_HANDLE;
  if (const int rc = vscale_check_frame(data); rc != 0) return rc;
  if (vela_fifo_count(&ctx->queue) >= kMaxQueued) return -1;
  if (vela_fifo_push(ctx->inst, &ctx->queue, data, 0) != 0) return VSCALE_ERR_NO_MEMORY;
  vela_latch_post(&ctx->posted, ctx->inst, 0, 1, nullptr, 0);
  return 0;
}

// Scales every queued input, also those that arrive meanwhile; a failure (no
// memory) is dropped and counted. No lock is held while scaling.
int vscale_task_run(vela_task_slice* slice) {
  vela_inst* inst = slice->task->inst;
  vscale_ctx* ctx = ctx_of(inst);
  if (!ctx) return 0;
  vela_chl* chl = inst->channel;
  while (vela_data* in = vela_fifo_pop(&ctx->queue, nullptr)) {
    vela_data* out = nullptr;
    if (vscale_scale_frame(ctx, in, &out) == 0) {
      vela_chl_oput_data(chl, out);
      vela_release_data(out);
    } else {
      ctx->dropped.fetch_add(1, std::memory_order_relaxed);
    }
    vela_release_data(in);
  }
  if (vela_fifo_count(&ctx->queue) < kBusyQueued && vela_chl_oput_busy(chl) == 0)
    vela_chl_signal_ready(chl);
  return 0;
}

void vscale_task_done(vela_task* task) {
  vscale_ctx* ctx = ctx_of(task->inst);
  if (!ctx) return;
  vela_latch_done(&ctx->posted, ctx->inst, has_input, 0, 1, nullptr, 0);
}

constexpr vela_module_desc vscale_module_desc = {
    1,
    vscale_create_inst,
    vscale_destroy_inst,
    vscale_modify_inst,
    vscale_err_desc,
    nullptr,
    nullptr,
    nullptr,
    vscale_iput_data_ready,
    vscale_iput_data,
    nullptr,
};
constexpr vela_task_desc vscale_task_desc = {0, nullptr, vscale_task_done, vscale_task_run};

}  // namespace

int vscale_get_dropped(vela_inst* inst, uint64_t* dropped) {
  if (!vela_inst_valid(inst) || !inst->type || inst->type->desc.iput_data != vscale_iput_data ||
      !dropped)
    return VSCALE_ERR_HANDLE;
  vscale_ctx* ctx = ctx_of(inst);
  if (!ctx) return VSCALE_ERR_HANDLE;
  *dropped = ctx->dropped.load(std::memory_order_relaxed);
  return 0;
}

int vscale_module_init(vela_module* module) {
  return vela_register_module(module, "video.scale", &vscale_module_desc, &vscale_task_desc, 1);
}
