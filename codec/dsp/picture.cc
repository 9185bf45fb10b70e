/*
 * Moves whole planes and macroblocks between sample stores. An input copy first goes through
 * h264_input_plane_get, which checks the host buffer and works out the visible area of one plane;
 * copy_plane_c then fills the frame rows and zeroes the rest of the coded area. Finished
 * references get their left and right margins from pad_picture. The load functions gather one
 * macroblock from the picture rows into ctx->src, whose rows are 16 bytes apart.
 */
#include "codec/dsp/picture.h"

#include <vela/vela.h>

#include <algorithm>
#include <cstring>

#include "codec/core/frame_store.h"
#include "codec/core/geometry.h"
#include "codec/core/picture.h"
#include "codec/dsp/mb_ctx.h"

bool h264_input_plane_get(const vela_data* in, const h264_frame_job* job, int plane,
                          h264_input_plane* out) {
  if (!in || !job || !job->store || !in->info || !in->payload) return false;
  if (in->info_size < static_cast<int32_t>(sizeof(vela_frame_info)) ||
      in->payload_len < static_cast<int32_t>(sizeof(vela_yuv420_planes)))
    return false;
  const auto* info = static_cast<const vela_frame_info*>(in->info);
  const auto* planes = reinterpret_cast<const vela_yuv420_planes*>(in->payload);
  const h264_frame_store* fs = job->store;
  if (info->crop_left < 0 || info->crop_top < 0 || info->crop_right < 0 || info->crop_bottom < 0)
    return false;

  int w = info->width - info->crop_left - info->crop_right;
  int h = info->height - info->crop_top - info->crop_bottom;
  int left = info->crop_left, top = info->crop_top;
  int coded_w = fs->width, coded_h = fs->height, unit = 16;
  const uint8_t* base = planes->y;
  ptrdiff_t stride = planes->y_stride;
  static const int kTable[3] = {H264_FS_Y, H264_FS_CB, H264_FS_CR};
  // Chroma has half the luma size in both directions, so the crops, the coded size and the block
  // width are halved together. A crop_left of 6 starts chroma at column 3.
  if (plane) {
    w >>= 1;
    h >>= 1;
    left >>= 1;
    top >>= 1;
    coded_w >>= 1;
    coded_h >>= 1;
    unit = 8;
    base = plane == 1 ? planes->u : planes->v;
    stride = planes->uv_stride;
  }
  if (!base) return false;
  // The clamp keeps the copy inside the frame rows. Crops larger than the picture give 0 here
  // instead of a negative size, which memcpy would take as a huge count.
  out->w = std::clamp(w, 0, coded_w);
  out->h = std::clamp(h, 0, coded_h);
  // The mask rounds up because unit is a power of two: a luma w of 1918 gives (1918 + 15) & -16 =
  // 1920.
  out->pad_w = std::min((out->w + unit - 1) & -unit, coded_w);
  out->coded_h = coded_h;
  out->stride = stride;
  out->src = base + static_cast<ptrdiff_t>(top) * stride + left;
  out->rows = fs->frame[kTable[plane]];
  return true;
}

void h264_input_plane_clear_below(const h264_input_plane& p) {
  for (int r = p.h; r < p.coded_h; r++) memset(p.rows[r], 0, p.pad_w);
}

namespace {

void copy_plane_c(const h264_input_plane& p) {
  for (int r = 0; r < p.h; r++) {
    uint8_t* dst = p.rows[r];
    memcpy(dst, p.src + r * p.stride, p.w);
    memset(dst + p.w, 0, p.pad_w - p.w);
  }
  h264_input_plane_clear_below(p);
}

// Replicates the first and last sample of `count` rows into `margin` bytes
// on each side.
void pad_rows(uint8_t** rows, int count, int width, int margin) {
  // Extends the sides only; positions above and below the picture are left to the clamped row
  // lists. Each row needs `margin` writable bytes before its first sample and after its last.
  for (int r = 0; r < count; r++) {
    uint8_t* row = rows[r];
    memset(row - margin, row[0], margin);
    memset(row + width, row[width - 1], margin);
  }
}

// The rows of the picture's own structure, through the store's output view:
// a picture deblocked in the slice loop is finished through the shifted
// tables, and its samples are where those point.
void pad_picture(h264_picture* pic, int plane_frame, int plane_top, int plane_bot, int unit,
                 int margin) {
  const h264_frame_job* job = pic->job;
  const h264_frame_store* fs = job->store;
  const h264_mb_geometry* g = job->geometry;
  int width = unit * g->mb_width;
  int rows = unit * g->mb_height;
  uint8_t** table = fs->view[plane_frame];
  // A field is padded through its own row table, which holds half as many rows as the frame.
  if (pic->flags & H264_PIC_FIELD) {
    table = fs->view[(pic->flags & H264_PIC_BOTTOM) ? plane_bot : plane_top];
    rows /= 2;
  }
  pad_rows(table, rows, width, margin);
}

}  // namespace

void copy_input_luma_c(vela_data* in, h264_frame_job* job) {
  h264_input_plane p;
  if (h264_input_plane_get(in, job, 0, &p)) copy_plane_c(p);
}

void copy_input_chroma_c(vela_data* in, h264_frame_job* job) {
  h264_input_plane p;
  for (int plane = 1; plane <= 2; plane++)
    if (h264_input_plane_get(in, job, plane, &p)) copy_plane_c(p);
}

void pad_ref_luma(h264_picture* pic) {
  pad_picture(pic, H264_FS_Y, H264_FS_Y_TOP, H264_FS_Y_BOT, 16, H264_FS_LUMA_MARGIN);
}

void pad_ref_chroma(h264_picture* pic) {
  pad_picture(pic, H264_FS_CB, H264_FS_CB_TOP, H264_FS_CB_BOT, 8, H264_FS_CHROMA_MARGIN);
  pad_picture(pic, H264_FS_CR, H264_FS_CR_TOP, H264_FS_CR_BOT, 8, H264_FS_CHROMA_MARGIN);
}

void load_src_luma_c(h264_mb_ctx* ctx) {
  for (int r = 0; r < 16; r++)
    memcpy(ctx->src + 16 * r, ctx->rows_y[ctx->pos_y + r] + ctx->pos_x, 16);
}

// Cb fills columns 0-7 and Cr columns 8-15 of the same 16-byte rows, the layout diff_chroma_8x8_c
// reads. Here pos_x and pos_y count chroma samples.
void load_src_chroma_c(h264_mb_ctx* ctx) {
  for (int r = 0; r < 8; r++) {
    memcpy(ctx->src + 16 * r, ctx->rows_cb[ctx->pos_y + r] + ctx->pos_x, 8);
    memcpy(ctx->src + 16 * r + 8, ctx->rows_cr[ctx->pos_y + r] + ctx->pos_x, 8);
  }
}
