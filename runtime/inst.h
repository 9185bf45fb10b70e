// Instances and channels.
#pragma once

#include <atomic>
#include <cstdint>

#include "runtime/queue.h"

// A collected output of a synchronous channel. The list owns its nodes, so
// one buffer can sit in any number of lists at once.
struct vela_oput_node {
  vela_data* data;
  vela_list_node link;
};

struct vela_chl {
  vela_inst* inst;
  intptr_t chl_param;        // 0 for the built-in channel
  vela_list_node inst_link;  // the owner's extra-channel list
  uint32_t tag;
  uint32_t magic;
  std::atomic<int32_t> waiting;     // a caller of vela_chl_iput_data_ready waits on event
  std::atomic<uint64_t> busy_walk;  // the vela_chl_oput_busy walk that is in it (flow.cc)
  vela_plat_event event;
  int32_t sync;
  vela_oput_cb oput_cb;
  vela_evnt_cb evnt_cb;
  void* user;
  // Links change under the API lock; removals only under exclusive entry.
  // Walkers (deliveries, events, readiness) hold only a busy count, so
  // appends publish (vela_list_push_tail_publish) and walkers read with
  // acquire loads.
  std::atomic<vela_chl*> source;
  vela_list_node src_link;  // the source's destination list
  vela_list dsts;
  vela_spin_lock oput_lock;  // the synchronous output list
  vela_list oputs;           // of vela_oput_node
};

struct vela_inst {
  vela_module* module;
  vela_chl* channel;  // the built-in channel below
  vela_list chls;     // extra channels
  void* state;        // the module's private state, set by create_inst
  std::atomic<int32_t> closing;
  uint32_t tag;
  uint32_t magic;
  vela_task_queue* queue;
  vela_module_type* type;
  vela_chl chl;
  // While above 0 no ready test and no run of its tasks is in progress or
  // starts. Sequentially consistent: pairs with the threads' serving words.
  std::atomic<int32_t> reconf;
  std::atomic<int32_t> uncollected;  // outputs waiting in its synchronous lists
  vela_list_node link;               // the queue's instance list
};

// A caller starts and ends its wait for input on c (vela_chl_iput_data_ready):
// the runtime object counts the channels waited on.
inline void vela_chl_wait_begin(vela_chl* c) {
  c->inst->module->waiters.fetch_add(1, std::memory_order_seq_cst);
  c->waiting.store(1, std::memory_order_release);
}
inline void vela_chl_wait_end(vela_chl* c) {
  c->waiting.store(0, std::memory_order_release);
  c->inst->module->waiters.fetch_sub(1, std::memory_order_seq_cst);
}

inline bool vela_inst_valid(const vela_inst* i) {
  return i && i->tag == VELA_TAG_INST && i->magic == VELA_MAGIC;
}
inline bool vela_chl_valid(const vela_chl* c) {
  return c && c->tag == VELA_TAG_CHL && c->magic == VELA_MAGIC;
}

// The uncollected-output limit of an instance.
constexpr int32_t VELA_MAX_UNCOLLECTED = 1024;

// Resolves a host's channel argument: NULL is the built-in channel; a given
// channel must be valid and belong to inst. NULL when refused.
inline vela_chl* vela_resolve_chl(vela_inst* inst, vela_chl* chl) {
  if (!chl) return &inst->chl;
  if (!vela_chl_valid(chl) || chl->inst != inst) return nullptr;
  return chl;
}

// Destroys inst and takes it out of its queue's instance list once it is
// done; the caller holds exclusive entry, which the waits give up meanwhile.
void vela_inst_destroy_exclusive(vela_inst* inst);

// Removes every link of chl (its source and its destinations); exclusive
// entry held.
void vela_chl_remove_links(vela_chl* chl);
// Releases every uncollected output of chl.
void vela_chl_drop_outputs(vela_chl* chl);
