// Data buffers: one allocation holding the record, the info and extra areas
// and a 64-byte-aligned payload; reference-counted, optionally a view.
#include <atomic>
#include <climits>
#include <cstring>

#include "runtime/runtime.h"

namespace {

// Covers the live-list link in front of the record (at most 32 bytes), the
// gap up to the 64-byte boundary (at most 63) and the four zero bytes behind
// the payload.
constexpr size_t kSlack = 256;

// The start of every buffer allocation: the buffer's link in the runtime
// object's live list, then the public record, 16-byte aligned (the record's
// own data-list words stay unused).
struct vela_data_link {
  vela_list_node node;
  alignas(16) vela_data data;
};
static_assert(offsetof(vela_data_link, data) + 63 + 4 <= kSlack, "the link fits the slack");

vela_data_link* link_of(vela_data* d) {
  return reinterpret_cast<vela_data_link*>(reinterpret_cast<char*>(d) -
                                           offsetof(vela_data_link, data));
}

std::atomic_ref<int32_t> ref_count(vela_data* d) { return std::atomic_ref<int32_t>(d->ref_count); }

// The record is gone from every list; call its release function with no lock
// held, then free it.
void finish(vela_module* m, vela_data* d) {
  vela_release_fn release = d->release_fn;
  void* ref = d->ref_data;
  void* user = d->user;
  if (release) release(ref, user);
  vela_clear_tag(&d->tag);
  vela_module_free(m, link_of(d));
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
  std::memset(block, 0, sizeof(vela_data_link) + size_t(info4));
  auto* link = static_cast<vela_data_link*>(block);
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
    if (!link) return;
    finish(m, &link->data);
  }
}
