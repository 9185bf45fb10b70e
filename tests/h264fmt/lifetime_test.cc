// Destroying an instance releases every buffer it holds: queued inputs, the
// depacketiser's pending fragments. Counted on the runtime object's live
// buffer list, since destroying the runtime object would free them anyway.
#include <gtest/gtest.h>

#include "runtime/runtime.h"
#include "vela/h264fmt.h"
#include "vela/vela.h"

namespace {

vela_data* rtp(vela_module* m, std::initializer_list<uint8_t> bytes) {
  vela_data* d = vela_create_data(m, sizeof(vela_nal_info), 0, static_cast<int>(bytes.size()));
  d->type = VELA_DATA_H264;
  d->sub_type = VELA_H264_RTP;
  std::copy(bytes.begin(), bytes.end(), d->payload);
  return d;
}

TEST(Lifetime, DestroyReleasesQueuedInputsAndPendingFragments) {
  vela_module* m = vela_create_module(nullptr, nullptr);
  ASSERT_EQ(0, h264fmt_module_init(m));
  vela_task_queue* q = vela_create_task_queue(m, nullptr, nullptr);
  vela_params* p = vela_create_params(m);
  vela_set_param_int(p, H264FMT_KEY_SUB_TYPE, VELA_H264_NAL);
  vela_inst* inst = vela_create_inst_sync("h264.format", q, p);
  ASSERT_NE(nullptr, inst);
  vela_release_params(p);

  // A first fragment, converted: it stays pending in the depacketiser.
  vela_data* start = rtp(m, {0x7C, 0x85, 1, 2, 3});
  ASSERT_EQ(0, vela_chl_iput_data(inst, nullptr, start));
  vela_release_data(start);
  EXPECT_EQ(nullptr, vela_chl_sync_oput_data(inst, nullptr));
  // More inputs, queued and never run.
  for (int i = 0; i < 3; ++i) {
    vela_data* d = rtp(m, {0x7C, 0x05, 4});
    ASSERT_EQ(0, vela_chl_iput_data(inst, nullptr, d));
    vela_release_data(d);
  }
  EXPECT_EQ(4, m->data.count) << "inputs not held";
  ASSERT_EQ(0, vela_destroy_inst(inst));
  EXPECT_EQ(0, m->data.count) << "buffers left behind by the destroyed instance";
  vela_destroy_module(m);
}

}  // namespace
