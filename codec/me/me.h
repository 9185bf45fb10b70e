// Motion-search kernels of the encoder: the interpolation entries of slots
// 145-256 (a partition's prediction at a candidate vector, served from the
// cached reference windows of codec/me/window.h) and the zero-motion and
// candidate tests of slots 337-345, in portable and SSE2 versions.
//
// The searches drive them per macroblock and reference:
//   me_zero_16x16 (sets the cache up around the macroblock, scores (0, 0)),
//   per candidate: me_interp[16 s + dx + 4 dy], then the test of its shape,
//   h264_me_end_16x16 after the 16x16 search,
//   h264_me_begin_partition before each search of a smaller partition.
// Costs are SAD + mvcost_x[mv.x] + mvcost_y[mv.y]; a candidate replaces the
// best only when strictly cheaper. The portable versions define the results;
// the SSE2 ones give the same pred samples, costs, vectors and minima.
#pragma once

#include <array>
#include <cstdint>

#include "codec/dsp/dsp.h"
#include "codec/dsp/mb_ctx.h"

// Stores the motion-search kernels into a kernel table (an h264_dsp_installer).
void h264_me_install(h264_dsp_table* table, uint32_t flags, h264_dsp_version* versions);

// Entries in slot order [16 s + dx + 4 dy].
extern const std::array<h264_me_interp_fn*, 112> h264_me_interp_c;

// Slot 337: starts the search of the macroblock at (pos_x, pos_y) in the
// reference of me_cache and scores the zero vector. Returns the full-width
// cost; best_cost holds it saturated to 65535.
h264_me_zero_fn me_zero_16x16_c, sse2_me_zero_16x16;
// Slots 338-345: score pred for cand_mv; 1 when it became the best.
h264_me_try_fn me_try_16x16_c, me_try_8x8_sub_c, me_try_16x8_c, me_try_8x16_c, me_try_8x8_c,
    me_try_8x4_c, me_try_4x8_c, me_try_4x4_c;
h264_me_try_fn sse2_me_try_16x16, sse2_me_try_8x8_sub, sse2_me_try_16x8, sse2_me_try_8x16,
    sse2_me_try_8x8, sse2_me_try_8x4, sse2_me_try_4x8, sse2_me_try_4x4;

// After the 16x16 search: its result is kept in the cache and home moves to
// the window of its best candidate.
inline void h264_me_end_16x16(h264_mb_ctx* ctx) {
  h264_qpel_window_cache* c = ctx->me_cache;
  c->best16_cost = ctx->best_cost;
  c->best16_mv_cost = ctx->best_mv_cost;
  c->best16_mv[0] = ctx->best_mv[0];
  c->best16_mv[1] = ctx->best_mv[1];
  c->home = c->best;
}

// Before each search of a 16x8, 8x16, 8x8 or smaller partition: the search
// starts from home, may re-centre the other of the first two windows and the
// third, and takes its first candidate below 65535. `sub4`: the search scores
// its 8x8 predictions with me_try_8x8_sub, whose 4x4 minima restart too.
inline void h264_me_begin_partition(h264_mb_ctx* ctx, bool sub4) {
  h264_qpel_window_cache* c = ctx->me_cache;
  c->cur = c->best = c->home;
  c->spare[0] = c->home == &c->win[0] ? &c->win[1] : &c->win[0];
  c->spare[1] = &c->win[2];
  ctx->best_cost = 65535;
  if (sub4)
    for (h264_me_min_rec& m : c->sub4_min) m.sad = 65535;
}
