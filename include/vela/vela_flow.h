/* vela: task queues, worker threads, instances, channels, data and event
 * flow, and links. Included by vela/vela.h.
 *
 * A host creates task queues and worker threads on them, instances of
 * registered module types on a queue, and links between the instances'
 * channels; then it pushes buffers and events into the graph and takes
 * results from output callbacks or from synchronous output lists.
 *
 * Re-entrance: destroying a thread, a queue or an instance, and modifying an
 * instance, from inside one of the tasks involved (or from a host callback
 * that runs inside such a task) would wait forever for itself. Those calls
 * detect it, store and return VELA_FAILED and change nothing. */
#ifndef VELA_VELA_FLOW_H
#define VELA_VELA_FLOW_H

#include "vela/vela.h"

VELA_EXTERN_C_BEGIN

/* A task queue with its worker threads and its instances. */
typedef struct vela_task_queue vela_task_queue;
/* A worker thread of a task queue. */
typedef struct vela_thread vela_thread;
/* An instance of a module type on a task queue: one node of a graph. */
typedef struct vela_inst vela_inst;
/* A channel of an instance; every instance has one built-in channel. */
typedef struct vela_chl vela_chl;

/* Output callback: called for every output of the channel, on the thread that
 * produced it (usually a worker). The buffer stays owned by the caller; a
 * callback that keeps it takes a reference with vela_addref_data. */
typedef void (*vela_oput_cb)(vela_inst* inst, vela_chl* chl, vela_data* data, void* user);
/* Event callback: called for every named event the module raises on the
 * channel; params may be NULL and stays owned by the caller. */
typedef void (*vela_evnt_cb)(vela_inst* inst, vela_chl* chl, const char* name,
                             vela_params* params, void* user);

/* ------------------------------------------------------------ task queues */

/* Creates a task queue without worker threads. alloc_fn and free_fn (each may
 * be NULL: the runtime object's) serve the queue, its instances, channels and
 * task records and every allocation modules make through its instances;
 * they are called from any thread, workers included.
 * Returns NULL for a bad runtime object (nothing stored), or NULL with last
 * error VELA_ERR_NO_MEMORY or VELA_ERR_CREATE_EVENT. The runtime object owns
 * the queue; vela_destroy_module destroys it. */
VELA_API vela_task_queue* vela_create_task_queue(vela_module* module, vela_alloc_fn alloc_fn,
                                                 vela_free_fn free_fn);

/* Stops and destroys the queue's threads, then destroys its instances, then
 * the queue. 0, VELA_ERR_HANDLE, or VELA_FAILED (stored) when called from a
 * task of this queue. */
VELA_API int vela_destroy_task_queue(vela_task_queue* queue);

/* Starts a worker thread on the queue, with a 128 KiB stack.
 * cpu_index: -1 (any processor) or a processor index; the thread is bound to
 *   processor cpu_index mod 32.
 * priority: 0 or less: default; 1: highest; 2..255: time critical; 256 and
 *   above: the level priority - 256 (0 normal, 1 above normal, 2 highest,
 *   15 time critical; other values leave the default). Priority and
 *   affinity are applied best effort.
 * alloc_fn, free_fn: serve the thread record and its scratch buffer (NULL:
 *   the queue's).
 * Returns NULL for a bad queue (nothing stored), NULL with last error
 * VELA_ERR_NO_MEMORY, or NULL with nothing stored when the system refuses the
 * thread. The queue owns the thread. */
VELA_API vela_thread* vela_create_thread(vela_task_queue* queue, int cpu_index, int priority,
                                         vela_alloc_fn alloc_fn, vela_free_fn free_fn);

/* Asks the thread to stop, waits until it has finished the slice it runs and
 * left its loop (an idle worker notices within 10 ms), and frees it.
 * 0, VELA_ERR_HANDLE, or VELA_FAILED (stored) when called on the calling
 * worker itself. */
VELA_API int vela_destroy_thread(vela_thread* thread);

/* ------------------------------------------------------------ instances */

/* Creates an instance of the module type type_name on queue; params may be
 * NULL (all defaults) and stays owned by the caller. Outputs of the built-in
 * channel reach only linked channels. NULL for a bad queue (nothing stored);
 * NULL with last error VELA_ERR_PARAMS (NULL name), VELA_ERR_NOT_EXIST
 * (unknown type), VELA_ERR_NO_MEMORY, or the module's re-based code. */
VELA_API vela_inst* vela_create_inst(const char* type_name, vela_task_queue* queue,
                                     vela_params* params);

/* As vela_create_inst; the built-in channel calls oput_cb and evnt_cb (each
 * may be NULL) with user. */
VELA_API vela_inst* vela_create_inst_ex(const char* type_name, vela_task_queue* queue,
                                        vela_params* params, vela_oput_cb oput_cb,
                                        vela_evnt_cb evnt_cb, void* user);

/* As vela_create_inst; the built-in channel collects its outputs for
 * vela_chl_sync_oput_data. */
VELA_API vela_inst* vela_create_inst_sync(const char* type_name, vela_task_queue* queue,
                                          vela_params* params);

/* Waits until no task of the instance runs, cancels its pending tasks,
 * removes its links, releases its uncollected outputs and destroys it.
 * 0, VELA_ERR_HANDLE (also while another caller is destroying it), or
 * VELA_FAILED (stored) when called from a task or callback of this instance
 * or from a ready test of its queue. */
VELA_API int vela_destroy_inst(vela_inst* inst);

/* Reconfigures the instance with params while none of its tasks runs (other
 * instances keep running). The module's result (re-based when negative, and
 * stored), VELA_ERR_NO_ENTRY when the module cannot be modified,
 * VELA_ERR_HANDLE, or VELA_FAILED (stored) when called from inside a task of
 * the instance. */
VELA_API int vela_modify_inst(vela_inst* inst, vela_params* params);

/* 0 when no task of the instance is pending, runnable or running; 2 when one
 * is; VELA_ERR_HANDLE. */
VELA_API int vela_inst_is_idle(vela_inst* inst);

/* Walks downstream from inst toward other along the first path found:
 * 0 when other is reachable and every instance on that path (both ends
 * included) is idle, 2 when one of them is busy, -1 when other cannot be
 * reached, VELA_ERR_HANDLE. */
VELA_API int vela_inst_link_is_idle(vela_inst* inst, vela_inst* other);

/* ------------------------------------------------------------ extra channels */

/* Further channels of an instance, made by the module's channel operations.
 * chl_param is handed to the module. NULL with last error VELA_ERR_NO_ENTRY
 * when the module offers none (no built-in module does), VELA_ERR_NO_MEMORY,
 * or the module's re-based code; NULL for a bad instance. */
VELA_API vela_chl* vela_inst_create_chl(vela_inst* inst, intptr_t chl_param, vela_params* params);
VELA_API vela_chl* vela_inst_create_chl_ex(vela_inst* inst, intptr_t chl_param,
                                           vela_params* params, vela_oput_cb oput_cb,
                                           vela_evnt_cb evnt_cb, void* user);
VELA_API vela_chl* vela_inst_create_chl_sync(vela_inst* inst, intptr_t chl_param,
                                             vela_params* params);

/* Destroys an extra channel. 0; VELA_ERR_HANDLE (stored for a bad channel)
 * for NULL, the built-in channel, a channel of another instance or one that
 * is being destroyed (its handle is dead from the start of the destroy). */
VELA_API int vela_inst_destroy_chl(vela_inst* inst, vela_chl* chl);

/* Reconfigures an extra channel. The module's result (re-based), or
 * VELA_ERR_NO_ENTRY, or VELA_ERR_HANDLE for NULL, the built-in channel or a
 * foreign channel. */
VELA_API int vela_inst_modify_chl(vela_inst* inst, vela_chl* chl, vela_params* params);

/* ------------------------------------------------------------ data and events
 * In the calls below a chl of NULL means the instance's built-in channel; a
 * given channel must belong to inst (else VELA_ERR_HANDLE, stored). */

/* 0 when the channel's module takes input now, 1 when it is busy, or a
 * negative (re-based) code; VELA_ERR_NO_ENTRY without the operation. With
 * wait non-zero, a busy answer first waits up to 10 ms for the module to
 * signal readiness; it still returns 1 and the caller asks again. */
VELA_API int vela_chl_iput_data_ready(vela_inst* inst, vela_chl* chl, int wait);

/* Hands data to the channel's module. The caller keeps its reference. The
 * module's result (re-based when negative); VELA_ERR_NO_ENTRY without the
 * operation; VELA_ERR_OUTPUT_FULL (not stored) while the instance holds 1024
 * uncollected synchronous outputs. */
VELA_API int vela_chl_iput_data(vela_inst* inst, vela_chl* chl, vela_data* data);

/* The oldest collected output of a synchronous channel; the caller owns one
 * reference and releases it. When none is there yet, waits while the queue
 * has runnable or running work (on a queue without worker threads, runs that
 * work in the calling thread). NULL when the channel is not synchronous, or
 * when the queue ran idle without an output. */
VELA_API vela_data* vela_chl_sync_oput_data(vela_inst* inst, vela_chl* chl);

/* Hands a named event to the channel's module; params may be NULL and stays
 * owned by the caller. The module's result (re-based), or VELA_ERR_NO_ENTRY. */
VELA_API int vela_chl_iput_evnt(vela_inst* inst, vela_chl* chl, const char* name,
                                vela_params* params);

/* ------------------------------------------------------------ links */

/* Makes src the source of dst: every output of src goes on to dst, after
 * src's output callback, in link order. A dst that had another source loses
 * that link. 0; VELA_ERR_HANDLE (also for an instance being destroyed);
 * VELA_ERR_PARAMS (a channel linked to itself); VELA_ERR_NOT_SAME_MODULE
 * (instances of two runtime objects). */
VELA_API int vela_chl_link(vela_inst* src_inst, vela_chl* src_chl, vela_inst* dst_inst,
                           vela_chl* dst_chl);

/* Links a to b and b to a, both or neither. Results as vela_chl_link. */
VELA_API int vela_chl_duplex_link(vela_inst* a_inst, vela_chl* a_chl, vela_inst* b_inst,
                                  vela_chl* b_chl);

/* Removes the link src -> dst. 0; VELA_ERR_NOT_EXIST when dst's source is not
 * src; VELA_ERR_HANDLE; VELA_ERR_PARAMS. */
VELA_API int vela_chl_unlink(vela_inst* src_inst, vela_chl* src_chl, vela_inst* dst_inst,
                             vela_chl* dst_chl);

/* Removes a -> b and b -> a; the first negative result, else the second. */
VELA_API int vela_chl_duplex_unlink(vela_inst* a_inst, vela_chl* a_chl, vela_inst* b_inst,
                                    vela_chl* b_chl);

/* Removes the channel's source link and every destination link. 0 or
 * VELA_ERR_HANDLE. */
VELA_API int vela_chl_unlink_all(vela_inst* inst, vela_chl* chl);

VELA_EXTERN_C_END

#endif /* VELA_VELA_FLOW_H */
