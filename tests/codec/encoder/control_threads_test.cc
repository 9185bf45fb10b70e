// The scheduling lock under load: a host thread pushing, a task-0 thread
// taking, coding and releasing pictures, an event thread sending key
// requests and bandwidth changes and a modify thread replacing the settings,
// all at once. The coded stream must still keep its rules, and every buffer
// must come back.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <random>
#include <thread>

#include "tests/codec/encoder/control_fixture.h"
#include "tests/codec/encoder/control_rules.h"

namespace ctl_test {
namespace {

struct threads_case {
  const char* name;
  int32_t bw, real_mode, bi_frms;
  int32_t max_bytes;  // coded sizes are 1..max_bytes
  bool reencodes;     // some pictures must be coded twice
};

class Threads : public ControlTest, public ::testing::WithParamInterface<threads_case> {};

TEST_P(Threads, HostTaskEventsAndModify) {
  const threads_case& c = GetParam();
  h->set(H264ENC_BW_KBPS, c.bw);
  h->set(H264ENC_REAL_MODE, c.real_mode);
  h->set(H264ENC_BI_FRMS, c.bi_frms);
  int32_t words[H264ENC_SETTING_COUNT];
  std::memcpy(words, h->ctx->enc_settings, sizeof words);
  h->init();

  constexpr int kInputs = 3000;
  std::atomic<bool> host_done{false};
  std::atomic<int> refused{0};
  std::thread host([&] {
    std::mt19937 rng(1);
    uint32_t stamp = 0;
    for (int i = 0; i < kInputs; i++) {
      stamp += 1 + rng() % 60;
      while (h264enc_input_busy(h->ctx)) std::this_thread::yield();
      if (h->push(stamp) != 0) refused++;
    }
    host_done = true;
  });
  std::thread task0([&] {
    std::mt19937 rng(2);
    for (;;) {
      h264_picture* pic = h->take();
      if (pic) {
        if (rng() % 8 == 0)
          h->release(pic);
        else
          h->code(pic, 1 + static_cast<int32_t>(rng() % c.max_bytes));
        continue;
      }
      // As task 0's done does: is there more to start?
      if (h264enc_schedule_locked(h->ctx) == 0) continue;
      if (host_done) break;
      std::this_thread::yield();
    }
  });
  std::thread events([&] {
    std::mt19937 rng(3);
    while (!host_done) {
      h264enc_request_key_frame(h->ctx, rng() % 200);
      if (c.bw) h264enc_set_bandwidth(h->ctx, 100 + rng() % 3000);
      set_tick(5000 + rng() % 100000);
      std::this_thread::yield();
    }
  });
  std::thread modify([&] {
    std::mt19937 rng(4);
    const int32_t widths[] = {352, 176, 640};
    while (!host_done) {
      words[H264ENC_WIDTH] = widths[rng() % 3];
      if (!c.real_mode && c.bw) words[H264ENC_BI_FRMS] = rng() % 5;
      h264enc_rc_reinit_request(h->ctx, words);
      for (int i = 0; i < 50 && !host_done; i++) std::this_thread::yield();
    }
  });
  host.join();
  task0.join();
  events.join();
  modify.join();

  EXPECT_TRUE(h->lock_free());
  EXPECT_EQ(refused.load(), 0);
  EXPECT_EQ(h->live_jobs(), 0);
  check_stream(h->stream, false);
  if (c.reencodes) {
    EXPECT_GT(h->reencodes, 0);
  }
}

const threads_case kCases[] = {
    {"FixedQp", 0, 1, 0, 9000, false},
    {"RealTime", 800, 1, 0, 9000, false},
    {"RealTimeReencodes", 300, 1, 0, 80000, true},
    {"FileWithBPictures", 800, 0, 3, 9000, false},
};

INSTANTIATE_TEST_SUITE_P(Control, Threads, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<threads_case>& i) {
                           return std::string(i.param.name);
                         });

}  // namespace
}  // namespace ctl_test
