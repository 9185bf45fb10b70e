// Scenarios of the encoder's scheduling: settings plus a script of pushes,
// ticks, key requests, bandwidth changes, hand-outs, completions, releases
// and modifies, checked on every picture the sink was asked to build.
#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "tests/codec/encoder/control_fixture.h"

namespace ctl_test {
namespace {

constexpr int I = H264ENC_PIC_I, P = H264ENC_PIC_P, B = H264ENC_PIC_B;
// Marks a field that is not compared. Zero could not serve, since a crop_bottom of 0 is a real
// expectation in FirstIdr.
constexpr int kAny = INT_MIN;

struct pic_expect {
  int type, frame_num, poc, qp;
  // Wider than the 32-bit stamps so that a computed int such as 33 * i can stand in a braced
  // initializer; a uint32_t field would make that a narrowing error. The comparison casts it back.
  int64_t stamp;
  int width = kAny, height = kAny, crop_bottom = kAny;
};

// One row of the table: the settings are applied, the control is initialised, the script runs,
// then pics and check are compared. An empty pics list skips the comparison, so it cannot express
// that nothing was built; such a scenario needs a check.
struct scenario {
  const char* name;
  std::vector<std::pair<h264enc_setting, int32_t>> settings;
  std::function<void(harness&)> script;
  std::vector<pic_expect> pics;  // every build, in order; empty: not compared
  std::function<void(harness&)> check;
};

// googletest finds this overload by argument lookup and prints the name in place of the raw bytes
// of the struct.
void PrintTo(const scenario& s, std::ostream* os) {
  *os << s.name;
}

// Pushes inputs at the given stamps, draining after each.
void push_all(harness& h, const std::vector<uint32_t>& stamps) {
  for (uint32_t s : stamps) {
    EXPECT_EQ(h.push(s), 0) << "stamp " << s;
    h.drain();
  }
}

// Stamps of n inputs jittered by up to +-8 ms around 33 ms.
std::vector<uint32_t> jittered(int n) {
  // A fixed seed, with the generator's output used directly, gives the same stamps on every
  // platform. Steps are 25 + 0..16, that is 25 to 41 ms.
  std::mt19937 rng(7);
  std::vector<uint32_t> s{1000};
  for (int i = 1; i < n; i++) s.push_back(s.back() + 25 + rng() % 17);
  return s;
}
// 5 s at 15 fps, then 5 s at 30 fps.
std::vector<uint32_t> rate_switch() {
  std::vector<uint32_t> s{1000};
  for (int i = 0; i < 75; i++) s.push_back(s.back() + 66);
  for (int i = 0; i < 150; i++) s.push_back(s.back() + 33);
  return s;
}
// 5 s at 30 fps, ten inputs 5 ms apart, 5 s at 30 fps.
std::vector<uint32_t> burst() {
  std::vector<uint32_t> s{1000};
  for (int i = 0; i < 150; i++) s.push_back(s.back() + 33);
  for (int i = 0; i < 10; i++) s.push_back(s.back() + 5);
  for (int i = 0; i < 150; i++) s.push_back(s.back() + 33);
  return s;
}

// Every input kept (no target rate): the intervals credited after the first
// add up to the time elapsed.
void credits_elapsed(harness& h) {
  ASSERT_GT(h.built.size(), 2u);
  int64_t credited = 0;
  // Starts at 1 because the first picture has no predecessor in the elapsed span. A tolerance of 5
  // % allows about 495 ms over the 9900 ms of rate_switch.
  for (size_t i = 1; i < h.built.size(); i++) credited += h.built[i].interval;
  const int64_t elapsed = int64_t{h.built.back().stamp} - h.built.front().stamp;
  EXPECT_NEAR(static_cast<double>(credited), static_cast<double>(elapsed), 0.05 * elapsed)
      << "credited " << credited << " ms for " << elapsed << " ms";
}

std::vector<pic_expect> every_30th_idr(int n) {
  std::vector<pic_expect> v;
  for (int i = 0; i < n; i++) {
    // frame_num and POC restart with each IDR and POC rises by 2 per picture: picture 31 has k =
    // 1, so it is a P with frame_num 1, POC 2 and stamp 1023.
    const int k = i % 30;
    v.push_back({k == 0 ? I : P, k, 2 * k, 26, 33 * i});
  }
  return v;
}

const scenario kScenarios[] = {
    {"FirstIdr",
     {},
     [](harness& h) {
       EXPECT_EQ(h.push(1000), 0);
       EXPECT_EQ(h.drain(), 1);
     },
     {{I, 0, 0, 26, 1000, 352, 288, 0}},
     [](harness& h) {
       // The first picture must already carry the rebuild mark when the sink is asked to build it.
       EXPECT_EQ(h.built[0].rebuild, 1);
       EXPECT_EQ(h.built[0].scaled_stamp, 1000u);
       EXPECT_EQ(h.scaler_sizes, (std::vector<std::pair<int, int>>{{352, 288}}));
       EXPECT_EQ(h.wakes, 1);
     }},
    {"BiFrames2CodesAnchorFirst",
     {{H264ENC_BW_KBPS, 500}, {H264ENC_REAL_MODE, 0}, {H264ENC_BI_FRMS, 2}},
     [](harness& h) { h.run(4, 0, 33); },
     {{I, 0, 0, 26, 0}, {P, 1, 6, 25, 99}, {B, 2, 2, 27, 33}, {B, 2, 4, 26, 66}},
     nullptr},
    {"FixedQpByType",
     {{H264ENC_BI_FRMS, 1},
      {H264ENC_ISLICE_QP, 20},
      {H264ENC_PSLICE_QP, 30},
      {H264ENC_BSLICE_QP, 35}},
     [](harness& h) { h.run(3, 0, 40); },
     {{I, 0, 0, 20, 0}, {P, 1, 4, 30, 80}, {B, 2, 2, 35, 40}},
     nullptr},
    {"HalfOf33msInputAt66msTarget",
     {{H264ENC_MAX_FPS, 15}, {H264ENC_BASE_FPS, 15}},
     [](harness& h) { h.run(40, 0, 33); },
     {},
     [](harness& h) {
       // A 66 ms target over inputs 33 ms apart keeps every second one, 20 of 40. The spacing is
       // checked from picture 4 on, so the first gaps may differ as long as the total holds.
       ASSERT_EQ(h.built.size(), 20u);
       for (size_t i = 4; i < h.built.size(); i++)
         EXPECT_EQ(h.built[i].stamp - h.built[i - 1].stamp, 66u) << "picture " << i;
     }},
    {"JitterCreditsElapsedTime",
     {},
     [](harness& h) { push_all(h, jittered(300)); },
     {},
     credits_elapsed},
    {"RateSwitchCreditsElapsedTime",
     {},
     [](harness& h) { push_all(h, rate_switch()); },
     {},
     credits_elapsed},
    {"BurstCreditsElapsedTime",
     {},
     [](harness& h) { push_all(h, burst()); },
     {},
     [](harness& h) {
       credits_elapsed(h);
       // The ten inputs 5 ms apart must not lead to a catch-up credit: no picture is credited with
       // more than 66 ms, while the sum still matches the elapsed time.
       for (const built_picture& b : h.built) EXPECT_LE(b.interval, 66) << "at " << b.stamp;
     }},
    {"IdrEvery30thPicture",
     {{H264ENC_IDR_PER_FRMS, 30}},
     [](harness& h) { h.run(95, 0, 33); },
     every_30th_idr(95),
     nullptr},
    {"IdrAfterIdrPerSecs",
     {{H264ENC_IDR_PER_SECS, 2}},
     [](harness& h) { h.run(130, 0, 33); },
     {},
     [](harness& h) {
       // 2000 ms of stamps after 0 is input 61 (2013 ms), then 122 (4026).
       for (size_t i = 0; i < h.built.size(); i++)
         EXPECT_EQ(h.built[i].type, i % 61 == 0 ? I : P) << "picture " << i;
     }},
    {"IdrPerSecsBeyond32Bits",
     {{H264ENC_IDR_PER_SECS, 3000000}},
     [](harness& h) { h.run(3, 0, 1000); },
     {{I, 0, 0, 26, 0}, {P, 1, 2, 26, 1000}, {P, 2, 4, 26, 2000}},
     nullptr},
    {"KeyRequestsKeepTheEarlier",
     {},
     [](harness& h) {
       h.run(1, 0, 33);
       // The fixture starts the tick at 5000, so the requests fall due at 5500 and 7000, and the
       // later one must not push back the earlier.
       h264enc_request_key_frame(h.ctx, 500);
       h264enc_request_key_frame(h.ctx, 2000);
       EXPECT_EQ(h.ctl->rc.key_due, 5500u);
       // One tick before the due time the picture is still a P; at 5500 exactly it becomes the
       // IDR, and the request is then cleared to 0.
       set_tick(5499);
       h.run(1, 33, 33);
       set_tick(5500);
       h.run(1, 66, 33);
       EXPECT_EQ(h.ctl->rc.key_due, 0u);
     },
     {{I, 0, 0, 26, 0}, {P, 1, 2, 26, 33}, {I, 0, 0, 26, 66}},
     nullptr},
    {"KeyRequestsAcrossTickWrap",
     {},
     [](harness& h) {
       h.run(1, 0, 33);
       set_tick(0xffffff00u);
       h264enc_request_key_frame(h.ctx, 500);  // due at 244, past the wrap
       h264enc_request_key_frame(h.ctx, 2000);
       EXPECT_EQ(h.ctl->rc.key_due, 244u);
       // The tick is numerically far above 244 but still 260 ms before it. A plain unsigned
       // comparison would make the input at 33 ms a key picture, and a P is expected.
       set_tick(0xfffffff0u);
       h.run(1, 33, 33);
       set_tick(243);
       h.run(1, 66, 33);
       set_tick(244);
       h.run(1, 99, 33);
     },
     {{I, 0, 0, 26, 0}, {P, 1, 2, 26, 33}, {P, 2, 4, 26, 66}, {I, 0, 0, 26, 99}},
     nullptr},
    {"KeyDueAtTickZeroStoredAsMinusOne",
     {},
     [](harness& h) {
       h.run(1, 0, 33);
       // This tick is 100 below the wrap, so the due time comes out as 0, which means no request.
       // It is stored one tick earlier as 0xffffffff, and the IDR comes at that tick.
       set_tick(0xffffff9cu);
       h264enc_request_key_frame(h.ctx, 100);
       EXPECT_EQ(h.ctl->rc.key_due, 0xffffffffu);
       set_tick(0xfffffffeu);
       h.run(1, 33, 33);
       set_tick(0xffffffffu);
       h.run(1, 66, 33);
     },
     {{I, 0, 0, 26, 0}, {P, 1, 2, 26, 33}, {I, 0, 0, 26, 66}},
     nullptr},
    {"MultRefIgnoresKeyRequests",
     {{H264ENC_MULT_REF, 1}},
     [](harness& h) {
       EXPECT_EQ(h.push(0, 1), 0);
       h.drain();
       // With mult_ref set the host's marks decide: the request leaves nothing pending, the input
       // marked 0 stays a P, and the one marked 1 becomes the IDR.
       h264enc_request_key_frame(h.ctx, 0);
       EXPECT_EQ(h.ctl->rc.key_due, 0u);
       EXPECT_EQ(h.push(33, 0), 0);
       h.drain();
       EXPECT_EQ(h.push(66, 1), 0);
       h.drain();
     },
     {{I, 0, 0, 26, 0}, {P, 1, 2, 26, 33}, {I, 0, 0, 26, 66}},
     [](harness& h) { EXPECT_EQ(h.built[2].marking, 1); }},
    {"MultRefFirstPictureIsKey",
     {{H264ENC_MULT_REF, 1}},
     [](harness& h) {
       // The first input is not marked 1 and is coded as an IDR all the same, since nothing
       // precedes it. Mark 2 on the next input does not make a key picture.
       EXPECT_EQ(h.push(0, 0), 0);
       h.drain();
       EXPECT_EQ(h.push(33, 2), 0);
       h.drain();
     },
     {{I, 0, 0, 26, 0}, {P, 1, 2, 26, 33}},
     nullptr},
    {"RefusesThe129thAndABackwardStamp",
     {},
     [](harness& h) {
       // The first input becomes the group; 128 more fill the queue.
       for (int i = 0; i <= H264ENC_INPUT_SLOTS; i++) ASSERT_EQ(h.push(33 * i), 0) << i;
       EXPECT_EQ(h.ctl->rc.in_count, H264ENC_INPUT_SLOTS);
       // The group holds one input and the queue 128, so this push finds no free slot. The refusal
       // must leave the lock released and the last stamp at 33 * 128.
       EXPECT_EQ(h.push(33 * 129), -1);
       EXPECT_TRUE(h.lock_free());
       // A refused input takes no time.
       EXPECT_EQ(h.ctl->rc.fps.last_stamp, 33u * 128);
       EXPECT_EQ(h264enc_input_busy(h.ctx), 1);
       EXPECT_EQ(h.drain(), H264ENC_INPUT_SLOTS + 1);
       EXPECT_EQ(h264enc_input_busy(h.ctx), 0);
       // Stamp 3960 lies before the last accepted 4224 and is refused even though the queue is
       // empty. The push at 4290 then succeeds, which makes 129 + 1 = 130 pictures.
       EXPECT_EQ(h.push(33 * 120), -1);
       EXPECT_TRUE(h.lock_free());
       EXPECT_EQ(h.ctl->rc.in_count, 0);
       EXPECT_EQ(h.ctl->rc.fps.last_stamp, 33u * 128);
       EXPECT_EQ(h.push(33 * 130), 0);
       h.drain();
     },
     {},
     [](harness& h) { EXPECT_EQ(h.built.size(), 130u); }},
    {"AutofpsOffTakesABackwardStampAs66ms",
     {{H264ENC_AUTOFPS, 0}},
     [](harness& h) {
       EXPECT_EQ(h.push(1000), 0);
       // The backward stamp is accepted and becomes the new base: the second input is credited 66
       // ms, and the third 540 - 500 = 40 ms.
       EXPECT_EQ(h.push(500), 0);
       EXPECT_EQ(h.push(540), 0);
       h.drain();
     },
     {},
     [](harness& h) {
       ASSERT_EQ(h.built.size(), 3u);
       EXPECT_EQ(h.built[1].interval, 66);
       EXPECT_EQ(h.built[2].interval, 40);
     }},
    {"WidthChangeByModify",
     {},
     [](harness& h) {
       h.run(2, 0, 33);
       // Cleared so that the mark seen on the third picture can only come from the size change.
       h.ctx->rebuild_mark.store(0);  // task 0 built the sets
       h.modify(H264ENC_WIDTH, 640);
       EXPECT_EQ(h.ctx->enc_settings[H264ENC_WIDTH], 640);
       h.run(2, 66, 33);
     },
     {{I, 0, 0, 26, 0, 352, 288},
      {P, 1, 2, 26, 33, 352, 288},
      {I, 0, 0, 26, 66, 640, 288},
      {P, 1, 2, 26, 99, 640, 288}},
     [](harness& h) {
       EXPECT_EQ(h.built[2].rebuild, 1);
       EXPECT_EQ(h.scaler_sizes, (std::vector<std::pair<int, int>>{{352, 288}, {640, 288}}));
       // The scaler for the old size must be destroyed when the new one takes over.
       EXPECT_EQ(h.scalers_live(), 1);
     }},
    {"HeightChangeByModify",
     {},
     [](harness& h) {
       h.run(1, 0, 33);
       // 200 lines are 12.5 macroblocks, coded as 13 * 16 = 208, which gives the expected bottom
       // crop of 8. The input after the change has to be an IDR.
       h.modify(H264ENC_HEIGHT, 200);
       h.run(1, 33, 33);
     },
     {{I, 0, 0, 26, 0, 352, 288}, {I, 0, 0, 26, 33, 352, 200, 8}},
     nullptr},
    {"Crop1080pBy8",
     {{H264ENC_WIDTH, 1920}, {H264ENC_HEIGHT, 1080}},
     [](harness& h) { h.run(1, 0, 33); },
     {{I, 0, 0, 26, 0, 1920, 1080, 8}},
     [](harness& h) {
       // The width is an exact 120 macroblocks, so nothing is cropped on the right. 1080 lines
       // need 68 rows, or 1088 lines, hence the crop of 8.
       EXPECT_EQ(h.built[0].mb_width, 120);
       EXPECT_EQ(h.built[0].mb_height, 68);
       EXPECT_EQ(h.built[0].cropping, 1);
       EXPECT_EQ(h.built[0].crop_right, 0);
     }},
    {"FastMode2WhenPicturesWait",
     {{H264ENC_FAST_MODE, 2}},
     [](harness& h) {
       // All three are pushed before draining, so the first two pictures are built while others
       // wait and use the fast mode. The third has none behind it and does not.
       for (int i = 0; i < 3; i++) EXPECT_EQ(h.push(33 * i), 0);
       h.drain();
     },
     {},
     [](harness& h) {
       ASSERT_EQ(h.built.size(), 3u);
       EXPECT_EQ(h.built[0].fast, 1);
       EXPECT_EQ(h.built[1].fast, 1);
       EXPECT_EQ(h.built[2].fast, 0);
     }},
    {"BandwidthRefusedInFixedQp",
     {},
     [](harness& h) {
       // The default settings leave the bandwidth at 0, which selects fixed QP. The refused call
       // must leave that value alone.
       EXPECT_EQ(h264enc_set_bandwidth(h.ctx, 500), -1);
       EXPECT_EQ(h.ctx->enc_settings[H264ENC_BW_KBPS], 0);
     },
     {},
     nullptr},
    {"BandwidthUnchanged",
     {{H264ENC_BW_KBPS, 500}},
     [](harness& h) {
       // A planted value that a new derivation would overwrite; finding it intact shows that
       // setting the same bandwidth does nothing.
       h.ctl->rc.rt.buffer_bytes = 1;
       EXPECT_EQ(h264enc_set_bandwidth(h.ctx, 500), 0);
       EXPECT_EQ(h.ctl->rc.rt.buffer_bytes, 1);
       EXPECT_EQ(h264enc_set_bandwidth(h.ctx, 0), -1);
     },
     {},
     nullptr},
    {"BandwidthRederivesRealTimeTargets",
     {{H264ENC_BW_KBPS, 500}},
     [](harness& h) {
       h.run(1, 0, 40);
       h264enc_rt_rc& rt = h.ctl->rc.rt;
       // Planted running state of the rate control. The new bandwidth must change the derived
       // targets, such as a buffer of 37500 bytes, and leave the history, the overshoot sum and
       // the QP as they were.
       rt.history[3] = 77;
       rt.overshoot_sum = 77;
       rt.qp = 30;
       EXPECT_EQ(h264enc_set_bandwidth(h.ctx, 1000), 0);
       EXPECT_EQ(h.ctx->enc_settings[H264ENC_BW_KBPS], 1000);
       EXPECT_EQ(rt.kbps, 1000);
       EXPECT_EQ(rt.buffer_bytes, 300 * 1000 / 8);
       EXPECT_EQ(rt.history[3], 77);
       EXPECT_EQ(rt.overshoot_sum, 77);
       EXPECT_EQ(rt.qp, 30);
     },
     {{I, 0, 0, 29, 0}},
     nullptr},
    {"BandwidthRederivesFileTargets",
     {{H264ENC_BW_KBPS, 500}, {H264ENC_REAL_MODE, 0}, {H264ENC_MIN_QP, 0}},
     [](harness& h) {
       h264enc_file_rc& f = h.ctl->rc.file;
       f.fullness = -1234;
       f.qp = 33;
       EXPECT_EQ(h264enc_set_bandwidth(h.ctx, 2000), 0);
       EXPECT_EQ(f.kbps, 2000);
       EXPECT_EQ(f.buffer, 600 * 2000 / 8);
       // The setting is 0 and the file rate control raises it to 1. The planted fullness and QP
       // below must survive the change of targets.
       EXPECT_EQ(f.min_qp, 1);
       EXPECT_EQ(f.fullness, -1234);
       EXPECT_EQ(f.qp, 33);
     },
     {},
     nullptr},
    {"NegativeBiFramesCodesSinglePictureGroups",
     {{H264ENC_BW_KBPS, 500}, {H264ENC_REAL_MODE, 0}, {H264ENC_BI_FRMS, -3}},
     [](harness& h) {
       h.run(3, 0, 33);
       // A negative count acts like no B pictures: groups of one, so each input is coded as it
       // comes.
       EXPECT_EQ(h.ctl->rc.group_size, 1);
     },
     {{I, 0, 0, 26, 0}, {P, 1, 2, 25, 33}, {P, 2, 4, 24, 66}},
     nullptr},
    {"NoPictureBeyondTheLast",
     {},
     [](harness& h) {
       EXPECT_EQ(h.push(0), 0);
       h264_picture* pic = h.take();
       ASSERT_NE(pic, nullptr);
       // With a picture in work further takes get null, however often they are tried. Scheduling
       // returns 0 as long as the picture is in work, and -1 once it is coded and no input is
       // left.
       for (int i = 0; i < 3; i++) EXPECT_EQ(h.take(), nullptr);
       EXPECT_EQ(h264enc_schedule_locked(h.ctx), 0);  // in work
       h.code(pic);
       EXPECT_EQ(h264enc_schedule_locked(h.ctx), -1);
       EXPECT_EQ(h.take(), nullptr);
     },
     {{I, 0, 0, 26, 0}},
     nullptr},
    {"FailedFirstIdrLeavesTheNextAnIdr",
     {},
     [](harness& h) {
       // Three inputs are lost in turn at scaler creation, at scaling and at the build. None
       // reaches the sink's records, so the first picture listed is the input at 99, still an IDR
       // with frame_num 0.
       h.fail_create = 1;
       h.run(1, 0, 33);
       h.fail_scale = 1;
       h.run(1, 33, 33);
       h.fail_build = 1;
       h.run(1, 66, 33);
       h.run(2, 99, 33);
       EXPECT_EQ(h.stream.size(), 2u);
     },
     {{I, 0, 0, 26, 99}, {P, 1, 2, 26, 132}},
     [](harness& h) { EXPECT_EQ(h.drops, 2); }},
    {"FailedRequestedKeyStaysDue",
     {},
     [](harness& h) {
       h.run(1, 0, 33);
       h264enc_request_key_frame(h.ctx, 0);
       // The key picture is lost in the build, so the request must stay pending and make the input
       // at 66 the IDR.
       h.fail_build = 1;
       h.run(1, 33, 33);
       h.run(1, 66, 33);
     },
     {{I, 0, 0, 26, 0}, {I, 0, 0, 26, 66}},
     nullptr},
    {"ReleasedIdrIsKeyAgain",
     {{H264ENC_MULT_REF, 1}},
     [](harness& h) {
       EXPECT_EQ(h.push(0, 1), 0);
       // The IDR is given up uncoded. The next input carries mark 0, which would otherwise make it
       // a P, but it has no reference to follow and must be a key picture.
       h.release(h.take());
       EXPECT_EQ(h.push(33, 0), 0);
       h.drain();
     },
     {{I, 0, 0, 26, 0}, {I, 0, 0, 26, 33}},
     [](harness& h) { EXPECT_EQ(h.stream.size(), 1u); }},
    {"ReleasedPGivesItsFrameNumBack",
     {},
     [](harness& h) {
       h.run(1, 0, 33);
       EXPECT_EQ(h.push(33), 0);
       // The released P's frame_num 1 is used again by the next P, since no reference was coded in
       // between. Its POC is not reused: the next P has 4, not 2.
       h.release(h.take());
       h.run(1, 66, 33);
     },
     {{I, 0, 0, 26, 0}, {P, 1, 2, 26, 33}, {P, 1, 4, 26, 66}},
     nullptr},
    {"ReleasedAnchorsBsFollowTheLastReference",
     {{H264ENC_BW_KBPS, 500}, {H264ENC_REAL_MODE, 0}, {H264ENC_BI_FRMS, 2}},
     [](harness& h) {
       h.run(1, 0, 33);
       for (int i = 1; i <= 3; i++) EXPECT_EQ(h.push(33 * i), 0);
       // This is the anchor at 99, handed out before its two B pictures. With it gone the last
       // reference is the IDR, so both get frame_num 1 instead of 2, and the next anchor at 198
       // gets 1 as well.
       h.release(h.take());
       h.drain();
       h.run(3, 132, 33);
     },
     {{I, 0, 0, 26, 0},
      {P, 1, 6, 25, 99},
      {B, 1, 2, 27, 33},
      {B, 1, 4, 26, 66},
      {P, 1, 12, 22, 198},
      {B, 2, 8, 25, 132},
      {B, 2, 10, 25, 165}},
     nullptr},
    {"ReleaseOfAPictureNoLongerInWork",
     {},
     [](harness& h) {
       EXPECT_EQ(h.push(0), 0);
       h264_picture* first = h.take();
       h.code(first);
       EXPECT_EQ(h.push(33), 0);
       h264_picture* second = h.take();
       ASSERT_NE(second, nullptr);
       // The pointer is still readable because the harness keeps dropped jobs. The drop count
       // stays at 1, from the first picture's completion, and the second picture remains in work.
       h.release(first);  // stale: must not touch the picture in work
       EXPECT_EQ(h.drops, 1);
       EXPECT_NE(h.ctl->rc.frame_job, nullptr);
       h.code(second);
       h.run(1, 66, 33);
     },
     {{I, 0, 0, 26, 0}, {P, 1, 2, 26, 33}, {P, 2, 4, 26, 66}},
     nullptr},
    {"FrameNumWrapsAt1024",
     {},
     [](harness& h) { h.run(1100, 0, 33); },
     {},
     [](harness& h) {
       // 1100 pictures pass the wrap once: picture 1023 has frame_num 1023, picture 1024 has 0 and
       // the last one 75.
       ASSERT_EQ(h.stream.size(), 1100u);
       for (size_t i = 0; i < h.stream.size(); i++)
         ASSERT_EQ(h.stream[i].frame_num, static_cast<int>(i % 1024)) << "picture " << i;
     }},
    {"KeyBeforePocLeavesItsRange",
     {},
     [](harness& h) {
       h.run(1, 0, 33);
       // Moves the counter close to the limit instead of coding that many pictures. The first P
       // takes the limit minus 4, and the next input becomes an IDR, which restarts the POC at 0.
       h.ctl->rc.next_poc = H264ENC_POC_LIMIT - 4;
       h.run(2, 33, 33);
     },
     {{I, 0, 0, 26, 0}, {P, 1, H264ENC_POC_LIMIT - 4, 26, 33}, {I, 0, 0, 26, 66}},
     nullptr},
    {"FramesSinceKeySaturates",
     {},
     [](harness& h) {
       h.run(1, 0, 33);
       // Three more pictures would carry the counter past INT_MAX, a signed overflow, so it has to
       // stop there.
       h.ctl->rc.frames_since_key = INT_MAX - 1;
       h.run(3, 33, 33);
       EXPECT_EQ(h.ctl->rc.frames_since_key, INT_MAX);
     },
     {},
     nullptr},
};

class Scenario : public ControlTest, public ::testing::WithParamInterface<scenario> {};

TEST_P(Scenario, Pictures) {
  const scenario& sc = GetParam();
  // Settings go in before init, which derives the control's state from them.
  for (const auto& [key, value] : sc.settings) h->set(key, value);
  h->init();
  sc.script(*h);
  EXPECT_TRUE(h->lock_free());
  EXPECT_EQ(h->wakes_locked, 0) << "task 0 woken with the scheduling lock held";
  if (!sc.pics.empty()) {
    // Ends the test on a wrong count, before the loop or the scenario's check can index past the
    // pictures built.
    ASSERT_EQ(h->built.size(), sc.pics.size());
    for (size_t i = 0; i < sc.pics.size(); i++) {
      const pic_expect& e = sc.pics[i];
      const built_picture& b = h->built[i];
      SCOPED_TRACE("picture " + std::to_string(i));
      EXPECT_EQ(b.type, e.type);
      EXPECT_EQ(b.frame_num, e.frame_num);
      EXPECT_EQ(b.poc, e.poc);
      EXPECT_EQ(b.qp, e.qp);
      EXPECT_EQ(b.stamp, static_cast<uint32_t>(e.stamp));
      if (e.width != kAny) {
        EXPECT_EQ(b.width, e.width);
      }
      if (e.height != kAny) {
        EXPECT_EQ(b.height, e.height);
      }
      if (e.crop_bottom != kAny) {
        EXPECT_EQ(b.crop_bottom, e.crop_bottom);
      }
    }
  }
  if (sc.check) sc.check(*h);
}

// The scenario name becomes part of the test name, so names must be unique and made of letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Control, Scenario, ::testing::ValuesIn(kScenarios),
                         [](const ::testing::TestParamInfo<scenario>& i) {
                           return std::string(i.param.name);
                         });

}  // namespace
}  // namespace ctl_test
