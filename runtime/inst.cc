// Instances and channels: creation, reconfiguration, destruction and the two
// idle tests.
#include "runtime/inst.h"

#include <cstring>
#include <new>
#include <vector>

#include "runtime/module_services.h"

namespace {

void init_chl(vela_chl* c, vela_inst* inst, intptr_t param, bool sync, vela_oput_cb oput_cb,
              vela_evnt_cb evnt_cb, void* user) {
  c->inst = inst;
  c->chl_param = param;
  c->tag = VELA_TAG_CHL;
  c->magic = VELA_MAGIC;
  c->sync = sync ? 1 : 0;
  c->oput_cb = sync ? vela_chl_sync_collect : oput_cb;
  c->evnt_cb = evnt_cb;
  c->user = user;
}

void free_inst(vela_inst* inst) {
  vela_free_fn free_fn = inst->queue->free_fn;
  vela_clear_tag(&inst->tag);
  vela_clear_tag(&inst->chl.tag);
  vela_plat_event_destroy(&inst->chl.event);
  inst->~vela_inst();
  free_fn(inst);
}

void free_chl(vela_inst* inst, vela_chl* c) {
  vela_clear_tag(&c->tag);
  vela_plat_event_destroy(&c->event);
  c->~vela_chl();
  inst->queue->free_fn(c);
}

// Reconfiguration of inst with the API lock held (not exclusive).
void reconf_begin(vela_inst* inst) {
  inst->reconf.fetch_add(1, std::memory_order_seq_cst);
  vela_queue_wait_unused(inst->queue, inst, false);
}
void reconf_end(vela_inst* inst) {
  if (inst->reconf.fetch_sub(1, std::memory_order_seq_cst) == 1) vela_queue_reconf_ended(inst->queue);
}

// Runs a module's modify operation on inst with the API lock held (released
// on return): no ready test or run of inst overlaps it, and a local error
// comes back re-based and stored.
template <class Op>
int reconf_call(vela_module* m, vela_inst* inst, Op op) {
  reconf_begin(inst);
  vela_busy_call_begin(m);
  int r = op();
  vela_busy_call_end(m);
  reconf_end(inst);
  vela_api_unlock(m);
  if (r < 0) {
    r = vela_rebase(inst->type, r);
    vela_set_last_err(m, r);
  }
  return r;
}

// Closing an instance whose tasks may exist: no task can be posted after
// this, none runs, and those left are cancelled with done. Exclusive entry
// held when exclusive, else the API lock.
void quiesce(vela_inst* inst, bool exclusive) {
  inst->closing.store(1, std::memory_order_seq_cst);
  inst->reconf.fetch_add(1, std::memory_order_seq_cst);
  vela_queue_wait_unused(inst->queue, inst, exclusive);
  vela_queue_cancel_inst_tasks(inst->queue, inst);
}

vela_inst* create_inst(const char* type_name, vela_task_queue* q, vela_params* params, bool sync,
                       vela_oput_cb oput_cb, vela_evnt_cb evnt_cb, void* user) {
  if (!vela_queue_valid(q)) return nullptr;
  vela_module* m = q->module;
  if (!type_name) {
    vela_set_last_err(m, VELA_ERR_PARAMS);
    return nullptr;
  }
  vela_api_lock(m);
  vela_module_type* type = vela_find_module_type(m, type_name);
  if (!type) {
    vela_api_unlock(m);
    vela_set_last_err(m, VELA_ERR_NOT_EXIST);
    return nullptr;
  }
  void* block = q->alloc_fn(sizeof(vela_inst));
  if (!block) {
    vela_api_unlock(m);
    vela_set_last_err(m, VELA_ERR_NO_MEMORY);
    return nullptr;
  }
  std::memset(block, 0, sizeof(vela_inst));
  auto* inst = new (block) vela_inst();
  inst->module = m;
  inst->channel = &inst->chl;
  inst->queue = q;
  inst->type = type;
  inst->tag = VELA_TAG_INST;
  inst->magic = VELA_MAGIC;
  init_chl(&inst->chl, inst, 0, sync, oput_cb, evnt_cb, user);
  if (vela_plat_event_init(&inst->chl.event) != 0) {
    inst->~vela_inst();
    q->free_fn(block);
    vela_api_unlock(m);
    vela_set_last_err(m, VELA_ERR_CREATE_EVENT);
    return nullptr;
  }
  vela_busy_call_begin(m);
  const int r = type->desc.create_inst(inst, params);
  vela_busy_call_end(m);
  if (r < 0) {
    // Tasks the module posted before it failed must not outlive the record.
    quiesce(inst, false);
    vela_chl_drop_outputs(&inst->chl);
    free_inst(inst);
    vela_api_unlock(m);
    vela_set_last_err(m, vela_rebase(type, r));
    return nullptr;
  }
  vela_queue_link_inst(q, inst);
  vela_api_unlock(m);
  return inst;
}

vela_chl* create_chl(vela_inst* inst, intptr_t chl_param, vela_params* params, bool sync,
                     vela_oput_cb oput_cb, vela_evnt_cb evnt_cb, void* user) {
  if (!vela_inst_valid(inst)) return nullptr;
  vela_module* m = inst->module;
  if (!inst->type->desc.create_chl) {
    vela_set_last_err(m, VELA_ERR_NO_ENTRY);
    return nullptr;
  }
  if (vela_ctx_inside_inst(inst)) {
    vela_set_last_err(m, VELA_FAILED);
    return nullptr;
  }
  vela_api_lock(m);
  reconf_begin(inst);
  int code = VELA_OK;
  vela_chl* c = nullptr;
  if (void* block = inst->queue->alloc_fn(sizeof(vela_chl))) {
    std::memset(block, 0, sizeof(vela_chl));
    c = new (block) vela_chl();
    init_chl(c, inst, chl_param, sync, oput_cb, evnt_cb, user);
    if (vela_plat_event_init(&c->event) != 0) {
      c->~vela_chl();
      inst->queue->free_fn(block);
      c = nullptr;
      code = VELA_ERR_CREATE_EVENT;
    }
  } else {
    code = VELA_ERR_NO_MEMORY;
  }
  if (c) {
    vela_busy_call_begin(m);
    const int r = inst->type->desc.create_chl(c, params);
    vela_busy_call_end(m);
    if (r < 0) {
      vela_chl_drop_outputs(c);
      free_chl(inst, c);
      c = nullptr;
      code = vela_rebase(inst->type, r);
    } else {
      vela_list_push_tail(&inst->chls, &c->inst_link);
    }
  }
  reconf_end(inst);
  vela_api_unlock(m);
  if (!c) vela_set_last_err(m, code);
  return c;
}

bool is_extra_chl(const vela_inst* inst, const vela_chl* c) {
  return c && c != &inst->chl && vela_chl_valid(c) && c->inst == inst;
}

// Exclusive entry held; c is an extra channel of inst.
void destroy_chl_exclusive(vela_inst* inst, vela_chl* c) {
  vela_module* m = inst->module;
  // The waits below give up exclusive entry: from here the handle is dead to
  // other callers (no second destroy, no new link), while the channel stays
  // listed so that destroying its instance waits for this.
  vela_clear_tag(&c->tag);
  inst->reconf.fetch_add(1, std::memory_order_seq_cst);
  vela_chl_remove_links(c);
  vela_chl_drop_outputs(c);
  vela_queue_wait_unused(inst->queue, inst, true);
  if (inst->type->desc.destroy_chl) {
    vela_busy_call_begin(m);
    inst->type->desc.destroy_chl(c);
    vela_busy_call_end(m);
  }
  // Outputs a running slice collected after the first release.
  vela_chl_drop_outputs(c);
  vela_list_unlink(&inst->chls, &c->inst_link);
  free_chl(inst, c);
  if (inst->reconf.fetch_sub(1, std::memory_order_seq_cst) == 1) vela_queue_reconf_ended(inst->queue);
}

// The busy test of one instance; API lock held.
int busy_answer(vela_inst* inst) { return vela_queue_inst_busy(inst->queue, inst) ? 2 : 0; }

// Downstream walk toward other; API lock held, so no link changes meanwhile.
class link_walk {
 public:
  explicit link_walk(vela_inst* other) : other_(other) {}

  int walk(vela_inst* x) {
    if (x == other_) return busy_answer(x);
    for (vela_inst* v : visited_) {
      if (v == x) return -1;
    }
    visited_.push_back(x);
    const int r = walk_chl(&x->chl);
    if (r == 2) return 2;
    if (r == 0) return busy_answer(x);
    for (vela_chl* c : VELA_LIST_EACH(&x->chls, vela_chl, inst_link)) {
      const int rc = walk_chl(c);
      if (rc == 2) return 2;
      if (rc == 0) return busy_answer(x);
    }
    return -1;
  }

 private:
  int walk_chl(vela_chl* c) {
    for (vela_chl* d : VELA_LIST_EACH(&c->dsts, vela_chl, src_link)) {
      const int r = walk(d->inst);
      if (r == 0 || r == 2) return r;
    }
    return -1;
  }

  vela_inst* other_;
  // One set per walk: instances already walked are not walked again, which
  // ends every cycle and keeps the walk linear in the size of the graph.
  std::vector<vela_inst*> visited_;
};

}  // namespace

// ------------------------------------------------------------------ instances

vela_inst* vela_create_inst(const char* type_name, vela_task_queue* q, vela_params* params) {
  return create_inst(type_name, q, params, false, nullptr, nullptr, nullptr);
}

vela_inst* vela_create_inst_ex(const char* type_name, vela_task_queue* q, vela_params* params,
                               vela_oput_cb oput_cb, vela_evnt_cb evnt_cb, void* user) {
  return create_inst(type_name, q, params, false, oput_cb, evnt_cb, user);
}

vela_inst* vela_create_inst_sync(const char* type_name, vela_task_queue* q, vela_params* params) {
  return create_inst(type_name, q, params, true, nullptr, nullptr, nullptr);
}

void vela_inst_destroy_exclusive(vela_inst* inst) {
  vela_task_queue* q = inst->queue;
  vela_module* m = inst->module;
  inst->closing.store(1, std::memory_order_seq_cst);
  inst->reconf.fetch_add(1, std::memory_order_seq_cst);
  while (q->sched_flag.load(std::memory_order_seq_cst) != 0) vela_exclusive_wait(m);
  vela_chl_remove_links(&inst->chl);
  vela_chl_drop_outputs(&inst->chl);
  while (vela_chl* c = VELA_LIST_ELEM(inst->chls.head, vela_chl, inst_link)) {
    if (!vela_chl_valid(c)) {
      // Another caller is destroying it; it unlinks and frees it.
      vela_exclusive_wait(m);
      continue;
    }
    destroy_chl_exclusive(inst, c);
  }
  vela_queue_wait_unused(q, inst, true);
  vela_queue_cancel_inst_tasks(q, inst);
  if (inst->type->desc.destroy_inst) {
    vela_busy_call_begin(m);
    inst->type->desc.destroy_inst(inst);
    vela_busy_call_end(m);
  }
  // Outputs a slice collected while destruction waited for it.
  vela_chl_drop_outputs(&inst->chl);
  // Listed until here: a queue destroy meanwhile waits for this one.
  vela_queue_unlink_inst(q, inst);
  free_inst(inst);
}

int vela_destroy_inst(vela_inst* inst) {
  if (!vela_inst_valid(inst)) return VELA_ERR_HANDLE;
  vela_module* m = inst->module;
  if (vela_ctx_inside_inst(inst) || vela_current_ctx().busy_depth > 0) {
    vela_set_last_err(m, VELA_FAILED);
    return VELA_FAILED;
  }
  vela_enter_exclusive(m);
  // Closing: another caller is destroying it and waits for its tasks.
  if (!vela_inst_valid(inst) || inst->closing.load(std::memory_order_seq_cst)) {
    vela_leave_exclusive(m);
    return VELA_ERR_HANDLE;
  }
  vela_inst_destroy_exclusive(inst);
  vela_leave_exclusive(m);
  return VELA_OK;
}

int vela_modify_inst(vela_inst* inst, vela_params* params) {
  if (!vela_inst_valid(inst)) return VELA_ERR_HANDLE;
  vela_module* m = inst->module;
  const vela_modify_inst_fn modify = inst->type->desc.modify_inst;
  if (!modify) {
    vela_set_last_err(m, VELA_ERR_NO_ENTRY);
    return VELA_ERR_NO_ENTRY;
  }
  if (vela_ctx_inside_inst(inst)) {
    vela_set_last_err(m, VELA_FAILED);
    return VELA_FAILED;
  }
  vela_api_lock(m);
  return reconf_call(m, inst, [&] { return modify(inst, params); });
}

int vela_inst_is_idle(vela_inst* inst) {
  if (!vela_inst_valid(inst)) return VELA_ERR_HANDLE;
  vela_module* m = inst->module;
  vela_api_lock(m);
  const int r = busy_answer(inst);
  vela_api_unlock(m);
  return r;
}

int vela_inst_link_is_idle(vela_inst* inst, vela_inst* other) {
  if (!vela_inst_valid(inst) || !vela_inst_valid(other)) return VELA_ERR_HANDLE;
  vela_module* m = inst->module;
  vela_api_lock(m);
  const int r = link_walk(other).walk(inst);
  vela_api_unlock(m);
  return r;
}

// ------------------------------------------------------------------ extra channels

vela_chl* vela_inst_create_chl(vela_inst* inst, intptr_t chl_param, vela_params* params) {
  return create_chl(inst, chl_param, params, false, nullptr, nullptr, nullptr);
}

vela_chl* vela_inst_create_chl_ex(vela_inst* inst, intptr_t chl_param, vela_params* params,
                                  vela_oput_cb oput_cb, vela_evnt_cb evnt_cb, void* user) {
  return create_chl(inst, chl_param, params, false, oput_cb, evnt_cb, user);
}

vela_chl* vela_inst_create_chl_sync(vela_inst* inst, intptr_t chl_param, vela_params* params) {
  return create_chl(inst, chl_param, params, true, nullptr, nullptr, nullptr);
}

int vela_inst_destroy_chl(vela_inst* inst, vela_chl* chl) {
  if (!vela_inst_valid(inst)) return VELA_ERR_HANDLE;
  vela_module* m = inst->module;
  if (vela_ctx_inside_inst(inst) || vela_current_ctx().busy_depth > 0) {
    vela_set_last_err(m, VELA_FAILED);
    return VELA_FAILED;
  }
  vela_enter_exclusive(m);
  if (!vela_inst_valid(inst) || !is_extra_chl(inst, chl)) {
    vela_leave_exclusive(m);
    vela_set_last_err(m, VELA_ERR_HANDLE);
    return VELA_ERR_HANDLE;
  }
  destroy_chl_exclusive(inst, chl);
  vela_leave_exclusive(m);
  return VELA_OK;
}

int vela_inst_modify_chl(vela_inst* inst, vela_chl* chl, vela_params* params) {
  if (!vela_inst_valid(inst)) return VELA_ERR_HANDLE;
  vela_module* m = inst->module;
  vela_api_lock(m);
  if (!is_extra_chl(inst, chl)) {
    vela_api_unlock(m);
    vela_set_last_err(m, VELA_ERR_HANDLE);
    return VELA_ERR_HANDLE;
  }
  const vela_modify_chl_fn modify = inst->type->desc.modify_chl;
  if (!modify) {
    vela_api_unlock(m);
    vela_set_last_err(m, VELA_ERR_NO_ENTRY);
    return VELA_ERR_NO_ENTRY;
  }
  if (vela_ctx_inside_inst(inst)) {
    vela_api_unlock(m);
    vela_set_last_err(m, VELA_FAILED);
    return VELA_FAILED;
  }
  return reconf_call(m, inst, [&] { return modify(chl, params); });
}
