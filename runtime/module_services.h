// What a module may call of the runtime, and what it may read of the
// runtime's records. Modules include this header (and nothing else of the
// runtime besides runtime/runtime.h for the module contract).
//
// Readable fields: vela_inst::module, ::channel, ::state (the module's own
// word), ::queue with vela_task_queue::alloc_fn/free_fn and ::thread_count
// (includes the queue's caller record: above 1 means worker threads exist);
// vela_chl::inst; vela_task::inst, ::index, ::slice_count, ::arg,
// ::scratch_bytes; vela_task_slice::task, ::index, ::scratch.
//
// None of these services checks handles: a module passes its own instance
// and channel. None may be called with a module's spin lock held across a
// call that can reach another module (oput_data, oput_evnt, oput_busy).
#pragma once

#include <atomic>
#include <cstdint>

#include "runtime/inst.h"
#include "runtime/queue.h"
#include "runtime/runtime.h"

// ------------------------------------------------------------------ tasks

// Queues a task of type task_index for inst. It runs once the type's ready
// test answers 0, as up to slice_count slices (0 or less: one slice), each
// with a 64-byte-aligned scratch buffer of at least scratch_bytes on the
// running thread; done then sees the number of slices that ran. Any thread,
// also from inside the module's own operations. 0; VELA_ERR_NOT_EXIST (the
// instance is being destroyed, or no such task type is registered);
// VELA_ERR_NO_MEMORY. Failures are stored as last error.
int vela_inst_post_task(vela_inst* inst, int task_index, int slice_count, void* arg,
                        int scratch_bytes);

// ------------------------------------------------------------------ memory

// Zeroed memory through the instance's queue allocator; NULL when it fails.
void* vela_inst_alloc(vela_inst* inst, size_t size);
// Frees memory of vela_inst_alloc (NULL is ignored).
void vela_inst_free(vela_inst* inst, void* block);

// ------------------------------------------------------------------ flow

// Emits one output of chl: the channel's output callback first, then
// vela_chl_iput_data of every destination in link order (refusals are
// ignored). The caller keeps its reference and releases it afterwards.
void vela_chl_oput_data(vela_chl* chl, vela_data* data);

// Sends a named event: the channel's event callback, then one link up to the
// source's module. name stays owned by the caller.
void vela_chl_oput_evnt(vela_chl* chl, const char* name);

// Input may come again: wakes a caller waiting in vela_chl_iput_data_ready
// on chl and on every channel up its chain of sources (ends on cycles).
void vela_chl_signal_ready(vela_chl* chl);

// 1 when a destination's module answers busy to an input-ready test, else 0
// (also for errors, and for a channel met again on a cycle of links).
int vela_chl_oput_busy(vela_chl* chl);

// The output callback of synchronous channels: takes a reference and queues
// the buffer for vela_chl_sync_oput_data.
void vela_chl_sync_collect(vela_inst* inst, vela_chl* chl, vela_data* data, void* user);

// Where a module would clear the processor's MMX state before host code
// runs. No kernel of this library uses MMX registers (SIMD is XMM only), so
// there is nothing to clear; the call marks the place.
inline void vela_clear_fpu_state() {}

// ------------------------------------------------------------------ post-once latch

// Keeps exactly one task posted while a module has queued input, so that no
// input is stranded without a task and no second task is posted for it.
//
// Producer (e.g. iput_data): queue the input under the module's lock, release
// the lock, then vela_latch_post. Consumer: the task's done calls
// vela_latch_done, which clears the latch and then asks has_work (which looks
// at the queue under the module's lock) and posts again when work is left.
// Either the producer's post finds the latch clear, or the consumer's check
// after clearing finds the input: nothing is stranded.
struct vela_post_latch {
  std::atomic<int32_t> posted{0};
};

// Posts the task unless the latch says one is posted (compare-and-swap 0->1).
// 0 when posted or already posted; a failing post clears the latch again and
// returns its code.
int vela_latch_post(vela_post_latch* latch, vela_inst* inst, int task_index, int slice_count,
                    void* arg, int scratch_bytes);

using vela_latch_has_work_fn = bool (*)(vela_inst* inst);
// From the task's done: clears the latch, then posts again when has_work
// says input is queued (not once the instance is being destroyed: its
// destroy_inst releases what is left). 0 or the post's code.
int vela_latch_done(vela_post_latch* latch, vela_inst* inst, vela_latch_has_work_fn has_work,
                    int task_index, int slice_count, void* arg, int scratch_bytes);

// ------------------------------------------------------------------ input queues

// A module's input queue of buffers. The queue owns its nodes (from the
// instance's allocator), so one buffer can wait in any number of queues; the
// per-holder word lives in the node. A module uses these, never the queue
// links inside vela_data.
struct vela_data_node {
  vela_data* data;
  int32_t holder_word;
  vela_list_node link;
};
struct vela_data_fifo {
  vela_spin_lock lock;
  vela_list queued;  // of vela_data_node, oldest first
  vela_list spare;   // recycled nodes
};

// Appends data (taking a reference) with holder_word. 0 or VELA_ERR_NO_MEMORY.
int vela_fifo_push(vela_inst* inst, vela_data_fifo* fifo, vela_data* data, int32_t holder_word);
// Takes the oldest buffer (its reference passes to the caller), or NULL.
// holder_word may be NULL.
vela_data* vela_fifo_pop(vela_data_fifo* fifo, int32_t* holder_word);
// Buffers now queued.
int32_t vela_fifo_count(vela_data_fifo* fifo);
// Releases every queued buffer and frees every node (instance destruction).
void vela_fifo_clear(vela_inst* inst, vela_data_fifo* fifo);
