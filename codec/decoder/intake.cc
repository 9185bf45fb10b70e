// The input queue, the NAL loop of task 0 and the "dec_error" rule.
#include "codec/decoder/intake.h"

#include "codec/core/output.h"
#include "codec/core/param_sets.h"
#include "codec/core/pool.h"
#include "codec/core/stages.h"
#include "codec/decoder/parse.h"
#include "vela/h264dec.h"

namespace {

bool has_intake_work(vela_inst* inst) {
  h264_ctx* ctx = h264_ctx_of(inst);
  return ctx && (ctx->held_nal.load(std::memory_order_acquire) || vela_fifo_count(&ctx->input) > 0);
}

uint32_t dec_clock(const h264_ctx* ctx) {
  return ctx->dec_tick ? ctx->dec_tick() : vela_tick_refresh();
}

// One past the last non-zero byte: the data-left test takes the last set
// bit for the stop bit, and a byte-stream splitter may leave zero bytes
// (trailing_zero_8bits, a three-byte start code's leading zero) behind it.
size_t rbsp_bytes(const uint8_t* p, size_t n) {
  while (n > 0 && p[n - 1] == 0) --n;
  return n;
}

// End of sequence and end of stream (nal_unit_type 10, 11).
bool ends_stream(const h264_nal_unit* u) {
  return u->nal_unit_type == 10 || u->nal_unit_type == 11;
}

// A unit around the oldest buffer (its queue reference passes to the unit),
// or nullptr with the buffer released and the last error stored.
h264_nal_unit* take_unit(h264_ctx* ctx, vela_data* d) {
  h264_nal_unit* u = h264_nal_unit_get(ctx);
  if (!u) {
    h264_ctx_set_error(ctx, H264_ERR_INSUFFICIENT_MEMORY);
    vela_release_data(d);
    return nullptr;
  }
  u->data = d;
  const size_t n = d->payload && d->payload_len > 0 ? static_cast<size_t>(d->payload_len) : 0;
  h264dec_unit_reader_init(u, d->payload, rbsp_bytes(d->payload, n));
  return u;
}

// Parses the unit by its type. True when it became the held-back unit (a
// slice whose header parsed, or an end unit); otherwise it went back to its
// pool, its error (if any) stored.
bool read_unit(h264_ctx* ctx, h264_nal_unit* u) {
  int32_t r = h264dec_parse_nal_header(u);
  if (r == 0) {
    switch (u->nal_unit_type) {
      case 1:
      case 5:
        r = h264dec_parse_slice_header(u, h264dec_report_error);
        // A redundant slice is parsed whole and dropped: its primary decodes.
        if (r == 0) {
          ctx->held_nal.store(u, std::memory_order_release);
          return true;
        }
        if (r == H264DEC_REDUNDANT_SLICE) r = 0;
        break;
      case 7:
        r = h264dec_parse_sps(u);
        break;
      case 8:
        r = h264dec_parse_pps(u);
        break;
      case 10:
      case 11:
        ctx->held_nal.store(u, std::memory_order_release);
        return true;
      case 0:
        r = H264_ERR_INVALID_STREAM;
        break;
      case 2:
      case 3:
      case 4:
        // Data partitioning.
        r = H264_ERR_NOT_SUPPORT_FORMAT;
        break;
      default:
        // SEI, delimiters, filler data, SPS extensions, SVC prefix and
        // extension units, reserved types: nothing to decode.
        break;
    }
  }
  if (r < 0) h264_ctx_set_error(ctx, r);
  h264_nal_unit_put(u);
  return false;
}

void release_held(h264_ctx* ctx) {
  h264_nal_unit* u = ctx->held_nal.exchange(nullptr, std::memory_order_acq_rel);
  if (u) h264_nal_unit_put(u);
}

// The current picture gets no more slices. True when none remains; false
// while it has slices in flight (or another thread is ending it).
bool close_current(h264_ctx* ctx) {
  h264_picture* cur = ctx->current.load(std::memory_order_acquire);
  if (!cur) return true;
  if (cur->slices_in_flight.load(std::memory_order_acquire) > 0) return false;
  // Nothing else finishes it now: whoever completes a picture does so
  // before its slices-in-flight count falls.
  if (cur->mb_finished.load(std::memory_order_acquire) < cur->mb_total) {
    h264dec_damage_picture(ctx, cur);
    // Output as it stands, it still gets the deferred pass over its decoded
    // macroblocks: after an in-loop prefix only that pass puts the rest into
    // the shifted output view, which later pictures also read as reference.
    if (ctx->dec_oput_error) {
      h264_picture_decoded(ctx, cur);
      return ctx->current.load(std::memory_order_acquire) == nullptr;
    }
  }
  ctx->bindings->finish_picture(cur);
  return ctx->current.load(std::memory_order_acquire) == nullptr;
}

// With no current picture: an end unit flushes; a slice starts its picture
// and is bound to it. The job, or nullptr (the unit is gone either way).
h264_slice_job* start_held(h264_ctx* ctx) {
  h264_nal_unit* u = ctx->held_nal.load(std::memory_order_relaxed);
  if (ends_stream(u)) {
    release_held(ctx);
    h264dec_drop_frame_in_work(ctx);
    h264dec_flush_output(ctx);
    return nullptr;
  }
  if (h264dec_new_picture(ctx) != H264_OK) {
    release_held(ctx);
    return nullptr;
  }
  return h264dec_new_slice_job(ctx);
}

}  // namespace

void h264dec_intake_init(h264_ctx* ctx) {
  ctx->dec_error_hook = h264dec_report_error;
  h264dec_error_rearm(ctx);
}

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

h264_slice_job* h264dec_nal_loop(h264_ctx* ctx) {
  if (ctx->held_nal.load(std::memory_order_acquire)) {
    if (!close_current(ctx)) return nullptr;
    if (h264_slice_job* job = start_held(ctx)) return job;
  }
  while (vela_data* d = vela_fifo_pop(&ctx->input, nullptr)) {
    h264_nal_unit* u = take_unit(ctx, d);
    if (!u) return nullptr;
    if (!read_unit(ctx, u)) continue;
    if (ctx->current.load(std::memory_order_acquire)) {
      // Another picture (or the end) waits until the current one has no
      // slices in flight.
      if (ends_stream(u) || h264dec_same_picture(ctx) != 0) return nullptr;
      h264_slice_job* job = h264dec_new_slice_job(ctx);
      if (job || ctx->held_nal.load(std::memory_order_relaxed)) return job;
      continue;
    }
    if (h264_slice_job* job = start_held(ctx)) return job;
  }
  return nullptr;
}

void h264dec_report_error(h264_ctx* ctx) {
  const uint32_t now = dec_clock(ctx);
  uint32_t last = ctx->last_dec_error_tick.load(std::memory_order_acquire);
  do {
    if (now - last < H264DEC_ERROR_PERIOD_MS) return;
  } while (!ctx->last_dec_error_tick.compare_exchange_weak(last, now, std::memory_order_acq_rel,
                                                           std::memory_order_acquire));
  if (ctx->inst) vela_chl_oput_evnt(ctx->inst->channel, H264DEC_EVENT_ERROR);
}

void h264dec_error_rearm(h264_ctx* ctx) {
  ctx->last_dec_error_tick.store(dec_clock(ctx) - 1000, std::memory_order_release);
}
