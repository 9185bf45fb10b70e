// Scheduler under load: 8 workers, several posting threads, multi-slice
// tasks. Each poster owns its instances, stops posting and destroys them;
// every task is accounted for exactly once.
#include <gtest/gtest.h>

#include <atomic>
#include <random>
#include <thread>
#include <vector>

#include "tests/runtime/flow_support.h"

namespace {

using flowtest::eventually;

struct stress_counts {
  std::atomic<long> posted{0};
  std::atomic<long> done{0};
  std::atomic<long> slices_run{0};      // run calls
  std::atomic<long> slices_done{0};     // sum of the counts done saw
  std::atomic<long> over_asked{0};      // done saw more slices than asked for
  std::atomic<long> bad_scratch{0};
};
stress_counts* g_counts = nullptr;

// The slice count asked for travels in the argument word.
int stress_run(vela_task_slice* s) {
  ++g_counts->slices_run;
  const int32_t bytes = s->task->scratch_bytes;
  if (reinterpret_cast<uintptr_t>(s->scratch) % 64 != 0) ++g_counts->bad_scratch;
  if (bytes > 0) {
    s->scratch[0] = uint8_t(s->index);
    s->scratch[bytes - 1] = uint8_t(s->index);
  }
  return 0;
}
void stress_done(vela_task* t) {
  const intptr_t asked = reinterpret_cast<intptr_t>(t->arg);
  if (t->slice_count > (asked < 1 ? 1 : asked)) ++g_counts->over_asked;
  g_counts->slices_done += t->slice_count;
  ++g_counts->done;
}
int stress_create(vela_inst*, vela_params*) { return 0; }
const char* stress_err(int) { return "stress: error."; }

TEST(SchedulerStress, ManyPostersEightWorkers) {
  constexpr int kWorkers = 8;
  constexpr int kPosters = 4;
  constexpr int kInstPerPoster = 4;
  constexpr int kTasksPerPoster = 3000;
  vela_test::counting_allocator heap_;
  stress_counts counts;
  g_counts = &counts;
  vela_module* m = vela_create_module(nullptr, nullptr);
  ASSERT_NE(m, nullptr);
  static const vela_module_desc desc = {1, stress_create, nullptr, nullptr, stress_err, nullptr,
                                        nullptr, nullptr, nullptr, nullptr, nullptr};
  static const vela_task_desc task = {0, nullptr, stress_done, stress_run};
  ASSERT_EQ(vela_register_module(m, "t.stress", &desc, &task, 1), 0);
  vela_task_queue* q = vela_create_task_queue(m, heap_.alloc(), heap_.free());
  ASSERT_NE(q, nullptr);
  for (int i = 0; i < kWorkers; ++i) ASSERT_NE(vela_create_thread(q, -1, 0, nullptr, nullptr), nullptr);

  std::vector<std::thread> posters;
  for (int p = 0; p < kPosters; ++p) {
    posters.emplace_back([&, p] {
      std::mt19937 rng(1234 + p);
      std::vector<vela_inst*> mine;
      for (int i = 0; i < kInstPerPoster; ++i) mine.push_back(vela_create_inst("t.stress", q, nullptr));
      for (vela_inst* inst : mine) ASSERT_NE(inst, nullptr);
      for (int i = 0; i < kTasksPerPoster; ++i) {
        vela_inst* inst = mine[rng() % mine.size()];
        const intptr_t slices = intptr_t(rng() % 5);  // 0..4
        const int scratch = int(rng() % 3) * 700;
        if (vela_inst_post_task(inst, 0, int(slices), reinterpret_cast<void*>(slices), scratch) == 0) {
          ++counts.posted;
        }
        if (i % 512 == 0) std::this_thread::yield();
      }
      // Stop posting, then destroy: what is still queued is cancelled.
      for (vela_inst* inst : mine) EXPECT_EQ(vela_destroy_inst(inst), 0);
    });
  }
  for (std::thread& t : posters) t.join();
  EXPECT_EQ(counts.done.load(), counts.posted.load());
  EXPECT_EQ(counts.slices_done.load(), counts.slices_run.load());
  EXPECT_EQ(counts.over_asked.load(), 0);
  EXPECT_EQ(counts.bad_scratch.load(), 0);
  EXPECT_EQ(vela_get_last_err(m), 0);
  ASSERT_EQ(vela_destroy_task_queue(q), 0);
  EXPECT_EQ(long(heap_.live_blocks()), 0);
  vela_destroy_module(m);
  g_counts = nullptr;
}

}  // namespace
