// The sample planes of one frame and the row-pointer tables through which
// every kernel reads and writes them.
//
// Layout: luma rows are 16 x (mb_width + 2) bytes apart, a 16-sample margin on
// each side; chroma rows 8 x (mb_width + 2) rounded up to a multiple of 16, an
// 8-sample margin on the left and at least 8 on the right, so that every
// chroma row start (margin included) is 16-byte aligned. Each plane has two
// rows above row 0 for the shifted origin and starts on a 16-byte boundary
// after a 64-byte guard.
//
// Frame origin: luma 16 bytes, chroma 8 bytes into the plane's third row
// (luma rows and margins 16-byte aligned; chroma pictures start 8 bytes past a
// boundary). Shifted origin: 2 rows up and 16 (chroma 8) columns left, which
// is where pictures deblocked in the slice loop are finished; there a row's
// left margin lies at the end of the row above.
//
// Row tables point at their row-0 entry and reach beyond the top and bottom
// edges: luma frame rows 1024, luma field rows and chroma frame rows 512,
// chroma field rows 256; entries beyond an edge repeat the edge row of that
// frame or field. Together with the geometry's column maps a read outside the
// picture equals a read with every coordinate clamped into it, once the side
// margins hold the edge samples.
#pragma once

#include <atomic>
#include <cstdint>

#include "codec/core/h264_ctx.h"
#include "codec/core/list.h"

struct h264_mb_geometry;
struct vela_data;

// The nine row tables of one origin, in this order.
enum h264_fs_table : int {
  H264_FS_Y = 0,
  H264_FS_CB,
  H264_FS_CR,
  H264_FS_Y_TOP,
  H264_FS_Y_BOT,
  H264_FS_CB_TOP,
  H264_FS_CB_BOT,
  H264_FS_CR_TOP,
  H264_FS_CR_BOT,
  H264_FS_TABLES
};

constexpr int H264_LUMA_ROW_REACH = 1024;
constexpr int H264_LUMA_FIELD_ROW_REACH = 512;
constexpr int H264_CHROMA_ROW_REACH = 512;
constexpr int H264_CHROMA_FIELD_ROW_REACH = 256;
// Rows above row 0 of the frame origin; columns left of it (luma, chroma).
constexpr int H264_FS_SHIFT_ROWS = 2;
constexpr int H264_FS_LUMA_MARGIN = 16;
constexpr int H264_FS_CHROMA_MARGIN = 8;

struct h264_frame_store {
  h264_pool_node node;
  h264_mb_geometry* geometry;  // referenced; nullptr once detached
  std::atomic<int32_t> refs;
  uint8_t** frame[H264_FS_TABLES];
  uint8_t** shifted[H264_FS_TABLES];
  // Copy of frame or shifted: every reader of a finished picture goes through it.
  uint8_t** view[H264_FS_TABLES];
  // The output buffer currently showing this store to the host, or nullptr.
  // Its release hook calls h264_frame_store_unshow, never the context: the
  // store may have outlived its instance. Read and written under `lock`.
  vela_data* shown;

  int32_t luma_stride;
  int32_t chroma_stride;
  int32_t width;   // luma samples
  int32_t height;  // luma rows of the frame
  // Set when the instance was destroyed while the store was shown: the last
  // put frees it through its own copy of the allocator pair.
  std::atomic<int32_t> detached;
  h264_allocator allocator;
  // Orders a last release against destroy: held by the put that returns the
  // store to its pool and by destroy's decision to free or detach it.
  vela_spin_lock lock;
};

// Takes an idle store of this geometry (reference count 1, view reset to the
// frame tables) or builds one. nullptr when memory runs out (last error
// H264_ERR_INSUFFICIENT_MEMORY).
h264_frame_store* h264_frame_store_get(h264_ctx* ctx, h264_mb_geometry* geometry);
void h264_frame_store_addref(h264_frame_store* fs);
// Drops one reference; the last one returns the store to its pool, or frees a
// detached store.
void h264_frame_store_put(h264_frame_store* fs);
// The release hook of the buffer showing fs: clears shown and drops that
// buffer's reference in one step, so that a destroy running at the same time
// either leaves the store to this call or sees it no longer shown.
void h264_frame_store_unshow(h264_frame_store* fs);
// Points the output view at the shifted (true) or frame (false) tables.
void h264_frame_store_select_view(h264_frame_store* fs, bool shifted);
// Destroy: frees every store of the context; a store still shown is detached
// instead (it keeps only the output buffer's reference) and frees itself on
// that buffer's release.
void h264_frame_store_free_all(h264_ctx* ctx);
