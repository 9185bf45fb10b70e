// Scenarios of the per-picture rate control through the scheduler and the
// fake sink: settings, a script of pushes, ticks and coded sizes, and the
// QPs of the pictures built. Coded sizes are given against the budget the
// rate control set for the picture, so each row reads as "over", "at" or
// "under" budget.
#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "tests/codec/encoder/control_fixture.h"

namespace ctl_test {
namespace {

constexpr int I = H264ENC_PIC_I, P = H264ENC_PIC_P, B = H264ENC_PIC_B;

// The budget of the picture in work.
int32_t budget_of(const harness& h) {
  const h264enc_rc_state& rc = h.ctl->rc;
  return rc.rc_mode == H264ENC_RC_FILE ? rc.file.budget : rc.rt.budget;
}

// Codes every picture that can start at num/den of its budget (a picture
// coded again is coded at the same share of its new budget).
void drain_at(harness& h, int64_t num, int64_t den = 1) {
  h.drain_by([&h, num, den] {
    return static_cast<int32_t>(std::min<int64_t>(budget_of(h) * num / den, INT32_MAX));
  });
}

// Pushes one input at stamp and codes what follows at num/den of budget.
void step(harness& h, uint32_t stamp, int64_t num, int64_t den = 1) {
  EXPECT_EQ(h.push(stamp), 0) << "stamp " << stamp;
  drain_at(h, num, den);
}

struct qp_expect {
  int type, qp;
};

struct rc_row {
  const char* name;
  std::vector<std::pair<h264enc_setting, int32_t>> settings;
  std::function<void(harness&)> script;
  std::vector<qp_expect> pics;  // every build, in order; empty: not compared
  std::function<void(harness&)> check;
};

void PrintTo(const rc_row& r, std::ostream* os) {
  *os << r.name;
}

// Real time at 1000 kbps with inputs 40 ms apart taken as they come:
// budgets of 5120 bytes, a buffer of 37500.
const std::vector<std::pair<h264enc_setting, int32_t>> kRt1000 = {{H264ENC_BW_KBPS, 1000},
                                                                  {H264ENC_AUTOFPS, 0}};
std::vector<std::pair<h264enc_setting, int32_t>> rt1000(
    std::vector<std::pair<h264enc_setting, int32_t>> more) {
  auto v = kRt1000;
  v.insert(v.end(), more.begin(), more.end());
  return v;
}
// File mode at 1000 kbps, 40 ms apart.
std::vector<std::pair<h264enc_setting, int32_t>> file1000(
    std::vector<std::pair<h264enc_setting, int32_t>> more) {
  std::vector<std::pair<h264enc_setting, int32_t>> v = {
      {H264ENC_BW_KBPS, 1000}, {H264ENC_REAL_MODE, 0}, {H264ENC_AUTOFPS, 0}};
  v.insert(v.end(), more.begin(), more.end());
  return v;
}

// A key picture coded at bytes, then a requested key picture: its QP shows
// the offset the first one left (the P step before it is +1, see below).
std::function<void(harness&)> key_then_key(int32_t bytes) {
  return [bytes](harness& h) {
    EXPECT_EQ(h.push(40), 0);
    h.code(h.take(), bytes);
    h264enc_request_key_frame(h.ctx, 0);
    step(h, 80, 1);
  };
}

// The picture-size state of a 352-wide encoder that is at full width.
void at_full_width(harness& h) {
  h.ctl->rc.autosize.cur_width = 352;
  h.ctl->rc.coding_width = 352;
  h.ctl->rc.coding_height = 288;
}

const rc_row kRows[] = {
    {"BudgetAt1000KbpsAnd40ms",
     kRt1000,
     [](harness& h) {
       EXPECT_EQ(h.push(40), 0);
       h264_picture* pic = h.take();
       EXPECT_EQ(h.ctl->rc.rt.budget, 5120);
       EXPECT_EQ(h.ctl->rc.rt.buffer_bytes, 37500);
       h.code(pic, 5120);
       // Under 90 % of the key share: the offset goes 3 -> 2.
       EXPECT_EQ(h.ctl->rc.rt.key_offset, 2);
       step(h, 80, 1);
     },
     {{I, 29}, {P, 26}},
     nullptr},
    // The second key's budget is 3840 (the first one's overshoot), and the
    // P step before it sees max(3840, bytes / 4) > 3840: QP 27 + offset.
    {"KeyAtFactorTimesBudgetKeepsOffset",
     kRt1000,
     key_then_key(4 * 5120),
     {{I, 29}, {I, 30}},
     nullptr},
    {"KeyJustUnderFactorTimesBudgetKeepsOffset",
     kRt1000,
     key_then_key(4 * 4609),
     {{I, 29}, {I, 30}},
     nullptr},
    {"KeyAt90PercentLowersOffset", kRt1000, key_then_key(4 * 4608), {{I, 29}, {I, 29}}, nullptr},
    // One 10 % cut: steps 0, nothing raised.
    {"KeyOneCutAboveKeepsOffset", kRt1000, key_then_key(4 * 5121), {{I, 29}, {I, 30}}, nullptr},
    // Two cuts: steps 1 raises the offset to 4; the gate stays shut.
    {"KeyTwoCutsAboveRaisesOffset",
     kRt1000,
     key_then_key(4 * 5690),
     {{I, 29}, {I, 31}},
     [](harness& h) { EXPECT_EQ(h.reencodes, 0); }},
    // Eleven cuts: the offset stops at 6, the rest (capped at 4 from QP 26)
    // goes to the QP, and the key picture is coded again at 31 + 6.
    {"KeyFarAboveRaisesOffsetTo6AndReencodes",
     kRt1000,
     [](harness& h) {
       EXPECT_EQ(h.push(40), 0);
       EXPECT_EQ(h.code(h.take(), 4 * 3 * 5120), -1);
       h.code(h.take(), 5120);
     },
     {{I, 29}, {I, 37}},
     [](harness& h) {
       EXPECT_EQ(h.ctl->rc.rt.key_offset, 6);
       EXPECT_EQ(h.built[1].frame_num, 0);
       EXPECT_EQ(h.built[1].poc, 0);
       EXPECT_EQ(h.stream.size(), 1u);
       EXPECT_EQ(h.ctl->rc.rt.history_index, 1);
     }},
    // From QP 32: 4x budget is 6 cuts of 20 %, the gate opens whatever the
    // overshoot, QP rises by 3 (the cap above 30) and the picture is coded
    // again, once more up by the QP choice: 36. Coded over budget again, it
    // is not coded a third time.
    {"PAtFourTimesBudgetReencodesOnce",
     rt1000({{H264ENC_MIN_QP, 32}}),
     [](harness& h) {
       step(h, 40, 1);
       EXPECT_EQ(h.push(80), 0);
       EXPECT_EQ(h.code(h.take(), 4 * 5120), -1);
       h264_picture* again = h.take();
       ASSERT_NE(again, nullptr);
       EXPECT_EQ(h.code(again, 4 * h.ctl->rc.rt.budget), 0);
       step(h, 120, 1);
     },
     {{I, 35}, {P, 32}, {P, 36}, {P, 37}},
     [](harness& h) {
       EXPECT_EQ(h.reencodes, 1);
       EXPECT_EQ(h.built[2].frame_num, h.built[1].frame_num);
       EXPECT_EQ(h.built[2].poc, h.built[1].poc);
       EXPECT_EQ(h.built[2].stamp, h.built[1].stamp);
       EXPECT_EQ(h.built[2].interval, 40);
       ASSERT_EQ(h.stream.size(), 3u);
       EXPECT_EQ(h.stream[2].frame_num, 2);
     }},
    // The second coding cannot be built: the first one stands, completes
    // and keeps its frame_num; the next picture follows it.
    {"FailedReencodeKeepsTheFirstCoding",
     rt1000({{H264ENC_MIN_QP, 32}}),
     [](harness& h) {
       step(h, 40, 1);
       EXPECT_EQ(h.push(80), 0);
       h264_picture* pic = h.take();
       ASSERT_NE(pic, nullptr);
       h.fail_build = 1;
       EXPECT_EQ(h.code(pic, 4 * 5120), 0);
       EXPECT_EQ(h.ctl->rc.frame_job, nullptr);
       EXPECT_EQ(h.ctl->rc.rt.reencode_pending, 0);
       EXPECT_EQ(h.ctl->rc.rt.history_index, 2);
       step(h, 120, 1);
     },
     // The failed build asked for QP 36; the next picture starts from it.
     {{I, 35}, {P, 32}, {P, 37}},
     [](harness& h) {
       EXPECT_EQ(h.reencodes, 0);
       ASSERT_EQ(h.stream.size(), 3u);
       EXPECT_EQ(h.stream[1].frame_num, 1);
       EXPECT_EQ(h.stream[1].qp, 32);
       EXPECT_EQ(h.stream[2].frame_num, 2);
       EXPECT_EQ(h.stream[2].poc, 4);
     }},
    // 3x budget from QP 26 is 4 cuts (steps 3), shut below half the buffer.
    {"PUnderTheGateIsNotReencoded",
     kRt1000,
     [](harness& h) {
       step(h, 40, 1);
       step(h, 80, 3);
       step(h, 120, 1);
     },
     {{I, 29}, {P, 26}, {P, 27}},
     [](harness& h) { EXPECT_EQ(h.reencodes, 0); }},
    // QP 45 at full width goes straight to the minimum width, 8 down.
    {"AutosizeShrinkAtQp45",
     rt1000({{H264ENC_AUTOSIZE, 1}}),
     [](harness& h) {
       step(h, 40, 1);
       at_full_width(h);
       h.ctl->rc.rt.qp = 45;
       h.ctx->rebuild_mark.store(0);
       step(h, 80, 1);
     },
     {{I, 29}, {I, 39}},
     [](harness& h) {
       EXPECT_EQ(h.built[0].width, 176);
       EXPECT_EQ(h.built[1].width, 176);
       EXPECT_EQ(h.built[1].height, 144);
       EXPECT_EQ(h.built[1].rebuild, 1);
     }},
    // QP 36 at full width: halfway to the minimum, 4 down; an IDR at the
    // new size with new parameter sets.
    {"AutosizeShrinkAtQp36",
     rt1000({{H264ENC_AUTOSIZE, 1}}),
     [](harness& h) {
       step(h, 40, 1);
       at_full_width(h);
       h.ctl->rc.rt.qp = 36;
       h.ctx->rebuild_mark.store(0);
       step(h, 80, 1);
     },
     {{I, 29}, {I, 34}},
     [](harness& h) {
       EXPECT_EQ(h.built[1].width, 264);
       EXPECT_EQ(h.built[1].height, 216);
       EXPECT_EQ(h.built[1].rebuild, 1);
     }},
    // A second shrink waits 1000 ms after the first.
    {"AutosizeShrinkHold",
     rt1000({{H264ENC_AUTOSIZE, 1}}),
     [](harness& h) {
       step(h, 40, 1);
       at_full_width(h);
       h.ctl->rc.rt.qp = 36;
       step(h, 80, 1);  // to 264 at tick 5000
       set_tick(5999);
       h.ctl->rc.rt.qp = 40;
       step(h, 120, 1);
       set_tick(6000);
       h.ctl->rc.rt.qp = 40;
       h.ctx->rebuild_mark.store(0);
       step(h, 160, 1);
     },
     {{I, 29}, {I, 34}, {P, 40}, {I, 33}},
     [](harness& h) {
       EXPECT_EQ(h.built[2].width, 264);
       EXPECT_EQ(h.built[3].width, 176);
       EXPECT_EQ(h.built[3].rebuild, 1);
     }},
    // Growth from the minimum to the middle 3000 ms after the set-up, at a
    // QP under 20, 4 up; the key picture after it is never coded again.
    {"AutosizeGrowAfter3000ms",
     rt1000({{H264ENC_AUTOSIZE, 1}}),
     [](harness& h) {
       step(h, 40, 1);
       h.ctl->rc.rt.qp = 15;
       set_tick(7999);
       step(h, 80, 1);
       set_tick(8000);
       h.ctx->rebuild_mark.store(0);
       EXPECT_EQ(h.push(120), 0);
       EXPECT_EQ(h.code(h.take(), 100 * 5120), 0);
     },
     {{I, 29}, {P, 15}, {I, 21}},
     [](harness& h) {
       EXPECT_EQ(h.built[1].width, 176);
       EXPECT_EQ(h.built[2].width, 264);
       EXPECT_EQ(h.built[2].rebuild, 1);
       EXPECT_EQ(h.reencodes, 0);
     }},
    // max_fps 30 over base_fps 15: the target interval goes to 33 ms at QP
    // 24 or less and back to 66 at 28 or more.
    {"AutofpsSwitchesByQp",
     {{H264ENC_BW_KBPS, 1000}, {H264ENC_MAX_FPS, 30}, {H264ENC_BASE_FPS, 15}},
     [](harness& h) {
       const h264enc_fps_state& fps = h.ctl->rc.fps;
       uint32_t stamp = 0;
       const struct {
         int32_t qp, target;
       } steps[] = {{0, 33}, {27, 33}, {28, 66}, {25, 66}, {24, 33}};
       for (const auto& s : steps) {
         h.ctl->rc.rt.qp = s.qp;
         // A pause keeps the next input.
         stamp += 200;
         EXPECT_EQ(h.push(stamp), 0);
         EXPECT_EQ(fps.target_interval, s.target) << "qp " << s.qp;
         h.ctl->rc.rt.qp = s.qp;
         drain_at(h, 1);
       }
     },
     {},
     nullptr},
    {"AutofpsOnlyAtFullWidth",
     {{H264ENC_BW_KBPS, 1000},
      {H264ENC_MAX_FPS, 30},
      {H264ENC_BASE_FPS, 15},
      {H264ENC_AUTOSIZE, 1}},
     [](harness& h) {
       EXPECT_EQ(h.push(0), 0);
       EXPECT_EQ(h.ctl->rc.fps.target_interval, 66);
       drain_at(h, 1);
       at_full_width(h);
       h.ctl->rc.rt.qp = 24;
       EXPECT_EQ(h.push(200), 0);
       EXPECT_EQ(h.ctl->rc.fps.target_interval, 33);
     },
     {},
     nullptr},
    // Full: overshoot over the buffer at max_qp - 3. Inputs are dropped
    // until 1000 ms are credited, each dropped one's budget entering the
    // history as an underspend.
    {"DropsWhileFullEnterTheHistory",
     {{H264ENC_BW_KBPS, 1000}},
     [](harness& h) {
       step(h, 0, 1);
       h264enc_rt_rc& rt = h.ctl->rc.rt;
       rt.qp = 48;
       rt.history[5] = 60000;
       rt.overshoot_sum = 60000;
       rt.history_index = 1;
       for (int i = 1; i <= 3; i++) step(h, 40 * i, 1);
       EXPECT_EQ(h.built.size(), 1u);
       int64_t dropped = 0;
       for (int i = 1; i <= 3; i++) {
         EXPECT_LT(rt.history[i], -4000) << i;
         dropped += rt.history[i];
       }
       EXPECT_EQ(rt.history_index, 4);
       EXPECT_EQ(rt.overshoot_sum, 60000 + dropped);
     },
     {},
     nullptr},
    // Fullness above T(200) and every group over budget: QP climbs one a
    // picture to max_qp and stays there.
    {"FileClimbsToMaxQp",
     file1000({{H264ENC_MAX_QP, 30}}),
     [](harness& h) {
       step(h, 40, 1);
       h.ctl->rc.file.fullness = 2 * h.ctl->rc.file.buffer + 1;
       for (int i = 2; i <= 8; i++) step(h, 40 * i, 2);
     },
     // The first P sees the key picture at budget.
     {{I, 26}, {P, 26}, {P, 27}, {P, 28}, {P, 29}, {P, 30}, {P, 30}, {P, 30}},
     nullptr},
    // Under budget while underspent beyond T(200): down one a picture.
    {"FileFallsToMinQp",
     file1000({{H264ENC_MIN_QP, 23}}),
     [](harness& h) {
       step(h, 40, 1);
       h.ctl->rc.file.fullness = -2 * h.ctl->rc.file.buffer - 1;
       for (int i = 2; i <= 6; i++) step(h, 40 * i, 1, 2);
     },
     {{I, 26}, {P, 26}, {P, 25}, {P, 24}, {P, 23}, {P, 23}},
     nullptr},
    // At budget nothing moves.
    {"FileAtBudgetHolds",
     file1000({}),
     [](harness& h) {
       for (int i = 1; i <= 4; i++) step(h, 40 * i, 1);
     },
     {{I, 26}, {P, 26}, {P, 26}, {P, 26}},
     nullptr},
    {"FileBAtQp50CodedAt51",
     file1000({{H264ENC_BI_FRMS, 1}}),
     [](harness& h) {
       step(h, 40, 1);
       h.ctl->rc.file.qp = 50;
       step(h, 80, 1);
       step(h, 120, 1);
     },
     {{I, 26}, {P, 50}, {B, 51}},
     nullptr},
    {"FixedQpAccountsNothing",
     {{H264ENC_BI_FRMS, 1},
      {H264ENC_ISLICE_QP, 20},
      {H264ENC_PSLICE_QP, 30},
      {H264ENC_BSLICE_QP, 35}},
     [](harness& h) {
       for (int i = 0; i < 5; i++) step(h, 40 * i, 0);
     },
     {{I, 20}, {P, 30}, {B, 35}, {P, 30}, {B, 35}},
     [](harness& h) {
       const h264enc_rc_state& rc = h.ctl->rc;
       EXPECT_EQ(rc.coded_bytes, 0);
       EXPECT_EQ(rc.rt.overshoot_sum, 0);
       EXPECT_EQ(rc.rt.qp, 0);
       EXPECT_EQ(rc.file.fullness, 0);
       EXPECT_EQ(rc.file.qp, 0);
     }},
    // min_qp 0: the walk down stops at 1 and never starts over at 26.
    {"RealTimeFloorIsOne",
     rt1000({{H264ENC_MIN_QP, 0}}),
     [](harness& h) {
       step(h, 40, 1);
       h.ctl->rc.rt.qp = 3;
       for (int i = 2; i <= 6; i++) step(h, 40 * i, 1, 4);
     },
     {{I, 29}, {P, 3}, {P, 2}, {P, 1}, {P, 1}, {P, 1}},
     nullptr},
    // A start outside min..max starts at the nearer end.
    {"StartInsideTheRange",
     rt1000({{H264ENC_MAX_QP, 20}}),
     [](harness& h) {
       step(h, 40, 1, 8);
       step(h, 80, 1, 8);
       step(h, 120, 1, 8);
     },
     {{I, 20}, {P, 20}, {P, 19}},
     nullptr},
    // 1000 ms at 134218 kbps: 17179904 bytes, past 2^31 in 32 bits.
    {"BandwidthPast32BitBudget",
     rt1000({{H264ENC_AUTOFPS, 0}}),
     [](harness& h) {
       step(h, 1000, 1);
       EXPECT_EQ(h264enc_set_bandwidth(h.ctx, 134218), 0);
       step(h, 2000, 1);
       EXPECT_EQ(h.ctl->rc.rt.budget, 17179904);
     },
     {{I, 29}, {P, 26}},
     nullptr},
};

class RateControl : public ControlTest, public ::testing::WithParamInterface<rc_row> {};

TEST_P(RateControl, Qps) {
  const rc_row& r = GetParam();
  for (const auto& [key, value] : r.settings) h->set(key, value);
  h->init();
  r.script(*h);
  EXPECT_TRUE(h->lock_free());
  if (!r.pics.empty()) {
    ASSERT_EQ(h->built.size(), r.pics.size());
    for (size_t i = 0; i < r.pics.size(); i++) {
      SCOPED_TRACE("picture " + std::to_string(i));
      EXPECT_EQ(h->built[i].type, r.pics[i].type);
      EXPECT_EQ(h->built[i].qp, r.pics[i].qp);
    }
  }
  if (r.check) r.check(*h);
}

INSTANTIATE_TEST_SUITE_P(Control, RateControl, ::testing::ValuesIn(kRows),
                         [](const ::testing::TestParamInfo<rc_row>& i) {
                           return std::string(i.param.name);
                         });

// The gate at the edges of each row, buffer 1000: shut while the overshoot
// sum is under the row's share and the steps at most its count.
struct gate_case {
  int64_t overshoot;
  int32_t steps;
  bool open;
};

TEST(RateControlGate, RowEdges) {
  const gate_case cases[] = {
      {99, 5, false}, {100, 5, true},  {99, 6, true},   {299, 4, false},    {300, 4, true},
      {299, 5, true}, {499, 3, false}, {500, 3, true},  {499, 4, true},     {699, 2, false},
      {700, 2, true}, {699, 3, true},  {899, 1, false}, {900, 1, true},     {899, 2, true},
      {-5, 6, true},  {-5, 5, false},  {0, 0, false},   {1 << 30, 0, true},
  };
  for (const gate_case& c : cases)
    EXPECT_EQ(h264enc_rc_gate_open(c.overshoot, 1000, c.steps), c.open)
        << "overshoot " << c.overshoot << " steps " << c.steps;
}

// Window buckets: a value per call; rolling moves to the next bucket and
// empties it, so the totals keep the last 31 to 32 spans.
TEST(RateControlWindow, RollsAtTheSpan) {
  const struct {
    uint32_t first, span;
  } cases[] = {{0, 2000}, {0, 40000}, {0xffffffffu - 3000, 2000}, {0xffffffffu - 50000, 40000}};
  for (const auto& c : cases) {
    SCOPED_TRACE("first " + std::to_string(c.first) + " span " + std::to_string(c.span));
    h264enc_qp_window w{};
    h264enc_rc_window_add(&w, 10, c.first, c.span);
    EXPECT_EQ(w.bucket_index, 0);
    h264enc_rc_window_add(&w, 20, c.first + c.span - 1, c.span);
    EXPECT_EQ(w.bucket_index, 0);
    // Through the wrap where the stamps wrap.
    h264enc_rc_window_add(&w, 30, c.first + c.span, c.span);
    EXPECT_EQ(w.bucket_index, 1);
    EXPECT_EQ(w.sum, 60);
    EXPECT_EQ(w.count, 3);
    // A B picture's stamp before the bucket start does not roll it.
    h264enc_rc_window_add(&w, 40, c.first + c.span - 100, c.span);
    EXPECT_EQ(w.bucket_index, 1);
    EXPECT_EQ(w.bucket_sum[1], 40u);
    // 32 more spans: the first bucket is emptied out of the totals.
    for (uint32_t k = 2; k <= 32; k++) h264enc_rc_window_add(&w, 1, c.first + k * c.span, c.span);
    EXPECT_EQ(w.bucket_index, 0);
    EXPECT_EQ(w.sum, 40 + 31);
    EXPECT_EQ(w.count, 1 + 31);
  }
}

TEST(RateControlWindow, FirstValueOpensTheBucket) {
  h264enc_qp_window w{};
  h264enc_rc_window_add(&w, 26, 0x90000000u, 2000);
  h264enc_rc_window_add(&w, 26, 0x90000000u + 1999, 2000);
  EXPECT_EQ(w.bucket_index, 0);
  EXPECT_EQ(w.count, 2);
  h264enc_rc_window_add(&w, 26, 0x90000000u + 2000, 2000);
  EXPECT_EQ(w.bucket_index, 1);
}

}  // namespace
}  // namespace ctl_test
