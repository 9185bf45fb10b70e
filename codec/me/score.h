// What the portable and SSE2 zero-motion and candidate tests share: the
// cache's start of a macroblock, and the cost bookkeeping. Costs are summed
// at full width; the stored costs are 16-bit.
#pragma once

#include <algorithm>
#include <cstdint>

#include "codec/dsp/mb_ctx.h"
#include "codec/me/window.h"

// Step 1 of a macroblock's search in one reference: every window pointer on
// the first window, which is set up around the macroblock with origin
// (pos_x - 8, pos_y - 8), so the co-located block lies at (8, 8). Loads no
// rows.
inline h264_qpel_window* me_zero_setup(h264_mb_ctx* ctx) {
  h264_qpel_window_cache* c = ctx->me_cache;
  h264_qpel_window* w = &c->win[0];
  c->home = c->best = c->cur = c->spare[0] = w;
  c->spare[1] = &c->win[1];
  qpel_window_setup(ctx, w, ctx->pos_x - 8, ctx->pos_y - 8);
  return w;
}

// The zero vector's result. A 16x16 SAD near its maximum of 65,280 plus a
// vector cost can pass 65535: best_cost saturates there instead of wrapping
// to a cost no candidate could beat. Returns the full-width cost.
inline int me_zero_finish(h264_mb_ctx* ctx, int sad) {
  const int mc = ctx->mvcost_x[0] + ctx->mvcost_y[0];
  const int cost = sad + mc;
  ctx->best_mv_cost = static_cast<uint16_t>(std::min(mc, 65535));
  ctx->best_mv[0] = ctx->best_mv[1] = 0;
  ctx->best_cost = static_cast<uint16_t>(std::min(cost, 65535));
  return cost;
}

// A candidate of block SAD `sad` replaces the best only when strictly
// cheaper, so among equal costs the one tested first stays; a cost that
// improves lies below 65536 and is stored whole.
inline int me_try_finish(h264_mb_ctx* ctx, int sad) {
  const int mc = ctx->mvcost_x[ctx->cand_mv[0]] + ctx->mvcost_y[ctx->cand_mv[1]];
  const int cost = sad + mc;
  if (cost >= ctx->best_cost) return 0;
  ctx->best_cost = static_cast<uint16_t>(cost);
  ctx->best_mv_cost = static_cast<uint16_t>(mc);
  ctx->best_mv[0] = ctx->cand_mv[0];
  ctx->best_mv[1] = ctx->cand_mv[1];
  ctx->me_cache->best = ctx->me_cache->cur;
  return 1;
}
