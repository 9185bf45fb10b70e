// MV-cost tables against the bits the bit writer spends on se(v), and the
// eight-table cache driven by scripts of QPs against a plain LRU model.
#include "codec/encoder/mv_cost.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "codec/core/bits.h"
#include "codec/encoder/pic_params.h"
#include "tests/codec/core/core_fixture.h"

namespace core_test {
namespace {

// The bits the writer spends on se(d), read back to make sure they are se(d).
int se_bits(int d) {
  uint8_t buf[16] = {};
  h264_entropy_state w{};
  h264enc_bits_init(&w, buf, sizeof buf);
  h264enc_bits_put_se(&w, d);
  // Whole bytes behind the cursor plus the bits still pending in the writer. The sum is taken
  // before h264enc_bits_finish, which flushes the partial byte and would change both terms.
  const int bits = static_cast<int>(w.cur - w.start) * 8 + w.count;
  h264enc_bits_finish(&w);
  h264_entropy_state r{};
  h264dec_bits_init(&r, buf, static_cast<size_t>(w.cur - buf));
  EXPECT_EQ(h264dec_bits_get_se(&r), d);
  return bits;
}

uint16_t want_cost(int qp, int d) {
  // Outside -512..511 the charge stays at 21 bits whatever se(v) takes: d = 1024 would need 23
  // bits and is still charged 21. Adding 128 before the shift rounds to nearest, so 7 bits at QP
  // 26 cost (1296 * 7 + 128) >> 8 = 35.
  const int n = d >= -512 && d <= 511 ? se_bits(d) : 21;
  return static_cast<uint16_t>((h264enc_lambda(qp) * n + 128) >> 8);
}

// Fills a table directly, without a cache, so that CacheScripts has an independent reference for
// the tables it gets back.
std::unique_ptr<h264enc_mv_cost_table> filled(int qp) {
  auto t = std::make_unique<h264enc_mv_cost_table>();
  h264enc_mv_cost_fill(t.get(), qp, h264enc_lambda(qp));
  return t;
}

TEST(MvCostTable, EveryEntryIsTheScaledSeLength) {
  // The code lengths don't depend on QP, so they are measured once and reused by all 52 tables.
  // Index d + 512 puts -512 at 0 and 511 at 1023.
  std::vector<int> bits(1024);
  for (int d = -512; d < 512; d++) bits[d + 512] = se_bits(d);
  for (int qp = 0; qp < 52; qp++) {
    const auto t = filled(qp);
    const int l = h264enc_lambda(qp);
    EXPECT_EQ(t->qp, qp);
    for (int d = -4096; d < 4096; d++) {
      const int n = d >= -512 && d <= 511 ? bits[d + 512] : 21;
      ASSERT_EQ(t->cost[d + 4096], (l * n + 128) >> 8) << "QP " << qp << " d " << d;
    }
  }
}

struct cost_row {
  int d;
  int bits;  // what the table charges
};
class MvCostRows : public testing::TestWithParam<cost_row> {};

TEST_P(MvCostRows, AtQp26And51) {
  const cost_row& r = GetParam();
  // The literal bit count of the row and the measured one of want_cost must agree, so a mistake in
  // se_bits cannot hide behind the table.
  for (int qp : {26, 51}) {
    const auto t = filled(qp);
    EXPECT_EQ(t->cost[r.d + 4096], (h264enc_lambda(qp) * r.bits + 128) >> 8) << "QP " << qp;
    EXPECT_EQ(t->cost[r.d + 4096], want_cost(qp, r.d)) << "QP " << qp;
  }
}

// A positive d has code number 2d - 1, a negative one -2d. So 511 maps to 1021 and takes 19 bits,
// while -512 maps to 1024 and already takes 21: the step to the flat part lies at different
// distances on the two sides.
INSTANTIATE_TEST_SUITE_P(Edges, MvCostRows,
                         testing::Values(cost_row{-4096, 21}, cost_row{-513, 21},
                                         cost_row{-512, 21}, cost_row{-3, 5}, cost_row{-1, 3},
                                         cost_row{0, 1}, cost_row{1, 3}, cost_row{4, 7},
                                         cost_row{511, 19}, cost_row{512, 21}, cost_row{4095, 21}),
                         [](const auto& info) {
                           // Test names may not hold a minus sign, hence the word.
                           const int d = info.param.d;
                           return (d < 0 ? "Minus" + std::to_string(-d) : std::to_string(d));
                         });

// The ends of the table are d = -4096 and d = 4095, both charged 21 bits: (23296 * 21 + 128) >> 8
// = 1911.
TEST(MvCostTable, Qp51IsFlatAt1911AndNoEntryPassesIt) {
  const auto t = filled(51);
  EXPECT_EQ(h264enc_lambda(51), 23296);
  EXPECT_EQ(t->cost[0], 1911);
  EXPECT_EQ(t->cost[8191], 1911);
  EXPECT_EQ(*std::max_element(t->cost, t->cost + 8192), 1911);
}

// ---------------------------------------------------------------- the cache

struct script {
  const char* name;
  long fail_after;  // allocations that succeed; -1 all
  std::vector<int> qps;
};

class CacheScripts : public CoreTest, public testing::WithParamInterface<script> {};

TEST_P(CacheScripts, FollowTheLruModel) {
  const script& s = GetParam();
  h264enc_mv_cost_cache* cache = &ctx->enc_mv_costs;
  const size_t base_blocks = heap.live_blocks();
  // The number of tables the cache can own: eight, or fewer when allocations run out first. A
  // script with fail_after 3 must go on with three tables.
  const int cap = s.fail_after < 0 ? 8 : static_cast<int>(std::min<long>(s.fail_after, 8));
  heap.fail_after(s.fail_after);
  std::vector<int> lru;  // most recent first
  for (size_t step = 0; step < s.qps.size(); step++) {
    const int qp = s.qps[step];
    SCOPED_TRACE(testing::Message() << "step " << step << " QP " << qp);
    const uint16_t* centre = h264enc_mv_cost_get(cache, ctx, qp, h264enc_lambda(qp));
    // With no table to reuse, a failed allocation has to reach the caller as null plus an error;
    // there is no list to compare afterwards.
    if (cap == 0) {
      EXPECT_EQ(centre, nullptr);
      EXPECT_EQ(ctx->last_error.load(), H264_ERR_INSUFFICIENT_MEMORY);
      continue;
    }
    ASSERT_NE(centre, nullptr);
    EXPECT_EQ(ctx->last_error.load(), 0) << "a reused table is no failure";
    // A hit moves the QP to the front; a miss at capacity drops the back. With 0 to 7 cached,
    // asking for 0 again makes 1 the oldest, so 8 evicts 1 and not 0.
    auto it = std::find(lru.begin(), lru.end(), qp);
    if (it != lru.end())
      lru.erase(it);
    else if (static_cast<int>(lru.size()) == cap)
      lru.pop_back();
    lru.insert(lru.begin(), qp);

    std::vector<int> order;
    // The cast from node to table holds only while the pool node is the first member of
    // h264enc_mv_cost_table.
    for (h264_pool_node* n : H264_POOL_EACH(&cache->mru))
      order.push_back(reinterpret_cast<h264enc_mv_cost_table*>(n)->qp);
    EXPECT_EQ(order, lru);
    EXPECT_EQ(cache->mru.count, static_cast<int>(lru.size()));
    // All 52 pointers are checked, not just the current one: a pointer left behind by an eviction
    // would hand out the costs of another QP.
    for (int q = 0; q < 52; q++) {
      const bool cached = std::find(lru.begin(), lru.end(), q) != lru.end();
      ASSERT_EQ(cache->by_qp[q] != nullptr, cached) << "pointer of QP " << q;
      if (cached) {
        EXPECT_EQ(cache->by_qp[q]->qp, q);
      }
    }
    // The caller gets the entry of difference 0, so centre[d] is valid for d from -4096 to 4095.
    EXPECT_EQ(centre, cache->by_qp[qp]->cost + 4096);
    const auto fresh = filled(qp);
    EXPECT_EQ(memcmp(centre - 4096, fresh->cost, sizeof fresh->cost), 0) << "equals a fresh fill";
    // An eviction has to refill the old table in place; a block allocated on top or left behind
    // shows in this count.
    EXPECT_EQ(heap.live_blocks() - base_blocks, lru.size()) << "one block per table";
  }
  // Allocations work again before the fixture tears the context down.
  heap.fail_after(-1);
}

INSTANTIATE_TEST_SUITE_P(
    Scripts, CacheScripts,
    testing::Values(
        script{"NinthQpEvictsTheLeastRecent", -1, {0, 1, 2, 3, 4, 5, 6, 7, 8}},
        script{"HitChangesTheNextVictim", -1, {0, 1, 2, 3, 4, 5, 6, 7, 0, 8, 9}},
        script{"EvictedQpComesBackAsAFreshFill", -1, {0, 1, 2, 3, 4, 5, 6, 7, 8, 0, 51, 1, 8}},
        script{"RepeatedQpKeepsOneTable", -1, {26, 26, 26, 27, 26, 27}},
        script{"NoMemoryAtAllGivesNull", 0, {26, 27}},
        script{"OneTableServesEveryQp", 1, {10, 20, 30, 20, 10}},
        script{"ThreeTablesCycle", 3, {0, 1, 2, 3, 0, 4, 1, 5, 51}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(CoreTest, MvCostCacheFreeReturnsEveryTable) {
  h264enc_mv_cost_cache* cache = &ctx->enc_mv_costs;
  const size_t base_blocks = heap.live_blocks();
  // Ten QPs for eight places: 18 and 19 take over the tables of 10 and 11.
  for (int qp = 10; qp < 20; qp++)
    ASSERT_NE(h264enc_mv_cost_get(cache, ctx, qp, h264enc_lambda(qp)), nullptr);
  EXPECT_EQ(heap.live_blocks() - base_blocks, 8u);
  h264enc_mv_cost_cache_free(cache, ctx);
  EXPECT_EQ(heap.live_blocks(), base_blocks);
  EXPECT_EQ(cache->mru.count, 0);
  // The pointers must go with the tables, or the next request for one of these QPs would count as
  // a hit on freed memory.
  for (int q = 0; q < 52; q++) EXPECT_EQ(cache->by_qp[q], nullptr);
  h264enc_mv_cost_cache_free(cache, ctx);  // an empty cache frees nothing
  EXPECT_EQ(heap.live_blocks(), base_blocks);
  // Usable again; the context's destroy frees what is left (the fixture
  // checks that no block stays).
  EXPECT_NE(h264enc_mv_cost_get(cache, ctx, 26, h264enc_lambda(26)), nullptr);
  EXPECT_EQ(heap.live_blocks() - base_blocks, 1u);
}

}  // namespace
}  // namespace core_test
