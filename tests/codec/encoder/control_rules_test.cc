// Seeded random scripts against the rules every coded stream must keep:
// drops, key requests, scaler and sink failures, releases, size and group
// changes, mult_ref words; then frame_num, POC and B-picture order of what
// was coded.
#include "tests/codec/encoder/control_rules.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "tests/codec/encoder/control_fixture.h"

namespace ctl_test {
namespace {

constexpr int kSizes[][2] = {{352, 288}, {640, 360}, {176, 144}, {1920, 1080}, {104, 72}};

struct run_info {
  bool mult_ref;
};

run_info random_settings(harness& h, std::mt19937& rng) {
  const int mode = rng() % 3;  // real time, file, fixed QP
  h.set(H264ENC_BW_KBPS, mode == 2 ? 0 : 100 + rng() % 5000);
  h.set(H264ENC_REAL_MODE, mode == 0);
  const bool mult_ref = rng() % 4 == 0;
  h.set(H264ENC_MULT_REF, mult_ref);
  h.set(H264ENC_BI_FRMS, mult_ref ? 0 : rng() % 5);
  h.set(H264ENC_AUTOFPS, rng() % 3 != 0);
  const int max_fps = std::vector<int>{0, 10, 15, 30}[rng() % 4];
  h.set(H264ENC_MAX_FPS, max_fps);
  h.set(H264ENC_BASE_FPS, max_fps ? 1 + rng() % max_fps : 0);
  h.set(H264ENC_MIN_FPS, max_fps && rng() % 2 ? 1 : 0);
  h.set(H264ENC_IDR_PER_FRMS, rng() % 3 == 0 ? 2 + rng() % 40 : 0);
  h.set(H264ENC_IDR_PER_SECS, rng() % 4 == 0 ? 1 + rng() % 5 : 0);
  h.set(H264ENC_AUTOSIZE, rng() % 2);
  const auto& size = kSizes[rng() % 5];
  h.set(H264ENC_WIDTH, size[0]);
  h.set(H264ENC_HEIGHT, size[1]);
  return {mult_ref};
}

// One script: pushes (now and then a backward stamp), key requests, ticks,
// failures, bandwidth changes and modifies, with task 0 taking pictures and
// completing or releasing them, sometimes later.
void random_script(harness& h, std::mt19937& rng, bool mult_ref, int ops) {
  uint32_t stamp = rng();
  uint32_t tick = rng();
  set_tick(tick);
  h264_picture* out = nullptr;
  auto task0 = [&] {
    for (int k = 0; k < 64; k++) {
      if (!out) {
        if (h264enc_schedule_locked(h.ctx) != 0) return;
        out = h.take();
        if (!out) {
          if (h.ctl->rc.frame_job) return;
          continue;  // lost in preparation
        }
      }
      if (rng() % 4 == 0) return;  // finishes later
      if (rng() % 6 == 0)
        h.release(out);
      else
        h.code(out, 1 + rng() % 20000);
      out = nullptr;
    }
  };
  for (int op = 0; op < ops; op++) {
    const int r = rng() % 100;
    if (r < 55) {
      const bool back = rng() % 20 == 0;
      stamp = back ? stamp - 1 - rng() % 50 : stamp + 1 + rng() % 70;
      h.push(stamp, mult_ref && rng() % 6 == 0 ? 1 : static_cast<int32_t>(rng() % 4 == 0));
    } else if (r < 60) {
      h264enc_request_key_frame(h.ctx, rng() % 1500);
    } else if (r < 70) {
      tick += rng() % 400;
      set_tick(tick);
    } else if (r < 74) {
      int* fail[] = {&h.fail_create, &h.fail_scale, &h.fail_build};
      *fail[rng() % 3] = 1 + rng() % 2;
    } else if (r < 76) {
      h264enc_set_bandwidth(h.ctx, 10 + rng() % 20000);
    } else if (r < 79) {
      const auto& size = kSizes[rng() % 5];
      h.modify(H264ENC_WIDTH, size[0]);
      h.modify(H264ENC_HEIGHT, size[1]);
    } else if (r < 80 && !mult_ref) {
      h.modify(H264ENC_BI_FRMS, rng() % 5);
    }
    task0();
    ASSERT_TRUE(h.lock_free());
  }
  h.fail_create = h.fail_scale = h.fail_build = 0;
  if (out) h.code(out);
  h.drain();
}

void run_seeds(uint32_t first, uint32_t count, int ops) {
  vela_plat_set_tick_source(core_test::fake_tick);
  for (uint32_t seed = first; seed < first + count; seed++) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    vela_test::counting_allocator heap;
    harness h(heap);
    ASSERT_TRUE(h.ok());
    std::mt19937 rng(seed);
    const run_info info = random_settings(h, rng);
    h.init();
    random_script(h, rng, info.mult_ref, ops);
    EXPECT_EQ(h.live_jobs(), 0) << "a frame job never dropped";
    // A script may lose every picture the frame-rate drop lets through (a
    // base_fps of 1 lets one input a second through) to injected failures
    // and releases: then every picture built was released or coded again.
    if (h.stream.empty())
      EXPECT_LE(h.built.size(), size_t(h.released + h.reencodes)) << "built pictures went missing";
    else
      check_stream(h.stream, info.mult_ref);
    EXPECT_EQ(h.wakes_locked, 0);
    h.finish();
    if (::testing::Test::HasFailure()) break;
  }
  vela_plat_set_tick_source(nullptr);
}

TEST(ControlRules, SeededScripts) {
  run_seeds(1, 300, 400);
}

// The long share (label sweep): enc_control_rules_sweep.
TEST(ControlRules, DISABLED_Sweep) {
  run_seeds(1000, 20000, 1000);
}

}  // namespace
}  // namespace ctl_test
