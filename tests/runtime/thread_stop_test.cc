// While a worker is being stopped it may still be inside a slice: another
// host thread destroying or reconfiguring that slice's instance meanwhile
// must wait for the slice, as it does for any other worker.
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
  std::atomic<int> seen{-1};  // phase seen by the module's destroy or modify
  probe_.run = [&](vela_task_slice*) {
    phase = 1;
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
  probe_.run = [&](vela_task_slice*) {
    phase = 1;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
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
  EXPECT_EQ(vela_destroy_task_queue(q_), 0);
  EXPECT_EQ(phase.load(), 2);
  stopper.join();
  q_ = nullptr;
  inst_ = nullptr;
}

}  // namespace
}  // namespace flowtest
