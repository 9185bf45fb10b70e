// The flow under load: reconfiguration never overlapping a ready test or a
// run, no input stranded by the post-once latch, links added while outputs
// are delivered along them, and instances destroyed while deliveries run.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "tests/runtime/flow_modules.h"
#include "tests/runtime/flow_support.h"

namespace {

using flowtest::eventually;
using flowtest::state_of;

class stress_fixture : public ::testing::Test {
 protected:
  void SetUp() override {
    flowtest::g_probe = &probe_;
    m_ = vela_create_module(nullptr, nullptr);
    ASSERT_EQ(flowtest::register_probe(m_), 0);
    ASSERT_EQ(flowtest::register_nodes(m_), 0);
    q_ = vela_create_task_queue(m_, heap_.alloc(), heap_.free());
    ASSERT_NE(q_, nullptr);
  }
  void TearDown() override {
    vela_destroy_module(m_);
    EXPECT_EQ(long(heap_.live_blocks()), 0);
    flowtest::g_probe = nullptr;
  }
  void workers(int n) {
    for (int i = 0; i < n; ++i) ASSERT_NE(vela_create_thread(q_, -1, 0, nullptr, nullptr), nullptr);
  }
  vela_test::counting_allocator heap_;
  flowtest::probe probe_;
  vela_module* m_ = nullptr;
  vela_task_queue* q_ = nullptr;
};

std::atomic<long> g_outputs{0};
void count_output(vela_inst*, vela_chl*, vela_data*, void*) { ++g_outputs; }

// The gate: its ready test and run note that they are inside; modify checks
// that nobody is, and they check that modify is not running.
TEST_F(stress_fixture, ModifyNeverOverlapsReadyOrRun) {
  workers(4);
  vela_inst* gate = vela_create_inst("t.probe", q_, nullptr);
  vela_inst* other = vela_create_inst("t.probe", q_, nullptr);
  ASSERT_NE(gate, nullptr);
  std::atomic<int> inside{0};
  std::atomic<int> modifying{0};
  std::atomic<int> overlaps{0};
  std::atomic<long> other_runs{0};
  auto enter = [&](vela_inst* inst) {
    if (inst != gate) return;
    ++inside;
    if (modifying.load()) ++overlaps;
  };
  auto leave = [&](vela_inst* inst) {
    if (inst == gate) --inside;
  };
  probe_.ready = [&](vela_task* t) {
    enter(t->inst);
    std::this_thread::yield();
    leave(t->inst);
    return 0;
  };
  probe_.run = [&](vela_task_slice* s) {
    enter(s->task->inst);
    if (s->task->inst == other) ++other_runs;
    std::this_thread::yield();
    leave(s->task->inst);
    return 0;
  };
  probe_.modify = [&](vela_inst*, vela_params*) {
    modifying = 1;
    if (inside.load()) ++overlaps;
    std::this_thread::sleep_for(std::chrono::microseconds(200));
    if (inside.load()) ++overlaps;
    modifying = 0;
    return 0;
  };
  constexpr int kTasks = 6000;
  std::thread poster([&] {
    for (int i = 0; i < kTasks; ++i) {
      vela_inst_post_task(i % 3 ? gate : other, i % 2 ? 0 : 2, 1 + i % 3, nullptr, 0);
    }
  });
  std::thread modifier([&] {
    for (int i = 0; i < 300; ++i) EXPECT_EQ(vela_modify_inst(gate, nullptr), 0);
  });
  poster.join();
  modifier.join();
  // Every ready test and run yields, and one pass tests every pending task:
  // on a loaded machine the backlog drains slowly but steadily.
  ASSERT_TRUE(eventually([&] { return probe_.dones.load() == kTasks; },
                         [&] { return long(probe_.dones.load()); }))
      << probe_.dones.load() << " of " << kTasks;
  EXPECT_EQ(overlaps.load(), 0);
  EXPECT_GT(other_runs.load(), 0);
}

// Inputs pushed from several threads into a two-stage echo chain all come
// out: every queued input has a posted task.
TEST_F(stress_fixture, LatchStrandsNoInput) {
  workers(4);
  g_outputs = 0;
  vela_inst* e1 = vela_create_inst("t.echo", q_, nullptr);
  vela_inst* e2 = vela_create_inst_ex("t.echo", q_, nullptr, count_output, nullptr, nullptr);
  ASSERT_EQ(vela_chl_link(e1, nullptr, e2, nullptr), 0);
  constexpr int kThreads = 3;
  constexpr int kEach = 4000;
  std::vector<std::thread> pushers;
  for (int t = 0; t < kThreads; ++t) {
    pushers.emplace_back([&] {
      for (int i = 0; i < kEach; ++i) {
        vela_data* d = vela_create_data(m_, 0, 0, 4);
        EXPECT_EQ(vela_chl_iput_data(e1, nullptr, d), 0);
        vela_release_data(d);
      }
    });
  }
  for (std::thread& t : pushers) t.join();
  EXPECT_TRUE(eventually([&] { return g_outputs.load() == kThreads * kEach; },
                         [&] { return g_outputs.load(); }))
      << g_outputs.load() << " of " << kThreads * kEach;
  EXPECT_TRUE(eventually([&] { return vela_inst_link_is_idle(e1, e2) == 0; }));
  EXPECT_EQ(state_of(e1)->latch.posted.load(), 0);
}

// Destinations are appended while another thread delivers along the list.
TEST_F(stress_fixture, LinkAppendDuringDelivery) {
  vela_inst* src = vela_create_inst("t.pass", q_, nullptr);
  constexpr int kDst = 200;
  std::vector<vela_inst*> dst;
  for (int i = 0; i < kDst; ++i) dst.push_back(vela_create_inst("t.pass", q_, nullptr));
  std::atomic<bool> stop{false};
  std::thread deliverer([&] {
    vela_data* d = vela_create_data(m_, 0, 0, 4);
    while (!stop) vela_chl_iput_data(src, nullptr, d);
    vela_release_data(d);
  });
  for (vela_inst* d : dst) ASSERT_EQ(vela_chl_link(src, nullptr, d, nullptr), 0);
  stop = true;
  deliverer.join();
  EXPECT_EQ(src->chl.dsts.count, kDst);
  vela_data* d = vela_create_data(m_, 0, 0, 4);
  ASSERT_EQ(vela_chl_iput_data(src, nullptr, d), 0);
  vela_release_data(d);
  for (vela_inst* i : dst) EXPECT_GT(state_of(i)->emitted.load(), 0);
}

// The downstream instance is destroyed and recreated while workers deliver
// into it; destruction waits for deliveries in flight.
TEST_F(stress_fixture, DestroyWhileDelivering) {
  workers(4);
  g_outputs = 0;
  vela_inst* src = vela_create_inst("t.echo", q_, nullptr);
  std::atomic<bool> stop{false};
  std::thread pusher([&] {
    while (!stop) {
      vela_data* d = vela_create_data(m_, 0, 0, 4);
      if (vela_chl_iput_data_ready(src, nullptr, 1) == 0) vela_chl_iput_data(src, nullptr, d);
      vela_release_data(d);
    }
  });
  for (int i = 0; i < 100; ++i) {
    vela_inst* sink = vela_create_inst_sync("t.echo", q_, nullptr);
    ASSERT_NE(sink, nullptr);
    ASSERT_EQ(vela_chl_link(src, nullptr, sink, nullptr), 0);
    std::this_thread::sleep_for(std::chrono::microseconds(300));
    ASSERT_EQ(vela_destroy_inst(sink), 0);
  }
  stop = true;
  pusher.join();
  EXPECT_EQ(src->chl.dsts.count, 0);
}

}  // namespace
