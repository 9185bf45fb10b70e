// The kernel table is filled by the first vfmt_create of the process; threads
// that create their first converters at the same time must all find it
// complete (ThreadSanitizer sees a fill that is not once-only). Its own
// binary, so that these really are the process's first calls.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

#include "vela/vela.h"
#include "vela/vfmt.h"
#include "vela/video.h"

namespace {

TEST(FirstCreate, ConcurrentFirstCallsAllConvert) {
  vela_module* m = vela_create_module(nullptr, nullptr);
  ASSERT_EQ(vela_all_module_init(m), 0);
  vela_task_queue* q = vela_create_task_queue(m, nullptr, nullptr);
  // The direct functions work on any instance: instances of another module
  // type keep the converter's first fill for the racing threads.
  vela_params* p = vela_create_params(m);
  vela_set_param_int(p, "h264fmt.sub_type", VELA_H264_ANNEXB);
  constexpr int kThreads = 8;
  std::vector<vela_inst*> insts;
  for (int i = 0; i < kThreads; ++i) {
    insts.push_back(vela_create_inst_sync("h264.format", q, p));
    ASSERT_NE(insts.back(), nullptr);
  }
  vela_release_params(p);
  vela_data* in = vela_create_data(m, sizeof(vela_frame_info), 0, 64 * 32 * 2);
  in->type = VELA_DATA_VIDEO;
  in->sub_type = VELA_VIDEO_YUY2;
  vela_frame_info f{};
  f.width = 64;
  f.height = 32;
  std::memcpy(in->info, &f, sizeof f);
  for (int i = 0; i < 64 * 32 * 2; ++i) in->payload[i] = static_cast<uint8_t>(i * 13);
  std::atomic<int> go{0}, ok{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i)
    threads.emplace_back([&, i] {
      while (!go.load()) {
      }
      vfmt_ctx* ctx = nullptr;
      if (vfmt_create(insts[i], VELA_VIDEO_NV21, 0, 0, &ctx) != 0) return;
      vela_data* out = nullptr;
      if (vfmt_format(ctx, in, &out) == 0 && out->payload_len == 64 * 32 * 3 / 2 &&
          out->payload[64] == in->payload[128])
        ok.fetch_add(1);
      if (out) vela_release_data(out);
      vfmt_destroy(ctx);
    });
  go.store(1);
  for (auto& t : threads) t.join();
  EXPECT_EQ(ok.load(), kThreads);
  vela_release_data(in);
  vela_destroy_module(m);
}

}  // namespace
