// Shared fixture of the codec-core tests: a context on a counting allocator
// (which can be told to fail) and a tick source the test moves by hand.
#pragma once

#include <gtest/gtest.h>

#include <atomic>

#include "codec/core/h264_ctx.h"
#include "platform/platform.h"
#include "tests/support/test_support.h"

namespace core_test {

inline std::atomic<uint32_t> fake_now{0};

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
    vela_plat_set_tick_source(fake_tick);
    set_tick(1000);
    ctx = make_ctx(H264_KIND_DECODER);
  }
  void TearDown() override {
    if (ctx) h264_ctx_destroy(ctx);
    ctx = nullptr;
    EXPECT_EQ(live(), 0) << "destroy left blocks allocated";
    vela_plat_set_tick_source(nullptr);
  }
  h264_ctx* make_ctx(int32_t kind) {
    return h264_ctx_create(nullptr, h264_allocator{heap.alloc(), heap.free()}, kind);
  }
  long live() const { return static_cast<long>(heap.live_blocks()); }

  vela_test::counting_allocator heap;
  h264_ctx* ctx = nullptr;
};

}  // namespace core_test
