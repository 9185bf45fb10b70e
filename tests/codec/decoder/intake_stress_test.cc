// The NAL intake under load: an input thread sends pictures of four slices
// while 2 or 8 workers decode them with stand-in slices that end at
// scattered times. Some pictures lack a slice: task 0 finishes them when the
// next picture's first slice comes, racing the slices still in work. Some
// slices decode to the end of the picture: the picture is complete while
// task 0 binds its next slice, which then either joins it (decoding
// nothing) or starts a picture of its own. Every picture must be finished
// exactly once: with "h264dec.oput_error" 1 each started picture comes out
// once, known by the time stamp of its first slice's buffer.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <thread>
#include <vector>

#include "tests/codec/decoder/intake_fixture.h"

namespace intake_test {
namespace {

struct StressCase {
  int workers;
  uint32_t seed;
};

void PrintTo(const StressCase& c, std::ostream* os) {
  *os << c.workers << " workers, seed " << c.seed;
}

class Stress : public ::testing::TestWithParam<StressCase> {};

TEST_P(Stress, EveryPictureFinishedOnce) {
  const StressCase& c = GetParam();
  constexpr int kPictures = 120;
  std::mt19937 rng(c.seed);
  Seq s;
  struct unit {
    bytes rbsp;
    int32_t mbs;
  };
  std::vector<unit> units = {{s.sps_unit(), -1}, {s.pps_unit(), -1}};
  std::vector<uint32_t> first_slices;  // their time stamps: unit indices
  for (int k = 0; k < kPictures; k++) {
    const int missing = rng() % 4 == 0 ? static_cast<int>(rng() % 4) : -1;
    bool first = true;
    for (int slice = 0; slice < 4; slice++) {
      if (slice == missing) continue;
      parse_test::slice_fields f = k == 0 ? idr_slice() : p_slice(0);
      f.first_mb = 4 * slice;
      f.frame_num = k % 16;
      f.poc_lsb = (2 * k) % 64;
      if (first) first_slices.push_back(static_cast<uint32_t>(units.size()));
      first = false;
      units.push_back({s.slice(f), rng() % 6 == 0 ? -1 : 4});
    }
  }
  dec_test::HarnessOptions o = options(1, 1);
  o.workers = c.workers;
  o.keep_outputs = false;
  Decoder d(o);
  standin::g_jitter_us = 300;
  std::thread input([&] {
    std::mt19937 pause(c.seed + 1);
    for (size_t i = 0; i < units.size(); i++) {
      d.feed(units[i].rbsp, units[i].mbs, static_cast<uint32_t>(i));
      if (pause() % 3 == 0) std::this_thread::sleep_for(std::chrono::microseconds(pause() % 400));
    }
    d.feed(end_of_stream());
  });
  input.join();
  // Late slices may start pictures of their own: wait for every picture of
  // a first slice rather than for a count.
  std::vector<uint32_t> stamps;
  const auto all_out = [&] {
    stamps = d.h.output_stamps();
    std::sort(stamps.begin(), stamps.end());
    return std::includes(stamps.begin(), stamps.end(), first_slices.begin(), first_slices.end());
  };
  const bool settled = d.settle() && dec_test::wait_for(all_out);
  standin::g_jitter_us = 0;
  EXPECT_TRUE(settled) << stamps.size() << " pictures out";
  const auto twice = std::adjacent_find(stamps.begin(), stamps.end());
  EXPECT_TRUE(twice == stamps.end()) << "the picture of unit " << *twice << " came out twice";
  for (uint32_t f : first_slices)
    EXPECT_TRUE(std::binary_search(stamps.begin(), stamps.end(), f)) << "picture of unit " << f;
  EXPECT_EQ(d.last_error(), 0);
  EXPECT_EQ(d.h.ctx->frame_in_work, nullptr);
}

INSTANTIATE_TEST_SUITE_P(Workers, Stress,
                         ::testing::Values(StressCase{2, 1}, StressCase{2, 2}, StressCase{8, 3},
                                           StressCase{8, 4}));

}  // namespace
}  // namespace intake_test
