// PLACEHOLDER until the per-picture rate control lands: every picture is
// coded at QP 26 (B pictures in file mode at 29), no size step, no window,
// no re-encode. Delete this file when the real functions arrive.
#include "codec/encoder/rate_control.h"

void h264enc_autosize_step(h264enc_autosize_state* as, int32_t*) {
  as->changed = 0;
}

int32_t h264enc_rc_realtime_qp(h264enc_rt_rc* rt, int32_t, bool key) {
  rt->last_was_key = key;
  return 26;
}

int h264enc_rc_realtime_update(h264enc_rt_rc*, int32_t, bool) {
  return 0;
}

void h264enc_rc_window_add(h264enc_qp_window*, int32_t, uint32_t, uint32_t) {}

int32_t h264enc_rc_file_qp(h264enc_file_rc*, uint32_t, int32_t) {
  return 26;
}
