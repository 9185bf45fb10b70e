// Motion-vector cost tables: per QP, the lambda-scaled bits of one vector
// component difference, and the encoder's cache of the last eight QPs'
// tables (h264enc_mv_cost_cache, codec/core/slice_parts.h).
#pragma once

#include <cstdint>

#include "codec/core/list.h"
#include "codec/core/slice_parts.h"

struct h264_ctx;

constexpr int H264ENC_MV_COST_ENTRIES = 8192;  // differences -4096..4095
constexpr int H264ENC_MV_COST_CENTRE = 4096;
// Differences -512..511 cost their se(v) length; the rest 21 bits, the
// length at -512.
constexpr int H264ENC_MV_COST_SE_RANGE = 512;
constexpr int H264ENC_MV_COST_FLAT_BITS = 21;

struct h264enc_mv_cost_table {
  h264_pool_node node;  // links of the cache's MRU list
  int32_t qp;
  alignas(16) uint16_t cost[H264ENC_MV_COST_ENTRIES];  // difference d at d + 4096
};

// Fills t for qp with lambda L: entry d = (L n + 128) >> 8, n the bits of
// se(d) for -512 <= d <= 511, else 21.
void h264enc_mv_cost_fill(h264enc_mv_cost_table* t, int qp, int32_t lambda);

// The centre of the table for qp (0..51) with its lambda, now the most
// recently used one. A cached table moves to the head; otherwise a new one is
// allocated while fewer than H264ENC_MV_COST_NODES exist, else (or when that
// allocation fails) the least recently used one is refilled and its QP
// forgets it. nullptr, with last error H264_ERR_INSUFFICIENT_MEMORY, only
// when the cache is empty and no table can be allocated. Not thread-safe:
// only task 0 calls it, and never while a slice reads a table it may refill.
const uint16_t* h264enc_mv_cost_get(h264enc_mv_cost_cache* cache, h264_ctx* ctx, int qp,
                                    int32_t lambda);

// Frees every table of the cache; the cache is empty afterwards.
void h264enc_mv_cost_cache_free(h264enc_mv_cost_cache* cache, h264_ctx* ctx);
