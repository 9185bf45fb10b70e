// Several threads initialising the codec at once while others already call
// through the table: every caller must find complete, final entry points,
// and nothing may race (this test runs under ThreadSanitizer in CI).
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

#include "codec/core/codec_kernels.h"
#include "codec/dsp/dsp.h"
#include "platform/platform.h"

namespace {

TEST(DspInit, ConcurrentInitsGiveEveryThreadTheFinalTable) {
  h264_dsp_table want;
  h264_dsp_build(&want, vela_cpu_flags(), nullptr, h264_codec_installers);

  constexpr int kThreads = 8;
  std::atomic<int> go{0};
  std::atomic<int> mismatches{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; i++) {
    threads.emplace_back([&, i] {
      while (!go.load(std::memory_order_acquire)) std::this_thread::yield();
      for (int round = 0; round < 50; round++) {
        // Half the threads re-run the fills the way h264_module_init does;
        // the other half act as running codecs that first initialised once.
        if (i % 2 == 0 || round == 0) {
          h264_dsp_init_c(h264_codec_installers);
          h264_dsp_init_simd(h264_codec_installers);
        }
        for (int s = 0; s < H264_DSP_SLOTS; s++)
          if (h264_dsp_slot(&h264_dsp_funcs, s) != h264_dsp_slot(&want, s)) mismatches++;
      }
    });
  }
  go.store(1, std::memory_order_release);
  for (auto& t : threads) t.join();
  EXPECT_EQ(mismatches.load(), 0);
}

}  // namespace
