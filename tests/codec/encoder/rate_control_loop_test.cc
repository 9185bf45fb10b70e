// The rate control in a closed loop with a synthetic coder: a picture's
// bytes halve every 6 QP, scale with its area, cost 4x as a key picture and
// carry seeded log-normal noise. Each row runs minutes to an hour of stamps
// and checks the bytes against the budgets and the QP steps; it prints the
// achieved rate. Group accounting is checked beside it.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "tests/codec/encoder/control_fixture.h"

namespace ctl_test {
namespace {

// The bytes of a picture of area pixels at qp, for a source that gives
// bytes_at_26 bytes per 352x288 P picture at QP 26.
struct synthetic_coder {
  double bytes_at_26;
  std::mt19937 rng;
  std::normal_distribution<double> noise{0.0, 0.1};

  int32_t code(int qp, bool key, int64_t area) {
    const double b = bytes_at_26 * (static_cast<double>(area) / (352 * 288)) *
                     std::exp2((26 - qp) / 6.0) * (key ? 4 : 1) * std::exp(noise(rng));
    return static_cast<int32_t>(std::min(b, 2e9));
  }
};

// One coded picture as the loop saw it.
struct coded {
  uint32_t stamp;
  int type, qp, width;
  int32_t bytes, budget;  // budget at the bandwidth of the time
  bool reencoded;         // this build replaced a first coding
};

struct loop_row {
  const char* name;
  int width, height;
  int32_t kbps, fps;
  int real_mode, bi_frms, autosize, min_qp;
  double bytes_at_26;
  int minutes;
  bool reachable;      // the QP range can meet the budgets
  int halve_at_s = 0;  // "rqst_bw" to half the bandwidth there
};

void PrintTo(const loop_row& r, std::ostream* os) {
  *os << r.name;
}

int step_cap(int qp) {
  return qp <= 10 ? 6 : qp <= 20 ? 5 : qp <= 30 ? 4 : 3;
}

// A row and the seed of its coder's noise.
using loop_case = std::tuple<loop_row, int>;

class Loop : public ControlTest, public ::testing::WithParamInterface<loop_case> {
 protected:
  // Runs the row: one input per frame interval, each coded as soon as it
  // can start. Returns every coded picture, first codings included.
  std::vector<coded> run(const loop_row& r, int seed) {
    h->set(H264ENC_BW_KBPS, r.kbps);
    h->set(H264ENC_REAL_MODE, r.real_mode);
    h->set(H264ENC_BI_FRMS, r.bi_frms);
    h->set(H264ENC_AUTOSIZE, r.autosize);
    h->set(H264ENC_MIN_QP, r.min_qp);
    h->set(H264ENC_WIDTH, r.width);
    h->set(H264ENC_HEIGHT, r.height);
    h->set(H264ENC_AUTOFPS, 0);
    h->init();
    synthetic_coder coder{r.bytes_at_26, std::mt19937(seed)};
    std::vector<coded> out;
    const int64_t inputs = int64_t{r.minutes} * 60 * r.fps;
    int32_t kbps = r.kbps;
    for (int64_t i = 0; i < inputs; i++) {
      // Stamps in whole ms, spread evenly.
      const uint32_t stamp = static_cast<uint32_t>(1000 + i * 1000 / r.fps);
      if (r.halve_at_s && stamp == static_cast<uint32_t>(1000 + r.halve_at_s * 1000)) {
        kbps /= 2;
        EXPECT_EQ(h264enc_set_bandwidth(h->ctx, kbps), 0);
      }
      // The tick follows the stamps: the size steps' holds are in ticks.
      set_tick(5000 + stamp);
      EXPECT_EQ(h->push(stamp), 0);
      bool again = false;
      for (int guard = 0; guard < 100; guard++) {
        if (h264enc_schedule_locked(h->ctx) != 0) break;
        h264_picture* pic = h->take();
        if (!pic) {
          if (h->ctl->rc.frame_job) break;
          continue;
        }
        const built_picture& b = h->built.back();
        const int32_t bytes =
            coder.code(b.qp, b.type == H264ENC_PIC_I, int64_t{b.width} * b.height);
        out.push_back({b.stamp, b.type, b.qp, b.width, bytes,
                       h264enc_picture_budget(b.interval, kbps), again});
        again = h->code(pic, bytes) != 0;
      }
      if (i % 4096 == 0) h->release_idle_inputs();
    }
    return out;
  }
};

// Bytes and budgets of the pictures kept (not replaced by a second coding)
// with stamps in [from, to).
struct totals {
  int64_t bytes = 0, budget = 0;
  int pictures = 0;
};
totals sum_between(const std::vector<coded>& v, uint32_t from, uint32_t to) {
  totals t;
  for (size_t i = 0; i < v.size(); i++) {
    const bool replaced = i + 1 < v.size() && v[i + 1].reencoded;
    if (replaced || v[i].stamp < from || v[i].stamp >= to) continue;
    t.bytes += v[i].bytes;
    t.budget += v[i].budget;
    t.pictures++;
  }
  return t;
}

TEST_P(Loop, MeetsTheBudgets) {
  const auto& [r, seed] = GetParam();
  const std::vector<coded> v = run(r, seed);
  ASSERT_FALSE(v.empty());
  const uint32_t end = v.back().stamp + 1;
  const uint32_t tail = (r.real_mode ? 50 : 600) * 1000;
  const totals t = sum_between(v, end - tail, end);
  const double ratio = static_cast<double>(t.bytes) / static_cast<double>(t.budget);
  int reencodes = 0, min_qp = 99, max_qp = 0;
  for (const coded& c : v) {
    reencodes += c.reencoded;
    min_qp = std::min(min_qp, c.qp);
    max_qp = std::max(max_qp, c.qp);
  }
  std::printf(
      "%-26s seed %2d, last %3u s: %.4f of budget (%d pictures), QP %d..%d, %d re-encodes\n",
      r.name, seed, tail / 1000, ratio, t.pictures, min_qp, max_qp, reencodes);
  if (r.reachable) {
    EXPECT_NEAR(ratio, 1.0, 0.05);
  } else {
    EXPECT_LT(ratio, 1.0);
    EXPECT_EQ(min_qp, std::max(r.min_qp, 1));
  }
  if (r.halve_at_s) {
    const uint32_t at = 1000 + r.halve_at_s * 1000;
    const totals after = sum_between(v, at, at + 5000);
    const double halved = static_cast<double>(after.bytes) / static_cast<double>(after.budget);
    std::printf("%-26s seed %2d, 5 s after halving: %.4f of budget\n", r.name, seed, halved);
    EXPECT_NEAR(halved, 1.0, 0.05);
  }
  if (!r.real_mode) return;
  // QP steps between neighbouring P pictures at one size: at most a
  // re-encode's cap and the step of the QP choice.
  for (size_t i = 1; i < v.size(); i++) {
    const coded &a = v[i - 1], &b = v[i];
    if (a.type == H264ENC_PIC_I || b.type == H264ENC_PIC_I || a.width != b.width) continue;
    ASSERT_LE(std::abs(b.qp - a.qp), step_cap(a.qp) + 1)
        << "at " << b.stamp << " ms: " << a.qp << " -> " << b.qp;
  }
}

// Sources: bytes of a 352x288 P picture at QP 26. Real time: 10 minutes;
// file mode: steady sources at half and twice the budget, an hour.
// Columns: name, size, kbps, fps, real_mode, bi_frms, autosize,
// min_qp, source, minutes, reachable, halving.
const loop_row kRows[] = {
    {"Rt300kbps15fps", 352, 288, 300, 15, 1, 0, 0, 0, 3000, 10, true},
    {"Rt300kbps60fps", 352, 288, 300, 60, 1, 0, 0, 0, 3000, 10, true},
    {"Rt2MbpsAt30fps", 640, 368, 2000, 30, 1, 0, 0, 0, 3000, 10, true},
    {"Rt2MbpsAt30fpsAutosize", 640, 368, 2000, 30, 1, 0, 1, 0, 3000, 10, true},
    {"Rt20MbpsAt60fps", 1280, 720, 20000, 60, 1, 0, 0, 0, 3000, 10, true},
    {"Rt20MbpsAt15fps", 1280, 720, 20000, 15, 1, 0, 0, 0, 3000, 10, true},
    {"Rt20MbpsAt60fpsAutosize", 1280, 720, 20000, 60, 1, 0, 1, 0, 3000, 10, true},
    {"Rt300kbps15fpsAutosize", 352, 288, 300, 15, 1, 0, 1, 0, 3000, 10, true},
    {"RtHalvedAt2Mbps", 640, 368, 2000, 30, 1, 0, 0, 0, 3000, 2, true, 60},
    // 20 Mbps at QP 1 is beyond a source this small: the QP stays at 1.
    {"RtUnreachableAtMinQp0", 352, 288, 20000, 30, 1, 0, 0, 0, 300, 2, false},
    // 1000 kbps at 25 fps is 5000 bytes a picture.
    {"FileHalfBudget", 352, 288, 1000, 25, 0, 0, 0, 0, 2500, 60, true},
    {"FileTwiceBudget", 352, 288, 1000, 25, 0, 0, 0, 0, 10000, 60, true},
    {"FileHalfBudgetBFrames2", 352, 288, 1000, 25, 0, 2, 0, 0, 2500, 60, true},
    {"FileTwiceBudgetBFrames2", 352, 288, 1000, 25, 0, 2, 0, 0, 10000, 60, true},
};

std::string case_name(const ::testing::TestParamInfo<loop_case>& i) {
  return std::string(std::get<0>(i.param).name) + "_seed" + std::to_string(std::get<1>(i.param));
}

// CI runs every row with one seed; the sweep runs them with 16 more.
INSTANTIATE_TEST_SUITE_P(Ci, Loop,
                         ::testing::Combine(::testing::ValuesIn(kRows), ::testing::Values(1)),
                         case_name);
INSTANTIATE_TEST_SUITE_P(DISABLED_Sweep, Loop,
                         ::testing::Combine(::testing::ValuesIn(kRows), ::testing::Range(2, 18)),
                         case_name);

// File mode: the same sizes and intervals give the same fullness after each
// group of three under bi_frms 2 as after every third picture without B
// pictures.
TEST_F(ControlTest, GroupAccountingMatchesSinglePictures) {
  std::mt19937 rng(9);
  std::vector<uint32_t> stamps{40};
  std::vector<int32_t> sizes;
  for (int i = 0; i < 301; i++) {
    stamps.push_back(stamps.back() + 1 + rng() % 120);
    sizes.push_back(1 + static_cast<int32_t>(rng() % 20000));
  }
  sizes.push_back(1000);
  std::vector<int64_t> fullness[2];
  h->finish();  // one harness on the allocator at a time
  for (int bi : {0, 2}) {
    harness hh(heap);
    ASSERT_TRUE(hh.ok());
    hh.set(H264ENC_BW_KBPS, 1000);
    hh.set(H264ENC_REAL_MODE, 0);
    hh.set(H264ENC_AUTOFPS, 0);
    hh.set(H264ENC_BI_FRMS, bi);
    hh.init();
    for (uint32_t s : stamps) {
      ASSERT_EQ(hh.push(s), 0);
      for (int guard = 0; guard < 10; guard++) {
        if (h264enc_schedule_locked(hh.ctx) != 0) break;
        h264_picture* pic = hh.take();
        ASSERT_NE(pic, nullptr);
        const int seq = hh.built.back().seq;
        ASSERT_EQ(hh.code(pic, sizes[seq]), 0);
        // The key picture, then every third input.
        if (hh.ctl->rc.group_count == 0 && (seq == 0 || seq % 3 == 0 || bi == 2))
          fullness[bi == 2].push_back(hh.ctl->rc.file.fullness);
      }
    }
    hh.finish();
  }
  ASSERT_EQ(fullness[0].size(), fullness[1].size());
  EXPECT_EQ(fullness[0], fullness[1]);
}

}  // namespace
}  // namespace ctl_test
