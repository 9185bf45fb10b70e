/*
 * Turns a PPS's slice-group fields into per-macroblock group lists and next-in-group links, and
 * keeps the results in a per-context cache. A lookup searches the cache under the stream lock; on
 * a miss the map is built with the lock released, then the cache is searched again before the new
 * map goes in. Building computes map units for one layer, expands them to frame macroblocks and
 * sorts both into groups. A map whose count falls to zero stays cached for reuse until a later put
 * finds it expired. Maps are freed outside the stream lock, because dropping their PPS may take
 * it.
 */
#include "codec/core/slice_group_map.h"

#include <algorithm>
#include <cstring>

#include "codec/core/geometry.h"
#include "codec/core/h264_ctx.h"
#include "codec/core/param_sets.h"
#include "codec/core/picture.h"

namespace {

// Starts with every unit in group 1 and walks a spiral from the centre, moving units0 units to
// group 0. On a 4x4 layer with direction 0 and units0 = 4, it takes (x, y) = (2,2), (1,2), (1,1),
// (2,1).
void box_out(const h264_pps* pps, int w, int h, uint32_t units0, uint8_t* map) {
  const int size = w * h;
  std::memset(map, 1, size);
  const int dir = pps->slice_group_change_direction_flag;
  int x = (w - dir) / 2, y = (h - dir) / 2;
  int left = x, top = y, right = x, bottom = y;
  int dx = dir - 1, dy = dir;
  uint32_t k = 0;
  // The spiral grows one box edge per turn; it reaches every unit within
  // (w + h) turns of at most 2 (w + h) steps each.
  for (long steps = 0, limit = 2L * (w + h) * (w + h) + size; k < units0 && steps < limit;
       ++steps) {
    const bool vacant = map[y * w + x] == 1;
    if (vacant) map[y * w + x] = 0;
    // On reaching the box edge it is heading for, the walk pushes that edge out by one, steps onto
    // it and turns; direction 0 and 1 turn opposite ways. The clamps keep x and y inside the map
    // once the box touches a border.
    if (dx == -1 && x == left) {
      left = std::max(left - 1, 0);
      x = left;
      dx = 0;
      dy = 2 * dir - 1;
    } else if (dx == 1 && x == right) {
      right = std::min(right + 1, w - 1);
      x = right;
      dx = 0;
      dy = 1 - 2 * dir;
    } else if (dy == -1 && y == top) {
      top = std::max(top - 1, 0);
      y = top;
      dx = 1 - 2 * dir;
      dy = 0;
    } else if (dy == 1 && y == bottom) {
      bottom = std::min(bottom + 1, h - 1);
      y = bottom;
      dx = 2 * dir - 1;
      dy = 0;
    } else {
      x += dx;
      y += dy;
    }
    // Only newly taken units count. Along a clamped border the walk crosses units it already took,
    // and counting those would leave group 0 too small.
    k += vacant;
  }
}

// Compares just the fields that shape the map for the given type, so PPSs that differ elsewhere
// can share one. The change cycle and geometry are matched by the caller.
bool same_groups(const h264_pps* a, const h264_pps* b) {
  if (a == b) return true;
  if (a->num_slice_groups != b->num_slice_groups) return false;
  if (a->num_slice_groups > 1 && a->slice_group_map_type != b->slice_group_map_type) return false;
  if (a->num_slice_groups == 1) return true;
  const int n = a->num_slice_groups;
  switch (a->slice_group_map_type) {
    case 0:
      return std::equal(a->run_length, a->run_length + n, b->run_length);
    case 2:
      // The last group has no rectangle: it takes whatever the others leave.
      for (int i = 0; i < n - 1; ++i) {
        if (a->rects[i].top_left != b->rects[i].top_left ||
            a->rects[i].bottom_right != b->rects[i].bottom_right)
          return false;
      }
      return true;
    case 3:
    case 4:
    case 5:
      return a->slice_group_change_direction_flag == b->slice_group_change_direction_flag &&
             a->slice_group_change_rate == b->slice_group_change_rate;
    case 6:
      return a->pic_size_in_map_units == b->pic_size_in_map_units &&
             std::memcmp(a->slice_group_id, b->slice_group_id, a->pic_size_in_map_units) == 0;
    // The dispersed pattern depends only on the group count and the dimensions, so equal counts
    // are enough.
    default:
      return true;
  }
}

// Group lists and successors over n macroblocks whose groups are mb_group.
void fill_lists(const uint8_t* mb_group, int n, int groups, h264_sg_members* lists, int32_t* ids,
                int32_t* next) {
  // A counting sort: count each group, give it a stretch of ids, then fill the stretches in
  // address order. Groups {0, 1, 1, 0} give ids {0, 3, 1, 2} and next {3, 2, -1, -1}. Every value
  // in mb_group must be below groups, as it indexes lists.
  for (int g = 0; g < groups; ++g) lists[g].count = 0;
  for (int i = 0; i < n; ++i) lists[mb_group[i]].count++;
  int32_t* p = ids;
  for (int g = 0; g < groups; ++g) {
    lists[g].mbs = p;
    p += lists[g].count;
    // The count restarts as the write cursor of the fill loop, which brings it back to the full
    // value.
    lists[g].count = 0;
  }
  for (int i = 0; i < n; ++i) {
    h264_sg_members& l = lists[mb_group[i]];
    l.mbs[l.count++] = i;
  }
  for (int g = 0; g < groups; ++g) {
    for (int j = 0; j < lists[g].count; ++j)
      next[lists[g].mbs[j]] = j + 1 < lists[g].count ? lists[g].mbs[j + 1] : -1;
  }
}

// Takes the next array from the block and advances p, rounded up to 8 bytes so that the following
// array stays aligned: three int32_t use 16 bytes. The size sum in build must round the same way.
template <class T>
T* carve(uint8_t*& p, size_t count) {
  T* r = reinterpret_cast<T*>(p);
  p += (sizeof(T) * count + 7) & ~size_t{7};
  return r;
}

// Makes the map and its arrays in one allocation, with a count of 1 for the caller. It stores the
// PPS and geometry pointers without raising their references; the caller does that after success,
// so a failed build has nothing to undo.
h264_slice_group_map* build(h264_ctx* ctx, h264_pps* pps, h264_mb_geometry* g, uint32_t cycle) {
  const int groups = pps->num_slice_groups;
  const int layer = g->mbs_per_layer;
  const int total = g->mbs_total;
  const bool fields = g->factor == 2;
  const size_t lists_bytes = (sizeof(h264_sg_members) * groups + 7) & ~size_t{7};
  auto ints = [](size_t n) { return (sizeof(int32_t) * n + 7) & ~size_t{7}; };
  size_t bytes = (sizeof(h264_slice_group_map) + 7) / 8 * 8 + lists_bytes + 2 * ints(total) +
                 ((total + layer + 7) & ~7);
  if (fields) bytes += lists_bytes + 2 * ints(layer);
  auto* map = h264_ctx_new<h264_slice_group_map>(ctx, bytes);
  if (!map) return nullptr;
  map->node.ctx = ctx;
  map->refs.store(1, std::memory_order_relaxed);
  map->slice_group_change_cycle = cycle;
  map->pps = pps;
  map->geometry = g;
  map->num_slice_groups = groups;
  uint8_t* p = reinterpret_cast<uint8_t*>(map) + (sizeof(h264_slice_group_map) + 7) / 8 * 8;
  map->frame_groups = carve<h264_sg_members>(p, groups);
  int32_t* frame_ids = carve<int32_t>(p, total);
  map->frame_next = carve<int32_t>(p, total);
  int32_t* field_ids = nullptr;
  if (fields) {
    map->field_groups = carve<h264_sg_members>(p, groups);
    field_ids = carve<int32_t>(p, layer);
    map->field_next = carve<int32_t>(p, layer);
  }
  // Work space at the end of the block, needed only while the lists are being filled.
  uint8_t* units = p;  // map units of one layer
  uint8_t* mbs = p + layer;

  const int w = g->mb_width;
  h264_slice_group_map_units(pps, w, layer / w, cycle, units);
  if (fields) {
    fill_lists(units, layer, groups, map->field_groups, field_ids, map->field_next);
    // Two macroblocks share each map unit. In MBAFF order they are addresses 2k and 2k + 1;
    // otherwise they are vertical neighbours, so with w = 4 macroblock 13 (row 3, column 1) reads
    // unit 5, as does macroblock 9.
    for (int i = 0; i < total; ++i)
      mbs[i] = g->mbaff ? units[i / 2] : units[(i / (2 * w)) * w + i % w];
  } else {
    std::memcpy(mbs, units, total);
  }
  fill_lists(mbs, total, groups, map->frame_groups, frame_ids, map->frame_next);
  return map;
}

void free_map(h264_slice_group_map* map) {
  h264_pps_release(map->pps);
  h264_mb_geometry_put(map->geometry);
  h264_ctx_free(map->node.ctx, map);
}

// Under the stream lock: the cached map for the key, its count raised. A
// map found through an equal PPS moves to this one; the PPS it drops is
// left in *dropped for release outside the lock.
h264_slice_group_map* find_locked(h264_ctx* ctx, h264_pps* pps, h264_mb_geometry* g, uint32_t cycle,
                                  h264_pps** dropped) {
  *dropped = nullptr;
  for (h264_pool_node* n : H264_POOL_EACH(&ctx->slice_group_maps)) {
    auto* map = reinterpret_cast<h264_slice_group_map*>(n);
    // Geometry is matched by pointer, the PPS by content.
    if (map->geometry != g || map->slice_group_change_cycle != cycle || !same_groups(map->pps, pps))
      continue;
    if (map->pps != pps) {
      *dropped = map->pps;
      // The map's reference moves to the PPS now in use, so a cached map does not keep the earlier
      // one alive.
      h264_pps_addref(pps);
      map->pps = pps;
    }
    map->refs.fetch_add(1, std::memory_order_relaxed);
    return map;
  }
  return nullptr;
}

}  // namespace

void h264_slice_group_map_units(const h264_pps* pps, int w, int h, uint32_t cycle, uint8_t* map) {
  const int size = w * h;
  const int groups = pps->num_slice_groups;
  if (groups <= 1) {
    std::memset(map, 0, size);
    return;
  }
  // mapUnitsInSliceGroup0 = Min(cycle x rate, size), formed without overflow.
  const uint32_t units0 = static_cast<uint32_t>(
      std::min<uint64_t>(uint64_t{cycle} * pps->slice_group_change_rate, size));
  const int dir = pps->slice_group_change_direction_flag;
  // Types 4 and 5 give the first upper_left units group dir and the rest the other group, so group
  // 0 has units0 units either way. With size 99, units0 30 and direction 1, units 0-68 are group 1
  // and 69-98 group 0.
  const uint32_t upper_left = dir ? size - units0 : units0;
  switch (pps->slice_group_map_type) {
    case 0: {  // interleaved
      int i = 0;
      do {
        for (int g = 0; g < groups && i < size; ++g) {
          // A run of at least 1 guarantees progress, so the outer loop ends. Runs of 2 and 1 give
          // 0, 0, 1, 0, 0, 1 and so on.
          const uint32_t run = std::max<uint32_t>(pps->run_length[g], 1);
          for (uint32_t j = 0; j < run && i + j < static_cast<uint32_t>(size); ++j)
            map[i + j] = static_cast<uint8_t>(g);
          i += static_cast<int>(std::min<uint32_t>(run, size));
        }
      } while (i < size);
      break;
    }
    case 1:  // dispersed
      // Each row is shifted by half the group count: with two groups and w = 4, the rows alternate
      // between 0 1 0 1 and 1 0 1 0.
      for (int i = 0; i < size; ++i)
        map[i] = static_cast<uint8_t>(((i % w) + (((i / w) * groups) / 2)) % groups);
      break;
    case 2:  // foreground with left-over
      std::memset(map, groups - 1, size);
      // Goes downwards so that the lower-numbered group wins where rectangles overlap.
      for (int g = groups - 2; g >= 0; --g) {
        const uint32_t tl = pps->rects[g].top_left, br = pps->rects[g].bottom_right;
        // A rectangle that ends past the layer or has its corners reversed is skipped, which keeps
        // the writes below inside the map.
        if (br >= static_cast<uint32_t>(size) || tl > br) continue;
        for (uint32_t y = tl / w; y <= br / w; ++y) {
          for (uint32_t x = tl % w; x <= br % w; ++x) map[y * w + x] = static_cast<uint8_t>(g);
        }
      }
      break;
    case 3:  // box-out
      box_out(pps, w, h, units0, map);
      break;
    case 4:  // raster scan
      for (int i = 0; i < size; ++i)
        map[i] = static_cast<uint8_t>(static_cast<uint32_t>(i) < upper_left ? dir : 1 - dir);
      break;
    case 5: {  // wipe
      // k counts down the columns, so the boundary between the groups moves sideways.
      uint32_t k = 0;
      for (int x = 0; x < w; ++x) {
        for (int y = 0; y < h; ++y)
          map[y * w + x] = static_cast<uint8_t>(k++ < upper_left ? dir : 1 - dir);
      }
      break;
    }
    case 6: {  // explicit, repeated when shorter than the picture
      // At least 1, since n is a divisor below. Ids outside the group range, or a null id array,
      // fall back to group 0, because fill_lists indexes by these values.
      const uint32_t n = std::max<uint32_t>(pps->pic_size_in_map_units, 1);
      for (int i = 0; i < size; ++i) {
        const uint8_t id = pps->slice_group_id ? pps->slice_group_id[i % n] : 0;
        map[i] = id < groups ? id : 0;
      }
      break;
    }
    default:
      std::memset(map, 0, size);
      break;
  }
}

h264_slice_group_map* h264_slice_group_map_get(h264_ctx* ctx, h264_pps* pps, h264_mb_geometry* g,
                                               uint32_t cycle) {
  h264_pps* dropped = nullptr;
  h264_slice_group_map* hit;
  {
    vela_spin_guard lock(&ctx->stream_lock);
    hit = find_locked(ctx, pps, g, cycle, &dropped);
  }
  // A release may take the stream lock: outside it.
  if (dropped) h264_pps_release(dropped);
  if (hit) return hit;

  h264_slice_group_map* map = build(ctx, pps, g, cycle);
  if (!map) return nullptr;
  // Both references are taken before the map becomes visible in the cache, and free_map gives them
  // back if another thread's map is kept instead.
  h264_pps_addref(pps);
  h264_mb_geometry_addref(g);
  {
    // Another thread may have built the same map meanwhile: keep one.
    vela_spin_guard lock(&ctx->stream_lock);
    hit = find_locked(ctx, pps, g, cycle, &dropped);
    if (!hit) vela_list_push_tail(&ctx->slice_group_maps, &map->node.link);
  }
  if (dropped) h264_pps_release(dropped);
  if (!hit) return map;
  free_map(map);
  return hit;
}

h264_slice_group_map* h264_slice_group_map_get(h264_picture* pic) {
  return h264_slice_group_map_get(pic->node.ctx, pic->pps, pic->job->geometry,
                                  pic->slice_header->slice_group_change_cycle);
}

void h264_slice_group_map_put(h264_slice_group_map* map) {
  h264_ctx* ctx = map->node.ctx;
  const uint32_t now = h264_pool_tick();
  vela_list expired{};
  {
    vela_spin_guard lock(&ctx->stream_lock);
    // The count drops under the lock, so no lookup can revive the map between its reaching zero
    // and the idle stamp and trim below.
    if (map->refs.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
    map->node.idle_stamp = now;
    for (h264_pool_node* n : H264_POOL_EACH(&ctx->slice_group_maps)) {
      auto* m = reinterpret_cast<h264_slice_group_map*>(n);
      // Maps in use are passed over however old their stamp is.
      if (m->refs.load(std::memory_order_relaxed) == 0 && h264_pool_expired(n, now)) {
        vela_list_unlink(&ctx->slice_group_maps, &n->link);
        vela_list_push_tail(&expired, &n->link);
      }
    }
  }
  while (h264_pool_node* n = h264_pool_node_of(vela_list_pop_head(&expired)))
    free_map(reinterpret_cast<h264_slice_group_map*>(n));
}

void h264_slice_group_map_free_all(h264_ctx* ctx) {
  // Pops one map per lock hold, so that each is freed with the lock released.
  for (;;) {
    h264_pool_node* n;
    {
      vela_spin_guard lock(&ctx->stream_lock);
      n = h264_pool_node_of(vela_list_pop_head(&ctx->slice_group_maps));
    }
    if (!n) break;
    free_map(reinterpret_cast<h264_slice_group_map*>(n));
  }
}
