// The "h264.decode" and "h264.encode" module types through the public
// interface only: creation, input refusals and the references they keep,
// back-pressure from the input queue, events.
#include <gtest/gtest.h>

#include <vector>

#include "vela/h264dec.h"
#include "vela/vela.h"

namespace {

// The band of "h264.decode" after vela_all_module_init.
constexpr int kDecoderBase = 4000000;
int rebased(int local) {
  return local + 1000000 - kDecoderBase;
}

// Counts the buffers whose last reference went.
int g_freed = 0;
void count_free(void*, void*) {
  g_freed++;
}

class PublicDecoder : public ::testing::Test {
 protected:
  void SetUp() override {
    g_freed = 0;
    m_ = vela_create_module(nullptr, nullptr);
    ASSERT_EQ(vela_all_module_init(m_), VELA_OK);
    // No worker: nothing is decoded unless the test drives the queue, so
    // accepted buffers stay queued.
    q_ = vela_create_task_queue(m_, nullptr, nullptr);
    inst_ = vela_create_inst("h264.decode", q_, nullptr);
    ASSERT_NE(inst_, nullptr);
  }
  void TearDown() override { EXPECT_EQ(vela_destroy_module(m_), VELA_OK); }

  // A buffer whose release the test sees; the caller owns its reference.
  vela_data* unit(int type, int sub_type) {
    vela_data* d =
        vela_create_data_ex(m_, sizeof(vela_nal_info), 0, 8, nullptr, count_free, nullptr);
    d->type = type;
    d->sub_type = sub_type;
    d->payload[0] = 0x65;  // an IDR slice's header byte
    return d;
  }

  vela_module* m_ = nullptr;
  vela_task_queue* q_ = nullptr;
  vela_inst* inst_ = nullptr;
};

// Only single NAL units are taken; a refused buffer keeps no reference.
TEST_F(PublicDecoder, RefusedBuffersKeepNoReference) {
  const struct {
    int type, sub_type;
  } refused[] = {{VELA_DATA_H264, VELA_H264_ANNEXB},
                 {VELA_DATA_H264, VELA_H264_RTP},
                 {VELA_DATA_H264, 3},
                 {VELA_DATA_VIDEO, 0}};
  for (const auto& r : refused) {
    vela_data* d = unit(r.type, r.sub_type);
    EXPECT_EQ(vela_chl_iput_data(inst_, nullptr, d), rebased(H264DEC_ERR_DATA_TYPE));
    const int freed = g_freed;
    vela_release_data(d);
    EXPECT_EQ(g_freed, freed + 1) << "type " << r.type << " sub-type " << r.sub_type;
  }
  EXPECT_STREQ(vela_get_err_desc(m_, rebased(H264DEC_ERR_DATA_TYPE)),
               "h264: invalid data type error.");
}

// 2048 buffers may wait; the next is refused without a reference, and the
// one after a buffer left is taken again.
TEST_F(PublicDecoder, InputQueueHolds2048) {
  for (int i = 0; i < 2048; i++) {
    vela_data* d = unit(VELA_DATA_H264, VELA_H264_NAL);
    ASSERT_EQ(vela_chl_iput_data(inst_, nullptr, d), VELA_OK) << i;
    vela_release_data(d);
  }
  EXPECT_EQ(g_freed, 0) << "accepted buffers are held";
  vela_data* d = unit(VELA_DATA_H264, VELA_H264_NAL);
  EXPECT_EQ(vela_chl_iput_data(inst_, nullptr, d), VELA_FAILED);
  vela_release_data(d);
  EXPECT_EQ(g_freed, 1) << "the 2049th buffer was kept";
  ASSERT_EQ(vela_destroy_inst(inst_), VELA_OK);
  EXPECT_EQ(g_freed, 2049) << "destroy releases the queued buffers";
}

// More than 4 waiting buffers make the decoder busy to its sender.
TEST_F(PublicDecoder, BusyFromFiveQueuedBuffers) {
  for (int i = 0; i < 5; i++) {
    EXPECT_EQ(vela_chl_iput_data_ready(inst_, nullptr, 0), VELA_OK) << i << " queued";
    vela_data* d = unit(VELA_DATA_H264, VELA_H264_NAL);
    ASSERT_EQ(vela_chl_iput_data(inst_, nullptr, d), VELA_OK);
    vela_release_data(d);
  }
  EXPECT_EQ(vela_chl_iput_data_ready(inst_, nullptr, 0), VELA_WAITING) << "5 queued";
}

TEST_F(PublicDecoder, TakesNoEvents) {
  vela_params* p = vela_create_params(m_);
  for (const char* name : {"rqst_lcl_key_frm", "dec_error", "anything"}) {
    EXPECT_EQ(vela_chl_iput_evnt(inst_, nullptr, name, p), rebased(H264DEC_ERR_NO_EVENT)) << name;
  }
  vela_release_params(p);
}

// The encoder registers, but its instances are not there yet.
TEST_F(PublicDecoder, EncoderCreateFails) {
  EXPECT_EQ(vela_create_inst("h264.encode", q_, nullptr), nullptr);
  EXPECT_EQ(vela_get_last_err(m_), VELA_FAILED);
}

}  // namespace
