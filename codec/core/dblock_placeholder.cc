// PLACEHOLDER until the loop filter lands: the row drivers end the deferred
// pass without filtering, so a picture still finishes, and the slice loops'
// row routines do nothing. Delete this file when the deblocking row pipeline
// arrives.
#include "codec/core/dblock_rows.h"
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

void h264_dblock_row_bs_frame(h264_mb_row_job*, h264_mb_ctx*) {}
void h264_dblock_row_bs_field(h264_mb_row_job*, h264_mb_ctx*) {}
void h264_dblock_row_bs_mbaff(h264_mb_row_job*, h264_mb_ctx*) {}
void h264_dblock_row_bs_frame_idc2(h264_mb_row_job*, h264_mb_ctx*) {}
void h264_dblock_row_bs_field_idc2(h264_mb_row_job*, h264_mb_ctx*) {}
void h264_dblock_row_bs_mbaff_idc2(h264_mb_row_job*, h264_mb_ctx*) {}
void h264_dblock_row_luma_frame(h264_mb_row_job*, h264_mb_ctx*) {}
void h264_dblock_row_chroma_frame(h264_mb_row_job*, h264_mb_ctx*) {}
void h264_dblock_row_luma_field(h264_mb_row_job*, h264_mb_ctx*) {}
void h264_dblock_row_chroma_field(h264_mb_row_job*, h264_mb_ctx*) {}
void h264_dblock_row_luma_mbaff(h264_mb_row_job*, h264_mb_ctx*) {}
void h264_dblock_row_chroma_mbaff(h264_mb_row_job*, h264_mb_ctx*) {}
