// The shared description of one picture size: macroblock counts, the column
// clamp maps of motion compensation and the macroblock decoding order.
#pragma once

#include <cstdint>

#include "codec/core/list.h"

struct h264_mb_pos {
  int16_t x;
  int16_t y;
};

// Supported picture sizes, in macroblocks, per dimension.
constexpr int H264_MB_SIZE_MIN = 4;
constexpr int H264_MB_SIZE_MAX = 128;
// Reach of the column maps beyond the picture's left and right edges.
constexpr int H264_LUMA_COL_REACH = 1024;
constexpr int H264_CHROMA_COL_REACH = 512;

struct h264_mb_geometry {
  h264_pool_node node;
  int32_t refs;  // changed under the frame-pool lock only
  int16_t key_mb_width;
  int16_t key_map_height;  // map-unit height in macroblocks
  int16_t mb_width;
  int16_t mb_height;  // frame height in macroblocks: map-unit height x factor
  int32_t factor;     // 1 frame_mbs_only_flag, 2 otherwise
  int32_t mbaff;
  int32_t mbs_per_layer;  // mb_width x map-unit height
  int32_t mbs_total;      // mbs_per_layer x factor

  // Column offset maps, pointing at the entry of column 0: luma_cols[x] for
  // x = -1024 .. 16 x mb_width + 1023 is x clamped into -16 .. 16 x mb_width
  // (chroma: -512 .. 8 x mb_width + 511 into -8 .. 8 x mb_width), so a 16-byte
  // (8-byte) read there stays inside the row and its side margins.
  int16_t* luma_cols;
  int16_t* chroma_cols;
  // Macroblock positions in decoding order (mbs_total entries); with MBAFF
  // pair by pair, top then bottom.
  h264_mb_pos* mb_pos;
  // Without MBAFF the same list; with MBAFF one (x, pair row) per pair in
  // raster order (mbs_per_layer entries).
  h264_mb_pos* pair_pos;
  // The maps and lists follow in the same allocation.
};

// Returns the context's geometry with these four values, its reference raised,
// or builds one. Returns nullptr for a width or frame height (map_height x
// factor) outside 4..128, a factor other than 1 or 2, MBAFF with factor 1 (no
// last error stored), or when memory runs out (last error
// H264_ERR_INSUFFICIENT_MEMORY).
h264_mb_geometry* h264_mb_geometry_get(h264_ctx* ctx, int mb_width, int map_height, int factor,
                                       int mbaff);
// Raises the reference of a geometry already held.
void h264_mb_geometry_addref(h264_mb_geometry* g);
// Drops one reference; at zero the geometry is stamped and the cache trimmed.
void h264_mb_geometry_put(h264_mb_geometry* g);
// Frees every geometry of the context whatever its count (destroy).
void h264_mb_geometry_free_all(h264_ctx* ctx);
