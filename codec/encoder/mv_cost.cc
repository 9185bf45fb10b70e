#include "codec/encoder/mv_cost.h"

#include <algorithm>
#include <cstddef>

#include "codec/core/h264_ctx.h"

void h264enc_mv_cost_fill(h264enc_mv_cost_table* t, int qp, int32_t lambda) {
  t->qp = qp;
  uint16_t* c = t->cost + H264ENC_MV_COST_CENTRE;
  const auto cost = [lambda](int32_t bits) {
    return static_cast<uint16_t>((lambda * bits + 128) >> 8);
  };
  const uint16_t flat = cost(H264ENC_MV_COST_FLAT_BITS);
  std::fill(t->cost, c - H264ENC_MV_COST_SE_RANGE, flat);
  std::fill(c + H264ENC_MV_COST_SE_RANGE, t->cost + H264ENC_MV_COST_ENTRIES, flat);
  // 9.1.1: se(d) has codeNum 2d - 1 or -2d, and codeNum k takes
  // 2 floor(log2(k + 1)) + 1 bits; so every d with 2^(m-1) <= |d| < 2^m takes
  // 2m + 1 bits, and -512 (codeNum 1024) takes 21.
  c[0] = cost(1);
  for (int m = 1; (1 << (m - 1)) < H264ENC_MV_COST_SE_RANGE; m++) {
    const uint16_t v = cost(2 * m + 1);
    std::fill(c + (1 << (m - 1)), c + (1 << m), v);
    std::fill(c - (1 << m) + 1, c - (1 << (m - 1)) + 1, v);
  }
  c[-H264ENC_MV_COST_SE_RANGE] = cost(21);
}

namespace {

h264enc_mv_cost_table* table_of(h264_pool_node* n) {
  return reinterpret_cast<h264enc_mv_cost_table*>(reinterpret_cast<char*>(n) -
                                                  offsetof(h264enc_mv_cost_table, node));
}

}  // namespace

const uint16_t* h264enc_mv_cost_get(h264enc_mv_cost_cache* cache, h264_ctx* ctx, int qp,
                                    int32_t lambda) {
  h264enc_mv_cost_table* t = cache->by_qp[qp];
  if (t) {
    vela_list_unlink(&cache->mru, &t->node.link);
    vela_list_push_head(&cache->mru, &t->node.link);
    return t->cost + H264ENC_MV_COST_CENTRE;
  }
  if (cache->mru.count < H264ENC_MV_COST_NODES) {
    // Not zeroed: the fill writes every entry. A failure here is no error
    // while a table can be reused.
    void* mem = ctx->allocator.alloc(sizeof(h264enc_mv_cost_table));
    if (mem) {
      t = new (mem) h264enc_mv_cost_table;
      t->node = h264_pool_node{};
      t->node.ctx = ctx;
    }
  }
  if (!t) {
    if (!cache->mru.tail) {
      h264_ctx_set_error(ctx, H264_ERR_INSUFFICIENT_MEMORY);
      return nullptr;
    }
    t = table_of(h264_pool_node_of(cache->mru.tail));
    vela_list_unlink(&cache->mru, &t->node.link);
    cache->by_qp[t->qp] = nullptr;
  }
  vela_list_push_head(&cache->mru, &t->node.link);
  cache->by_qp[qp] = t;
  h264enc_mv_cost_fill(t, qp, lambda);
  return t->cost + H264ENC_MV_COST_CENTRE;
}

void h264enc_mv_cost_cache_free(h264enc_mv_cost_cache* cache, h264_ctx* ctx) {
  while (h264_pool_node* n = h264_pool_node_of(vela_list_pop_head(&cache->mru)))
    ctx->allocator.free(table_of(n));
  std::fill(cache->by_qp, cache->by_qp + H264ENC_QP_COUNT, nullptr);
}
