// The "video.format" converter context, shared by the direct functions and
// the module operations.
#pragma once

#include "runtime/module_services.h"
#include "vela/vfmt.h"

struct vfmt_ctx {
  vela_inst* inst;  // owns the context; its runtime object serves the buffers
  int sub_type;     // target layout 0..13
  int line_width;   // row pitch of targets 1..13; 0 = visible width; 0 for target 0
  int force_copy;
  vela_post_latch posted;  // one conversion task posted at most
  vela_data_fifo queue;    // waiting inputs, oldest first, in nodes of its own
};

// Inputs queued before the input-ready test answers busy, and before the
// input operation refuses more.
constexpr int VFMT_BUSY_QUEUED = 5;
constexpr int VFMT_MAX_QUEUED = 128;

const char* vfmt_err_desc(int code);
