// The host releases a shown picture while its decoder is being destroyed: the
// store must be freed exactly once, by whichever side comes last, and neither
// side may touch it (or the context) afterwards.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "codec/core/frame_store.h"
#include "codec/core/geometry.h"
#include "codec/core/h264_ctx.h"
#include "tests/support/test_support.h"

namespace {

struct RaceCase {
  const char* name;
  bool job_holds;  // the frame job still holds its reference at destroy
};

class ShownStoreRace : public ::testing::TestWithParam<RaceCase> {};

TEST_P(ShownStoreRace, ReleaseDuringDestroyFreesOnceAndNeverAfter) {
  int host_buffer = 0;  // stands for the output vela_data
  for (int round = 0; round < 400; round++) {
    vela_test::counting_allocator heap;
    h264_ctx* ctx =
        h264_ctx_create(nullptr, h264_allocator{heap.alloc(), heap.free()}, H264_KIND_DECODER);
    ASSERT_TRUE(ctx);
    h264_mb_geometry* g = h264_mb_geometry_get(ctx, 8, 6, 1, 0);
    h264_frame_store* fs = h264_frame_store_get(ctx, g);
    ASSERT_TRUE(fs);
    fs->shown = reinterpret_cast<vela_data*>(&host_buffer);
    h264_frame_store_addref(fs);  // the output buffer's reference
    if (!GetParam().job_holds) h264_frame_store_put(fs);
    h264_mb_geometry_put(g);

    std::atomic<int> go{0};
    std::thread host([&] {
      while (!go.load()) {
      }
      h264_frame_store_unshow(fs);
    });
    go.store(1);
    h264_ctx_destroy(ctx);
    host.join();
    ASSERT_EQ(heap.live_blocks(), 0u) << "round " << round;
  }
}

INSTANTIATE_TEST_SUITE_P(Holds, ShownStoreRace,
                         ::testing::Values(RaceCase{"only_the_buffer", false},
                                           RaceCase{"job_and_buffer", true}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
