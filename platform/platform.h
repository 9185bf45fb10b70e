// The platform layer: the only code of the library that calls the operating
// system. Threads with a stack size, a priority and an affinity; auto-reset
// events with bounded waits; sleep and the millisecond tick; CPU features.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>

// ---------------------------------------------------------------- CPU features
enum : uint32_t {
  VELA_CPU_SSE2 = 1u << 0,
  VELA_CPU_SSSE3 = 1u << 1,
};

// Flags reported by CPUID, unmasked.
uint32_t vela_cpu_detect();
// Parses a VELA_CPU_MASK value: a hexadecimal mask ("3", "0x1", "0"). NULL or
// text that is not a hexadecimal number gives all bits set.
uint32_t vela_cpu_parse_mask(const char* text);
// The process-wide mask: VELA_CPU_MASK read once per process.
uint32_t vela_cpu_mask();
// Detected flags ANDed with the process-wide mask. 0 means reference kernels
// only, everywhere.
uint32_t vela_cpu_flags();

// ----------------------------------------------------------------- time
// The system's millisecond tick count, wrapping at 2^32.
uint32_t vela_plat_tick_count();
// Tests replace the tick source to drive time-outs and wrap-around; NULL
// restores the system's.
using vela_tick_source_fn = uint32_t (*)();
void vela_plat_set_tick_source(vela_tick_source_fn fn);

// The process-wide tick word, refreshed from the tick source at every wait and
// sleep. Readers use vela_tick_now().
extern std::atomic<uint32_t> vela_tick;
uint32_t vela_tick_refresh();
inline uint32_t vela_tick_now() { return vela_tick.load(std::memory_order_relaxed); }

// Sleeps ms milliseconds; 0 yields the processor. Refreshes vela_tick.
void vela_plat_sleep(uint32_t ms);

// ----------------------------------------------------------------- spin lock
// The lock used everywhere: increment; if the counter was not zero, decrement
// again, sleep 0 ms and retry. 32 bits wide, zero when free.
struct vela_spin_lock {
  std::atomic<int32_t> count{0};
};
static_assert(sizeof(vela_spin_lock) == 4, "spin lock is one 32-bit word");

inline void vela_spin_acquire(vela_spin_lock* lock) {
  while (lock->count.fetch_add(1, std::memory_order_acquire) != 0) {
    lock->count.fetch_sub(1, std::memory_order_relaxed);
    vela_plat_sleep(0);
  }
}
inline bool vela_spin_try_acquire(vela_spin_lock* lock) {
  if (lock->count.fetch_add(1, std::memory_order_acquire) == 0) return true;
  lock->count.fetch_sub(1, std::memory_order_relaxed);
  return false;
}
inline void vela_spin_release(vela_spin_lock* lock) {
  lock->count.fetch_sub(1, std::memory_order_release);
}

// RAII guard for internal C++ code.
class vela_spin_guard {
 public:
  explicit vela_spin_guard(vela_spin_lock* lock) : lock_(lock) { vela_spin_acquire(lock_); }
  ~vela_spin_guard() { vela_spin_release(lock_); }
  vela_spin_guard(const vela_spin_guard&) = delete;
  vela_spin_guard& operator=(const vela_spin_guard&) = delete;

 private:
  vela_spin_lock* lock_;
};

// ----------------------------------------------------------------- events
// Auto-reset event: set wakes one waiter (or the next one to wait) and resets.
struct vela_plat_event {
  std::mutex mutex;
  std::condition_variable cond;
  bool signalled = false;
};
// Returns 0 on success, -1 when the system refuses the event.
int vela_plat_event_init(vela_plat_event* ev);
void vela_plat_event_destroy(vela_plat_event* ev);
void vela_plat_event_set(vela_plat_event* ev);
// Waits at most ms milliseconds; true when the event was set (and is reset by
// this wait). Refreshes vela_tick.
bool vela_plat_event_wait(vela_plat_event* ev, uint32_t ms);

// ----------------------------------------------------------------- threads
// Scheduling levels of a thread, lowest to highest. Linux applies them as nice
// values, best effort: a refused level never fails thread creation.
enum vela_plat_priority {
  VELA_PRIO_IDLE = -3,
  VELA_PRIO_LOWEST = -2,
  VELA_PRIO_BELOW_NORMAL = -1,
  VELA_PRIO_NORMAL = 0,
  VELA_PRIO_ABOVE_NORMAL = 1,
  VELA_PRIO_HIGHEST = 2,
  VELA_PRIO_TIME_CRITICAL = 3,
};

struct vela_plat_thread {
  uintptr_t handle = 0;  // pthread_t
  bool started = false;
};
using vela_plat_thread_fn = void (*)(void* arg);

// Starts fn(arg) on a new thread with the given stack size (raised to the
// system minimum, and enlarged under sanitizers, whose frames are bigger), the
// priority level and the processor affinity mask (bit i = processor i; 0 = no
// affinity). Priority and affinity are best effort. Returns 0, or -1 when the
// thread could not be created.
int vela_plat_thread_start(vela_plat_thread* t, vela_plat_thread_fn fn, void* arg,
                           size_t stack_bytes, vela_plat_priority priority,
                           uint64_t affinity_mask);
// Waits for the thread to end and releases it.
void vela_plat_thread_join(vela_plat_thread* t);
// Identifies the calling thread (for ownership checks).
uintptr_t vela_plat_thread_self();
