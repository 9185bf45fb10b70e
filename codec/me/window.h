// The reference window cache of motion search: the records of
// codec/dsp/mb_ctx.h (h264_qpel_window_cache, h264_qpel_window) and the
// portable path's rules for setting windows up, choosing, re-centring and
// loading them, and growing a plane's valid area. The SSE2 path keeps the
// same records and life cycle with its own choice and growth rules; every
// valid sample is exact in both, so a prediction does not depend on the
// window that serves it.
//
// Window sample (x, y) is reference luma sample (org_x + x, org_y + y); a
// block at (ref_x, ref_y) lies at bx = ref_x - org_x, by = ref_y - org_y.
// Valid areas are half-open rectangles of window coordinates; x0 = y0 =
// 0x4000 marks a plane empty.
#pragma once

#include <cstdint>

#include "codec/dsp/mb_ctx.h"

// True when v is marked empty.
inline bool qpel_rect_empty(const h264_qpel_rect& v) {
  return v.x0 == H264_QPEL_RECT_EMPTY && v.y0 == H264_QPEL_RECT_EMPTY;
}

// V covers [x0, x1) x [y0, y1) when x0 - V.x0, y0 - V.y0, V.x1 - x1 and
// V.y1 - y1 all lie in 0..31: plain containment for window coordinates, and
// an empty V (x0 = y0 = 0x4000) covers nothing whatever x1 and y1 hold.
inline bool qpel_rect_covers(const h264_qpel_rect& v, int x0, int y0, int x1, int y1) {
  auto in = [](int d) { return static_cast<unsigned>(d) <= 31u; };
  return in(x0 - v.x0) && in(y0 - v.y0) && in(v.x1 - x1) && in(v.y1 - y1);
}

inline h264_qpel_rect qpel_rect_make(int x0, int y0, int x1, int y1) {
  return {static_cast<int16_t>(x0), static_cast<int16_t>(y0), static_cast<int16_t>(x1),
          static_cast<int16_t>(y1)};
}

// Grows v to cover [x0, x1) x [y0, y1), calling fill(x0, y0, x1, y1) for each
// rectangle of new samples: an empty v gets the request whole; otherwise
// rows above, then columns left, then rows below, then columns right, each
// step on the area the steps before it left. Every sample of the final area
// (the bounding box of v and the request) is computed exactly once.
template <class Fill>
void qpel_rect_grow(h264_qpel_rect* v, int x0, int y0, int x1, int y1, Fill fill) {
  if (qpel_rect_empty(*v)) {
    fill(x0, y0, x1, y1);
    *v = qpel_rect_make(x0, y0, x1, y1);
    return;
  }
  if (x0 < v->x0 || y0 < v->y0) {
    if (y0 < v->y0) {
      fill(v->x0, y0, v->x1, v->y0);
      v->y0 = static_cast<int16_t>(y0);
    }
    if (x0 < v->x0) {
      fill(x0, v->y0, v->x0, v->y1);
      v->x0 = static_cast<int16_t>(x0);
    }
  }
  if (v->x1 < x1 || v->y1 < y1) {
    if (v->y1 < y1) {
      fill(v->x0, v->y1, v->x1, y1);
      v->y1 = static_cast<int16_t>(y1);
    }
    if (v->x1 < x1) {
      fill(v->x1, v->y0, x1, v->y1);
      v->x1 = static_cast<int16_t>(x1);
    }
  }
}

// Points w at the reference rows and columns of origin (org_x, org_y) (the
// luma list of ctx->ref and ctx->col_ofs_y) and empties it: full_rect
// {0, 8, 32, 8} (no rows, the run placed at row 8), the other planes empty.
// Loads nothing.
void qpel_window_setup(const h264_mb_ctx* ctx, h264_qpel_window* w, int org_x, int org_y);

// Re-centres w for the block at (ref_x, ref_y): origin ((ref_x - 6) with its
// low two bits cleared, ref_y - 8), so the block lies at bx 6..9, by 8;
// makes w the cache's cur.
void qpel_window_recentre(h264_mb_ctx* ctx, h264_qpel_window* w);

// Reuse test of w for a w x h block at (ref_x, ref_y): 3 <= bx <= 27 - w and
// 3 <= by <= 27 - h, one column and row stricter on each side than any
// entry's fit test, so a reused window fits the block at every fraction.
bool qpel_window_reusable(const h264_mb_ctx* ctx, const h264_qpel_window* w, int bw, int bh);

// Makes cur a window that can hold the block at (ref_x, ref_y) at every
// position: best when it differs from cur and passes the reuse test; else
// (the other shapes) home when it differs from best and cur and passes it;
// else a re-centred window: for 16x16 blocks win[1] when best is win[0],
// else win[0]; for the others spare[1] when best is spare[0], else spare[0].
// Neither re-centres best, nor tests cur (the entries call them only after
// their own fit test failed for it).
void qpel_window_select16(h264_mb_ctx* ctx);
void qpel_window_select(h264_mb_ctx* ctx, int bh, int bw);

// full_rect.y0 -= n, then loads rows full_rect.y0 .. old y0 - 1 (n >= 1).
void qpel_window_extend_up(h264_qpel_window* w, int n);
// Loads rows full_rect.y1 .. y1 + n - 1, then full_rect.y1 += n (n >= 1).
void qpel_window_extend_down(h264_qpel_window* w, int n);
// Makes full rows [top, top + n) valid: extends up, then down, as needed,
// so full_rect stays one run of rows.
void qpel_window_load_rows(h264_qpel_window* w, int top, int n);

// Window coordinates of the block at (ref_x, ref_y), formed in 16 bits.
inline int qpel_window_bx(const h264_mb_ctx* ctx, const h264_qpel_window* w) {
  return static_cast<int16_t>(ctx->ref_x - w->org_x);
}
inline int qpel_window_by(const h264_mb_ctx* ctx, const h264_qpel_window* w) {
  return static_cast<int16_t>(ctx->ref_y - w->org_y);
}
