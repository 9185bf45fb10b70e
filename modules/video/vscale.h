// The scaler context behind "video.scale", the direct functions and the
// encoder's picture scaler.
#pragma once

#include <atomic>
#include <cstdint>

#include "modules/video/vscale_plane.h"
#include "runtime/module_services.h"
#include "vela/vscale.h"

struct vscale_ctx {
  vela_inst* inst;
  int width, height;                  // configured output size
  int aligned_width, aligned_height;  // rounded up to multiples of 16
  int pad_right, pad_bottom;
  int luma_size;  // aligned width x aligned height
  int force_copy;
  vscale_plane_scaler* luma;      // absent until the first frame
  vscale_plane_scaler* chroma;    // serves U and V
  vela_post_latch posted;         // set while the scaling task is posted and not done
  vela_data_fifo queue;           // waiting inputs, in nodes of its own
  std::atomic<uint64_t> dropped;  // queued inputs whose scaling failed
};

// Scales one layout-0 frame to the context's size; see vscale_scale. The
// encoder calls it under its own input lock.
int vscale_scale_frame(vscale_ctx* ctx, vela_data* in, vela_data** out);

// What vscale_scale_frame refuses before it allocates or scales, from the
// frame alone: 0, VSCALE_ERR_DATA_TYPE or VSCALE_ERR_DATA.
int vscale_check_frame(const vela_data* in);

// Stores a new output size and copy flag (already checked) and recomputes the
// derived sizes; the plane scalers follow with the next frame.
void vscale_set_size(vscale_ctx* ctx, int width, int height, int force_copy);

// Output sizes accepted by create and modify: even, 16..4096.
inline bool vscale_size_ok(int v) {
  return (v & 1) == 0 && static_cast<unsigned>(v) - 16u <= 4096u - 16u;
}
