/*
 * Supplies motion search with windows of reference luma, 32 samples wide, whose rows are copied
 * only on request. Selection makes a window current by reusing one that holds the block with
 * margin, or by re-centring another, which empties it. Row loading then grows full_rect up or down
 * without leaving a gap.
 */
#include "codec/me/window.h"

#include <cstring>

namespace {

// Window row y: 16 edge-clamped samples from each column run.
inline void load_row(h264_qpel_window* w, int y) {
  const uint8_t* row = w->rows[y];
  memcpy(w->full()[y], row + w->col_ofs[0], 16);
  memcpy(w->full()[y] + 16, row + w->col_ofs[1], 16);
}

constexpr h264_qpel_rect kEmpty = {H264_QPEL_RECT_EMPTY, H264_QPEL_RECT_EMPTY, H264_QPEL_RECT_EMPTY,
                                   H264_QPEL_RECT_EMPTY};

}  // namespace

void qpel_window_setup(const h264_mb_ctx* ctx, h264_qpel_window* w, int org_x, int org_y) {
  w->org_x = static_cast<int16_t>(org_x);
  w->org_y = static_cast<int16_t>(org_y);
  w->rows = ctx->ref->rows_y + w->org_y;
  w->col_ofs[0] = ctx->col_ofs_y[w->org_x];
  w->col_ofs[1] = ctx->col_ofs_y[w->org_x + 16];
  w->full_rect = {0, 8, 32, 8};
  w->b_rect = w->h_rect = w->j_rect = w->h16_rect = kEmpty;
}

void qpel_window_recentre(h264_mb_ctx* ctx, h264_qpel_window* w) {
  // With ref_x 21 the origin is 15 & ~3 = 12 and bx is 9; ref_x 18 also gives 12, and bx 6.
  qpel_window_setup(ctx, w, static_cast<int16_t>((ctx->ref_x - 6) & ~3), ctx->ref_y - 8);
  ctx->me_cache->cur = w;
}

bool qpel_window_reusable(const h264_mb_ctx* ctx, const h264_qpel_window* w, int bw, int bh) {
  const int dx = qpel_window_bx(ctx, w) - 3, dy = qpel_window_by(ctx, w) - 3;
  // The unsigned cast makes negatives large, so one compare tests both ends. For bw 16, bx 11
  // gives dx 8 and 8 + 23 = 31, which passes; bx 12 gives 32 and fails.
  auto in = [](int d) { return static_cast<unsigned>(d) <= 31u; };
  return in(dx) && in(dy) && in(dx + bw + 7) && in(dy + bh + 7);
}

void qpel_window_select16(h264_mb_ctx* ctx) {
  h264_qpel_window_cache* c = ctx->me_cache;
  if (c->best != c->cur && qpel_window_reusable(ctx, c->best, 16, 16)) {
    c->cur = c->best;
    return;
  }
  qpel_window_recentre(ctx, c->best == &c->win[0] ? &c->win[1] : &c->win[0]);
}

// Takes height before width, the reverse of qpel_window_reusable.
void qpel_window_select(h264_mb_ctx* ctx, int bh, int bw) {
  h264_qpel_window_cache* c = ctx->me_cache;
  if (c->best != c->cur && qpel_window_reusable(ctx, c->best, bw, bh)) {
    c->cur = c->best;
    return;
  }
  if (c->home != c->best && c->home != c->cur && qpel_window_reusable(ctx, c->home, bw, bh)) {
    c->cur = c->home;
    return;
  }
  qpel_window_recentre(ctx, c->spare[0] == c->best ? c->spare[1] : c->spare[0]);
}

void qpel_window_extend_up(h264_qpel_window* w, int n) {
  const int old = w->full_rect.y0;
  w->full_rect.y0 = static_cast<int16_t>(old - n);
  for (int y = old - n; y < old; y++) load_row(w, y);
}

void qpel_window_extend_down(h264_qpel_window* w, int n) {
  const int y1 = w->full_rect.y1;
  for (int y = y1; y < y1 + n; y++) load_row(w, y);
  w->full_rect.y1 = static_cast<int16_t>(y1 + n);
}

void qpel_window_load_rows(h264_qpel_window* w, int top, int n) {
  // On a fresh window (y0 = y1 = 8), top 5 and n 21 load rows 5..7 here, then rows 8..25 below.
  if (top < w->full_rect.y0) qpel_window_extend_up(w, w->full_rect.y0 - top);
  if (top + n > w->full_rect.y1) qpel_window_extend_down(w, top + n - w->full_rect.y1);
}
