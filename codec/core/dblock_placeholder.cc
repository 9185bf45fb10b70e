// PLACEHOLDER until the loop filter lands: the row drivers end the deferred
// pass without filtering, so a picture still finishes. Delete this file when
// the deblocking row pipeline arrives.
#include "codec/core/stages.h"

namespace {

void rows_not_filtered(h264_picture* pic, h264_mb_ctx*) {
  pic->dblock_end.store(1, std::memory_order_release);
}

}  // namespace

const std::array<h264_dblock_row_driver, H264_DBLOCK_ROW_DRIVERS> h264_dblock_row_drivers = [] {
  std::array<h264_dblock_row_driver, H264_DBLOCK_ROW_DRIVERS> t{};
  t.fill(rows_not_filtered);
  return t;
}();

void h264_dblock_pipeline_reset(h264_picture*) {}
