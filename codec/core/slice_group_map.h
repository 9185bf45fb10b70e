// Slice-group maps (8.2.2): which slice group each macroblock belongs to and
// the next macroblock of the same group, derived from a PPS, a picture
// geometry and slice_group_change_cycle, cached per context and shared by
// reference count.
#pragma once

#include <atomic>
#include <cstdint>

#include "codec/core/list.h"

struct h264_ctx;
struct h264_pps;
struct h264_picture;
struct h264_mb_geometry;

// The macroblocks of one slice group, addresses in increasing order.
struct h264_sg_members {
  int32_t count;
  int32_t* mbs;
};

struct h264_slice_group_map {
  h264_pool_node node;  // cache links, idle stamp, context
  std::atomic<int32_t> refs;
  // The key.
  uint32_t slice_group_change_cycle;
  h264_pps* pps;               // referenced
  h264_mb_geometry* geometry;  // referenced
  int32_t num_slice_groups;
  // Over the macroblock addresses of the frame (MBAFF: pair order).
  h264_sg_members* frame_groups;  // num_slice_groups entries
  int32_t* frame_next;            // mbs_total entries; -1 after a group's last
  // Geometries with frame/field factor 2 only, over the map units of one
  // field (the macroblocks of a field picture); else nullptr.
  h264_sg_members* field_groups;
  int32_t* field_next;  // mbs_per_layer entries
  // The arrays follow in the same allocation.
};

// The map for this PPS, geometry and change cycle, its reference raised:
// from the cache (the same PPS, or one with equal slice-group fields, whose
// reference the map then takes over) or built. nullptr when memory runs out
// (last error H264_ERR_INSUFFICIENT_MEMORY). The PPS must be bound to an SPS
// of the geometry's size.
h264_slice_group_map* h264_slice_group_map_get(h264_ctx* ctx, h264_pps* pps, h264_mb_geometry* g,
                                               uint32_t slice_group_change_cycle);
// The same for a picture: its PPS, its frame job's geometry and its slice
// header's change cycle.
h264_slice_group_map* h264_slice_group_map_get(h264_picture* pic);
inline void h264_slice_group_map_addref(h264_slice_group_map* map) {
  map->refs.fetch_add(1, std::memory_order_relaxed);
}
// Drops one reference; the last one stamps the map and trims the cache of
// maps idle longer than H264_POOL_IDLE_MS.
void h264_slice_group_map_put(h264_slice_group_map* map);
// Frees every cached map whatever its count (destroy).
void h264_slice_group_map_free_all(h264_ctx* ctx);

// mapUnitToSliceGroupMap (8.2.2.1-8.2.2.7) over the width x height map units
// of one layer into out; for types 3-5 change_cycle gives the size of slice
// group 0.
void h264_slice_group_map_units(const h264_pps* pps, int width, int height, uint32_t change_cycle,
                                uint8_t* out);
