// The node every pooled codec object begins with, and a pool's two lists.
// The lists are the runtime's intrusive list (runtime/list.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "runtime/list.h"

struct h264_ctx;

struct h264_pool_node {
  vela_list_node link;  // its pool's free or busy list, or its kind's cache list
  uint32_t idle_stamp;  // vela_tick when the object was last put back
  h264_ctx* ctx;
};

inline h264_pool_node* h264_pool_node_of(vela_list_node* n) {
  return VELA_LIST_ELEM(n, h264_pool_node, link);
}

// for (h264_pool_node* n : H264_POOL_EACH(&list)) ...
#define H264_POOL_EACH(l) VELA_LIST_EACH(l, h264_pool_node, link)

// One kind's pool: objects ready for reuse and objects handed out.
struct h264_pool {
  vela_list free_list;
  vela_list busy_list;
};

// An object kept idle longer than this many milliseconds is freed by the next
// trim of its kind.
constexpr uint32_t H264_POOL_IDLE_MS = 9999;

inline bool h264_pool_expired(const h264_pool_node* n, uint32_t now) {
  return static_cast<uint32_t>(now - n->idle_stamp) > H264_POOL_IDLE_MS;
}

// Zeroes a pooled object behind its node. The node stays untouched: while the
// object is on a busy list, other threads unlinking its neighbours write its
// links under the pool's lock.
template <class T>
void h264_pool_clear_body(T* obj) {
  static_assert(offsetof(T, node) == 0, "the pool node comes first");
  std::memset(reinterpret_cast<char*>(obj) + sizeof(h264_pool_node), 0,
              sizeof(T) - sizeof(h264_pool_node));
}
