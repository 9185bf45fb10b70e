// The module on worker threads: a chain Annex B -> RTP -> NAL -> Annex B fed
// by a host that honours the input-ready test, with 2 and 8 workers. Every
// unit must come out once, in order, unchanged.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "vela/h264fmt.h"
#include "vela/vela.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Escaped units of assorted sizes, some above the packet limit.
std::vector<Bytes> make_units(size_t count) {
  std::vector<Bytes> units;
  uint32_t seed = 7;
  for (size_t i = 0; i < count; ++i) {
    // A fixed seed makes a run repeatable: each call yields the same units.
    seed = seed * 1664525u + 1013904223u;
    // Gives 2 to 4001 bytes when i is a multiple of 7 and 2 to 301 otherwise, so long and short
    // units mix in the chain.
    const size_t size = 2 + (seed >> 8) % (i % 7 == 0 ? 4000 : 300);
    Bytes u = {static_cast<uint8_t>(i % 7 == 0 ? 0x65 : 0x41)};
    for (size_t k = 1; k < size; ++k) {
      seed = seed * 1664525u + 1013904223u;
      u.push_back(static_cast<uint8_t>((seed >> 24) | 0x10));  // no zero bytes: nothing to escape
    }
    units.push_back(u);
  }
  return units;
}

// The parameter is the number of worker threads on the one queue that the three instances share.
class Workers : public ::testing::TestWithParam<int> {};

TEST_P(Workers, ChainDeliversEveryUnitInOrder) {
  vela_module* m = vela_create_module(nullptr, nullptr);
  ASSERT_EQ(0, h264fmt_module_init(m));
  vela_task_queue* q = vela_create_task_queue(m, nullptr, nullptr);
  ASSERT_NE(nullptr, q);
  for (int i = 0; i < GetParam(); ++i)
    ASSERT_NE(nullptr, vela_create_thread(q, -1, 0, nullptr, nullptr));
  vela_params* p = vela_create_params(m);
  std::vector<vela_inst*> insts;
  for (int target : {VELA_H264_RTP, VELA_H264_NAL, VELA_H264_ANNEXB}) {
    vela_set_param_int(p, H264FMT_KEY_SUB_TYPE, target);
    // Only the last instance is synchronous: its output waits for the test to pull it, while the
    // first two pass theirs on through the link.
    vela_inst* inst = target == VELA_H264_ANNEXB ? vela_create_inst_sync("h264.format", q, p)
                                                 : vela_create_inst("h264.format", q, p);
    ASSERT_NE(nullptr, inst);
    if (!insts.empty()) {
      ASSERT_EQ(0, vela_chl_link(insts.back(), nullptr, inst, nullptr));
    }
    insts.push_back(inst);
  }
  vela_release_params(p);

  const std::vector<Bytes> units = make_units(1500);
  std::vector<Bytes> got;
  auto collect = [&] {
    // Pulls until nothing is ready. Skipping 4 bytes drops the start code 00 00 00 01, so what is
    // kept compares directly with the bare unit.
    while (vela_data* o = vela_chl_sync_oput_data(insts.back(), nullptr)) {
      got.emplace_back(o->payload + 4, o->payload + o->payload_len);
      vela_release_data(o);
    }
  };
  // An answer of 1 means wait. Output is drained meanwhile, because the test is the only reader at
  // the chain's end and a full chain could not move on otherwise.
  for (const Bytes& u : units) {
    while (vela_chl_iput_data_ready(insts.front(), nullptr, 1) == 1) collect();
    vela_data* d = vela_create_data(m, sizeof(vela_nal_info), 0, static_cast<int>(u.size() + 4));
    d->type = VELA_DATA_H264;
    d->sub_type = VELA_H264_ANNEXB;
    d->payload[0] = d->payload[1] = d->payload[2] = 0;
    d->payload[3] = 1;
    std::copy(u.begin(), u.end(), d->payload + 4);
    ASSERT_EQ(0, vela_chl_iput_data(insts.front(), nullptr, d));
    vela_release_data(d);
    collect();
  }
  // Units may still be in the workers after the last input. The bounded count turns a lost unit
  // into a failed expectation, not an endless loop.
  for (int i = 0; i < 1000 && got.size() < units.size(); ++i) collect();
  EXPECT_EQ(units.size(), got.size());
  EXPECT_TRUE(units == got) << "units lost, reordered or changed";
  vela_destroy_module(m);
}

INSTANTIATE_TEST_SUITE_P(Threads, Workers, ::testing::Values(2, 8));

}  // namespace
