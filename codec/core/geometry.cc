/*
 * Caches one description per combination of width, map height, factor and MBAFF, so that users of
 * the same size share its column maps and position lists. A request searches the context's list,
 * builds without the lock on a miss, and searches again before linking the new entry. References
 * are counted under frame_lock. An entry whose count reaches zero stays listed, where a later
 * request can revive it, until a trim finds it idle for too long.
 */
#include "codec/core/geometry.h"

#include "codec/core/h264_ctx.h"

namespace {

h264_mb_geometry* from_node(h264_pool_node* n) {
  return reinterpret_cast<h264_mb_geometry*>(n);
}

size_t align_up(size_t v, size_t a) {
  return (v + a - 1) & ~(a - 1);
}

void fill_cols(int16_t* cols, int width, int margin, int reach) {
  // For a picture 64 samples wide with margin 16, x = -1000 gives -16 and x = 70 gives 64; a
  // 16-byte read at 64 ends at column 79, the last one of the right margin.
  for (int x = -reach; x < width + reach; x++) {
    int v = x < -margin ? -margin : x > width ? width : x;
    cols[x] = static_cast<int16_t>(v);
  }
}

h264_mb_geometry* build(h264_ctx* ctx, int w, int map_h, int factor, int mbaff) {
  const int height = map_h * factor;
  const int layer = w * map_h;
  const int total = layer * factor;
  const int luma_entries = 16 * w + 2 * H264_LUMA_COL_REACH;
  const int chroma_entries = 8 * w + 2 * H264_CHROMA_COL_REACH;
  // Everything lives in one block, so a single free releases it. The position lists need no
  // rounding between them because the first one holds whole h264_mb_pos entries.
  size_t off_luma = align_up(sizeof(h264_mb_geometry), 16);
  size_t off_chroma = off_luma + align_up(luma_entries * sizeof(int16_t), 16);
  size_t off_pos = off_chroma + align_up(chroma_entries * sizeof(int16_t), 16);
  size_t off_pair = off_pos + total * sizeof(h264_mb_pos);
  size_t size = off_pair + (mbaff ? layer * sizeof(h264_mb_pos) : 0);

  auto* g = h264_ctx_new<h264_mb_geometry>(ctx, size);
  if (!g) return nullptr;
  uint8_t* base = reinterpret_cast<uint8_t*>(g);
  g->node.ctx = ctx;
  // The first reference belongs to the caller; no lock is needed while the entry is not yet
  // linked.
  g->refs = 1;
  g->key_mb_width = g->mb_width = static_cast<int16_t>(w);
  g->key_map_height = static_cast<int16_t>(map_h);
  g->mb_height = static_cast<int16_t>(height);
  g->factor = factor;
  g->mbaff = mbaff;
  g->mbs_per_layer = layer;
  g->mbs_total = total;
  g->luma_cols = reinterpret_cast<int16_t*>(base + off_luma) + H264_LUMA_COL_REACH;
  g->chroma_cols = reinterpret_cast<int16_t*>(base + off_chroma) + H264_CHROMA_COL_REACH;
  fill_cols(g->luma_cols, 16 * w, 16, H264_LUMA_COL_REACH);
  fill_cols(g->chroma_cols, 8 * w, 8, H264_CHROMA_COL_REACH);
  g->mb_pos = reinterpret_cast<h264_mb_pos*>(base + off_pos);
  if (!mbaff) {
    for (int i = 0; i < total; i++)
      g->mb_pos[i] = {static_cast<int16_t>(i % w), static_cast<int16_t>(i / w)};
    g->pair_pos = g->mb_pos;
  } else {
    g->pair_pos = reinterpret_cast<h264_mb_pos*>(base + off_pair);
    for (int i = 0; i < layer; i++) {
      // With w = 4, pair 5 gives x = 1 and k = 1: pair_pos[5] is (1, 1), mb_pos[10] is (1, 2) and
      // mb_pos[11] is (1, 3).
      int16_t x = static_cast<int16_t>(i % w), k = static_cast<int16_t>(i / w);
      g->pair_pos[i] = {x, k};
      g->mb_pos[2 * i] = {x, static_cast<int16_t>(2 * k)};
      g->mb_pos[2 * i + 1] = {x, static_cast<int16_t>(2 * k + 1)};
    }
  }
  return g;
}

// Frees geometries without references idle for more than 9999 ms.
void trim(h264_ctx* ctx) {
  for (;;) {
    h264_mb_geometry* victim = nullptr;
    {
      vela_spin_guard lock(&ctx->frame_lock);
      const uint32_t now = h264_pool_tick();
      for (h264_pool_node* n : H264_POOL_EACH(&ctx->geometries)) {
        if (from_node(n)->refs == 0 && h264_pool_expired(n, now)) {
          vela_list_unlink(&ctx->geometries, &n->link);
          victim = from_node(n);
          // The scan restarts after each victim, since the list may change while the lock is
          // released for the free.
          break;
        }
      }
    }
    if (!victim) return;
    h264_ctx_free(ctx, victim);
  }
}

}  // namespace

h264_mb_geometry* h264_mb_geometry_get(h264_ctx* ctx, int mb_width, int map_height, int factor,
                                       int mbaff) {
  if (factor != 1 && factor != 2) return nullptr;
  // Reduced to 0 or 1 so that the equality test in find matches any nonzero request.
  mbaff = mbaff ? 1 : 0;
  if (mbaff && factor != 2) return nullptr;
  const int height = map_height * factor;
  if (mb_width < H264_MB_SIZE_MIN || mb_width > H264_MB_SIZE_MAX || map_height < 1 ||
      height < H264_MB_SIZE_MIN || height > H264_MB_SIZE_MAX)
    return nullptr;

  // Must run under frame_lock: raising the count in the same hold as the match keeps trim from
  // taking an entry that is idle at that moment.
  auto find = [&]() -> h264_mb_geometry* {
    for (h264_pool_node* n : H264_POOL_EACH(&ctx->geometries)) {
      h264_mb_geometry* g = from_node(n);
      if (g->key_mb_width == mb_width && g->key_map_height == map_height && g->factor == factor &&
          g->mbaff == mbaff) {
        g->refs++;
        return g;
      }
    }
    return nullptr;
  };
  {
    vela_spin_guard lock(&ctx->frame_lock);
    if (h264_mb_geometry* g = find()) return g;
  }
  h264_mb_geometry* made = build(ctx, mb_width, map_height, factor, mbaff);
  if (!made) return nullptr;
  h264_mb_geometry* raced;
  {
    vela_spin_guard lock(&ctx->frame_lock);
    // If another entry won, find has already counted the caller's reference on it, and the
    // unlinked copy can simply be freed.
    raced = find();
    if (!raced) vela_list_push_tail(&ctx->geometries, &made->node.link);
  }
  if (raced) {  // another worker built the same size meanwhile
    h264_ctx_free(ctx, made);
    return raced;
  }
  return made;
}

void h264_mb_geometry_addref(h264_mb_geometry* g) {
  vela_spin_guard lock(&g->node.ctx->frame_lock);
  g->refs++;
}

void h264_mb_geometry_put(h264_mb_geometry* g) {
  h264_ctx* ctx = g->node.ctx;
  bool idle;
  {
    vela_spin_guard lock(&ctx->frame_lock);
    idle = --g->refs == 0;
    // Stamped in the same hold that reaches zero; otherwise a concurrent trim could judge the
    // entry by an old stamp and free it early.
    if (idle) g->node.idle_stamp = h264_pool_tick();
  }
  // Called after the guard ends because trim takes frame_lock itself. g must not be touched from
  // here on.
  if (idle) trim(ctx);
}

void h264_mb_geometry_free_all(h264_ctx* ctx) {
  for (;;) {
    h264_pool_node* n;
    {
      vela_spin_guard lock(&ctx->frame_lock);
      n = h264_pool_node_of(vela_list_pop_head(&ctx->geometries));
    }
    if (!n) return;
    // The node is the first member, so its address is also that of the allocation.
    h264_ctx_free(ctx, n);
  }
}
