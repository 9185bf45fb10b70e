// Data buffers: one allocation holding the record, the info and extra areas
// and a 64-byte-aligned payload; reference-counted, optionally a view.
#include <atomic>
#include <climits>
#include <cstring>

#include "runtime/runtime.h"

#if defined(__SANITIZE_ADDRESS__)
#define VELA_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VELA_ASAN 1
#endif
#endif
#ifdef VELA_ASAN
#include <sanitizer/asan_interface.h>
#endif

namespace {

// Covers the live-list link in front of the record (at most 32 bytes), the
// gap up to the 64-byte boundary (at most 63) and the four zero bytes behind
// the payload.
constexpr size_t kSlack = 256;

// The start of every buffer allocation: the buffer's link in the runtime
// object's live list and the size class of its block, then the public record,
// 16-byte aligned (the record's own data-list words stay unused).
struct vela_data_link {
  vela_list_node node;
  int32_t size_class;  // -1: an uncached block of the exact size
  alignas(16) vela_data data;
};
static_assert(offsetof(vela_data_link, data) + 63 + 4 <= kSlack, "the link fits the slack");

vela_data_link* link_of(vela_data* d) {
  return reinterpret_cast<vela_data_link*>(reinterpret_cast<char*>(d) -
                                           offsetof(vela_data_link, data));
}

std::atomic_ref<int32_t> ref_count(vela_data* d) {
  return std::atomic_ref<int32_t>(d->ref_count);
}

// The block cache. A steady stream of equal-sized buffers (frames, large
// stream units) then meets the allocator pair only at its start, and the
// system allocator does not grow and trim its heap around every one. Blocks
// of 4 KiB and less go to the allocator pair, which serves them well; so do
// blocks above 16 MiB.
constexpr size_t kMinCached = 4096, kMaxCached = size_t(16) << 20;
constexpr int32_t kBlocksPerClass = 8;
constexpr size_t kCacheBytes = size_t(32) << 20;

// Quarter steps between powers of two: a block of a class serves requests up
// to a quarter smaller. Writes the block size; -1 for an uncached size.
int32_t size_class(size_t n, size_t* block) {
  *block = n;
  if (n <= kMinCached || n > kMaxCached) return -1;
  const int k = 63 - __builtin_clzll(n - 1);  // 2^k < n <= 2^(k + 1), k >= 12
  const size_t quarter = size_t(1) << (k - 2);
  const size_t q = (n - (size_t(1) << k) + quarter - 1) / quarter;  // 1..4
  *block = (size_t(1) << k) + q * quarter;
  const int32_t c = 4 * (k - 12) + int32_t(q) - 1;
  static_assert(4 * (23 - 12) + 3 < VELA_DATA_CACHE_CLASSES, "a class per size up to 16 MiB");
  return c;
}

size_t class_bytes(int32_t c) {
  const int k = c / 4 + 12;
  return (size_t(1) << k) + size_t(c % 4 + 1) * (size_t(1) << (k - 2));
}

// A cached block of class c, or NULL. Data-list lock held.
void* take_cached(vela_data_cache* cache, int32_t c) {
  void* block = cache->blocks[c];
  if (!block) return nullptr;
#ifdef VELA_ASAN
  ASAN_UNPOISON_MEMORY_REGION(block, class_bytes(c));
#endif
  std::memcpy(&cache->blocks[c], block, sizeof(void*));
  --cache->count[c];
  cache->bytes -= class_bytes(c);
  return block;
}

// Keeps a block of class c if the bounds allow. Data-list lock held.
bool keep_cached(vela_data_cache* cache, int32_t c, void* block) {
  const size_t bytes = class_bytes(c);
  if (cache->count[c] >= kBlocksPerClass || cache->bytes + bytes > kCacheBytes) return false;
  std::memcpy(block, &cache->blocks[c], sizeof(void*));
  cache->blocks[c] = block;
  ++cache->count[c];
  cache->bytes += bytes;
#ifdef VELA_ASAN
  // Nothing may touch a cached block but the cache: its first word links it.
  ASAN_POISON_MEMORY_REGION(static_cast<char*>(block) + sizeof(void*), bytes - sizeof(void*));
#endif
  return true;
}

// The record is gone from every list; call its release function with no lock
// held (a zero-copy view gives back what it shows), then keep or free the
// block.
void finish(vela_module* m, vela_data* d) {
  vela_release_fn release = d->release_fn;
  void* ref = d->ref_data;
  void* user = d->user;
  if (release) release(ref, user);
  vela_clear_tag(&d->tag);
  vela_data_link* link = link_of(d);
  if (link->size_class >= 0) {
    vela_spin_guard g(&m->data_lock);
    if (keep_cached(&m->data_cache, link->size_class, link)) return;
  }
  vela_module_free(m, link);
}

}  // namespace

size_t vela_data_alloc_size(int info_size, int extra_size, int payload_size) {
  if (info_size < 0 || extra_size < 0 || payload_size < 0) return 0;
  // Rounded sizes are stored back into the 32-bit size fields.
  const int64_t info4 = (int64_t(info_size) + 3) & ~int64_t(3);
  const int64_t extra4 = (int64_t(extra_size) + 3) & ~int64_t(3);
  if (info4 > INT32_MAX || extra4 > INT32_MAX) return 0;
  size_t total = sizeof(vela_data);
  if (__builtin_add_overflow(total, size_t(info4), &total) ||
      __builtin_add_overflow(total, size_t(extra4), &total) ||
      __builtin_add_overflow(total, size_t(payload_size), &total) ||
      __builtin_add_overflow(total, kSlack, &total) || total > size_t(PTRDIFF_MAX)) {
    return 0;
  }
  return total;
}

vela_data* vela_create_data(vela_module* m, int info_size, int extra_size, int payload_size) {
  return vela_create_data_ex(m, info_size, extra_size, payload_size, nullptr, nullptr, nullptr);
}

vela_data* vela_create_data_ex(vela_module* m, int info_size, int extra_size, int payload_size,
                               void* ref_data, vela_release_fn release_fn, void* user) {
  if (!vela_module_valid(m)) return nullptr;
  const size_t total = vela_data_alloc_size(info_size, extra_size, payload_size);
  size_t bytes = 0;
  const int32_t c = total ? size_class(total, &bytes) : -1;
  void* block = nullptr;
  if (c >= 0) {
    vela_spin_guard g(&m->data_lock);
    block = take_cached(&m->data_cache, c);
  }
  if (!block && total) block = vela_module_alloc(m, bytes);
  if (!block) {
    vela_set_last_err(m, VELA_ERR_NO_MEMORY);
    return nullptr;
  }
  const int32_t info4 = int32_t((int64_t(info_size) + 3) & ~int64_t(3));
  const int32_t extra4 = int32_t((int64_t(extra_size) + 3) & ~int64_t(3));
  std::memset(block, 0, sizeof(vela_data_link) + size_t(info4));
  auto* link = static_cast<vela_data_link*>(block);
  link->size_class = c;
  vela_data* d = &link->data;
  uint8_t* info = reinterpret_cast<uint8_t*>(d + 1);
  const uintptr_t extra_end = reinterpret_cast<uintptr_t>(info) + size_t(info4) + size_t(extra4);
  uint8_t* payload = info + ((extra_end + 63) / 64 * 64 - reinterpret_cast<uintptr_t>(info));
  std::memset(payload + payload_size, 0, 4);

  d->info_size = info4;
  d->info = info;
  d->extra_size = extra4;
  d->payload_len = payload_size;
  d->payload = payload;
  d->tag = VELA_TAG_DATA;
  d->magic = VELA_MAGIC;
  d->module = m;
  d->ref_count = 1;
  d->ref_data = ref_data;
  d->release_fn = release_fn;
  d->user = user;

  vela_spin_guard g(&m->data_lock);
  vela_list_push_tail(&m->data, &link->node);
  return d;
}

int vela_addref_data(vela_data* d) {
  if (!vela_data_valid(d)) return VELA_ERR_HANDLE;
  ref_count(d).fetch_add(1, std::memory_order_relaxed);
  return VELA_OK;
}

int vela_release_data(vela_data* d) {
  if (!vela_data_valid(d)) return VELA_ERR_HANDLE;
  if (ref_count(d).fetch_sub(1, std::memory_order_acq_rel) > 1) return VELA_OK;
  vela_module* m = d->module;
  vela_spin_acquire(&m->data_lock);
  vela_list_unlink(&m->data, &link_of(d)->node);
  vela_spin_release(&m->data_lock);
  finish(m, d);
  return VELA_OK;
}

vela_data* vela_data_clear_refdata(vela_data* d) {
  if (!vela_data_valid(d)) return nullptr;
  d->ref_data = nullptr;
  d->release_fn = nullptr;
  return d;
}

void vela_destroy_all_data(vela_module* m) {
  // Newest first: a view is always younger than the buffer it refers to, so
  // its release function (which releases that buffer) runs while the buffer
  // is still alive. Oldest first would free the buffer before its view drops
  // the reference.
  for (;;) {
    vela_spin_acquire(&m->data_lock);
    vela_data_link* link = VELA_LIST_ELEM(vela_list_pop_tail(&m->data), vela_data_link, node);
    vela_spin_release(&m->data_lock);
    if (!link) break;
    finish(m, &link->data);
  }
  // Every block goes back to the allocator pair.
  for (int32_t c = 0; c < VELA_DATA_CACHE_CLASSES; ++c) {
    while (void* block = take_cached(&m->data_cache, c)) vela_module_free(m, block);
  }
}
