// The one intrusive doubly linked list of the runtime and the codec: the node
// sits inside the element, the list knows only nodes, and the element is found
// from its node by the member's offset (VELA_LIST_ELEM). A zero-filled head is
// an empty list and a zero-filled node is in no list, so records cleared with
// memset need no set-up. The list takes no lock: its owner's lock guards it.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

// Checked builds (debug and sanitizer builds) record in every node the list
// that holds it, and stop the process when a node is linked twice or unlinked
// from a list it is not in. The owner word changes the node's size, so every
// file of a build must agree: the macro follows build-wide definitions only.
#if !defined(NDEBUG) || defined(VELA_SANITIZED)
#define VELA_LIST_CHECKS 1
#else
#define VELA_LIST_CHECKS 0
#endif

struct vela_list;

struct vela_list_node {
  vela_list_node* prev;
  vela_list_node* next;
#if VELA_LIST_CHECKS
  vela_list* owner;
#endif
};

struct vela_list {
  vela_list_node* head;
  vela_list_node* tail;
  int32_t count;
};

[[noreturn]] inline void vela_list_check_failed(const char* what) {
  std::fprintf(stderr, "vela: list check failed: %s\n", what);
  std::abort();
}

inline void vela_list_check_free([[maybe_unused]] const vela_list_node* n) {
#if VELA_LIST_CHECKS
  if (n->owner) vela_list_check_failed("node is already in a list");
#endif
}

inline void vela_list_check_in([[maybe_unused]] const vela_list* l,
                               [[maybe_unused]] const vela_list_node* n) {
#if VELA_LIST_CHECKS
  if (n->owner != l) vela_list_check_failed("node is not in this list");
#endif
}

inline void vela_list_set_owner([[maybe_unused]] vela_list_node* n, [[maybe_unused]] vela_list* l) {
#if VELA_LIST_CHECKS
  n->owner = l;
#endif
}

inline bool vela_list_empty(const vela_list* l) {
  return l->head == nullptr;
}

inline void vela_list_push_tail(vela_list* l, vela_list_node* n) {
  vela_list_check_free(n);
  vela_list_set_owner(n, l);
  n->next = nullptr;
  n->prev = l->tail;
  if (l->tail)
    l->tail->next = n;
  else
    l->head = n;
  l->tail = n;
  ++l->count;
}

inline void vela_list_push_head(vela_list* l, vela_list_node* n) {
  vela_list_check_free(n);
  vela_list_set_owner(n, l);
  n->prev = nullptr;
  n->next = l->head;
  if (l->head)
    l->head->prev = n;
  else
    l->tail = n;
  l->head = n;
  ++l->count;
}

inline void vela_list_unlink(vela_list* l, vela_list_node* n) {
  vela_list_check_in(l, n);
  vela_list_set_owner(n, nullptr);
  if (n->prev)
    n->prev->next = n->next;
  else
    l->head = n->next;
  if (n->next)
    n->next->prev = n->prev;
  else
    l->tail = n->prev;
  n->prev = n->next = nullptr;
  --l->count;
}

// Removes and returns the first (last) node, or nullptr when the list is empty.
inline vela_list_node* vela_list_pop_head(vela_list* l) {
  vela_list_node* n = l->head;
  if (n) vela_list_unlink(l, n);
  return n;
}
inline vela_list_node* vela_list_pop_tail(vela_list* l) {
  vela_list_node* n = l->tail;
  if (n) vela_list_unlink(l, n);
  return n;
}

// Moves every node of from, in order, behind the last node of to; from is left
// empty. Constant time (checked builds re-own each node).
inline void vela_list_splice_tail(vela_list* to, vela_list* from) {
  if (!from->head || from == to) return;
#if VELA_LIST_CHECKS
  for (vela_list_node* n = from->head; n; n = n->next) {
    vela_list_check_in(from, n);
    n->owner = to;
  }
#endif
  from->head->prev = to->tail;
  if (to->tail)
    to->tail->next = from->head;
  else
    to->head = from->head;
  to->tail = from->tail;
  to->count += from->count;
  *from = vela_list{};
}

// ------------------------------------------------------------------ elements

// The element of type T whose member at byte offset Offset is n; nullptr for
// nullptr.
template <class T, size_t Offset>
inline T* vela_list_elem(vela_list_node* n) {
  return n ? reinterpret_cast<T*>(reinterpret_cast<char*>(n) - Offset) : nullptr;
}

// The T whose node member `member` is n.
#define VELA_LIST_ELEM(n, T, member) (vela_list_elem<T, offsetof(T, member)>(n))

// Range over the elements of a list, first to last. The next node is read
// before the current element is handed out, so the loop body may unlink (and
// free) the current element; it must not unlink any other.
template <class T, size_t Offset>
class vela_list_range {
 public:
  class iterator {
   public:
    explicit iterator(vela_list_node* n) : n_(n), next_(n ? n->next : nullptr) {}
    T* operator*() const { return vela_list_elem<T, Offset>(n_); }
    iterator& operator++() {
      n_ = next_;
      next_ = n_ ? n_->next : nullptr;
      return *this;
    }
    bool operator!=(const iterator& o) const { return n_ != o.n_; }

   private:
    vela_list_node* n_;
    vela_list_node* next_;
  };

  explicit vela_list_range(const vela_list* l) : head_(l->head) {}
  iterator begin() const { return iterator(head_); }
  iterator end() const { return iterator(nullptr); }

 private:
  vela_list_node* head_;
};

// for (T* e : VELA_LIST_EACH(&list, T, member)) ...
#define VELA_LIST_EACH(l, T, member) (vela_list_range<T, offsetof(T, member)>(l))

// ------------------------------------------------------------------ lock-free readers

// For a list that readers walk without its lock while one writer at a time
// appends. Removals wait until no reader walks, but a reader may still load
// the head (to see whether there is anything to walk), so every write of the
// head and of the next links is atomic. The append completes the node before
// a release store makes it reachable; readers load the head and every next
// link with acquire loads.
inline void vela_list_push_tail_publish(vela_list* l, vela_list_node* n) {
  vela_list_check_free(n);
  vela_list_set_owner(n, l);
  n->prev = l->tail;
  std::atomic_ref<vela_list_node*>(n->next).store(nullptr, std::memory_order_relaxed);
  vela_list_node** link = l->tail ? &l->tail->next : &l->head;
  std::atomic_ref<vela_list_node*>(*link).store(n, std::memory_order_release);
  l->tail = n;
  ++l->count;
}

inline void vela_list_unlink_publish(vela_list* l, vela_list_node* n) {
  vela_list_check_in(l, n);
  vela_list_set_owner(n, nullptr);
  vela_list_node** link = n->prev ? &n->prev->next : &l->head;
  std::atomic_ref<vela_list_node*>(*link).store(n->next, std::memory_order_relaxed);
  if (n->next)
    n->next->prev = n->prev;
  else
    l->tail = n->prev;
  n->prev = nullptr;
  std::atomic_ref<vela_list_node*>(n->next).store(nullptr, std::memory_order_relaxed);
  --l->count;
}

inline vela_list_node* vela_list_head_acquire(vela_list* l) {
  return std::atomic_ref<vela_list_node*>(l->head).load(std::memory_order_acquire);
}
inline vela_list_node* vela_list_next_acquire(vela_list_node* n) {
  return std::atomic_ref<vela_list_node*>(n->next).load(std::memory_order_acquire);
}
