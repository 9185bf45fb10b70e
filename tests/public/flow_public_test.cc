// Task queues, threads, instances and links through the shared library's
// public interface only.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "vela/vela.h"

namespace {

// One refused call. Results are widened to long so that error codes and pointer results fit the
// same table.
struct handle_case {
  // Becomes the suffix of the test's name through the generator at the end of the suite, so it
  // must be unique and hold only letters, digits and underscores, as GoogleTest requires.
  const char* name;
  std::function<long()> call;  // called with NULL handles
  long expect;
};

class FlowBadHandle : public ::testing::TestWithParam<handle_case> {};

TEST_P(FlowBadHandle, RefusedWithoutCrash) { EXPECT_EQ(GetParam().call(), GetParam().expect); }

// Expected value of the calls that return a pointer: their lambdas turn the result into 0 or 1
// with !!, so 0 stands for a null return. Calls that return a code are compared with
// VELA_ERR_HANDLE instead.
const long kNull = 0;
// A new public function that takes a handle gets a row here. The other arguments are mostly null
// too, so a row also shows that the handle is refused before they matter.
INSTANTIATE_TEST_SUITE_P(
    Public, FlowBadHandle,
    ::testing::Values(
        handle_case{"create_task_queue", [] { return long(!!vela_create_task_queue(nullptr, nullptr, nullptr)); }, kNull},
        handle_case{"destroy_task_queue", [] { return long(vela_destroy_task_queue(nullptr)); }, VELA_ERR_HANDLE},
        handle_case{"create_thread", [] { return long(!!vela_create_thread(nullptr, 0, 0, nullptr, nullptr)); }, kNull},
        handle_case{"destroy_thread", [] { return long(vela_destroy_thread(nullptr)); }, VELA_ERR_HANDLE},
        handle_case{"create_inst", [] { return long(!!vela_create_inst("h264.format", nullptr, nullptr)); }, kNull},
        handle_case{"create_inst_ex", [] { return long(!!vela_create_inst_ex("x", nullptr, nullptr, nullptr, nullptr, nullptr)); }, kNull},
        handle_case{"create_inst_sync", [] { return long(!!vela_create_inst_sync("x", nullptr, nullptr)); }, kNull},
        handle_case{"destroy_inst", [] { return long(vela_destroy_inst(nullptr)); }, VELA_ERR_HANDLE},
        handle_case{"modify_inst", [] { return long(vela_modify_inst(nullptr, nullptr)); }, VELA_ERR_HANDLE},
        handle_case{"is_idle", [] { return long(vela_inst_is_idle(nullptr)); }, VELA_ERR_HANDLE},
        handle_case{"link_is_idle", [] { return long(vela_inst_link_is_idle(nullptr, nullptr)); }, VELA_ERR_HANDLE},
        handle_case{"create_chl", [] { return long(!!vela_inst_create_chl(nullptr, 0, nullptr)); }, kNull},
        handle_case{"destroy_chl", [] { return long(vela_inst_destroy_chl(nullptr, nullptr)); }, VELA_ERR_HANDLE},
        handle_case{"modify_chl", [] { return long(vela_inst_modify_chl(nullptr, nullptr, nullptr)); }, VELA_ERR_HANDLE},
        handle_case{"iput_data_ready", [] { return long(vela_chl_iput_data_ready(nullptr, nullptr, 1)); }, VELA_ERR_HANDLE},
        handle_case{"iput_data", [] { return long(vela_chl_iput_data(nullptr, nullptr, nullptr)); }, VELA_ERR_HANDLE},
        handle_case{"sync_oput_data", [] { return long(!!vela_chl_sync_oput_data(nullptr, nullptr)); }, kNull},
        handle_case{"iput_evnt", [] { return long(vela_chl_iput_evnt(nullptr, nullptr, "e", nullptr)); }, VELA_ERR_HANDLE},
        handle_case{"link", [] { return long(vela_chl_link(nullptr, nullptr, nullptr, nullptr)); }, VELA_ERR_HANDLE},
        handle_case{"duplex_link", [] { return long(vela_chl_duplex_link(nullptr, nullptr, nullptr, nullptr)); }, VELA_ERR_HANDLE},
        handle_case{"unlink", [] { return long(vela_chl_unlink(nullptr, nullptr, nullptr, nullptr)); }, VELA_ERR_HANDLE},
        handle_case{"duplex_unlink", [] { return long(vela_chl_duplex_unlink(nullptr, nullptr, nullptr, nullptr)); }, VELA_ERR_HANDLE},
        handle_case{"unlink_all", [] { return long(vela_chl_unlink_all(nullptr, nullptr)); }, VELA_ERR_HANDLE}),
    [](const auto& info) { return std::string(info.param.name); });

// Queues and workers left alive are stopped and freed by the runtime
// object's destruction (the leak checker watches).
TEST(FlowPublic, RuntimeObjectDestroysLiveQueuesAndThreads) {
  vela_module* m = vela_create_module(nullptr, nullptr);
  ASSERT_NE(m, nullptr);
  // Leaves three queues with two workers each, six threads in all, for vela_destroy_module to
  // stop.
  for (int i = 0; i < 3; ++i) {
    vela_task_queue* q = vela_create_task_queue(m, nullptr, nullptr);
    ASSERT_NE(q, nullptr);
    for (int t = 0; t < 2; ++t) ASSERT_NE(vela_create_thread(q, -1, 0, nullptr, nullptr), nullptr);
  }
  // A fourth queue is taken down by hand, worker first and then queue, while the other three stay
  // alive. This shows that explicit and implicit destruction work together: whatever was destroyed
  // here must not be freed again with the module.
  vela_task_queue* q = vela_create_task_queue(m, nullptr, nullptr);
  vela_thread* t = vela_create_thread(q, 1, 1, nullptr, nullptr);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(vela_destroy_thread(t), 0);
  EXPECT_EQ(vela_destroy_task_queue(q), 0);
  EXPECT_EQ(vela_destroy_module(m), 0);
}

TEST(FlowPublic, CreateInstErrors) {
  vela_module* m = vela_create_module(nullptr, nullptr);
  vela_task_queue* q = vela_create_task_queue(m, nullptr, nullptr);
  ASSERT_NE(q, nullptr);
  // A null instance carries no reason, so the code is read from the module right after each
  // failure, before the next call can replace it. An unknown type name and a missing name are told
  // apart: VELA_ERR_NOT_EXIST for the first, VELA_ERR_PARAMS for the second.
  EXPECT_EQ(vela_create_inst("no.such.type", q, nullptr), nullptr);
  EXPECT_EQ(vela_get_last_err(m), VELA_ERR_NOT_EXIST);
  EXPECT_EQ(vela_create_inst_sync(nullptr, q, nullptr), nullptr);
  EXPECT_EQ(vela_get_last_err(m), VELA_ERR_PARAMS);
  // The queue is still alive here and goes with the module.
  vela_destroy_module(m);
}

}  // namespace
