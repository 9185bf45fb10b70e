// Intra4x4PredMode and Intra8x8PredMode (8.3.1.1, 8.3.2.1) from the parsed
// prev/rem syntax and the mode grid of the neighbour cache. The set-up puts
// -128 where dcPredModePredictedFlag holds (neighbour unavailable, or inter
// under constrained_intra_pred_flag) and 2 for a neighbour coded otherwise.
#include "codec/core/slice_parts.h"
#include "codec/decoder/mb_pred.h"
#include "codec/dsp/mb_ctx.h"

namespace {

// Five-column cells of the 4x4 blocks in the 8x8-grouped order.
constexpr uint8_t kCell4x4[16] = {6, 7, 11, 12, 8, 9, 13, 14, 16, 17, 21, 22, 18, 19, 23, 24};

int8_t derive(const int8_t* grid, int cell, uint8_t prev, uint8_t rem) {
  const int8_t left = grid[cell - 1], top = grid[cell - 5];
  int8_t pred = left < top ? left : top;
  if (pred == -128) pred = 2;
  if (prev) return pred;
  return static_cast<int8_t>(rem < pred ? rem : rem + 1);
}

}  // namespace

void h264dec_intra_modes_4x4(h264_mb_ctx* ctx) {
  const h264_mb_record* rec = ctx->mb_rec;
  int8_t* grid = &ctx->mb_cache->mode_grid[0][0];
  for (int b = 0; b < 16; b++) {
    const int cell = kCell4x4[b];
    grid[cell] = derive(grid, cell, rec->prev_flag[b], rec->rem_mode[b]);
  }
}

void h264dec_intra_modes_8x8(h264_mb_ctx* ctx) {
  const h264_mb_record* rec = ctx->mb_rec;
  int8_t* grid = &ctx->mb_cache->mode_grid[0][0];
  for (int b = 0; b < 4; b++) {
    const int cell = kCell4x4[4 * b];
    const int8_t m = derive(grid, cell, rec->prev_flag[b], rec->rem_mode[b]);
    grid[cell] = grid[cell + 1] = grid[cell + 5] = grid[cell + 6] = m;
  }
}
