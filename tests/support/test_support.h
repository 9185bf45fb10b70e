// Helpers shared by the white-box tests.
//
// Counting allocator pair
// -----------------------
// vela_test::counting_alloc / counting_free have the signatures of
// vela_alloc_fn / vela_free_fn and can serve a runtime object, a task queue or
// a thread. They count blocks and bytes, check every free (a block this pair
// did not hand out, or a block freed twice, fails the running test) and can
// refuse allocations on demand to drive out-of-memory paths.
//
// Use them through one vela_test::counting_allocator object per test (at most
// one alive at a time; the pair keeps process-wide state, guarded by a mutex,
// so worker threads may allocate and free concurrently):
//
//   vela_test::counting_allocator heap;                  // counters start at 0
//   vela_module* m = vela_create_module(heap.alloc(), heap.free());
//   ...
//   vela_destroy_module(m);
//   EXPECT_EQ(heap.live_blocks(), 0u);                   // every byte came back
//
// Modes:
// - counting_allocator::normal: freed blocks go back to the C library.
// - counting_allocator::keep_freed: freed blocks stay mapped, with their
//   contents as the library left them, until the counting_allocator object is
//   destroyed. A test may then pass a destroyed handle to the library (its
//   tag was cleared on destruction, so the library must answer -2) without
//   the sanitizers seeing a use after free. Blocks stay counted as freed.
//
// New blocks are filled with 0xA5, so memory the library forgets to zero
// shows in a test.
//
// Failure injection: fail_after(n) lets n more allocations succeed and refuses
// every one after it (returns NULL, counted in failed()); fail_after(-1)
// turns refusing off again.
//
// The destructor releases every kept block; blocks still live at that point
// are left alone (a leak the test should have caught with live_blocks()).
#pragma once

#include <cstddef>
#include <cstdint>

#include "vela/vela.h"

namespace vela_test {

void* counting_alloc(size_t size);
void counting_free(void* block);

class counting_allocator {
 public:
  enum mode { normal, keep_freed };

  explicit counting_allocator(mode m = normal);
  ~counting_allocator();
  counting_allocator(const counting_allocator&) = delete;
  counting_allocator& operator=(const counting_allocator&) = delete;

  vela_alloc_fn alloc() const { return counting_alloc; }
  vela_free_fn free() const { return counting_free; }

  // Blocks and bytes handed out and not yet freed.
  size_t live_blocks() const;
  size_t live_bytes() const;
  // Successful allocations, frees, and allocations refused by fail_after.
  uint64_t allocs() const;
  uint64_t frees() const;
  uint64_t failed() const;

  // n more allocations succeed, then every one fails; -1: never fail.
  void fail_after(long n);
};

}  // namespace vela_test
