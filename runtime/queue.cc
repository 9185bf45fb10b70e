// Task queues, worker threads and the task scheduler.
#include "runtime/queue.h"

#include <cstring>
#include <new>

#include "runtime/inst.h"
#include "runtime/module_services.h"

namespace {

constexpr size_t kWorkerStack = 0x20000;  // 128 KiB
constexpr uint32_t kEventWaitMs = 10;
constexpr uint32_t kYieldAfterMs = 1000;

thread_local vela_thread_ctx tl_ctx;

vela_task* task_of(vela_list_node* n) {
  return VELA_LIST_ELEM(n, vela_task, link);
}
vela_task_slice* slice_of(vela_list_node* n) {
  return VELA_LIST_ELEM(n, vela_task_slice, link);
}
vela_thread* thread_of(vela_list_node* n) {
  return VELA_LIST_ELEM(n, vela_thread, link);
}
vela_task_queue* queue_of(vela_list_node* n) {
  return VELA_LIST_ELEM(n, vela_task_queue, link);
}

void free_task_list(vela_list* l, vela_free_fn free_fn) {
  while (vela_task* t = task_of(vela_list_pop_head(l))) {
    t->~vela_task();
    free_fn(t);
  }
}

void free_slice_list(vela_list* l, vela_free_fn free_fn) {
  while (vela_task_slice* s = slice_of(vela_list_pop_head(l))) {
    s->~vela_task_slice();
    free_fn(s);
  }
}

vela_thread* make_record(vela_task_queue* q, vela_alloc_fn alloc_fn, vela_free_fn free_fn) {
  void* block = alloc_fn(sizeof(vela_thread));
  if (!block) return nullptr;
  std::memset(block, 0, sizeof(vela_thread));
  auto* t = new (block) vela_thread();
  t->tag = VELA_TAG_THREAD;
  t->magic = VELA_MAGIC;
  t->queue = q;
  t->alloc_fn = alloc_fn;
  t->free_fn = free_fn;
  t->last_yield = vela_tick_now();
  return t;
}

void free_record(vela_thread* t) {
  vela_free_fn free_fn = t->free_fn;
  if (t->scratch_raw) free_fn(t->scratch_raw);
  vela_clear_tag(&t->tag);
  t->~vela_thread();
  free_fn(t);
}

// API lock held.
void append_thread(vela_task_queue* q, vela_thread* t) {
  vela_list_push_tail(&q->threads, &t->link);
  q->thread_count.fetch_add(1, std::memory_order_relaxed);
}

void unlink_thread(vela_task_queue* q, vela_thread* t) {
  vela_list_unlink(&q->threads, &t->link);
  q->thread_count.fetch_sub(1, std::memory_order_relaxed);
}

void thread_main(void* arg) {
  auto* t = static_cast<vela_thread*>(arg);
  vela_task_queue* q = t->queue;
  tl_ctx.record = t;
  while (t->stop.load(std::memory_order_acquire) == 0) {
    const uint32_t seq = q->wake_seq.load(std::memory_order_seq_cst);
    if (vela_queue_step(t) != 1) continue;
    // A post that saw no waiter bumped wake_seq; one that came after the
    // increment below sets the event, which an auto-reset event remembers.
    q->waiting.fetch_add(1, std::memory_order_seq_cst);
    if (q->wake_seq.load(std::memory_order_seq_cst) == seq) {
      vela_plat_event_wait(&q->event, kEventWaitMs);
    } else {
      vela_tick_refresh();
    }
    q->waiting.fetch_sub(1, std::memory_order_seq_cst);
  }
  tl_ctx.record = nullptr;
  // The destroyer frees the record once it sees 2: nothing touches it after.
  t->stop.store(2, std::memory_order_release);
}

// Exclusive entry held; t's tag is cleared. t stays in its queue's list until
// it has stopped, so that instance destruction and reconfiguration, which
// look for the instance among the listed threads' served ones, still wait
// for a slice it is running.
void stop_and_free(vela_thread* t) {
  vela_task_queue* q = t->queue;
  vela_module* m = q->module;
  if (t->os.started) {
    int32_t expected = 0;
    t->stop.compare_exchange_strong(expected, 1, std::memory_order_acq_rel);
    while (t->stop.load(std::memory_order_acquire) == 1) {
      // Cut an idle worker's 10 ms wait short (the event wakes one waiter,
      // not necessarily this one; the others just look at the queue again).
      vela_plat_event_set(&t->queue->event);
      vela_exclusive_wait(m);
    }
    vela_plat_thread_join(&t->os);
  } else {
    // The caller record: wait for a host that is driving the queue with it.
    while (t->drive_lock.count.load(std::memory_order_acquire) != 0) vela_exclusive_wait(m);
  }
  unlink_thread(q, t);
  free_record(t);
}

// Exclusive entry held.
void destroy_queue_exclusive(vela_task_queue* q) {
  vela_module* m = q->module;
  vela_list_unlink(&m->queues, &q->link);
  vela_clear_tag(&q->tag);  // a racing destroy of the same queue sees a dead handle

  while (vela_thread* t = thread_of(q->threads.head)) {
    if (!vela_thread_valid(t)) {
      // Another caller is stopping it; it unlinks and frees it.
      vela_exclusive_wait(m);
      continue;
    }
    vela_clear_tag(&t->tag);
    stop_and_free(t);
  }
  q->caller = nullptr;
  while (vela_inst* inst = VELA_LIST_ELEM(q->insts.head, vela_inst, link)) {
    if (inst->closing.load(std::memory_order_seq_cst)) {
      // Another caller is destroying it; it unlinks and frees it.
      vela_exclusive_wait(m);
      continue;
    }
    vela_inst_destroy_exclusive(inst);
  }
  // With every instance gone no task is pending or runnable any more.
  free_task_list(&q->pending, q->free_fn);
  free_task_list(&q->runnable, q->free_fn);
  free_task_list(&q->free_tasks, q->free_fn);
  free_slice_list(&q->free_slices, q->free_fn);
  vela_plat_event_destroy(&q->event);
  vela_free_fn free_fn = q->free_fn;
  q->~vela_task_queue();
  free_fn(q);
}

// Queue lock held; called after a slice returned or failed to start.
// Returns true when the caller must call done (with the lock released) and
// then recycle the task.
bool finish_slice_locked(vela_task_queue* q, vela_task* task) {
  if (task->slices_started < task->slice_count) {
    // Once any slice has returned, no further slice starts.
    task->slices_started = task->slice_count;
    vela_list_unlink(&q->runnable, &task->link);
    task->refs.fetch_sub(1, std::memory_order_acq_rel);
  }
  if (task->refs.fetch_sub(1, std::memory_order_acq_rel) != 1) return false;
  task->slice_count = task->slices_run.load(std::memory_order_relaxed);
  return true;
}

void recycle_task(vela_task_queue* q, vela_task* task, bool call_done) {
  if (call_done && task->desc->done) task->desc->done(task);
  vela_spin_guard g(&q->lock);
  vela_list_push_tail(&q->free_tasks, &task->link);
}

}  // namespace

// ------------------------------------------------------------------ thread context

vela_thread_ctx& vela_current_ctx() { return tl_ctx; }

bool vela_ctx_inside_queue(const vela_task_queue* q) {
  const vela_thread_ctx& c = tl_ctx;
  return c.busy_depth > 0 || c.sched_queue == q || (c.record && c.record->queue == q);
}

bool vela_ctx_inside_inst(const vela_inst* inst) {
  const vela_thread_ctx& c = tl_ctx;
  return c.sched_queue == inst->queue ||
         (c.record && c.record->serving.load(std::memory_order_relaxed) == inst);
}

bool vela_ctx_inside_module(const vela_module* m) {
  const vela_thread_ctx& c = tl_ctx;
  return c.busy_depth > 0 || (c.sched_queue && c.sched_queue->module == m) ||
         (c.record && c.record->queue->module == m);
}

// ------------------------------------------------------------------ levels

vela_thread_levels vela_thread_levels_of(int priority, int cpu_index) {
  vela_thread_levels out{VELA_PRIO_NORMAL, 0};
  if (priority >= 256) {
    // The system's own values (only the non-negative ones are reachable);
    // any other value is refused there, which leaves the default.
    switch (priority - 256) {
      case 1: out.priority = VELA_PRIO_ABOVE_NORMAL; break;
      case 2: out.priority = VELA_PRIO_HIGHEST; break;
      case 15: out.priority = VELA_PRIO_TIME_CRITICAL; break;
      default: break;
    }
  } else if (priority >= 2) {
    out.priority = VELA_PRIO_TIME_CRITICAL;
  } else if (priority == 1) {
    out.priority = VELA_PRIO_HIGHEST;
  }
  if (cpu_index >= 0) out.affinity_mask = uint64_t{1} << (cpu_index % 32);
  return out;
}

// ------------------------------------------------------------------ queues

vela_task_queue* vela_create_task_queue(vela_module* m, vela_alloc_fn alloc_fn, vela_free_fn free_fn) {
  if (!vela_module_valid(m)) return nullptr;
  if (!alloc_fn) alloc_fn = m->alloc_fn;
  if (!free_fn) free_fn = m->free_fn;
  vela_api_lock(m);
  void* block = alloc_fn(sizeof(vela_task_queue));
  if (!block) {
    vela_api_unlock(m);
    vela_set_last_err(m, VELA_ERR_NO_MEMORY);
    return nullptr;
  }
  std::memset(block, 0, sizeof(vela_task_queue));
  auto* q = new (block) vela_task_queue();
  if (vela_plat_event_init(&q->event) != 0) {
    q->~vela_task_queue();
    free_fn(block);
    vela_api_unlock(m);
    vela_set_last_err(m, VELA_ERR_CREATE_EVENT);
    return nullptr;
  }
  q->module = m;
  q->alloc_fn = alloc_fn;
  q->free_fn = free_fn;
  q->caller = make_record(q, alloc_fn, free_fn);
  if (!q->caller) {
    vela_plat_event_destroy(&q->event);
    q->~vela_task_queue();
    free_fn(block);
    vela_api_unlock(m);
    vela_set_last_err(m, VELA_ERR_NO_MEMORY);
    return nullptr;
  }
  append_thread(q, q->caller);
  q->tag = VELA_TAG_QUEUE;
  q->magic = VELA_MAGIC;
  vela_list_push_tail(&m->queues, &q->link);
  vela_api_unlock(m);
  return q;
}

int vela_destroy_task_queue(vela_task_queue* q) {
  if (!vela_queue_valid(q)) return VELA_ERR_HANDLE;
  vela_module* m = q->module;
  if (vela_ctx_inside_queue(q)) {
    vela_set_last_err(m, VELA_FAILED);
    return VELA_FAILED;
  }
  vela_enter_exclusive(m);
  if (!vela_queue_valid(q)) {
    vela_leave_exclusive(m);
    return VELA_ERR_HANDLE;
  }
  destroy_queue_exclusive(q);
  vela_leave_exclusive(m);
  return VELA_OK;
}

void vela_destroy_all_task_queues(vela_module* m) {
  while (vela_task_queue* q = queue_of(m->queues.head)) destroy_queue_exclusive(q);
}

void vela_queue_link_inst(vela_task_queue* q, vela_inst* inst) {
  vela_list_push_tail(&q->insts, &inst->link);
}

void vela_queue_unlink_inst(vela_task_queue* q, vela_inst* inst) {
  vela_list_unlink(&q->insts, &inst->link);
}

// ------------------------------------------------------------------ threads

vela_thread* vela_create_thread(vela_task_queue* q, int cpu_index, int priority,
                                vela_alloc_fn alloc_fn, vela_free_fn free_fn) {
  if (!vela_queue_valid(q)) return nullptr;
  vela_module* m = q->module;
  vela_api_lock(m);
  vela_thread* t = make_record(q, alloc_fn ? alloc_fn : q->alloc_fn, free_fn ? free_fn : q->free_fn);
  if (!t) {
    vela_api_unlock(m);
    vela_set_last_err(m, VELA_ERR_NO_MEMORY);
    return nullptr;
  }
  const vela_thread_levels levels = vela_thread_levels_of(priority, cpu_index);
  vela_tick_refresh();
  t->last_yield = vela_tick_now();
  // The new thread is in the list before the API lock is released, so a
  // reconfiguration wait (which scans the list under that lock) sees it.
  if (vela_plat_thread_start(&t->os, thread_main, t, kWorkerStack, levels.priority,
                             levels.affinity_mask) != 0) {
    free_record(t);
    vela_api_unlock(m);
    return nullptr;
  }
  append_thread(q, t);
  vela_api_unlock(m);
  return t;
}

int vela_destroy_thread(vela_thread* t) {
  if (!vela_thread_valid(t)) return VELA_ERR_HANDLE;
  vela_task_queue* q = t->queue;
  vela_module* m = q->module;
  if (tl_ctx.record == t || tl_ctx.busy_depth > 0) {
    vela_set_last_err(m, VELA_FAILED);
    return VELA_FAILED;
  }
  vela_enter_exclusive(m);
  if (!vela_thread_valid(t)) {
    vela_leave_exclusive(m);
    return VELA_ERR_HANDLE;
  }
  vela_clear_tag(&t->tag);
  if (q->caller == t) q->caller = nullptr;
  stop_and_free(t);
  vela_leave_exclusive(m);
  return VELA_OK;
}

// ------------------------------------------------------------------ posting

int vela_inst_post_task(vela_inst* inst, int task_index, int slice_count, void* arg,
                        int scratch_bytes) {
  vela_task_queue* q = inst->queue;
  vela_module* m = inst->module;
  const vela_module_type* type = inst->type;
  if (inst->closing.load(std::memory_order_seq_cst) || task_index < 0 ||
      task_index >= type->desc.task_count || !type->tasks[task_index]) {
    vela_set_last_err(m, VELA_ERR_NOT_EXIST);
    return VELA_ERR_NOT_EXIST;
  }
  // The common case takes the lock once: a recycled record is filled and
  // queued in the same critical section.
  vela_spin_acquire(&q->lock);
  vela_task* t = task_of(vela_list_pop_head(&q->free_tasks));
  if (!t) {
    vela_spin_release(&q->lock);
    void* block = q->alloc_fn(sizeof(vela_task));
    if (!block) {
      vela_set_last_err(m, VELA_ERR_NO_MEMORY);
      return VELA_ERR_NO_MEMORY;
    }
    std::memset(block, 0, sizeof(vela_task));
    t = new (block) vela_task();
    vela_spin_acquire(&q->lock);
  }
  t->inst = inst;
  t->index = task_index;
  t->slice_count = slice_count;
  t->arg = arg;
  t->scratch_bytes = scratch_bytes > 0 ? scratch_bytes : 0;
  t->desc = type->tasks[task_index];
  t->refs.store(1, std::memory_order_relaxed);
  t->due = vela_tick_now();
  t->slices_run.store(0, std::memory_order_relaxed);
  t->slices_started = 0;
  // Checked again under the lock: instance destruction sets the flag before
  // it collects the instance's tasks under this lock, so no task can slip in
  // behind it.
  if (inst->closing.load(std::memory_order_seq_cst)) {
    vela_list_push_tail(&q->free_tasks, &t->link);
    vela_spin_release(&q->lock);
    vela_set_last_err(m, VELA_ERR_NOT_EXIST);
    return VELA_ERR_NOT_EXIST;
  }
  vela_list_push_tail(&q->pending, &t->link);
  vela_spin_release(&q->lock);
  q->wake_seq.fetch_add(1, std::memory_order_seq_cst);
  if (q->waiting.load(std::memory_order_seq_cst) > 0) vela_plat_event_set(&q->event);
  return VELA_OK;
}

// ------------------------------------------------------------------ scheduler

namespace {

bool try_take_sched_flag(vela_task_queue* q) {
  if (q->sched_flag.fetch_add(1, std::memory_order_seq_cst) == 0) return true;
  q->sched_flag.fetch_sub(1, std::memory_order_seq_cst);
  return false;
}

// The pass proper; the scheduler flag is held.
int schedule_locked(vela_task_queue* q) {
  vela_task_queue* const outer = tl_ctx.sched_queue;
  tl_ctx.sched_queue = q;

  vela_spin_acquire(&q->lock);
  const uint32_t now = vela_tick_now();
  // While the flag is held no task leaves the pending list behind this walk:
  // instance destruction waits for the flag before it collects tasks.
  vela_task* t = task_of(q->pending.head);
  while (t) {
    if (int32_t(now - t->due) < 0 || t->inst->reconf.load(std::memory_order_seq_cst) != 0) {
      t = task_of(t->link.next);
      continue;
    }
    int r = 0;
    if (t->desc->ready) {  // the lock is dropped only to call the module
      vela_spin_release(&q->lock);
      r = t->desc->ready(t);
      vela_spin_acquire(&q->lock);
    }
    if (r == 1) {
      t = task_of(t->link.next);
      continue;
    }
    vela_list_unlink(&q->pending, &t->link);
    if (r == 0) {
      vela_list_push_tail(&q->runnable, &t->link);
    } else {
      t->slice_count = 0;
      vela_spin_release(&q->lock);
      recycle_task(q, t, true);
      vela_spin_acquire(&q->lock);
    }
    t = task_of(q->pending.head);
  }
  const bool wake = q->runnable.count > 0 && q->waiting.load(std::memory_order_seq_cst) > 0 &&
                    (q->pending.count > 0 || q->runnable.count > 1);
  const bool none = q->runnable.count == 0;
  vela_spin_release(&q->lock);

  tl_ctx.sched_queue = outer;
  q->sched_flag.fetch_sub(1, std::memory_order_seq_cst);
  if (wake) vela_plat_event_set(&q->event);
  return none ? 1 : 0;
}

}  // namespace

int vela_queue_schedule(vela_task_queue* q) {
  while (!try_take_sched_flag(q)) vela_plat_sleep(0);
  return schedule_locked(q);
}

vela_slice_outcome vela_queue_run_slice(vela_thread* th) {
  vela_task_queue* q = th->queue;
  vela_spin_acquire(&q->lock);
  vela_task* task = task_of(q->runnable.head);
  if (!task) {
    vela_spin_release(&q->lock);
    return {vela_slice_status::none, 0};
  }
  // Skip tasks of instances being reconfigured; take the first other one.
  // The serving word is stored before the count is read, and the
  // reconfiguring thread raises the count before it reads the serving words
  // (both sequentially consistent), so one of the two always sees the other.
  for (; task; task = task_of(task->link.next)) {
    th->serving.store(task->inst, std::memory_order_seq_cst);
    if (task->inst->reconf.load(std::memory_order_seq_cst) == 0) break;
  }
  if (!task) {
    th->serving.store(nullptr, std::memory_order_seq_cst);
    vela_spin_release(&q->lock);
    return {vela_slice_status::blocked, 0};
  }
  q->serving.fetch_add(1, std::memory_order_seq_cst);
  const int32_t index = task->slices_started++;
  vela_list_unlink(&q->runnable, &task->link);
  bool more = false;
  if (task->slices_started < task->slice_count) {
    // Further slices wait for other threads at the tail.
    vela_list_push_tail(&q->runnable, &task->link);
    task->refs.fetch_add(1, std::memory_order_relaxed);
    more = true;
  }
  vela_task_slice* s = slice_of(vela_list_pop_head(&q->free_slices));
  vela_spin_release(&q->lock);
  // Call a waiting worker for the next slice now rather than at its next poll.
  if (more && q->waiting.load(std::memory_order_seq_cst) > 0) vela_plat_event_set(&q->event);

  if (!s) {
    if (void* block = q->alloc_fn(sizeof(vela_task_slice))) {
      std::memset(block, 0, sizeof(vela_task_slice));
      s = new (block) vela_task_slice();
    }
  }
  bool ready = s != nullptr;
  const size_t need = size_t(task->scratch_bytes);
  if (ready && th->scratch_size < need) {
    if (th->scratch_raw) th->free_fn(th->scratch_raw);
    th->scratch_raw = nullptr;
    th->scratch = nullptr;
    th->scratch_size = 0;
    if (void* raw = th->alloc_fn(need + 64)) {
      th->scratch_raw = raw;
      th->scratch = reinterpret_cast<uint8_t*>((reinterpret_cast<uintptr_t>(raw) + 63) & ~uintptr_t(63));
      th->scratch_size = need;
    } else {
      ready = false;
    }
  }
  int result = VELA_ERR_NO_MEMORY;
  if (ready) {
    s->task = task;
    s->index = index;
    s->scratch = th->scratch;
    task->slices_run.fetch_add(1, std::memory_order_relaxed);
    result = task->desc->run(s);
  }

  vela_spin_acquire(&q->lock);
  bool last = finish_slice_locked(q, task);
  if (s) vela_list_push_tail(&q->free_slices, &s->link);
  if (last && !task->desc->done) {
    vela_list_push_tail(&q->free_tasks, &task->link);
    last = false;
  }
  vela_spin_release(&q->lock);
  if (last) recycle_task(q, task, true);
  return {vela_slice_status::ran, result};
}

int vela_queue_step(vela_thread* th) {
  vela_task_queue* q = th->queue;
  // While another thread runs a pass, go straight to the runnable list
  // instead of queueing up behind the flag: that pass moves ready tasks and
  // wakes waiting workers for them.
  const bool passed = try_take_sched_flag(q);
  if (passed && schedule_locked(q) == 1) {
    th->last_yield = vela_tick_now();
    return 1;
  }
  const vela_slice_outcome out = vela_queue_run_slice(th);
  if (out.status == vela_slice_status::none && !passed) {
    vela_plat_sleep(0);
    return 0;
  }
  if (out.status == vela_slice_status::blocked) {
    // Nothing eligible until a reconfiguration ends: wait like an idle worker.
    th->last_yield = vela_tick_now();
    return 1;
  }
  if (out.status == vela_slice_status::ran) {
    q->serving.fetch_sub(1, std::memory_order_seq_cst);
    th->serving.store(nullptr, std::memory_order_seq_cst);
  }
  // A worker that never waits never refreshes the tick, so refresh it here.
  const uint32_t now = vela_tick_refresh();
  if (now - th->last_yield >= kYieldAfterMs) {
    vela_plat_sleep(0);
    th->last_yield = vela_tick_now();
  }
  if (out.status == vela_slice_status::ran && out.result < 0) vela_set_last_err(q->module, out.result);
  return 0;
}

int vela_queue_drive(vela_task_queue* q) {
  vela_thread* caller = q->caller;
  // A step inside a step of the same record would share its scratch.
  if (!caller || tl_ctx.record == caller) return 1;
  if (!vela_spin_try_acquire(&caller->drive_lock)) {
    vela_plat_sleep(1);
    return 0;
  }
  vela_thread* const outer = tl_ctx.record;
  tl_ctx.record = caller;
  const int r = vela_queue_step(caller);
  tl_ctx.record = outer;
  vela_spin_release(&caller->drive_lock);
  return r;
}

// ------------------------------------------------------------------ helpers for instances

void vela_queue_wait_unused(vela_task_queue* q, vela_inst* inst, bool exclusive) {
  vela_module* m = q->module;
  auto wait = [m, exclusive] {
    if (exclusive) {
      vela_exclusive_wait(m);
    } else {
      vela_api_unlock(m);
      vela_plat_sleep(1);
      vela_api_lock(m);
    }
  };
  while (q->sched_flag.load(std::memory_order_seq_cst) != 0) wait();
  for (vela_thread* t = thread_of(q->threads.head); t;) {
    if (t->serving.load(std::memory_order_seq_cst) == inst) {
      wait();
      t = thread_of(q->threads.head);  // the list may have changed meanwhile
    } else {
      t = thread_of(t->link.next);
    }
  }
}

void vela_queue_cancel_inst_tasks(vela_task_queue* q, vela_inst* inst) {
  vela_list cancel{};
  vela_spin_acquire(&q->lock);
  for (vela_list* l : {&q->runnable, &q->pending}) {
    for (vela_task* t : VELA_LIST_EACH(l, vela_task, link)) {
      if (t->inst != inst) continue;
      vela_list_unlink(l, &t->link);
      vela_list_push_tail(&cancel, &t->link);
    }
  }
  vela_spin_release(&q->lock);
  if (vela_list_empty(&cancel)) return;
  vela_module* m = q->module;
  vela_busy_call_begin(m);
  for (vela_task* t : VELA_LIST_EACH(&cancel, vela_task, link)) {
    t->slice_count = 0;
    if (t->desc->done) t->desc->done(t);
  }
  vela_busy_call_end(m);
  vela_spin_guard g(&q->lock);
  vela_list_splice_tail(&q->free_tasks, &cancel);
}

bool vela_queue_inst_busy(vela_task_queue* q, const vela_inst* inst) {
  for (vela_thread* t : VELA_LIST_EACH(&q->threads, vela_thread, link)) {
    if (t->serving.load(std::memory_order_seq_cst) == inst) return true;
  }
  vela_spin_guard g(&q->lock);
  for (const vela_list* l : {&q->runnable, &q->pending}) {
    for (vela_task* t : VELA_LIST_EACH(l, vela_task, link)) {
      if (t->inst == inst) return true;
    }
  }
  return false;
}

void vela_queue_reconf_ended(vela_task_queue* q) {
  q->wake_seq.fetch_add(1, std::memory_order_seq_cst);
  if (q->waiting.load(std::memory_order_seq_cst) > 0) vela_plat_event_set(&q->event);
}
