// The "video.format" converter context, shared by the direct functions and
// the module operations.
#pragma once

#include <atomic>
#include <cstdint>

#include "runtime/module_services.h"
#include "vela/vfmt.h"

// The three settings are atomic because the input call reads them to refuse
// frames while a modify may store new ones; conversions never overlap a modify.
struct vfmt_ctx {
  vela_inst* inst;              // owns the context; its runtime object serves the buffers
  std::atomic<int> sub_type;    // target layout 0..13
  std::atomic<int> line_width;  // row pitch of targets 1..13; 0 = visible width; 0 for target 0
  std::atomic<int> force_copy;
  vela_post_latch posted;         // one conversion task posted at most
  vela_data_fifo queue;           // waiting inputs, oldest first, in nodes of its own
  std::atomic<uint64_t> dropped;  // queued inputs whose conversion failed
};

// Inputs queued before the input-ready test answers busy, and before the
// input operation refuses more.
constexpr int VFMT_BUSY_QUEUED = 5;
constexpr int VFMT_MAX_QUEUED = 128;

const char* vfmt_err_desc(int code);
