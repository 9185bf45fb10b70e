// Module start builds the 8x8 context table on every call, possibly while
// decoders on other threads read it: a later build must not write it again.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "codec/core/cabac_init.h"

namespace {

TEST(Ctx8x8Threads, RebuildWhileReadingIsNoDataRace) {
  ASSERT_EQ(h264_cabac_build_ctx8x8_table(), 0);
  std::vector<std::thread> threads;
  std::vector<int> sums(8);
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([t, &sums] {
      int sum = 0;
      for (int round = 0; round < 200; ++round) {
        if (t % 2 == 0) h264_cabac_build_ctx8x8_table();
        for (int pos = 0; pos < 64; ++pos) sum += h264_cabac_ctx8x8_table[t & 1][pos][0];
      }
      sums[t] = sum;
    });
  }
  for (auto& th : threads) th.join();
  for (int t = 0; t < 8; ++t) EXPECT_EQ(sums[t], sums[t & 1]) << t;
  EXPECT_EQ(h264_cabac_ctx8x8_table[1][62][1], 459);
}

}  // namespace
