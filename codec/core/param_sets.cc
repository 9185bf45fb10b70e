/*
 * Parameter sets and slice headers are allocated as records with a built-in first arena area,
 * filled by the caller and freed with their extra chunks when the last reference goes. Sets start
 * on a pending list and move to a stored list when they become current for their id; a replaced
 * set moves back to pending until its users let go. A slice header holds references on its PPS and
 * SPS, and a PPS on its SPS, so one release can set off others. stream_lock guards the lists and
 * the stored flags, and since releasing takes it too, references are dropped outside it. NAL-unit
 * records are recycled through a pool instead.
 */
#include "codec/core/param_sets.h"

#include <cstring>

#include "codec/core/dequant.h"
#include "codec/core/pool.h"

namespace {

h264_param_head* head_of(h264_pool_node* n) {
  // The cast depends on node being the first member of the head, and head the first member of each
  // record type.
  return reinterpret_cast<h264_param_head*>(n);
}

template <class T>
T* new_record(h264_ctx* ctx, vela_list* list) {
  T* rec = h264_ctx_new<T>(ctx);
  if (!rec) return nullptr;
  h264_param_head* h = &rec->head;
  h->node.ctx = ctx;
  h->inst = ctx->inst;
  h->arena_capacity = H264_ARENA_BYTES;
  // The first allocations come from the record's own area, so a small set needs no chunk.
  h->cursor = rec->area;
  h->left = H264_ARENA_BYTES;
  h->refs.store(1, std::memory_order_relaxed);
  vela_spin_guard lock(&ctx->stream_lock);
  // The record joins the list last, when its head is complete, because other threads may walk the
  // list.
  vela_list_push_tail(list, &h->node.link);
  return rec;
}

void free_record(h264_param_head* h) {
  // The record must already be off its list. Its chunks go first, since their list is inside the
  // record.
  h264_ctx* ctx = h->node.ctx;
  for (h264_arena_chunk* c : VELA_LIST_EACH(&h->chunks, h264_arena_chunk, link))
    h264_ctx_free(ctx, c);
  h264_ctx_free(ctx, h);
}

// Unlinks a set whose last reference went, unless it is still the stored one.
bool unlink_unstored(h264_param_head* h, vela_list* pending) {
  h264_ctx* ctx = h->node.ctx;
  vela_spin_guard lock(&ctx->stream_lock);
  // The flag is tested under the same lock that store() changes it under, so a set cannot change
  // lists between the test and the unlink. A set with stored at 0 is on the pending list.
  if (h->stored) return false;
  vela_list_unlink(pending, &h->node.link);
  return true;
}

template <class T, class Id>
T* find_stored(h264_ctx* ctx, vela_list* stored, int id, Id id_of) {
  vela_spin_guard lock(&ctx->stream_lock);
  for (h264_pool_node* n : H264_POOL_EACH(stored)) {
    T* rec = reinterpret_cast<T*>(n);
    if (id_of(rec) == id) {
      // Raised while the lock is held: store() needs that lock to replace the set, so the set
      // cannot lose the list's reference and be freed before the caller has its own.
      rec->head.refs.fetch_add(1, std::memory_order_relaxed);
      return rec;
    }
  }
  return nullptr;
}

// Makes rec the stored set for its id; returns the one it replaced.
template <class T, class Id>
T* store(T* rec, vela_list* stored, vela_list* pending, Id id_of) {
  h264_ctx* ctx = rec->head.node.ctx;
  T* old = nullptr;
  vela_spin_guard lock(&ctx->stream_lock);
  for (h264_pool_node* n : H264_POOL_EACH(stored)) {
    T* s = reinterpret_cast<T*>(n);
    // Skipping rec itself lets a set that is already stored be stored again without replacing
    // itself.
    if (s != rec && id_of(s) == id_of(rec)) {
      old = s;
      break;
    }
  }
  if (old) {
    vela_list_unlink(stored, &old->head.node.link);
    // The old set must be on the pending list with its flag cleared before it is released, because
    // unlink_unstored expects it there.
    vela_list_push_tail(pending, &old->head.node.link);
    old->head.stored = 0;
  }
  if (!rec->head.stored) {
    vela_list_unlink(pending, &rec->head.node.link);
    vela_list_push_tail(stored, &rec->head.node.link);
    rec->head.stored = 1;
  }
  // The caller releases the old set after the guard is gone; releasing it here could take
  // stream_lock a second time.
  return old;
}

int sps_id(const h264_sps* s) {
  return s->seq_parameter_set_id;
}
int pps_id(const h264_pps* p) {
  return p->pic_parameter_set_id;
}

}  // namespace

// No lock is taken, so a record's arena must have one user at a time.
void* h264_arena_alloc(h264_param_head* h, size_t size, size_t align) {
  auto padding = [&](const uint8_t* p) {
    // With align 16, an address ending in 4 needs 12 bytes. One already aligned gives 16 - 0,
    // which the outer mask turns into 0.
    return static_cast<size_t>((align - (reinterpret_cast<uintptr_t>(p) & (align - 1))) &
                               (align - 1));
  };
  size_t pad = padding(h->cursor);
  if (pad + size <= h->left) {
    uint8_t* p = h->cursor + pad;
    h->cursor = p + size;
    h->left -= static_cast<uint32_t>(pad + size);
    return p;
  }
  h264_ctx* ctx = h->node.ctx;
  // With a capacity of 4096, a part of 2048 bytes still shares a chunk and one of 2049 gets its
  // own. The extra 16 bytes of room cover the alignment padding, at most 15.
  const bool shared = h->arena_capacity >= 2 * size;
  const size_t room = (shared ? h->arena_capacity : size) + 16;
  auto* c = h264_ctx_new<h264_arena_chunk>(ctx, sizeof(h264_arena_chunk) + room);
  if (!c) return nullptr;
  vela_list_push_tail(&h->chunks, &c->link);
  uint8_t* data = reinterpret_cast<uint8_t*>(c + 1);
  uint8_t* p = data + padding(data);
  if (shared) {
    // Whatever was left of the previous area is given up. A 1000-byte part at an aligned start
    // leaves 4112 - 1000 = 3112 bytes. A part with its own chunk skips this, so the current area
    // stays in use.
    h->cursor = p + size;
    h->left = static_cast<uint32_t>(data + room - h->cursor);
  }
  return p;
}

h264_sps* h264_sps_new(h264_ctx* ctx) {
  return new_record<h264_sps>(ctx, &ctx->sps_pending);
}

h264_pps* h264_pps_new(h264_ctx* ctx) {
  h264_pps* pps = new_record<h264_pps>(ctx, &ctx->pps_pending);
  if (!pps) return nullptr;
  pps->dequant = static_cast<int16_t*>(h264_arena_alloc(&pps->head, H264_DQ_BYTES, 16));
  if (!pps->dequant) {
    // The count is 1 here, so this frees the record. No SPS is attached yet, so none is released.
    h264_pps_release(pps);
    return nullptr;
  }
  return pps;
}

h264_slice_header* h264_slice_header_new(h264_ctx* ctx) {
  return new_record<h264_slice_header>(ctx, &ctx->slice_headers);
}

h264_sps* h264_sps_find(h264_ctx* ctx, int id) {
  return find_stored<h264_sps>(ctx, &ctx->sps_stored, id, sps_id);
}

h264_pps* h264_pps_find(h264_ctx* ctx, int id) {
  return find_stored<h264_pps>(ctx, &ctx->pps_stored, id, pps_id);
}

void h264_sps_store(h264_sps* sps) {
  h264_ctx* ctx = sps->head.node.ctx;
  if (h264_sps* old = store(sps, &ctx->sps_stored, &ctx->sps_pending, sps_id))
    h264_sps_release(old);
}

void h264_pps_store(h264_pps* pps) {
  h264_ctx* ctx = pps->head.node.ctx;
  // The tables must be complete before the set is stored, since from then on h264_pps_find can
  // hand it to other threads.
  h264_dequant_tables_build(pps);
  if (h264_pps* old = store(pps, &ctx->pps_stored, &ctx->pps_pending, pps_id))
    h264_pps_release(old);
}

void h264_sps_addref(h264_sps* sps) {
  // Relaxed order is enough because the caller already holds a reference, so the count cannot
  // reach 0 meanwhile.
  sps->head.refs.fetch_add(1, std::memory_order_relaxed);
}
void h264_pps_addref(h264_pps* pps) {
  pps->head.refs.fetch_add(1, std::memory_order_relaxed);
}
void h264_slice_header_addref(h264_slice_header* sh) {
  sh->head.refs.fetch_add(1, std::memory_order_relaxed);
}

void h264_sps_release(h264_sps* sps) {
  // The acquire-release order makes what other holders wrote visible to the thread that frees the
  // record.
  if (sps->head.refs.fetch_sub(1, std::memory_order_acq_rel) == 1) h264_sps_free(sps);
}

void h264_pps_release(h264_pps* pps) {
  if (pps->head.refs.fetch_sub(1, std::memory_order_acq_rel) == 1) h264_pps_free(pps);
}

void h264_slice_header_release(h264_slice_header* sh) {
  if (sh->head.refs.fetch_sub(1, std::memory_order_acq_rel) == 1) h264_slice_header_free(sh);
}

void h264_sps_free(h264_sps* sps) {
  if (!unlink_unstored(&sps->head, &sps->head.node.ctx->sps_pending)) return;
  free_record(&sps->head);
}

void h264_pps_free(h264_pps* pps) {
  if (!unlink_unstored(&pps->head, &pps->head.node.ctx->pps_pending)) return;
  // Read before free_record, which frees the memory that holds the pointer.
  h264_sps* sps = pps->sps;
  free_record(&pps->head);
  if (sps) h264_sps_release(sps);
}

void h264_slice_header_free(h264_slice_header* sh) {
  h264_ctx* ctx = sh->head.node.ctx;
  h264_sps* sps = sh->sps;
  h264_pps* pps = sh->pps;
  {
    vela_spin_guard lock(&ctx->stream_lock);
    // Headers have no stored state, so the last release always unlinks them.
    vela_list_unlink(&ctx->slice_headers, &sh->head.node.link);
  }
  free_record(&sh->head);
  if (pps) h264_pps_release(pps);
  if (sps) h264_sps_release(sps);
}

h264_nal_unit* h264_nal_unit_get(h264_ctx* ctx) {
  h264_pool_node* n =
      h264_pool_take(&ctx->stream_lock, &ctx->nal_units, [](h264_pool_node*) { return true; });
  if (n) {
    h264_nal_unit* nal = reinterpret_cast<h264_nal_unit*>(n);
    // Clears all but the pool node, whose links and context must survive reuse.
    std::memset(reinterpret_cast<uint8_t*>(nal) + sizeof(h264_pool_node), 0,
                sizeof(h264_nal_unit) - sizeof(h264_pool_node));
    return nal;
  }
  h264_nal_unit* nal = h264_ctx_new<h264_nal_unit>(ctx);
  if (!nal) return nullptr;
  nal->node.ctx = ctx;
  h264_pool_add_busy(&ctx->stream_lock, &ctx->nal_units, &nal->node);
  return nal;
}

void h264_nal_unit_put(h264_nal_unit* nal) {
  h264_ctx* ctx = nal->node.ctx;
  if (nal->data) vela_release_data(nal->data);
  if (nal->slice_header) h264_slice_header_release(nal->slice_header);
  // Cleared so that a record waiting in the pool keeps no stale pointers; h264_param_sets_free_all
  // would otherwise release the buffer again.
  nal->data = nullptr;
  nal->slice_header = nullptr;
  h264_pool_return(&ctx->stream_lock, &ctx->nal_units, &nal->node);
  h264_pool_trim(&ctx->stream_lock, &ctx->nal_units,
                 [ctx](h264_pool_node* n) { h264_ctx_free(ctx, n); });
}

void h264_param_sets_free_all(h264_ctx* ctx) {
  vela_list* lists[] = {&ctx->slice_headers, &ctx->pps_stored, &ctx->pps_pending, &ctx->sps_stored,
                        &ctx->sps_pending};
  for (vela_list* list : lists) {
    for (;;) {
      h264_pool_node* n;
      {
        vela_spin_guard lock(&ctx->stream_lock);
        n = h264_pool_node_of(vela_list_pop_head(list));
      }
      if (!n) break;
      // Reference counts are ignored and no sps or pps pointer is followed, so the records can go
      // in any order. Nothing may use a set or header after this.
      free_record(head_of(n));
    }
  }
  h264_pool_drain(&ctx->stream_lock, &ctx->nal_units, [ctx](h264_pool_node* n) {
    auto* nal = reinterpret_cast<h264_nal_unit*>(n);
    // The buffer's reference must still be dropped, but slice_header is left alone: the loop above
    // has already freed the headers.
    if (nal->data) vela_release_data(nal->data);
    h264_ctx_free(ctx, nal);
  });
}
