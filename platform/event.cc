/*
 * Keeps a flag under a mutex, so a set that comes before the wait is not lost, and several sets
 * before one wait count as one.
 */
#include <chrono>

#include "platform/platform.h"

int vela_plat_event_init(vela_plat_event* ev) {
  ev->signalled = false;
  return 0;
}

void vela_plat_event_destroy(vela_plat_event*) {}

void vela_plat_event_set(vela_plat_event* ev) {
  {
    std::lock_guard<std::mutex> lock(ev->mutex);
    ev->signalled = true;
  }
  ev->cond.notify_one();
}

bool vela_plat_event_wait(vela_plat_event* ev, uint32_t ms) {
  bool got;
  {
    std::unique_lock<std::mutex> lock(ev->mutex);
    // The predicate absorbs spurious wake-ups.
    got = ev->cond.wait_for(lock, std::chrono::milliseconds(ms), [ev] { return ev->signalled; });
    if (got) ev->signalled = false;  // auto-reset
  }
  vela_tick_refresh();
  return got;
}
