// Decoded-picture output: the order rule, frame descriptions and zero-copy
// buffers, on a decoder instance whose queue the test drives.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "codec/core/levels.h"
#include "tests/codec/core/dec_fixture.h"
#include "tests/support/skip.h"

namespace dec_test {
namespace {

// ------------------------------------------------------------ order

constexpr int32_t kSame = INT32_MIN;

struct Arrival {
  int32_t poc;  // the top field's
  bool idr = false;
  bool mmco5 = false;
  int32_t bottom = kSame;
};

constexpr int kNoVui = -1;

struct OrderCase {
  const char* name;
  std::vector<Arrival> arrivals;
  // Frames delivered after each arrival when task 3 runs after every one.
  std::vector<size_t> delivered;
  std::vector<int32_t> order;  // top counts, after the end of the stream
  int vui_depth = kNoVui;      // max_num_reorder_frames
  int poc_type = 0;
  int profile_idc = 100;
  int constraint_set3 = 0;
  int width_mbs = 4, height_mbs = 4;  // of the SPS, at level 3
};

void PrintTo(const OrderCase& c, std::ostream* os) {
  *os << c.name;
}

class OutputOrder : public ::testing::TestWithParam<OrderCase> {};

// The same arrivals, with task 3 run after every one and once at the end,
// give one order; the frames that leave early are those the depth lets go.
TEST_P(OutputOrder, IsTheStandardsAndNotTaskThreesTiming) {
  const OrderCase& c = GetParam();
  for (bool after_each : {true, false}) {
    SCOPED_TRACE(after_each ? "task 3 after every arrival" : "task 3 once at the end");
    Harness h;
    h264_sps* s = h.sps(c.width_mbs, c.height_mbs);
    s->pic_order_cnt_type = static_cast<uint8_t>(c.poc_type);
    s->profile_idc = static_cast<uint8_t>(c.profile_idc);
    s->constraint_set3_flag = static_cast<uint8_t>(c.constraint_set3);
    if (c.vui_depth != kNoVui) Harness::restrict_reorder(s, c.vui_depth);
    for (size_t i = 0; i < c.arrivals.size(); i++) {
      const Arrival& a = c.arrivals[i];
      h264_frame_job* job = h.frame(a.poc, s, a.idr ? uint32_t{H264_PIC_IDR} : 0u, a.mmco5);
      if (a.bottom != kSame) job->bottom_poc = a.bottom;
      h.arrive(job);
      if (after_each) {
        h.drive();
        EXPECT_EQ(h.output_count(), c.delivered[i]) << "after arrival " << i;
      }
    }
    h264dec_flush_output(h.ctx);  // end of stream
    h.drive();
    EXPECT_EQ(h.output_pocs(), c.order);
    EXPECT_EQ(h.ctx->stage3_idle_runs.load(), 0u) << "a task-3 run found nothing to deliver";
    h264_sps_release(s);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Sequences, OutputOrder,
    ::testing::Values(
        // x264's B pyramid, decoded 0 8 4 2 6.
        OrderCase{.name = "pyramid",
                  .arrivals = {{0, true}, {8}, {4}, {2}, {6}},
                  .delivered = {0, 0, 1, 2, 3},
                  .order = {0, 2, 4, 6, 8},
                  .vui_depth = 2},
        OrderCase{.name = "ibbp",
                  .arrivals = {{0, true}, {6}, {2}, {4}, {12}, {8}, {10}},
                  .delivered = {0, 1, 2, 3, 4, 5, 6},
                  .order = {0, 2, 4, 6, 8, 10, 12},
                  .vui_depth = 1},
        // Counts one apart: 2 must wait for 1.
        OrderCase{.name = "step1_vui",
                  .arrivals = {{0, true}, {2}, {1}, {4}, {3}},
                  .delivered = {0, 1, 2, 3, 4},
                  .order = {0, 1, 2, 3, 4},
                  .vui_depth = 1},
        OrderCase{.name = "step1_no_vui",
                  .arrivals = {{0, true}, {2}, {1}},
                  .delivered = {0, 0, 0},
                  .order = {0, 1, 2}},
        OrderCase{.name = "depth0_vui",
                  .arrivals = {{0, true}, {2}, {4}},
                  .delivered = {1, 2, 3},
                  .order = {0, 2, 4},
                  .vui_depth = 0},
        OrderCase{.name = "depth0_poc_type2",
                  .arrivals = {{0, true}, {2}, {4}},
                  .delivered = {1, 2, 3},
                  .order = {0, 2, 4},
                  .poc_type = 2},
        OrderCase{.name = "depth0_intra_profile",
                  .arrivals = {{0, true}, {2}, {4}},
                  .delivered = {1, 2, 3},
                  .order = {0, 2, 4},
                  .profile_idc = 122,
                  .constraint_set3 = 1},
        // Level 3 at 720x576: MaxDpbFrames 5; at CIF 20, so 16.
        OrderCase{.name = "max_dpb_frames_sd",
                  .arrivals = {{0, true}, {2}, {4}, {6}, {8}, {10}, {12}},
                  .delivered = {0, 0, 0, 0, 0, 1, 2},
                  .order = {0, 2, 4, 6, 8, 10, 12},
                  .width_mbs = 45,
                  .height_mbs = 36},
        OrderCase{.name = "max_dpb_frames_cif",
                  .arrivals = {{0, true}, {2}, {4}, {6}, {8}, {10}, {12}},
                  .delivered = {0, 0, 0, 0, 0, 0, 0},
                  .order = {0, 2, 4, 6, 8, 10, 12},
                  .width_mbs = 22,
                  .height_mbs = 18},
        // Nothing decoded before an IDR picture or operation 5 follows it.
        OrderCase{.name = "idr_barrier",
                  .arrivals = {{0, true}, {4}, {2}, {0, true}, {4}, {2}},
                  .delivered = {0, 0, 0, 3, 3, 3},
                  .order = {0, 2, 4, 0, 2, 4}},
        OrderCase{.name = "mmco5_barrier",
                  .arrivals = {{0, true}, {8}, {4}, {0, false, true}, {6}, {2}},
                  .delivered = {0, 0, 1, 3, 3, 4},
                  .order = {0, 4, 8, 0, 2, 6},
                  .vui_depth = 2},
        // A frame's count is Min(top, bottom).
        OrderCase{.name = "frame_count_is_min",
                  .arrivals = {{0, true}, {4, false, false, 9}, {6, false, false, 3}},
                  .delivered = {0, 0, 0},
                  .order = {0, 6, 4}},
        // Equal counts keep their decoding order.
        OrderCase{.name = "equal_counts",
                  .arrivals = {{0, true}, {4, false, false, 5}, {5, false, false, 4}, {2}},
                  .delivered = {0, 0, 0, 0},
                  .order = {0, 2, 4, 5}}),
    [](const auto& info) { return std::string(info.param.name); });

// A deep hold keeps frames out of the output queue: task 3 is not posted for
// them and the ready tests do not count them.
TEST(OutputHold, HeldFramesAreNotWaitingPictures) {
  Harness h;
  h264_sps* s = h.sps();  // no VUI, level 30, 4x4 macroblocks: depth 16
  for (int i = 0; i < 16; i++) {
    h.arrive(h.frame(2 * i, s, i == 0 ? uint32_t{H264_PIC_IDR} : 0u));
    h.drive();
  }
  EXPECT_EQ(h.output_count(), 0u);
  EXPECT_EQ(h264dec_output_waiting(h.ctx), 0);
  EXPECT_EQ(vela_chl_iput_data_ready(h.inst, nullptr, 0), 0) << "held frames made the input busy";
  h.arrive(h.frame(32, s));
  h.drive();
  EXPECT_EQ(h.output_pocs(), std::vector<int32_t>{0}) << "the 17th frame releases the first";
  EXPECT_EQ(h.ctx->stage3_idle_runs.load(), 0u);
  h264_sps_release(s);
}

// Released frames that wait for delivery do make the decoder busy.
TEST(OutputHold, ReleasedFramesMakeTheInputBusy) {
  Harness h(HarnessOptions{0, 0});  // reorder off: every frame is released
  h264_sps* s = h.sps();
  for (int i = 0; i < 4; i++) h.arrive(h.frame(i, s));
  EXPECT_EQ(vela_chl_iput_data_ready(h.inst, nullptr, 0), 0) << "4 frames waiting";
  h.arrive(h.frame(4, s));
  EXPECT_EQ(vela_chl_iput_data_ready(h.inst, nullptr, 0), 1) << "5 frames waiting";
  h.drive();
  EXPECT_EQ(h.output_count(), 5u);
  EXPECT_EQ(vela_chl_iput_data_ready(h.inst, nullptr, 0), 0);
  h264_sps_release(s);
}

struct ReorderOffCase {
  const char* name;
  bool off_at_start;
  std::vector<int32_t> order;
};

class ReorderOff : public ::testing::TestWithParam<ReorderOffCase> {};

// Off: decoding order. Turned off with frames waiting: those leave at once,
// in their order, and later frames follow in decoding order.
TEST_P(ReorderOff, KeepsDecodingOrder) {
  const ReorderOffCase& c = GetParam();
  Harness h(HarnessOptions{0, c.off_at_start ? 0 : 1});
  h264_sps* s = h.sps();
  const int32_t first[] = {0, 6, 2, 4};
  for (int32_t poc : first) h.arrive(h.frame(poc, s, poc == 0 ? uint32_t{H264_PIC_IDR} : 0u));
  h.drive();
  if (!c.off_at_start) {
    EXPECT_EQ(h.output_count(), 0u);
    vela_params* p = vela_create_params(h.m);
    vela_set_param_int(p, H264DEC_KEY_REORDER, 0);
    EXPECT_EQ(vela_modify_inst(h.inst, p), VELA_OK);
    vela_release_params(p);
    h.drive();
    EXPECT_EQ(h.output_count(), 4u) << "turning the rule off releases the waiting frames";
  }
  h.arrive(h.frame(12, s));
  h.arrive(h.frame(8, s));
  h.drive();
  EXPECT_EQ(h.output_pocs(), c.order);
  h264_sps_release(s);
}

INSTANTIATE_TEST_SUITE_P(Cases, ReorderOff,
                         ::testing::Values(ReorderOffCase{"off", true, {0, 6, 2, 4, 12, 8}},
                                           ReorderOffCase{
                                               "turned_off", false, {0, 2, 4, 6, 12, 8}}),
                         [](const auto& info) { return std::string(info.param.name); });

// ------------------------------------------------------------ depth

struct DepthCase {
  const char* name;
  int profile_idc, level_idc, constraint_set3;
  int width_mbs, height_map_units, frame_mbs_only;
  int poc_type;
  int vui_depth;  // kNoVui: no bitstream restriction
  int depth;
};

class ReorderDepth : public ::testing::TestWithParam<DepthCase> {};

TEST_P(ReorderDepth, FollowsVuiProfileAndLevel) {
  const DepthCase& c = GetParam();
  h264_ctx* ctx = h264_ctx_create(nullptr, h264_allocator{}, H264_KIND_DECODER);
  h264_sps* s = h264_sps_new(ctx);
  s->profile_idc = static_cast<uint8_t>(c.profile_idc);
  s->level_idc = static_cast<uint8_t>(c.level_idc);
  s->constraint_set3_flag = static_cast<uint8_t>(c.constraint_set3);
  s->pic_width_in_mbs = static_cast<uint16_t>(c.width_mbs);
  s->pic_height_in_map_units = static_cast<uint16_t>(c.height_map_units);
  s->frame_mbs_only_flag = static_cast<uint8_t>(c.frame_mbs_only);
  s->pic_order_cnt_type = static_cast<uint8_t>(c.poc_type);
  if (c.vui_depth != kNoVui) Harness::restrict_reorder(s, c.vui_depth);
  EXPECT_EQ(h264dec_reorder_depth(s), c.depth);
  h264_sps_release(s);
  h264_ctx_destroy(ctx);
}

INSTANTIATE_TEST_SUITE_P(
    Streams, ReorderDepth,
    ::testing::Values(DepthCase{"vui", 100, 30, 0, 45, 36, 1, 0, 2, 2},
                      DepthCase{"vui_zero_beats_poc_type0", 100, 30, 0, 45, 36, 1, 0, 0, 0},
                      DepthCase{"vui_above_16", 100, 51, 0, 4, 4, 1, 0, 40, 16},
                      DepthCase{"poc_type2", 66, 30, 0, 45, 36, 1, 2, kNoVui, 0},
                      DepthCase{"high10_intra", 110, 30, 1, 45, 36, 1, 0, kNoVui, 0},
                      DepthCase{"cavlc444_intra", 44, 30, 1, 45, 36, 1, 0, kNoVui, 0},
                      DepthCase{"high_with_set3", 100, 30, 1, 45, 36, 1, 0, kNoVui, 5},
                      // Level 3: MaxDpbMbs 8100. 720x576 is 1620 macroblocks; CIF 396.
                      DepthCase{"level30_sd", 77, 30, 0, 45, 36, 1, 0, kNoVui, 5},
                      DepthCase{"level30_cif", 77, 30, 0, 22, 18, 1, 0, kNoVui, 16},
                      // Interlaced 1080: 120 x 68 macroblocks at level 4 (32768).
                      DepthCase{"level40_fields", 100, 40, 0, 120, 34, 0, 0, kNoVui, 4},
                      // Level 1b (level_idc 11 with constraint_set3_flag in Baseline): 396.
                      DepthCase{"level1b", 66, 11, 1, 11, 9, 1, 0, kNoVui, 4},
                      DepthCase{"level11", 66, 11, 0, 11, 9, 1, 0, kNoVui, 9},
                      DepthCase{"unknown_level", 100, 60, 0, 45, 36, 1, 0, kNoVui, 16}),
    [](const auto& info) { return std::string(info.param.name); });

// The compiled-in level limits equal the checked table.
TEST(LevelLimits, EqualTheTableFile) {
  std::ifstream f(std::string(VELA_SHARED_DIR) + "/h264-tables/level_limits.txt");
  if (!f) VELA_SKIP_MISSING("no level_limits.txt under " << VELA_SHARED_DIR);
  std::string line;
  int row = 0;
  while (std::getline(f, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream in(line);
    std::string level;
    uint32_t idc, mbps, fs, dpb, br, cpb;
    in >> level >> idc >> mbps >> fs >> dpb >> br >> cpb;
    ASSERT_LT(row, H264_LEVEL_ROWS);
    const h264_level_limits& r = h264_level_table[row++];
    EXPECT_EQ(r.level_idc, idc) << level;
    EXPECT_EQ(r.level_1b, level == "1b" ? 1 : 0) << level;
    EXPECT_EQ(r.max_mbps, mbps) << level;
    EXPECT_EQ(r.max_fs, fs) << level;
    EXPECT_EQ(r.max_dpb_mbs, dpb) << level;
    EXPECT_EQ(r.max_br, br) << level;
    EXPECT_EQ(r.max_cpb, cpb) << level;
  }
  EXPECT_EQ(row, H264_LEVEL_ROWS);
}

// ------------------------------------------------------------ frame info

struct CropCase {
  const char* name;
  int frame_mbs_only;
  int left, right, top, bottom;  // frame_crop_*_offset
  int crop_left, crop_right, crop_top, crop_bottom;
};

class FrameInfo : public ::testing::TestWithParam<CropCase> {};

TEST_P(FrameInfo, CropsInSamples) {
  const CropCase& c = GetParam();
  Harness h;
  h264_sps* s = h.sps(4, c.frame_mbs_only ? 4 : 2);
  s->frame_mbs_only_flag = static_cast<uint8_t>(c.frame_mbs_only);
  s->frame_cropping_flag = 1;
  s->frame_crop_left_offset = static_cast<uint16_t>(c.left);
  s->frame_crop_right_offset = static_cast<uint16_t>(c.right);
  s->frame_crop_top_offset = static_cast<uint16_t>(c.top);
  s->frame_crop_bottom_offset = static_cast<uint16_t>(c.bottom);
  h264_frame_job* job = h.frame(0, s, H264_PIC_IDR);
  vela_frame_info info;
  h264dec_frame_info(job, &info);
  EXPECT_EQ(info.crop_left, c.crop_left);
  EXPECT_EQ(info.crop_right, c.crop_right);
  EXPECT_EQ(info.crop_top, c.crop_top);
  EXPECT_EQ(info.crop_bottom, c.crop_bottom);
  EXPECT_EQ(info.width, 64);
  EXPECT_EQ(info.height, 64);
  h264_frame_job_release_work(job);
  h264_sps_release(s);
}

INSTANTIATE_TEST_SUITE_P(Crops, FrameInfo,
                         ::testing::Values(CropCase{"frames", 1, 1, 2, 3, 4, 2, 4, 6, 8},
                                           // Fields: CropUnitY is 4.
                                           CropCase{"fields", 0, 1, 2, 3, 4, 2, 4, 12, 16}),
                         [](const auto& info) { return std::string(info.param.name); });

// A 1080-line stream is coded as 68 macroblock rows and crops 8 at the bottom.
TEST(FrameInfo, Crops1088To1080) {
  Harness h;
  h264_sps* s = h.sps(120, 68);
  s->frame_cropping_flag = 1;
  s->frame_crop_bottom_offset = 4;
  h264_frame_job* job = h264_frame_job_get(h.ctx, 120, 68, 1, 0);
  ASSERT_NE(job, nullptr);
  ASSERT_EQ(h264_frame_job_add_pictures(job, false), H264_OK);
  h264_sps_addref(s);
  job->pics[0]->sps = s;
  vela_frame_info info;
  h264dec_frame_info(job, &info);
  EXPECT_EQ(info.width, 1920);
  EXPECT_EQ(info.height, 1088);
  EXPECT_EQ(info.crop_bottom, 8);
  EXPECT_EQ(info.height - info.crop_top - info.crop_bottom, 1080);
  h264_frame_job_release_work(job);
  h264_sps_release(s);
}

// What a delivered buffer says of its frame.
TEST(FrameInfo, DeliveredBufferDescribesTheFrame) {
  Harness h;
  h264_sps* s = h.sps();
  h264_frame_job* job = h.frame(6, s, H264_PIC_IDR);
  job->bottom_poc = 7;
  job->time_stamp = 12345;
  job->pics[0]->marking = 1;
  job->pics[0]->selection = 2;
  h.arrive(job);
  h264dec_flush_output(h.ctx);
  h.drive();
  ASSERT_EQ(h.output_count(), 1u);
  const Output o = h.outputs()[0];
  EXPECT_EQ(o.data->type, VELA_DATA_VIDEO);
  EXPECT_EQ(o.data->sub_type, VELA_VIDEO_YUV420);
  EXPECT_EQ(o.data->time_stamp, 12345u);
  EXPECT_EQ(o.data->info_size, static_cast<int>(sizeof(vela_frame_info)));
  EXPECT_EQ(o.data->payload_len, static_cast<int>(sizeof(vela_yuv420_planes)));
  EXPECT_EQ(o.info.ref_mark, 1);
  EXPECT_EQ(o.info.ref_select, 2);
  EXPECT_EQ(o.info.interlaced, 0);
  EXPECT_EQ(o.info.poc_top, 6);
  EXPECT_EQ(o.info.poc_bottom, 7);
  h264_sps_release(s);
}

// ------------------------------------------------------------ zero copy

// The planes are the frame store's; the store goes back to its pool at the
// buffer's last release, not before.
TEST(ZeroCopy, PlanesPointIntoTheFrameStore) {
  Harness h(HarnessOptions{0, 0, true});
  h264_sps* s = h.sps();
  h264_frame_job* job = h.frame(0, s, H264_PIC_IDR);
  h264_frame_store* fs = job->store;
  const int idle = h.ctx->frame_stores.free_list.count;
  h.arrive(job);
  h.drive();
  ASSERT_EQ(h.output_count(), 1u);
  const Output o = h.outputs()[0];
  EXPECT_EQ(o.planes.y, fs->view[H264_FS_Y][0]);
  EXPECT_EQ(o.planes.u, fs->view[H264_FS_CB][0]);
  EXPECT_EQ(o.planes.v, fs->view[H264_FS_CR][0]);
  EXPECT_EQ(o.planes.y_stride, fs->luma_stride);
  EXPECT_EQ(o.planes.uv_stride, fs->chroma_stride);
  EXPECT_EQ(fs->shown, o.data);
  EXPECT_EQ(h.ctx->frame_stores.free_list.count, idle) << "the store left while shown";
  h.release_outputs();
  EXPECT_EQ(h.ctx->frame_stores.free_list.count, idle + 1) << "the last release returns the store";
  EXPECT_EQ(fs->shown, nullptr);
  h264_sps_release(s);
}

// A picture the host holds across the instance's destroy stays readable
// until its release, which frees its samples.
TEST(ZeroCopy, HeldPictureOutlivesTheInstance) {
  Harness h(HarnessOptions{0, 0, true});
  h264_sps* s = h.sps();
  h264_frame_job* job = h.frame(0, s, H264_PIC_IDR);
  uint8_t** rows = job->store->view[H264_FS_Y];
  for (int y = 0; y < 64; y++) memset(rows[y], y, 64);
  h.arrive(job);
  h.drive();
  ASSERT_EQ(h.output_count(), 1u);
  const Output o = h.outputs()[0];
  h264_sps_release(s);
  ASSERT_EQ(vela_destroy_inst(h.inst), VELA_OK);
  for (int y = 0; y < 64; y++)
    for (int x = 0; x < 64; x++) ASSERT_EQ(o.planes.y[y * o.planes.y_stride + x], y);
  h.release_outputs();  // frees the detached store; the harness checks the heap
}

// Every released frame is delivered while another thread appends: task 3's
// latch never strands a frame (no run is lost between a done and an append).
TEST(OutputQueue, AppendsRacingTaskThreeAllArrive) {
  for (int workers : {2, 8}) {
    Harness h(HarnessOptions{workers, 0});
    h264_sps* s = h.sps();
    constexpr int kFrames = 300;
    for (int i = 0; i < kFrames; i++) {
      h.arrive(h.frame(i, s));
      if (i % 7 == 0) std::this_thread::yield();
    }
    EXPECT_TRUE(wait_for([&] { return h.output_count() == kFrames; }))
        << h.output_count() << " of " << kFrames << " with " << workers << " workers";
    const std::vector<int32_t> pocs = h.output_pocs();
    for (int i = 0; i < static_cast<int>(pocs.size()); i++) ASSERT_EQ(pocs[i], i);
    h264_sps_release(s);
  }
}

}  // namespace
}  // namespace dec_test
