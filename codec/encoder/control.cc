/*
 * Carries raw pictures from an input ring through grouping, scaling and job building to the coder,
 * and feeds the coded sizes back into rate control. h264enc_schedule moves inputs from the ring
 * into a group and decides its kind; h264enc_next_picture turns one group entry at a time into a
 * frame job and hands out its pictures. h264enc_picture_coded or h264enc_release_picture ends that
 * job, and until then no other is started. The state lives in h264enc_control under rc.lock, which
 * helpers taking the control or rc state expect to be held already.
 */
#include "codec/encoder/control.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include "codec/core/picture.h"
#include "codec/core/pool.h"
#include "codec/encoder/new_picture.h"
#include "codec/encoder/settings.h"
#include "vela/video.h"
#include "vela/vscale.h"

namespace {

int scaler_create(void*, vela_inst* inst, int width, int height, void** out) {
  vscale_ctx* sc = nullptr;
  const int r = vscale_create(inst, width, height, 0, &sc);
  // The output is written only on a return of 0; otherwise the caller's null stays, which
  // h264enc_prepare_picture treats as a failure even when the return is positive.
  if (r == 0) *out = sc;
  return r;
}
int scaler_scale(void*, void* scaler, vela_data* in, vela_data** out) {
  return vscale_scale(static_cast<vscale_ctx*>(scaler), in, out);
}
void scaler_destroy(void*, void* scaler) {
  vscale_destroy(static_cast<vscale_ctx*>(scaler));
}

h264_frame_job* sink_build(void*, h264_ctx* ctx, vela_data* scaled) {
  return h264enc_new_picture(ctx, scaled);
}
void sink_drop(void*, h264_frame_job* job) {
  h264_frame_job_release_work(job);
}
void sink_wake(void*, h264_ctx*) {}

constexpr h264enc_scaler_ops kDefaultScaler = {scaler_create, scaler_scale, scaler_destroy,
                                               nullptr};
constexpr h264enc_picture_sink kDefaultSink = {sink_build, sink_drop, sink_wake, nullptr};

// The sum is formed in 64 bits, so INT32_MAX + 1 stays at INT32_MAX instead of wrapping. Only the
// upper end is clamped, which suits counts that grow.
int32_t add_saturated(int32_t a, int32_t b) {
  return static_cast<int32_t>(std::min<int64_t>(int64_t{a} + b, INT32_MAX));
}

// The input ring and the group array.
void in_push(h264enc_rc_state& rc, h264enc_input_entry e) {
  rc.in[(rc.in_head + rc.in_count) % H264ENC_INPUT_SLOTS] = e;
  rc.in_count++;
}
h264enc_input_entry in_pop(h264enc_rc_state& rc) {
  const h264enc_input_entry e = rc.in[rc.in_head];
  rc.in[rc.in_head] = {};
  rc.in_head = (rc.in_head + 1) % H264ENC_INPUT_SLOTS;
  rc.in_count--;
  return e;
}
void group_push(h264enc_rc_state& rc, h264enc_input_entry e) {
  // Popping the oldest entry moves group_head forward, so the head returns to 0 whenever a new
  // group starts; otherwise later groups would creep towards the end of the array.
  if (rc.group_count == 0) rc.group_head = 0;
  rc.group[rc.group_head + rc.group_count] = e;
  rc.group_count++;
}
h264enc_input_entry group_pop_oldest(h264enc_rc_state& rc) {
  const h264enc_input_entry e = rc.group[rc.group_head];
  rc.group[rc.group_head++] = {};
  rc.group_count--;
  return e;
}
h264enc_input_entry group_pop_newest(h264enc_rc_state& rc) {
  const int at = rc.group_head + rc.group_count - 1;
  const h264enc_input_entry e = rc.group[at];
  rc.group[at] = {};
  rc.group_count--;
  return e;
}

// Clearing the pointer makes h264enc_prepare_picture create a new scaler, with the coding size of
// that moment, for the next picture.
void destroy_scaler(h264enc_control* ctl) {
  if (!ctl->rc.scaler) return;
  ctl->scaler_ops.destroy(ctl->scaler_ops.user, ctl->rc.scaler);
  ctl->rc.scaler = nullptr;
}

int picture_count(const h264_frame_job* job) {
  return job->pics[0] ? (job->pics[1] ? 2 : 1) : 0;
}

// Words 0 and 1 of a raw picture's vela_frame_info: reference marking and
// reference selection.
int32_t frame_word(const vela_data* data, int word) {
  // Word 1 needs at least 8 bytes of info. Missing or short info reads as 0, so callers need no
  // check of their own.
  if (!data || !data->info || data->info_size < static_cast<int32_t>((word + 1) * sizeof(int32_t)))
    return 0;
  int32_t v;
  std::memcpy(&v, static_cast<const uint8_t*>(data->info) + word * sizeof(int32_t), sizeof v);
  return v;
}

// The group's next picture after a decision: its type and numbers in
// rc.pic, the counters the Part sets before preparing an anchor advanced.
h264enc_input_entry take_picture(h264enc_rc_state& rc) {
  h264enc_pic_fields& f = rc.pic;
  if (rc.decision == H264ENC_GROUP_KEY) {
    f.pic_type = H264ENC_PIC_I;
    f.pic_frame_num = 0;
    f.pic_poc = 0;
    return group_pop_newest(rc);
  }
  // A full group means its anchor is still to be taken. The newest picture is coded first as P,
  // and the older ones left behind then follow as B in input order.
  if (rc.group_count == rc.group_size) {
    const int32_t n = rc.group_count;
    rc.frames_since_key = add_saturated(rc.frames_since_key, n);
    // With n = 3 and next_poc = 2, the B pictures start at POC 2 and the P picture gets 2 + 4 = 6.
    // The B pictures take 2 and 4, and commit_picture moves next_poc on to 8.
    rc.next_b_poc = rc.next_poc;
    rc.next_poc += 2 * n - 2;
    rc.coded_since_reset = 1;
    f.pic_type = H264ENC_PIC_P;
    f.pic_frame_num = rc.next_frame_num;
    f.pic_poc = rc.next_poc;
    return group_pop_newest(rc);
  }
  f.pic_type = H264ENC_PIC_B;
  // The anchor's commit has already advanced next_frame_num, so the B pictures of a group share
  // the number after the anchor's; committing a B picture leaves it alone.
  f.pic_frame_num = rc.next_frame_num;
  f.pic_poc = rc.next_b_poc;
  return group_pop_oldest(rc);
}

// After a successful preparation.
void commit_picture(h264enc_rc_state& rc) {
  switch (rc.pic.pic_type) {
    case H264ENC_PIC_I:
      rc.coded_since_reset = 1;
      rc.next_frame_num = 1;
      rc.frames_since_key = 1;
      rc.last_key_time = rc.pic_stamp;
      rc.key_due = 0;
      // The key picture itself has POC 0 and frame_num 0, so the next anchor continues from POC 2
      // and frame_num 1.
      rc.next_poc = 2;
      break;
    case H264ENC_PIC_P:
      rc.next_frame_num = (rc.next_frame_num + 1) % H264ENC_FRAME_NUM_MOD;
      rc.next_poc += 2;
      break;
    default:
      rc.next_b_poc += 2;
      break;
  }
}

h264_picture* hand_out(h264enc_rc_state& rc) {
  h264_frame_job* job = rc.frame_job;
  // Null here means that all pictures of the job are out, not that the job is finished: it stays
  // in work until it is coded or released.
  if (rc.pictures_taken >= picture_count(job)) return nullptr;
  h264_picture* pic = job->pics[rc.pictures_taken++];
  pic->marking = frame_word(rc.scaled_input, 0);
  pic->selection = frame_word(rc.scaled_input, 1);
  return pic;
}

// The QP, the picture fields and the frame job of the picture in work from
// its scaled input (the numbers are set); null when the build fails.
h264_frame_job* build_job(h264enc_control* ctl, h264_ctx* ctx) {
  h264enc_rc_state& rc = ctl->rc;
  const int32_t* s = ctx->enc_settings;
  h264enc_pic_fields& f = rc.pic;
  switch (rc.rc_mode) {
    case H264ENC_RC_REALTIME:
      f.pic_qp = h264enc_rc_realtime_qp(&rc.rt, rc.pic_interval, f.pic_type == H264ENC_PIC_I);
      break;
    case H264ENC_RC_FILE:
      f.pic_qp = h264enc_rc_file_qp(&rc.file, rc.pic_stamp, rc.pic_interval);
      if (f.pic_type == H264ENC_PIC_B) f.pic_qp = std::min(f.pic_qp + 3, 51);
      break;
    default:
      f.pic_qp = h264enc_fixed_qp(s, f.pic_type);
      break;
  }
  const int32_t fast_mode = s[H264ENC_FAST_MODE];
  // Any setting other than 0 and 1 is adaptive: the fast path is used only while further inputs
  // are waiting in the ring.
  f.pic_fast = fast_mode == 0 ? 0 : fast_mode == 1 ? 1 : rc.in_count > 0;
  f.pic_field_factor = 1;
  // Sizes are rounded up to whole macroblocks and the excess is cropped at the right and bottom. A
  // height of 1080 gives 68 rows, or 1088 lines, and a bottom crop of 8.
  f.pic_mb_width = (rc.coding_width + 15) / 16;
  f.pic_mb_height = (rc.coding_height + 15) / 16;
  f.pic_crop_left = 0;
  f.pic_crop_top = 0;
  f.pic_crop_right = 16 * f.pic_mb_width - rc.coding_width;
  f.pic_crop_bottom = 16 * f.pic_mb_height - rc.coding_height;
  f.pic_cropping = f.pic_crop_right != 0 || f.pic_crop_bottom != 0;
  return ctl->sink.build(ctl->sink.user, ctx, rc.scaled_input);
}

// The picture in work is coded again from the same scaled input, with the
// same type, frame_num and POC and a new QP. The first frame job is dropped
// only once the second exists: 0, or -1 with the first still in work.
int reencode(h264enc_control* ctl, h264_ctx* ctx) {
  h264enc_rc_state& rc = ctl->rc;
  h264_frame_job* job = build_job(ctl, ctx);
  if (!job) return -1;
  ctl->sink.drop(ctl->sink.user, rc.frame_job);
  rc.frame_job = job;
  // With the count back at 0, the next h264enc_next_picture hands out the new job's pictures
  // without taking another entry from the group.
  rc.pictures_taken = 0;
  rc.coded_bytes = 0;
  return 0;
}

}  // namespace

int32_t h264enc_control_create(h264_ctx* ctx) {
  if (ctx->enc_control) return H264_OK;
  auto* ctl = h264_ctx_new<h264enc_control>(ctx);
  if (!ctl) return H264_ERR_INSUFFICIENT_MEMORY;
  ctl->scaler_ops = kDefaultScaler;
  ctl->sink = kDefaultSink;
  ctx->enc_control = ctl;
  return H264_OK;
}

void h264enc_control_free(h264_ctx* ctx) {
  h264enc_control* ctl = h264enc_control_of(ctx);
  if (!ctl) return;
  // The flush must come before the pointer is cleared, since it finds the control through ctx and
  // would otherwise return without releasing anything.
  h264enc_flush(ctx);
  ctx->enc_control = nullptr;
  ctl->~h264enc_control();
  h264_ctx_free(ctx, ctl);
}

void h264enc_set_scaler_ops(h264_ctx* ctx, const h264enc_scaler_ops* ops) {
  h264enc_control* ctl = h264enc_control_of(ctx);
  if (!ctl || !ops) return;
  vela_spin_guard lock(&ctl->rc.lock);
  // The existing scaler has to go through the destroy callback that matches its create, so this
  // precedes the exchange of callbacks.
  destroy_scaler(ctl);
  h264enc_scaler_ops& o = ctl->scaler_ops;
  o.create = ops->create ? ops->create : kDefaultScaler.create;
  o.scale = ops->scale ? ops->scale : kDefaultScaler.scale;
  o.destroy = ops->destroy ? ops->destroy : kDefaultScaler.destroy;
  o.user = ops->user;
}

void h264enc_set_picture_sink(h264_ctx* ctx, const h264enc_picture_sink* sink) {
  h264enc_control* ctl = h264enc_control_of(ctx);
  if (!ctl || !sink) return;
  vela_spin_guard lock(&ctl->rc.lock);
  h264enc_picture_sink& s = ctl->sink;
  // Each missing callback falls back to its default separately. The user pointer is taken over in
  // any case, and the defaults ignore it.
  s.build = sink->build ? sink->build : kDefaultSink.build;
  s.drop = sink->drop ? sink->drop : kDefaultSink.drop;
  s.wake = sink->wake ? sink->wake : kDefaultSink.wake;
  s.user = sink->user;
}

int h264enc_push_input(h264_ctx* ctx, vela_data* data) {
  h264enc_control* ctl = h264enc_control_of(ctx);
  if (!ctl || !data) return -1;
  int work;
  {
    vela_spin_guard lock(&ctl->rc.lock);
    h264enc_rc_state& rc = ctl->rc;
    // Checked before the estimate, so that a refused picture takes no time.
    if (rc.in_count >= H264ENC_INPUT_SLOTS) return -1;
    int32_t interval;
    if (h264enc_input_interval(&rc.fps, data->time_stamp, &interval) != 0) return -1;
    // The ring holds its own reference from here on, so the caller keeps its own. It is released
    // when the picture is dropped, prepared or flushed.
    if (vela_addref_data(data) != VELA_OK) return -1;
    in_push(rc, {data, interval});
    work = h264enc_schedule(ctl, ctx);
  }
  // The lock is already released here, so a wake callback may call functions that take it. A
  // schedule result of -1 is no error: the input is queued and waits for more.
  if (work == 0) ctl->sink.wake(ctl->sink.user, ctx);
  return 0;
}

int h264enc_input_busy(h264_ctx* ctx) {
  h264enc_control* ctl = h264enc_control_of(ctx);
  if (!ctl) return 0;
  vela_spin_guard lock(&ctl->rc.lock);
  return ctl->rc.in_count >= H264ENC_BUSY_INPUTS ? 1 : 0;
}

void h264enc_rc_init(h264_ctx* ctx) {
  h264enc_control* ctl = h264enc_control_of(ctx);
  if (!ctl) return;
  vela_spin_guard lock(&ctl->rc.lock);
  h264enc_rc_setup(&ctl->rc, ctx->enc_settings);
}

// The settings words change at once, but the rate control state is set up again only when
// h264enc_schedule finds the group empty, so a group in progress keeps its size and mode. Null
// words ask for the set-up with the present settings.
void h264enc_rc_reinit_request(h264_ctx* ctx, const int32_t* words) {
  h264enc_control* ctl = h264enc_control_of(ctx);
  if (!ctl) return;
  vela_spin_guard lock(&ctl->rc.lock);
  if (words) std::memcpy(ctx->enc_settings, words, sizeof ctx->enc_settings);
  ctl->rc.reinit_pending = 1;
  // After the words: whoever sees the mark reads the new words.
  ctx->rebuild_mark.store(1, std::memory_order_release);
}

void h264enc_flush(h264_ctx* ctx) {
  h264enc_control* ctl = h264enc_control_of(ctx);
  if (!ctl) return;
  vela_spin_guard lock(&ctl->rc.lock);
  // Entries in the ring and in the group each own one picture reference, which passes to the
  // release call as they are popped.
  h264enc_rc_state& rc = ctl->rc;
  while (rc.in_count > 0) vela_release_data(in_pop(rc).data);
  while (rc.group_count > 0) vela_release_data(group_pop_oldest(rc).data);
  rc.decision = H264ENC_GROUP_UNDECIDED;
  destroy_scaler(ctl);
  if (rc.scaled_input) vela_release_data(rc.scaled_input);
  rc.scaled_input = nullptr;
  rc.frame_job = nullptr;
  rc.pictures_taken = 0;
}

void h264enc_request_key_frame(h264_ctx* ctx, int32_t delay_ms) {
  h264enc_control* ctl = h264enc_control_of(ctx);
  if (!ctl) return;
  vela_spin_guard lock(&ctl->rc.lock);
  // Under mult_ref the picture's own info word requests key pictures, so timed requests are
  // ignored.
  if (ctx->enc_settings[H264ENC_MULT_REF]) return;
  h264enc_rc_state& rc = ctl->rc;
  const uint32_t due = vela_tick_refresh() + static_cast<uint32_t>(delay_ms);
  // Ticks wrap: "later" is a signed difference.
  if (rc.key_due == 0 || static_cast<int32_t>(rc.key_due - due) > 0)
    rc.key_due = due != 0 ? due : UINT32_MAX;
}

int h264enc_set_bandwidth(h264_ctx* ctx, int32_t kbps) {
  h264enc_control* ctl = h264enc_control_of(ctx);
  if (!ctl || kbps <= 0) return -1;
  vela_spin_guard lock(&ctl->rc.lock);
  int32_t* s = ctx->enc_settings;
  // A rate can be changed but not introduced: with no rate configured the call fails. An unchanged
  // rate returns early, which spares the controller a restart.
  if (s[H264ENC_BW_KBPS] == 0) return -1;
  if (s[H264ENC_BW_KBPS] == kbps) return 0;
  s[H264ENC_BW_KBPS] = kbps;
  h264enc_rc_state& rc = ctl->rc;
  if (rc.rc_mode == H264ENC_RC_FILE)
    h264enc_rc_file_setup(s, &rc.file);
  else if (rc.rc_mode == H264ENC_RC_REALTIME)
    h264enc_rc_realtime_setup(s, &rc.rt);
  return 0;
}

int h264enc_schedule_locked(h264_ctx* ctx) {
  h264enc_control* ctl = h264enc_control_of(ctx);
  if (!ctl) return -1;
  vela_spin_guard lock(&ctl->rc.lock);
  return h264enc_schedule(ctl, ctx);
}

bool h264enc_key_frame_due(const h264enc_control* ctl, const h264_ctx* ctx, const vela_data* data) {
  const h264enc_rc_state& rc = ctl->rc;
  // After start or a size change nothing can be predicted from: also under
  // mult_ref the picture must be a key picture.
  if (rc.coded_since_reset == 0) return true;
  // The highest POC the coming group could reach is tested ahead of time, so the numbering
  // restarts at a key picture before the limit. This too applies under mult_ref.
  if (int64_t{rc.next_poc} + 2 * rc.group_size >= H264ENC_POC_LIMIT) return true;
  if (ctx->enc_settings[H264ENC_MULT_REF]) return frame_word(data, 0) == 1;
  if (rc.key_due != 0 && static_cast<int32_t>(vela_tick_refresh() - rc.key_due) >= 0) return true;
  // The key picture counts as 1. With a period of 30 and groups of one, 29 P pictures bring the
  // count to 30 and the next picture is key. Larger groups can overshoot, as the count grows by
  // whole groups: with groups of three it goes 28, 31.
  if (rc.idr_period_frames > 0 && rc.frames_since_key >= rc.idr_period_frames) return true;
  if (rc.idr_period_secs > 0) {
    const int32_t since = static_cast<int32_t>(data->time_stamp - rc.last_key_time);
    if (int64_t{since} >= int64_t{rc.idr_period_secs} * 1000) return true;
  }
  return false;
}

// Returns 0 when there is a job or a decided group to work on, and -1 when more input is needed.
int h264enc_schedule(h264enc_control* ctl, h264_ctx* ctx) {
  h264enc_rc_state& rc = ctl->rc;
  if (rc.frame_job) return 0;
  if (rc.group_count > 0 && rc.decision != H264ENC_GROUP_UNDECIDED) return 0;
  if (rc.in_count == 0) return -1;
  const int32_t* s = ctx->enc_settings;
  // Settings, size and frame rate change only between groups, so the pictures of one group share
  // them.
  if (rc.group_count == 0) {
    if (rc.reinit_pending) h264enc_rc_setup(&rc, s);
    if (rc.rc_mode == H264ENC_RC_REALTIME) {
      // The size step runs first because the frame rate step is told whether the width is at its
      // full value.
      h264enc_autosize_step(&rc.autosize, &rc.rt.qp);
      h264enc_autofps_step(&rc.fps, rc.rt.qp, rc.autosize.cur_width == rc.autosize.full_width);
    } else {
      h264enc_autofps_step(&rc.fps, rc.file.qp, true);
    }
    if (h264enc_autosize_dims(&rc.autosize, &rc.coding_width, &rc.coding_height) == 0) {
      // A new size makes the old scaler useless and leaves nothing to predict from; clearing
      // coded_since_reset forces a key picture.
      destroy_scaler(ctl);
      rc.coded_since_reset = 0;
      ctx->rebuild_mark.store(1, std::memory_order_release);
    }
  }
  rc.decision = H264ENC_GROUP_UNDECIDED;
  const bool realtime = rc.rc_mode == H264ENC_RC_REALTIME;
  while (rc.in_count > 0) {
    // Evaluated anew for each input, since dropping one may change the controller's state. Input
    // counts as too much when the overshoot exceeds the buffer and QP is within 3 of its maximum,
    // for example 48 or more with a maximum of 51.
    const bool full =
        realtime && rc.rt.overshoot_sum > rc.rt.buffer_bytes && rc.rt.qp >= rc.rt.max_qp - 3;
    h264enc_input_entry e = in_pop(rc);
    int32_t credited;
    if (h264enc_drop_credit(&rc.fps, e.interval, full, &credited) != 0) {
      if (realtime && credited > 0) h264enc_rc_drop_history(&rc.rt, credited);
      vela_release_data(e.data);
      continue;
    }
    // A kept picture carries the credited interval from here on, and this is what the QP choice
    // later sees.
    e.interval = credited;
    group_push(rc, e);
    if (realtime) {
      rc.decision =
          h264enc_key_frame_due(ctl, ctx, e.data) ? H264ENC_GROUP_KEY : H264ENC_GROUP_NORMAL;
      return 0;
    }
    // Only the first picture of a group can become a key picture, so a key group holds exactly one
    // entry and take_picture leaves it empty.
    if (rc.group_count == 1 && h264enc_key_frame_due(ctl, ctx, e.data)) {
      rc.decision = H264ENC_GROUP_KEY;
      return 0;
    }
    if (rc.group_count >= rc.group_size) {
      rc.decision = H264ENC_GROUP_NORMAL;
      return 0;
    }
  }
  // A partly filled group stays in place undecided, and the next call goes on filling it.
  return -1;
}

h264_picture* h264enc_next_picture(h264_ctx* ctx) {
  h264enc_control* ctl = h264enc_control_of(ctx);
  if (!ctl) return nullptr;
  vela_spin_guard lock(&ctl->rc.lock);
  h264enc_rc_state& rc = ctl->rc;
  // With a job in work, the call only hands out its next picture, which covers the second picture
  // of a pair and a job built again for a new QP.
  if (!rc.frame_job) {
    if (rc.group_count == 0 || rc.decision == H264ENC_GROUP_UNDECIDED) return nullptr;
    // A key picture's counters change only once it is prepared: a failed
    // one leaves the next picture due as a key picture.
    if (h264enc_prepare_picture(ctl, ctx, take_picture(rc)) != 0) return nullptr;
    commit_picture(rc);
  }
  return hand_out(rc);
}

// Takes over the reference in in.data and releases it on every path, failures included, so the
// caller must not touch the entry afterwards.
int h264enc_prepare_picture(h264enc_control* ctl, h264_ctx* ctx, h264enc_input_entry in) {
  h264enc_rc_state& rc = ctl->rc;
  const h264enc_scaler_ops& ops = ctl->scaler_ops;
  if (!rc.scaler) {
    void* sc = nullptr;
    const int r = ops.create(ops.user, ctx->inst, rc.coding_width, rc.coding_height, &sc);
    if (r < 0 || !sc) {
      vela_release_data(in.data);
      return r < 0 ? r : -1;
    }
    rc.scaler = sc;
  }
  // The time stamp is copied now because the input is released before build_job needs it.
  rc.pic_stamp = in.data->time_stamp;
  rc.pic_interval = in.interval;
  vela_data* scaled = nullptr;
  const int r = ops.scale(ops.user, rc.scaler, in.data, &scaled);
  vela_release_data(in.data);
  if (r < 0 || !scaled) {
    if (scaled) vela_release_data(scaled);
    return r < 0 ? r : -1;
  }
  // Set before the build, which reads it, and kept for the life of the job so that the picture can
  // be coded again without scaling.
  rc.scaled_input = scaled;
  h264_frame_job* job = build_job(ctl, ctx);
  if (!job) {
    vela_release_data(scaled);
    rc.scaled_input = nullptr;
    return -1;
  }
  rc.frame_job = job;
  rc.pictures_taken = 0;
  rc.coded_bytes = 0;
  return 0;
}

void h264enc_drop_frame_job(h264enc_control* ctl) {
  h264enc_rc_state& rc = ctl->rc;
  if (rc.scaled_input) vela_release_data(rc.scaled_input);
  rc.scaled_input = nullptr;
  if (rc.frame_job) ctl->sink.drop(ctl->sink.user, rc.frame_job);
  rc.frame_job = nullptr;
  rc.pictures_taken = 0;
}

void h264enc_release_picture(h264_ctx* ctx, h264_picture* pic) {
  h264enc_control* ctl = h264enc_control_of(ctx);
  if (!ctl || !pic) return;
  vela_spin_guard lock(&ctl->rc.lock);
  h264enc_rc_state& rc = ctl->rc;
  // A picture whose job is no longer the one in work is ignored, so a late release cannot end its
  // successor.
  if (!rc.frame_job || pic->job != rc.frame_job) return;
  // None of its units left the encoder: its numbers go to the next picture.
  if (rc.pic.pic_type == H264ENC_PIC_I)
    rc.coded_since_reset = 0;
  else if (rc.pic.pic_type == H264ENC_PIC_P)
    rc.next_frame_num = rc.pic.pic_frame_num;
  h264enc_drop_frame_job(ctl);
}

// Returns -1 when the picture must be coded again: the new job is then in place and
// h264enc_next_picture delivers it. Otherwise the result is 0.
int h264enc_picture_coded(h264_ctx* ctx, h264_picture* pic) {
  h264enc_control* ctl = h264enc_control_of(ctx);
  if (!ctl || !pic) return 0;
  vela_spin_guard lock(&ctl->rc.lock);
  h264enc_rc_state& rc = ctl->rc;
  if (!rc.frame_job || pic->job != rc.frame_job) return 0;
  rc.coded_bytes = add_saturated(rc.coded_bytes, std::max(pic->coded_bytes, 0));
  // Sizes are summed until the last picture of the job has been handed out, so rate control sees
  // one total per job.
  if (rc.pictures_taken < picture_count(rc.frame_job)) return 0;
  switch (rc.rc_mode) {
    case H264ENC_RC_REALTIME: {
      // Not the first picture at a new size: nothing to compare it with.
      const bool allow = rc.autosize.changed == 0 && rc.pictures_taken == 1;
      const int r = h264enc_rc_realtime_update(&rc.rt, rc.coded_bytes, allow);
      rc.coded_bytes = 0;
      if (r != 0) {
        if (reencode(ctl, ctx) == 0) return -1;
        // When no second job could be built, the first coding stands and the controller is told to
        // go on from it.
        h264enc_rc_realtime_keep_first(&rc.rt);
      }
      break;
    }
    case H264ENC_RC_FILE:
      // The last argument is true once the group is empty, that is, at the final picture of a
      // group.
      h264enc_rc_file_coded(&rc.file, rc.coded_bytes, rc.group_count == 0);
      rc.coded_bytes = 0;
      break;
    default:
      rc.coded_bytes = 0;
      break;
  }
  h264enc_drop_frame_job(ctl);
  return 0;
}
