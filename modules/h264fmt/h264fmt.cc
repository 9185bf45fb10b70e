// The "h264.format" module: keys, input queue, task and dispatcher.
#include "modules/h264fmt/h264fmt.h"

#include <algorithm>
#include <new>

namespace {

// A context counts only if it points back at the instance that holds it. Before creation sets the
// state and after destruction clears it the answer is null, which the entry points turn into
// VELA_ERR_HANDLE.
h264fmt_ctx* ctx_of(vela_inst* inst) {
  auto* ctx = static_cast<h264fmt_ctx*>(inst->state);
  return ctx && ctx->inst == inst ? ctx : nullptr;
}

int clamp_payload_size(int size) {
  return std::clamp(size, H264FMT_PAYLOAD_SIZE_MIN, H264FMT_PAYLOAD_SIZE_MAX);
}

// With sizes clamped to 256..1460 this gives 240..1444, so the cutter's `limit - 2`, which makes
// room for the two FU-A bytes, cannot wrap.
size_t packet_limit(const h264fmt_ctx* ctx) {
  return static_cast<size_t>(ctx->payload_size - 16);
}

int check_target(int target) {
  if (target >= VELA_H264_NAL && target <= VELA_H264_RTP) return 0;
  return target == 3 ? H264FMT_ERR_NOT_SUPPORT : H264FMT_ERR_PARAMS;
}

// All three converters are reset whatever the target is, because a modify can change the target
// while the depacketiser still lists fragments of an unfinished unit.
void release_all(h264fmt_ctx* ctx) {
  vela_fifo_clear(ctx->inst, &ctx->queue);
  h264fmt_annexb_split_reset(&ctx->splitter);
  h264fmt_rtp_pack_reset(&ctx->packetiser);
  h264fmt_rtp_unpack_reset(&ctx->depacketiser);
}

vela_chl* channel(h264fmt_ctx* ctx) {
  return ctx->inst->channel;
}

// Gives up the one reference that came with the buffer from a conversion, so a caller must not
// touch `out` afterwards. Do not use it for a task input, whose reference h264fmt_task_run drops.
void emit(h264fmt_ctx* ctx, vela_data* out) {
  vela_chl_oput_data(channel(ctx), out);
  vela_release_data(out);
}

// The intermediate joins the tail of the queue and is converted in the same
// run of the task; refused at the queue limit, it is lost.
void feed_back(h264fmt_ctx* ctx, vela_data* out) {
  h264fmt_iput_data(channel(ctx), out);
  vela_release_data(out);
}

vela_module* runtime_of(h264fmt_ctx* ctx) {
  return ctx->inst->module;
}

// An input pushed after the run's last pop, while the latch is still set, posts no task of its
// own. The end of the task therefore needs this second look at the queue.
bool has_work(vela_inst* inst) {
  h264fmt_ctx* ctx = ctx_of(inst);
  return ctx && vela_fifo_count(&ctx->queue) > 0;
}

}  // namespace

const vela_module_desc h264fmt_module_desc = {
    1,                        // task_count
    h264fmt_create_inst,      // create_inst
    h264fmt_destroy_inst,     // destroy_inst
    h264fmt_modify_inst,      // modify_inst
    h264fmt_err_desc,         // err_desc
    nullptr,                  // create_chl
    nullptr,                  // destroy_chl
    nullptr,                  // modify_chl
    h264fmt_iput_data_ready,  // iput_data_ready
    h264fmt_iput_data,        // iput_data
    nullptr,                  // iput_evnt
};

const vela_task_desc h264fmt_task_desc = {0, nullptr, h264fmt_task_done, h264fmt_task_run};

int h264fmt_module_init(vela_module* module) {
  return vela_register_module(module, "h264.format", &h264fmt_module_desc, &h264fmt_task_desc, 1);
}

const char* h264fmt_err_desc(int code) {
  switch (code) {
    case H264FMT_ERR_NO_MEMORY:
      return "h264fmt: insufficient memory error.";
    case H264FMT_ERR_DATA_TYPE:
      return "h264fmt: invalid data type error.";
    case H264FMT_ERR_NOT_SUPPORT:
      return "h264fmt: not support data type error.";
    case H264FMT_ERR_PARAMS:
      return "h264fmt: invalid parameters error.";
    case H264FMT_ERR_DATA:
      return "h264fmt: invalid data error.";
    default:
      return "h264fmt: unknown error.";
  }
}

int h264fmt_create_inst(vela_inst* inst, vela_params* params) {
  void* mem = vela_inst_alloc(inst, sizeof(h264fmt_ctx));
  if (!mem) return H264FMT_ERR_NO_MEMORY;
  // The braces start the queue, latch and converters empty, and the back pointer follows at once.
  // h264fmt_destroy_inst depends on both when the target check below fails.
  auto* ctx = new (mem) h264fmt_ctx{};
  ctx->inst = inst;
  inst->state = ctx;
  int target = -1;
  int size = H264FMT_PAYLOAD_SIZE_DEFAULT;
  vela_get_param_int(params, H264FMT_KEY_SUB_TYPE, &target, -1);
  vela_get_param_int(params, H264FMT_KEY_PAYLOAD_SIZE, &size, H264FMT_PAYLOAD_SIZE_DEFAULT);
  ctx->payload_size = clamp_payload_size(size);
  ctx->packetiser.cut.limit = packet_limit(ctx);
  ctx->depacketiser.alloc_fn = inst->queue->alloc_fn;
  ctx->depacketiser.free_fn = inst->queue->free_fn;
  const int r = check_target(target);
  if (r != 0) {
    h264fmt_destroy_inst(inst);
    return r;
  }
  ctx->sub_type = target;
  return 0;
}

// Order matters: the queue and the converters are emptied while the context and its allocators
// still exist, and the state is cleared before the memory goes. A second call finds no context and
// does nothing. The explicit destructor call pairs with the placement new in creation.
void h264fmt_destroy_inst(vela_inst* inst) {
  h264fmt_ctx* ctx = ctx_of(inst);
  if (!ctx) return;
  release_all(ctx);
  inst->state = nullptr;
  ctx->~h264fmt_ctx();
  vela_inst_free(inst, ctx);
}

int h264fmt_modify_inst(vela_inst* inst, vela_params* params) {
  h264fmt_ctx* ctx = ctx_of(inst);
  if (!ctx) return VELA_ERR_HANDLE;
  // The current values serve as defaults, so a key left out of the parameters keeps its setting.
  int target = ctx->sub_type;
  int size = ctx->payload_size;
  vela_get_param_int(params, H264FMT_KEY_SUB_TYPE, &target, ctx->sub_type);
  vela_get_param_int(params, H264FMT_KEY_PAYLOAD_SIZE, &size, ctx->payload_size);
  ctx->payload_size = clamp_payload_size(size);
  const int r = check_target(target);
  if (r != 0) return r;  // target and packet limit stay as they were
  ctx->sub_type = target;
  ctx->packetiser.cut.limit = packet_limit(ctx);
  return 0;
}

// A soft limit: from 5 queued inputs it answers 1, yet h264fmt_iput_data goes on accepting until
// 2048 are waiting. Below 5 the answer is that of the receiving side.
int h264fmt_iput_data_ready(vela_chl* chl) {
  h264fmt_ctx* ctx = ctx_of(chl->inst);
  if (!ctx) return VELA_ERR_HANDLE;
  if (vela_fifo_count(&ctx->queue) >= h264fmt_queue_busy) return 1;
  return vela_chl_oput_busy(channel(ctx));
}

int h264fmt_iput_data(vela_chl* chl, vela_data* data) {
  h264fmt_ctx* ctx = ctx_of(chl->inst);
  if (!ctx) return VELA_ERR_HANDLE;
  // Sub-type 3 is let through here only to get its own error on the next check; anything outside
  // 0..3 is a wrong type.
  if (data->type != VELA_DATA_H264 || data->sub_type < 0 || data->sub_type > 3)
    return H264FMT_ERR_DATA_TYPE;
  if (data->sub_type == 3) return H264FMT_ERR_NOT_SUPPORT;
  if (vela_fifo_count(&ctx->queue) >= h264fmt_queue_limit) return VELA_FAILED;
  // The push comes before the post, so the posted task finds the input in the queue. Refused
  // inputs return earlier and never reach the latch.
  if (vela_fifo_push(ctx->inst, &ctx->queue, data, 0) != 0) return H264FMT_ERR_NO_MEMORY;
  h264fmt_post_once(ctx);
  return 0;
}

void h264fmt_post_once(h264fmt_ctx* ctx) {
  vela_latch_post(&ctx->posted, ctx->inst, 0, 1, nullptr, 0);
}

int h264fmt_task_run(vela_task_slice* slice) {
  h264fmt_ctx* ctx = ctx_of(slice->task->inst);
  if (!ctx) return VELA_ERR_HANDLE;
  // The loop also drains intermediates that h264fmt_convert puts back during the run. The popped
  // reference is dropped here, whatever the conversion did, so h264fmt_convert must not release
  // its input.
  while (vela_data* input = vela_fifo_pop(&ctx->queue, nullptr)) {
    h264fmt_convert(input, ctx);
    vela_release_data(input);
  }
  // These are the two conditions of h264fmt_iput_data_ready, so ready is signalled only when that
  // test would have answered 0 at this point.
  if (vela_fifo_count(&ctx->queue) < h264fmt_queue_busy && vela_chl_oput_busy(channel(ctx)) == 0) {
    vela_chl_signal_ready(channel(ctx));
  }
  return 0;
}

void h264fmt_task_done(vela_task* task) {
  if (h264fmt_ctx* ctx = ctx_of(task->inst))
    vela_latch_done(&ctx->posted, ctx->inst, has_work, 0, 1, nullptr, 0);
}

// Two pairs need two rounds through the queue: NAL to RTP and RTP to NAL, both by way of Annex B.
// With units N1 and N2 queued for RTP, the queue goes N1 N2, then N2 A1, then A1 A2, and the
// packets leave in input order. The target is read anew for each input, so an intermediate follows
// the target in force when it is popped.
void h264fmt_convert(vela_data* input, h264fmt_ctx* ctx) {
  vela_module* m = runtime_of(ctx);
  const int from = input->sub_type;
  const int to = ctx->sub_type;
  if (from == to) {
    // The input goes out as it is, without emit(), which would drop the reference that
    // h264fmt_task_run still has to release.
    vela_chl_oput_data(channel(ctx), input);
    return;
  }
  switch (from) {
    case VELA_H264_NAL:
      // An empty unit or a lack of memory gives NULL, and the input then ends here without output
      // or error.
      if (vela_data* out = h264fmt_nal_to_annexb(input, m)) {
        if (to == VELA_H264_ANNEXB)
          emit(ctx, out);
        else
          feed_back(ctx, out);
      }
      return;
    case VELA_H264_ANNEXB:
      if (to == VELA_H264_NAL) {
        // Begin and next share the splitter in the context, so one input is split to its end
        // before another begins.
        for (vela_data* out = h264fmt_annexb_split_begin(input, &ctx->splitter, m); out;
             out = h264fmt_annexb_split_next(&ctx->splitter, m)) {
          emit(ctx, out);
        }
      } else {
        for (vela_data* out = h264fmt_rtp_pack_begin(input, m, &ctx->packetiser); out;
             out = h264fmt_rtp_pack_next(&ctx->packetiser, m)) {
          emit(ctx, out);
        }
      }
      return;
    case VELA_H264_RTP:
      // The depacketiser keeps its list from one input to the next, so a packet may yield no
      // buffer at all.
      for (vela_data* out = h264fmt_rtp_unpack_begin(&ctx->depacketiser, input, m); out;
           out = h264fmt_rtp_unpack_next(&ctx->depacketiser, m)) {
        if (to == VELA_H264_ANNEXB)
          emit(ctx, out);
        else
          feed_back(ctx, out);
      }
      return;
    default:
      return;
  }
}
