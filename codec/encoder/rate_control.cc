// Set-up of the rate control from the settings, the interval estimate, the
// frame-rate drop and step, and the coding size.
#include "codec/encoder/rate_control.h"

#include <algorithm>
#include <climits>

#include "codec/encoder/control.h"
#include "codec/encoder/settings.h"
#include "platform/platform.h"

namespace {

// The interval assumed without a measurement.
constexpr int32_t kDefaultInterval = 66;
// An estimate never goes below this, and a sample never above kMaxSample.
constexpr int32_t kMinEstimate = 15;
constexpr int32_t kMaxSample = 1000;
// autofps 0 takes a stamp difference as the interval only within this.
constexpr int32_t kMaxPlainInterval = 2000;

int32_t interval_of(int32_t fps, int32_t none) {
  return fps != 0 ? 1000 / fps : none;
}

int32_t round8(int64_t v) {
  return static_cast<int32_t>((v + 7) & ~int64_t{7});
}

// One sample equal to the estimate, no deviation.
void restart_history(h264enc_fps_state* fps) {
  fps->samples[0] = fps->estimate;
  fps->deviations[0] = 0;
  fps->sample_count = 1;
  fps->sample_index = 1;
}

}  // namespace

int32_t h264enc_budget(int64_t a, int64_t b, int32_t num, int32_t den) {
  // 128 bits hold any product of the operands; only the result is clamped.
  const __int128 v = static_cast<__int128>(a) * b * num / den;
  return static_cast<int32_t>(std::clamp<__int128>(v, 1, INT32_MAX));
}

void h264enc_fps_intervals(const int32_t* s, h264enc_fps_state* fps) {
  fps->autofps = s[H264ENC_AUTOFPS];
  if (!fps->autofps) return;
  const int32_t old_base = fps->base_interval;
  fps->max_fps_interval = interval_of(s[H264ENC_MAX_FPS], 0);
  fps->min_fps_interval = interval_of(s[H264ENC_MIN_FPS], 1000);
  fps->base_interval = interval_of(s[H264ENC_BASE_FPS], 0);
  fps->target_interval =
      fps->target_interval == old_base ? fps->base_interval : fps->max_fps_interval;
}

void h264enc_autosize_bounds(const int32_t* s, h264enc_autosize_state* as) {
  as->full_width = s[H264ENC_WIDTH];
  as->full_height = s[H264ENC_HEIGHT];
  const bool sized =
      s[H264ENC_REAL_MODE] != 0 && s[H264ENC_BW_KBPS] != 0 && s[H264ENC_AUTOSIZE] != 0;
  as->min_width = sized ? as->full_width / 2 : as->full_width;
  if (as->cur_width < as->min_width) {
    as->cur_width = as->min_width;
    as->last_grow = vela_tick_refresh();
  } else if (as->cur_width > as->full_width) {
    as->cur_width = as->full_width;
    as->last_shrink = vela_tick_refresh();
  }
}

void h264enc_rc_realtime_setup(const int32_t* s, h264enc_rt_rc* rt) {
  rt->kbps = s[H264ENC_BW_KBPS];
  rt->ifrm_factor = s[H264ENC_REAL_IFRM_SIZE];
  if (s[H264ENC_AUTOSIZE]) {
    rt->min_qp = std::clamp(s[H264ENC_MIN_QP], 1, 20);
    rt->max_qp = std::clamp(s[H264ENC_MAX_QP], 34, 51);
  } else {
    // QP 0 stands for "not started": the walk down stops at 1.
    rt->min_qp = std::max(s[H264ENC_MIN_QP], 1);
    rt->max_qp = std::max(s[H264ENC_MAX_QP], 1);
  }
  rt->buffer_bytes = h264enc_budget(s[H264ENC_REAL_BUFF_MS], rt->kbps, 1, 8);
}

void h264enc_rc_file_setup(const int32_t* s, h264enc_file_rc* file) {
  file->kbps = s[H264ENC_BW_KBPS];
  file->min_qp = std::max(s[H264ENC_MIN_QP], 1);
  file->max_qp = std::max(s[H264ENC_MAX_QP], 1);
  file->buffer = int64_t{s[H264ENC_FILE_BUFF_SECS]} * file->kbps / 8;
}

void h264enc_rc_setup(h264enc_rc_state* rc, const int32_t* s) {
  rc->reinit_pending = 0;
  rc->rc_mode = s[H264ENC_BW_KBPS] == 0 ? H264ENC_RC_FIXED_QP
                : s[H264ENC_REAL_MODE]  ? H264ENC_RC_REALTIME
                                        : H264ENC_RC_FILE;
  rc->idr_period_frames = s[H264ENC_IDR_PER_FRMS];
  rc->idr_period_secs = s[H264ENC_IDR_PER_SECS];
  // A negative bi_frms would leave the group never full.
  rc->group_size = rc->rc_mode == H264ENC_RC_REALTIME
                       ? 1
                       : std::clamp(s[H264ENC_BI_FRMS] + 1, 1, H264ENC_GROUP_SLOTS);
  h264enc_fps_intervals(s, &rc->fps);
  h264enc_autosize_bounds(s, &rc->autosize);
  if (rc->rc_mode == H264ENC_RC_REALTIME)
    h264enc_rc_realtime_setup(s, &rc->rt);
  else
    rc->rt = h264enc_rt_rc{};
  if (rc->rc_mode == H264ENC_RC_FILE)
    h264enc_rc_file_setup(s, &rc->file);
  else
    rc->file = h264enc_file_rc{};
}

int h264enc_input_interval(h264enc_fps_state* fps, uint32_t stamp, int32_t* interval) {
  // Stamps wrap at 2^32: their difference is taken as a signed 32-bit value.
  int32_t d = static_cast<int32_t>(stamp - fps->last_stamp);
  if (!fps->autofps) {
    fps->last_stamp = stamp;
    *interval = d >= 1 && d <= kMaxPlainInterval ? d : kDefaultInterval;
    return 0;
  }
  if (fps->sample_count == 0) {
    fps->last_stamp = stamp;
    fps->estimate = fps->target_interval > 0 ? fps->target_interval : kDefaultInterval;
    restart_history(fps);
    *interval = fps->estimate;
    return 0;
  }
  if (d < 0) return -1;
  fps->last_stamp = stamp;
  // A pause far beyond the estimate starts the measurement over.
  if (fps->sample_count == H264ENC_FPS_SAMPLES && int64_t{d} > 5 * int64_t{fps->estimate}) {
    restart_history(fps);
    *interval = fps->estimate;
    return 0;
  }
  d = std::min(d, kMaxSample);
  const int32_t at = fps->sample_index;
  fps->samples[at] = d;
  fps->sample_count = std::min(fps->sample_count + 1, H264ENC_FPS_SAMPLES);
  // Valid samples sit contiguously behind sample_index.
  int32_t sum = 0;
  for (int i = 0; i < fps->sample_count; i++)
    sum += fps->samples[(at - i + H264ENC_FPS_SAMPLES) % H264ENC_FPS_SAMPLES];
  fps->estimate = std::max(sum / fps->sample_count, kMinEstimate);
  int32_t credit = fps->estimate;
  if (d < fps->estimate) {
    // An early picture: the shortfall, less what earlier pictures were
    // credited beyond their measured time, shortens its interval.
    int32_t g = d - fps->estimate;
    int32_t total = 0;
    for (int i = 1; i < fps->sample_count && i < H264ENC_FPS_SAMPLES; i++) {
      const int j = (at - i + H264ENC_FPS_SAMPLES) % H264ENC_FPS_SAMPLES;
      total += fps->samples[j];
      g += fps->deviations[j];
      if (total > kMaxSample || g >= 0) break;
    }
    if (g < 0) credit = std::max(fps->estimate + g, 1);
  }
  fps->deviations[at] = d - credit;
  fps->sample_index = (at + 1) % H264ENC_FPS_SAMPLES;
  *interval = credit;
  return 0;
}

int h264enc_drop_credit(h264enc_fps_state* fps, int32_t interval, bool buffer_full,
                        int32_t* credited) {
  if (!fps->autofps) {
    *credited = interval;
    return 0;
  }
  const int32_t target = fps->target_interval;
  fps->credit += interval;
  if (fps->credit < target) {
    *credited = 0;
    return -1;
  }
  if (target <= 0) {
    *credited = fps->credit;
    fps->credit = 0;
  } else if (fps->credit < 2 * target) {
    *credited = target;
    fps->credit -= target;
  } else {
    *credited = fps->credit - target + 1;
    fps->credit = target - 1;
  }
  const int32_t min_interval = fps->min_fps_interval;
  if (buffer_full) {
    fps->full_credit += *credited;
    if (fps->full_credit < min_interval) return -1;
    if (min_interval <= 0)
      fps->full_credit = 0;
    else if (fps->full_credit < 2 * min_interval)
      fps->full_credit -= min_interval;
    else
      fps->full_credit = min_interval - 1;
    return 0;
  }
  if (fps->full_credit > 0) fps->full_credit = std::max(fps->full_credit - min_interval / 8, 0);
  return 0;
}

void h264enc_autofps_step(h264enc_fps_state* fps, int32_t qp, bool at_full_size) {
  if (!fps->autofps) return;
  if (fps->max_fps_interval == fps->base_interval || !at_full_size) {
    fps->target_interval = fps->base_interval;
    return;
  }
  if (fps->target_interval != fps->max_fps_interval) {
    if (qp <= 24) fps->target_interval = fps->max_fps_interval;
  } else if (qp >= 28) {
    fps->target_interval = fps->base_interval;
  }
}

int h264enc_autosize_dims(const h264enc_autosize_state* as, int32_t* width, int32_t* height) {
  const int32_t w = round8(as->cur_width);
  const int32_t h =
      as->full_width > 0 ? round8(int64_t{as->cur_width} * as->full_height / as->full_width) : 0;
  if (w == *width && h == *height) return -1;
  *width = w;
  *height = h;
  return 0;
}

void h264enc_rc_drop_history(h264enc_rt_rc* rt, int32_t credited) {
  const int64_t entry = -int64_t{h264enc_picture_budget(credited, rt->kbps)};
  int64_t& slot = rt->history[rt->history_index];
  rt->overshoot_sum += entry - slot;
  slot = entry;
  rt->history_index = (rt->history_index + 1) % H264ENC_RT_HISTORY;
}

int32_t h264enc_fixed_qp(const int32_t* s, int32_t pic_type) {
  switch (pic_type) {
    case H264ENC_PIC_I:
      return s[H264ENC_ISLICE_QP];
    case H264ENC_PIC_B:
      return s[H264ENC_BSLICE_QP];
    default:
      return s[H264ENC_PSLICE_QP];
  }
}
