// Module services: memory through the instance, the post-once latch and
// input queues that own their nodes.
#include "runtime/module_services.h"

#include <cstring>

// The block is cleared only after a successful allocation, so a failed one comes back as NULL with
// no last error stored here.
void* vela_inst_alloc(vela_inst* inst, size_t size) {
  void* p = inst->queue->alloc_fn(size);
  if (p) std::memset(p, 0, size);
  return p;
}

void vela_inst_free(vela_inst* inst, void* block) {
  if (block) inst->queue->free_fn(block);
}

int vela_latch_post(vela_post_latch* latch, vela_inst* inst, int task_index, int slice_count,
                    void* arg, int scratch_bytes) {
  int32_t expected = 0;
  // Of several concurrent callers one moves the latch from 0 to 1 and posts; the others return
  // VELA_OK and their slice count, arg and scratch size are dropped.
  if (!latch->posted.compare_exchange_strong(expected, 1, std::memory_order_seq_cst)) return VELA_OK;
  const int r = vela_inst_post_task(inst, task_index, slice_count, arg, scratch_bytes);
  // Without a task no done will run to clear the latch, so a failed post must clear it, or later
  // calls would report success with nothing queued.
  if (r < 0) latch->posted.store(0, std::memory_order_seq_cst);
  return r;
}

int vela_latch_done(vela_post_latch* latch, vela_inst* inst, vela_latch_has_work_fn has_work,
                    int task_index, int slice_count, void* arg, int scratch_bytes) {
  latch->posted.store(0, std::memory_order_seq_cst);
  // A task cancelled by destruction leaves its input to destroy_inst.
  if (inst->closing.load(std::memory_order_seq_cst) || !has_work(inst)) return VELA_OK;
  return vela_latch_post(latch, inst, task_index, slice_count, arg, scratch_bytes);
}

namespace {

vela_data_node* node_of(vela_list_node* n) {
  return VELA_LIST_ELEM(n, vela_data_node, link);
}

}  // namespace

int vela_fifo_push(vela_inst* inst, vela_data_fifo* fifo, vela_data* data, int32_t holder_word) {
  vela_spin_acquire(&fifo->lock);
  vela_data_node* node = node_of(vela_list_pop_head(&fifo->spare));
  // The popped node now belongs to this call alone, so allocation and filling need no lock.
  vela_spin_release(&fifo->lock);
  if (!node) {
    node = static_cast<vela_data_node*>(vela_inst_alloc(inst, sizeof(vela_data_node)));
    if (!node) return VELA_ERR_NO_MEMORY;
  }
  // The reference is taken before the node is linked, because a consumer may pop the buffer and
  // release it as soon as the lock is free.
  vela_addref_data(data);
  node->data = data;
  node->holder_word = holder_word;
  vela_spin_guard g(&fifo->lock);
  vela_list_push_tail(&fifo->queued, &node->link);
  return VELA_OK;
}

vela_data* vela_fifo_pop(vela_data_fifo* fifo, int32_t* holder_word) {
  vela_spin_guard g(&fifo->lock);
  vela_data_node* node = node_of(vela_list_pop_head(&fifo->queued));
  if (!node) return nullptr;
  if (holder_word) *holder_word = node->holder_word;
  vela_data* data = node->data;
  node->data = nullptr;
  // The node goes to the head of the spare list, where the next push looks first. The reference
  // moves to the caller, hence no release here.
  vela_list_push_head(&fifo->spare, &node->link);
  return data;
}

int32_t vela_fifo_count(vela_data_fifo* fifo) {
  vela_spin_guard g(&fifo->lock);
  return fifo->queued.count;
}

void vela_fifo_clear(vela_inst* inst, vela_data_fifo* fifo) {
  // Both lists are detached under the lock and emptied after it is dropped, so releasing buffers
  // and freeing nodes never runs with the spin lock held.
  vela_list queued{};
  vela_list spare{};
  vela_spin_acquire(&fifo->lock);
  vela_list_splice_tail(&queued, &fifo->queued);
  vela_list_splice_tail(&spare, &fifo->spare);
  vela_spin_release(&fifo->lock);
  for (vela_data_node* node : VELA_LIST_EACH(&queued, vela_data_node, link)) {
    vela_release_data(node->data);
    vela_inst_free(inst, node);
  }
  for (vela_data_node* node : VELA_LIST_EACH(&spare, vela_data_node, link))
    vela_inst_free(inst, node);
}
