// The row adaptors as templates over the per-macroblock routines, so that the
// named adaptors (row_adapt.cc) and tests with recording routines share them.
// An adaptor walks a row job's macroblocks in decoding order, points the
// worker's context at each, skips those its stage does not apply to and
// calls the routine. In MBAFF frames it also switches the context's plane
// view per pair (frame pair) or per macroblock (field pair), so that the
// routines contain no test on the picture structure.
#pragma once

#include <cstdint>

#include "codec/core/mb_info.h"
#include "codec/core/picture.h"
#include "codec/core/refs.h"
#include "codec/decoder/slice_loop.h"
#include "codec/dsp/mb_ctx.h"

namespace h264dec_rows {

inline bool applies(const h264_mb_record* r, uint32_t flag) {
  return !flag || (r->cache->flags & flag);
}

// Frame and field pictures. flag 0 applies to every macroblock.
template <h264_mb_fn F, uint32_t Flag>
void each_mb(h264_mb_row_job* row, h264_mb_ctx* ctx) {
  for (int j = 0; j < row->count; j++) {
    h264_mb_record* r = &row->recs[j];
    ctx->mb_rec = r;
    ctx->mb_cache = r->cache;
    if (applies(r, Flag)) F(ctx);
  }
}

// The plane part of a kernel view: what frame and field macroblocks of an
// MBAFF frame read differently.
inline void load_planes(h264_mb_ctx* ctx, const h264_kernel_view& v) {
  ctx->rows_y = v.rows_y;
  ctx->rows_cb = v.rows_cb;
  ctx->rows_cr = v.rows_cr;
  ctx->stride_y = v.stride_y;
  ctx->stride_c = v.stride_c;
  ctx->ref_table = v.ref_table;
}

// MBAFF frames: the views of the row's slice (its set, named by the side
// records): 0 frame macroblocks, 1 top-field, 2 bottom-field macroblocks.
// The pair's kind is the top macroblock's.
template <h264_mb_fn Frame, h264_mb_fn Field, uint32_t Flag>
void each_pair(h264_mb_row_job* row, h264_mb_ctx* ctx) {
  const h264_kernel_view* views = ctx->pic->sets[row->recs[0].info->set]->views;
  for (int j = 0; j + 1 < row->count; j += 2) {
    h264_mb_record* top = &row->recs[j];
    h264_mb_record* bottom = top + 1;
    const bool frame = top->cache->flags & H264_MB_FRAME;
    ctx->mb_rec = top;
    ctx->mb_cache = top->cache;
    if (frame) load_planes(ctx, views[0]);
    if (applies(top, Flag)) {
      if (!frame) load_planes(ctx, views[1]);
      (frame ? Frame : Field)(ctx);
    }
    ctx->mb_rec = bottom;
    ctx->mb_cache = bottom->cache;
    if (applies(bottom, Flag)) {
      if (!frame) load_planes(ctx, views[2]);
      (frame ? Frame : Field)(ctx);
    }
  }
}

}  // namespace h264dec_rows
