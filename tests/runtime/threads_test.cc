// Reference counts and the shared lists under concurrent use.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "runtime/runtime.h"
#include "tests/support/test_support.h"

namespace {

// Checks that references taken and dropped on several threads free each object exactly once, and
// that exclusive entry to a module waits for callers still inside it. The counter is shared by
// every buffer's release callback, so the first test zeroes it before creating any.
std::atomic<int> g_released{0};
void on_release(void*, void*) { g_released.fetch_add(1); }

class Threads : public ::testing::TestWithParam<int> {};

TEST_P(Threads, SharedBufferAndSetFreedOnceByTheLastRelease) {
  const int workers = GetParam();
  vela_test::counting_allocator heap;
  vela_module* m = vela_create_module(heap.alloc(), heap.free());
  ASSERT_NE(m, nullptr);
  g_released = 0;
  constexpr int kRounds = 2000;
  vela_data* shared = vela_create_data_ex(m, 24, 0, 64, nullptr, on_release, nullptr);
  vela_params* set = vela_create_params(m);
  ASSERT_TRUE(shared && set);
  // Each worker's references are taken here, before its thread starts, and dropped as its last
  // step, leaving just the creator's after the joins.
  for (int i = 0; i < workers; ++i) {
    vela_addref_data(shared);
    vela_addref_params(set);
  }
  std::vector<std::thread> pool;
  for (int w = 0; w < workers; ++w) {
    pool.emplace_back([=] {
      for (int i = 0; i < kRounds; ++i) {
        vela_addref_data(shared);
        // Private buffers and keys go through the same locked lists.
        vela_data* own = vela_create_data_ex(m, 4, 0, 16, nullptr, on_release, nullptr);
        ASSERT_NE(own, nullptr);
        // Odd and even workers write different keys but all read "even", so reads overlap other
        // threads' writes.
        vela_set_param_int(set, (w & 1) ? "odd" : "even", i);
        int v = 0;
        vela_get_param_int(set, "even", &v, 0);
        vela_release_data(own);
        vela_release_data(shared);
      }
      vela_release_params(set);
      vela_release_data(shared);
    });
  }
  for (auto& t : pool) t.join();
  // Reading the count directly is valid because this thread still holds a reference.
  EXPECT_EQ(shared->ref_count, 1);
  EXPECT_EQ(g_released.load(), workers * kRounds) << "private buffers";
  EXPECT_EQ(vela_release_data(shared), VELA_OK);
  EXPECT_EQ(vela_release_params(set), VELA_OK);
  // With 2 workers, 4000 private releases plus the shared one give 4001.
  EXPECT_EQ(g_released.load(), workers * kRounds + 1);
  EXPECT_EQ(m->data.count, 0);
  EXPECT_EQ(m->params.count, 0);
  EXPECT_EQ(vela_destroy_module(m), VELA_OK);
  EXPECT_EQ(heap.live_blocks(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Workers, Threads, ::testing::Values(2, 8));

TEST(Exclusive, WaitsUntilBusyCallersLeave) {
  vela_module* m = vela_create_module(nullptr, nullptr);
  ASSERT_NE(m, nullptr);
  std::atomic<int> stage{0};
  // A caller inside a module call: busy raised, API lock released.
  vela_api_lock(m);
  vela_busy_enter_unlock(m);
  std::thread destroyer([&] {
    vela_enter_exclusive(m);
    EXPECT_EQ(stage.load(), 1) << "entered while a caller was busy";
    EXPECT_EQ(m->busy.load(), 1);
    vela_leave_exclusive(m);
  });
  // Gives the thread time to start waiting; if it starts later, stage is already 1 and the test
  // still passes.
  vela_plat_sleep(20);
  // Must precede the busy drop, or the destroyer could enter and still read 0.
  stage = 1;
  vela_busy_lock_leave(m);
  vela_api_unlock(m);
  destroyer.join();
  EXPECT_EQ(m->busy.load(), 0);
  EXPECT_EQ(vela_destroy_module(m), VELA_OK);
}

}  // namespace
