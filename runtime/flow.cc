// Data and event flow along links: the host's input and output calls, the
// module services that emit outputs, events and readiness, and the links.
#include <cstring>

#include "runtime/inst.h"
#include "runtime/module_services.h"

namespace {

constexpr uint32_t kReadyWaitMs = 10;

// The vela_chl_oput_busy walk of this thread (0 outside one); it recurses
// through modules' input-ready tests. Every channel on it carries its token
// (vela_chl::busy_walk), so meeting one again on a cycle is one compare.
// Another thread's walk through the same channel overwrites the mark and puts
// the previous one back; a walk that lost its mark meanwhile goes once more
// round the cycle. Tokens are never reused, so a stale mark matches nothing.
thread_local uint64_t tl_busy_walk = 0;
std::atomic<uint64_t> g_busy_walks{0};

// Resolves a channel argument, storing -2 when it is refused.
vela_chl* resolve_or_store(vela_inst* inst, vela_chl* chl) {
  vela_chl* c = vela_resolve_chl(inst, chl);
  if (!c) vela_set_last_err(inst->module, VELA_ERR_HANDLE);
  return c;
}

int store_module_result(vela_inst* inst, int r) {
  if (r < 0) {
    r = vela_rebase(inst->type, r);
    vela_set_last_err(inst->module, r);
  }
  return r;
}

vela_chl* dst_of(vela_list_node* n) {
  return VELA_LIST_ELEM(n, vela_chl, src_link);
}

// Appends dst to src's destination list. The node is complete before the
// release store that makes it reachable, so a delivery walking the list
// concurrently never sees it half linked.
void append_dst(vela_chl* src, vela_chl* dst) {
  dst->source.store(src, std::memory_order_release);
  vela_list_push_tail_publish(&src->dsts, &dst->src_link);
}

// Exclusive entry held: nobody walks the list (but deliveries may look at its
// head).
void remove_dst(vela_chl* src, vela_chl* dst) {
  vela_list_unlink_publish(&src->dsts, &dst->src_link);
  dst->source.store(nullptr, std::memory_order_relaxed);
}

// Makes src the source of dst (exclusive entry held, or the API lock when
// dst has no source yet).
void link_pair(vela_chl* src, vela_chl* dst) {
  vela_chl* old = dst->source.load(std::memory_order_relaxed);
  if (old == src) return;
  if (old) remove_dst(old, dst);
  append_dst(src, dst);
}

int unlink_pair(vela_chl* src, vela_chl* dst) {
  if (src == dst) return VELA_ERR_PARAMS;
  if (dst->source.load(std::memory_order_relaxed) != src) return VELA_ERR_NOT_EXIST;
  remove_dst(src, dst);
  return VELA_OK;
}

// Exclusive entry for link changes; refused (false, -1 stored) when this
// thread holds a busy count and would wait for itself.
bool enter_for_links(vela_module* m) {
  if (vela_current_ctx().busy_depth > 0) {
    vela_set_last_err(m, VELA_FAILED);
    return false;
  }
  vela_enter_exclusive(m);
  return true;
}

// An instance being destroyed has lost its links already and waits for its
// tasks with exclusive entry given up: a link made to it now would dangle.
bool closing(const vela_chl* c) {
  return c->inst->closing.load(std::memory_order_seq_cst) != 0;
}

void wake_waiter(vela_chl* c) {
  if (c->waiting.load(std::memory_order_acquire)) vela_plat_event_set(&c->event);
}

}  // namespace

// ------------------------------------------------------------------ host calls

int vela_chl_iput_data_ready(vela_inst* inst, vela_chl* chl, int wait) {
  if (!vela_inst_valid(inst)) return VELA_ERR_HANDLE;
  vela_chl* c = resolve_or_store(inst, chl);
  if (!c) return VELA_ERR_HANDLE;
  const vela_iput_data_ready_fn ready = inst->type->desc.iput_data_ready;
  if (!ready) {
    vela_set_last_err(inst->module, VELA_ERR_NO_ENTRY);
    return VELA_ERR_NO_ENTRY;
  }
  const int r = ready(c);
  if (r == 1 && wait) {
    vela_chl_wait_begin(c);
    vela_plat_event_wait(&c->event, kReadyWaitMs);
    vela_chl_wait_end(c);
    return 1;
  }
  return store_module_result(inst, r);
}

int vela_chl_iput_data(vela_inst* inst, vela_chl* chl, vela_data* data) {
  if (!vela_inst_valid(inst)) return VELA_ERR_HANDLE;
  vela_chl* c = resolve_or_store(inst, chl);
  if (!c) return VELA_ERR_HANDLE;
  if (!vela_data_valid(data)) {
    vela_set_last_err(inst->module, VELA_ERR_HANDLE);
    return VELA_ERR_HANDLE;
  }
  if (inst->uncollected.load(std::memory_order_acquire) >= VELA_MAX_UNCOLLECTED) {
    return VELA_ERR_OUTPUT_FULL;
  }
  const vela_iput_data_fn iput = inst->type->desc.iput_data;
  if (!iput) {
    vela_set_last_err(inst->module, VELA_ERR_NO_ENTRY);
    return VELA_ERR_NO_ENTRY;
  }
  const int r = iput(c, data);
  vela_clear_fpu_state();
  return store_module_result(inst, r);
}

vela_data* vela_chl_sync_oput_data(vela_inst* inst, vela_chl* chl) {
  if (!vela_inst_valid(inst)) return nullptr;
  vela_chl* c = resolve_or_store(inst, chl);
  if (!c || !c->sync) return nullptr;
  vela_task_queue* q = inst->queue;
  // A worker of this queue asking from inside its own task counts itself
  // among the serving threads.
  const vela_thread* self = vela_current_ctx().record;
  for (;;) {
    vela_spin_acquire(&c->oput_lock);
    const bool have = !vela_list_empty(&c->oputs);
    vela_spin_release(&c->oput_lock);
    if (have) break;
    if (q->thread_count.load(std::memory_order_relaxed) > 1) {
      const int32_t own =
          self && self->queue == q && self->serving.load(std::memory_order_relaxed) ? 1 : 0;
      if (q->serving.load(std::memory_order_seq_cst) <= own && vela_queue_schedule(q) == 1 &&
          q->serving.load(std::memory_order_seq_cst) <= own) {
        break;
      }
      vela_plat_sleep(1);
    } else if (vela_queue_drive(q) == 1) {
      break;
    }
  }
  vela_spin_acquire(&c->oput_lock);
  vela_oput_node* node = VELA_LIST_ELEM(vela_list_pop_head(&c->oputs), vela_oput_node, link);
  vela_spin_release(&c->oput_lock);
  if (!node) return nullptr;
  inst->uncollected.fetch_sub(1, std::memory_order_acq_rel);
  vela_data* data = node->data;
  q->free_fn(node);
  return data;
}

int vela_chl_iput_evnt(vela_inst* inst, vela_chl* chl, const char* name, vela_params* params) {
  if (!vela_inst_valid(inst)) return VELA_ERR_HANDLE;
  vela_chl* c = resolve_or_store(inst, chl);
  if (!c) return VELA_ERR_HANDLE;
  if (!name) {
    vela_set_last_err(inst->module, VELA_ERR_PARAMS);
    return VELA_ERR_PARAMS;
  }
  const vela_iput_evnt_fn iput = inst->type->desc.iput_evnt;
  if (!iput) {
    vela_set_last_err(inst->module, VELA_ERR_NO_ENTRY);
    return VELA_ERR_NO_ENTRY;
  }
  const int r = iput(c, name, params);
  vela_clear_fpu_state();
  return store_module_result(inst, r);
}

// ------------------------------------------------------------------ module services

void vela_chl_oput_data(vela_chl* chl, vela_data* data) {
  vela_clear_fpu_state();
  vela_inst* inst = chl->inst;
  if (chl->oput_cb) chl->oput_cb(inst, chl, data, chl->user);
  if (!vela_list_head_acquire(&chl->dsts)) return;
  vela_module* m = inst->module;
  vela_busy_raise(m);
  for (vela_list_node* n = vela_list_head_acquire(&chl->dsts); n; n = vela_list_next_acquire(n)) {
    vela_chl* d = dst_of(n);
    vela_chl_iput_data(d->inst, d, data);
  }
  vela_busy_lower(m);
}

void vela_chl_oput_evnt(vela_chl* chl, const char* name) {
  vela_clear_fpu_state();
  vela_inst* inst = chl->inst;
  if (chl->evnt_cb) chl->evnt_cb(inst, chl, name, nullptr, chl->user);
  if (!chl->source.load(std::memory_order_acquire)) return;
  vela_module* m = inst->module;
  vela_busy_raise(m);
  if (vela_chl* s = chl->source.load(std::memory_order_acquire)) {
    vela_chl_iput_evnt(s->inst, s, name, nullptr);
  }
  vela_busy_lower(m);
}

void vela_chl_signal_ready(vela_chl* chl) {
  wake_waiter(chl);
  vela_module* m = chl->inst->module;
  // With no caller waiting anywhere there is nothing upstream to wake, and a
  // hop costs the same whatever the graph above it.
  if (m->waiters.load(std::memory_order_seq_cst) == 0) return;
  if (!chl->source.load(std::memory_order_acquire)) return;
  vela_busy_raise(m);
  // Each channel has one source, so the chain ends or closes a cycle. The
  // walk goes one source a step and a second pointer one every two steps;
  // on a cycle they meet after the first has woken every channel on it.
  vela_chl* slow = chl;
  vela_chl* c = chl;
  for (unsigned step = 1;; ++step) {
    c = c->source.load(std::memory_order_acquire);
    if (!c || c == chl) break;
    wake_waiter(c);
    if ((step & 1) == 0) slow = slow->source.load(std::memory_order_acquire);
    if (c == slow) break;
  }
  vela_busy_lower(m);
}

int vela_chl_oput_busy(vela_chl* chl) {
  if (!vela_list_head_acquire(&chl->dsts)) return 0;
  const bool outer = tl_busy_walk == 0;
  if (outer) tl_busy_walk = g_busy_walks.fetch_add(1, std::memory_order_relaxed) + 1;
  if (chl->busy_walk.load(std::memory_order_relaxed) == tl_busy_walk) return 0;  // met again
  const uint64_t mark = chl->busy_walk.exchange(tl_busy_walk, std::memory_order_relaxed);
  vela_module* m = chl->inst->module;
  vela_busy_raise(m);
  int busy = 0;
  for (vela_list_node* n = vela_list_head_acquire(&chl->dsts); n; n = vela_list_next_acquire(n)) {
    vela_chl* d = dst_of(n);
    if (vela_chl_iput_data_ready(d->inst, d, 0) == 1) {
      busy = 1;
      break;
    }
  }
  vela_busy_lower(m);
  chl->busy_walk.store(mark, std::memory_order_relaxed);
  if (outer) tl_busy_walk = 0;
  return busy;
}

void vela_chl_sync_collect(vela_inst* inst, vela_chl* chl, vela_data* data, void*) {
  if (!vela_data_valid(data)) return;
  vela_task_queue* q = inst->queue;
  void* block = q->alloc_fn(sizeof(vela_oput_node));
  if (!block) {
    vela_set_last_err(inst->module, VELA_ERR_NO_MEMORY);
    return;
  }
  auto* node = static_cast<vela_oput_node*>(block);
  *node = vela_oput_node{};
  node->data = data;
  vela_addref_data(data);
  vela_spin_acquire(&chl->oput_lock);
  vela_list_push_tail(&chl->oputs, &node->link);
  vela_spin_release(&chl->oput_lock);
  inst->uncollected.fetch_add(1, std::memory_order_acq_rel);
}

void vela_chl_drop_outputs(vela_chl* chl) {
  vela_inst* inst = chl->inst;
  vela_list dropped{};
  vela_spin_acquire(&chl->oput_lock);
  vela_list_splice_tail(&dropped, &chl->oputs);
  vela_spin_release(&chl->oput_lock);
  for (vela_oput_node* node : VELA_LIST_EACH(&dropped, vela_oput_node, link)) {
    vela_release_data(node->data);
    inst->uncollected.fetch_sub(1, std::memory_order_acq_rel);
    inst->queue->free_fn(node);
  }
}

void vela_chl_remove_links(vela_chl* chl) {
  if (vela_chl* s = chl->source.load(std::memory_order_relaxed)) remove_dst(s, chl);
  while (vela_chl* d = dst_of(chl->dsts.head)) remove_dst(chl, d);
}

// ------------------------------------------------------------------ links

int vela_chl_link(vela_inst* src_inst, vela_chl* src_chl, vela_inst* dst_inst, vela_chl* dst_chl) {
  if (!vela_inst_valid(src_inst) || !vela_inst_valid(dst_inst)) return VELA_ERR_HANDLE;
  vela_module* m = src_inst->module;
  if (dst_inst->module != m) {
    vela_set_last_err(m, VELA_ERR_NOT_SAME_MODULE);
    return VELA_ERR_NOT_SAME_MODULE;
  }
  // Adding a link needs only the API lock; replacing one unlinks a node that
  // a delivery may be walking, so it takes exclusive entry.
  for (bool exclusive = false;; exclusive = true) {
    if (exclusive) {
      if (!enter_for_links(m)) return VELA_FAILED;
      if (!vela_inst_valid(src_inst) || !vela_inst_valid(dst_inst)) {
        vela_leave_exclusive(m);
        return VELA_ERR_HANDLE;
      }
    } else {
      vela_api_lock(m);
    }
    auto leave = [m, exclusive] { exclusive ? vela_leave_exclusive(m) : vela_api_unlock(m); };
    vela_chl* src = vela_resolve_chl(src_inst, src_chl);
    vela_chl* dst = vela_resolve_chl(dst_inst, dst_chl);
    int r = VELA_OK;
    if (!src || !dst || closing(src) || closing(dst))
      r = VELA_ERR_HANDLE;
    else if (src == dst)
      r = VELA_ERR_PARAMS;
    if (r != VELA_OK) {
      leave();
      vela_set_last_err(m, r);
      return r;
    }
    vela_chl* old = dst->source.load(std::memory_order_relaxed);
    if (old && old != src && !exclusive) {
      leave();
      continue;
    }
    link_pair(src, dst);
    leave();
    return VELA_OK;
  }
}

int vela_chl_duplex_link(vela_inst* a_inst, vela_chl* a_chl, vela_inst* b_inst, vela_chl* b_chl) {
  if (!vela_inst_valid(a_inst) || !vela_inst_valid(b_inst)) return VELA_ERR_HANDLE;
  vela_module* m = a_inst->module;
  if (b_inst->module != m) {
    vela_set_last_err(m, VELA_ERR_NOT_SAME_MODULE);
    return VELA_ERR_NOT_SAME_MODULE;
  }
  // Both links under one exclusive entry, checked before either is made:
  // no half-made duplex link, and no source lost to a failed second half.
  if (!enter_for_links(m)) return VELA_FAILED;
  int r = VELA_OK;
  vela_chl* a = nullptr;
  vela_chl* b = nullptr;
  if (!vela_inst_valid(a_inst) || !vela_inst_valid(b_inst)) {
    vela_leave_exclusive(m);
    return VELA_ERR_HANDLE;
  }
  a = vela_resolve_chl(a_inst, a_chl);
  b = vela_resolve_chl(b_inst, b_chl);
  if (!a || !b || closing(a) || closing(b))
    r = VELA_ERR_HANDLE;
  else if (a == b)
    r = VELA_ERR_PARAMS;
  if (r == VELA_OK) {
    link_pair(a, b);
    link_pair(b, a);
  }
  vela_leave_exclusive(m);
  if (r != VELA_OK) vela_set_last_err(m, r);
  return r;
}

int vela_chl_unlink(vela_inst* src_inst, vela_chl* src_chl, vela_inst* dst_inst,
                    vela_chl* dst_chl) {
  if (!vela_inst_valid(src_inst) || !vela_inst_valid(dst_inst)) return VELA_ERR_HANDLE;
  vela_module* m = src_inst->module;
  if (dst_inst->module != m) {
    vela_set_last_err(m, VELA_ERR_NOT_SAME_MODULE);
    return VELA_ERR_NOT_SAME_MODULE;
  }
  if (!enter_for_links(m)) return VELA_FAILED;
  int r = VELA_ERR_HANDLE;
  if (vela_inst_valid(src_inst) && vela_inst_valid(dst_inst)) {
    vela_chl* src = vela_resolve_chl(src_inst, src_chl);
    vela_chl* dst = vela_resolve_chl(dst_inst, dst_chl);
    r = src && dst ? unlink_pair(src, dst) : VELA_ERR_HANDLE;
  }
  vela_leave_exclusive(m);
  if (r != VELA_OK) vela_set_last_err(m, r);
  return r;
}

int vela_chl_duplex_unlink(vela_inst* a_inst, vela_chl* a_chl, vela_inst* b_inst, vela_chl* b_chl) {
  if (!vela_inst_valid(a_inst) || !vela_inst_valid(b_inst)) return VELA_ERR_HANDLE;
  vela_module* m = a_inst->module;
  if (b_inst->module != m) {
    vela_set_last_err(m, VELA_ERR_NOT_SAME_MODULE);
    return VELA_ERR_NOT_SAME_MODULE;
  }
  if (!enter_for_links(m)) return VELA_FAILED;
  int r1 = VELA_ERR_HANDLE;
  int r2 = VELA_ERR_HANDLE;
  if (vela_inst_valid(a_inst) && vela_inst_valid(b_inst)) {
    vela_chl* a = vela_resolve_chl(a_inst, a_chl);
    vela_chl* b = vela_resolve_chl(b_inst, b_chl);
    if (a && b) {
      r1 = unlink_pair(a, b);
      r2 = unlink_pair(b, a);
    }
  }
  vela_leave_exclusive(m);
  const int r = r1 < 0 ? r1 : r2;
  if (r != VELA_OK) vela_set_last_err(m, r);
  return r;
}

int vela_chl_unlink_all(vela_inst* inst, vela_chl* chl) {
  if (!vela_inst_valid(inst)) return VELA_ERR_HANDLE;
  vela_module* m = inst->module;
  if (!enter_for_links(m)) return VELA_FAILED;
  vela_chl* c = vela_inst_valid(inst) ? vela_resolve_chl(inst, chl) : nullptr;
  if (c) vela_chl_remove_links(c);
  vela_leave_exclusive(m);
  if (!c) {
    vela_set_last_err(m, VELA_ERR_HANDLE);
    return VELA_ERR_HANDLE;
  }
  return VELA_OK;
}
