// Destruction waits for running slices with exclusive entry given up, so
// other host threads get in meanwhile: while a worker is being stopped, or an
// instance destroyed, calls on the same instance or its queue must still see
// the running slice, and must not destroy twice what is already going.
#include "tests/runtime/flow_support.h"

namespace flowtest {
namespace {

struct stop_case {
  const char* name;
  bool destroy;  // destroy the instance, else modify it
};

class StopWhileInSlice : public probe_fixture, public ::testing::WithParamInterface<stop_case> {};

TEST_P(StopWhileInSlice, InstanceCallWaitsForTheSlice) {
  std::atomic<int> phase{0};
  std::atomic<int> begun{0};  // the first call has begun; the slice ends 200 ms later
  std::atomic<int> seen{-1};  // phase seen by the module's destroy or modify
  probe_.run = [&](vela_task_slice*) {
    phase = 1;
    eventually([&] { return begun.load() != 0; });
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    phase = 2;
    return 0;
  };
  probe_.destroy = [&](vela_inst*) { seen = phase.load(); };
  probe_.modify = [&](vela_inst*, vela_params*) {
    seen = phase.load();
    return 0;
  };
  vela_thread* t = vela_create_thread(q_, -1, 0, nullptr, nullptr);
  ASSERT_NE(t, nullptr);
  ASSERT_EQ(vela_inst_post_task(inst_, 0, 1, nullptr, 0), 0);
  ASSERT_TRUE(eventually([&] { return phase.load() == 1; }));

  std::thread stopper([t] { EXPECT_EQ(vela_destroy_thread(t), 0); });
  // The stopper clears the handle's tag as soon as it has exclusive entry.
  ASSERT_TRUE(eventually([t] {
    return std::atomic_ref<const uint32_t>(t->tag).load(std::memory_order_acquire) == 0;
  }));
  begun = 1;
  ASSERT_EQ(phase.load(), 1) << "the slice must still be running";
  if (GetParam().destroy) {
    EXPECT_EQ(vela_destroy_inst(inst_), 0);
    inst_ = nullptr;
  } else {
    EXPECT_EQ(vela_modify_inst(inst_, nullptr), 0);
  }
  EXPECT_EQ(seen.load(), 2) << "the module was called while its slice ran";
  stopper.join();
  EXPECT_EQ(q_->thread_count.load(), 1);
}

INSTANTIATE_TEST_SUITE_P(Calls, StopWhileInSlice,
                         ::testing::Values(stop_case{"destroy", true}, stop_case{"modify", false}),
                         [](const auto& info) { return std::string(info.param.name); });

// A queue destroyed while one of its workers is being stopped by another
// caller frees that worker once, after it stopped.
TEST_F(probe_fixture, QueueDestroyWhileThreadStops) {
  std::atomic<int> phase{0};
  std::atomic<int> begun{0};  // the first call has begun; the slice ends 200 ms later
  probe_.run = [&](vela_task_slice*) {
    phase = 1;
    eventually([&] { return begun.load() != 0; });
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    phase = 2;
    return 0;
  };
  vela_thread* t = vela_create_thread(q_, -1, 0, nullptr, nullptr);
  ASSERT_NE(t, nullptr);
  ASSERT_EQ(vela_inst_post_task(inst_, 0, 1, nullptr, 0), 0);
  ASSERT_TRUE(eventually([&] { return phase.load() == 1; }));
  std::thread stopper([t] { EXPECT_EQ(vela_destroy_thread(t), 0); });
  ASSERT_TRUE(eventually([t] {
    return std::atomic_ref<const uint32_t>(t->tag).load(std::memory_order_acquire) == 0;
  }));
  begun = 1;
  EXPECT_EQ(vela_destroy_task_queue(q_), 0);
  EXPECT_EQ(phase.load(), 2);
  stopper.join();
  q_ = nullptr;
  inst_ = nullptr;
}

// A second caller reaching an instance, or its queue, while the instance's
// destroy waits for its running slice.
struct second_case {
  const char* name;
  bool queue;  // destroy the queue, else the same instance again
};

class InstDestroyInSlice : public probe_fixture,
                           public ::testing::WithParamInterface<second_case> {};

TEST_P(InstDestroyInSlice, SecondCallNeitherSkipsNorRepeatsIt) {
  std::atomic<int> phase{0};
  std::atomic<int> begun{0};  // the first call has begun; the slice ends 200 ms later
  std::atomic<int> destroys{0};
  std::atomic<int> seen{-1};  // phase seen by the module's destroy
  probe_.run = [&](vela_task_slice*) {
    phase = 1;
    eventually([&] { return begun.load() != 0; });
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    phase = 2;
    return 0;
  };
  probe_.destroy = [&](vela_inst*) {
    seen = phase.load();
    ++destroys;
  };
  vela_thread* t = vela_create_thread(q_, -1, 0, nullptr, nullptr);
  ASSERT_NE(t, nullptr);
  ASSERT_EQ(vela_inst_post_task(inst_, 0, 1, nullptr, 0), 0);
  ASSERT_TRUE(eventually([&] { return phase.load() == 1; }));
  vela_inst* inst = inst_;
  std::thread first([inst] { EXPECT_EQ(vela_destroy_inst(inst), 0); });
  ASSERT_TRUE(eventually([inst] { return inst->closing.load() != 0; }));
  begun = 1;
  ASSERT_EQ(phase.load(), 1) << "the slice must still be running";
  if (GetParam().queue) {
    EXPECT_EQ(vela_destroy_task_queue(q_), 0);
    EXPECT_EQ(phase.load(), 2) << "the queue went while a slice of it ran";
    q_ = nullptr;
  } else {
    EXPECT_EQ(vela_destroy_inst(inst), VELA_ERR_HANDLE);
  }
  first.join();
  inst_ = nullptr;
  EXPECT_EQ(destroys.load(), 1);
  EXPECT_EQ(seen.load(), 2) << "the module was destroyed while its slice ran";
}

INSTANTIATE_TEST_SUITE_P(Calls, InstDestroyInSlice,
                         ::testing::Values(second_case{"queue", true},
                                           second_case{"same_instance", false}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace flowtest
