// Motion-search interpolation entries, portable version: one template on
// (w, h, dx, dy) for all 112 slots. An entry fits the block into the cache's
// cur window (selecting or re-centring one when it does not fit), makes the
// planes its position needs valid over the block, computing only what no
// earlier request of this window computed, and points pred at the block: into
// a plane for G, b, h and j, at mc_tmp after averaging two planes for the
// quarter positions (H.264 8.4.2.2.1).
#include <array>
#include <utility>

#include "codec/dsp/mc.h"
#include "codec/me/me.h"
#include "codec/me/window.h"

namespace {

constexpr int kW[7] = {16, 16, 8, 8, 8, 4, 4};
constexpr int kH[7] = {16, 8, 16, 8, 4, 8, 4};

// Fit test on one axis: a fractional position reads 2 samples before and 3
// after the block, and neither axis may need the window's last column or row.
template <int N, int D>
constexpr bool fits(int p) {
  return D == 0 ? p >= 0 && p <= 31 - N : p >= 2 && p <= 28 - N;
}

// The filters of each plane over [x0, x1) x [y0, y1).
struct h16_fill {
  h264_qpel_window* w;
  void operator()(int x0, int y0, int x1, int y1) const {
    mc_filter_h16(&w->full()[y0][x0 - 2], &w->h16[y0][x0], x1 - x0, y1 - y0);
  }
};
struct b_fill {
  h264_qpel_window* w;
  void operator()(int x0, int y0, int x1, int y1) const {
    mc_pack16(&w->h16[y0][x0], &w->b[y0][x0], x1 - x0, y1 - y0);
  }
};
struct h_fill {
  h264_qpel_window* w;
  void operator()(int x0, int y0, int x1, int y1) const {
    mc_filter_v(&w->full()[y0 - 2][x0], &w->h[y0][x0], x1 - x0, y1 - y0);
  }
};
struct j_fill {
  h264_qpel_window* w;
  void operator()(int x0, int y0, int x1, int y1) const {
    mc_filter_hv(&w->h16[y0 - 2][x0], &w->j[y0][x0], x1 - x0, y1 - y0);
  }
};

// b over the block at (x, y): from h16 over the same rectangle, which needs
// its full rows.
void need_b(h264_qpel_window* w, int x, int y, int bw, int bh) {
  if (qpel_rect_covers(w->b_rect, x, y, x + bw, y + bh)) return;
  if (!qpel_rect_covers(w->h16_rect, x, y, x + bw, y + bh)) {
    qpel_window_load_rows(w, y, bh);
    qpel_rect_grow(&w->h16_rect, x, y, x + bw, y + bh, h16_fill{w});
  }
  qpel_rect_grow(&w->b_rect, x, y, x + bw, y + bh, b_fill{w});
}

// h over the block: full rows y - 2 .. y + bh + 2.
void need_h(h264_qpel_window* w, int x, int y, int bw, int bh) {
  if (qpel_rect_covers(w->h_rect, x, y, x + bw, y + bh)) return;
  qpel_window_load_rows(w, y - 2, bh + 5);
  qpel_rect_grow(&w->h_rect, x, y, x + bw, y + bh, h_fill{w});
}

// j over the block: h16 rows y - 2 .. y + bh + 2.
void need_j(h264_qpel_window* w, int x, int y, int bw, int bh) {
  if (qpel_rect_covers(w->j_rect, x, y, x + bw, y + bh)) return;
  if (!qpel_rect_covers(w->h16_rect, x, y - 2, x + bw, y + bh + 3)) {
    qpel_window_load_rows(w, y - 2, bh + 5);
    qpel_rect_grow(&w->h16_rect, x, y - 2, x + bw, y + bh + 3, h16_fill{w});
  }
  qpel_rect_grow(&w->j_rect, x, y, x + bw, y + bh, j_fill{w});
}

template <int W>
void average(const uint8_t* a, const uint8_t* b, uint8_t* dst, int rows) {
  if constexpr (W == 16)
    mc_avg_w16(a, b, dst, rows);
  else if constexpr (W == 8)
    mc_avg_w8(a, b, dst, rows);
  else
    mc_avg_w4(a, b, dst, rows);
}

template <int S, int DX, int DY>
void me_interp_c(h264_mb_ctx* ctx) {
  constexpr int W = kW[S], H = kH[S];
  h264_qpel_window_cache* c = ctx->me_cache;
  h264_qpel_window* w = c->cur;
  int bx = qpel_window_bx(ctx, w), by = qpel_window_by(ctx, w);
  if (!fits<W, DX>(bx) || !fits<H, DY>(by)) {
    if constexpr (S == 0)
      qpel_window_select16(ctx);
    else
      qpel_window_select(ctx, H, W);
    w = c->cur;
    bx = qpel_window_bx(ctx, w);
    by = qpel_window_by(ctx, w);
  }
  // Sample (bx + dx, by + dy) of each plane, 32-byte rows.
  auto full = [&](int ox, int oy) { return &w->full()[by + oy][bx + ox]; };
  auto b = [&](int oy) { return &w->b[by + oy][bx]; };
  auto h = [&](int ox) { return &w->h[by][bx + ox]; };
  auto j = [&] { return &w->j[by][bx]; };
  uint8_t* const tmp = ctx->mc_tmp;

  if constexpr (DX == 0 && DY == 0) {  // G
    qpel_window_load_rows(w, by, H);
    ctx->pred = full(0, 0);
  } else if constexpr (DY == 0) {  // a, b, c
    need_b(w, bx, by, W, H);
    if constexpr (DX == 2) {
      ctx->pred = b(0);
    } else {
      average<W>(b(0), full(DX == 3, 0), tmp, H);
      ctx->pred = tmp;
    }
  } else if constexpr (DX == 0) {  // d, h, n
    need_h(w, bx, by, W, H);
    if constexpr (DY == 2) {
      ctx->pred = h(0);
    } else {
      average<W>(h(0), full(0, DY == 3), tmp, H);
      ctx->pred = tmp;
    }
  } else if constexpr (DX == 2 && DY == 2) {  // j
    need_j(w, bx, by, W, H);
    ctx->pred = j();
  } else if constexpr (DX == 2) {  // f, q: j, then b (s for q)
    need_j(w, bx, by, W, H);
    need_b(w, bx, by + (DY == 3), W, H);
    average<W>(b(DY == 3), j(), tmp, H);
    ctx->pred = tmp;
  } else if constexpr (DY == 2) {  // i, k: j, then h (m for k)
    need_j(w, bx, by, W, H);
    need_h(w, bx + (DX == 3), by, W, H);
    average<W>(h(DX == 3), j(), tmp, H);
    ctx->pred = tmp;
  } else {  // e, g, p, r: h (m for g, r), then b (s for p, r)
    need_h(w, bx + (DX == 3), by, W, H);
    need_b(w, bx, by + (DY == 3), W, H);
    average<W>(b(DY == 3), h(DX == 3), tmp, H);
    ctx->pred = tmp;
  }
}

template <size_t... I>
constexpr auto interp_table(std::index_sequence<I...>) {
  return std::array<h264_me_interp_fn*, sizeof...(I)>{
      &me_interp_c<static_cast<int>(I / 16), static_cast<int>(I % 4),
                   static_cast<int>((I / 4) % 4)>...};
}

}  // namespace

const std::array<h264_me_interp_fn*, 112> h264_me_interp_c =
    interp_table(std::make_index_sequence<112>{});
