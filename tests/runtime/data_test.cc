// Data buffers: layout, zeroing, size checks, reference counts, views, and
// destruction of the runtime object with buffers alive.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "runtime/runtime.h"
#include "tests/support/test_support.h"

namespace {

// The module takes its memory from heap_, so TearDown can tell whether a test gave everything
// back. A test that destroys the module itself must set m_ to null afterwards; otherwise TearDown
// would destroy a dead handle and fail.
class Data : public ::testing::Test {
 protected:
  void SetUp() override {
    m_ = vela_create_module(heap_.alloc(), heap_.free());
    ASSERT_NE(m_, nullptr);
  }
  void TearDown() override {
    if (m_) {
      EXPECT_EQ(vela_destroy_module(m_), VELA_OK);
    }
    // Checked after the destroy, because the module itself and the blocks kept by its cache count
    // as live until then.
    EXPECT_EQ(heap_.live_blocks(), 0u);
  }
  vela_test::counting_allocator heap_;
  vela_module* m_ = nullptr;
};

struct LayoutCase {
  int info, extra, payload;
};

class DataLayout : public Data, public ::testing::WithParamInterface<LayoutCase> {};

TEST_P(DataLayout, AlignedZeroedAndInsideTheBlock) {
  const LayoutCase c = GetParam();
  vela_data* d = vela_create_data(m_, c.info, c.extra, c.payload);
  ASSERT_NE(d, nullptr);
  // Rounds up to a multiple of four: 3 becomes 4, 5 becomes 8, 44 stays 44 and 253 becomes 256.
  // Only info and extra are rounded; the payload length is kept exactly as requested.
  const int info4 = (c.info + 3) & ~3;
  const int extra4 = (c.extra + 3) & ~3;
  EXPECT_EQ(d->info_size, info4);
  EXPECT_EQ(d->extra_size, extra4);
  EXPECT_EQ(d->payload_len, c.payload);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(d->payload) % 64, 0u);
  const auto* info = static_cast<const uint8_t*>(d->info);
  EXPECT_EQ(info, reinterpret_cast<const uint8_t*>(d + 1)) << "info directly behind the record";
  EXPECT_EQ(static_cast<uint8_t*>(vela_data_extra(d)), info + info4);
  EXPECT_GE(d->payload, info + info4 + extra4) << "payload overlaps the extra area";
  // Moving up to the next 64-byte boundary skips at most 63 bytes, so a gap of 64 or more would
  // mean wasted space or a wrong start.
  EXPECT_LT(d->payload, info + info4 + extra4 + 64) << "more than the alignment gap";
  for (int i = 0; i < info4; ++i) ASSERT_EQ(info[i], 0) << "info byte " << i;
  // These four bytes lie behind payload_len and are not counted in it, yet they must exist and be
  // zero. They are read before the memset calls below change the buffer.
  for (int i = 0; i < 4; ++i) ASSERT_EQ(d->payload[c.payload + i], 0) << "guard byte " << i;
  // Every byte of info, extra and payload can be written (ASan checks bounds).
  std::memset(vela_data_extra(d), 0x11, size_t(extra4));
  std::memset(d->payload, 0x22, size_t(c.payload));
  EXPECT_EQ(d->type, 0);
  EXPECT_EQ(d->sub_type, 0);
  EXPECT_EQ(d->time_stamp, 0u);
  EXPECT_EQ(d->queue_prev, nullptr);
  EXPECT_EQ(d->queue_next, nullptr);
  EXPECT_EQ(d->holder_word, 0);
  EXPECT_EQ(d->ref_count, 1);
  EXPECT_EQ(d->module, m_);
  EXPECT_EQ(vela_release_data(d), VELA_OK);
}

// Payloads of 63, 64 and 65 sit around the alignment size, and 255 with 253 makes both areas round
// up to 256. Zero sizes must still give a buffer with a valid, aligned payload pointer.
INSTANTIATE_TEST_SUITE_P(Sizes, DataLayout,
                         ::testing::Values(LayoutCase{1, 0, 0}, LayoutCase{0, 0, 0},
                                           LayoutCase{24, 256, 1}, LayoutCase{44, 0, 63},
                                           LayoutCase{3, 5, 64}, LayoutCase{44, 1, 65},
                                           LayoutCase{60, 0, 4096}, LayoutCase{64, 64, 100},
                                           LayoutCase{255, 253, 1000}, LayoutCase{1024, 0, 17}));

struct RefusedCase {
  const char* name;
  int info, extra, payload;
};

class DataRefused : public Data, public ::testing::WithParamInterface<RefusedCase> {};

TEST_P(DataRefused, NullNoMemoryNothingAllocated) {
  const RefusedCase c = GetParam();
  // Granted and failed requests are added together, so an unchanged sum shows that the sizes were
  // refused before the allocator was asked at all.
  const uint64_t allocs = heap_.allocs() + heap_.failed();
  EXPECT_EQ(vela_create_data(m_, c.info, c.extra, c.payload), nullptr);
  EXPECT_EQ(vela_get_last_err(m_), VELA_ERR_NO_MEMORY);
  EXPECT_EQ(heap_.allocs() + heap_.failed(), allocs) << "asked the allocator";
  EXPECT_EQ(m_->data.count, 0);
}

// A size of -4 is already a multiple of four, so rounding does not change it and its sign has to
// be tested. INT_MAX - 1 is positive, but rounding 2147483646 up gives 2147483648, which no longer
// fits an int.
INSTANTIATE_TEST_SUITE_P(Sizes, DataRefused,
                         ::testing::Values(RefusedCase{"NegativeInfo", -1, 0, 0},
                                           RefusedCase{"NegativeExtra", 0, -4, 0},
                                           RefusedCase{"NegativePayload", 0, 0, -1},
                                           RefusedCase{"MinPayload", 0, 0, INT_MIN},
                                           RefusedCase{"InfoRoundsPastInt32", INT_MAX, 0, 0},
                                           RefusedCase{"ExtraRoundsPastInt32", 0, INT_MAX - 1, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(DataSize, TotalCoversSlackAndRefusesOverflow) {
  // Even an empty buffer needs 256 bytes beyond its record; that amount is the same for each
  // accepted size here.
  EXPECT_EQ(vela_data_alloc_size(0, 0, 0), sizeof(vela_data) + 256);
  // Info and extra of 1 count as 4 each, while the payload of 1 counts as 1.
  EXPECT_EQ(vela_data_alloc_size(1, 1, 1), sizeof(vela_data) + 4 + 4 + 1 + 256);
  // Largest sizes still representable: accepted by the size rule (the
  // allocator decides whether it has the memory).
  EXPECT_EQ(vela_data_alloc_size(INT_MAX - 3, INT_MAX - 3, INT_MAX),
            sizeof(vela_data) + size_t(INT_MAX - 3) * 2 + size_t(INT_MAX) + 256);
  // INT_MAX - 3 is 2147483644, a multiple of four, and is accepted above. One more rounds up to
  // 2147483648, past INT_MAX, and the function answers 0 to say that the sizes are refused.
  EXPECT_EQ(vela_data_alloc_size(INT_MAX - 2, 0, 0), 0u);
}

TEST_F(Data, AllocatorRefusalStoresNoMemory) {
  // Zero makes the very next request fail, and -1 below switches the failure off again. The sizes
  // are ordinary, so the null result comes from the allocator and not from the size rule.
  heap_.fail_after(0);
  EXPECT_EQ(vela_create_data(m_, 24, 0, 100), nullptr);
  heap_.fail_after(-1);
  EXPECT_EQ(vela_get_last_err(m_), VELA_ERR_NO_MEMORY);
  // Without a module there is nowhere to store an error, so null is the whole answer.
  EXPECT_EQ(vela_create_data(nullptr, 24, 0, 100), nullptr);
}

// Records what a release function was called with. The user pointer given at creation must point
// to one of these, because count_release casts it without a check.
struct Calls {
  int count = 0;
  void* ref = nullptr;
  void* user = nullptr;
};
void count_release(void* ref, void* user) {
  Calls* c = static_cast<Calls*>(user);
  ++c->count;
  c->ref = ref;
  c->user = user;
}

TEST_F(Data, ReleaseFunctionOnceOnLastRelease) {
  Calls calls;
  // Only the address of this variable matters: it must come back unchanged as the ref argument.
  int token = 0;
  vela_data* d = vela_create_data_ex(m_, 4, 0, 8, &token, count_release, &calls);
  ASSERT_NE(d, nullptr);
  // The count goes from 1 to 2 here, so the first release brings it back to 1 and must not call
  // the function. The second release reaches 0, which makes the call and takes the buffer off the
  // module's count.
  EXPECT_EQ(vela_addref_data(d), VELA_OK);
  EXPECT_EQ(vela_release_data(d), VELA_OK);
  EXPECT_EQ(calls.count, 0);
  EXPECT_EQ(m_->data.count, 1);
  EXPECT_EQ(vela_release_data(d), VELA_OK);
  EXPECT_EQ(calls.count, 1);
  EXPECT_EQ(calls.ref, &token);
  EXPECT_EQ(calls.user, &calls);
  EXPECT_EQ(m_->data.count, 0);
}

TEST_F(Data, ClearRefdataSilencesTheLastRelease) {
  Calls calls;
  vela_data* d = vela_create_data_ex(m_, 0, 0, 8, &calls, count_release, &calls);
  ASSERT_NE(d, nullptr);
  // Clearing returns the buffer itself on success and does not touch its reference count, so one
  // release is still due.
  EXPECT_EQ(vela_data_clear_refdata(d), d);
  EXPECT_EQ(vela_release_data(d), VELA_OK);
  EXPECT_EQ(calls.count, 0);
  EXPECT_EQ(vela_data_clear_refdata(nullptr), nullptr);
}

// A view: holds one reference to its target and drops it when freed.
void release_target(void* ref, void* user) {
  ++*static_cast<int*>(user);
  // This release can be the last one for the target, in which case the target's own release
  // function runs nested inside this call. With a view of a view, the chain unwinds this way one
  // step at a time.
  EXPECT_EQ(vela_release_data(static_cast<vela_data*>(ref)), VELA_OK) << "target already gone";
}

// Builds a buffer without payload bytes of its own and points it 16 bytes into the target's
// payload, so a 64-byte target gives a 48-byte view. The target needs at least 16 payload bytes.
// The reference taken first is the one that release_target drops.
vela_data* make_view(vela_module* m, vela_data* target, int* calls) {
  EXPECT_EQ(vela_addref_data(target), VELA_OK);
  vela_data* v = vela_create_data_ex(m, 44, 0, 0, target, release_target, calls);
  if (v) {
    v->payload = target->payload + 16;
    v->payload_len = target->payload_len - 16;
  }
  return v;
}

TEST_F(Data, ViewReleasesTargetExactlyOnce) {
  Calls target_calls;
  int view_calls = 0;
  vela_data* target = vela_create_data_ex(m_, 44, 0, 64, nullptr, count_release, &target_calls);
  ASSERT_NE(target, nullptr);
  vela_data* view = make_view(m_, target, &view_calls);
  ASSERT_NE(view, nullptr);
  EXPECT_EQ(target->ref_count, 2);
  EXPECT_EQ(vela_release_data(target), VELA_OK);  // the creator lets go first
  EXPECT_EQ(target_calls.count, 0) << "the view still holds it";
  // The creator has already let go, so only the view's reference keeps these bytes alive; a target
  // freed too early would be written after its end of life.
  std::memset(view->payload, 7, size_t(view->payload_len));
  EXPECT_EQ(vela_release_data(view), VELA_OK);
  EXPECT_EQ(view_calls, 1);
  EXPECT_EQ(target_calls.count, 1);
  EXPECT_EQ(m_->data.count, 0);
}

// ------------------------------------------------------------------ block cache

// A steady stream of equal-sized buffers meets the allocator pair once; a
// size of another class asks it again; small buffers always go to it.
TEST_F(Data, EqualSizedBuffersReuseOneBlock) {
  // Both a payload too small for the cache (1000 bytes) and one too large for it (20 MiB) must go
  // to the allocator each time.
  const struct {
    int payload;
    bool reused;
  } cases[] = {{100000, true}, {3 << 20, true}, {1000, false}, {20 << 20, false}};
  for (const auto& c : cases) {
    vela_data* d = vela_create_data(m_, 44, 0, c.payload);
    ASSERT_NE(d, nullptr);
    uint8_t* first = d->payload;
    ASSERT_EQ(vela_release_data(d), VELA_OK);
    // Read after the first buffer was made and released, so the one request that fills the cache
    // is not counted.
    const uint64_t allocs = heap_.allocs();
    for (int i = 0; i < 50; ++i) {
      // The size shrinks by one byte per round, from 100000 down to 99951 in the first case. Reuse
      // must therefore depend on the size class and not on an exact match.
      vela_data* e = vela_create_data(m_, 44, 0, c.payload - i);
      ASSERT_NE(e, nullptr);
      if (c.reused) {
        EXPECT_EQ(e->payload, first) << c.payload;
      }
      std::memset(e->payload, 0x5A, size_t(e->payload_len));  // the whole payload is there
      ASSERT_EQ(vela_release_data(e), VELA_OK);
    }
    EXPECT_EQ(heap_.allocs() - allocs, c.reused ? 0u : 50u) << c.payload;
  }
  vela_data* d = vela_create_data(m_, 0, 0, 100000);
  // Read once d exists, so it makes no difference whether d itself came from the cache.
  const uint64_t allocs = heap_.allocs();
  vela_data* larger = vela_create_data(m_, 0, 0, 140000);  // the next class up
  EXPECT_EQ(heap_.allocs(), allocs + 1);
  vela_release_data(larger);
  vela_release_data(d);
}

// The cache holds a few blocks per class and a bounded number of bytes; the
// rest goes back to the allocator pair at once, and everything at destroy.
TEST_F(Data, CacheIsBoundedAndEmptiedByDestroy) {
  std::vector<vela_data*> held;
  // The buffers are all held at once, so that releasing them offers the cache far more than it may
  // keep: 4,000,000 bytes here and 120 MiB from the larger sizes below.
  for (int i = 0; i < 20; ++i) held.push_back(vela_create_data(m_, 0, 0, 200000));
  for (int size = 1 << 20; size <= 8 << 20; size *= 2)
    for (int i = 0; i < 8; ++i) held.push_back(vela_create_data(m_, 0, 0, size));
  for (vela_data* d : held) {
    ASSERT_NE(d, nullptr);
    vela_release_data(d);
  }
  EXPECT_LE(heap_.live_bytes(), size_t(33) << 20) << "the cache outgrew its bound";
  // More than 1,600,000 bytes must remain, or the upper bound above would also hold for a cache
  // that keeps nothing.
  EXPECT_GT(heap_.live_bytes(), size_t(200000) * 8) << "nothing was kept";
  EXPECT_EQ(vela_destroy_module(m_), VELA_OK);
  // Tells TearDown that the module is already gone.
  m_ = nullptr;
  EXPECT_EQ(heap_.live_blocks(), 0u);
  EXPECT_EQ(heap_.allocs(), heap_.frees());
}

// A block is reused only after the release function of its buffer has run
// (a zero-copy view gives back what it shows first).
TEST_F(Data, ReleaseFunctionRunsBeforeTheBlockIsReused) {
  struct Hook {
    int calls = 0;
    vela_module* m = nullptr;
    uint8_t* reused = nullptr;
  } hook{0, m_, nullptr};
  // The function is passed as a plain pointer and so cannot capture; the module and the results
  // travel through the user pointer.
  auto release = [](void*, void* user) {
    auto* h = static_cast<Hook*>(user);
    ++h->calls;
    // Inside the hook the block is not yet free: a new buffer gets another one.
    vela_data* inner = vela_create_data(h->m, 0, 0, 100000);
    // The inner buffer has the same size as the one being released, so it would receive that very
    // block if the block had entered the cache before the hook ran.
    h->reused = inner->payload;
    vela_release_data(inner);
  };
  vela_data* d = vela_create_data_ex(m_, 0, 0, 100000, nullptr, release, &hook);
  ASSERT_NE(d, nullptr);
  uint8_t* mine = d->payload;
  ASSERT_EQ(vela_release_data(d), VELA_OK);
  EXPECT_EQ(hook.calls, 1);
  EXPECT_NE(hook.reused, mine);
}

#if defined(__SANITIZE_ADDRESS__)
#define DATA_TEST_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
// Clang reports ASan through __has_feature. The query stands in a nested #if, because a compiler
// without __has_feature could not parse it within the #elif condition.
#define DATA_TEST_ASAN 1
#endif
#endif

#ifdef DATA_TEST_ASAN
}  // namespace
// The ASan runtime supplies this function, so it is declared outside the unnamed namespace, whose
// members have internal linkage.
extern "C" int __asan_address_is_poisoned(const volatile void* addr);
namespace {

// A cached block is poisoned: a buffer used after its last release shows.
TEST_F(Data, CachedBlocksArePoisoned) {
  vela_data* d = vela_create_data(m_, 0, 0, 100000);
  // The address is saved first, since d may not be read after its last release.
  uint8_t* payload = d->payload;
  EXPECT_FALSE(__asan_address_is_poisoned(payload));
  vela_release_data(d);
  EXPECT_TRUE(__asan_address_is_poisoned(payload));
  EXPECT_TRUE(__asan_address_is_poisoned(payload + 99999));
  vela_data* again = vela_create_data(m_, 0, 0, 100000);
  // The last payload byte is tested, because reuse has to lift the poison from the whole payload
  // and not just from its start.
  EXPECT_FALSE(__asan_address_is_poisoned(again->payload + 99999));
  vela_release_data(again);
}
#endif

TEST(DataDestroy, RuntimeObjectFreesEverythingAndCallsEachReleaseOnce) {
  vela_test::counting_allocator heap;
  vela_module* m = vela_create_module(heap.alloc(), heap.free());
  ASSERT_NE(m, nullptr);
  ASSERT_EQ(vela_all_module_init(m), VELA_OK);
  Calls target_calls, held_calls;
  int view_calls = 0, view2_calls = 0;
  vela_data* target = vela_create_data_ex(m, 44, 0, 256, nullptr, count_release, &target_calls);
  vela_data* plain = vela_create_data(m, 24, 256, 1000);
  vela_data* held = vela_create_data_ex(m, 0, 0, 1, nullptr, count_release, &held_calls);
  ASSERT_TRUE(target && plain && held);
  vela_data* view = make_view(m, target, &view_calls);
  vela_data* view2 = make_view(m, view, &view2_calls);  // a view of a view
  ASSERT_TRUE(view && view2);
  // Held now has three references and none is given back. Destroying the module must still call
  // its release function once, not once per reference.
  vela_addref_data(held);
  vela_addref_data(held);
  vela_params* p = vela_create_params(m);
  vela_params* p2 = vela_create_params(m);
  ASSERT_TRUE(p && p2);
  vela_addref_params(p2);
  ASSERT_EQ(vela_set_param_str(p, "k", "v"), VELA_OK);
  ASSERT_EQ(vela_set_param_int(p2, "n", 3), VELA_OK);

  // Release functions run in here, and release_target expects VELA_OK. So a target must still be a
  // valid buffer when its view is freed, whatever order the module works in.
  EXPECT_EQ(vela_destroy_module(m), VELA_OK);
  EXPECT_EQ(target_calls.count, 1);
  EXPECT_EQ(view_calls, 1);
  EXPECT_EQ(view2_calls, 1);
  EXPECT_EQ(held_calls.count, 1);
  EXPECT_EQ(heap.live_blocks(), 0u);
  EXPECT_EQ(heap.live_bytes(), 0u);
  EXPECT_EQ(heap.allocs(), heap.frees());
}

TEST(DataDestroyed, HandleAnswersMinusTwo) {
  // Freed blocks stay mapped in this mode, so the calls below can inspect dead handles without
  // reading unmapped memory.
  vela_test::counting_allocator heap(vela_test::counting_allocator::keep_freed);
  vela_module* m = vela_create_module(heap.alloc(), heap.free());
  ASSERT_NE(m, nullptr);
  vela_data* gone = vela_create_data(m, 4, 0, 4);
  vela_data* left = vela_create_data(m, 4, 0, 4);
  ASSERT_TRUE(gone && left);
  ASSERT_EQ(vela_release_data(gone), VELA_OK);
  EXPECT_EQ(vela_release_data(gone), VELA_ERR_HANDLE);
  EXPECT_EQ(vela_addref_data(gone), VELA_ERR_HANDLE);
  EXPECT_EQ(vela_data_clear_refdata(gone), nullptr);
  EXPECT_EQ(vela_destroy_module(m), VELA_OK);
  // Nobody released this buffer; the destroy ended it, so a late release by its holder is answered
  // with an error.
  EXPECT_EQ(vela_release_data(left), VELA_ERR_HANDLE) << "buffer outlived its runtime object";
  EXPECT_EQ(vela_destroy_module(m), VELA_ERR_HANDLE);
  EXPECT_EQ(vela_get_last_err(m), VELA_ERR_HANDLE);
  EXPECT_STREQ(vela_get_err_desc(m, 0), "invalid mod handle error.");
  EXPECT_EQ(vela_create_data(m, 0, 0, 0), nullptr);
  EXPECT_EQ(vela_create_params(m), nullptr);
  EXPECT_EQ(vela_all_module_init(m), VELA_ERR_HANDLE);
  EXPECT_EQ(heap.live_blocks(), 0u);
}

TEST(DataWrongKind, HandlesOfAnotherKindAnswerMinusTwo) {
  vela_test::counting_allocator heap;
  vela_module* m = vela_create_module(heap.alloc(), heap.free());
  vela_params* p = vela_create_params(m);
  vela_data* d = vela_create_data(m, 0, 0, 0);
  ASSERT_TRUE(m && p && d);
  // Both pointers refer to live blocks of the wrong kind. The refusal must therefore come from
  // telling the kinds apart, not from noticing freed memory.
  auto* p_as_data = reinterpret_cast<vela_data*>(p);
  auto* d_as_module = reinterpret_cast<vela_module*>(d);
  EXPECT_EQ(vela_addref_data(p_as_data), VELA_ERR_HANDLE);
  EXPECT_EQ(vela_release_data(p_as_data), VELA_ERR_HANDLE);
  EXPECT_EQ(vela_create_data(d_as_module, 0, 0, 0), nullptr);
  EXPECT_EQ(vela_destroy_module(d_as_module), VELA_ERR_HANDLE);
  EXPECT_EQ(vela_register_module_type(d_as_module, "x", nullptr), VELA_ERR_HANDLE);
  EXPECT_EQ(vela_register_task_desc(nullptr, "x", nullptr), VELA_ERR_HANDLE);
  EXPECT_EQ(vela_get_last_err(m), 0) << "a bad handle stored an error";
  EXPECT_EQ(vela_destroy_module(m), VELA_OK);
  EXPECT_EQ(heap.live_blocks(), 0u);
}

}  // namespace
