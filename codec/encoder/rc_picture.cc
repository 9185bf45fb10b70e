// The per-picture rate control: the real-time QP and its update with the
// re-encode decision, the picture-size step, and the file-mode QP steered
// by two time windows. All of it runs under the scheduling lock. Products
// are taken in 64 bits and budgets are at least 1, so every cut loop ends.
#include <algorithm>
#include <climits>

#include "codec/encoder/rate_control.h"
#include "platform/platform.h"

namespace {

// Where a rate control starts, and the key pictures' first extra QP.
constexpr int32_t kStartQp = 26;
constexpr int32_t kStartKeyOffset = 3;
constexpr int32_t kMaxKeyOffset = 6;

// Picture-size step: QP from which the picture shrinks, to which a shrink
// from full width goes only halfway, below which it grows; holds in ms.
constexpr int32_t kShrinkQp = 35;
constexpr int32_t kHalfShrinkMaxQp = 40;
constexpr int32_t kGrowQp = 20;
constexpr uint32_t kShrinkHold = 1000;
constexpr uint32_t kGrowHold = 3000;

// Window spans in ms.
constexpr uint32_t kShortSpan = 2000;
constexpr uint32_t kLongSpan = 40000;

int32_t clamp_qp(int32_t qp, int32_t lo, int32_t hi) {
  return std::min(std::max(qp, lo), hi);
}

// The largest rise of one re-encode, by the QP it starts from.
int32_t step_cap(int32_t qp) {
  return qp <= 10 ? 6 : qp <= 20 ? 5 : qp <= 30 ? 4 : 3;
}

int advance(h264enc_rt_rc* rt) {
  rt->history_index = (rt->history_index + 1) % H264ENC_RT_HISTORY;
  return 0;
}

int32_t key_qp(const h264enc_rt_rc* rt) {
  return std::min(rt->qp + rt->key_offset, rt->max_qp);
}

int64_t window_mean(const h264enc_qp_window& w) {
  return w.count > 0 ? w.sum / w.count : 0;
}

}  // namespace

int32_t h264enc_rc_cut_steps(int64_t s, int64_t budget, int32_t keep_tenths) {
  budget = std::max<int64_t>(budget, 1);
  int32_t cuts = 0;
  while (s > budget) {
    s = s * keep_tenths / 10;
    cuts++;
  }
  return cuts - 1;
}

bool h264enc_rc_gate_open(int64_t overshoot_sum, int32_t buffer_bytes, int32_t steps) {
  // The overshoot must be the larger, the fewer steps the cuts found.
  static constexpr struct {
    int32_t tenths, max_steps;
  } kShut[] = {{1, 5}, {3, 4}, {5, 3}, {7, 2}, {9, 1}};
  for (const auto& row : kShut)
    if (overshoot_sum < int64_t{buffer_bytes} * row.tenths / 10 && steps <= row.max_steps)
      return false;
  return true;
}

int64_t h264enc_rc_file_threshold(int64_t buffer, int32_t percent) {
  return buffer * percent / 100;
}

int32_t h264enc_rc_realtime_budget(const h264enc_rt_rc* rt, int32_t interval) {
  int64_t budget = h264enc_picture_budget(interval, rt->kbps);
  // Half the overshoot of the last pictures, a quarter of it at a time.
  if (rt->overshoot_sum > 0) budget -= std::min(rt->overshoot_sum / 2, budget) / 4;
  return static_cast<int32_t>(budget);
}

int32_t h264enc_rc_realtime_qp(h264enc_rt_rc* rt, int32_t interval, bool key) {
  rt->budget = h264enc_rc_realtime_budget(rt, interval);
  int32_t size = rt->last_size;
  if (rt->last_was_key) size = std::max(rt->budget, rt->last_size / std::max(rt->ifrm_factor, 1));
  if (rt->qp == 0) {
    rt->qp = kStartQp;
    rt->key_offset = kStartKeyOffset;
  } else if (size > rt->budget) {
    rt->qp++;
  } else if (size < rt->budget) {
    rt->qp--;
  }
  // The set-up keeps min_qp at 1 or more, so 0 stays "not started".
  rt->qp = clamp_qp(rt->qp, rt->min_qp, rt->max_qp);
  rt->last_was_key = key;
  return key ? key_qp(rt) : rt->qp;
}

int h264enc_rc_realtime_update(h264enc_rt_rc* rt, int32_t bytes, bool allow_reencode) {
  rt->last_size = bytes;
  const int64_t entry = int64_t{bytes} - rt->budget;
  int64_t& slot = rt->history[rt->history_index];
  rt->overshoot_sum += entry - slot;
  slot = entry;
  // The second coding replaced the first one's entry: it is never coded a
  // third time.
  if (rt->reencode_pending) {
    rt->reencode_pending = 0;
    return advance(rt);
  }
  if (rt->last_was_key) {
    const int64_t s = bytes / std::max(rt->ifrm_factor, 1);
    if (s <= rt->budget) {
      if (s <= int64_t{rt->budget} * 9 / 10) rt->key_offset = std::max(rt->key_offset - 1, 0);
      return advance(rt);
    }
    const int32_t old = key_qp(rt);
    const int32_t steps = h264enc_rc_cut_steps(s, rt->budget, 9);
    int32_t remaining = steps;
    while (remaining > 0 && rt->key_offset < kMaxKeyOffset) {
      rt->key_offset++;
      remaining--;
    }
    if (!allow_reencode || !h264enc_rc_gate_open(rt->overshoot_sum, rt->buffer_bytes, steps))
      return advance(rt);
    if (remaining > 0)
      rt->qp = std::min(rt->qp + std::min(remaining, step_cap(rt->qp)), rt->max_qp);
    if (key_qp(rt) == old) return advance(rt);
    rt->reencode_pending = 1;
    return -1;
  }
  if (bytes <= rt->budget || !allow_reencode) return advance(rt);
  const int32_t steps = h264enc_rc_cut_steps(bytes, rt->budget, 8);
  if (!h264enc_rc_gate_open(rt->overshoot_sum, rt->buffer_bytes, steps)) return advance(rt);
  const int32_t old = rt->qp;
  rt->qp = std::min(old + std::min(steps, step_cap(old)), rt->max_qp);
  if (rt->qp == old) return advance(rt);
  rt->reencode_pending = 1;
  return -1;
}

void h264enc_rc_realtime_keep_first(h264enc_rt_rc* rt) {
  rt->reencode_pending = 0;
  advance(rt);
}

void h264enc_autosize_step(h264enc_autosize_state* as, int32_t* qp) {
  as->changed = 0;
  if (as->full_width == as->min_width) return;
  // Ticks wrap: the time since a step is an unsigned difference.
  const uint32_t now = vela_tick_refresh();
  const int32_t middle = (as->min_width + as->full_width) / 2;
  if (*qp >= kShrinkQp) {
    if (as->cur_width <= as->min_width || now - as->last_shrink < kShrinkHold) return;
    as->last_shrink = now;
    as->changed = 1;
    if (as->cur_width == as->full_width && *qp <= kHalfShrinkMaxQp) {
      as->cur_width = middle;
      *qp -= 4;
    } else {
      as->cur_width = as->min_width;
      *qp -= 8;
    }
  } else if (*qp < kGrowQp) {
    if (as->cur_width >= as->full_width || now - as->last_grow < kGrowHold ||
        now - as->last_shrink < kGrowHold)
      return;
    as->last_grow = now;
    as->changed = 1;
    as->cur_width = as->cur_width == as->min_width ? middle : as->full_width;
    *qp += 4;
  }
}

void h264enc_rc_window_add(h264enc_qp_window* w, int32_t value, uint32_t now, uint32_t span) {
  // The first value opens the first bucket, wherever the stamps start.
  if (w->count == 0) w->bucket_start = now;
  w->bucket_sum[w->bucket_index] += static_cast<uint32_t>(value);
  w->bucket_count[w->bucket_index]++;
  w->sum += value;
  w->count++;
  // A signed difference: a B picture's stamp lies before its anchor's, and
  // stamps wrap at 2^32.
  if (static_cast<int32_t>(now - w->bucket_start) < static_cast<int32_t>(span)) return;
  w->bucket_index = (w->bucket_index + 1) % H264ENC_WINDOW_BUCKETS;
  w->bucket_start = now;
  w->sum -= w->bucket_sum[w->bucket_index];
  w->count -= w->bucket_count[w->bucket_index];
  w->bucket_sum[w->bucket_index] = 0;
  w->bucket_count[w->bucket_index] = 0;
}

int32_t h264enc_rc_file_qp(h264enc_file_rc* f, uint32_t stamp, int32_t interval) {
  f->budget = h264enc_picture_budget(interval, f->kbps);
  if (f->qp == 0) {
    f->qp = clamp_qp(kStartQp, f->min_qp, f->max_qp);
    f->last_size = f->budget;
  }
  h264enc_rc_window_add(&f->short_window, f->qp, stamp, kShortSpan);
  h264enc_rc_window_add(&f->long_window, f->qp, stamp, kLongSpan);
  const int64_t m1 = window_mean(f->short_window);
  const int64_t m2 = window_mean(f->long_window);
  int64_t lo = std::min(m1, m2);
  int64_t hi = std::max(m1, m2);
  // The further the running overspend (underspend) has gone, the further
  // above (below) the means the QP may go.
  static constexpr int32_t kPercent[] = {25, 50, 100, 200};
  static constexpr int32_t kShift[] = {2, 4, 6, 8};
  if (f->last_size > f->budget) {
    if (f->fullness > 0) {
      int64_t target = 51;
      for (int i = 0; i < 4; i++) {
        if (f->fullness <= h264enc_rc_file_threshold(f->buffer, kPercent[i])) {
          target = lo + kShift[i];
          break;
        }
      }
      lo = target;
    }
    f->qp = static_cast<int32_t>(std::min<int64_t>({f->qp + 1, std::max(lo, hi), f->max_qp}));
  } else if (f->last_size < f->budget) {
    if (f->fullness < 0) {
      int64_t target = 0;
      for (int i = 0; i < 4; i++) {
        if (f->fullness >= -h264enc_rc_file_threshold(f->buffer, kPercent[i])) {
          target = hi - kShift[i];
          break;
        }
      }
      hi = target;
    }
    f->qp = static_cast<int32_t>(std::max<int64_t>({f->qp - 1, std::min(lo, hi), f->min_qp}));
  }
  f->qp = clamp_qp(f->qp, f->min_qp, f->max_qp);
  return f->qp;
}

void h264enc_rc_file_coded(h264enc_file_rc* f, int32_t bytes, bool group_end) {
  f->group_bytes += bytes;
  f->group_budget += f->budget;
  f->group_pictures++;
  if (!group_end) return;
  // A group's pictures are judged together: its bytes against the sum of
  // their budgets, its mean size against the next picture's budget.
  f->last_size =
      static_cast<int32_t>(std::min<int64_t>(f->group_bytes / f->group_pictures, INT32_MAX));
  f->fullness += f->group_bytes - f->group_budget;
  f->group_bytes = 0;
  f->group_budget = 0;
  f->group_pictures = 0;
}
