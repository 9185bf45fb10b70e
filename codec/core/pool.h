// The common pool discipline and the frame-job life cycle: frame jobs and
// their three holds, pictures, slice jobs, reference tables, and destroy.
#pragma once

#include <cstdint>

#include "codec/core/h264_ctx.h"
#include "codec/core/list.h"
#include "codec/core/picture.h"
#include "codec/core/refs.h"

// ---------------------------------------------------------------- discipline
// Under the lock: moves the first free object that satisfies match to the busy
// list and returns it, or nullptr.
template <class Match>
h264_pool_node* h264_pool_take(vela_spin_lock* lock, h264_pool* pool, Match match) {
  vela_spin_guard guard(lock);
  for (h264_pool_node* n : H264_POOL_EACH(&pool->free_list)) {
    if (match(n)) {
      vela_list_unlink(&pool->free_list, &n->link);
      vela_list_push_tail(&pool->busy_list, &n->link);
      return n;
    }
  }
  return nullptr;
}

inline void h264_pool_add_busy(vela_spin_lock* lock, h264_pool* pool, h264_pool_node* n) {
  vela_spin_guard guard(lock);
  vela_list_push_tail(&pool->busy_list, &n->link);
}

// Stamps the object and moves it to the head of the free list.
inline void h264_pool_return(vela_spin_lock* lock, h264_pool* pool, h264_pool_node* n) {
  vela_spin_guard guard(lock);
  n->idle_stamp = h264_pool_tick();
  vela_list_unlink(&pool->busy_list, &n->link);
  vela_list_push_head(&pool->free_list, &n->link);
}

// Frees, one at a time and with the lock released, every free object idle for
// more than 9999 ms.
template <class Destroy>
void h264_pool_trim(vela_spin_lock* lock, h264_pool* pool, Destroy destroy) {
  for (;;) {
    h264_pool_node* victim = nullptr;
    {
      vela_spin_guard guard(lock);
      const uint32_t now = h264_pool_tick();
      for (h264_pool_node* n : H264_POOL_EACH(&pool->free_list)) {
        if (h264_pool_expired(n, now)) {
          vela_list_unlink(&pool->free_list, &n->link);
          victim = n;
          break;
        }
      }
    }
    if (!victim) return;
    destroy(victim);
  }
}

// Destroy: pops every object of both lists and hands it to destroy.
template <class Destroy>
void h264_pool_drain(vela_spin_lock* lock, h264_pool* pool, Destroy destroy) {
  vela_list* lists[2] = {&pool->busy_list, &pool->free_list};
  for (vela_list* list : lists) {
    for (;;) {
      h264_pool_node* n;
      {
        vela_spin_guard guard(lock);
        n = h264_pool_node_of(vela_list_pop_head(list));
      }
      if (!n) break;
      destroy(n);
    }
  }
}

// ---------------------------------------------------------------- frame jobs
// A frame job with work hold 1, its geometry, information store and frame
// store; nullptr when any of them cannot be had (a refused size stores no
// error, a failed allocation H264_ERR_INSUFFICIENT_MEMORY).
h264_frame_job* h264_frame_job_get(h264_ctx* ctx, int mb_width, int map_height, int factor,
                                   int mbaff);
// Attaches the frame picture (or top field) and, for a field pair, the bottom
// field. 0 or H264_ERR_INSUFFICIENT_MEMORY.
int32_t h264_frame_job_add_pictures(h264_frame_job* job, bool field_pair);
void h264_frame_job_drop_buffers(h264_frame_job* job);
void h264_frame_job_put(h264_frame_job* job);

// Raising a hold is an interlocked increment, allowed only while the job holds
// another non-zero hold (or the caller owns the creator's work hold).
inline void h264_frame_job_hold_work(h264_frame_job* j) {
  j->work_hold.fetch_add(1);
}
inline void h264_frame_job_hold_buffer(h264_frame_job* j) {
  j->buffer_hold.fetch_add(1);
}
inline void h264_frame_job_hold_record(h264_frame_job* j) {
  j->record_hold.fetch_add(1);
}
// Lowering a hold runs the release rules under the job's lock: with no work
// left the reference lists are dropped, with no work and no buffer hold the
// samples are dropped, and with no hold at all the job goes back to its pool.
// Each step runs once.
void h264_frame_job_release_work(h264_frame_job* job);
void h264_frame_job_release_buffer(h264_frame_job* job);
void h264_frame_job_release_record(h264_frame_job* job);

// ---------------------------------------------------------------- pictures
h264_picture* h264_picture_get(h264_ctx* ctx, h264_frame_job* job);
void h264_picture_put(h264_picture* pic);
// Lets go of the picture's slice header, PPS, SPS and slice-group map.
void h264_picture_release_params(h264_picture* pic);
// Releases the queued NAL units and returns every reference set, lowering the
// record hold of each referenced frame job.
void h264_picture_clear(h264_picture* pic);
// Returns the sets' reference tables and lowers the buffer hold of every
// referenced frame job; the sets and their entries stay for
// h264_picture_clear.
void h264_picture_drop_ref_lists(h264_picture* pic);

// ---------------------------------------------------------------- slice jobs
// A slice job bound to the picture (its frame job's work hold raised), or
// nullptr with the last error set. Its ring holds neighbour-cache records of
// the B kind for slice_type 1 (B), of the I/P kind otherwise.
h264_slice_job* h264_slice_job_get(h264_picture* pic, int slice_type);
void h264_slice_job_put(h264_slice_job* job);
// The next zeroed block of 16 neighbour-cache records from the job's ring.
h264_mb_cache* h264_mb_ring_rows_get(h264_slice_job* job);
h264_mb_cache_b* h264_mb_ring_rows_get_b(h264_slice_job* job);

// ---------------------------------------------------------------- destroy
// Frees every frame-side object without regard to holds; a frame store still
// shown to the host is detached and lives until its buffer is released.
void h264_pools_free_frames(h264_ctx* ctx);
// Frees every parameter set, slice header, reference set and table and NAL
// unit.
void h264_pools_free_streams(h264_ctx* ctx);
