// Data buffers: one allocation holding the record, the info and extra areas
// and a 64-byte-aligned payload; reference-counted, optionally a view.
#include <atomic>
#include <climits>
#include <cstring>

#include "runtime/runtime.h"

namespace {

// Covers the gap up to the 64-byte boundary (at most 63) and the four zero
// bytes behind the payload.
constexpr size_t kSlack = 256;

std::atomic_ref<int32_t> ref_count(vela_data* d) { return std::atomic_ref<int32_t>(d->ref_count); }

// Data-list lock held.
void unlink_locked(vela_module* m, vela_data* d) {
  if (d->list_prev) d->list_prev->list_next = d->list_next;
  else m->data_head = d->list_next;
  if (d->list_next) d->list_next->list_prev = d->list_prev;
  else m->data_tail = d->list_prev;
  d->list_prev = d->list_next = nullptr;
  --m->data_count;
}

// The record is gone from every list; call its release function with no lock
// held, then free it.
void finish(vela_module* m, vela_data* d) {
  vela_release_fn release = d->release_fn;
  void* ref = d->ref_data;
  void* user = d->user;
  if (release) release(ref, user);
  vela_clear_tag(&d->tag);
  vela_module_free(m, d);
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
  void* block = total ? vela_module_alloc(m, total) : nullptr;
  if (!block) {
    vela_set_last_err(m, VELA_ERR_NO_MEMORY);
    return nullptr;
  }
  const int32_t info4 = int32_t((int64_t(info_size) + 3) & ~int64_t(3));
  const int32_t extra4 = int32_t((int64_t(extra_size) + 3) & ~int64_t(3));
  auto* d = static_cast<vela_data*>(block);
  std::memset(d, 0, sizeof(vela_data) + size_t(info4));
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
  d->list_prev = m->data_tail;
  if (m->data_tail) m->data_tail->list_next = d;
  else m->data_head = d;
  m->data_tail = d;
  ++m->data_count;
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
  unlink_locked(m, d);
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
    vela_data* d = m->data_tail;
    if (d) unlink_locked(m, d);
    vela_spin_release(&m->data_lock);
    if (!d) return;
    finish(m, d);
  }
}
