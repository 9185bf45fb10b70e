// "video.format": the direct functions and the module operations. The pixel
// work is vfmt_convert's (vfmt_convert.cc).
#include "modules/video/vfmt.h"

#include <new>

#include "modules/video/vfmt_convert.h"
#include "modules/video/vfmt_kernels.h"

namespace {

// Zero passes along with even widths up to the limit: 4096 is accepted, 4095 fails on its low bit
// and 4098 on the limit.
bool line_width_ok(int lw) {
  return lw <= 4096 && (lw & 1) == 0;
}

// The context of an instance, or NULL when it has none of this module.
vfmt_ctx* ctx_of(vela_inst* inst) {
  auto* ctx = static_cast<vfmt_ctx*>(inst ? inst->state : nullptr);
  // vfmt_create sets the back pointer, so a context counts only for the very instance it was made
  // for.
  return ctx && ctx->inst == inst ? ctx : nullptr;
}

// Three separate relaxed loads: each value is whole, but nothing here ties them together as one
// set. The copy keeps a conversion on the same settings from start to end.
vfmt_target target_of(const vfmt_ctx* ctx) {
  return {ctx->sub_type.load(std::memory_order_relaxed),
          ctx->line_width.load(std::memory_order_relaxed),
          ctx->force_copy.load(std::memory_order_relaxed)};
}

int convert_with(vfmt_ctx* ctx, vela_data* in, vela_data** out) {
  const vfmt_target t = target_of(ctx);
  return vfmt_convert(ctx->inst->module, &t, in, out);
}

int vfmt_create_inst(vela_inst* inst, vela_params* params) {
  // The type has no usable default: left at -1, it fails the range check in vfmt_create.
  int sub_type = -1, line_width = 0, force_copy = 0;
  vela_get_param_int(params, "vfmt.sub_type", &sub_type, -1);
  vela_get_param_int(params, "vfmt.line_width", &line_width, 0);
  vela_get_param_int(params, "vfmt.force_copy", &force_copy, 0);
  vfmt_ctx* ctx = nullptr;
  const int rc = vfmt_create(inst, sub_type, line_width, force_copy, &ctx);
  // Attached only on success, so after a failed create the other operations don't find a context
  // through ctx_of.
  if (rc == VFMT_OK) inst->state = ctx;
  return rc;
}

void vfmt_destroy_inst(vela_inst* inst) {
  vfmt_ctx* ctx = ctx_of(inst);
  if (!ctx) return;
  // Cleared before the context is freed, so ctx_of returns NULL from here on instead of a dangling
  // pointer.
  inst->state = nullptr;
  vfmt_destroy(ctx);
}

// The runtime keeps the instance's task from running meanwhile, so the next
// conversion sees all three values together.
int vfmt_modify_inst(vela_inst* inst, vela_params* params) {
  vfmt_ctx* ctx = ctx_of(inst);
  if (!ctx) return VELA_ERR_HANDLE;
  int sub_type = ctx->sub_type, line_width = ctx->line_width;
  vela_get_param_int(params, "vfmt.sub_type", &sub_type, ctx->sub_type);
  // The unsigned cast turns a negative type into a huge value, so one comparison checks both ends.
  if (static_cast<unsigned>(sub_type) > VELA_VIDEO_RGB565) return VFMT_ERR_PARAMS;
  vela_get_param_int(params, "vfmt.line_width", &line_width, ctx->line_width);
  if (!line_width_ok(line_width)) return VFMT_ERR_PARAMS;
  int force_copy = ctx->force_copy;
  vela_get_param_int(params, "vfmt.force_copy", &force_copy, force_copy);
  // The stores start only after every check has passed; a rejected call leaves all three settings
  // as they were.
  ctx->force_copy = force_copy;
  ctx->sub_type = sub_type;
  // YUV420 forgets the width: after 640, a switch to YUV420 stores 0, and a later switch to RGB565
  // without a width starts from that 0.
  ctx->line_width = sub_type == VELA_VIDEO_YUV420 ? 0 : line_width;
  return VFMT_OK;
}

int vfmt_iput_data_ready(vela_chl* chl) {
  vfmt_ctx* ctx = ctx_of(chl->inst);
  if (!ctx) return VELA_ERR_HANDLE;
  // Nonzero means busy. A backlog answers first; otherwise the answer is that of the output
  // channel.
  if (vela_fifo_count(&ctx->queue) >= VFMT_BUSY_QUEUED) return 1;
  return vela_chl_oput_busy(ctx->inst->channel);
}

// A frame the conversion would refuse is refused here, before a reference is
// taken, so that the host learns why.
int vfmt_iput_data(vela_chl* chl, vela_data* data) {
  vfmt_ctx* ctx = ctx_of(chl->inst);
  if (!ctx) return VELA_ERR_HANDLE;
  if (data->type != VELA_DATA_VIDEO) return VFMT_ERR_DATA_TYPE;
  const vfmt_target t = target_of(ctx);
  if (const int rc = vfmt_check(&t, data); rc != VFMT_OK) return rc;
  // The hard limit, checked apart from the busy answer above, for a host that sends without
  // asking.
  if (vela_fifo_count(&ctx->queue) >= VFMT_MAX_QUEUED) return VELA_FAILED;
  if (vela_fifo_push(ctx->inst, &ctx->queue, data, 0) != VELA_OK) return VFMT_ERR_NO_MEMORY;
  // Posted after the push, so that a run started by it finds the frame in the queue.
  vela_latch_post(&ctx->posted, ctx->inst, 0, 1, nullptr, 0);
  return VFMT_OK;
}

// Converts every queued input, also those that arrive meanwhile. A
// conversion that fails (no memory, or settings changed since the input call)
// is dropped and counted.
int vfmt_task_run(vela_task_slice* slice) {
  vela_inst* inst = slice->task->inst;
  vfmt_ctx* ctx = ctx_of(inst);
  if (!ctx) return VELA_OK;
  while (vela_data* in = vela_fifo_pop(&ctx->queue, nullptr)) {
    vela_data* out = nullptr;
    if (convert_with(ctx, in, &out) == VFMT_OK) {
      vela_chl_oput_data(inst->channel, out);
      // Gives up this function's own reference once the output has been handed on.
      vela_release_data(out);
    } else {
      ctx->dropped.fetch_add(1, std::memory_order_relaxed);
    }
    // Reached on success and failure alike: the reference popped from the queue is dropped exactly
    // once.
    vela_release_data(in);
  }
  // The same two conditions under which vfmt_iput_data_ready answers 0, so the signal and a
  // following query agree.
  if (ctx_of(inst) && vela_fifo_count(&ctx->queue) < VFMT_BUSY_QUEUED &&
      vela_chl_oput_busy(inst->channel) == 0)
    vela_chl_signal_ready(inst->channel);
  return VELA_OK;
}

bool has_queued_input(vela_inst* inst) {
  vfmt_ctx* ctx = ctx_of(inst);
  return ctx && vela_fifo_count(&ctx->queue) > 0;
}

void vfmt_task_done(vela_task* task) {
  vfmt_ctx* ctx = ctx_of(task->inst);
  if (!ctx) return;
  // The predicate lets the latch look at the queue itself, where a frame pushed after the run's
  // last empty pop still shows.
  vela_latch_done(&ctx->posted, task->inst, has_queued_input, 0, 1, nullptr, 0);
}

constexpr vela_module_desc vfmt_module_desc = {
    1,       vfmt_create_inst, vfmt_destroy_inst,    vfmt_modify_inst, vfmt_err_desc, nullptr,
    nullptr, nullptr,          vfmt_iput_data_ready, vfmt_iput_data,   nullptr};
constexpr vela_task_desc vfmt_task_desc = {0, nullptr, vfmt_task_done, vfmt_task_run};

}  // namespace

const char* vfmt_err_desc(int code) {
  switch (code) {
    case VFMT_ERR_NO_MEMORY:
      return "vfmt: insufficient memory error.";
    case VFMT_ERR_DATA_TYPE:
      return "vfmt: invalid data type error.";
    case VFMT_ERR_UNSUPPORTED:
      return "vfmt: not support data type error.";
    case VFMT_ERR_PARAMS:
      return "vfmt: invalid parameters error.";
    case VFMT_ERR_DATA:
      return "vfmt: invalid data error.";
    case VFMT_ERR_ALIGN:
      return "vfmt: memory align error.";
    default:
      return "vfmt: unknown error.";
  }
}

int vfmt_module_init(vela_module* m) {
  return vela_register_module(m, "video.format", &vfmt_module_desc, &vfmt_task_desc, 1);
}

int vfmt_create(vela_inst* inst, int sub_type, int line_width, int force_copy, vfmt_ctx** out) {
  vfmt_init_once();
  if (!vela_inst_valid(inst)) return VELA_ERR_HANDLE;
  if (!out || static_cast<unsigned>(sub_type) > VELA_VIDEO_RGB565 || !line_width_ok(line_width))
    return VFMT_ERR_PARAMS;
  void* block = vela_inst_alloc(inst, sizeof(vfmt_ctx));
  if (!block) return VFMT_ERR_NO_MEMORY;
  // The block is raw memory, so the context is constructed in place; vfmt_destroy mirrors this
  // with an explicit destructor call and vela_inst_free.
  vfmt_ctx* ctx = new (block) vfmt_ctx{};
  ctx->inst = inst;
  ctx->sub_type = sub_type;
  ctx->line_width = sub_type == VELA_VIDEO_YUV420 ? 0 : line_width;
  ctx->force_copy = force_copy;
  *out = ctx;
  return VFMT_OK;
}

void vfmt_destroy(vfmt_ctx* ctx) {
  if (!ctx) return;
  // Saved first, because freeing the block needs the instance after the context has been
  // destroyed.
  vela_inst* inst = ctx->inst;
  vela_fifo_clear(inst, &ctx->queue);
  ctx->~vfmt_ctx();
  vela_inst_free(inst, ctx);
}

int vfmt_get_dropped(vela_inst* inst, uint64_t* dropped) {
  // The input handler identifies the module. This must precede ctx_of, which casts the state and
  // would misread another module's.
  if (!vela_inst_valid(inst) || !inst->type || inst->type->desc.iput_data != vfmt_iput_data ||
      !dropped)
    return VELA_ERR_HANDLE;
  vfmt_ctx* ctx = ctx_of(inst);
  if (!ctx) return VELA_ERR_HANDLE;
  *dropped = ctx->dropped.load(std::memory_order_relaxed);
  return VFMT_OK;
}

int vfmt_format(vfmt_ctx* ctx, vela_data* in, vela_data** out) {
  // Cleared before the checks, so a refused call leaves no stale pointer. The conversion runs in
  // the caller's thread, past the queue, and a failure is returned rather than counted as dropped.
  if (out) *out = nullptr;
  if (!ctx || !out || !vela_data_valid(in)) return VELA_ERR_HANDLE;
  return convert_with(ctx, in, out);
}
