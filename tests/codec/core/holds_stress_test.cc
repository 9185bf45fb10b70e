// Holds lowered, slice jobs taken and side records handed out from several
// threads at once; run under ThreadSanitizer in CI.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <thread>
#include <vector>

#include "codec/core/frame_store.h"
#include "codec/core/mb_info.h"
#include "codec/core/pool.h"
#include "codec/core/refs.h"
#include "tests/codec/core/core_fixture.h"

namespace core_test {
namespace {

class HoldStress : public CoreTest, public ::testing::WithParamInterface<int> {};

TEST_P(HoldStress, EveryJobReturnsOnceWhateverThreadLowersLast) {
  const int threads = GetParam();
  const int jobs = 24;
  std::vector<h264_frame_job*> js;
  for (int i = 0; i < jobs; i++) {
    h264_frame_job* j = h264_frame_job_get(ctx, 5 + i % 3, 4, 2, i % 2);
    ASSERT_TRUE(j);
    ASSERT_EQ(h264_frame_job_add_pictures(j, i % 2 == 0), 0);
    for (int t = 0; t < threads; t++) {
      h264_frame_job_hold_work(j);
      h264_frame_job_hold_buffer(j);
      h264_frame_job_hold_record(j);
    }
    // Older jobs are referenced by newer pictures, as in a stream.
    if (i > 0) {
      h264_ref_set* set = h264_ref_set_get(ctx);
      ASSERT_TRUE(set);
      set->pic = j->pics[0];
      set->active[0] = 1;
      set->lists[0][0].job = js[i - 1];
      h264_ref_set_hold(set);
      j->pics[0]->sets[j->pics[0]->set_count++] = set;
    }
    js.push_back(j);
  }
  std::vector<std::thread> pool;
  for (int t = 0; t < threads; t++) {
    pool.emplace_back([&, t] {
      std::mt19937 rng(t * 7919 + threads);
      std::vector<int> order(jobs);
      for (int i = 0; i < jobs; i++) order[i] = i;
      std::shuffle(order.begin(), order.end(), rng);
      for (int i : order) {
        h264_frame_job* j = js[i];
        h264_slice_job* s = h264_slice_job_get(j->pics[0], 0);
        ASSERT_TRUE(s);
        h264_mb_ring_rows_get(s);
        ASSERT_TRUE(h264_mb_side_rows_get(j->info));
        ASSERT_TRUE(h264_mb_side_rows_get_b(j->info));
        int ops[3] = {0, 1, 2};
        std::shuffle(ops, ops + 3, rng);
        for (int op : ops) {
          if (op == 0) h264_frame_job_release_work(j);
          if (op == 1) h264_frame_job_release_buffer(j);
          if (op == 2) h264_frame_job_release_record(j);
        }
        h264_slice_job_put(s);
      }
    });
  }
  // The creators finish while the workers run, so any thread may lower a
  // job's last hold and run its release steps.
  for (h264_frame_job* j : js) h264_frame_job_release_work(j);
  for (std::thread& th : pool) th.join();
  EXPECT_EQ(ctx->frame_jobs.busy_list.count, 0);
  EXPECT_EQ(ctx->frame_jobs.free_list.count, jobs);
  EXPECT_EQ(ctx->frame_stores.busy_list.count, 0);
  EXPECT_EQ(ctx->info_stores.busy_list.count, 0);
  EXPECT_EQ(ctx->pictures.busy_list.count, 0);
  EXPECT_EQ(ctx->slice_jobs.busy_list.count, 0);
  EXPECT_EQ(ctx->ref_sets.busy_list.count, 0);
}

INSTANTIATE_TEST_SUITE_P(Threads, HoldStress, ::testing::Values(2, 8));

}  // namespace
}  // namespace core_test
