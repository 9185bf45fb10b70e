// The encoder's frame-rate, picture-size and rate-control state and the
// steps the scheduler runs on it. All of it sits in h264enc_rc_state
// (control.h) and runs under the scheduling lock.
#pragma once

#include <cstdint>

struct h264enc_rc_state;

constexpr int H264ENC_FPS_SAMPLES = 8;
constexpr int H264ENC_RT_HISTORY = 16;
constexpr int H264ENC_WINDOW_BUCKETS = 32;

// Frame-rate and interval state (ms).
struct h264enc_fps_state {
  int32_t autofps;           // "h264enc.autofps"; 0: no estimate and no frame-rate drop
  int32_t max_fps_interval;  // 1000 / max_fps, 0 without max_fps
  int32_t min_fps_interval;  // 1000 / min_fps, 1000 without min_fps
  int32_t base_interval;     // 1000 / base_fps, 0 without base_fps
  int32_t target_interval;   // kept between accepted pictures: base or max_fps interval
  int32_t credit;            // toward the next accepted picture
  int32_t full_credit;       // the same while the real-time buffer is full
  uint32_t last_stamp;
  int32_t estimate;  // of the input frame interval
  int32_t samples[H264ENC_FPS_SAMPLES];
  // Measured interval minus the interval credited to that picture.
  int32_t deviations[H264ENC_FPS_SAMPLES];
  int32_t sample_count;
  int32_t sample_index;
};

struct h264enc_autosize_state {
  int32_t full_width;  // "h264enc.width"
  int32_t min_width;
  int32_t full_height;  // "h264enc.height"
  int32_t cur_width;    // coded from the next group start
  int32_t changed;      // the last size step moved cur_width
  uint32_t last_grow;   // ticks of the last steps up and down
  uint32_t last_shrink;
};

// Real-time rate control.
struct h264enc_rt_rc {
  int32_t kbps;
  int32_t ifrm_factor;  // "h264enc.real_ifrm_size"
  int32_t min_qp;
  int32_t max_qp;
  int32_t buffer_bytes;
  int64_t history[H264ENC_RT_HISTORY];  // per picture: coded bytes minus its budget
  int32_t history_index;
  int64_t overshoot_sum;  // of the history
  int32_t budget;         // of the current picture
  int32_t last_was_key;
  int32_t qp;  // 0: not started
  int32_t last_size;
  int32_t reencode_pending;
  int32_t key_offset;
};

// Running QP means over time: 32 buckets of span ms each.
struct h264enc_qp_window {
  int32_t bucket_index;
  uint32_t bucket_sum[H264ENC_WINDOW_BUCKETS];
  int32_t bucket_count[H264ENC_WINDOW_BUCKETS];
  uint32_t bucket_start;  // ms
  int64_t sum;
  int32_t count;
};

// File-mode rate control.
struct h264enc_file_rc {
  int32_t kbps;
  int32_t min_qp;
  int32_t max_qp;
  int64_t buffer;
  int32_t budget;
  int32_t qp;  // 0: not started
  int32_t last_size;
  h264enc_qp_window short_window;  // 2000 ms buckets
  h264enc_qp_window long_window;   // 40000 ms buckets
  int64_t fullness;                // coded bytes minus budgets, so far
  // The pictures of the current group coded so far: accounted together
  // when its last one is coded.
  int64_t group_bytes;
  int64_t group_budget;
  int32_t group_pictures;
};

// a x b x num / den in 64 bits, clamped to 1..INT32_MAX: every byte budget
// and buffer size, whatever interval and bandwidth it comes from.
int32_t h264enc_budget(int64_t a, int64_t b, int32_t num, int32_t den);
// The byte budget of interval ms at kbps: interval x kbps x 16 / 125.
inline int32_t h264enc_picture_budget(int32_t interval, int32_t kbps) {
  return h264enc_budget(interval, kbps, 16, 125);
}

// (Re)derives modes, group size, frame-rate targets, size bounds and the
// rate-control targets from the 33 settings words; histories, QPs and
// windows stay.
void h264enc_rc_setup(h264enc_rc_state* rc, const int32_t* settings);
void h264enc_fps_intervals(const int32_t* settings, h264enc_fps_state* fps);
void h264enc_autosize_bounds(const int32_t* settings, h264enc_autosize_state* as);
void h264enc_rc_realtime_setup(const int32_t* settings, h264enc_rt_rc* rt);
void h264enc_rc_file_setup(const int32_t* settings, h264enc_file_rc* file);

// The interval of a new input with time stamp stamp: 0 with *interval set,
// or -1 (nothing changed) for a stamp before the last one under autofps.
int h264enc_input_interval(h264enc_fps_state* fps, uint32_t stamp, int32_t* interval);
// The frame-rate drop: 0 keep, -1 drop; *credited is the time the picture
// stands for (0 when dropped for the target rate).
int h264enc_drop_credit(h264enc_fps_state* fps, int32_t interval, bool buffer_full,
                        int32_t* credited);
// Switches the target interval between the base and the max_fps rate by QP.
void h264enc_autofps_step(h264enc_fps_state* fps, int32_t qp, bool at_full_size);
// The coding size of cur_width: 0 when it differs from *width x *height
// (which then take it), -1 when unchanged.
int h264enc_autosize_dims(const h264enc_autosize_state* as, int32_t* width, int32_t* height);
// A real-time drop of credited ms: its budget enters the history as an
// underspend.
void h264enc_rc_drop_history(h264enc_rt_rc* rt, int32_t credited);
// The fixed QP of a picture type (H264ENC_PIC_*).
int32_t h264enc_fixed_qp(const int32_t* settings, int32_t pic_type);

// Per-picture rate control.
// The size step at a group start (real-time mode): moves cur_width by qp and
// the ticks since the last steps, and qp with it.
void h264enc_autosize_step(h264enc_autosize_state* as, int32_t* qp);
// The QP of a picture being prepared; sets the picture's budget.
int32_t h264enc_rc_realtime_qp(h264enc_rt_rc* rt, int32_t interval, bool key);
// The picture's coded bytes: 0, or -1 when the picture is to be coded again.
int h264enc_rc_realtime_update(h264enc_rt_rc* rt, int32_t bytes, bool allow_reencode);
// After -1 the second coding could not be prepared: the first one stands.
void h264enc_rc_realtime_keep_first(h264enc_rt_rc* rt);
void h264enc_rc_window_add(h264enc_qp_window* w, int32_t value, uint32_t now, uint32_t span);
int32_t h264enc_rc_file_qp(h264enc_file_rc* file, uint32_t stamp, int32_t interval);
// A file-mode picture's coded bytes; group_end for the last of its group.
void h264enc_rc_file_coded(h264enc_file_rc* file, int32_t bytes, bool group_end);

// Pieces of the above, in 64 bits.
// Cuts s to keep_tenths / 10 of itself until it is at most budget (at
// least 1): the number of cuts minus one.
int32_t h264enc_rc_cut_steps(int64_t s, int64_t budget, int32_t keep_tenths);
// Whether a re-encode of steps may go ahead: shut while the overshoot sum
// is small against the buffer for so few steps.
bool h264enc_rc_gate_open(int64_t overshoot_sum, int32_t buffer_bytes, int32_t steps);
// T(p) = buffer x p / 100.
int64_t h264enc_rc_file_threshold(int64_t buffer, int32_t percent);
// The real-time budget of interval ms, less a share of the overshoot.
int32_t h264enc_rc_realtime_budget(const h264enc_rt_rc* rt, int32_t interval);
