// Internal view of the runtime: the runtime object, module types and the
// module contract, parameter sets, and the helpers that modules and the rest
// of the runtime call. Public declarations are in include/vela/vela.h.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "platform/platform.h"
#include "runtime/list.h"
#include "vela/vela.h"

// Defined with the task scheduler, instances and channels.
struct vela_task_queue;
struct vela_thread;
struct vela_inst;
struct vela_chl;
struct vela_task;
struct vela_task_slice;

// ------------------------------------------------------------------ tags

// Four characters read as one little-endian 32-bit word.
constexpr uint32_t vela_make_tag(const char (&s)[5]) {
  return uint32_t(uint8_t(s[0])) | uint32_t(uint8_t(s[1])) << 8 | uint32_t(uint8_t(s[2])) << 16 |
         uint32_t(uint8_t(s[3])) << 24;
}
constexpr uint32_t VELA_TAG_MODULE = vela_make_tag("vela");
constexpr uint32_t VELA_TAG_PARAMS = vela_make_tag("prms");
constexpr uint32_t VELA_TAG_DATA = vela_make_tag("data");
constexpr uint32_t VELA_TAG_QUEUE = vela_make_tag("queu");
constexpr uint32_t VELA_TAG_THREAD = vela_make_tag("htrd");
constexpr uint32_t VELA_TAG_INST = vela_make_tag("inst");
constexpr uint32_t VELA_TAG_CHL = vela_make_tag("ichl");

// Clears a destroyed object's tag. An atomic store, so that the compiler
// cannot drop it as a dead store before the free that follows.
inline void vela_clear_tag(uint32_t* tag) {
  std::atomic_ref<uint32_t>(*tag).store(0, std::memory_order_release);
}

// Error bases: the first module type registered gets 2,000,000, each further
// one 2,000,000 more.
constexpr int32_t VELA_ERR_BASE_FIRST = 2000000;
constexpr int32_t VELA_ERR_BASE_STEP = 2000000;

// ------------------------------------------------------------------ module contract

using vela_create_inst_fn = int (*)(vela_inst* inst, vela_params* params);
using vela_destroy_inst_fn = void (*)(vela_inst* inst);
using vela_modify_inst_fn = int (*)(vela_inst* inst, vela_params* params);
// Gets a local code (-1999999 upward) and answers a static text for any code.
// Runs under the API lock: it must not call the runtime.
using vela_err_desc_fn = const char* (*)(int code);
using vela_create_chl_fn = int (*)(vela_chl* chl, vela_params* params);
using vela_destroy_chl_fn = void (*)(vela_chl* chl);
using vela_modify_chl_fn = int (*)(vela_chl* chl, vela_params* params);
// 0 ready, 1 busy, negative error.
using vela_iput_data_ready_fn = int (*)(vela_chl* chl);
// Takes its own reference to a buffer it keeps; the caller keeps its own.
using vela_iput_data_fn = int (*)(vela_chl* chl, vela_data* data);
using vela_iput_evnt_fn = int (*)(vela_chl* chl, const char* name, vela_params* params);

// The operation table a module registers, in this order. Empty slots: see
// the callers (create_inst and err_desc must be present).
struct vela_module_desc {
  int task_count;
  vela_create_inst_fn create_inst;
  vela_destroy_inst_fn destroy_inst;
  vela_modify_inst_fn modify_inst;
  vela_err_desc_fn err_desc;
  vela_create_chl_fn create_chl;
  vela_destroy_chl_fn destroy_chl;
  vela_modify_chl_fn modify_chl;
  vela_iput_data_ready_fn iput_data_ready;
  vela_iput_data_fn iput_data;
  vela_iput_evnt_fn iput_evnt;
};

// 0 run now, 1 not yet, any other value cancel.
using vela_task_ready_fn = int (*)(vela_task* task);
// Once after the last slice; the task's slice count then holds the slices
// that ran (0 when cancelled).
using vela_task_done_fn = void (*)(vela_task* task);
// Once per slice; a negative result is stored as the last error.
using vela_task_run_fn = int (*)(vela_task_slice* slice);

struct vela_task_desc {
  int index;
  vela_task_ready_fn ready;  // NULL: always ready
  vela_task_done_fn done;    // NULL: skipped
  vela_task_run_fn run;      // must be present
};

// A registered module kind.
struct vela_module_type {
  vela_module_desc desc;
  vela_list_node link;  // the runtime object's type list
  vela_module* module;
  int32_t name_len;
  char* name;
  vela_task_desc** tasks;  // desc.task_count slots, NULL until registered
  int32_t err_base;
};

// ------------------------------------------------------------------ runtime object

// Size classes of the buffer-block cache (data.cc).
constexpr int VELA_DATA_CACHE_CLASSES = 48;

// Freed buffer blocks kept for the next buffer of their size class, one free
// list per class (linked through each block's first word), bounded in blocks
// per class and in bytes. Under data_lock; emptied by vela_destroy_module.
struct vela_data_cache {
  void* blocks[VELA_DATA_CACHE_CLASSES];
  int32_t count[VELA_DATA_CACHE_CLASSES];
  size_t bytes;
};

struct vela_module {
  uint32_t tag;
  uint32_t magic;
  // Guards the type and queue registries, every queue's thread and instance
  // lists, the channel links, and every creation and destruction.
  vela_spin_lock api_lock;
  // Callers inside a module or host callback, or walking links, with the API
  // lock released.
  std::atomic<int32_t> busy;
  vela_list queues;            // of vela_task_queue
  vela_list types;             // of vela_module_type
  vela_spin_lock params_lock;  // leaf lock: the set list and every set's entries
  vela_list params;
  // Channels whose caller waits in vela_chl_iput_data_ready: while none does,
  // a readiness signal has nothing upstream to wake.
  std::atomic<int32_t> waiters;
  vela_spin_lock data_lock;  // leaf lock: the live buffer list and the block cache
  vela_list data;            // live buffers, through the link in front of each record
  vela_data_cache data_cache;
  vela_alloc_fn alloc_fn;
  vela_free_fn free_fn;
  int32_t next_err_base;
  // A diagnostic shared by all threads; relaxed stores, no lock.
  std::atomic<int32_t> last_err;
};

inline bool vela_module_valid(const vela_module* m) {
  return m && m->tag == VELA_TAG_MODULE && m->magic == VELA_MAGIC;
}
inline void vela_set_last_err(vela_module* m, int code) {
  m->last_err.store(code, std::memory_order_relaxed);
}
inline void* vela_module_alloc(vela_module* m, size_t size) {
  return m->alloc_fn(size);
}
inline void vela_module_free(vela_module* m, void* p) {
  m->free_fn(p);
}

// API lock entry for short registry updates.
inline void vela_api_lock(vela_module* m) {
  vela_spin_acquire(&m->api_lock);
}
inline void vela_api_unlock(vela_module* m) {
  vela_spin_release(&m->api_lock);
}

// Exclusive entry: on return the caller holds the API lock and the busy count
// is exactly its own 1, so nobody is inside a module or host callback or
// walking channel links.
inline void vela_enter_exclusive(vela_module* m) {
  for (;;) {
    vela_api_lock(m);
    if (m->busy.fetch_add(1, std::memory_order_acq_rel) == 0) return;
    m->busy.fetch_sub(1, std::memory_order_acq_rel);
    vela_api_unlock(m);
    vela_plat_sleep(1);  // also refreshes vela_tick
  }
}
inline void vela_leave_exclusive(vela_module* m) {
  m->busy.fetch_sub(1, std::memory_order_acq_rel);
  vela_api_unlock(m);
}
// A wait inside an exclusive section (for a thread to stop, for a worker):
// gives up the busy count and the API lock, sleeps 1 ms, and re-enters.
inline void vela_exclusive_wait(vela_module* m) {
  vela_leave_exclusive(m);
  vela_plat_sleep(1);
  vela_enter_exclusive(m);
}

// Raise the busy count around a module or host call made from a section that
// holds the API lock: the lock is released for the call and taken again.
inline void vela_busy_enter_unlock(vela_module* m) {
  m->busy.fetch_add(1, std::memory_order_acq_rel);
  vela_api_unlock(m);
}
inline void vela_busy_lock_leave(vela_module* m) {
  vela_api_lock(m);
  m->busy.fetch_sub(1, std::memory_order_acq_rel);
}

// Destroys every task queue of the object, first to last (their threads, then
// their instances). Called by vela_destroy_module inside its exclusive
// section; it may use vela_exclusive_wait.
void vela_destroy_all_task_queues(vela_module* m);

// ------------------------------------------------------------------ result codes

// Moves a module's local code (below -999,999) into the band of its type:
// code + 1,000,000 - base. Codes from -1 to -999,999 and results >= 0 pass.
inline int vela_rebase(int32_t err_base, int code) {
  if (code >= -999999) return code;
  return code + 1000000 - err_base;
}
inline int vela_rebase(const vela_module_type* type, int code) {
  return vela_rebase(type->err_base, code);
}

// The runtime's own texts (band 1,000,000).
const char* vela_own_err_desc(int code);
// Text of any code; the caller holds the API lock of m.
const char* vela_err_desc_lookup(int code, vela_module* m);

// ------------------------------------------------------------------ module types

// Registration; both take the API lock for their whole body. Errors after the
// handle check are stored as last error.
int vela_register_module_type(vela_module* m, const char* name, const vela_module_desc* desc);
int vela_register_task_desc(vela_module* m, const char* name, const vela_task_desc* task);
// The type of that exact name, or NULL; the caller holds the API lock.
vela_module_type* vela_find_module_type(vela_module* m, const char* name);
// Frees every type (only as part of vela_destroy_module, API lock held).
void vela_destroy_all_module_types(vela_module* m);

// Registers a type and, when that succeeded, its task descriptors in order;
// returns 0 or the first negative code. The init functions of the built-in
// modules are made of it.
int vela_register_module(vela_module* m, const char* name, const vela_module_desc* desc,
                         const vela_task_desc* tasks, int task_desc_count);

// ------------------------------------------------------------------ parameter sets

struct vela_param_entry {
  vela_list_node link;  // its set's entries
  int32_t key_len;
  char* key;
  int32_t value_len;
  char* value;
};

struct vela_params {
  uint32_t tag;
  uint32_t magic;
  vela_module* module;
  std::atomic<int32_t> ref_count;
  vela_list_node link;  // the runtime object's set list
  vela_list entries;
};

inline bool vela_params_valid(const vela_params* p) {
  return p && p->tag == VELA_TAG_PARAMS && p->magic == VELA_MAGIC;
}

// The "%d" reading of a stored integer: white space, a sign, digits up to the
// first non-digit. False when no digit follows, or the number leaves int.
bool vela_parse_int(const char* text, int* out);

// Frees every set whatever its count (only as part of vela_destroy_module).
void vela_destroy_all_params(vela_module* m);

// ------------------------------------------------------------------ data buffers

inline bool vela_data_valid(const vela_data* d) {
  return d && d->tag == VELA_TAG_DATA && d->magic == VELA_MAGIC;
}

// Bytes one buffer allocation asks for, or 0 when the sizes are refused
// (negative, or a rounded size or the total does not fit).
size_t vela_data_alloc_size(int info_size, int extra_size, int payload_size);

// Frees every live buffer whatever its count, calling each release function
// once (only as part of vela_destroy_module).
void vela_destroy_all_data(vela_module* m);
