// The CPU levels a kernel test runs at (those the machine and VELA_CPU_MASK
// allow), a kernel table built for each, and a heap work context that the
// kernels may use whole.
#pragma once

#include <cstdlib>
#include <cstring>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "codec/dsp/dsp.h"
#include "codec/dsp/mb_ctx.h"
#include "platform/platform.h"

struct kernel_level {
  const char* name;
  uint32_t flags;
};

inline std::vector<kernel_level> available_levels() {
  std::vector<kernel_level> out{{"c", 0}};
  uint32_t have = vela_cpu_flags();
  if (have & VELA_CPU_SSE2) out.push_back({"sse2", VELA_CPU_SSE2});
  if ((have & VELA_CPU_SSE2) && (have & VELA_CPU_SSSE3))
    out.push_back({"ssse3", VELA_CPU_SSE2 | VELA_CPU_SSSE3});
  return out;
}

// The level's name in failure messages.
inline std::ostream& operator<<(std::ostream& o, const kernel_level& l) {
  return o << l.name;
}

struct level_table {
  kernel_level level;
  h264_dsp_table t;
};

// A kernel table for each available level.
inline std::vector<level_table> level_tables() {
  std::vector<level_table> out;
  for (const kernel_level& lv : available_levels()) {
    out.push_back({lv, {}});
    h264_dsp_build(&out.back().t, lv.flags, nullptr);
  }
  return out;
}

// True when the slot's kernel is built (not its placeholder).
inline bool has_kernel(const void* fn) {
  return !h264_dsp_is_placeholder(fn, nullptr, nullptr);
}

struct ctx_deleter {
  void operator()(h264_mb_ctx* c) const { free(c); }
};
using ctx_ptr = std::unique_ptr<h264_mb_ctx, ctx_deleter>;
inline ctx_ptr make_ctx() {
  auto* c = static_cast<h264_mb_ctx*>(aligned_alloc(64, sizeof(h264_mb_ctx)));
  memset(c, 0, sizeof *c);
  return ctx_ptr(c);
}
