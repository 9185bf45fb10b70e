/*
 * Builds, recycles and frees the objects a context works with: frame jobs, pictures, slice jobs,
 * reference tables and reference sets. A get takes a free object from its pool or allocates one;
 * the matching put returns it and trims objects left idle. The frame job ties them together: slice
 * jobs raise its work hold, reference sets raise the buffer and record holds of the jobs they
 * refer to, and lowering a hold goes through release_hold and settle. Frame-side pools share
 * frame_lock, while tables and sets share stream_lock. Destroy drains the pools without lowering
 * holds.
 */
#include "codec/core/pool.h"

#include <cstdlib>
#include <cstring>

#include "codec/core/frame_store.h"
#include "codec/core/geometry.h"
#include "codec/core/mb_info.h"
#include "codec/core/param_sets.h"
#include "codec/core/slice_group_map.h"
#include "codec/encoder/control.h"
#include "codec/encoder/mv_cost.h"

namespace {

// The cast needs the pool node to sit at offset 0 of T. Freeing a node pointer as if it were the
// whole object rests on the same layout.
template <class T>
T* as(h264_pool_node* n) {
  return reinterpret_cast<T*>(n);
}

// The mask works for powers of two only. With a = 64, 70 becomes 128 and 64 stays 64.
size_t align_up(size_t v, size_t a) {
  return (v + a - 1) & ~(a - 1);
}

// ---------------------------------------------------------------- frame jobs

void frame_job_reset(h264_frame_job* j) {
  j->dpb_link = vela_list_node{};
  j->out_link = vela_list_node{};
  j->work_hold.store(1, std::memory_order_relaxed);
  j->buffer_hold.store(0, std::memory_order_relaxed);
  j->record_hold.store(0, std::memory_order_relaxed);
  j->geometry = nullptr;
  j->pics[0] = j->pics[1] = nullptr;
  j->info = nullptr;
  j->store = nullptr;
  j->frame_num = -1;
  j->top_poc = j->bottom_poc = -1;
  j->field_marking[0] = j->field_marking[1] = 0;
  j->field_done[0] = j->field_done[1] = 0;
  j->long_term_frame_idx = 0;
  j->marking_state = 0;
  j->time_stamp = 0;
  j->refs_dropped = 0;
  j->buffers_dropped = 0;
  j->non_existing = 0;
}

// Runs the release steps the holds now call for; the caller holds the job's
// lock. Returns true when the job has no hold left and must be put back.
bool settle(h264_frame_job* j) {
  // With work 0, buffer 1 and record 1, only the reference lists go. When buffer also reaches 0,
  // the frame store and the pictures' sets go, while the information store and the pictures
  // themselves stay until record reaches 0.
  const bool no_work = j->work_hold.load(std::memory_order_acquire) == 0;
  const bool no_buffer = j->buffer_hold.load(std::memory_order_acquire) == 0;
  const bool no_record = j->record_hold.load(std::memory_order_acquire) == 0;
  // The function can run once for each hold that reaches zero, so the two dropped flags keep a
  // later pass from repeating a step.
  if (no_work && !j->refs_dropped) {
    j->refs_dropped = 1;
    for (h264_picture* p : j->pics)
      if (p) h264_picture_drop_ref_lists(p);
  }
  if (no_work && no_buffer && !j->buffers_dropped) {
    j->buffers_dropped = 1;
    h264_frame_job_drop_buffers(j);
  }
  return no_work && no_buffer && no_record;
}

// Each decrement happens under the job's lock, so when two holds reach zero at about the same
// time, the second caller sees both at zero and is the one that puts the job back.
void release_hold(h264_frame_job* j, std::atomic<int32_t>* hold) {
  bool done;
  {
    vela_spin_guard lock(&j->lock);
    if (hold->fetch_sub(1, std::memory_order_acq_rel) != 1) return;
    // The result is carried out of the block because the lock lives inside the job: it has to be
    // released before the job returns to the pool, where another thread may take it.
    done = settle(j);
  }
  // Nothing refers to the job any more: no other thread can reach it.
  if (done) h264_frame_job_put(j);
}

// ---------------------------------------------------------------- pictures

size_t picture_areas_offset() {
  return align_up(sizeof(h264_picture), 64);
}

// Covers the per-use state only. The parameter pointers and prev_ref are cleared by
// h264_picture_put, the sets and queued units by h264_picture_clear, and dblock_base stays valid
// for the life of the allocation.
void picture_reset(h264_picture* p) {
  p->marking = p->selection = p->damaged = 0;
  p->qp_sum = 0;
  p->slices_started = 0;
  p->finish_state.store(H264_FINISH_OPEN, std::memory_order_relaxed);
  p->coded_bytes = 0;
  p->slices_in_flight.store(0, std::memory_order_relaxed);
  p->mb_total = 0;
  p->mb_finished.store(0, std::memory_order_relaxed);
  p->mb_in_loop.store(0, std::memory_order_relaxed);
  p->dblock_driver = 0;
  p->dblock_token.store(0, std::memory_order_relaxed);
  p->dblock_next = 0;
  for (int i = 0; i < H264_PIC_DBLOCK_JOBS; i++) {
    p->dblock_free[i] = nullptr;
    p->dblock_window[i].store(nullptr, std::memory_order_relaxed);
  }
  p->dblock_end.store(0, std::memory_order_relaxed);
  p->after_nals = 0;
  p->flags = 0;
  p->poc = 0;
  p->poc_msb = p->poc_lsb = p->frame_num_offset = 0;
  p->set_count = 0;
  p->refs_lost = 0;
  p->had_mmco5 = 0;
}

// ---------------------------------------------------------------- slice jobs

size_t ring_room_records(const h264_mb_geometry* g) {
  // The extra 16 records take the overhang of the last block, which may start just below the ring
  // limit. A width of 45 with factor 1 gives 106 + 16 = 122 records; a width of 10 gives 36,
  // raised to 64, plus 16 = 80.
  int r = 2 * g->mb_width * g->factor + 16;
  return static_cast<size_t>(r < 64 ? 64 : r) + 16;
}

// The geometry reference taken in slice_job_build is given back first, since its pointer is read
// from the memory freed next.
void slice_job_destroy(h264_slice_job* s) {
  h264_ctx* ctx = s->node.ctx;
  h264_mb_geometry_put(s->geometry);
  h264_ctx_free(ctx, s);
}

// Has to match the space slice_job_build reserves for nbr_rows, as h264_slice_job_get clears this
// many pointers on reuse.
size_t nbr_entries(const h264_slice_job* s) {
  return 1 + static_cast<size_t>(s->nbr_row_count) * H264_NBR_ROW;
}

// One allocation holds the job, the neighbour pointers, the macroblock record rows and the ring,
// in that order, with each area starting on a 64-byte boundary. Everything sized here depends on
// the geometry, so a job can be reused for the same geometry only.
h264_slice_job* slice_job_build(h264_ctx* ctx, h264_mb_geometry* g) {
  const int rows = g->mbaff ? 4 : 2;
  // Rounds the width up to a multiple of 4, so 45 becomes 48.
  const int cols = (g->mb_width + 3) & ~3;
  const int row_count =
      ctx->kind == H264_KIND_ENCODER ? H264_SLICE_ROWS_ENCODER : H264_SLICE_ROWS_DECODER;
  const size_t off_nbr = align_up(sizeof(h264_slice_job), 64);
  const size_t off_rows =
      align_up(off_nbr + (1 + rows * H264_NBR_ROW) * sizeof(h264_mb_cache*), 64);
  const size_t row_bytes = align_up(H264_SLICE_ROW_MBS * sizeof(h264_mb_record), 64);
  const size_t off_ring = off_rows + row_count * row_bytes;
  // Sized with the B record whatever the slice type, because the job may serve another type when
  // it is reused.
  const size_t ring_bytes = ring_room_records(g) * sizeof(h264_mb_cache_b);
  // The 64 spare bytes cover the shift, at most 63 bytes, from the start of the allocation to the
  // aligned base.
  auto* s = h264_ctx_new<h264_slice_job>(ctx, off_ring + ring_bytes + 64);
  if (!s) return nullptr;
  // Offsets are taken from the first 64-byte boundary of the allocation.
  uint8_t* base = reinterpret_cast<uint8_t*>(align_up(reinterpret_cast<uintptr_t>(s), 64));
  s->node.ctx = ctx;
  // The job keeps its own reference even while idle in the pool, so the pointer comparison in
  // h264_slice_job_get cannot match a different geometry placed at a recycled address.
  h264_mb_geometry_addref(g);
  s->geometry = g;
  s->nbr_rows = reinterpret_cast<h264_mb_cache**>(base + off_nbr);
  s->nbr_row_count = rows;
  s->nbr_cols = cols;
  s->row_count = row_count;
  for (int i = 0; i < row_count; i++)
    s->row_jobs[i].recs = reinterpret_cast<h264_mb_record*>(base + off_rows + i * row_bytes);
  s->ring = base + off_ring;
  s->ring_bytes = static_cast<uint32_t>(ring_bytes);
  return s;
}

// Hands out blocks in turn and starts over at the front once the cursor reaches the limit, so an
// old block is overwritten after one lap. With 106 records, blocks start at records 0, 16, up to
// 96; the last ends at 112, past the limit but inside the reserved room.
void* ring_take(h264_slice_job* s) {
  const uint32_t block = H264_SLICE_ROW_MBS * s->ring_record;
  if (s->ring_cursor.load(std::memory_order_relaxed) >= s->ring_limit)
    s->ring_cursor.store(0, std::memory_order_relaxed);
  const uint32_t off = s->ring_cursor.fetch_add(block, std::memory_order_relaxed);
  std::memset(s->ring + off, 0, block);
  return s->ring + off;
}

}  // namespace

// ---------------------------------------------------------------- context

void* h264_ctx_alloc(h264_ctx* ctx, size_t size) {
  void* p = ctx->allocator.alloc(size);
  if (!p) {
    h264_ctx_set_error(ctx, H264_ERR_INSUFFICIENT_MEMORY);
    return nullptr;
  }
  std::memset(p, 0, size);
  return p;
}

void h264_ctx_free(h264_ctx* ctx, void* ptr) {
  if (ptr) ctx->allocator.free(ptr);
}

h264_ctx* h264_ctx_create(vela_inst* inst, h264_allocator allocator, int32_t kind) {
  // Each callback falls back on its own, so a host that supplies just one must make it compatible
  // with malloc or free.
  if (!allocator.alloc) allocator.alloc = std::malloc;
  if (!allocator.free) allocator.free = std::free;
  void* mem = allocator.alloc(sizeof(h264_ctx));
  // There is no context yet to hold an error, so the null return is the only sign of failure.
  if (!mem) return nullptr;
  std::memset(mem, 0, sizeof(h264_ctx));
  auto* ctx = new (mem) h264_ctx();
  ctx->inst = inst;
  ctx->kind = kind;
  ctx->allocator = allocator;
  ctx->max_long_term_frame_idx = -1;
  return ctx;
}

void h264_ctx_destroy(h264_ctx* ctx) {
  if (!ctx) return;
  // Maps hold references to a geometry and a picture parameter set: they go
  // before both pools.
  h264_slice_group_map_free_all(ctx);
  h264_pools_free_frames(ctx);
  h264_pools_free_streams(ctx);
  h264enc_mv_cost_cache_free(&ctx->enc_mv_costs, ctx);
  // After the pools: the frame job in work is gone with them.
  h264enc_control_free(ctx);
  h264_ctx_free(ctx, ctx->dblock_ctx_raw);
  ctx->allocator.free(ctx);
}

// ---------------------------------------------------------------- frame jobs

h264_frame_job* h264_frame_job_get(h264_ctx* ctx, int mb_width, int map_height, int factor,
                                   int mbaff) {
  h264_mb_geometry* g = h264_mb_geometry_get(ctx, mb_width, map_height, factor, mbaff);
  if (!g) return nullptr;
  // Any free job will do, because it keeps no geometry or buffers from its last use.
  h264_frame_job* j = as<h264_frame_job>(
      h264_pool_take(&ctx->frame_lock, &ctx->frame_jobs, [](h264_pool_node*) { return true; }));
  if (!j) {
    j = h264_ctx_new<h264_frame_job>(ctx);
    if (!j) {
      h264_mb_geometry_put(g);
      return nullptr;
    }
    j->node.ctx = ctx;
    // This call takes frame_lock itself, so it has to come before the guard below.
    h264_pool_add_busy(&ctx->frame_lock, &ctx->frame_jobs, &j->node);
    vela_spin_guard lock(&ctx->frame_lock);
    j->serial = ++ctx->next_serial;
  }
  frame_job_reset(j);
  // Stored before the steps that can fail, so that the failure path gives the geometry reference
  // back along with the job.
  j->geometry = g;
  j->info = h264_mb_info_store_get(ctx, g);
  if (j->info) j->store = h264_frame_store_get(ctx, g);
  if (!j->info || !j->store) {
    // Lowers the only hold from 1 to 0, which runs the whole release path. That path accepts a
    // missing information store or frame store.
    h264_frame_job_release_work(j);
    return nullptr;
  }
  return j;
}

int32_t h264_frame_job_add_pictures(h264_frame_job* job, bool field_pair) {
  h264_ctx* ctx = job->node.ctx;
  job->top_poc = job->bottom_poc = -1;
  job->field_marking[0] = job->field_marking[1] = 0;
  for (int i = 0; i < (field_pair ? 2 : 1); i++) {
    // Pictures already attached are kept, flags included, so a later call can add just the missing
    // bottom field. After a failure the ones attached so far stay with the job and are returned
    // with it.
    if (job->pics[i]) continue;
    h264_picture* p = h264_picture_get(ctx, job);
    if (!p) return H264_ERR_INSUFFICIENT_MEMORY;
    p->flags = i == 0 ? H264_PIC_FIRST : H264_PIC_BOTTOM;
    job->pics[i] = p;
  }
  return H264_OK;
}

void h264_frame_job_drop_buffers(h264_frame_job* job) {
  if (job->store) {
    h264_frame_store_put(job->store);
    job->store = nullptr;
  }
  for (h264_picture* p : job->pics)
    if (p) h264_picture_clear(p);
}

// Reached from release_hold once no hold is left; settle has returned the frame store by then. The
// links are cleared before the job enters the free list, because another thread may take it at
// once.
void h264_frame_job_put(h264_frame_job* job) {
  // Read up front, as the job must not be touched after it is returned.
  h264_ctx* ctx = job->node.ctx;
  if (job->info) h264_mb_info_store_put(job->info);
  job->info = nullptr;
  for (h264_picture*& p : job->pics) {
    if (p) h264_picture_put(p);
    p = nullptr;
  }
  if (job->geometry) h264_mb_geometry_put(job->geometry);
  job->geometry = nullptr;
  h264_pool_return(&ctx->frame_lock, &ctx->frame_jobs, &job->node);
  h264_pool_trim(&ctx->frame_lock, &ctx->frame_jobs,
                 [ctx](h264_pool_node* n) { h264_ctx_free(ctx, n); });
}

void h264_frame_job_release_work(h264_frame_job* job) {
  release_hold(job, &job->work_hold);
}
void h264_frame_job_release_buffer(h264_frame_job* job) {
  release_hold(job, &job->buffer_hold);
}
void h264_frame_job_release_record(h264_frame_job* job) {
  release_hold(job, &job->record_hold);
}

// ---------------------------------------------------------------- pictures

h264_picture* h264_picture_get(h264_ctx* ctx, h264_frame_job* job) {
  h264_picture* p = as<h264_picture>(
      h264_pool_take(&ctx->frame_lock, &ctx->pictures, [](h264_pool_node*) { return true; }));
  if (!p) {
    const size_t areas = picture_areas_offset();
    // The 64 spare bytes leave room to align the start of the deblocking areas.
    p = h264_ctx_new<h264_picture>(ctx, areas + 64 + H264_PIC_DBLOCK_JOBS * H264_PIC_DBLOCK_AREA);
    if (!p) return nullptr;
    p->node.ctx = ctx;
    // The areas start at the first 64-byte boundary after the fixed fields.
    p->dblock_base = reinterpret_cast<uint8_t*>(
        align_up(reinterpret_cast<uintptr_t>(p) + sizeof(h264_picture), 64));
    for (int i = 0; i < H264_PIC_DBLOCK_JOBS; i++)
      p->dblock_jobs[i].dblock_recs =
          reinterpret_cast<h264_dblock_mb_record*>(p->dblock_base + i * H264_PIC_DBLOCK_AREA);
    h264_pool_add_busy(&ctx->frame_lock, &ctx->pictures, &p->node);
  }
  picture_reset(p);
  p->job = job;
  return p;
}

// Pointers are nulled as they are released, so a second call does nothing and a recycled picture
// starts without stale parameters.
void h264_picture_release_params(h264_picture* p) {
  if (p->slice_header) h264_slice_header_release(p->slice_header);
  if (p->pps) h264_pps_release(p->pps);
  if (p->sps) h264_sps_release(p->sps);
  if (p->group_map) h264_slice_group_map_put(p->group_map);
  p->slice_header = nullptr;
  p->pps = nullptr;
  p->sps = nullptr;
  p->group_map = nullptr;
}

void h264_picture_put(h264_picture* p) {
  h264_ctx* ctx = p->node.ctx;
  // Lowering this record hold may be what sends the earlier job back to its pool, which puts its
  // pictures and follows their prev_ref in turn.
  if (h264_picture* prev = p->prev_ref) {
    p->prev_ref = nullptr;
    h264_frame_job_release_record(prev->job);
  }
  h264_picture_release_params(p);
  p->job = nullptr;
  h264_pool_return(&ctx->frame_lock, &ctx->pictures, &p->node);
  h264_pool_trim(&ctx->frame_lock, &ctx->pictures,
                 [ctx](h264_pool_node* n) { h264_ctx_free(ctx, n); });
}

void h264_picture_clear(h264_picture* p) {
  vela_list nals{};
  {
    // The units are moved to a local list so the queue's spin lock is held for the splice only and
    // not while each unit is put.
    vela_spin_guard lock(&p->nals.lock);
    vela_list_splice_tail(&nals, &p->nals.units);
  }
  while (vela_list_node* n = vela_list_pop_head(&nals))
    h264_nal_unit_put(VELA_LIST_ELEM(n, h264_nal_unit, link));
  const int sets = p->set_count;
  p->set_count = 0;
  for (int i = 0; i < sets; i++) {
    h264_ref_set_put(p->sets[i]);
    p->sets[i] = nullptr;
  }
}

// The sets stay counted in set_count, because h264_picture_clear still has to return them and
// lower their record holds.
void h264_picture_drop_ref_lists(h264_picture* p) {
  for (int i = 0; i < p->set_count; i++) h264_ref_set_drop_buffers(p->sets[i]);
}

// ---------------------------------------------------------------- slice jobs

h264_slice_job* h264_slice_job_get(h264_picture* pic, int slice_type) {
  h264_ctx* ctx = pic->node.ctx;
  h264_mb_geometry* g = pic->job->geometry;
  h264_slice_job* s =
      as<h264_slice_job>(h264_pool_take(&ctx->frame_lock, &ctx->slice_jobs, [g](h264_pool_node* n) {
        return as<h264_slice_job>(n)->geometry == g;
      }));
  if (s) {
    // Neighbour pointers from the previous slice refer to old cache blocks and must not be seen by
    // the new one.
    std::memset(s->nbr_rows, 0, nbr_entries(s) * sizeof(h264_mb_cache*));
  } else {
    s = slice_job_build(ctx, g);
    if (!s) return nullptr;
    h264_pool_add_busy(&ctx->frame_lock, &ctx->slice_jobs, &s->node);
  }
  s->in_use = 1;
  s->picture = pic;
  s->job = pic->job;
  // Paired with the release in h264_slice_job_put; it keeps the frame job, and with it the
  // picture, alive while the slice is in work.
  h264_frame_job_hold_work(s->job);
  int r = 2 * g->mb_width * (g->mbaff ? 2 : 1) + 16;
  if (ctx->kind == H264_KIND_DECODER && r < 64) r = 64;
  // Cursor and limit are counted in bytes, so both depend on the record size picked here for the
  // slice type.
  s->ring_record = slice_type == 1 ? sizeof(h264_mb_cache_b) : sizeof(h264_mb_cache);
  s->ring_limit = static_cast<uint32_t>(r) * s->ring_record;
  s->ring_cursor.store(0, std::memory_order_relaxed);
  s->nal = nullptr;
  s->slice_header = nullptr;
  s->first_mb = 0;
  s->slice_kind = 0;
  s->in_loop = 0;
  s->set = nullptr;
  s->pic_flags = 0;
  s->mb_pos = 0;
  s->mbs_done.store(0, std::memory_order_relaxed);
  s->end_word.store(0, std::memory_order_relaxed);
  s->entropy = h264_entropy_state{};
  for (int i = 0; i < H264_SLICE_ROWS_DECODER; i++) {
    // Entries beyond row_count have no record storage behind them and are set to null.
    s->free_rows[i] = i < s->row_count ? &s->row_jobs[i] : nullptr;
    s->window[i].store(nullptr, std::memory_order_relaxed);
  }
  s->window_lock.count.store(0, std::memory_order_relaxed);
  s->parse_token.store(0, std::memory_order_relaxed);
  s->last_row_y = 0;
  s->qp_pred = 0;
  s->dqp_prev = 0;
  s->frame_list = s->pair_list = nullptr;
  s->next_pos = nullptr;
  s->info_words = nullptr;
  s->info_store = nullptr;
  return s;
}

void h264_slice_job_put(h264_slice_job* s) {
  h264_ctx* ctx = s->node.ctx;
  if (s->nal) h264_nal_unit_put(s->nal);
  s->nal = nullptr;
  s->slice_header = nullptr;
  s->set = nullptr;
  // Saved because the work hold is lowered last. That step may return the frame job and its
  // pictures, so the slice job must have let go of both by then.
  h264_frame_job* job = s->job;
  s->picture = nullptr;
  s->job = nullptr;
  s->in_use = 0;
  h264_pool_return(&ctx->frame_lock, &ctx->slice_jobs, &s->node);
  h264_frame_job_release_work(job);
  h264_pool_trim(&ctx->frame_lock, &ctx->slice_jobs,
                 [](h264_pool_node* n) { slice_job_destroy(as<h264_slice_job>(n)); });
}

h264_mb_cache* h264_mb_ring_rows_get(h264_slice_job* job) {
  return static_cast<h264_mb_cache*>(ring_take(job));
}

h264_mb_cache_b* h264_mb_ring_rows_get_b(h264_slice_job* job) {
  return static_cast<h264_mb_cache_b*>(ring_take(job));
}

// ---------------------------------------------------------------- reference tables

h264_slice_ref_table* h264_slice_ref_table_get(h264_ctx* ctx) {
  auto* t = as<h264_slice_ref_table>(
      h264_pool_take(&ctx->stream_lock, &ctx->ref_tables, [](h264_pool_node*) { return true; }));
  // A recycled table is handed out without being reset, so the caller has to write the entries it
  // will read.
  if (t) return t;
  t = h264_ctx_new<h264_slice_ref_table>(ctx);
  if (!t) return nullptr;
  t->node.ctx = ctx;
  h264_pool_add_busy(&ctx->stream_lock, &ctx->ref_tables, &t->node);
  return t;
}

void h264_slice_ref_table_put(h264_slice_ref_table* t) {
  h264_ctx* ctx = t->node.ctx;
  h264_pool_return(&ctx->stream_lock, &ctx->ref_tables, &t->node);
  h264_pool_trim(&ctx->stream_lock, &ctx->ref_tables,
                 [ctx](h264_pool_node* n) { h264_ctx_free(ctx, n); });
}

// ---------------------------------------------------------------- reference sets

h264_ref_set* h264_ref_set_get(h264_ctx* ctx) {
  auto* set = as<h264_ref_set>(
      h264_pool_take(&ctx->stream_lock, &ctx->ref_sets, [](h264_pool_node*) { return true; }));
  if (!set) {
    set = h264_ctx_new<h264_ref_set>(ctx);
    if (!set) return nullptr;
    set->node.ctx = ctx;
    h264_pool_add_busy(&ctx->stream_lock, &ctx->ref_sets, &set->node);
  }
  // Runs for new and recycled sets alike, so no entry, count or held flag survives from an earlier
  // use.
  h264_pool_clear_body(set);
  return set;
}

// Own-job entries (a second field's first field) take no hold: the picture
// keeps its own frame job alive, and the hold release runs under that job's
// lock.
void h264_ref_set_hold(h264_ref_set* set) {
  // A job listed several times is held once per entry and released once per entry. The lists, the
  // active counts and pic must therefore stay unchanged until h264_ref_set_put has run.
  for (int l = 0; l < 2; l++) {
    for (int i = 0; i < set->active[l]; i++) {
      h264_frame_job* j = set->lists[l][i].job;
      if (!j || j == set->pic->job) continue;
      h264_frame_job_hold_buffer(j);
      h264_frame_job_hold_record(j);
    }
  }
  set->held = H264_SET_HOLDS_BUFFER | H264_SET_HOLDS_RECORD;
}

void h264_ref_set_drop_buffers(h264_ref_set* set) {
  for (h264_slice_ref_table*& t : set->tables) {
    if (t) h264_slice_ref_table_put(t);
    t = nullptr;
  }
  // The views pointed into the tables just returned, which another user may already have taken.
  for (h264_kernel_view& v : set->views) v.ref_table = nullptr;
  // The flag makes this step run once: it is called when the picture's work ends and again from
  // h264_ref_set_put. A set that never took holds stops here too.
  if (!(set->held & H264_SET_HOLDS_BUFFER)) return;
  set->held &= ~H264_SET_HOLDS_BUFFER;
  for (int l = 0; l < 2; l++) {
    for (int i = 0; i < set->active[l]; i++) {
      h264_frame_job* j = set->lists[l][i].job;
      if (j && j != set->pic->job) h264_frame_job_release_buffer(j);
    }
  }
}

void h264_ref_set_put(h264_ref_set* set) {
  h264_ctx* ctx = set->node.ctx;
  h264_ref_set_drop_buffers(set);
  if (set->held & H264_SET_HOLDS_RECORD) {
    set->held = 0;
    for (int l = 0; l < 2; l++) {
      for (int i = 0; i < set->active[l]; i++) {
        h264_frame_job* j = set->lists[l][i].job;
        if (j && j != set->pic->job) h264_frame_job_release_record(j);
      }
    }
  }
  // Cleared only after the loops, which compare against pic->job to skip the entries that took no
  // hold.
  set->pic = nullptr;
  if (h264_pps* pps = set->pps) {
    set->pps = nullptr;
    h264_pps_release(pps);
  }
  h264_pool_return(&ctx->stream_lock, &ctx->ref_sets, &set->node);
  h264_pool_trim(&ctx->stream_lock, &ctx->ref_sets,
                 [ctx](h264_pool_node* n) { h264_ctx_free(ctx, n); });
}

// ---------------------------------------------------------------- destroy

void h264_pools_free_frames(h264_ctx* ctx) {
  // Slice jobs are freed as plain memory as well, without giving back their geometry reference,
  // since the geometries are freed as a whole below.
  auto free_node = [ctx](h264_pool_node* n) { h264_ctx_free(ctx, n); };
  h264_pool_drain(&ctx->frame_lock, &ctx->frame_jobs, free_node);
  h264_pool_drain(&ctx->frame_lock, &ctx->pictures, free_node);
  h264_pool_drain(&ctx->frame_lock, &ctx->slice_jobs, free_node);
  h264_mb_info_store_free_all(ctx);
  h264_frame_store_free_all(ctx);
  h264_mb_geometry_free_all(ctx);
  // The lists and pointers below may still refer to jobs that were just freed, so they are emptied
  // instead of being unlinked node by node.
  ctx->dpb = vela_list{};
  ctx->reorder_count = 0;
  ctx->output = vela_list{};
  ctx->last_started = nullptr;
  ctx->current.store(nullptr, std::memory_order_relaxed);
  vela_fifo_clear(ctx->inst, &ctx->input);
}

void h264_pools_free_streams(h264_ctx* ctx) {
  h264_param_sets_free_all(ctx);
  h264_pool_drain(&ctx->stream_lock, &ctx->ref_tables,
                  [ctx](h264_pool_node* n) { h264_ctx_free(ctx, n); });
  h264_pool_drain(&ctx->stream_lock, &ctx->ref_sets,
                  [ctx](h264_pool_node* n) { h264_ctx_free(ctx, n); });
}
