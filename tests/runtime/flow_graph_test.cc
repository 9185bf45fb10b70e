// Instances, channels, links and the data and event road, driven through the
// public calls with small test modules.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <utility>
#include <vector>

#include "tests/runtime/flow_modules.h"
#include "tests/runtime/flow_support.h"

namespace {

using flowtest::eventually;
using flowtest::g_events;
using flowtest::state_of;

// Outputs seen by a host callback: (instance id, buffer), in order.
struct collector {
  // With workers on the queue, callbacks arrive on their threads, so both the append and size()
  // take this lock. Reading seen directly is fine only when no delivery can be running.
  std::mutex mu;
  std::vector<std::pair<int, vela_data*>> seen;
  static void cb(vela_inst* inst, vela_chl*, vela_data* d, void* user) {
    auto* c = static_cast<collector*>(user);
    std::lock_guard<std::mutex> g(c->mu);
    // Stores the address without taking a reference. The test must hold the buffer itself for as
    // long as it wants to compare against it.
    c->seen.emplace_back(state_of(inst)->id, d);
  }
  // Events go to the shared g_events log and not into this object, so their order relative to the
  // modules' own entries is kept. An entry reads like "2:cb:up".
  static void evnt(vela_inst* inst, vela_chl*, const char* name, vela_params*, void*) {
    g_events.add(state_of(inst)->id, "cb", name);
  }
  size_t size() {
    std::lock_guard<std::mutex> g(mu);
    return seen.size();
  }
};

// The module uses its default allocator, while the queue gets heap_. The live block checks thus
// watch the queue and what is created on it, not parameters or data buffers, which belong to the
// module.
class graph_fixture : public ::testing::Test {
 protected:
  void SetUp() override {
    flowtest::g_probe = &probe_;
    // The event log is global, so entries left by an earlier test are thrown away first.
    g_events.take();
    m_ = vela_create_module(nullptr, nullptr);
    ASSERT_NE(m_, nullptr);
    ASSERT_EQ(flowtest::register_probe(m_), 0);  // error base 2,000,000
    ASSERT_EQ(flowtest::register_nodes(m_), 0);  // t.pass 4,000,000, t.echo 6,000,000
    q_ = vela_create_task_queue(m_, heap_.alloc(), heap_.free());
    ASSERT_NE(q_, nullptr);
  }
  void TearDown() override {
    // The buffers go first, because destroying the module ends each buffer still alive and these
    // handles would then be dead.
    for (vela_data* d : buffers_) vela_release_data(d);
    vela_destroy_module(m_);
    EXPECT_EQ(long(heap_.live_blocks()), 0) << "queue memory leaked";
    // Cleared only after the module is gone, since destroying the remaining probe instances can
    // still call into the probe.
    flowtest::g_probe = nullptr;
  }
  // The caller owns the returned reference and has to release it.
  vela_params* id_params(int id) {
    vela_params* p = vela_create_params(m_);
    vela_set_param_int(p, "id", id);
    return p;
  }
  // A collector selects the creation form with callbacks, and a null queue means the fixture's
  // own. The parameters are released as soon as the instance exists, so the type has to take what
  // it needs from them during creation.
  vela_inst* make(const char* type, int id, collector* c = nullptr, vela_task_queue* q = nullptr) {
    vela_params* p = id_params(id);
    vela_inst* i = c ? vela_create_inst_ex(type, q ? q : q_, p, collector::cb, collector::evnt, c)
                     : vela_create_inst(type, q ? q : q_, p);
    vela_release_params(p);
    return i;
  }
  vela_inst* make_sync(const char* type, int id, vela_task_queue* q = nullptr) {
    vela_params* p = id_params(id);
    vela_inst* i = vela_create_inst_sync(type, q ? q : q_, p);
    vela_release_params(p);
    return i;
  }
  // The fixture keeps the creator's reference until TearDown. In the tests a ref_count of 1
  // therefore means that no queue, list or channel holds the buffer any more.
  vela_data* buffer(uint32_t stamp = 0) {
    vela_data* d = vela_create_data(m_, 0, 0, 16);
    d->time_stamp = stamp;
    buffers_.push_back(d);
    return d;
  }

  vela_test::counting_allocator heap_;
  flowtest::probe probe_;
  vela_module* m_ = nullptr;
  vela_task_queue* q_ = nullptr;
  std::vector<vela_data*> buffers_;
};

// ------------------------------------------------------------------ creation

struct form_case {
  const char* name;
  int form;  // 0 plain, 1 with callbacks, 2 synchronous
};

class CreateForm : public graph_fixture, public ::testing::WithParamInterface<form_case> {};

// Each form delivers an output where it promises: linked channels always,
// the host callback only in the callback form, the list only when synchronous.
TEST_P(CreateForm, OutputReachesItsTargets) {
  const int form = GetParam().form;
  collector host;
  collector tap;
  vela_inst* src = form == 0   ? make("t.pass", 1)
                   : form == 1 ? make("t.pass", 1, &host)
                               : make_sync("t.pass", 1);
  vela_inst* dst = make("t.pass", 2, &tap);
  ASSERT_NE(src, nullptr);
  ASSERT_EQ(vela_chl_link(src, nullptr, dst, nullptr), 0);
  vela_data* d = buffer();
  // The pass module forwards within this call, so the results can be checked right away although
  // the queue has no worker.
  ASSERT_EQ(vela_chl_iput_data(src, nullptr, d), 0);
  EXPECT_EQ(tap.size(), 1u);
  EXPECT_EQ(host.size(), form == 1 ? 1u : 0u);
  vela_data* got = vela_chl_sync_oput_data(src, nullptr);
  EXPECT_EQ(got, form == 2 ? d : nullptr);
  // A fetched output carries a reference that now belongs to the caller.
  if (got) vela_release_data(got);
}

INSTANTIATE_TEST_SUITE_P(Instances, CreateForm,
                         ::testing::Values(form_case{"plain", 0}, form_case{"callbacks", 1},
                                           form_case{"sync", 2}),
                         [](const auto& info) { return std::string(info.param.name); });

struct create_error_case {
  const char* name;
  const char* type;
  int fail;  // the module's create result
  int stored;
};

// The "fail" parameter makes the module's create function return the given code. The test then
// checks which code is stored and that the instance leaves neither memory nor an entry in the
// queue's list.
class CreateError : public graph_fixture,
                    public ::testing::WithParamInterface<create_error_case> {};

TEST_P(CreateError, StoresCodeAndFreesInstance) {
  const create_error_case& c = GetParam();
  vela_params* p = vela_create_params(m_);
  vela_set_param_int(p, "fail", c.fail);
  // Taken after the queue was set up, so the comparison covers just the failed creation.
  const long live = long(heap_.live_blocks());
  EXPECT_EQ(vela_create_inst(c.type, q_, p), nullptr);
  vela_release_params(p);
  EXPECT_EQ(vela_get_last_err(m_), c.stored);
  EXPECT_EQ(long(heap_.live_blocks()), live) << "the failed instance was kept";
  EXPECT_EQ(q_->insts.count, 0);
}

// Module codes are moved to the range of their type: stored = code + 1,000,000 - error base. For
// t.echo, -1999996 + 1000000 - 6000000 gives -6999996; for t.pass, -1999999 becomes -4999999. A
// small code such as -5 is passed on unchanged.
INSTANTIATE_TEST_SUITE_P(
    Instances, CreateError,
    ::testing::Values(create_error_case{"rebased", "t.echo", -1999996, -6999996},
                      create_error_case{"rebased_other_type", "t.pass", -1999999, -4999999},
                      create_error_case{"small_code_unchanged", "t.echo", -5, -5},
                      create_error_case{"unknown_type", "t.none", 0, VELA_ERR_NOT_EXIST},
                      create_error_case{"null_name", nullptr, 0, VELA_ERR_PARAMS}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(graph_fixture, ChannelOperationsAnswerNoEntry) {
  vela_inst* a = make("t.pass", 1);
  vela_inst* b = make("t.pass", 2);
  EXPECT_EQ(vela_inst_create_chl(a, 0, nullptr), nullptr);
  EXPECT_EQ(vela_get_last_err(m_), VELA_ERR_NO_ENTRY);
  EXPECT_EQ(vela_inst_create_chl_sync(a, 0, nullptr), nullptr);
  EXPECT_EQ(vela_inst_create_chl_ex(a, 0, nullptr, nullptr, nullptr, nullptr), nullptr);
  // The type has no modify entry either, and a null parameter object does not change that answer.
  EXPECT_EQ(vela_modify_inst(a, nullptr), VELA_ERR_NO_ENTRY);
  // NULL, the built-in channel and a foreign channel are refused.
  EXPECT_EQ(vela_inst_destroy_chl(a, nullptr), VELA_ERR_HANDLE);
  EXPECT_EQ(vela_inst_destroy_chl(a, a->channel), VELA_ERR_HANDLE);
  EXPECT_EQ(vela_inst_modify_chl(a, a->channel, nullptr), VELA_ERR_HANDLE);
  // The channel is alive and valid but belongs to b, so passing it together with a must be
  // refused.
  EXPECT_EQ(vela_chl_iput_data(a, b->channel, buffer()), VELA_ERR_HANDLE);
  EXPECT_EQ(vela_get_last_err(m_), VELA_ERR_HANDLE);
  vela_inst* echo = make("t.echo", 3);
  // t.probe has neither an event nor a ready entry. These two calls get the same answer as a
  // missing channel operation, not a silent success.
  EXPECT_EQ(vela_chl_iput_evnt(make("t.probe", 4), nullptr, "x", nullptr), VELA_ERR_NO_ENTRY);
  EXPECT_EQ(vela_chl_iput_data_ready(make("t.probe", 5), nullptr, 0), VELA_ERR_NO_ENTRY);
  EXPECT_EQ(vela_inst_is_idle(echo), 0);
  EXPECT_EQ(vela_inst_is_idle(nullptr), VELA_ERR_HANDLE);
}

// Extra channels of a module that offers channel operations: each kind
// collects or reports its own outputs, a failing create keeps nothing,
// modify and destroy reach the module, and the instance takes the rest along.
TEST_F(graph_fixture, ExtraChannelsLifeCycle) {
  collector host;
  vela_inst* inst = make("t.chl", 1);
  ASSERT_NE(inst, nullptr);
  vela_chl* sync = vela_inst_create_chl_sync(inst, 5, nullptr);
  vela_chl* ex = vela_inst_create_chl_ex(inst, 6, nullptr, collector::cb, nullptr, &host);
  vela_chl* plain = vela_inst_create_chl(inst, 7, nullptr);
  ASSERT_TRUE(sync && ex && plain);
  // Measured with three channels in place, so the failing fourth must bring the count back to
  // exactly this value.
  const long live = long(heap_.live_blocks());
  EXPECT_EQ(vela_inst_create_chl(inst, 99, nullptr), nullptr);
  // Kind 99 makes the module fail with -1999996, which is moved to the range of t.chl: -1999996 +
  // 1000000 - 8000000 = -8999996.
  EXPECT_EQ(vela_get_last_err(m_), -1999996 + 1000000 - 8000000);
  EXPECT_EQ(long(heap_.live_blocks()), live);
  EXPECT_EQ(inst->chls.count, 3);

  vela_data* d = buffer();
  ASSERT_EQ(vela_chl_iput_data(inst, sync, d), 0);
  ASSERT_EQ(vela_chl_iput_data(inst, ex, d), 0);
  EXPECT_EQ(host.size(), 1u);
  EXPECT_EQ(vela_chl_sync_oput_data(inst, nullptr), nullptr)
      << "built-in channel is not synchronous";
  vela_data* got = vela_chl_sync_oput_data(inst, sync);
  EXPECT_EQ(got, d);
  if (got) vela_release_data(got);
  // The channel's list now holds a second reference to d. It is never fetched, so destroying the
  // instance has to drop it, which the ref_count check at the end shows.
  ASSERT_EQ(vela_chl_iput_data(inst, sync, d), 0);  // left uncollected

  // The module's own positive result comes back unchanged; it is not an error code.
  EXPECT_EQ(vela_inst_modify_chl(inst, ex, nullptr), 7);
  // The channel exists, but on another instance of the same type, so belonging is checked per
  // instance and not per type.
  EXPECT_EQ(vela_inst_modify_chl(make("t.chl", 2), ex, nullptr), VELA_ERR_HANDLE);

  // An extra channel links like the built-in one.
  collector tap;
  vela_inst* down = make("t.pass", 3, &tap);
  ASSERT_EQ(vela_chl_link(inst, plain, down, nullptr), 0);
  ASSERT_EQ(vela_chl_iput_data(inst, plain, d), 0);
  EXPECT_EQ(tap.size(), 1u);

  // Drops the entries so far, so the next comparison sees the destroy calls alone.
  g_events.take();
  ASSERT_EQ(vela_inst_destroy_chl(inst, ex), 0);
  EXPECT_EQ(g_events.take(), (std::vector<std::string>{"1:chl:destroy6"}));
  ASSERT_EQ(vela_destroy_inst(inst), 0);
  // The instance takes the two remaining channels along in the order they were created; channel 6
  // is gone already and must not be destroyed twice.
  EXPECT_EQ(g_events.take(), (std::vector<std::string>{"1:chl:destroy5", "1:chl:destroy7"}));
  EXPECT_EQ(d->ref_count, 1) << "the uncollected output was not released";
  // Destroying the source instance also cuts the link from its extra channel, so no pointer to
  // freed memory is left downstream.
  EXPECT_EQ(down->chl.source.load(), nullptr);
}

// ------------------------------------------------------------------ destruction

TEST_F(graph_fixture, DestroyCancelsPendingTasksBeforeModuleDestroy) {
  vela_inst* p = make("t.probe", 1);
  std::vector<std::string> order;
  // A nonzero answer means not ready, which keeps both tasks in the pending list instead of
  // letting them run.
  probe_.ready = [](vela_task*) { return 1; };
  // The slice count is recorded because a cancelled task still gets its done call; 0 shows that it
  // never ran a slice.
  probe_.done = [&](vela_task* t) { order.push_back("done" + std::to_string(t->slice_count)); };
  probe_.destroy = [&](vela_inst*) { order.push_back("destroy"); };
  ASSERT_EQ(vela_inst_post_task(p, 0, 1, nullptr, 0), 0);
  ASSERT_EQ(vela_inst_post_task(p, 0, 2, nullptr, 0), 0);
  vela_queue_drive(q_);  // both stay pending
  EXPECT_EQ(vela_inst_is_idle(p), 2);
  ASSERT_EQ(vela_destroy_inst(p), 0);
  // Both done calls come before the module's destroy, so a done function can still use the
  // instance's state.
  EXPECT_EQ(order, (std::vector<std::string>{"done0", "done0", "destroy"}));
}

// Outputs collected by a synchronous channel and never fetched are released
// with the instance, including one collected while destruction waited for
// the running slice.
TEST_F(graph_fixture, DestroyReleasesUncollectedOutputs) {
  ASSERT_NE(vela_create_thread(q_, -1, 0, nullptr, nullptr), nullptr);
  vela_inst* e = make_sync("t.echo", 1);
  std::atomic<int> released{0};
  auto release_fn = [](void*, void* user) { ++*static_cast<std::atomic<int>*>(user); };
  for (int i = 0; i < 3; ++i) {
    vela_data* d = vela_create_data_ex(m_, 0, 0, 8, nullptr, release_fn, &released);
    ASSERT_EQ(vela_chl_iput_data(e, nullptr, d), 0);
    // After this the test holds no reference, so the release function runs when the queue or the
    // output list drops the last one.
    vela_release_data(d);
  }
  // Waits until the worker has moved the three buffers from the input queue to the output list;
  // otherwise the test might destroy queued input instead.
  ASSERT_TRUE(eventually([&] { return e->uncollected.load() == 3; }));
  ASSERT_EQ(vela_destroy_inst(e), 0);
  EXPECT_EQ(released.load(), 3);
}

// Queued input and its posted task at destruction: the task is cancelled,
// the latch does not try to post again (no error stored) and the module
// releases the queued buffers.
TEST_F(graph_fixture, DestroyWithQueuedInputReleasesIt) {
  vela_inst* e = make("t.echo", 1);
  vela_data* in[3] = {buffer(), buffer(), buffer()};
  for (vela_data* d : in) ASSERT_EQ(vela_chl_iput_data(e, nullptr, d), 0);
  // The queue has no worker, so the task cannot run between the calls and the count is stable.
  EXPECT_EQ(q_->pending.count, 1) << "one task for all queued input";
  EXPECT_EQ(in[0]->ref_count, 2);
  // Clears the stored error, so that anything the destroy stores, such as a failed attempt to
  // post, is noticed.
  vela_set_last_err(m_, 0);
  ASSERT_EQ(vela_destroy_inst(e), 0);
  EXPECT_EQ(vela_get_last_err(m_), 0);
  for (vela_data* d : in) EXPECT_EQ(d->ref_count, 1);
}

struct self_case {
  const char* name;
  int where;  // 0 from its task, 1 from its output callback, 2 from a ready test
};

class SelfDestroyInst : public graph_fixture, public ::testing::WithParamInterface<self_case> {};

// Destroying an instance from inside its own work would wait for itself.
TEST_P(SelfDestroyInst, RefusedWithFailed) {
  const int where = GetParam().where;
  ASSERT_NE(vela_create_thread(q_, -1, 0, nullptr, nullptr), nullptr);
  vela_inst* p = make("t.probe", 1);
  std::atomic<int> result{1};
  std::atomic<int> modify_result{1};
  probe_.ready = [&](vela_task* t) {
    // The ready test runs on the worker as part of the instance's own work, so both destroy and
    // modify would wait for the very call they are made from.
    if (where == 2) {
      result = vela_destroy_inst(t->inst);
      modify_result = vela_modify_inst(t->inst, nullptr);
    }
    return 0;
  };
  probe_.run = [&](vela_task_slice* s) {
    if (where == 0) {
      result = vela_destroy_inst(s->task->inst);
      modify_result = vela_modify_inst(s->task->inst, nullptr);
    }
    // The null buffer does not matter here; the call only serves to reach the output callback
    // while the task is running.
    if (where == 1) vela_chl_oput_data(s->task->inst->channel, nullptr);
    return 0;
  };
  collector unused;
  // The callback is set directly on the built-in channel, before the task is posted, so the worker
  // cannot meet a half-prepared channel.
  if (where == 1) {
    // The callback runs inside the task, on the worker.
    p->chl.oput_cb = [](vela_inst* inst, vela_chl*, vela_data*, void* user) {
      *static_cast<std::atomic<int>*>(user) = vela_destroy_inst(inst);
    };
    p->chl.user = &result;
  }
  ASSERT_EQ(vela_inst_post_task(p, 0, 1, nullptr, 0), 0);
  // The done call follows the run, so once it is counted the results written on the worker are
  // final.
  ASSERT_TRUE(eventually([&] { return probe_.dones.load() == 1; }));
  EXPECT_EQ(result.load(), VELA_FAILED);
  // The callback case never tries to modify, so its modify_result still has the starting value and
  // is left out.
  if (where != 1) {
    EXPECT_EQ(modify_result.load(), VELA_FAILED);
  }
  // A refused destroy must leave the instance fully usable. The same call then succeeds from this
  // thread, which is not part of the instance's work.
  EXPECT_TRUE(vela_inst_valid(p));
  EXPECT_EQ(vela_destroy_inst(p), 0);
}

INSTANTIATE_TEST_SUITE_P(Instances, SelfDestroyInst,
                         ::testing::Values(self_case{"task", 0}, self_case{"callback", 1},
                                           self_case{"ready_test", 2}),
                         [](const auto& info) { return std::string(info.param.name); });

// ------------------------------------------------------------------ idle tests

TEST_F(graph_fixture, InstanceBusyWhileSliceRunsAfterLeavingLists) {
  ASSERT_NE(vela_create_thread(q_, -1, 0, nullptr, nullptr), nullptr);
  vela_inst* p = make("t.probe", 1);
  std::atomic<bool> go{false};
  std::atomic<bool> running{false};
  probe_.run = [&](vela_task_slice*) {
    running = true;
    // Holds the slice open until the main thread has looked at the instance. The wait is bounded,
    // so a failed test does not hang the worker for good.
    EXPECT_TRUE(eventually([&] { return go.load(); }));
    return 0;
  };
  ASSERT_EQ(vela_inst_post_task(p, 0, 1, nullptr, 0), 0);
  ASSERT_TRUE(eventually([&] { return running.load(); }));
  // A running slice is in neither list, so an idle test that looked at the lists alone would
  // wrongly answer idle here. The answer of 2 below has to come from somewhere else.
  EXPECT_EQ(q_->runnable.count + q_->pending.count, 0);
  EXPECT_EQ(vela_inst_is_idle(p), 2);
  go = true;
  EXPECT_TRUE(eventually([&] { return vela_inst_is_idle(p) == 0; }));
}

// One walk through up to four instances. The expected answer is 0 when the path found is idle, 2
// when an instance on it is busy and -1 when the target can't be reached downstream.
struct walk_case {
  const char* name;
  std::vector<std::pair<int, int>> links;  // src -> dst, by index 0..3
  int from;
  int to;
  int busy;  // index given a pending task, -1 none
  int expect;
};

class LinkIsIdle : public graph_fixture, public ::testing::WithParamInterface<walk_case> {};

TEST_P(LinkIsIdle, WalksDownstream) {
  const walk_case& c = GetParam();
  // No task ever becomes ready, and the queue has no worker, so the posted task stays pending and
  // keeps its instance busy during the walk.
  probe_.ready = [](vela_task*) { return 1; };
  vela_inst* n[4];
  for (int i = 0; i < 4; ++i) ASSERT_NE(n[i] = make("t.probe", i), nullptr);
  // The links are made in table order. That matters where a destination appears twice, since a
  // channel has one source and the later link replaces the earlier one.
  for (auto [s, d] : c.links) ASSERT_EQ(vela_chl_link(n[s], nullptr, n[d], nullptr), 0);
  if (c.busy >= 0) {
    ASSERT_EQ(vela_inst_post_task(n[c.busy], 0, 1, nullptr, 0), 0);
  }
  EXPECT_EQ(vela_inst_link_is_idle(n[c.from], n[c.to]), c.expect);
}

// In relink_leaves_old_path the link 3 -> 2 replaces 1 -> 2, so the path is 0, 3, 2 and the busy
// instance 1 is a dead end that must not count. In off_path_busy instance 2 lies behind the target
// and is ignored too. The cycle 0 -> 1 -> 0 must end with -1 instead of running forever.
INSTANTIATE_TEST_SUITE_P(
    Instances, LinkIsIdle,
    ::testing::Values(walk_case{"chain_idle", {{0, 1}, {1, 2}}, 0, 2, -1, 0},
                      walk_case{"chain_middle_busy", {{0, 1}, {1, 2}}, 0, 2, 1, 2},
                      walk_case{"chain_start_busy", {{0, 1}, {1, 2}}, 0, 2, 0, 2},
                      walk_case{"chain_end_busy", {{0, 1}, {1, 2}}, 0, 2, 2, 2},
                      walk_case{"off_path_busy", {{0, 1}, {1, 2}}, 0, 1, 2, 0},
                      walk_case{"reverse_chain", {{0, 1}, {1, 2}}, 2, 0, -1, -1},
                      walk_case{"self", {}, 1, 1, -1, 0},
                      walk_case{"cycle_without_target", {{0, 1}, {1, 0}}, 0, 2, -1, -1},
                      walk_case{"cycle_then_target", {{0, 1}, {1, 0}, {1, 2}}, 0, 2, -1, 0},
                      walk_case{"second_branch", {{0, 1}, {0, 3}, {3, 2}}, 0, 2, -1, 0},
                      walk_case{
                          "relink_leaves_old_path", {{0, 1}, {0, 3}, {1, 2}, {3, 2}}, 0, 2, 1, 0}),
    [](const auto& info) { return std::string(info.param.name); });

// Two walks through one shared instance at the same time: a guard kept in the
// instance would make one of them see the other's mark and answer -1.
TEST_F(graph_fixture, ConcurrentWalksThroughSharedInstance) {
  vela_inst* a = make("t.probe", 1);
  vela_inst* b = make("t.probe", 2);
  vela_inst* x = make("t.probe", 3);
  vela_inst* c = make("t.probe", 4);
  ASSERT_EQ(vela_chl_link(x, nullptr, c, nullptr), 0);
  // x has one source, so reach it from b through a second hop.
  vela_inst* b2 = make("t.probe", 5);
  // The graph becomes b -> b2 -> a -> x -> c. The walk from a passes x, and the walk from b passes
  // both a and x, so the two threads keep crossing the same instances.
  ASSERT_EQ(vela_chl_link(a, nullptr, x, nullptr), 0);
  ASSERT_EQ(vela_chl_link(b, nullptr, b2, nullptr), 0);
  ASSERT_EQ(vela_chl_link(b2, nullptr, a, nullptr), 0);
  std::atomic<int> wrong{0};
  auto walker = [&](vela_inst* from) {
    // Many rounds make it likely that the walks really overlap. Nothing is busy, so an answer
    // other than 0 is an error.
    for (int i = 0; i < 20000; ++i) {
      if (vela_inst_link_is_idle(from, c) != 0) ++wrong;
    }
  };
  std::thread t1(walker, a);
  std::thread t2(walker, b);
  t1.join();
  t2.join();
  EXPECT_EQ(wrong.load(), 0);
}

// ------------------------------------------------------------------ links and fan-out

TEST_F(graph_fixture, FanOutAfterCallbackInLinkOrder) {
  collector log;
  vela_inst* src = make("t.pass", 1, &log);
  vela_inst* d1 = make("t.pass", 2, &log);
  vela_inst* d2 = make("t.pass", 3, &log);
  // Destination d2 is linked before d1, against the order of creation and of the ids, so the
  // expected sequence 1, 3, 2 can only come from the link order.
  ASSERT_EQ(vela_chl_link(src, nullptr, d2, nullptr), 0);
  ASSERT_EQ(vela_chl_link(src, nullptr, d1, nullptr), 0);
  vela_data* d = buffer();
  ASSERT_EQ(vela_chl_iput_data(src, nullptr, d), 0);
  const std::vector<std::pair<int, vela_data*>> expect = {{1, d}, {3, d}, {2, d}};
  // Read without the lock: the queue has no worker, and the delivery was finished when the put
  // returned.
  EXPECT_EQ(log.seen, expect);
  EXPECT_EQ(d->ref_count, 1) << "delivery keeps no reference";
}

TEST_F(graph_fixture, RelinkReplacesSourceAndDoubleLinkIsOne) {
  collector log;
  vela_inst* a = make("t.pass", 1);
  vela_inst* b = make("t.pass", 2);
  vela_inst* c = make("t.pass", 3, &log);
  ASSERT_EQ(vela_chl_link(a, nullptr, c, nullptr), 0);
  // Linking the same pair again succeeds but adds no second entry, so the next buffer reaches c
  // once.
  ASSERT_EQ(vela_chl_link(a, nullptr, c, nullptr), 0);
  ASSERT_EQ(vela_chl_iput_data(a, nullptr, buffer()), 0);
  EXPECT_EQ(log.size(), 1u);
  // Giving c a new source also has to take c off a's destination list. The checks below look at
  // both ends, because a leftover entry at a would still deliver.
  ASSERT_EQ(vela_chl_link(b, nullptr, c, nullptr), 0);
  ASSERT_EQ(vela_chl_iput_data(a, nullptr, buffer()), 0);
  EXPECT_EQ(log.size(), 1u) << "old source still delivers";
  ASSERT_EQ(vela_chl_iput_data(b, nullptr, buffer()), 0);
  EXPECT_EQ(log.size(), 2u);
  EXPECT_EQ(a->chl.dsts.count, 0);
  EXPECT_EQ(c->chl.source.load(), &b->chl);
}

struct link_error_case {
  const char* name;
  int call;  // 0 unlink, 1 duplex unlink, 2 link to self, 3 unlink self, 4 other module
  int expect;
};

class LinkError : public graph_fixture, public ::testing::WithParamInterface<link_error_case> {};

TEST_P(LinkError, RefusedAndStored) {
  const link_error_case& c = GetParam();
  vela_inst* a = make("t.pass", 1);
  vela_inst* b = make("t.pass", 2);
  // The second module is built for each case, though only the last one links to it; it fails the
  // test early if its setup does not work.
  vela_module* m2 = vela_create_module(nullptr, nullptr);
  ASSERT_EQ(flowtest::register_nodes(m2), 0);
  vela_task_queue* q2 = vela_create_task_queue(m2, nullptr, nullptr);
  vela_params* p = vela_create_params(m2);
  vela_inst* foreign = vela_create_inst("t.pass", q2, p);
  vela_release_params(p);
  ASSERT_NE(foreign, nullptr);
  int r = 0;
  switch (c.call) {
    case 0:
      r = vela_chl_unlink(a, nullptr, b, nullptr);
      break;
    case 1:
      // Only the half from a to b exists. The duplex unlink removes it and still reports that the
      // other half was missing, so this error does not mean that nothing changed.
      ASSERT_EQ(vela_chl_link(a, nullptr, b, nullptr), 0);
      r = vela_chl_duplex_unlink(a, nullptr, b, nullptr);
      EXPECT_EQ(b->chl.source.load(), nullptr) << "the existing half is removed";
      break;
    case 2:
      // Null and a->channel name the same built-in channel. The comparison must therefore come
      // after null has been resolved, or this link to itself would slip through.
      r = vela_chl_link(a, nullptr, a, a->channel);
      break;
    case 3:
      r = vela_chl_unlink(a, nullptr, a, nullptr);
      break;
    case 4:
      r = vela_chl_link(a, nullptr, foreign, nullptr);
      break;
  }
  EXPECT_EQ(r, c.expect);
  // The error is stored in the module of the first instance, also when the second one belongs to
  // another module.
  EXPECT_EQ(vela_get_last_err(m_), c.expect);
  vela_destroy_module(m2);
}

INSTANTIATE_TEST_SUITE_P(
    Links, LinkError,
    ::testing::Values(link_error_case{"unlink_not_linked", 0, VELA_ERR_NOT_EXIST},
                      link_error_case{"duplex_unlink_half", 1, VELA_ERR_NOT_EXIST},
                      link_error_case{"link_self", 2, VELA_ERR_PARAMS},
                      link_error_case{"unlink_self", 3, VELA_ERR_PARAMS},
                      link_error_case{"other_runtime_object", 4, VELA_ERR_NOT_SAME_MODULE}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(graph_fixture, UnlinkAllRemovesSourceAndDestinations) {
  collector log;
  vela_inst* up = make("t.pass", 1);
  vela_inst* mid = make("t.pass", 2, &log);
  vela_inst* d1 = make("t.pass", 3, &log);
  vela_inst* d2 = make("t.pass", 4, &log);
  ASSERT_EQ(vela_chl_link(up, nullptr, mid, nullptr), 0);
  ASSERT_EQ(vela_chl_link(mid, nullptr, d1, nullptr), 0);
  ASSERT_EQ(vela_chl_link(mid, nullptr, d2, nullptr), 0);
  ASSERT_EQ(vela_chl_unlink_all(mid, nullptr), 0);
  // The link from up is gone, so this buffer does not reach mid and adds nothing to the log.
  ASSERT_EQ(vela_chl_iput_data(up, nullptr, buffer()), 0);
  ASSERT_EQ(vela_chl_iput_data(mid, nullptr, buffer()), 0);
  EXPECT_EQ(log.size(), 1u);  // mid's own callback only
  EXPECT_EQ(d1->chl.source.load(), nullptr);
  EXPECT_EQ(up->chl.dsts.count, 0);
}

// One buffer queued by two destinations at once, and collected by two
// synchronous channels: each holder keeps its own node.
TEST_F(graph_fixture, OneBufferHeldByTwoQueuesAndTwoLists) {
  vela_inst* src = make("t.pass", 1);
  vela_inst* e1 = make_sync("t.echo", 2);
  vela_inst* e2 = make_sync("t.echo", 3);
  vela_inst* s1 = make_sync("t.pass", 4);
  vela_inst* s2 = make_sync("t.pass", 5);
  // The four destinations differ in how they hold the buffer: the echo instances queue it as
  // input, while the pass instances put it straight into their output lists.
  for (vela_inst* d : {e1, e2, s1, s2}) ASSERT_EQ(vela_chl_link(src, nullptr, d, nullptr), 0);
  vela_data* a = buffer(1);
  vela_data* b = buffer(2);
  ASSERT_EQ(vela_chl_iput_data(src, nullptr, a), 0);
  ASSERT_EQ(vela_chl_iput_data(src, nullptr, b), 0);
  EXPECT_EQ(a->ref_count, 5);  // ours, two queues, two lists
  // For s1 and s2 the outputs are already waiting. For e1 and e2 nothing has run yet, and the
  // fetch itself has to drive the queue. Each destination must give a before b, which would fail
  // if the holders shared one link field in the buffer.
  for (vela_inst* d : {s1, s2, e1, e2}) {
    vela_data* x = vela_chl_sync_oput_data(d, nullptr);
    vela_data* y = vela_chl_sync_oput_data(d, nullptr);
    EXPECT_EQ(x, a) << state_of(d)->id;
    EXPECT_EQ(y, b) << state_of(d)->id;
    EXPECT_EQ(vela_chl_sync_oput_data(d, nullptr), nullptr);
    if (x) vela_release_data(x);
    if (y) vela_release_data(y);
  }
  EXPECT_EQ(a->ref_count, 1);
  EXPECT_EQ(b->ref_count, 1);
}

// ------------------------------------------------------------------ synchronous outputs

TEST_F(graph_fixture, OutputLimitRefusesAndRecovers) {
  vela_inst* s = make_sync("t.pass", 1);
  vela_data* d = buffer();
  // The same buffer is put again and again; each time it takes a place of its own in the list, so
  // the limit counts entries and not distinct buffers.
  for (int i = 0; i < VELA_MAX_UNCOLLECTED; ++i) ASSERT_EQ(vela_chl_iput_data(s, nullptr, d), 0);
  vela_set_last_err(m_, 0);
  EXPECT_EQ(vela_chl_iput_data(s, nullptr, d), VELA_ERR_OUTPUT_FULL);
  EXPECT_EQ(vela_get_last_err(m_), 0) << "the limit stores nothing";
  // One fetch frees exactly one place, so the next put succeeds and the one after it is refused
  // again.
  vela_data* got = vela_chl_sync_oput_data(s, nullptr);
  ASSERT_EQ(got, d);
  vela_release_data(got);
  EXPECT_EQ(vela_chl_iput_data(s, nullptr, d), 0);
  EXPECT_EQ(vela_chl_iput_data(s, nullptr, d), VELA_ERR_OUTPUT_FULL);
}

// On a queue without workers the fetch runs the queue in the caller's thread.
TEST_F(graph_fixture, SyncFetchDrivesWorkerlessQueue) {
  vela_inst* e = make_sync("t.echo", 1);
  vela_data* in[3] = {buffer(10), buffer(20), buffer(30)};
  // The puts only queue the input; no thread is there to process it before the first fetch.
  for (vela_data* d : in) ASSERT_EQ(vela_chl_iput_data(e, nullptr, d), 0);
  for (vela_data* d : in) {
    // Outputs come back in the order of input, one for each fetch, even though a single posted
    // task stands for the three buffers.
    vela_data* got = vela_chl_sync_oput_data(e, nullptr);
    EXPECT_EQ(got, d);
    if (got) vela_release_data(got);
  }
  // With nothing left to run, the fetch returns null instead of waiting for an output that can't
  // come.
  EXPECT_EQ(vela_chl_sync_oput_data(e, nullptr), nullptr) << "idle queue, no output";
  EXPECT_EQ(vela_chl_sync_oput_data(make("t.echo", 2), nullptr), nullptr) << "not synchronous";
}

TEST_F(graph_fixture, SyncFetchWaitsForWorkers) {
  for (int i = 0; i < 2; ++i) ASSERT_NE(vela_create_thread(q_, -1, 0, nullptr, nullptr), nullptr);
  vela_inst* e1 = make("t.echo", 1);
  vela_inst* e2 = make_sync("t.echo", 2);
  ASSERT_EQ(vela_chl_link(e1, nullptr, e2, nullptr), 0);
  for (int i = 0; i < 4; ++i) {
    vela_data* d = buffer(uint32_t(i));
    ASSERT_EQ(vela_chl_iput_data(e1, nullptr, d), 0);
    // Right after the put the buffer may still be in e1. The fetch on e2 has to wait until the
    // workers have carried it through both stages; a null would mean that it took e2's empty queue
    // for the end of the work.
    vela_data* got = vela_chl_sync_oput_data(e2, nullptr);
    EXPECT_EQ(got, d);
    if (got) vela_release_data(got);
  }
}

// ------------------------------------------------------------------ readiness

TEST_F(graph_fixture, ReadyWaitReturnsBusyAndEndsEarlyOnSignal) {
  vela_inst* p = make("t.pass", 1);
  // Makes the module's ready test answer 1, meaning busy, until the test changes it.
  state_of(p)->ready = 1;
  EXPECT_EQ(vela_chl_iput_data_ready(p, nullptr, 0), 1);
  EXPECT_EQ(vela_chl_iput_data_ready(p, nullptr, 1), 1);  // waits up to 10 ms
  // A wait that ended by timeout must also take its mark back, or later signals would go to a
  // channel nobody waits on.
  EXPECT_EQ(p->chl.waiting.load(), 0);
  std::atomic<bool> done{false};
  std::thread waiter([&] {
    // Repeated waits end only when a signal (or the 10 ms bound) ends each.
    while (!done) vela_chl_iput_data_ready(p, nullptr, 1);
  });
  // The signal is sent only after the waiter has marked itself; sent earlier, it would find nobody
  // waiting.
  ASSERT_TRUE(eventually([&] { return p->chl.waiting.load() == 1; }));
  vela_chl_signal_ready(p->channel);
  // Even if the waiter has entered another wait by now, the time bound ends it and the loop sees
  // the flag.
  done = true;
  waiter.join();
  // Changed only after the join, when no other thread runs the ready test. The error is moved to
  // the range of t.pass: -1999996 + 1000000 - 4000000 = -4999996.
  state_of(p)->ready = -1999996;
  EXPECT_EQ(vela_chl_iput_data_ready(p, nullptr, 1), -4999996);
}

// The signal climbs the chain of sources and wakes a waiting caller there.
TEST_F(graph_fixture, SignalReadyClimbsToWaitingSource) {
  vela_inst* a = make("t.pass", 1);
  vela_inst* b = make("t.pass", 2);
  vela_inst* c = make("t.pass", 3);
  ASSERT_EQ(vela_chl_link(a, nullptr, b, nullptr), 0);
  ASSERT_EQ(vela_chl_link(b, nullptr, c, nullptr), 0);
  // Marks the channel as waited on without blocking, so one thread can play both the waiter and
  // the signaller.
  vela_chl_wait_begin(&a->chl);
  vela_chl_signal_ready(c->channel);
  vela_chl_wait_end(&a->chl);
  // A timeout of 0 just polls the event. It must still be set after the wait has ended, although
  // the signal entered two links further down at c.
  EXPECT_TRUE(vela_plat_event_wait(&a->chl.event, 0)) << "the source's waiter was not woken";
  // The signal passes b on its way up, but b has no waiter, so its event stays unset.
  EXPECT_FALSE(vela_plat_event_wait(&b->chl.event, 0)) << "a channel nobody waits on was set";
}

struct cycle_case {
  const char* name;
  bool duplex;  // else a three-channel ring
};

class CycleWalk : public graph_fixture, public ::testing::WithParamInterface<cycle_case> {};

// Readiness signals and busy tests end on a duplex link or any ring, and a
// ring with a busy member still reports it.
TEST_P(CycleWalk, SignalAndBusyTerminate) {
  vela_inst* n[3];
  for (int i = 0; i < 3; ++i) {
    ASSERT_NE(n[i] = make("t.pass", i + 1), nullptr);
    // The ready test then asks about the channel's destinations, which ask about theirs, so in a
    // ring the question comes back to where it began.
    state_of(n[i])->check_busy = 1;  // each ready test asks its own destinations
  }
  if (GetParam().duplex) {
    ASSERT_EQ(vela_chl_duplex_link(n[0], nullptr, n[1], nullptr), 0);
    EXPECT_EQ(n[0]->chl.source.load(), &n[1]->chl);
    EXPECT_EQ(n[1]->chl.source.load(), &n[0]->chl);
  } else {
    // Closes the ring 0 -> 1 -> 2 -> 0.
    for (int i = 0; i < 3; ++i) ASSERT_EQ(vela_chl_link(n[i], nullptr, n[(i + 1) % 3], nullptr), 0);
  }
  vela_chl_wait_begin(&n[0]->chl);
  // The climb along the sources returns to its start. Coming back from this call is itself the
  // main check, as an unguarded walk would not end.
  vela_chl_signal_ready(n[0]->channel);
  vela_chl_wait_end(&n[0]->chl);
  EXPECT_EQ(vela_chl_oput_busy(n[0]->channel), 0);
  EXPECT_EQ(vela_chl_iput_data_ready(n[0], nullptr, 0), 0);
  // n[1] is a direct destination of n[0] in both shapes. Its busy answer must get through, so the
  // guard that ends the walk may not simply report ready.
  state_of(n[1])->ready = 1;
  EXPECT_EQ(vela_chl_oput_busy(n[0]->channel), 1);
  // Sends an event toward the source around the same loop; here it is enough that the call
  // returns.
  vela_chl_oput_evnt(n[0]->channel, "ping");
}

INSTANTIATE_TEST_SUITE_P(Links, CycleWalk,
                         ::testing::Values(cycle_case{"duplex", true}, cycle_case{"ring", false}),
                         [](const auto& info) { return std::string(info.param.name); });

// A failed duplex link makes neither half and keeps both old sources.
TEST_F(graph_fixture, DuplexLinkIsAllOrNothing) {
  vela_inst* a = make("t.pass", 1);
  vela_inst* b = make("t.pass", 2);
  vela_inst* up = make("t.pass", 3);
  ASSERT_EQ(vela_chl_link(up, nullptr, b, nullptr), 0);
  // The last argument is a channel of a passed as one of b, so the second end is invalid while the
  // first is fine. This catches a link that makes one half before checking the other.
  EXPECT_EQ(vela_chl_duplex_link(a, nullptr, b, a->channel), VELA_ERR_HANDLE);
  EXPECT_EQ(vela_chl_duplex_link(a, nullptr, a, nullptr), VELA_ERR_PARAMS);
  // The old source of b must survive both refusals, so the checks have to come before any
  // unlinking.
  EXPECT_EQ(b->chl.source.load(), &up->chl);
  EXPECT_EQ(a->chl.dsts.count, 0);
  ASSERT_EQ(vela_chl_duplex_unlink(a, nullptr, b, nullptr), VELA_ERR_NOT_EXIST);
}

// ------------------------------------------------------------------ events

TEST_F(graph_fixture, EventReachesCallbackThenSource) {
  collector cb;
  vela_inst* up = make("t.pass", 1, &cb);
  vela_inst* down = make("t.pass", 2, &cb);
  ASSERT_EQ(vela_chl_link(up, nullptr, down, nullptr), 0);
  ASSERT_EQ(vela_chl_iput_evnt(down, nullptr, "raise", nullptr), 0);
  // On "raise" the pass module sends out "up". The callback of instance 2 hears it first, then
  // instance 1 receives it as input, and it travels no further because "up" makes no module send
  // anything.
  EXPECT_EQ(g_events.take(), (std::vector<std::string>{"2:in:raise", "2:cb:up", "1:in:up"}));
  // Without a source only the callback hears it.
  ASSERT_EQ(vela_chl_iput_evnt(up, nullptr, "raise", nullptr), 0);
  EXPECT_EQ(g_events.take(), (std::vector<std::string>{"1:in:raise", "1:cb:up"}));
  // A source that takes no events stores "no entry".
  vela_inst* mute = make("t.probe", 3);
  ASSERT_EQ(vela_chl_link(mute, nullptr, up, nullptr), 0);
  vela_set_last_err(m_, 0);
  // The put itself still returns 0: the event was accepted by its instance, and the source's
  // refusal shows only in the stored error.
  ASSERT_EQ(vela_chl_iput_evnt(up, nullptr, "raise", nullptr), 0);
  EXPECT_EQ(vela_get_last_err(m_), VELA_ERR_NO_ENTRY);
  EXPECT_EQ(vela_chl_iput_evnt(up, nullptr, nullptr, nullptr), VELA_ERR_PARAMS);
}

}  // namespace

namespace {

// Destroyed handles carry a cleared tag and are refused; the freed blocks
// stay mapped so the check itself reads valid memory.
TEST(DestroyedHandles, AreRefused) {
  vela_test::counting_allocator heap(vela_test::counting_allocator::keep_freed);
  vela_module* m = vela_create_module(nullptr, nullptr);
  ASSERT_EQ(flowtest::register_nodes(m), 0);
  // Only the queue gets the counting allocator, so the queue, thread and instance handles used
  // below stay readable after their destruction.
  vela_task_queue* q = vela_create_task_queue(m, heap.alloc(), heap.free());
  vela_thread* t = vela_create_thread(q, -1, 0, nullptr, nullptr);
  vela_inst* i = vela_create_inst("t.pass", q, nullptr);
  ASSERT_TRUE(q && t && i);
  EXPECT_EQ(vela_destroy_inst(i), 0);
  EXPECT_EQ(vela_destroy_inst(i), VELA_ERR_HANDLE);
  // The buffer is null as well, but the dead instance decides the answer.
  EXPECT_EQ(vela_chl_iput_data(i, nullptr, nullptr), VELA_ERR_HANDLE);
  EXPECT_EQ(vela_destroy_thread(t), 0);
  EXPECT_EQ(vela_destroy_thread(t), VELA_ERR_HANDLE);
  EXPECT_EQ(vela_destroy_task_queue(q), 0);
  EXPECT_EQ(vela_destroy_task_queue(q), VELA_ERR_HANDLE);
  EXPECT_EQ(vela_create_thread(q, -1, 0, nullptr, nullptr), nullptr);
  // Checked before the module is destroyed, so the separate destroy calls must have given back all
  // of the queue's memory. Blocks that are merely kept mapped do not count as live.
  EXPECT_EQ(heap.live_blocks(), 0u);
  vela_destroy_module(m);
}

}  // namespace
