/*
 * Pools the per-macroblock slot arrays of frames and hands out the side records their slots point
 * at. A store is taken for one geometry, reset if it is reused, and put back when its frame is
 * done with it. Side records are cut from a chain of chunks by a cursor that only moves forward
 * until a reset rewinds it, so chunks are kept for the next use. The context's frame_lock guards
 * the pool lists, while the store's own lock guards its chain and cursor.
 */
#include "codec/core/mb_info.h"

#include <cstring>

#include "codec/core/geometry.h"
#include "codec/core/pool.h"

namespace {

h264_mb_info_store* from_node(h264_pool_node* n) {
  return reinterpret_cast<h264_mb_info_store*>(n);
}

size_t slot_rows(const h264_mb_geometry* g) {
  // One guard row per unit of factor: 8 macroblock rows with factor 2 make 10 rows, or 1300 slots.
  return g->mb_height + g->factor;
}

h264_mb_info** slot_array(h264_mb_info_store* s) {
  // Steps back over the guard rows to the true start of the array, which clearing must include.
  return s->words - s->geometry->factor * H264_MB_INFO_ROW;
}

void free_chunks(h264_ctx* ctx, h264_mb_info_store* s) {
  while (h264_mb_side_chunk* c = h264_mb_side_chunk_of(vela_list_pop_head(&s->chunks)))
    h264_ctx_free(ctx, c);
  s->current = nullptr;
}

// Must be called without frame_lock, which dropping the geometry takes. The geometry pointer is
// read before the store is freed.
void destroy(h264_mb_info_store* s, bool drop_geometry) {
  h264_ctx* ctx = s->node.ctx;
  free_chunks(ctx, s);
  if (drop_geometry) h264_mb_geometry_put(s->geometry);
  h264_ctx_free(ctx, s);
}

void trim(h264_ctx* ctx) {
  h264_pool_trim(&ctx->frame_lock, &ctx->info_stores,
                 [](h264_pool_node* n) { destroy(from_node(n), true); });
}

// bytes must not exceed one chunk, or the loop would add chunks without end. An I/P block is 16 x
// 84 = 1344 bytes, so a chunk yields 48 of them and the 1024 bytes left over are passed by when
// the 49th is requested.
void* take_block(h264_mb_info_store* s, uint32_t bytes) {
  for (;;) {
    {
      vela_spin_guard lock(&s->lock);
      // The cursor is null while the store has had no chunk; it starts here once the first one is
      // added.
      if (!s->current && s->chunks.head) {
        s->current = h264_mb_side_chunk_of(s->chunks.head);
        s->offset = 0;
      }
      // After a reset the chain may already hold further chunks, which are used before a new one
      // is allocated.
      if (s->current && H264_MB_SIDE_CHUNK_BYTES - s->offset < bytes && s->current->link.next) {
        s->current = h264_mb_side_chunk_of(s->current->link.next);
        s->offset = 0;
      }
      if (s->current && H264_MB_SIDE_CHUNK_BYTES - s->offset >= bytes) {
        uint8_t* p = s->current->data + s->offset;
        s->offset += bytes;
        // A reused chunk still holds the records of an earlier frame.
        std::memset(p, 0, bytes);
        return p;
      }
    }
    // The chain is used up: add a chunk (without the lock) and look again.
    if (!h264_mb_side_chunk_add(s)) return nullptr;
  }
}

}  // namespace

bool h264_mb_side_chunk_add(h264_mb_info_store* s) {
  h264_ctx* ctx = s->node.ctx;
  auto* c = h264_ctx_new<h264_mb_side_chunk>(
      ctx, sizeof(h264_mb_side_chunk) + 32 + H264_MB_SIDE_CHUNK_BYTES);
  if (!c) return false;
  uintptr_t p = reinterpret_cast<uintptr_t>(c + 1);
  // Rounding up moves the start by at most 31 bytes, which the 32 extra bytes in the allocation
  // cover.
  c->data = reinterpret_cast<uint8_t*>((p + 31) & ~uintptr_t{31});
  vela_spin_guard lock(&s->lock);
  vela_list_push_tail(&s->chunks, &c->link);
  return true;
}

h264_mb_info* h264_mb_side_rows_get(h264_mb_info_store* s) {
  return static_cast<h264_mb_info*>(take_block(s, H264_MB_SIDE_BLOCK * sizeof(h264_mb_info)));
}

h264_mb_info_b* h264_mb_side_rows_get_b(h264_mb_info_store* s) {
  return static_cast<h264_mb_info_b*>(take_block(s, H264_MB_SIDE_BLOCK * sizeof(h264_mb_info_b)));
}

void h264_mb_info_store_reset(h264_mb_info_store* s) {
  // The slots are cleared without the lock, so no other thread may be using the store. Clearing
  // them also drops the pointers into chunks that are about to be handed out again.
  std::memset(slot_array(s), 0, slot_rows(s->geometry) * H264_MB_INFO_ROW * sizeof(h264_mb_info*));
  vela_spin_guard lock(&s->lock);
  s->current = h264_mb_side_chunk_of(s->chunks.head);
  s->offset = 0;
}

h264_mb_info_store* h264_mb_info_store_get(h264_ctx* ctx, h264_mb_geometry* geometry) {
  h264_mb_info_store* s = nullptr;
  {
    vela_spin_guard lock(&ctx->frame_lock);
    for (h264_pool_node* n : H264_POOL_EACH(&ctx->info_stores.free_list)) {
      // Comparing addresses is enough: an idle store keeps its reference, so its geometry cannot
      // be freed and the address reused.
      if (from_node(n)->geometry == geometry) {
        vela_list_unlink(&ctx->info_stores.free_list, &n->link);
        vela_list_push_tail(&ctx->info_stores.busy_list, &n->link);
        s = from_node(n);
        break;
      }
    }
  }
  if (s) {
    h264_mb_info_store_reset(s);
    return s;
  }
  const size_t head = (sizeof(h264_mb_info_store) + 15) & ~size_t{15};
  const size_t slots = slot_rows(geometry) * H264_MB_INFO_ROW * sizeof(h264_mb_info*);
  s = h264_ctx_new<h264_mb_info_store>(ctx, head + 16 + slots);
  if (!s) return nullptr;
  s->node.ctx = ctx;
  // Comes before the guard below because it takes frame_lock itself. The fresh store needs no
  // reset, as its memory arrives zeroed.
  h264_mb_geometry_addref(geometry);
  s->geometry = geometry;
  uintptr_t p = reinterpret_cast<uintptr_t>(s) + head;
  auto** array = reinterpret_cast<h264_mb_info**>((p + 15) & ~uintptr_t{15});
  s->words = array + geometry->factor * H264_MB_INFO_ROW;
  vela_spin_guard lock(&ctx->frame_lock);
  vela_list_push_tail(&ctx->info_stores.busy_list, &s->node.link);
  return s;
}

void h264_mb_info_store_put(h264_mb_info_store* s) {
  h264_ctx* ctx = s->node.ctx;
  {
    vela_spin_guard lock(&ctx->frame_lock);
    s->node.idle_stamp = h264_pool_tick();
    vela_list_unlink(&ctx->info_stores.busy_list, &s->node.link);
    // Put at the head, so the next search meets the most recently used stores first and the others
    // can age.
    vela_list_push_head(&ctx->info_stores.free_list, &s->node.link);
  }
  trim(ctx);
}

void h264_mb_info_store_free_all(h264_ctx* ctx) {
  vela_list* lists[2] = {&ctx->info_stores.busy_list, &ctx->info_stores.free_list};
  for (vela_list* list : lists) {
    for (;;) {
      h264_pool_node* n;
      {
        vela_spin_guard lock(&ctx->frame_lock);
        n = h264_pool_node_of(vela_list_pop_head(list));
      }
      if (!n) break;
      // The geometry reference is not dropped and the geometry is not read, so it does not matter
      // here whether the geometries still exist.
      destroy(from_node(n), false);
    }
  }
}
