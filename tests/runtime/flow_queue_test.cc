// The task scheduler: ready answers, due ticks, slices, scratch, worker stop,
// the caller record, out-of-memory paths and the priority mapping.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <set>
#include <thread>

#include "tests/runtime/flow_support.h"

namespace {

using flowtest::eventually;
using flowtest::probe_fixture;

// ------------------------------------------------------------------ ready answers

struct ready_case {
  const char* name;
  int answer;
  int runs;           // run calls after driving the queue idle
  int dones;          // done calls
  int done_slices;    // slice count done sees (when called)
  int idle;           // vela_inst_is_idle afterwards
};

class ReadyAnswer : public probe_fixture, public ::testing::WithParamInterface<ready_case> {};

TEST_P(ReadyAnswer, RunsWaitsOrCancels) {
  const ready_case& c = GetParam();
  probe_.ready = [&](vela_task*) { return c.answer; };
  ASSERT_EQ(vela_inst_post_task(inst_, 0, 1, nullptr, 0), 0);
  drive_until_idle();
  EXPECT_EQ(probe_.runs.load(), c.runs);
  EXPECT_EQ(probe_.dones.load(), c.dones);
  if (c.dones) {
    EXPECT_EQ(done_slices().at(0), c.done_slices);
  }
  EXPECT_EQ(vela_inst_is_idle(inst_), c.idle);
}

INSTANTIATE_TEST_SUITE_P(
    Scheduler, ReadyAnswer,
    ::testing::Values(ready_case{"run", 0, 1, 1, 1, 0}, ready_case{"wait", 1, 0, 0, 0, 2},
                      ready_case{"cancel_two", 2, 0, 1, 0, 0},
                      ready_case{"cancel_minus_one", -1, 0, 1, 0, 0},
                      ready_case{"cancel_large", 1000, 0, 1, 0, 0}),
    [](const auto& info) { return std::string(info.param.name); });

// A task that waits is asked again and runs once its test lets it.
TEST_F(probe_fixture, WaitingTaskRunsWhenReadyLater) {
  std::atomic<int> answer{1};
  probe_.ready = [&](vela_task*) { return answer.load(); };
  ASSERT_EQ(vela_inst_post_task(inst_, 0, 1, nullptr, 0), 0);
  drive_until_idle();
  EXPECT_EQ(probe_.runs.load(), 0);
  answer = 0;
  drive_until_idle();
  EXPECT_EQ(probe_.runs.load(), 1);
}

// ------------------------------------------------------------------ due ticks

std::atomic<uint32_t> g_fake_tick{0};
uint32_t fake_tick() { return g_fake_tick.load(); }

struct tick_case {
  const char* name;
  uint32_t post_tick;
  uint32_t run_tick;
  bool runs;
};

class DueTick : public probe_fixture, public ::testing::WithParamInterface<tick_case> {
 protected:
  void TearDown() override {
    vela_plat_set_tick_source(nullptr);
    vela_tick_refresh();
    probe_fixture::TearDown();
  }
};

TEST_P(DueTick, SignedDifferenceAcrossWrap) {
  const tick_case& c = GetParam();
  vela_plat_set_tick_source(fake_tick);
  g_fake_tick = c.post_tick;
  vela_tick_refresh();
  ASSERT_EQ(vela_inst_post_task(inst_, 0, 1, nullptr, 0), 0);
  g_fake_tick = c.run_tick;
  vela_tick_refresh();
  vela_queue_drive(q_);
  EXPECT_EQ(probe_.runs.load(), c.runs ? 1 : 0);
}

INSTANTIATE_TEST_SUITE_P(
    Scheduler, DueTick,
    ::testing::Values(tick_case{"same_tick", 100, 100, true},
                      tick_case{"signed_wrap", 0x7FFFFFFFu, 0x80000000u, true},
                      tick_case{"unsigned_wrap", 0xFFFFFFFFu, 0x00000000u, true},
                      tick_case{"far_ahead", 0x00000010u, 0x7FFFFF00u, true},
                      tick_case{"tick_went_back", 0x80000000u, 0x7FFFFFFFu, false},
                      tick_case{"just_before", 0x00000000u, 0xFFFFFFFFu, false}),
    [](const auto& info) { return std::string(info.param.name); });

struct yield_case {
  const char* name;
  uint32_t start;
  uint32_t run_advances_to;
  bool yields;
};

class YieldAfterLongRun : public DueTick {};

// A step whose slice ran 1000 ms or more since the last yield yields and
// restarts the count (unsigned difference, so across the wrap too).
TEST_F(YieldAfterLongRun, CountsUnsignedFromLastYield) {
  const yield_case cases[] = {{"short", 5000, 5999, false},
                              {"exactly_1000", 5000, 6000, true},
                              {"across_wrap", 0xFFFFFF00u, 0x000002E8u, true}};
  vela_plat_set_tick_source(fake_tick);
  uint32_t run_to = 0;
  probe_.run = [&](vela_task_slice*) {
    g_fake_tick = run_to;
    return 0;
  };
  for (const yield_case& c : cases) {
    g_fake_tick = c.start;
    vela_tick_refresh();
    EXPECT_EQ(vela_queue_drive(q_), 1) << c.name;  // idle: the count starts here
    EXPECT_EQ(q_->caller->last_yield, c.start) << c.name;
    run_to = c.run_advances_to;
    ASSERT_EQ(vela_inst_post_task(inst_, 0, 1, nullptr, 0), 0);
    EXPECT_EQ(vela_queue_drive(q_), 0) << c.name;
    EXPECT_EQ(q_->caller->last_yield, c.yields ? c.run_advances_to : c.start) << c.name;
  }
}

// ------------------------------------------------------------------ posting errors

struct post_case {
  const char* name;
  int task_index;
  long fail_after;  // allocator failure, -1 none
  int expect;
};

class PostError : public probe_fixture, public ::testing::WithParamInterface<post_case> {};

TEST_P(PostError, RefusedAndStored) {
  const post_case& c = GetParam();
  heap_.fail_after(c.fail_after);
  EXPECT_EQ(vela_inst_post_task(inst_, c.task_index, 1, nullptr, 0), c.expect);
  heap_.fail_after(-1);
  EXPECT_EQ(vela_get_last_err(m_), c.expect);
  drive_until_idle();
  EXPECT_EQ(probe_.runs.load(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Scheduler, PostError,
    ::testing::Values(post_case{"negative_index", -1, -1, VELA_ERR_NOT_EXIST},
                      post_case{"index_past_count", 3, -1, VELA_ERR_NOT_EXIST},
                      post_case{"index_without_descriptor", 1, -1, VELA_ERR_NOT_EXIST},
                      post_case{"no_task_record", 0, 0, VELA_ERR_NO_MEMORY}),
    [](const auto& info) { return std::string(info.param.name); });

// Posting from done while the instance is being destroyed is refused.
TEST_F(probe_fixture, PostDuringDestructionIsRefused) {
  probe_.ready = [](vela_task*) { return 1; };
  std::atomic<int> repost{1};
  probe_.done = [&](vela_task* t) { repost = vela_inst_post_task(t->inst, 0, 1, nullptr, 0); };
  ASSERT_EQ(vela_inst_post_task(inst_, 0, 1, nullptr, 0), 0);
  drive_until_idle();
  ASSERT_EQ(vela_destroy_inst(inst_), 0);
  inst_ = nullptr;
  EXPECT_EQ(repost.load(), VELA_ERR_NOT_EXIST);
  EXPECT_EQ(done_slices(), std::vector<int>{0});
}

// ------------------------------------------------------------------ slices

struct slices_case {
  const char* name;
  int slice_count;
  int expect_runs;
};

class SliceCount : public probe_fixture, public ::testing::WithParamInterface<slices_case> {};

// On one thread a task runs one slice whatever it asked for: the second
// slice could start only after the first returned.
TEST_P(SliceCount, OneThreadRunsOneSlice) {
  const slices_case& c = GetParam();
  std::vector<int> indices;
  probe_.run = [&](vela_task_slice* s) {
    indices.push_back(s->index);
    return 0;
  };
  ASSERT_EQ(vela_inst_post_task(inst_, 0, c.slice_count, nullptr, 0), 0);
  drive_until_idle();
  EXPECT_EQ(probe_.runs.load(), c.expect_runs);
  EXPECT_EQ(indices, std::vector<int>(size_t(c.expect_runs), 0));
  EXPECT_EQ(done_slices(), std::vector<int>{c.expect_runs});
}

INSTANTIATE_TEST_SUITE_P(Scheduler, SliceCount,
                         ::testing::Values(slices_case{"three", 3, 1}, slices_case{"one", 1, 1},
                                           slices_case{"zero_runs_like_one", 0, 1},
                                           slices_case{"negative_runs_like_one", -4, 1}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(probe_fixture, ThreeSliceTaskOnOneWorkerRunsOneSlice) {
  ASSERT_NE(vela_create_thread(q_, -1, 0, nullptr, nullptr), nullptr);
  ASSERT_EQ(vela_inst_post_task(inst_, 0, 3, nullptr, 0), 0);
  ASSERT_TRUE(eventually([&] { return probe_.dones.load() == 1; }));
  EXPECT_EQ(probe_.runs.load(), 1);
  EXPECT_EQ(done_slices(), std::vector<int>{1});
}

// Three workers that each take the task before any slice returns run slices
// 0, 1 and 2 at once, each with its own aligned scratch; done sees 3, once,
// after the last slice.
TEST_F(probe_fixture, ThreeWorkersRunThreeSlicesWithOwnScratch) {
  constexpr int kScratch = 1000;
  std::atomic<int> started{0};
  std::atomic<int> returned{0};
  std::mutex mu;
  std::set<int> indices;
  std::set<uint8_t*> scratches;
  probe_.run = [&](vela_task_slice* s) {
    {
      std::lock_guard<std::mutex> g(mu);
      indices.insert(s->index);
      scratches.insert(s->scratch);
    }
    EXPECT_EQ(reinterpret_cast<uintptr_t>(s->scratch) % 64, 0u);
    std::memset(s->scratch, s->index, kScratch);  // the whole area is ours
    ++started;
    // Hold every slice until all three have started.
    EXPECT_TRUE(eventually([&] { return started.load() == 3; }));
    for (int i = 0; i < kScratch; ++i) {
      if (s->scratch[i] != s->index) {
        ADD_FAILURE() << "scratch shared between slices";
        break;
      }
    }
    ++returned;
    return 0;
  };
  probe_.done = [&](vela_task*) { EXPECT_EQ(returned.load(), 3); };
  for (int i = 0; i < 3; ++i) ASSERT_NE(vela_create_thread(q_, -1, 0, nullptr, nullptr), nullptr);
  ASSERT_EQ(vela_inst_post_task(inst_, 0, 3, nullptr, kScratch), 0);
  ASSERT_TRUE(eventually([&] { return probe_.dones.load() == 1; }));
  EXPECT_EQ(indices, (std::set<int>{0, 1, 2}));
  EXPECT_EQ(scratches.size(), 3u);
  EXPECT_EQ(done_slices(), std::vector<int>{3});
}

// Once a slice has returned, no further slice starts, even with idle workers.
TEST_F(probe_fixture, NoSliceStartsAfterOneReturned) {
  ASSERT_EQ(vela_inst_post_task(inst_, 0, 4, nullptr, 0), 0);
  vela_queue_drive(q_);  // the caller record runs slice 0 alone
  for (int i = 0; i < 3; ++i) ASSERT_NE(vela_create_thread(q_, -1, 0, nullptr, nullptr), nullptr);
  ASSERT_TRUE(eventually([&] { return vela_inst_is_idle(inst_) == 0; }));
  EXPECT_EQ(probe_.runs.load(), 1);
  EXPECT_EQ(done_slices(), std::vector<int>{1});
}

// ------------------------------------------------------------------ scratch

TEST_F(probe_fixture, ScratchGrowsAndNeverShrinks) {
  vela_thread* caller = q_->caller;
  uint8_t* seen = nullptr;
  probe_.run = [&](vela_task_slice* s) {
    seen = s->scratch;
    return 0;
  };
  struct step {
    int bytes;
    size_t expect_size;
  };
  const step steps[] = {{100, 100}, {5000, 5000}, {10, 5000}, {5000, 5000}, {0, 5000}};
  uint8_t* large = nullptr;
  for (const step& st : steps) {
    ASSERT_EQ(vela_inst_post_task(inst_, 0, 1, nullptr, st.bytes), 0);
    drive_until_idle();
    EXPECT_EQ(caller->scratch_size, st.expect_size) << st.bytes;
    EXPECT_EQ(reinterpret_cast<uintptr_t>(seen) % 64, 0u);
    if (st.bytes == 5000 && !large) large = seen;
    if (st.expect_size == 5000) {
      EXPECT_EQ(seen, large) << "scratch reallocated without growing";
    }
  }
}

// ------------------------------------------------------------------ out of memory

struct oom_case {
  const char* name;
  bool warm_slice_records;  // a slice record is already recycled
  int slices;
  int scratch;
};

class SliceSetupOutOfMemory : public probe_fixture, public ::testing::WithParamInterface<oom_case> {};

TEST_P(SliceSetupOutOfMemory, DoneSeesNoSliceAndErrorIsStored) {
  const oom_case& c = GetParam();
  if (c.warm_slice_records) {
    ASSERT_EQ(vela_inst_post_task(inst_, 0, 1, nullptr, 0), 0);
    drive_until_idle();
    probe_.runs = 0;
    std::lock_guard<std::mutex> g(probe_.mu);
    probe_.done_slices.clear();
  }
  ASSERT_EQ(vela_inst_post_task(inst_, 0, c.slices, nullptr, c.scratch), 0);
  heap_.fail_after(0);
  vela_queue_drive(q_);
  heap_.fail_after(-1);
  EXPECT_EQ(probe_.runs.load(), 0);
  EXPECT_EQ(done_slices(), std::vector<int>{0});
  EXPECT_EQ(vela_get_last_err(m_), VELA_ERR_NO_MEMORY);
  EXPECT_EQ(q_->caller->scratch_size, 0u);
  EXPECT_EQ(vela_inst_is_idle(inst_), 0);
  // The queue works again once memory is back.
  ASSERT_EQ(vela_inst_post_task(inst_, 0, 1, nullptr, c.scratch), 0);
  drive_until_idle();
  EXPECT_EQ(probe_.runs.load(), 1);
}

INSTANTIATE_TEST_SUITE_P(Scheduler, SliceSetupOutOfMemory,
                         ::testing::Values(oom_case{"slice_record", false, 1, 0},
                                           oom_case{"scratch", true, 1, 256},
                                           oom_case{"scratch_multi_slice", true, 3, 256}),
                         [](const auto& info) { return std::string(info.param.name); });

// ------------------------------------------------------------------ run results

struct result_case {
  const char* name;
  int run_result;
  int stored;
};

class RunResult : public probe_fixture, public ::testing::WithParamInterface<result_case> {};

// Negative run results are stored unchanged (a run's own -1 too); others not.
TEST_P(RunResult, NegativeStoredUnchanged) {
  const result_case& c = GetParam();
  probe_.run = [&](vela_task_slice*) { return c.run_result; };
  ASSERT_EQ(vela_inst_post_task(inst_, 0, 1, nullptr, 0), 0);
  drive_until_idle();
  EXPECT_EQ(vela_get_last_err(m_), c.stored);
}

INSTANTIATE_TEST_SUITE_P(Scheduler, RunResult,
                         ::testing::Values(result_case{"ok", 0, 0}, result_case{"waiting", 1, 0},
                                           result_case{"failed", -1, -1},
                                           result_case{"module_code", -1999995, -1999995},
                                           result_case{"rebased_looking", -6999997, -6999997}),
                         [](const auto& info) { return std::string(info.param.name); });

// ------------------------------------------------------------------ reconfiguration

// A runnable task of an instance under reconfiguration does not block the
// queue: the worker runs another instance's task behind it, and the held-back
// task is neither run nor reported as a failure.
TEST_F(probe_fixture, ReconfiguredHeadDoesNotBlockOthers) {
  vela_inst* other = vela_create_inst("t.probe", q_, nullptr);
  ASSERT_NE(other, nullptr);
  std::vector<vela_inst*> ran;
  probe_.run = [&](vela_task_slice* s) {
    ran.push_back(s->task->inst);
    return 0;
  };
  ASSERT_EQ(vela_inst_post_task(inst_, 0, 1, nullptr, 0), 0);
  ASSERT_EQ(vela_inst_post_task(other, 0, 1, nullptr, 0), 0);
  ASSERT_EQ(vela_queue_schedule(q_), 0);  // both runnable, inst_ at the head
  inst_->reconf.fetch_add(1);
  EXPECT_EQ(vela_queue_drive(q_), 0);
  EXPECT_EQ(ran, std::vector<vela_inst*>{other});
  EXPECT_EQ(vela_queue_drive(q_), 1) << "only a held-back task left: the step is idle";
  EXPECT_EQ(vela_get_last_err(m_), 0);
  EXPECT_EQ(q_->caller->serving.load(), nullptr);
  inst_->reconf.fetch_sub(1);
  drive_until_idle();
  EXPECT_EQ(ran, (std::vector<vela_inst*>{other, inst_}));
}

// ------------------------------------------------------------------ caller record

TEST_F(probe_fixture, CallerRecordRunsTasksInPostingOrder) {
  std::vector<intptr_t> order;
  probe_.run = [&](vela_task_slice* s) {
    order.push_back(reinterpret_cast<intptr_t>(s->task->arg));
    return 0;
  };
  for (intptr_t i = 1; i <= 5; ++i) {
    ASSERT_EQ(vela_inst_post_task(inst_, i % 2 ? 0 : 2, 1, reinterpret_cast<void*>(i), 0), 0);
  }
  for (int i = 0; i < 5; ++i) EXPECT_EQ(vela_queue_drive(q_), 0);
  EXPECT_EQ(vela_queue_drive(q_), 1);
  EXPECT_EQ(order, (std::vector<intptr_t>{1, 2, 3, 4, 5}));
}

// ------------------------------------------------------------------ threads

TEST_F(probe_fixture, ThreadStopWaitsForLongSlice) {
  std::atomic<int> phase{0};
  probe_.run = [&](vela_task_slice*) {
    phase = 1;
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    phase = 2;
    return 0;
  };
  vela_thread* t = vela_create_thread(q_, -1, 0, nullptr, nullptr);
  ASSERT_NE(t, nullptr);
  ASSERT_EQ(vela_inst_post_task(inst_, 0, 1, nullptr, 0), 0);
  ASSERT_TRUE(eventually([&] { return phase.load() == 1; }));
  EXPECT_EQ(vela_destroy_thread(t), 0);
  EXPECT_EQ(phase.load(), 2);
  EXPECT_EQ(q_->thread_count.load(), 1);
}

enum class self_target { thread, queue, module };

struct self_case {
  const char* name;
  self_target target;
};

class SelfDestroy : public probe_fixture, public ::testing::WithParamInterface<self_case> {};

// Destroying the running worker or its queue from inside a task would wait
// for itself: refused with -1, stored, nothing destroyed.
TEST_P(SelfDestroy, RefusedFromOwnTask) {
  const self_case& c = GetParam();
  vela_thread* t = vela_create_thread(q_, -1, 0, nullptr, nullptr);
  ASSERT_NE(t, nullptr);
  std::atomic<int> result{1};
  probe_.run = [&](vela_task_slice*) {
    switch (c.target) {
      case self_target::thread: result = vela_destroy_thread(t); break;
      case self_target::queue: result = vela_destroy_task_queue(q_); break;
      case self_target::module: result = vela_destroy_module(m_); break;
    }
    return 0;
  };
  ASSERT_EQ(vela_inst_post_task(inst_, 0, 1, nullptr, 0), 0);
  ASSERT_TRUE(eventually([&] { return probe_.dones.load() == 1; }));
  EXPECT_EQ(result.load(), VELA_FAILED);
  EXPECT_EQ(vela_get_last_err(m_), VELA_FAILED);
  EXPECT_TRUE(vela_thread_valid(t));
  EXPECT_TRUE(vela_queue_valid(q_));
  EXPECT_TRUE(vela_module_valid(m_));
  EXPECT_EQ(vela_destroy_thread(t), 0);
}

INSTANTIATE_TEST_SUITE_P(Scheduler, SelfDestroy,
                         ::testing::Values(self_case{"thread", self_target::thread},
                                           self_case{"queue", self_target::queue},
                                           self_case{"module", self_target::module}),
                         [](const auto& info) { return std::string(info.param.name); });

// Destroying a queue cancels what is pending and frees every record: the
// queue's allocator ends with nothing live.
TEST_F(probe_fixture, QueueDestroyCancelsAndFreesEverything) {
  std::atomic<int> answer{1};
  probe_.ready = [&](vela_task*) { return answer.load(); };
  for (int i = 0; i < 2; ++i) ASSERT_NE(vela_create_thread(q_, -1, 0, nullptr, nullptr), nullptr);
  ASSERT_NE(vela_create_inst("t.probe", q_, nullptr), nullptr);
  for (int i = 0; i < 5; ++i) ASSERT_EQ(vela_inst_post_task(inst_, 0, 2, nullptr, 4096), 0);
  answer = 0;
  ASSERT_TRUE(eventually([&] { return probe_.dones.load() == 5; }));
  answer = 1;
  for (int i = 0; i < 3; ++i) ASSERT_EQ(vela_inst_post_task(inst_, 0, 1, nullptr, 0), 0);
  EXPECT_GT(long(heap_.live_blocks()), 0);
  ASSERT_EQ(vela_destroy_task_queue(q_), 0);
  q_ = nullptr;
  inst_ = nullptr;
  EXPECT_EQ(long(heap_.live_blocks()), 0);
  EXPECT_EQ(probe_.dones.load(), 8);
  const std::vector<int> d = done_slices();
  EXPECT_EQ(std::vector<int>(d.end() - 3, d.end()), (std::vector<int>{0, 0, 0}));
}

TEST_F(probe_fixture, ThreadCreateOutOfMemoryStoresError) {
  heap_.fail_after(0);
  EXPECT_EQ(vela_create_thread(q_, -1, 0, nullptr, nullptr), nullptr);
  heap_.fail_after(-1);
  EXPECT_EQ(vela_get_last_err(m_), VELA_ERR_NO_MEMORY);
  EXPECT_EQ(q_->thread_count.load(), 1);
}

TEST(TaskQueue, CreateOutOfMemoryKeepsNothing) {
  vela_module* m = vela_create_module(nullptr, nullptr);
  ASSERT_NE(m, nullptr);
  for (long fail_after : {0L, 1L}) {  // the queue record, then the caller record
    vela_test::counting_allocator heap_;
    heap_.fail_after(fail_after);
    EXPECT_EQ(vela_create_task_queue(m, heap_.alloc(), heap_.free()), nullptr);
    heap_.fail_after(-1);
    EXPECT_EQ(vela_get_last_err(m), VELA_ERR_NO_MEMORY);
    EXPECT_EQ(long(heap_.live_blocks()), 0);
    EXPECT_EQ(m->queues.count, 0);
  }
  EXPECT_EQ(vela_create_task_queue(nullptr, nullptr, nullptr), nullptr);
  vela_destroy_module(m);
}

TEST(TaskQueue, BadHandles) {
  EXPECT_EQ(vela_destroy_task_queue(nullptr), VELA_ERR_HANDLE);
  EXPECT_EQ(vela_destroy_thread(nullptr), VELA_ERR_HANDLE);
  EXPECT_EQ(vela_create_thread(nullptr, 0, 0, nullptr, nullptr), nullptr);
  vela_module* m = vela_create_module(nullptr, nullptr);
  vela_task_queue* q = vela_create_task_queue(m, nullptr, nullptr);
  ASSERT_NE(q, nullptr);
  // A thread handle is not a queue handle and vice versa.
  EXPECT_EQ(vela_destroy_thread(reinterpret_cast<vela_thread*>(q)), VELA_ERR_HANDLE);
  EXPECT_EQ(vela_destroy_task_queue(reinterpret_cast<vela_task_queue*>(q->caller)), VELA_ERR_HANDLE);
  EXPECT_EQ(vela_destroy_task_queue(q), 0);
  vela_destroy_module(m);
}

// ------------------------------------------------------------------ priority and affinity

struct level_case {
  int priority;
  int cpu_index;
  vela_plat_priority level;
  uint64_t mask;
};

class ThreadLevels : public ::testing::TestWithParam<level_case> {};

TEST_P(ThreadLevels, MapsToPlatformLevels) {
  const level_case& c = GetParam();
  const vela_thread_levels l = vela_thread_levels_of(c.priority, c.cpu_index);
  EXPECT_EQ(l.priority, c.level);
  EXPECT_EQ(l.affinity_mask, c.mask);
}

INSTANTIATE_TEST_SUITE_P(
    Scheduler, ThreadLevels,
    ::testing::Values(level_case{257, -1, VELA_PRIO_ABOVE_NORMAL, 0},
                      level_case{256, -1, VELA_PRIO_NORMAL, 0},
                      level_case{258, -1, VELA_PRIO_HIGHEST, 0},
                      level_case{271, -1, VELA_PRIO_TIME_CRITICAL, 0},
                      level_case{260, -1, VELA_PRIO_NORMAL, 0},  // refused by the system
                      level_case{255, -1, VELA_PRIO_TIME_CRITICAL, 0},
                      level_case{2, -1, VELA_PRIO_TIME_CRITICAL, 0},
                      level_case{1, -1, VELA_PRIO_HIGHEST, 0},
                      level_case{0, -1, VELA_PRIO_NORMAL, 0},
                      level_case{-7, -1, VELA_PRIO_NORMAL, 0},
                      level_case{0, 0, VELA_PRIO_NORMAL, 1},
                      level_case{0, 31, VELA_PRIO_NORMAL, uint64_t{1} << 31},
                      level_case{0, 33, VELA_PRIO_NORMAL, 2}));

// A worker created with priority and affinity still runs tasks when the
// system refuses them (best effort).
TEST_F(probe_fixture, WorkerWithPriorityAndAffinityRuns) {
  ASSERT_NE(vela_create_thread(q_, 0, 257, nullptr, nullptr), nullptr);
  ASSERT_EQ(vela_inst_post_task(inst_, 0, 1, nullptr, 0), 0);
  EXPECT_TRUE(eventually([&] { return probe_.dones.load() == 1; }));
}

}  // namespace
