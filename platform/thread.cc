/*
 * Starts pthreads through a heap record that carries the function, its argument and the priority.
 * The creator allocates the record and the trampoline, already on the new thread, frees it; only
 * when pthread_create fails does the creator free it. The new thread applies the priority to
 * itself before fn runs, while the creator sets the affinity once the thread exists.
 */
#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <climits>
#include <new>

#include "platform/platform.h"

namespace {

struct start_record {
  vela_plat_thread_fn fn;
  void* arg;
  vela_plat_priority priority;
};

int nice_of(vela_plat_priority p) {
  switch (p) {
    case VELA_PRIO_IDLE: return 19;
    case VELA_PRIO_LOWEST: return 10;
    case VELA_PRIO_BELOW_NORMAL: return 5;
    case VELA_PRIO_NORMAL: return 0;
    case VELA_PRIO_ABOVE_NORMAL: return -5;
    case VELA_PRIO_HIGHEST: return -10;
    case VELA_PRIO_TIME_CRITICAL: return -20;
  }
  return 0;
}

void* trampoline(void* raw) {
  // Copied out and freed first, so the record does not stay allocated while fn runs.
  start_record rec = *static_cast<start_record*>(raw);
  delete static_cast<start_record*>(raw);
  if (rec.priority != VELA_PRIO_NORMAL) {
    // Per-thread nice value; refused raises (no privilege) are ignored.
    pid_t tid = static_cast<pid_t>(syscall(SYS_gettid));
    (void)setpriority(PRIO_PROCESS, static_cast<id_t>(tid), nice_of(rec.priority));
  }
  rec.fn(rec.arg);
  return nullptr;
}

}  // namespace

int vela_plat_thread_start(vela_plat_thread* t, vela_plat_thread_fn fn, void* arg,
                           size_t stack_bytes, vela_plat_priority priority,
                           uint64_t affinity_mask) {
  t->started = false;
  auto* rec = new (std::nothrow) start_record{fn, arg, priority};
  if (!rec) return -1;
#if defined(VELA_SANITIZED)
  stack_bytes *= 8;  // instrumented frames are several times larger
#endif
  if (stack_bytes < static_cast<size_t>(PTHREAD_STACK_MIN)) stack_bytes = PTHREAD_STACK_MIN;
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  // A size the system refuses falls back to 1 MiB instead of failing the start.
  if (pthread_attr_setstacksize(&attr, stack_bytes) != 0) pthread_attr_setstacksize(&attr, 1u << 20);
  pthread_t handle;
  int rc = pthread_create(&handle, &attr, trampoline, rec);
  pthread_attr_destroy(&attr);
  if (rc != 0) {
    delete rec;
    return -1;
  }
  // The new thread may already be running fn at this point, on any processor and before t is
  // filled in.
  if (affinity_mask != 0) {
    cpu_set_t set;
    CPU_ZERO(&set);
    for (int i = 0; i < 64 && i < CPU_SETSIZE; ++i)
      if (affinity_mask & (uint64_t{1} << i)) CPU_SET(i, &set);
    (void)pthread_setaffinity_np(handle, sizeof(set), &set);  // best effort
  }
  t->handle = static_cast<uintptr_t>(handle);
  t->started = true;
  return 0;
}

void vela_plat_thread_join(vela_plat_thread* t) {
  // A thread that failed to start, or was already joined, has started false and returns at once.
  if (!t->started) return;
  pthread_join(static_cast<pthread_t>(t->handle), nullptr);
  t->started = false;
}

uintptr_t vela_plat_thread_self() { return static_cast<uintptr_t>(pthread_self()); }
