// The control with its default seams on a real instance: the runtime's
// scaler brings inputs to the coding size and the frame job is built from
// the scaled picture.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "codec/core/frame_store.h"
#include "codec/core/picture.h"
#include "codec/encoder/control.h"
#include "codec/encoder/settings.h"
#include "runtime/runtime.h"
#include "tests/codec/encoder/settings_fixture.h"
#include "tests/support/test_support.h"
#include "vela/video.h"
#include "vela/vscale.h"

namespace {

// A layout-0 frame of width x height (strides the width) with a pattern in
// every plane and the two reference words in its frame info.
vela_data* make_frame(vela_module* m, int width, int height, uint32_t stamp, int marking,
                      int selection) {
  // Chroma sizes round up, so a 639x359 frame gets 320x180 chroma planes. OddSizeInputIsLost
  // builds such a frame.
  const int cw = (width + 1) / 2, ch = (height + 1) / 2;
  const size_t luma = static_cast<size_t>(width) * height, chroma = static_cast<size_t>(cw) * ch;
  // The first 64 payload bytes hold the plane descriptor and the samples follow it. A 640x360
  // frame takes 64 + 230400 + 2 * 57600 = 345664 bytes.
  vela_data* d =
      vela_create_data(m, sizeof(vela_frame_info), 0, static_cast<int>(64 + luma + 2 * chroma));
  if (!d) return nullptr;
  d->type = VELA_DATA_VIDEO;
  d->sub_type = VELA_VIDEO_YUV420;
  d->time_stamp = stamp;
  vela_frame_info fi{};
  fi.ref_mark = marking;
  fi.ref_select = selection;
  fi.width = width;
  fi.height = height;
  std::memcpy(d->info, &fi, sizeof fi);
  // The descriptor holds absolute addresses into this same payload, so it is filled in here and
  // then copied to the payload's start, ahead of the luma at offset 64.
  vela_yuv420_planes h{width, cw, d->payload + 64, nullptr, nullptr};
  h.u = h.y + luma;
  h.v = h.u + chroma;
  std::memcpy(d->payload, &h, sizeof h);
  // The periods do not divide the row widths used here, so neighbouring rows differ: at width 1280
  // each luma row starts 25 further on in the pattern (1280 % 251). A row copied to the wrong
  // place would therefore show.
  for (size_t i = 0; i < luma; i++) h.y[i] = static_cast<uint8_t>(i % 251);
  for (size_t i = 0; i < chroma; i++) {
    h.u[i] = static_cast<uint8_t>(64 + i % 97);
    h.v[i] = static_cast<uint8_t>(192 - i % 89);
  }
  return d;
}

class RealScaler : public ::testing::Test {
 protected:
  void SetUp() override {
    m_ = vela_create_module(heap_.alloc(), heap_.free());
    ASSERT_NE(m_, nullptr);
    ASSERT_EQ(vela_all_module_init(m_), 0);  // also fills the kernel table
    q_ = vela_create_task_queue(m_, heap_.alloc(), heap_.free());
    ASSERT_NE(q_, nullptr);
    vela_params* p = vela_create_params(m_);
    vela_set_param_int(p, "vscale.width", 64);
    vela_set_param_int(p, "vscale.height", 64);
    inst_ = vela_create_inst_sync("video.scale", q_, p);
    // Released before the assertion, so a failed instance creation does not leave the parameters
    // allocated as well.
    vela_release_params(p);
    ASSERT_NE(inst_, nullptr);
    ctx_ = h264_ctx_create(inst_, h264_allocator{heap_.alloc(), heap_.free()}, H264_KIND_ENCODER);
    ASSERT_NE(ctx_, nullptr);
    ASSERT_EQ(h264enc_control_create(ctx_), H264_OK);
    enc_test::default_settings(ctx_->enc_settings);
  }
  // The queue and the instance are not released one by one; the block count after the module is
  // destroyed covers them too. ctx_ is null here after DestroyWithPicturesInFlight.
  void TearDown() override {
    h264_ctx_destroy(ctx_);
    vela_destroy_module(m_);
    EXPECT_EQ(heap_.live_blocks(), 0u);
  }
  // Sets the size and then derives the control's state from the settings. Each test calls it
  // before its first push.
  void coding_size(int w, int h) {
    ctx_->enc_settings[H264ENC_WIDTH] = w;
    ctx_->enc_settings[H264ENC_HEIGHT] = h;
    h264enc_rc_init(ctx_);
  }
  h264enc_rc_state& rc() { return h264enc_control_of(ctx_)->rc; }

  vela_test::counting_allocator heap_;
  vela_module* m_ = nullptr;
  vela_task_queue* q_ = nullptr;
  vela_inst* inst_ = nullptr;
  h264_ctx* ctx_ = nullptr;
};

TEST_F(RealScaler, HalvesIntoTheFrameJob) {
  coding_size(640, 360);
  vela_data* in = make_frame(m_, 1280, 720, 4321, 2, 3);
  ASSERT_EQ(h264enc_push_input(ctx_, in), 0);
  h264_picture* pic = h264enc_next_picture(ctx_);
  ASSERT_NE(pic, nullptr);
  h264_frame_job* job = pic->job;
  EXPECT_EQ(job->time_stamp, 4321u);
  EXPECT_EQ(rc().pic_stamp, 4321u);
  EXPECT_EQ(pic->marking, 2);
  EXPECT_EQ(pic->selection, 3);
  // An exact comparison, so an extra flag fails as well as a missing one. The first picture is an
  // IDR although its input carries mark 2.
  EXPECT_EQ(pic->flags, H264_PIC_FIRST | H264_PIC_REFERENCE | H264_PIC_IDR | H264_PIC_FRAME);
  EXPECT_EQ(job->frame_num, 0);
  EXPECT_EQ(job->top_poc, 0);
  EXPECT_EQ(job->bottom_poc, 1);
  ASSERT_NE(job->store, nullptr);
  EXPECT_EQ(job->store->width, 640);
  // 360 lines are 22.5 macroblocks, so the store rounds up to 23 * 16 = 368.
  EXPECT_EQ(job->store->height, 368);

  // The frame holds what the scaler makes of the input.
  vscale_ctx* sc = nullptr;
  // A second scaler with the same target size makes the expected picture from the same input. This
  // is possible after the hand-out because the test still holds its own reference to the input.
  ASSERT_EQ(vscale_create(inst_, 640, 360, 0, &sc), 0);
  vela_data* want = nullptr;
  ASSERT_EQ(vscale_scale(sc, in, &want), 0);
  vela_yuv420_planes wp;
  std::memcpy(&wp, want->payload, sizeof wp);
  // The store is addressed through row pointers and the scaled buffer through its stride, so rows
  // are compared one at a time. The loop ends at 360 and leaves out the 8 padding lines.
  for (int y = 0; y < 360; y += 7)
    ASSERT_EQ(std::memcmp(job->store->frame[H264_FS_Y][y], wp.y + y * wp.y_stride, 640), 0)
        << "luma row " << y;
  for (int y = 0; y < 180; y += 5) {
    ASSERT_EQ(std::memcmp(job->store->frame[H264_FS_CB][y], wp.u + y * wp.uv_stride, 320), 0);
    ASSERT_EQ(std::memcmp(job->store->frame[H264_FS_CR][y], wp.v + y * wp.uv_stride, 320), 0);
  }
  vela_release_data(want);
  vscale_destroy(sc);

  pic->coded_bytes = 100;
  EXPECT_EQ(h264enc_picture_coded(ctx_, pic), 0);
  // Completion has to clear the job in work and give back the control's references, which leaves
  // the input with the test's own.
  EXPECT_EQ(rc().frame_job, nullptr);
  EXPECT_EQ(in->ref_count, 1);
  vela_release_data(in);
}

TEST_F(RealScaler, SameSizePassesThrough) {
  coding_size(640, 360);
  vela_data* in = make_frame(m_, 640, 360, 10, 0, 0);
  ASSERT_EQ(h264enc_push_input(ctx_, in), 0);
  EXPECT_EQ(in->ref_count, 2);  // the queue's
  h264_picture* pic = h264enc_next_picture(ctx_);
  ASSERT_NE(pic, nullptr);
  // No copy is made when the sizes match: the scaled picture is the input buffer itself. The count
  // stays at 2 because the queue's reference moves over and no new one is added.
  EXPECT_EQ(rc().scaled_input, in);
  EXPECT_EQ(in->ref_count, 2);  // the queue's went to the scaled picture
  // Giving the picture up uncoded must return the reference just as a completion does.
  h264enc_release_picture(ctx_, pic);
  EXPECT_EQ(in->ref_count, 1);
  vela_release_data(in);
}

TEST_F(RealScaler, OddSizeInputIsLost) {
  coding_size(640, 360);
  vela_data* odd = make_frame(m_, 639, 359, 10, 0, 0);
  vela_data* next = make_frame(m_, 640, 360, 43, 0, 0);
  ASSERT_EQ(h264enc_push_input(ctx_, odd), 0);
  // The push accepts the odd frame, and the failure shows when the picture is prepared: nothing is
  // handed out and the input's reference is given back.
  EXPECT_EQ(h264enc_next_picture(ctx_), nullptr);
  EXPECT_EQ(odd->ref_count, 1);
  ASSERT_EQ(h264enc_push_input(ctx_, next), 0);
  h264_picture* pic = h264enc_next_picture(ctx_);
  ASSERT_NE(pic, nullptr);
  EXPECT_EQ(pic->job->time_stamp, 43u);
  // The lost input was to be the first IDR, so the next one has to take that role.
  EXPECT_TRUE(pic->flags & H264_PIC_IDR);
  EXPECT_EQ(h264enc_picture_coded(ctx_, pic), 0);
  vela_release_data(odd);
  vela_release_data(next);
}

// Destroy with pictures queued and one in work: the pools go first, then
// the control releases what it holds.
TEST_F(RealScaler, DestroyWithPicturesInFlight) {
  coding_size(320, 180);
  std::vector<vela_data*> frames;
  for (int i = 0; i < 4; i++) {
    frames.push_back(make_frame(m_, 640, 360, 33 * i, 0, 0));
    ASSERT_EQ(h264enc_push_input(ctx_, frames.back()), 0);
  }
  // One picture is now in work and the three other inputs still wait in the control, so the
  // destroy below meets both cases.
  ASSERT_NE(h264enc_next_picture(ctx_), nullptr);
  h264_ctx_destroy(ctx_);
  // Keeps TearDown from destroying the same context a second time.
  ctx_ = nullptr;
  for (vela_data* d : frames) {
    EXPECT_EQ(d->ref_count, 1);
    vela_release_data(d);
  }
}

}  // namespace
