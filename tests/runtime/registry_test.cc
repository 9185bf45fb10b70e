// Module registration, error bases, re-basing and the text lookup.
#include <gtest/gtest.h>

#include <string>

#include "runtime/runtime.h"
#include "tests/support/test_support.h"

namespace {

// Checks how module types and their tasks are registered, how each accepted type gets its own band
// of error codes, and how a code leads back to a text. Tests fill small tables with make_desc,
// register them on a new module, then read the bases through base_of or ask for texts. The
// callbacks that always fail only fill required fields, since no test here creates an instance or
// runs a task. Bases depend on the order of successful registrations, so the order of calls within
// a test fixes the numbers it expects.
int create_never(vela_inst*, vela_params*) { return VELA_FAILED; }
int run_never(vela_task_slice*) { return VELA_FAILED; }
// Text functions get the local code, between -1999999 and -1000000, not the code the host sees.
// text_a and text_b single out different codes, so a lookup sent to the wrong type shows in the
// text.
const char* text_a(int code) { return code == -1999997 ? "a: three." : "a: other."; }
const char* text_b(int code) { return code == -1999999 ? "b: first." : "b: other."; }

// Echoes the local code it got, so a test sees exactly what the lookup passed.
thread_local int g_last_local = 0;
const char* text_echo(int code) {
  g_last_local = code;
  return "echo";
}

// The value-initialised record leaves the other fields zero or null. Passing a null text or a
// negative count makes a table that registration must refuse.
vela_module_desc make_desc(int task_count, vela_err_desc_fn text) {
  vela_module_desc d{};
  d.task_count = task_count;
  d.create_inst = create_never;
  d.err_desc = text;
  return d;
}

// Each test starts with no types. The first accepted registration gets base 2000000 and each later
// one 2000000 more; the literal bases in the tests rest on that.
class Registry : public ::testing::Test {
 protected:
  void SetUp() override { m_ = vela_create_module(heap_.alloc(), heap_.free()); ASSERT_NE(m_, nullptr); }
  void TearDown() override {
    EXPECT_EQ(vela_destroy_module(m_), VELA_OK);
    EXPECT_EQ(heap_.live_blocks(), 0u) << "registry leaked";
  }
  // Looks the type up and copies its base while the lock is held, so the record is not touched
  // after unlocking. Gives -1 for an unknown name, which cannot be mistaken for a base because
  // bases start at 2000000.
  int32_t base_of(const char* name) {
    vela_api_lock(m_);
    vela_module_type* t = vela_find_module_type(m_, name);
    const int32_t b = t ? t->err_base : -1;
    vela_api_unlock(m_);
    return b;
  }
  vela_test::counting_allocator heap_;
  vela_module* m_ = nullptr;
};

// Puts a duplicate, null arguments and a failed allocation between two successes. "b" must still
// get 4000000, the base right after that of "a", so a base may be taken only once nothing can fail
// any more.
TEST_F(Registry, BasesGrowOnlyOnSuccess) {
  const vela_module_desc a = make_desc(1, text_a);
  EXPECT_EQ(vela_register_module_type(m_, "a", &a), VELA_OK);
  EXPECT_EQ(vela_register_module_type(m_, "a", &a), VELA_ERR_EXIST);
  EXPECT_EQ(vela_get_last_err(m_), VELA_ERR_EXIST);
  EXPECT_EQ(vela_register_module_type(m_, nullptr, &a), VELA_ERR_PARAMS);
  EXPECT_EQ(vela_register_module_type(m_, "b", nullptr), VELA_ERR_PARAMS);
  EXPECT_EQ(vela_get_last_err(m_), VELA_ERR_PARAMS);
  heap_.fail_after(1);  // the record succeeds, the name copy fails
  EXPECT_EQ(vela_register_module_type(m_, "b", &a), VELA_ERR_NO_MEMORY);
  heap_.fail_after(-1);
  EXPECT_EQ(base_of("b"), -1) << "a failed registration left a type behind";
  // The same name registers now, so the failed attempt did not leave it reserved.
  EXPECT_EQ(vela_register_module_type(m_, "b", &a), VELA_OK);
  EXPECT_EQ(base_of("a"), 2000000);
  EXPECT_EQ(base_of("b"), 4000000) << "a failed registration used up a base";
  EXPECT_EQ(m_->types.count, 2);
}

TEST_F(Registry, NamesCompareByLengthAndBytes) {
  const vela_module_desc a = make_desc(1, text_a);
  EXPECT_EQ(vela_register_module_type(m_, "h264.format", &a), VELA_OK);
  // One byte shorter, one longer, a changed first byte, a changed last byte, and empty: each
  // counts as a new name.
  for (const char* other : {"h264.forma", "h264.formats", "H264.format", "h264.formaT", ""}) {
    EXPECT_EQ(vela_register_module_type(m_, other, &a), VELA_OK) << '"' << other << '"';
  }
  EXPECT_EQ(vela_register_module_type(m_, "h264.format", &a), VELA_ERR_EXIST);
  EXPECT_EQ(base_of("h264.format"), 2000000);
  // The empty name is the sixth type accepted, and 6 * 2000000 = 12000000. The refused duplicate
  // before this took no base.
  EXPECT_EQ(base_of(""), 12000000);
}

// Each table has one defect: no text function, no create function, or a negative task count. The
// name "x" is used for all three, so an earlier one wrongly accepted would also show up as a
// duplicate.
TEST_F(Registry, BrokenTablesAreRefused) {
  vela_module_desc no_text = make_desc(1, nullptr);
  vela_module_desc no_create = make_desc(1, text_a);
  no_create.create_inst = nullptr;
  vela_module_desc negative = make_desc(-1, text_a);
  for (const vela_module_desc* d : {&no_text, &no_create, &negative}) {
    EXPECT_EQ(vela_register_module_type(m_, "x", d), VELA_ERR_PARAMS);
  }
  EXPECT_EQ(m_->next_err_base, 2000000);
}

// One attempt to register a task: the type name and index to use, and the result expected. The
// first field becomes the test's suffix, so it must be unique and made of letters, digits or
// underscores.
struct TaskCase {
  const char* what;
  const char* type;
  int index;
  int expect;
};

class TaskRegistration : public Registry, public ::testing::WithParamInterface<TaskCase> {};

// Sets up type "two" with slots 0 and 1, fills slot 0, then makes the row's attempt. Afterwards
// slot 0 must still be filled, and slot 1 only if the row was the valid one.
TEST_P(TaskRegistration, Result) {
  const vela_module_desc two = make_desc(2, text_a);
  ASSERT_EQ(vela_register_module_type(m_, "two", &two), VELA_OK);
  const vela_task_desc first{0, nullptr, nullptr, run_never};
  ASSERT_EQ(vela_register_task_desc(m_, "two", &first), VELA_OK);
  const TaskCase& c = GetParam();
  const vela_task_desc t{c.index, nullptr, nullptr, run_never};
  // Cleared so that the check below sees only what this call stores: its own error code, or
  // nothing on success.
  vela_set_last_err(m_, 0);
  EXPECT_EQ(vela_register_task_desc(m_, c.type, &t), c.expect);
  EXPECT_EQ(vela_get_last_err(m_), c.expect < 0 ? c.expect : 0);
  // The type record is looked up and read under the lock, as in base_of.
  vela_api_lock(m_);
  vela_module_type* type = vela_find_module_type(m_, "two");
  ASSERT_NE(type, nullptr);
  EXPECT_NE(type->tasks[0], nullptr);
  EXPECT_EQ(type->tasks[1] != nullptr, c.expect == VELA_OK && c.index == 1);
  vela_api_unlock(m_);
}

// With two tasks the valid indexes are 0 and 1, so 2 and -1 lie just outside. The "tw" row uses
// the free index 1 on purpose: a lookup matching by prefix would fill that slot and return
// success.
INSTANTIATE_TEST_SUITE_P(
    Cases, TaskRegistration,
    ::testing::Values(TaskCase{"SecondIndex", "two", 1, VELA_OK},
                      TaskCase{"IndexTwiceIsExist", "two", 0, VELA_ERR_EXIST},
                      TaskCase{"IndexAtCountIsNotExist", "two", 2, VELA_ERR_NOT_EXIST},
                      TaskCase{"NegativeIndexIsNotExist", "two", -1, VELA_ERR_NOT_EXIST},
                      TaskCase{"UnknownTypeIsNotExist", "three", 0, VELA_ERR_NOT_EXIST},
                      TaskCase{"PrefixNameIsNotExist", "tw", 1, VELA_ERR_NOT_EXIST},
                      TaskCase{"NullNameIsParams", nullptr, 1, VELA_ERR_PARAMS}),
    [](const auto& info) { return std::string(info.param.what); });

TEST_F(Registry, TaskCopyOutlivesTheCallersRecord) {
  const vela_module_desc one = make_desc(1, text_a);
  ASSERT_EQ(vela_register_module_type(m_, "one", &one), VELA_OK);
  {
    vela_task_desc t{0, nullptr, nullptr, run_never};
    ASSERT_EQ(vela_register_task_desc(m_, "one", &t), VELA_OK);
    // Changing the caller's record after the call must not reach the stored one, so the slot has
    // to point to a copy.
    t.run = nullptr;
  }
  EXPECT_EQ(vela_register_task_desc(m_, "one", nullptr), VELA_ERR_PARAMS);
  vela_api_lock(m_);
  EXPECT_EQ(vela_find_module_type(m_, "one")->tasks[0]->run, run_never);
  vela_api_unlock(m_);
}

// The second call succeeds where a filled slot would answer VELA_ERR_EXIST, which shows that the
// failed one left nothing in the slot.
TEST_F(Registry, TaskOutOfMemoryLeavesSlotEmpty) {
  const vela_module_desc one = make_desc(1, text_a);
  ASSERT_EQ(vela_register_module_type(m_, "one", &one), VELA_OK);
  const vela_task_desc t{0, nullptr, nullptr, run_never};
  heap_.fail_after(0);
  EXPECT_EQ(vela_register_task_desc(m_, "one", &t), VELA_ERR_NO_MEMORY);
  heap_.fail_after(-1);
  EXPECT_EQ(vela_register_task_desc(m_, "one", &t), VELA_OK);
}

// Local codes run from -1999999 to -1000000 and move down by base - 1000000: with base 6000000,
// -1999997 - 5000000 = -6999997. Everything else in the table, including success and the shared
// codes -1 and -2, comes back unchanged, so a result can be passed through without checking it
// first.
TEST(Rebase, MovesLocalCodesIntoTheTypesBand) {
  struct {
    int32_t base;
    int code;
    int expect;
  } rows[] = {
      {6000000, -1999997, -6999997},   // the third type's local -1999997
      {2000000, -1999999, -2999999},
      {2000000, -1000000, -2000000},
      {10000000, -1999995, -10999995},
      {6000000, -999999, -999999},     // not a local code: unchanged
      {6000000, -1, -1},
      {6000000, -2, -2},
      {6000000, 0, 0},
      {6000000, 1, 1},
  };
  for (const auto& r : rows) EXPECT_EQ(vela_rebase(r.base, r.code), r.expect) << r.code;
}

// The opposite direction to Rebase. "echo" is the second type, so its base is 4000000 and the
// lookup adds 3000000: -4123456 becomes -1123456. The first two rows are the two ends of the band.
TEST_F(Registry, LookupPassesTheLocalCode) {
  const vela_module_desc a = make_desc(1, text_a);
  const vela_module_desc echo = make_desc(1, text_echo);
  ASSERT_EQ(vela_register_module_type(m_, "a", &a), VELA_OK);
  ASSERT_EQ(vela_register_module_type(m_, "echo", &echo), VELA_OK);
  struct {
    int code;
    int local;
  } rows[] = {{-4000000, -1000000}, {-4999999, -1999999}, {-4999997, -1999997}, {-4123456, -1123456}};
  for (const auto& r : rows) {
    // Reset for each row, so a value left by the row before cannot pass for a new call.
    g_last_local = 0;
    EXPECT_STREQ(vela_get_err_desc(m_, r.code), "echo");
    EXPECT_EQ(g_last_local, r.local) << r.code;
  }
  // Round trip of the re-base helper and the lookup.
  EXPECT_STREQ(vela_get_err_desc(m_, vela_rebase(2000000, -1999997)), "a: three.");
}

// Walks the whole code range with two types registered. Codes from -1999999 to -1000000 belong to
// the runtime itself, -2999999 to -2000000 to "a", and -4999999 to -4000000 to "b". Texts are
// compared byte for byte, so their spelling is part of what callers get. INT32_MIN is included
// because negating it overflows.
TEST_F(Registry, LookupTable) {
  const vela_module_desc a = make_desc(1, text_a);
  const vela_module_desc b = make_desc(1, text_b);
  ASSERT_EQ(vela_register_module_type(m_, "a", &a), VELA_OK);
  ASSERT_EQ(vela_register_module_type(m_, "b", &b), VELA_OK);
  struct {
    int code;
    const char* text;
  } rows[] = {
      {0, "successed."},
      {1, "waitting."},
      {-1, "failed."},
      {-2, "invalid handle error"},
      {2, "unknown success code"},
      {INT32_MAX, "unknown success code"},
      {-3, "unknown error."},
      {-999999, "unknown error."},
      {-1000000, "vela: unknown error."},
      {-1999996, "vela: parameters not exist error."},
      {-1999997, "vela: invalid parameters error."},
      {-1999998, "vela: unknown error."},
      {-1999989, "vela: output buffer fulled error."},
      {-1999988, "vela: unknown error."},
      {-1999999, "vela: unknown error."},
      {-2000000, "a: other."},
      {-2999997, "a: three."},
      {-2999999, "a: other."},
      {-3000000, "unknown error."},  // odd millions belong to nobody
      {-3000001, "unknown error."},
      {-4999999, "b: first."},
      {-5000000, "unknown error."},
      {-6999999, "unknown error."},  // no third type
      {INT32_MIN, "unknown error."},
  };
  for (const auto& r : rows) EXPECT_STREQ(vela_get_err_desc(m_, r.code), r.text) << r.code;
}

// Uses the constants where LookupTable uses bare numbers. Together they tie name, number and text:
// renumbering a constant without its text fails here.
TEST_F(Registry, OwnTextsAreExact) {
  struct {
    int code;
    const char* text;
  } rows[] = {
      {VELA_ERR_PARAMS, "vela: invalid parameters error."},
      {VELA_ERR_PARAMS_NOT_EXIST, "vela: parameters not exist error."},
      {VELA_ERR_NO_MEMORY, "vela: insufficient memory error."},
      {VELA_ERR_NOT_EXIST, "vela: resource not exist error."},
      {VELA_ERR_EXIST, "vela: resource already exist error."},
      {VELA_ERR_NO_ENTRY, "vela: no entry error."},
      {VELA_ERR_CREATE_EVENT, "vela: create event error."},
      {VELA_ERR_NOT_SAME_MODULE, "vela: not same module error."},
      {VELA_ERR_OUTPUT_FULL, "vela: output buffer fulled error."},
  };
  for (const auto& r : rows) EXPECT_STREQ(vela_get_err_desc(m_, r.code), r.text) << r.code;
}

// The names are listed in registration order, so the type at position i has base 2000000 * (i +
// 1), from 2000000 for h264.encode to 10000000 for video.scale. Every task slot must be filled as
// well, since a type can exist with empty slots.
TEST_F(Registry, AllModuleInitTwiceKeepsBases) {
  EXPECT_EQ(vela_all_module_init(m_), VELA_OK);
  const char* names[] = {"h264.encode", "h264.decode", "h264.format", "video.format", "video.scale"};
  const int32_t tasks[] = {4, 4, 1, 1, 1};
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(base_of(names[i]), 2000000 * (i + 1)) << names[i];
    vela_api_lock(m_);
    vela_module_type* t = vela_find_module_type(m_, names[i]);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->desc.task_count, tasks[i]);
    for (int k = 0; k < tasks[i]; ++k) EXPECT_NE(t->tasks[k], nullptr) << names[i] << " task " << k;
    vela_api_unlock(m_);
  }
  // Taken between the two calls, so any block kept by the refused second round shows as a
  // difference.
  const size_t blocks = heap_.live_blocks();
  EXPECT_EQ(vela_all_module_init(m_), VELA_ERR_EXIST);
  EXPECT_EQ(vela_get_last_err(m_), VELA_ERR_EXIST);
  EXPECT_EQ(m_->types.count, 5);
  // Five types took 2000000 to 10000000, and the refusals did not move the next base.
  EXPECT_EQ(m_->next_err_base, 12000000);
  EXPECT_EQ(heap_.live_blocks(), blocks) << "a refused registration kept memory";
  for (int i = 0; i < 5; ++i) EXPECT_EQ(base_of(names[i]), 2000000 * (i + 1)) << names[i];
}

// Calling the init functions one by one in another order gives the same types other bases, so a
// host must not hard-code them. h264_module_init takes two bases, encode before decode.
TEST_F(Registry, HostOrderFixesBases) {
  EXPECT_EQ(vscale_module_init(m_), VELA_OK);
  EXPECT_EQ(h264fmt_module_init(m_), VELA_OK);
  EXPECT_EQ(h264_module_init(m_), VELA_OK);
  EXPECT_EQ(base_of("video.scale"), 2000000);
  EXPECT_EQ(base_of("h264.format"), 4000000);
  EXPECT_EQ(base_of("h264.encode"), 6000000);
  EXPECT_EQ(base_of("h264.decode"), 8000000);
  // Everything but video.format exists now; its step alone succeeds.
  EXPECT_EQ(vela_all_module_init(m_), VELA_ERR_EXIST);
  // Refused steps do not stop the full init: video.format is still registered and gets the fifth
  // base, although the call as a whole returns an error.
  EXPECT_EQ(base_of("video.format"), 10000000);
}

// Unlike the full init, the codec's own init gives up once encode is refused, and decode is never
// registered.
TEST_F(Registry, CodecInitStopsAtTheFirstRefusal) {
  const vela_module_desc a = make_desc(4, text_a);
  ASSERT_EQ(vela_register_module_type(m_, "h264.encode", &a), VELA_OK);
  EXPECT_EQ(h264_module_init(m_), VELA_ERR_EXIST);
  EXPECT_EQ(base_of("h264.decode"), -1) << "registered after a refusal";
}

TEST_F(Registry, AllModuleInitReportsTheLastStep) {
  // Only the video.scale steps decide the result.
  const vela_module_desc a = make_desc(1, text_a);
  // Takes 2000000 under a name the full init wants later. Encode, decode, video.format and
  // video.scale then get 4000000 to 10000000, while the refused h264.format step uses no base and
  // its error does not reach the caller.
  ASSERT_EQ(vela_register_module_type(m_, "h264.format", &a), VELA_OK);
  EXPECT_EQ(vela_all_module_init(m_), VELA_OK);
  EXPECT_EQ(base_of("h264.encode"), 4000000);
  EXPECT_EQ(base_of("video.scale"), 10000000);
}

}  // namespace
