// Task queues, thread records, tasks and slices, and the scheduler.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "runtime/list.h"
#include "runtime/runtime.h"

struct vela_thread {
  uint32_t tag;
  uint32_t magic;
  vela_task_queue* queue;
  vela_alloc_fn alloc_fn;
  vela_free_fn free_fn;
  vela_plat_thread os;  // not started for the caller record
  std::atomic<int32_t> stop;  // 0 running, 1 asked to stop, 2 left its loop
  void* scratch_raw;
  uint8_t* scratch;  // 64-byte aligned, scratch_size usable bytes
  size_t scratch_size;
  // The instance whose task this thread has taken (or is about to take).
  // Sequentially consistent: pairs with the instance's reconfiguration count.
  std::atomic<vela_inst*> serving;
  uint32_t last_yield;
  vela_list_node link;  // the queue's thread list
  // Serialises hosts that drive a queue through its caller record.
  vela_spin_lock drive_lock;
};

struct vela_task {
  vela_inst* inst;
  int32_t index;
  // Asked for at posting; the number of slices that ran when done is called
  // (0 when cancelled).
  int32_t slice_count;
  void* arg;
  int32_t scratch_bytes;
  const vela_task_desc* desc;
  std::atomic<int32_t> refs;
  uint32_t due;
  std::atomic<int32_t> slices_run;
  int32_t slices_started;  // queue lock
  vela_list_node link;     // one of the queue's task lists
};

struct vela_task_slice {
  vela_task* task;
  int32_t index;
  uint8_t* scratch;
  vela_list_node link;  // the queue's free slices
};

struct vela_task_queue {
  uint32_t tag;
  uint32_t magic;
  vela_module* module;
  vela_plat_event event;  // auto-reset; wakes one waiting worker
  vela_alloc_fn alloc_fn;
  vela_free_fn free_fn;
  vela_spin_lock lock;  // the four task lists and the records' links
  // Try-lock: one scheduling pass at a time, so ready tests never overlap.
  std::atomic<int32_t> sched_flag;
  std::atomic<int32_t> waiting;  // workers waiting on the event
  std::atomic<int32_t> serving;  // threads holding a taken task
  // Bumped on every post and every end of a reconfiguration, so that a worker
  // about to wait notices work that came meanwhile.
  std::atomic<uint32_t> wake_seq;
  vela_thread* caller;
  vela_list_node link;  // the runtime object's queue list
  vela_list threads;    // API lock
  // threads.count for readers without the lock; includes the caller record.
  std::atomic<int32_t> thread_count;
  vela_list insts;    // API lock
  vela_list pending;  // of vela_task
  vela_list runnable;
  vela_list free_tasks;
  vela_list free_slices;  // of vela_task_slice
};

inline bool vela_queue_valid(const vela_task_queue* q) {
  return q && q->tag == VELA_TAG_QUEUE && q->magic == VELA_MAGIC;
}
inline bool vela_thread_valid(const vela_thread* t) {
  return t && t->tag == VELA_TAG_THREAD && t->magic == VELA_MAGIC;
}

// ------------------------------------------------------------------ levels

// Platform scheduling level and affinity mask of a worker created with the
// given priority and processor index.
struct vela_thread_levels {
  vela_plat_priority priority;
  uint64_t affinity_mask;  // 0: no affinity
};
vela_thread_levels vela_thread_levels_of(int priority, int cpu_index);

// ------------------------------------------------------------------ scheduler

// One scheduling pass: moves ready tasks to the runnable list, cancels those
// whose ready test refuses them. Returns 1 when nothing is runnable.
int vela_queue_schedule(vela_task_queue* q);

enum class vela_slice_status {
  none,     // nothing runnable
  blocked,  // every runnable task belongs to an instance being reconfigured
  ran,      // a slice ran (or its set-up failed): see result
};
struct vela_slice_outcome {
  vela_slice_status status;
  int result;  // the run result, or VELA_ERR_NO_MEMORY from slice set-up
};
// Takes one slice of the first eligible runnable task and runs it on t.
vela_slice_outcome vela_queue_run_slice(vela_thread* t);

// Scheduling pass plus one slice. 1 idle, 0 otherwise.
int vela_queue_step(vela_thread* t);

// ------------------------------------------------------------------ thread context

// What the calling thread is doing inside the runtime; used to refuse calls
// that would wait for themselves.
struct vela_thread_ctx {
  vela_thread* record;           // the record whose step runs on this thread
  vela_task_queue* sched_queue;  // queue whose scheduling pass (ready tests) runs here
  int32_t busy_depth;            // busy counts this thread holds for link walks
};
vela_thread_ctx& vela_current_ctx();

// Busy count around module or host calls made from a section that holds the
// API lock (the lock is released for the call and taken again), tracked per
// thread so that calls needing exclusive entry can refuse instead of waiting
// for themselves.
inline void vela_busy_call_begin(vela_module* m) {
  ++vela_current_ctx().busy_depth;
  vela_busy_enter_unlock(m);
}
inline void vela_busy_call_end(vela_module* m) {
  vela_busy_lock_leave(m);
  --vela_current_ctx().busy_depth;
}
// Busy count for a link walk started without the API lock. The count is
// raised under the lock so that it never slips past an exclusive entry.
inline void vela_busy_raise(vela_module* m) {
  vela_api_lock(m);
  m->busy.fetch_add(1, std::memory_order_acq_rel);
  vela_api_unlock(m);
  ++vela_current_ctx().busy_depth;
}
inline void vela_busy_lower(vela_module* m) {
  m->busy.fetch_sub(1, std::memory_order_acq_rel);
  --vela_current_ctx().busy_depth;
}

// True when the calling thread runs a task or ready test of an instance of q,
// or holds a busy count: waiting for q's workers or scheduler would deadlock.
bool vela_ctx_inside_queue(const vela_task_queue* q);
// True when the calling thread serves inst or runs a ready test of its queue.
bool vela_ctx_inside_inst(const vela_inst* inst);
// True when the calling thread runs a step or ready test of any queue of m,
// or holds a busy count: destroying m from here would wait for itself.
bool vela_ctx_inside_module(const vela_module* m);

// One worker step on the queue's caller record, in the calling thread (a
// host that drives a queue without workers). 1 idle, 0 otherwise; a record
// another thread is driving counts as not idle after a 1 ms sleep.
int vela_queue_drive(vela_task_queue* q);

// ------------------------------------------------------------------ helpers for instances

// The queue's instance list (API lock held).
void vela_queue_link_inst(vela_task_queue* q, vela_inst* inst);
void vela_queue_unlink_inst(vela_task_queue* q, vela_inst* inst);

// Waits while the queue's scheduler flag is held, then until no thread serves
// inst. exclusive: the caller holds exclusive entry (else the API lock).
void vela_queue_wait_unused(vela_task_queue* q, vela_inst* inst, bool exclusive);

// Takes every task of inst out of the runnable and then the pending list and
// calls their done with slice count 0 (API lock held: it is released around
// the calls with the busy count raised), then recycles them.
void vela_queue_cancel_inst_tasks(vela_task_queue* q, vela_inst* inst);

// True when a thread serves inst or a pending or runnable task belongs to it.
bool vela_queue_inst_busy(vela_task_queue* q, const vela_inst* inst);

// After an instance's reconfiguration count returned to 0: wake a worker for
// the tasks it held back.
void vela_queue_reconf_ended(vela_task_queue* q);
