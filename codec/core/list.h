// Intrusive lists of the codec's pooled objects. Every pooled object begins
// with an h264_pool_node; the pools keep (head, tail, count) lists of them.
#pragma once

#include <cstdint>

struct h264_ctx;

struct h264_pool_node {
  h264_pool_node* prev;
  h264_pool_node* next;
  uint32_t idle_stamp;  // vela_tick when the object was last put back
  h264_ctx* ctx;
};

struct h264_list {
  h264_pool_node* head;
  h264_pool_node* tail;
  int32_t count;
};

// One kind's pool: objects ready for reuse and objects handed out.
struct h264_pool {
  h264_list free_list;
  h264_list busy_list;
};

inline void h264_list_push_tail(h264_list* list, h264_pool_node* n) {
  n->next = nullptr;
  n->prev = list->tail;
  if (list->tail)
    list->tail->next = n;
  else
    list->head = n;
  list->tail = n;
  list->count++;
}

inline void h264_list_push_head(h264_list* list, h264_pool_node* n) {
  n->prev = nullptr;
  n->next = list->head;
  if (list->head)
    list->head->prev = n;
  else
    list->tail = n;
  list->head = n;
  list->count++;
}

inline void h264_list_unlink(h264_list* list, h264_pool_node* n) {
  if (n->prev)
    n->prev->next = n->next;
  else
    list->head = n->next;
  if (n->next)
    n->next->prev = n->prev;
  else
    list->tail = n->prev;
  n->prev = n->next = nullptr;
  list->count--;
}

// Removes and returns the head, or nullptr.
inline h264_pool_node* h264_list_pop_head(h264_list* list) {
  h264_pool_node* n = list->head;
  if (n) h264_list_unlink(list, n);
  return n;
}

// An object kept idle longer than this many milliseconds is freed by the next
// trim of its kind.
constexpr uint32_t H264_POOL_IDLE_MS = 9999;

inline bool h264_pool_expired(const h264_pool_node* n, uint32_t now) {
  return static_cast<uint32_t>(now - n->idle_stamp) > H264_POOL_IDLE_MS;
}
