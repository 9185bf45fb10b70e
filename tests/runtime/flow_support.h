// Shared pieces of the scheduler and flow tests: a fixture with a counting
// allocator, and a probe module whose task operations report to the test.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "runtime/inst.h"
#include "runtime/module_services.h"
#include "runtime/queue.h"
#include "tests/support/test_support.h"

namespace flowtest {

// Waits (polling) until pred holds; false once about 10 s passed without it.
// With progress given, the 10 s count from its last change: a long drain on
// a loaded machine passes while it moves, a stalled one still fails.
inline bool eventually(const std::function<bool()>& pred,
                       const std::function<long()>& progress = nullptr) {
  long seen = progress ? progress() : 0;
  for (int i = 0; i < 10000; ++i) {
    if (pred()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    if (!progress) continue;
    const long now = progress();
    if (now != seen) {
      seen = now;
      i = 0;
    }
  }
  return pred();
}

// What the probe module's task operations do; the test fills it in.
struct probe {
  std::function<int(vela_task*)> ready;       // default: 0
  std::function<int(vela_task_slice*)> run;   // default: 0
  std::function<void(vela_task*)> done;       // default: nothing
  std::function<void(vela_inst*)> destroy;    // default: nothing
  std::function<int(vela_inst*, vela_params*)> modify;  // default: 0
  std::atomic<int> runs{0};
  std::atomic<int> dones{0};
  std::mutex mu;
  std::vector<int> done_slices;  // slice count seen by each done, in order
};

inline probe* g_probe = nullptr;

inline int probe_ready(vela_task* t) { return g_probe->ready ? g_probe->ready(t) : 0; }
inline int probe_run(vela_task_slice* s) {
  ++g_probe->runs;
  return g_probe->run ? g_probe->run(s) : 0;
}
inline void probe_done(vela_task* t) {
  {
    std::lock_guard<std::mutex> g(g_probe->mu);
    g_probe->done_slices.push_back(t->slice_count);
  }
  if (g_probe->done) g_probe->done(t);
  ++g_probe->dones;
}
inline int probe_create(vela_inst*, vela_params*) { return 0; }
inline void probe_destroy(vela_inst* i) {
  if (g_probe && g_probe->destroy) g_probe->destroy(i);
}
inline int probe_modify(vela_inst* i, vela_params* p) {
  return g_probe->modify ? g_probe->modify(i, p) : 0;
}
inline const char* probe_err(int) { return "probe: error."; }

// "t.probe": task types 0 and 2 registered, 1 left empty (3 types).
inline int register_probe(vela_module* m) {
  static const vela_module_desc desc = {3,       probe_create, probe_destroy, probe_modify,
                                        probe_err, nullptr,    nullptr,       nullptr,
                                        nullptr, nullptr,      nullptr};
  static const vela_task_desc tasks[] = {{0, probe_ready, probe_done, probe_run},
                                         {2, probe_ready, probe_done, probe_run}};
  return vela_register_module(m, "t.probe", &desc, tasks, 2);
}

// A runtime object with the probe module, a queue and one instance.
class probe_fixture : public ::testing::Test {
 protected:
  void SetUp() override {
    g_probe = &probe_;
    m_ = vela_create_module(nullptr, nullptr);
    ASSERT_NE(m_, nullptr);
    ASSERT_EQ(register_probe(m_), 0);
    q_ = vela_create_task_queue(m_, heap_.alloc(), heap_.free());
    ASSERT_NE(q_, nullptr);
    inst_ = vela_create_inst("t.probe", q_, nullptr);
    ASSERT_NE(inst_, nullptr);
  }
  void TearDown() override {
    if (m_) vela_destroy_module(m_);
    EXPECT_EQ(long(heap_.live_blocks()), 0) << "queue memory leaked";
    g_probe = nullptr;
  }
  // Runs worker steps on the caller record until idle; returns the count.
  int drive_until_idle() {
    int steps = 0;
    while (vela_queue_drive(q_) == 0 && steps < 100000) ++steps;
    return steps;
  }
  std::vector<int> done_slices() {
    std::lock_guard<std::mutex> g(probe_.mu);
    return probe_.done_slices;
  }

  vela_test::counting_allocator heap_;  // serves the queue; checked at tear-down
  probe probe_;
  vela_module* m_ = nullptr;
  vela_task_queue* q_ = nullptr;
  vela_inst* inst_ = nullptr;
};

}  // namespace flowtest
