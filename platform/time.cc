/*
 * Feeds the shared tick word from a replaceable source or, without one, from the monotonic clock,
 * which setting the wall clock does not move.
 */
#include <sched.h>
#include <time.h>

#include "platform/platform.h"

std::atomic<uint32_t> vela_tick{0};

namespace {
std::atomic<vela_tick_source_fn> tick_source{nullptr};
}

uint32_t vela_plat_tick_count() {
  if (vela_tick_source_fn fn = tick_source.load(std::memory_order_acquire)) return fn();
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  uint64_t ms = static_cast<uint64_t>(ts.tv_sec) * 1000u + static_cast<uint64_t>(ts.tv_nsec) / 1000000u;
  // Keeps the low 32 bits: 4294967297 ms reads as 1.
  return static_cast<uint32_t>(ms);
}

void vela_plat_set_tick_source(vela_tick_source_fn fn) {
  tick_source.store(fn, std::memory_order_release);
}

uint32_t vela_tick_refresh() {
  uint32_t now = vela_plat_tick_count();
  vela_tick.store(now, std::memory_order_relaxed);
  return now;
}

void vela_plat_sleep(uint32_t ms) {
  if (ms == 0) {
    sched_yield();
  } else {
    timespec ts{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000L};
    // A signal ends nanosleep early with the remaining time written back to ts, so the next round
    // sleeps only the rest.
    while (nanosleep(&ts, &ts) != 0) {
    }
  }
  vela_tick_refresh();
}
