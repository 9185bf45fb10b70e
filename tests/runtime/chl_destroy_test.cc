// Destroying an extra channel waits for the instance's running slice with
// exclusive entry given up. Meanwhile the channel's handle must be dead to
// other callers, and destroying its instance must wait for that destroy.
#include "tests/runtime/flow_support.h"

namespace flowtest {
namespace {

std::atomic<int> g_phase{0};
std::atomic<int> g_begun{0};  // set by the test once the first destroy began
std::atomic<int> g_chl_destroys{0};

int slow_create(vela_inst*, vela_params*) {
  return 0;
}
int slow_chl_create(vela_chl*, vela_params*) {
  return 0;
}
void slow_chl_destroy(vela_chl*) {
  ++g_chl_destroys;
}
const char* slow_err(int) {
  return "slow: error.";
}
// Runs until the test saw the first destroy begin, and 200 ms more for the
// second call to meet it.
int slow_run(vela_task_slice*) {
  g_phase = 1;
  eventually([] { return g_begun.load() != 0; });
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  g_phase = 2;
  return 0;
}

enum class second { destroy_chl, destroy_inst, link };

struct chl_case {
  const char* name;
  second call;
};

class ChlDestroyInSlice : public ::testing::TestWithParam<chl_case> {};

TEST_P(ChlDestroyInSlice, SecondCallMeetsADeadChannel) {
  static const vela_module_desc desc = {1,        slow_create,     nullptr,          nullptr,
                                        slow_err, slow_chl_create, slow_chl_destroy, nullptr,
                                        nullptr,  nullptr,         nullptr};
  static const vela_task_desc task = {0, nullptr, nullptr, slow_run};
  g_phase = 0;
  g_begun = 0;
  g_chl_destroys = 0;
  vela_test::counting_allocator heap;
  vela_module* m = vela_create_module(heap.alloc(), heap.free());
  ASSERT_EQ(vela_register_module(m, "t.slow", &desc, &task, 1), 0);
  vela_task_queue* q = vela_create_task_queue(m, nullptr, nullptr);
  vela_inst* inst = vela_create_inst("t.slow", q, nullptr);
  vela_inst* other = vela_create_inst("t.slow", q, nullptr);
  ASSERT_TRUE(q && inst && other);
  vela_chl* c = vela_inst_create_chl(inst, 5, nullptr);
  ASSERT_NE(c, nullptr);
  ASSERT_NE(vela_create_thread(q, -1, 0, nullptr, nullptr), nullptr);
  ASSERT_EQ(vela_inst_post_task(inst, 0, 1, nullptr, 0), 0);
  ASSERT_TRUE(eventually([] { return g_phase.load() == 1; }));

  std::thread first([inst, c] { EXPECT_EQ(vela_inst_destroy_chl(inst, c), 0); });
  // The destroy has begun once it raised the instance's reconfiguration count.
  ASSERT_TRUE(eventually([inst] { return inst->reconf.load() != 0; }));
  g_begun = 1;
  ASSERT_EQ(g_phase.load(), 1) << "the slice must still be running";
  switch (GetParam().call) {
    case second::destroy_chl:
      EXPECT_EQ(vela_inst_destroy_chl(inst, c), VELA_ERR_HANDLE);
      break;
    case second::destroy_inst:
      EXPECT_EQ(vela_destroy_inst(inst), 0);
      EXPECT_EQ(g_phase.load(), 2);
      break;
    case second::link:
      EXPECT_EQ(vela_chl_link(other, nullptr, inst, c), VELA_ERR_HANDLE);
      break;
  }
  first.join();
  EXPECT_EQ(g_chl_destroys.load(), 1);
  vela_destroy_module(m);
  EXPECT_EQ(heap.live_blocks(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Calls, ChlDestroyInSlice,
                         ::testing::Values(chl_case{"destroy_chl", second::destroy_chl},
                                           chl_case{"destroy_inst", second::destroy_inst},
                                           chl_case{"link", second::link}),
                         [](const auto& info) { return std::string(info.param.name); });

// An instance being destroyed has had its links removed: while the destroy
// waits for its slice, no new link to or from it may be made, or it would
// dangle once the instance is freed.
struct link_case {
  const char* name;
  bool closing_is_source;
  bool duplex;
};

class LinkToClosing : public ::testing::TestWithParam<link_case> {};

TEST_P(LinkToClosing, IsRefused) {
  static const vela_module_desc desc = {1,        slow_create,     nullptr,          nullptr,
                                        slow_err, slow_chl_create, slow_chl_destroy, nullptr,
                                        nullptr,  nullptr,         nullptr};
  static const vela_task_desc task = {0, nullptr, nullptr, slow_run};
  const link_case c = GetParam();
  g_phase = 0;
  g_begun = 0;
  vela_test::counting_allocator heap;
  vela_module* m = vela_create_module(heap.alloc(), heap.free());
  ASSERT_EQ(vela_register_module(m, "t.slow", &desc, &task, 1), 0);
  vela_task_queue* q = vela_create_task_queue(m, nullptr, nullptr);
  vela_inst* inst = vela_create_inst("t.slow", q, nullptr);
  vela_inst* other = vela_create_inst("t.slow", q, nullptr);
  ASSERT_TRUE(q && inst && other);
  ASSERT_NE(vela_create_thread(q, -1, 0, nullptr, nullptr), nullptr);
  ASSERT_EQ(vela_inst_post_task(inst, 0, 1, nullptr, 0), 0);
  ASSERT_TRUE(eventually([] { return g_phase.load() == 1; }));

  std::thread first([inst] { EXPECT_EQ(vela_destroy_inst(inst), 0); });
  ASSERT_TRUE(eventually([inst] { return inst->closing.load() != 0; }));
  g_begun = 1;
  ASSERT_EQ(g_phase.load(), 1) << "the slice must still be running";
  vela_inst* src = c.closing_is_source ? inst : other;
  vela_inst* dst = c.closing_is_source ? other : inst;
  const int r = c.duplex ? vela_chl_duplex_link(src, nullptr, dst, nullptr)
                         : vela_chl_link(src, nullptr, dst, nullptr);
  EXPECT_EQ(r, VELA_ERR_HANDLE);
  first.join();
  EXPECT_EQ(other->chl.dsts.head, nullptr) << "a link to the freed instance";
  EXPECT_EQ(other->chl.source.load(), nullptr) << "a link from the freed instance";
  vela_destroy_module(m);
  EXPECT_EQ(heap.live_blocks(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Links, LinkToClosing,
                         ::testing::Values(link_case{"to_closing", false, false},
                                           link_case{"from_closing", true, false},
                                           link_case{"duplex", false, true}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace flowtest
