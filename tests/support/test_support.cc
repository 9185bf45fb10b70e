// Shared test helpers; see test_support.h.
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

namespace vela_test {
namespace {

// Puts a hidden header in front of each block, so a free can find the block's size and state from
// the pointer alone. Allocation stamps the header live and adds to the counters; freeing checks
// the stamp before it subtracts. The counters, the refusal countdown and the list of kept blocks
// sit in one process-wide state behind a mutex, which the counting_allocator constructor resets
// and its destructor drains.
constexpr uint64_t kLive = 0x6c697665626c6f6bull;  // live marker
constexpr uint64_t kFreed = 0x6465657266626c6bull;  // freed marker

constexpr int kFill = 0xA5;

// 32 bytes keep the block aligned for any object, like malloc's.
struct alignas(16) header {
  uint64_t marker;
  size_t size;
  // Brings the header to 32 bytes: 8 + 8 + 16 with a 64-bit size_t.
  uint64_t pad[2];
};
static_assert(sizeof(header) == 32);

struct state {
  std::mutex mutex;
  bool active = false;
  bool keep = false;
  // -1 means no limit; 0 refuses, and stays 0 until it is set again.
  long fail_countdown = -1;
  size_t live_blocks = 0;
  size_t live_bytes = 0;
  uint64_t allocs = 0;
  uint64_t frees = 0;
  uint64_t failed = 0;
  std::vector<header*> kept;
};

state& st() {
  static state s;
  return s;
}

}  // namespace

void* counting_alloc(size_t size) {
  state& s = st();
  {
    std::lock_guard<std::mutex> g(s.mutex);
    if (s.fail_countdown == 0) {
      ++s.failed;
      return nullptr;
    }
    // With fail_after(2) the countdown goes 2, 1, 0, so the third request is refused. A malloc
    // failure below still uses up one step but is not counted in failed.
    if (s.fail_countdown > 0) --s.fail_countdown;
  }
  auto* h = static_cast<header*>(std::malloc(sizeof(header) + size));
  if (!h) return nullptr;
  h->marker = kLive;
  h->size = size;
  std::memset(h + 1, kFill, size);
  std::lock_guard<std::mutex> g(s.mutex);
  ++s.allocs;
  ++s.live_blocks;
  s.live_bytes += size;
  return h + 1;
}

void counting_free(void* block) {
  if (!block) {
    ADD_FAILURE() << "counting_free(NULL)";
    return;
  }
  state& s = st();
  header* h = static_cast<header*>(block) - 1;
  std::lock_guard<std::mutex> g(s.mutex);
  // Both error paths return before the counters change, so a bad free does not distort them.
  if (h->marker == kFreed) {
    ADD_FAILURE() << "block " << block << " freed twice";
    return;
  }
  if (h->marker != kLive) {
    ADD_FAILURE() << "block " << block << " was not handed out by counting_alloc";
    return;
  }
  ++s.frees;
  --s.live_blocks;
  s.live_bytes -= h->size;
  if (s.keep) {
    h->marker = kFreed;
    // The memory stays allocated, so a second free can still read the freed marker.
    s.kept.push_back(h);
  } else {
    h->marker = 0;
    std::free(h);
  }
}

counting_allocator::counting_allocator(mode m) {
  state& s = st();
  std::lock_guard<std::mutex> g(s.mutex);
  // A failed expectation does not stop the constructor: the shared counters are reset even then.
  EXPECT_FALSE(s.active) << "one counting_allocator at a time";
  s.active = true;
  s.keep = m == keep_freed;
  s.fail_countdown = -1;
  s.live_blocks = s.live_bytes = 0;
  s.allocs = s.frees = s.failed = 0;
}

counting_allocator::~counting_allocator() {
  state& s = st();
  std::lock_guard<std::mutex> g(s.mutex);
  for (header* h : s.kept) std::free(h);
  s.kept.clear();
  s.keep = false;
  s.fail_countdown = -1;
  s.active = false;
}

size_t counting_allocator::live_blocks() const {
  std::lock_guard<std::mutex> g(st().mutex);
  return st().live_blocks;
}
size_t counting_allocator::live_bytes() const {
  std::lock_guard<std::mutex> g(st().mutex);
  return st().live_bytes;
}
uint64_t counting_allocator::allocs() const {
  std::lock_guard<std::mutex> g(st().mutex);
  return st().allocs;
}
uint64_t counting_allocator::frees() const {
  std::lock_guard<std::mutex> g(st().mutex);
  return st().frees;
}
uint64_t counting_allocator::failed() const {
  std::lock_guard<std::mutex> g(st().mutex);
  return st().failed;
}
void counting_allocator::fail_after(long n) {
  std::lock_guard<std::mutex> g(st().mutex);
  st().fail_countdown = n < 0 ? -1 : n;
}

}  // namespace vela_test
