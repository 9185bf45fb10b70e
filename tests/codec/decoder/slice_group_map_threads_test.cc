// Slice-group maps taken and dropped from several threads at once, through
// two PPS records with equal slice-group fields (the shared map keeps moving
// between them) and with expiring idle maps.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "codec/core/geometry.h"
#include "tests/codec/decoder/parse_fixture.h"
#include "tests/codec/decoder/syntax_writer.h"

namespace parse_test {
namespace {

using GroupMapThreads = ParseTest;

TEST_F(GroupMapThreads, SharedMapSurvivesConcurrentGetAndPut) {
  sps_fields s;
  s.width_minus1 = 7;
  s.map_height_minus1 = 5;
  ASSERT_EQ(feed(write_sps(s)), 0);
  pps_fields f;
  f.groups_minus1 = 1;
  f.map_type = 4;
  f.change_rate_minus1 = 3;
  ASSERT_EQ(feed(write_pps(f)), 0);
  f.id = 1;
  ASSERT_EQ(feed(write_pps(f)), 0);
  pps_ref a(h264_pps_find(ctx, 0));
  pps_ref b(h264_pps_find(ctx, 1));
  h264_mb_geometry* g = h264_mb_geometry_get(ctx, 8, 6, 1, 0);
  ASSERT_NE(g, nullptr);

  std::atomic<int> bad{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 2000; ++i) {
        const uint32_t cycle = static_cast<uint32_t>((i + t) % 5);
        h264_slice_group_map* m = h264_slice_group_map_get(ctx, (i & 1) ? a.p : b.p, g, cycle);
        if (!m) {
          ++bad;
          continue;
        }
        // Group 0 holds Min(cycle x 4, 48) macroblocks of the raster scan.
        const int want = static_cast<int>(std::min<uint32_t>(cycle * 4, 48));
        if (m->frame_groups[0].count != want || m->frame_groups[1].count != 48 - want) ++bad;
        if (want && m->frame_next[want - 1] != -1) ++bad;
        h264_slice_group_map_put(m);
        if (t == 0 && i % 500 == 0)
          core_test::set_tick(1000 + 10000u * static_cast<uint32_t>(i / 500 + 1));
      }
    });
  }
  for (std::thread& th : threads) th.join();
  EXPECT_EQ(bad.load(), 0);
  EXPECT_LE(ctx->slice_group_maps.count, 5);
  h264_mb_geometry_put(g);
}

}  // namespace
}  // namespace parse_test
