// The rate control's arithmetic: in range, the 64-bit forms give what the
// 32-bit left-to-right expressions written out below give; out of range
// (long intervals, huge bandwidths, huge pictures) every step still ends
// with budgets of at least 1 and QPs inside min..max.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <random>

#include "tests/codec/encoder/control_fixture.h"

namespace ctl_test {
namespace {

// The 32-bit forms.
int32_t budget32(int32_t interval, int32_t kbps) {
  return interval * kbps * 16 / 125;
}
int32_t reduced32(int32_t budget, int32_t overshoot) {
  if (overshoot > 0) budget -= std::min(overshoot / 2, budget) / 4;
  return budget;
}
int32_t cut_steps32(int32_t s, int32_t budget, int32_t keep) {
  int32_t cuts = 0;
  while (s > budget) {
    s = s * keep / 10;
    cuts++;
  }
  return cuts - 1;
}
bool gate_open32(int32_t overshoot, int32_t b, int32_t steps) {
  return !((overshoot < b / 10 && steps <= 5) || (overshoot < b * 3 / 10 && steps <= 4) ||
           (overshoot < b * 5 / 10 && steps <= 3) || (overshoot < b * 7 / 10 && steps <= 2) ||
           (overshoot < b * 9 / 10 && steps <= 1));
}

TEST(RateControlArith, SixtyFourBitsEqualThirtyTwoInRange) {
  std::mt19937 rng(32);
  auto pick = [&rng](int32_t lo, int32_t hi) {
    return std::uniform_int_distribution<int32_t>(lo, hi)(rng);
  };
  for (int i = 0; i < 200000; i++) {
    // interval x kbps x 16 inside 31 bits.
    const int32_t interval = pick(1, 2000);
    const int32_t kbps = pick(10, INT32_MAX / 16 / interval);
    const int32_t b = budget32(interval, kbps);
    ASSERT_EQ(h264enc_picture_budget(interval, kbps), std::max(b, 1))
        << interval << " ms at " << kbps;
    if (b < 1) continue;

    h264enc_rt_rc rt{};
    rt.kbps = kbps;
    rt.overshoot_sum = pick(-INT32_MAX, INT32_MAX);
    ASSERT_EQ(h264enc_rc_realtime_budget(&rt, interval),
              reduced32(b, static_cast<int32_t>(rt.overshoot_sum)))
        << "overshoot " << rt.overshoot_sum;

    // Both cut loops, with s x 9 inside 31 bits.
    const int32_t s = pick(0, INT32_MAX / 10);
    const int32_t cut_budget = pick(1, INT32_MAX / 10);
    ASSERT_EQ(h264enc_rc_cut_steps(s, cut_budget, 9), cut_steps32(s, cut_budget, 9));
    ASSERT_EQ(h264enc_rc_cut_steps(s, cut_budget, 8), cut_steps32(s, cut_budget, 8));

    // The gate, B x 9 inside 31 bits.
    const int32_t buffer = pick(1, INT32_MAX / 9);
    const int32_t overshoot = pick(-buffer, 2 * std::min(buffer, INT32_MAX / 2));
    const int32_t steps = pick(-1, 8);
    ASSERT_EQ(h264enc_rc_gate_open(overshoot, buffer, steps), gate_open32(overshoot, buffer, steps))
        << overshoot << " of " << buffer << " at " << steps;

    // T(p) and the buffers.
    const int32_t file_buffer = pick(0, INT32_MAX / 200);
    for (int32_t p : {25, 50, 100, 200})
      ASSERT_EQ(h264enc_rc_file_threshold(file_buffer, p), file_buffer * p / 100);
    const int32_t buff_ms = pick(100, 2000);
    const int32_t rt_kbps = pick(10, INT32_MAX / buff_ms);
    ASSERT_EQ(h264enc_budget(buff_ms, rt_kbps, 1, 8), std::max(buff_ms * rt_kbps / 8, 1));
  }
}

TEST(RateControlArith, CutLoopsEndOnAnyBudget) {
  for (int64_t budget : {int64_t{INT32_MIN}, int64_t{-1}, int64_t{0}, int64_t{1}}) {
    EXPECT_EQ(h264enc_rc_cut_steps(INT32_MAX, budget, 9), 187 - 1) << budget;
    EXPECT_EQ(h264enc_rc_cut_steps(INT32_MAX, budget, 8), 91 - 1) << budget;
  }
}

// QPs of every picture built inside the encoder's range.
void expect_qps_in(const harness& h, int lo, int hi) {
  for (size_t i = 0; i < h.built.size(); i++) {
    EXPECT_GE(h.built[i].qp, lo) << "picture " << i;
    EXPECT_LE(h.built[i].qp, hi) << "picture " << i;
  }
}

class OutOfRange : public ControlTest {};

// 2000 ms at 100000 kbps: 25600000 bytes, past 2^31 in 32-bit products.
TEST_F(OutOfRange, LongIntervalAtTopBandwidth) {
  h->set(H264ENC_BW_KBPS, 100000);
  h->set(H264ENC_AUTOFPS, 0);
  h->init();
  const int32_t sizes[] = {INT32_MAX, 0, 1, INT32_MAX, INT32_MAX, 25600000, 200000000};
  uint32_t stamp = 0;
  for (int32_t bytes : sizes) {
    stamp += 2000;
    ASSERT_EQ(h->push(stamp), 0);
    h->drain(bytes);
    EXPECT_EQ(h->ctl->rc.rt.budget > 0, true);
  }
  EXPECT_EQ(h->stream.size(), std::size(sizes));
  EXPECT_EQ(h264enc_picture_budget(2000, 100000), 25600000);
  expect_qps_in(*h, 1, 51);
  EXPECT_TRUE(h->lock_free());
}

// Huge pictures at a low bandwidth fill the buffer far past 2^31 and push
// the QP to the top; then "rqst_bw" 2^31 - 1: budgets and the buffer clamp,
// the full buffer still drops pictures, and every step ends.
TEST_F(OutOfRange, RealTimeBandwidthAtInt32Max) {
  h->set(H264ENC_BW_KBPS, 100);
  h->init();
  uint32_t stamp = 0;
  // A second apart: each input brings the credit a full buffer needs.
  for (int i = 0; i < 20; i++) {
    stamp += 1000;
    ASSERT_EQ(h->push(stamp), 0);
    h->drain(INT32_MAX);
  }
  const h264enc_rt_rc& rt = h->ctl->rc.rt;
  EXPECT_GT(rt.overshoot_sum, int64_t{INT32_MAX});
  EXPECT_EQ(rt.qp, 51);
  ASSERT_EQ(h264enc_set_bandwidth(h->ctx, INT32_MAX), 0);
  EXPECT_EQ(rt.buffer_bytes, INT32_MAX);
  // Full: dropped, its budget entering the history clamped.
  const size_t built_before = h->built.size();
  const int32_t at = rt.history_index;
  stamp += 40;
  ASSERT_EQ(h->push(stamp), 0);
  h->drain(INT32_MAX);
  EXPECT_EQ(h->built.size(), built_before);
  EXPECT_EQ(rt.history[at], -int64_t{INT32_MAX});
  for (int i = 0; i < 40; i++) {
    stamp += 40;
    ASSERT_EQ(h->push(stamp), 0);
    h->drain(INT32_MAX);
  }
  EXPECT_GT(h->built.size(), built_before);
  EXPECT_EQ(rt.budget, INT32_MAX);
  expect_qps_in(*h, 1, 51);
  EXPECT_TRUE(h->lock_free());
}

TEST_F(OutOfRange, FileBandwidthAtInt32Max) {
  h->set(H264ENC_BW_KBPS, 100);
  h->set(H264ENC_REAL_MODE, 0);
  h->set(H264ENC_BI_FRMS, 2);
  h->init();
  ASSERT_EQ(h264enc_set_bandwidth(h->ctx, INT32_MAX), 0);
  uint32_t stamp = 0;
  for (int i = 0; i < 30; i++) {
    stamp += 1000;
    ASSERT_EQ(h->push(stamp), 0);
    h->drain(i % 2 ? INT32_MAX : 0);
  }
  const h264enc_file_rc& f = h->ctl->rc.file;
  EXPECT_EQ(f.budget, INT32_MAX);
  EXPECT_EQ(f.buffer, int64_t{600} * INT32_MAX / 8);
  EXPECT_EQ(h->stream.size(), 28u);  // two wait for their anchor
  expect_qps_in(*h, 1, 51);
  EXPECT_TRUE(h->lock_free());
}

}  // namespace
}  // namespace ctl_test
