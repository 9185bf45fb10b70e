// Shared fixture of the codec-core tests: a context on a counting allocator
// (which can be told to fail) and a tick source the test moves by hand.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>

#include "codec/core/h264_ctx.h"
#include "platform/platform.h"

namespace core_test {

inline std::atomic<long> live_blocks{0};
inline std::atomic<long> fail_in{-1};  // the n-th next allocation fails; -1 never
inline std::atomic<uint32_t> fake_now{0};

inline void* counting_alloc(size_t size) {
  if (fail_in.load() >= 0 && fail_in.fetch_sub(1) == 0) return nullptr;
  void* p = std::malloc(size);
  if (p) live_blocks++;
  return p;
}
inline void counting_free(void* p) {
  if (!p) return;
  live_blocks--;
  std::free(p);
}
inline uint32_t fake_tick() {
  return fake_now.load();
}

// Moves the process tick to t.
inline void set_tick(uint32_t t) {
  fake_now = t;
  vela_tick_refresh();
}

class CoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    live_blocks = 0;
    fail_in = -1;
    vela_plat_set_tick_source(fake_tick);
    set_tick(1000);
    ctx = make_ctx(H264_KIND_DECODER);
  }
  void TearDown() override {
    if (ctx) h264_ctx_destroy(ctx);
    ctx = nullptr;
    EXPECT_EQ(live_blocks.load(), 0) << "destroy left blocks allocated";
    vela_plat_set_tick_source(nullptr);
  }
  static h264_ctx* make_ctx(int32_t kind) {
    return h264_ctx_create(nullptr, h264_allocator{counting_alloc, counting_free}, kind);
  }

  h264_ctx* ctx = nullptr;
};

}  // namespace core_test
