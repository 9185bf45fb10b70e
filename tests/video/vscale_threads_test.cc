// "video.scale" on worker threads: the host pushes frames while workers scale
// them. Every input must come out once, in order, however the input calls
// and the task's end interleave (an input queued while the task finishes must
// not be stranded).
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "vela/vela.h"
#include "vela/vscale.h"

namespace {

struct collector {
  std::mutex mutex;
  std::vector<uint32_t> stamps;
  std::atomic<int> count{0};
  int width = 0;
};

void on_output(vela_inst*, vela_chl*, vela_data* data, void* user) {
  auto* c = static_cast<collector*>(user);
  vela_frame_info fi;
  std::memcpy(&fi, data->info, sizeof fi);
  std::lock_guard<std::mutex> lock(c->mutex);
  c->stamps.push_back(data->time_stamp);
  c->width = fi.width;
  c->count.fetch_add(1);
}

vela_data* make_frame(vela_module* m, int w, int h, uint32_t stamp) {
  const size_t luma = static_cast<size_t>(w) * h;
  vela_data* d =
      vela_create_data(m, sizeof(vela_frame_info), 0, static_cast<int>(64 + luma * 3 / 2));
  d->type = VELA_DATA_VIDEO;
  d->sub_type = VELA_VIDEO_YUV420;
  d->time_stamp = stamp;
  vela_frame_info fi{};
  fi.width = w;
  fi.height = h;
  std::memcpy(d->info, &fi, sizeof fi);
  vela_yuv420_planes p{w, w / 2, d->payload + 64, nullptr, nullptr};
  p.u = p.y + luma;
  p.v = p.u + luma / 4;
  std::memcpy(d->payload, &p, sizeof p);
  std::memset(p.y, static_cast<int>(stamp & 255), luma * 3 / 2);
  return d;
}

class ScalerThreads : public ::testing::TestWithParam<int> {};

TEST_P(ScalerThreads, EveryInputComesOutOnceInOrder) {
  const int workers = GetParam();
  vela_module* m = vela_create_module(nullptr, nullptr);
  ASSERT_NE(m, nullptr);
  ASSERT_EQ(vscale_module_init(m), 0);
  vela_task_queue* q = vela_create_task_queue(m, nullptr, nullptr);
  ASSERT_NE(q, nullptr);
  for (int i = 0; i < workers; ++i)
    ASSERT_NE(vela_create_thread(q, -1, 0, nullptr, nullptr), nullptr);
  vela_params* p = vela_create_params(m);
  vela_set_param_int(p, "vscale.width", 96);
  vela_set_param_int(p, "vscale.height", 64);
  collector got;
  vela_inst* inst = vela_create_inst_ex("video.scale", q, p, on_output, nullptr, &got);
  vela_release_params(p);
  ASSERT_NE(inst, nullptr);

  constexpr int kFrames = 300;
  for (int i = 0; i < kFrames; ++i) {
    vela_data* f = make_frame(m, 160, 96 + 16 * (i % 3), static_cast<uint32_t>(i));
    // Back-pressure: wait while five inputs are queued.
    while (vela_chl_iput_data_ready(inst, nullptr, 1) == 1) {
    }
    ASSERT_EQ(vela_chl_iput_data(inst, nullptr, f), 0) << i;
    vela_release_data(f);
    if (i % 7 == 0) std::this_thread::yield();
  }
  // Wait for the workers to drain; the bound only keeps a broken run finite.
  for (int spins = 0; got.count.load() < kFrames && spins < 20000; ++spins)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_EQ(vela_destroy_inst(inst), 0);
  std::lock_guard<std::mutex> lock(got.mutex);
  ASSERT_EQ(got.stamps.size(), static_cast<size_t>(kFrames));
  for (int i = 0; i < kFrames; ++i) ASSERT_EQ(got.stamps[i], static_cast<uint32_t>(i));
  EXPECT_EQ(got.width, 96);
  vela_destroy_module(m);
}

INSTANTIATE_TEST_SUITE_P(Workers, ScalerThreads, ::testing::Values(2, 8));

}  // namespace
