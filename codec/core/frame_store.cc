/*
 * Allocates, recycles and frees the picture buffers of a context. One allocation holds the store's
 * header, three sample planes and the row-pointer tables, which address the same planes from two
 * origins, normal and shifted. A get reuses a free store of the same geometry or builds one, and
 * hands it out with one reference; dropping the last reference moves it from the busy to the free
 * list. The lists are guarded by the context's frame_lock, the end of a store's use by its own
 * lock, and a put takes them in the order store, then frame. A store the host still shows when the
 * context ends is detached and outlives it.
 */
#include "codec/core/frame_store.h"

#include <cstring>

#include "codec/core/geometry.h"
#include "codec/core/pool.h"

namespace {

// Gap in bytes before each plane and before the row tables; it exceeds the at most 15 bytes that
// build may move them by.
constexpr size_t kGuard = 64;

// a must be a power of two, as the mask relies on it.
size_t align_up(size_t v, size_t a) {
  return (v + a - 1) & ~(a - 1);
}

// Valid only while the pool node is the first member of h264_frame_store.
h264_frame_store* from_node(h264_pool_node* n) {
  return reinterpret_cast<h264_frame_store*>(n);
}

struct layout {
  int luma_stride, chroma_stride;
  size_t luma_plane, chroma_plane;  // bytes, shift rows included
  size_t off_y, off_cb, off_cr, off_rows;
  size_t rows_per_origin;  // pointers
  size_t total;
};

layout compute(const h264_mb_geometry* g) {
  layout l{};
  const int w = g->mb_width, h = g->mb_height;
  l.luma_stride = 16 * (w + 2);
  // Odd widths need the rounding: 5 macroblocks give 8 * 7 = 56, raised to 64, so the chroma
  // stride is not simply half the luma stride of 112.
  l.chroma_stride = static_cast<int>(align_up(8 * (w + 2), 16));
  l.luma_plane = static_cast<size_t>(l.luma_stride) * (16 * h + H264_FS_SHIFT_ROWS);
  l.chroma_plane = static_cast<size_t>(l.chroma_stride) * (8 * h + H264_FS_SHIFT_ROWS);
  l.off_y = align_up(sizeof(h264_frame_store), 16) + kGuard;
  l.off_cb = l.off_y + align_up(l.luma_plane, 16) + kGuard;
  l.off_cr = l.off_cb + align_up(l.chroma_plane, 16) + kGuard;
  l.off_rows = l.off_cr + align_up(l.chroma_plane, 16) + kGuard;
  // Must match what fill_origin consumes, because fill_rows advances its cursor unchecked. Without
  // the reaches it is 64 * h pointers: 16 * h each for the luma frame table, the two luma fields,
  // the two chroma planes and the four chroma fields.
  l.rows_per_origin =
      (16 * h + 2 * H264_LUMA_ROW_REACH) + 2 * (8 * h + 2 * H264_LUMA_FIELD_ROW_REACH) +
      2 * (8 * h + 2 * H264_CHROMA_ROW_REACH) + 4 * (4 * h + 2 * H264_CHROMA_FIELD_ROW_REACH);
  // Two sets of tables, one per origin; the last 16 bytes make room for the address rounding in
  // build.
  l.total = l.off_rows + 2 * l.rows_per_origin * sizeof(uint8_t*) + 16;
  return l;
}

// Fills one row table: `rows` rows from first, step bytes apart, reaching
// `reach` entries beyond each edge. Returns the row-0 entry.
uint8_t** fill_rows(uint8_t*** cursor, uint8_t* first, int rows, ptrdiff_t step, int reach) {
  // Points past the first reach entries, so that indices from -reach to rows + reach - 1 are
  // valid.
  uint8_t** table = *cursor + reach;
  for (int r = -reach; r < rows + reach; r++) {
    // Rows outside the picture repeat the nearest edge row by pointer, so vertical padding costs
    // no sample memory.
    int c = r < 0 ? 0 : r >= rows ? rows - 1 : r;
    table[r] = first + c * step;
  }
  *cursor += rows + 2 * reach;
  return table;
}

void fill_origin(uint8_t** t[H264_FS_TABLES], uint8_t*** cursor, uint8_t* y, uint8_t* cb,
                 uint8_t* cr, int h, int ls, int cs) {
  t[H264_FS_Y] = fill_rows(cursor, y, 16 * h, ls, H264_LUMA_ROW_REACH);
  t[H264_FS_CB] = fill_rows(cursor, cb, 8 * h, cs, H264_CHROMA_ROW_REACH);
  t[H264_FS_CR] = fill_rows(cursor, cr, 8 * h, cs, H264_CHROMA_ROW_REACH);
  t[H264_FS_Y_TOP] = fill_rows(cursor, y, 8 * h, 2 * ls, H264_LUMA_FIELD_ROW_REACH);
  // A field takes every second row, the bottom one starting at frame row 1. Clamping stays within
  // the field: above the picture the bottom table repeats row 1, not row 0.
  t[H264_FS_Y_BOT] = fill_rows(cursor, y + ls, 8 * h, 2 * ls, H264_LUMA_FIELD_ROW_REACH);
  t[H264_FS_CB_TOP] = fill_rows(cursor, cb, 4 * h, 2 * cs, H264_CHROMA_FIELD_ROW_REACH);
  t[H264_FS_CB_BOT] = fill_rows(cursor, cb + cs, 4 * h, 2 * cs, H264_CHROMA_FIELD_ROW_REACH);
  t[H264_FS_CR_TOP] = fill_rows(cursor, cr, 4 * h, 2 * cs, H264_CHROMA_FIELD_ROW_REACH);
  t[H264_FS_CR_BOT] = fill_rows(cursor, cr + cs, 4 * h, 2 * cs, H264_CHROMA_FIELD_ROW_REACH);
}

// Leaves the reference count and the view to reset_view. On failure it returns null before taking
// a geometry reference.
h264_frame_store* build(h264_ctx* ctx, h264_mb_geometry* g) {
  const layout l = compute(g);
  auto* fs = h264_ctx_new<h264_frame_store>(ctx, l.total);
  if (!fs) return nullptr;
  uint8_t* base = reinterpret_cast<uint8_t*>(fs);
  // The allocator may give 8-byte alignment only: place the planes on
  // 16-byte boundaries relative to the address, not the offset.
  auto at = [&](size_t off) {
    uintptr_t p = reinterpret_cast<uintptr_t>(base + off);
    return reinterpret_cast<uint8_t*>((p + 15) & ~uintptr_t{15});
  };
  uint8_t* y = at(l.off_y);
  uint8_t* cb = at(l.off_cb);
  uint8_t* cr = at(l.off_cr);
  uint8_t** cursor = reinterpret_cast<uint8_t**>(at(l.off_rows));
  fs->node.ctx = ctx;
  // Held for as long as the store exists, also while it sits in the free list; destroy gives it
  // back.
  h264_mb_geometry_addref(g);
  fs->geometry = g;
  fs->luma_stride = l.luma_stride;
  fs->chroma_stride = l.chroma_stride;
  fs->width = 16 * g->mb_width;
  fs->height = 16 * g->mb_height;
  // Kept in the store because a detached one is freed when its context is gone.
  fs->allocator = ctx->allocator;
  const int h = g->mb_height, ls = l.luma_stride, cs = l.chroma_stride;
  const int sr = H264_FS_SHIFT_ROWS;
  fill_origin(fs->frame, &cursor, y + sr * ls + H264_FS_LUMA_MARGIN,
              cb + sr * cs + H264_FS_CHROMA_MARGIN, cr + sr * cs + H264_FS_CHROMA_MARGIN, h, ls,
              cs);
  // The shifted origin is the very start of the planes, H264_FS_SHIFT_ROWS rows above and one
  // margin left of the normal one. Both sets overlap in the same samples.
  fill_origin(fs->shifted, &cursor, y, cb, cr, h, ls, cs);
  return fs;
}

void reset_view(h264_frame_store* fs) {
  std::memcpy(fs->view, fs->frame, sizeof(fs->view));
  fs->shown = nullptr;
  // The one reference belongs to the caller of h264_frame_store_get.
  fs->refs.store(1, std::memory_order_relaxed);
}

void destroy(h264_frame_store* fs) {
  h264_ctx* ctx = fs->node.ctx;
  if (fs->geometry) h264_mb_geometry_put(fs->geometry);
  h264_ctx_free(ctx, fs);
}

void trim(h264_ctx* ctx) {
  h264_pool_trim(&ctx->frame_lock, &ctx->frame_stores,
                 [](h264_pool_node* n) { destroy(from_node(n)); });
}

}  // namespace

h264_frame_store* h264_frame_store_get(h264_ctx* ctx, h264_mb_geometry* geometry) {
  {
    vela_spin_guard lock(&ctx->frame_lock);
    for (h264_pool_node* n : H264_POOL_EACH(&ctx->frame_stores.free_list)) {
      h264_frame_store* fs = from_node(n);
      // Compares the pointer, not the dimensions: an equal-sized picture with another geometry
      // object gets another store.
      if (fs->geometry == geometry) {
        // Unlinking inside the walk is fine because the function returns without advancing from
        // this node.
        vela_list_unlink(&ctx->frame_stores.free_list, &n->link);
        vela_list_push_tail(&ctx->frame_stores.busy_list, &n->link);
        reset_view(fs);
        return fs;
      }
    }
  }
  // Built with frame_lock released, so other threads do not spin during the allocation and table
  // filling.
  h264_frame_store* fs = build(ctx, geometry);
  if (!fs) return nullptr;
  reset_view(fs);
  vela_spin_guard lock(&ctx->frame_lock);
  vela_list_push_tail(&ctx->frame_stores.busy_list, &fs->node.link);
  return fs;
}

// The caller must already hold a reference; no lock is taken, so this cannot revive a store whose
// last reference is being dropped.
void h264_frame_store_addref(h264_frame_store* fs) {
  fs->refs.fetch_add(1, std::memory_order_relaxed);
}

namespace {

// fs->lock held; released here. The last reference returns the store to its
// pool while the lock keeps destroy (and so the context's end) waiting.
void drop_ref_locked(h264_frame_store* fs) {
  // fetch_sub returns the old count, so 1 means this was the last reference.
  if (fs->refs.fetch_sub(1, std::memory_order_acq_rel) != 1) {
    vela_spin_release(&fs->lock);
    return;
  }
  if (fs->detached.load(std::memory_order_acquire)) {
    // The lock lies inside the block about to be freed, so it is released first. No context is
    // left to use, hence the store's own allocator.
    vela_spin_release(&fs->lock);
    fs->allocator.free(fs);
    return;
  }
  h264_ctx* ctx = fs->node.ctx;
  {
    vela_spin_guard lock(&ctx->frame_lock);
    fs->node.idle_stamp = h264_pool_tick();
    vela_list_unlink(&ctx->frame_stores.busy_list, &fs->node.link);
    vela_list_push_head(&ctx->frame_stores.free_list, &fs->node.link);
  }
  trim(ctx);
  vela_spin_release(&fs->lock);
}

}  // namespace

void h264_frame_store_put(h264_frame_store* fs) {
  vela_spin_acquire(&fs->lock);
  drop_ref_locked(fs);
}

void h264_frame_store_unshow(h264_frame_store* fs) {
  vela_spin_acquire(&fs->lock);
  // Cleared under the same hold of the lock as the drop, so h264_frame_store_free_all cannot see a
  // shown store whose reference is already gone.
  fs->shown = nullptr;
  drop_ref_locked(fs);
}

// Copies table pointers only; no samples move.
void h264_frame_store_select_view(h264_frame_store* fs, bool shifted) {
  std::memcpy(fs->view, shifted ? fs->shifted : fs->frame, sizeof(fs->view));
}

void h264_frame_store_free_all(h264_ctx* ctx) {
  // Busy comes first: a put running meanwhile moves its store to the free list, where the second
  // pass finds it.
  vela_list* lists[2] = {&ctx->frame_stores.busy_list, &ctx->frame_stores.free_list};
  for (vela_list* list : lists) {
    for (;;) {
      h264_frame_store* fs = nullptr;
      bool taken = false;
      {
        vela_spin_guard lock(&ctx->frame_lock);
        if (h264_pool_node* n = h264_pool_node_of(list->head)) {
          fs = from_node(n);
          // A put holding the store's lock takes the frame lock next: only
          // try, and let it finish.
          taken = vela_spin_try_acquire(&fs->lock);
          if (taken) vela_list_unlink(list, &n->link);
        }
      }
      // No node was found, so this list is empty.
      if (!fs) break;
      if (!taken) {
        // Yields to the holder of the store's lock, then starts again from the list's head, as the
        // node may have moved.
        vela_plat_sleep(0);
        continue;
      }
      if (fs->shown) {
        // The host still shows it: keep the samples for the buffer's release.
        fs->geometry = nullptr;
        fs->node.ctx = nullptr;
        // Whatever the count was, the one reference left is the host's, dropped by
        // h264_frame_store_unshow.
        fs->refs.store(1, std::memory_order_relaxed);
        // Sends that last put down the path that touches neither the context nor its lists.
        fs->detached.store(1, std::memory_order_release);
        vela_spin_release(&fs->lock);
        continue;
      }
      vela_spin_release(&fs->lock);
      h264_ctx_free(ctx, fs);  // geometries go with h264_mb_geometry_free_all
    }
  }
}
