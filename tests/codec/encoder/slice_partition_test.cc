// Slice partition: a table of pictures and thread counts, each checked for
// covering every macroblock once, in order, with the rule's slice sizes.
#include "codec/encoder/slice_partition.h"

#include <gtest/gtest.h>

#include <numeric>
#include <string>
#include <utility>
#include <vector>

#include "codec/core/h264_ctx.h"
#include "codec/core/picture.h"
#include "codec/core/slice_group_map.h"
#include "codec/encoder/settings.h"
#include "runtime/inst.h"
#include "runtime/queue.h"
#include "tests/codec/core/core_fixture.h"
#include "vela/vela_flow.h"

namespace core_test {
namespace {

using runs = std::vector<std::pair<int, int>>;  // {slices, macroblocks each}

struct partition_case {
  const char* name;
  int mb_width, mb_height;
  int workers;  // thread records = workers + 1
  bool small_nal;
  runs want;    // slice sizes in list order
  int box = 0;  // > 0: group 0 is the box x box macroblocks at the top left
};

std::vector<h264_sg_members> groups_of(const partition_case& c, std::vector<int32_t> (&mbs)[2]) {
  const int n = c.mb_width * c.mb_height;
  for (int a = 0; a < n; a++) {
    const bool in_box = a % c.mb_width < c.box && a / c.mb_width < c.box;
    mbs[c.box > 0 && !in_box ? 1 : 0].push_back(a);
  }
  std::vector<h264_sg_members> g;
  for (int i = 0; i < (c.box > 0 ? 2 : 1); i++)
    g.push_back(h264_sg_members{static_cast<int32_t>(mbs[i].size()), mbs[i].data()});
  return g;
}

// The list's records in order, with their links and record numbers checked.
std::vector<const h264enc_slice_desc*> slices_of(const h264enc_slice_list& list) {
  std::vector<const h264enc_slice_desc*> out;
  const vela_list_node* prev = nullptr;
  for (const vela_list_node* n = list.pending.head; n; n = n->next) {
    EXPECT_EQ(n->prev, prev);
    const auto* d = reinterpret_cast<const h264enc_slice_desc*>(n);
    EXPECT_EQ(d, &list.records[out.size()]) << "records are taken from 0 in order";
    out.push_back(d);
    prev = n;
  }
  EXPECT_EQ(list.pending.tail, prev);
  EXPECT_EQ(list.pending.count, static_cast<int>(out.size()));
  EXPECT_EQ(list.next_record, static_cast<int>(out.size()));
  return out;
}

// Each group's slices, in list order, walk its addresses exactly once.
void expect_cover(const std::vector<const h264enc_slice_desc*>& slices,
                  const std::vector<h264_sg_members>& groups) {
  size_t s = 0;
  for (const h264_sg_members& g : groups) {
    int32_t at = 0;
    while (at < g.count) {
      ASSERT_LT(s, slices.size()) << "addresses left uncovered";
      const h264enc_slice_desc* d = slices[s++];
      ASSERT_GT(d->mb_count, 0) << "empty slice";
      EXPECT_EQ(d->first_mb, g.mbs[at]);
      at += d->mb_count;
      ASSERT_LE(at, g.count) << "slice runs past its group";
    }
  }
  EXPECT_EQ(s, slices.size()) << "slices beyond the picture";
}

class Partition : public testing::TestWithParam<partition_case> {};

TEST_P(Partition, CoversThePictureWithTheRuleSizes) {
  const partition_case& c = GetParam();
  std::vector<int32_t> mbs[2];
  const std::vector<h264_sg_members> groups = groups_of(c, mbs);
  h264enc_slice_list list{};
  // Left over from an earlier picture: the partition starts over.
  list.next_record = 5;
  vela_list_push_tail(&list.pending, &list.records[3].node.link);
  h264enc_partition_slices(&list, groups.data(), static_cast<int>(groups.size()), c.workers + 1,
                           c.small_nal);
  const auto slices = slices_of(list);
  runs got;
  for (const h264enc_slice_desc* d : slices) {
    if (!got.empty() && got.back().second == d->mb_count)
      got.back().first++;
    else
      got.emplace_back(1, d->mb_count);
  }
  EXPECT_EQ(got, c.want);
  expect_cover(slices, groups);
}

INSTANTIATE_TEST_SUITE_P(
    Pictures, Partition,
    testing::Values(
        partition_case{"P720On4", 80, 45, 4, false, {{8, 450}}},
        partition_case{"Qcif7", 11, 9, 7, false, {{1, 99}}},
        partition_case{"OneWorker", 80, 45, 1, false, {{1, 3600}}},
        partition_case{"NoWorker", 80, 45, 0, false, {{1, 3600}}},
        partition_case{"NoRecordAtAll", 80, 45, -1, false, {{1, 3600}}},
        partition_case{"SmallNal", 80, 45, 8, true, {{1, 3600}}},
        partition_case{"P1088On15", 120, 68, 15, false, {{30, 272}}},
        partition_case{"P1088On16", 120, 68, 16, false, {{32, 255}}},
        partition_case{"P1088On20Capped", 120, 68, 20, false, {{32, 255}}},
        partition_case{"Vga8", 40, 30, 8, false, {{6, 172}, {1, 168}}},
        partition_case{"Max2048On3", 128, 128, 3, false, {{5, 2731}, {1, 2729}}},
        // 4 slices per group, doubled to 8; the 4-macroblock box gets four of
        // one, not eight with four empty ones.
        partition_case{"TwoGroupsSmallBox", 80, 45, 8, false, {{4, 1}, {7, 450}, {1, 446}}, 2},
        partition_case{"TwoGroupsSmallNal", 80, 45, 8, true, {{1, 4}, {1, 3596}}, 2},
        // 4 workers: 2 per group, doubled to 4; 3600 / 8 >= 160.
        partition_case{
            "TwoGroupsOn4", 80, 45, 4, false, {{3, 21}, {1, 18}, {3, 880}, {1, 879}}, 9}),
    [](const auto& info) { return std::string(info.param.name); });

// The picture form reads the queue's thread records, the picture's map and
// the small-NAL setting, and fills the context's list.
TEST_F(CoreTest, PicturePartitionReadsQueueMapAndSetting) {
  vela_module* m = vela_create_module(nullptr, nullptr);
  ASSERT_NE(m, nullptr);
  vela_task_queue* q = vela_create_task_queue(m, nullptr, nullptr);
  ASSERT_NE(q, nullptr);
  for (int i = 0; i < 4; i++) ASSERT_NE(vela_create_thread(q, -1, 0, nullptr, nullptr), nullptr);
  vela_inst inst{};
  inst.queue = q;
  ctx->inst = &inst;

  std::vector<int32_t> addrs(3600);
  std::iota(addrs.begin(), addrs.end(), 0);
  h264_sg_members members{3600, addrs.data()};
  h264_slice_group_map map{};
  map.num_slice_groups = 1;
  map.frame_groups = &members;
  auto pic = std::make_unique<h264_picture>();
  pic->flags = H264_PIC_FRAME;
  pic->group_map = &map;

  h264enc_partition_slices(pic.get(), ctx);
  EXPECT_EQ(ctx->enc_slices.pending.count, 8);
  EXPECT_EQ(ctx->enc_slices.records[7].first_mb, 7 * 450);
  ctx->enc_settings[H264ENC_SMALL_NALU_SIZE] = 1;
  h264enc_partition_slices(pic.get(), ctx);
  EXPECT_EQ(ctx->enc_slices.pending.count, 1);
  EXPECT_EQ(ctx->enc_slices.records[0].mb_count, 3600);

  ctx->inst = nullptr;
  vela_destroy_module(m);
}

}  // namespace
}  // namespace core_test
