// Motion search on a real reference: a frame job's luma, its margins filled
// by the table's edge extension, read through the frame store's row table
// and the geometry's column map. Searches of macroblocks at every corner and
// edge, with vectors at the edges and out to the reach, must give in pred the
// block the motion-compensation kernel of the same level gives, in both
// versions.
#include <random>
#include <string>

#include "codec/core/frame_store.h"
#include "codec/core/geometry.h"
#include "codec/core/picture.h"
#include "codec/core/pool.h"
#include "tests/codec/core/core_fixture.h"
#include "tests/codec/me/me_fixture.h"

namespace {

using me_test::kH;
using me_test::kW;

class FrameReference : public core_test::CoreTest {
 protected:
  void SetUp() override {
    CoreTest::SetUp();
    job = h264_frame_job_get(ctx, 5, 4, 1, 0);
    ASSERT_TRUE(job);
    ASSERT_EQ(h264_frame_job_add_pictures(job, 0), 0);
    width = 16 * job->geometry->mb_width;
    height = 16 * job->geometry->mb_height;
    std::mt19937 rng(77);
    uint8_t** rows = job->store->frame[H264_FS_Y];
    for (int y = 0; y < height; y++)
      for (int x = 0; x < width; x++)
        rows[y][x] = static_cast<uint8_t>(rng() % 4 ? rng() : (rng() & 1) * 255);
    h264_dsp_table t;
    h264_dsp_build(&t, vela_cpu_flags(), nullptr, h264_codec_installers);
    job->pics[0]->flags = H264_PIC_FRAME;
    t.pad_ref[0](job->pics[0]);
    planes.rows_y = rows;
  }
  void TearDown() override {
    if (job) h264_frame_job_release_work(job);
    CoreTest::TearDown();
  }
  h264_frame_job* job = nullptr;
  int width = 0, height = 0;
  h264_ref_planes planes{};
};

TEST_F(FrameReference, EntriesGiveTheMotionCompensationBlocks) {
  const int reach = 980;  // blocks and their windows inside the 1024-sample reach
  std::mt19937 rng(5);
  auto search = ::make_ctx();
  auto mc = ::make_ctx();
  std::vector<uint16_t> costs(8192, 1);
  for (const me_test::version& v : me_test::versions()) {
    for (h264_mb_ctx* c : {search.get(), mc.get()}) {
      c->ref = &planes;
      c->col_ofs_y = job->geometry->luma_cols;
    }
    search->me_cache = &search->me_states[2];
    search->mvcost_x = search->mvcost_y = costs.data() + 4096;
    const int xs[] = {0, width - 16, 32}, ys[] = {0, height - 16, 16};
    int calls = 0;
    for (int px : xs)
      for (int py : ys) {
        search->pos_x = static_cast<int16_t>(px);
        search->pos_y = static_cast<int16_t>(py);
        v.t.me_zero(search.get());
        for (int n = 0; n < 224; n++) {
          const int slot = n % 112, s = slot / 16;
          // Near an edge of the picture, or anywhere out to the reach.
          int x, y;
          if (n % 3) {
            x = static_cast<int>(rng() % 2 ? rng() % 40 : width - 24 + rng() % 40) - 20;
            y = static_cast<int>(rng() % 2 ? rng() % 40 : height - 24 + rng() % 40) - 20;
          } else {
            x = static_cast<int>(rng() % (width + 2 * reach - 32)) - reach;
            y = static_cast<int>(rng() % (height + 2 * reach - 32)) - reach;
          }
          for (h264_mb_ctx* c : {search.get(), mc.get()}) {
            c->ref_x = static_cast<int16_t>(x);
            c->ref_y = static_cast<int16_t>(y);
          }
          if (n % 7 == 0) h264_me_begin_partition(search.get(), false);
          v.t.me_interp[slot](search.get());
          mc->pred = mc->scratch_pred;
          v.t.mc_luma[slot](mc.get());
          for (int r = 0; r < kH[s]; r++)
            ASSERT_EQ(memcmp(search->pred + 32 * r, mc->pred + 32 * r, kW[s]), 0)
                << v.name << " " << h264_dsp_slot_name(H264_DSP_ME_INTERP + slot) << " at (" << x
                << ", " << y << ") for the macroblock at (" << px << ", " << py << "), row " << r;
          calls++;
        }
      }
    EXPECT_EQ(calls, 9 * 224);
  }
}

}  // namespace
