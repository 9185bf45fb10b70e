// "video.format" through the public interface only: registration, parameters
// and error texts, the module path against the direct functions, frames the
// input call refuses, the queue limits (busy at five queued inputs, refusal at
// 128), dropped and counted failures, modify, and a threaded graph that must
// deliver every frame once, in order.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "vela/vela.h"
#include "vela/vfmt.h"
#include "vela/video.h"

namespace {

// Builds seeded pseudo-random video frames, pushes them through "video.format" instances and
// checks what comes out: layout, time stamp, bytes, error text and reference count. Most tests use
// a queue without threads, where a frame accepted by the input call waits until the output call
// converts it, so a test can fill the queue or change parameters in between. The direct vfmt
// functions serve as the yardstick for the module path. The threaded tests have workers deliver
// through a callback into a shared collector instead. Frames and outputs are counted buffers, and
// the test releases each reference it holds.
vela_data* make_frame(vela_module* m, int sub_type, int w, int h, uint32_t stamp, uint32_t seed) {
  const int bytes = vela_video_payload_size(sub_type, w, h);
  vela_data* d = vela_create_data(m, sizeof(vela_frame_info), 0, bytes);
  d->type = VELA_DATA_VIDEO;
  d->sub_type = sub_type;
  d->time_stamp = stamp;
  vela_frame_info f{};
  f.width = w;
  f.height = h;
  std::memcpy(d->info, &f, sizeof f);
  std::mt19937 rng(seed);
  for (int i = 0; i < bytes; ++i) d->payload[i] = static_cast<uint8_t>(rng());
  return d;
}

// The visible pixels of a single-plane output (packed 4:2:2 or RGB); the row
// padding of a wider line width is not written.
std::vector<uint8_t> bytes_of(const vela_data* d) {
  // The row pitch comes from the buffer width and the copied length from the width less the crops.
  // At two bytes per pixel, a 360-wide buffer with 10 columns cropped on the right gives 700 bytes
  // out of each 720-byte row.
  const auto* f = static_cast<const vela_frame_info*>(d->info);
  const int st = d->sub_type;
  // Layouts not named here count as two bytes per pixel, so a planar or semi-planar frame must not
  // be passed in.
  const int bpp = st == VELA_VIDEO_BGR32_UP || st == VELA_VIDEO_RGB32   ? 4
                  : st == VELA_VIDEO_BGR24_UP || st == VELA_VIDEO_RGB24 ? 3
                                                                        : 2;
  const int visible = (f->width - f->crop_left - f->crop_right) * bpp;
  std::vector<uint8_t> v;
  for (int r = 0; r < f->height; ++r) {
    const uint8_t* row = d->payload + static_cast<size_t>(r) * f->width * bpp;
    v.insert(v.end(), row, row + visible);
  }
  return v;
}

// The value -100 means "do not set this parameter". It differs from -1, -3, -64 and 0, which the
// tests pass as real values. The caller owns the result and releases it.
vela_params* params(vela_module* m, int sub_type, int line_width = -100, int force = -100) {
  vela_params* p = vela_create_params(m);
  if (sub_type != -100) vela_set_param_int(p, "vfmt.sub_type", sub_type);
  if (line_width != -100) vela_set_param_int(p, "vfmt.line_width", line_width);
  if (force != -100) vela_set_param_int(p, "vfmt.force_copy", force);
  return p;
}

// Gives each test its own module and a task queue with no threads. Nothing is converted behind the
// test's back, which makes queue depth, drops and reference counts exact.
class Module : public ::testing::Test {
 protected:
  void SetUp() override {
    m_ = vela_create_module(nullptr, nullptr);
    ASSERT_EQ(vela_all_module_init(m_), 0);
    q_ = vela_create_task_queue(m_, nullptr, nullptr);
    ASSERT_NE(q_, nullptr);
  }
  // The tests leave the queue, and nearly all instances, to the destruction of the module, so
  // buffers they hold must be released before a test ends.
  void TearDown() override { vela_destroy_module(m_); }
  // Returns null when creation is refused. The parameter set is released at once in both cases, so
  // the instance must work without the caller's reference to it.
  vela_inst* sync_inst(int sub_type, int line_width = -100, int force = -100) {
    vela_params* p = params(m_, sub_type, line_width, force);
    vela_inst* i = vela_create_inst_sync("video.format", q_, p);
    vela_release_params(p);
    return i;
  }
  vela_module* m_ = nullptr;
  vela_task_queue* q_ = nullptr;
};

TEST_F(Module, MissingOrBadParametersRefuseTheInstanceWithTheirText) {
  struct {
    // Each pair has one thing to refuse. The first leaves the layout unset, and 14 and -1 lie on
    // either side of the valid layouts. 4098 is even, so its size alone is at fault, while 351 and
    // -3 are odd.
    int sub_type, line_width;
  } bad[] = {{-100, -100}, {14, -100}, {-1, -100}, {3, 4098}, {3, 351}, {5, -3}};
  for (const auto& b : bad) {
    EXPECT_EQ(sync_inst(b.sub_type, b.line_width), nullptr) << b.sub_type << " " << b.line_width;
    // Creation reports failure just as a null pointer, so the code has to be fetched from the
    // module.
    EXPECT_STREQ(vela_get_err_desc(m_, vela_get_last_err(m_)), "vfmt: invalid parameters error.");
  }
  // A negative even line width is accepted; conversions to 1..13 then fail,
  // and the input call refuses the frames at once.
  vela_inst* inst = sync_inst(VELA_VIDEO_NV12, -64);
  ASSERT_NE(inst, nullptr);
  vela_data* in = make_frame(m_, VELA_VIDEO_I420, 32, 16, 1, 1);
  EXPECT_STREQ(vela_get_err_desc(m_, vela_chl_iput_data(inst, nullptr, in)),
               "vfmt: invalid data error.");
  EXPECT_EQ(in->ref_count, 1) << "a refused frame keeps no reference";
  EXPECT_EQ(vela_chl_sync_oput_data(inst, nullptr), nullptr);
  vela_release_data(in);
}

TEST_F(Module, ErrorTextsOfEveryCode) {
  vela_inst* inst = sync_inst(VELA_VIDEO_I420);
  ASSERT_NE(inst, nullptr);
  vela_data* h264 = vela_create_data(m_, 24, 0, 16);
  h264->type = VELA_DATA_H264;
  // A wrong buffer type is the cheapest way to get one module-level code whose local value is
  // known. Solving the formula below for the base keeps this test free of a fixed band number.
  const int rebased = vela_chl_iput_data(inst, nullptr, h264);
  EXPECT_STREQ(vela_get_err_desc(m_, rebased), "vfmt: invalid data type error.");
  vela_release_data(h264);
  // The type's band: rebased = local + 1,000,000 - base.
  const int base = VFMT_ERR_DATA_TYPE + 1000000 - rebased;
  // The last two entries are local codes without a text of their own and must fall back to the
  // unknown text. Each local code is moved into the type's band before the lookup, because the
  // module call expects rebased codes.
  struct {
    int local;
    const char* text;
  } texts[] = {{VFMT_ERR_NO_MEMORY, "vfmt: insufficient memory error."},
               {VFMT_ERR_DATA_TYPE, "vfmt: invalid data type error."},
               {VFMT_ERR_UNSUPPORTED, "vfmt: not support data type error."},
               {VFMT_ERR_PARAMS, "vfmt: invalid parameters error."},
               {VFMT_ERR_DATA, "vfmt: invalid data error."},
               {VFMT_ERR_ALIGN, "vfmt: memory align error."},
               {-1999993, "vfmt: unknown error."},
               {-1000000, "vfmt: unknown error."}};
  for (const auto& t : texts)
    EXPECT_STREQ(vela_get_err_desc(m_, t.local + 1000000 - base), t.text) << t.local;
}

TEST_F(Module, ModulePathGivesTheDirectFunctionsBytes) {
  vela_inst* inst = sync_inst(VELA_VIDEO_RGB565_UP, 360);
  ASSERT_NE(inst, nullptr);
  vfmt_ctx* direct = nullptr;
  // The direct converter gets the same layout, line width and copy setting as the instance, so a
  // difference in the output can come just from the module path.
  ASSERT_EQ(vfmt_create(inst, VELA_VIDEO_RGB565_UP, 360, 0, &direct), 0);
  // 350 pixels in a 360-pixel line leave 10 pixels of padding per row with unspecified content.
  // That is why the comparison goes through bytes_of and not over the whole payload.
  vela_data* in = make_frame(m_, VELA_VIDEO_UYVY, 350, 20, 777, 2);
  ASSERT_EQ(vela_chl_iput_data(inst, nullptr, in), 0);
  vela_data* a = vela_chl_sync_oput_data(inst, nullptr);
  ASSERT_NE(a, nullptr);
  vela_data* b = nullptr;
  ASSERT_EQ(vfmt_format(direct, in, &b), 0);
  EXPECT_EQ(a->time_stamp, 777u);
  EXPECT_EQ(a->sub_type, VELA_VIDEO_RGB565_UP);
  EXPECT_EQ(bytes_of(a), bytes_of(b));
  // Comparing the whole info area also covers the buffer width and crops, which bytes_of uses but
  // does not compare between the two frames.
  EXPECT_EQ(std::memcmp(a->info, b->info, sizeof(vela_frame_info)), 0);
  vela_release_data(a);
  vela_release_data(b);
  vela_release_data(in);
  vfmt_destroy(direct);
}

TEST_F(Module, BusyAtFiveQueuedRefusedAt128) {
  vela_inst* inst = sync_inst(VELA_VIDEO_YUV420);
  ASSERT_NE(inst, nullptr);
  // One frame is queued 128 times, which works because each accepted input takes a reference of
  // its own.
  vela_data* in = make_frame(m_, VELA_VIDEO_NV21, 32, 16, 5, 3);
  for (int i = 0; i < 128; ++i) {
    // The query runs before the input, so i is the number already queued: 0 to 4 answer ready, 5
    // and more answer busy. Busy is advice, as the input call below still succeeds up to 128.
    EXPECT_EQ(vela_chl_iput_data_ready(inst, nullptr, 0), i < 5 ? 0 : 1) << i;
    ASSERT_EQ(vela_chl_iput_data(inst, nullptr, in), 0) << i;
  }
  // A full queue gives a bare -1, not a rebased vfmt code, which lets a caller tell "try again
  // later" from a refused frame.
  EXPECT_EQ(vela_chl_iput_data(inst, nullptr, in), -1) << "the 129th input";
  for (int i = 0; i < 128; ++i) {
    vela_data* out = vela_chl_sync_oput_data(inst, nullptr);
    ASSERT_NE(out, nullptr) << i;
    EXPECT_EQ(out->sub_type, VELA_VIDEO_YUV420);
    vela_release_data(out);
  }
  EXPECT_EQ(vela_chl_iput_data_ready(inst, nullptr, 0), 0);
  vela_release_data(in);
}

// A queued frame whose conversion fails is dropped and counted, and the next
// one converted: here a modify makes the line width too small between the
// input call and the conversion.
TEST_F(Module, FailedConversionIsDroppedCountedAndTheNextConverted) {
  vela_inst* inst = sync_inst(VELA_VIDEO_YUY2);
  ASSERT_NE(inst, nullptr);
  // Starting from 99 shows that the call really writes the zero.
  uint64_t dropped = 99;
  ASSERT_EQ(vfmt_get_dropped(inst, &dropped), 0);
  EXPECT_EQ(dropped, 0u);
  // The time stamps 1 and 2 tell later which of the two frames was delivered.
  vela_data* first = make_frame(m_, VELA_VIDEO_I420, 32, 16, 1, 4);
  vela_data* second = make_frame(m_, VELA_VIDEO_I420, 32, 16, 2, 5);
  ASSERT_EQ(vela_chl_iput_data(inst, nullptr, first), 0);
  // Leaving the layout unset keeps YUY2 as the target. The frame passed the input check under the
  // old settings, so the failure has to surface at conversion.
  vela_params* p = params(m_, -100, -64);
  ASSERT_EQ(vela_modify_inst(inst, p), 0);
  vela_release_params(p);
  // The output call discards the failing frame and finds nothing else queued, hence null.
  EXPECT_EQ(vela_chl_sync_oput_data(inst, nullptr), nullptr) << "the queued frame is dropped";
  ASSERT_EQ(vfmt_get_dropped(inst, &dropped), 0);
  EXPECT_EQ(dropped, 1u);
  EXPECT_EQ(first->ref_count, 1) << "the dropped frame was released";
  // Zero is a set value here, not an omitted one: it takes back the -64, so that the second frame
  // can be converted.
  p = params(m_, -100, 0);
  ASSERT_EQ(vela_modify_inst(inst, p), 0);
  vela_release_params(p);
  ASSERT_EQ(vela_chl_iput_data(inst, nullptr, second), 0);
  vela_data* out = vela_chl_sync_oput_data(inst, nullptr);
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(out->time_stamp, 2u);
  vela_release_data(out);
  // The count is a running total: a later success neither clears nor raises it.
  ASSERT_EQ(vfmt_get_dropped(inst, &dropped), 0);
  EXPECT_EQ(dropped, 1u);
  vela_release_data(first);
  vela_release_data(second);
}

TEST_F(Module, DropCounterAnswersOnlyItsOwnInstances) {
  // A real instance of another module type is needed here, as a null handle alone would not show
  // that the type is checked.
  vela_params* p = vela_create_params(m_);
  vela_set_param_int(p, "vscale.width", 32);
  vela_set_param_int(p, "vscale.height", 16);
  vela_inst* scaler = vela_create_inst_sync("video.scale", q_, p);
  vela_release_params(p);
  ASSERT_NE(scaler, nullptr);
  uint64_t dropped = 0;
  EXPECT_EQ(vfmt_get_dropped(scaler, &dropped), VELA_ERR_HANDLE);
  EXPECT_EQ(vfmt_get_dropped(nullptr, &dropped), VELA_ERR_HANDLE);
  vela_inst* inst = sync_inst(VELA_VIDEO_I420);
  ASSERT_NE(inst, nullptr);
  EXPECT_EQ(vfmt_get_dropped(inst, nullptr), VELA_ERR_HANDLE);
}

// Frames the conversion would refuse are refused by the input call, with the
// code vfmt_format gives for the same frame, and no reference is kept.
struct refusal_case {
  const char* name;
  // A line_width of 0 asks for no particular line width.
  int target, line_width;
  int sub_type, width, height;
  // Runs after the frame is allocated and filled, so a changed width or layout no longer matches
  // the payload size.
  void (*spoil)(vela_data* d, vela_frame_info* f);  // NULL: none
  const char* text;                                 // NULL: accepted
};

// GoogleTest finds this overload by argument type and prints the case name instead of the raw
// bytes of the struct.
void PrintTo(const refusal_case& c, std::ostream* os) {
  *os << c.name;
}

// Most entries break one property and keep the others valid, so that a refusal points to a single
// check. The expected text must hold for the module path and, for video buffers, the direct call.
const refusal_case kRefusals[] = {
    {"StreamDataIsWrongType", VELA_VIDEO_I420, 0, VELA_VIDEO_NV12, 32, 16,
     [](vela_data* d, vela_frame_info*) { d->type = VELA_DATA_H264; },
     "vfmt: invalid data type error."},
    {"InfoAreaTooSmall", VELA_VIDEO_I420, 0, VELA_VIDEO_NV12, 32, 16,
     [](vela_data* d, vela_frame_info*) { d->info_size = 40; }, "vfmt: invalid data error."},
    {"NegativeCrop", VELA_VIDEO_YUY2, 0, VELA_VIDEO_I420, 32, 16,
     [](vela_data*, vela_frame_info* f) {
       // The crops cancel out: 32 + 2 - 2 leaves 32 visible columns, so a check of the visible
       // width alone would let this through.
       f->crop_left = -2;
       f->crop_right = 2;
     },
     "vfmt: invalid data error."},
    {"OddBufferWidth", VELA_VIDEO_YUV420, 0, VELA_VIDEO_NV12, 34, 16,
     [](vela_data*, vela_frame_info* f) {
       // The visible width is 33 - 1 = 32, which is even and allowed. What remains to refuse is
       // the odd buffer width.
       f->width = 33;
       f->crop_right = 1;
     },
     "vfmt: invalid data error."},
    {"VisibleWidth14", VELA_VIDEO_YUV420, 0, VELA_VIDEO_NV12, 32, 16,
     [](vela_data*, vela_frame_info* f) { f->crop_right = 18; }, "vfmt: invalid data error."},
    {"VisibleHeight4098", VELA_VIDEO_YUV420, 0, VELA_VIDEO_NV12, 16, 4098, nullptr,
     "vfmt: invalid data error."},
    {"CropsWrapNoSize", VELA_VIDEO_YUV420, 0, VELA_VIDEO_NV12, 32, 16,
     [](vela_data*, vela_frame_info* f) {
       // The visible width is again 32, but width times 16 rows is about 34 thousand million and
       // does not fit in 32 bits. A wrapped size could appear to fit the small payload.
       f->width = 0x7ffffff0;
       f->crop_right = 0x7ffffff0 - 32;
     },
     "vfmt: invalid data error."},
    {"PayloadShortOfTheLayout", VELA_VIDEO_YUV420, 0, VELA_VIDEO_YUY2, 32, 16,
     [](vela_data* d, vela_frame_info*) { d->payload_len -= 1; }, "vfmt: invalid data error."},
    {"WiderThanTheLineWidth", VELA_VIDEO_NV12, 32, VELA_VIDEO_I420, 34, 16, nullptr,
     "vfmt: invalid data error."},
    {"LayoutFourteen", VELA_VIDEO_YUV420, 0, VELA_VIDEO_NV12, 32, 16,
     [](vela_data* d, vela_frame_info*) { d->sub_type = 14; }, "vfmt: invalid data type error."},
    {"LayoutFourteenOddSizeIsData", VELA_VIDEO_YUV420, 0, VELA_VIDEO_NV12, 32, 16,
     [](vela_data* d, vela_frame_info* f) {
       // Two faults at once: the data text, not the type text, must win, which fixes the order of
       // the checks as size before layout.
       d->sub_type = 14;
       f->crop_right = 1;
     },
     "vfmt: invalid data error."},
    // A frame of the target layout is handed on as it is, unchecked.
    {"TargetLayoutPassesUnchecked", VELA_VIDEO_NV12, 0, VELA_VIDEO_NV12, 32, 16,
     [](vela_data*, vela_frame_info* f) { f->crop_right = 1; }, nullptr},
    {"SoundFrameIsTaken", VELA_VIDEO_RGB24, 0, VELA_VIDEO_UYVY, 34, 18, nullptr, nullptr},
};

class InputRefusal : public Module, public ::testing::WithParamInterface<refusal_case> {};

TEST_P(InputRefusal, InputCallGivesTheConversionsCode) {
  const refusal_case& c = GetParam();
  vela_inst* inst = sync_inst(c.target, c.line_width);
  ASSERT_NE(inst, nullptr);
  vela_data* in = make_frame(m_, c.sub_type, c.width, c.height, 9, 1);
  // The frame must be spoiled before both calls, so that the module path and the direct path judge
  // the same input.
  if (c.spoil) c.spoil(in, static_cast<vela_frame_info*>(in->info));
  const int rc = vela_chl_iput_data(inst, nullptr, in);
  vfmt_ctx* direct = nullptr;
  ASSERT_EQ(vfmt_create(inst, c.target, c.line_width, 0, &direct), 0);
  vela_data* out = nullptr;
  const int direct_rc = vfmt_format(direct, in, &out);
  // When source and target layout are equal, out is the input buffer with one more reference, and
  // this gives that reference back.
  if (out) vela_release_data(out);
  vfmt_destroy(direct);
  if (!c.text) {
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(direct_rc, 0);
    out = vela_chl_sync_oput_data(inst, nullptr);
    EXPECT_NE(out, nullptr);
    if (out) vela_release_data(out);
  } else {
    EXPECT_STREQ(vela_get_err_desc(m_, rc), c.text);
    // vfmt_format leaves the buffer type to its caller.
    if (in->type == VELA_DATA_VIDEO) {
      // The direct function returns local codes, so the code is moved into the band with base
      // 8,000,000 before the lookup, a net shift of -7,000,000.
      EXPECT_STREQ(vela_get_err_desc(m_, direct_rc + 1000000 - 8000000), c.text) << "direct code";
    }
    EXPECT_EQ(in->ref_count, 1) << "a refused frame keeps no reference";
    EXPECT_EQ(vela_chl_sync_oput_data(inst, nullptr), nullptr);
  }
  // One case set this to 40, so the size given at creation is put back before the buffer is
  // released.
  in->info_size = sizeof(vela_frame_info);
  vela_release_data(in);
}

// GoogleTest accepts just letters, digits and underscores in these names and needs them unique,
// which binds the names in kRefusals.
INSTANTIATE_TEST_SUITE_P(Frames, InputRefusal, ::testing::ValuesIn(kRefusals),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Module, ModifyChecksBeforeItChangesAnything) {
  vela_inst* inst = sync_inst(VELA_VIDEO_NV12, 64);
  ASSERT_NE(inst, nullptr);
  vela_params* p = params(m_, 14);
  EXPECT_STREQ(vela_get_err_desc(m_, vela_modify_inst(inst, p)), "vfmt: invalid parameters error.");
  vela_release_params(p);
  // RGB24 is a valid layout and 63 an invalid line width. If the layout were stored before the
  // width is checked, the output below would be RGB24 instead of NV12.
  p = params(m_, VELA_VIDEO_RGB24, 63);
  EXPECT_STREQ(vela_get_err_desc(m_, vela_modify_inst(inst, p)), "vfmt: invalid parameters error.");
  vela_release_params(p);
  vela_data* in = make_frame(m_, VELA_VIDEO_I420, 32, 16, 1, 6);
  ASSERT_EQ(vela_chl_iput_data(inst, nullptr, in), 0);
  vela_data* out = vela_chl_sync_oput_data(inst, nullptr);
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(out->sub_type, VELA_VIDEO_NV12) << "a refused modify changes nothing";
  EXPECT_EQ(static_cast<vela_frame_info*>(out->info)->width, 64);
  vela_release_data(out);
  // Only the layout given: the line width stays; target 0 drops it.
  p = params(m_, VELA_VIDEO_RGB32);
  ASSERT_EQ(vela_modify_inst(inst, p), 0);
  vela_release_params(p);
  ASSERT_EQ(vela_chl_iput_data(inst, nullptr, in), 0);
  out = vela_chl_sync_oput_data(inst, nullptr);
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(out->sub_type, VELA_VIDEO_RGB32);
  // The line width of 64 has survived the change of layout: 64 x 16 x 4 = 4096 bytes, where the
  // frame's own 32 columns would give 2048.
  EXPECT_EQ(out->payload_len, 64 * 16 * 4);
  vela_release_data(out);
  p = params(m_, VELA_VIDEO_YUV420, -100, 1);
  ASSERT_EQ(vela_modify_inst(inst, p), 0);
  vela_release_params(p);
  ASSERT_EQ(vela_chl_iput_data(inst, nullptr, in), 0);
  out = vela_chl_sync_oput_data(inst, nullptr);
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(out->sub_type, VELA_VIDEO_YUV420);
  // The payload of this layout holds plane pointers. A y equal to the input's payload would mean
  // that the output shares the input's pixels.
  EXPECT_NE(reinterpret_cast<vela_yuv420_planes*>(out->payload)->y, in->payload)
      << "force_copy: no view";
  vela_release_data(out);
  vela_release_data(in);
}

TEST_F(Module, DestroyReleasesQueuedInputs) {
  vela_inst* inst = sync_inst(VELA_VIDEO_RGB24);
  ASSERT_NE(inst, nullptr);
  vela_data* in = make_frame(m_, VELA_VIDEO_I420, 32, 16, 1, 7);
  for (int i = 0; i < 3; ++i) ASSERT_EQ(vela_chl_iput_data(inst, nullptr, in), 0);
  // One reference belongs to the test and three to the queued inputs.
  EXPECT_EQ(in->ref_count, 4);
  ASSERT_EQ(vela_destroy_inst(inst), 0);
  EXPECT_EQ(in->ref_count, 1) << "only the host's reference is left";
  vela_release_data(in);
}

TEST(Direct, ArgumentsAreChecked) {
  vela_module* m = vela_create_module(nullptr, nullptr);
  ASSERT_EQ(vela_all_module_init(m), 0);
  vela_task_queue* q = vela_create_task_queue(m, nullptr, nullptr);
  vela_params* p = params(m, VELA_VIDEO_I420);
  vela_inst* inst = vela_create_inst_sync("video.format", q, p);
  vela_release_params(p);
  vfmt_ctx* ctx = nullptr;
  EXPECT_EQ(vfmt_create(nullptr, 1, 0, 0, &ctx), -2);
  EXPECT_EQ(vfmt_create(inst, 1, 0, 0, nullptr), VFMT_ERR_PARAMS);
  EXPECT_EQ(vfmt_create(inst, 14, 0, 0, &ctx), VFMT_ERR_PARAMS);
  EXPECT_EQ(vfmt_create(inst, 1, 4097, 0, &ctx), VFMT_ERR_PARAMS);
  ASSERT_EQ(vfmt_create(inst, VELA_VIDEO_YUV420, 0, 0, &ctx), 0);
  // The value 1 is a marker that is not dereferenced. It shows that a failing call sets the output
  // pointer to null and does not leave it alone.
  vela_data* out = reinterpret_cast<vela_data*>(1);
  EXPECT_EQ(vfmt_format(nullptr, nullptr, &out), -2);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(vfmt_format(ctx, nullptr, &out), -2);
  // Same layout: the same buffer with one more reference, whatever its size.
  vela_data* in = vela_create_data(m, sizeof(vela_frame_info), 0, sizeof(vela_yuv420_planes));
  // The layout field stays as vela_create_data left it and has to equal the converter's target for
  // this path. Width and height are not filled in, so any check of them would make the call fail.
  ASSERT_EQ(vfmt_format(ctx, in, &out), 0);
  EXPECT_EQ(out, in);
  // Both names refer to one buffer with two references, so it takes two releases.
  vela_release_data(out);
  vela_release_data(in);
  vfmt_destroy(ctx);
  vfmt_destroy(nullptr);
  vela_destroy_module(m);
}

// ------------------------------------------------------------------ threads

struct Collector {
  // The mutex guards stamps. The count is atomic so that the waiting test thread can poll it
  // without the lock.
  std::mutex mutex;
  std::vector<uint32_t> stamps;
  std::atomic<int> count{0};
};

void collect(vela_inst*, vela_chl*, vela_data* data, void* user) {
  auto* c = static_cast<Collector*>(user);
  std::lock_guard<std::mutex> g(c->mutex);
  c->stamps.push_back(data->time_stamp);
  // The count goes up after the stamp is stored, so a reader that sees 300 knows that 300 stamps
  // are in.
  c->count.fetch_add(1);
}

// The parameter is the number of worker threads on the queue.
class Threaded : public ::testing::TestWithParam<int> {};

TEST_P(Threaded, EveryFrameDeliveredOnceInOrder) {
  vela_module* m = vela_create_module(nullptr, nullptr);
  ASSERT_EQ(vela_all_module_init(m), 0);
  vela_task_queue* q = vela_create_task_queue(m, nullptr, nullptr);
  for (int i = 0; i < GetParam(); ++i)
    ASSERT_NE(vela_create_thread(q, -1, 0, nullptr, nullptr), nullptr);
  Collector c;
  vela_params* p = params(m, VELA_VIDEO_NV12);
  vela_inst* inst = vela_create_inst_ex("video.format", q, p, collect, nullptr, &c);
  vela_release_params(p);
  ASSERT_NE(inst, nullptr);
  const int frames = 300;
  for (int i = 0; i < frames; ++i) {
    // Alternating two source layouts makes neighbouring frames take different conversions, so with
    // several workers a later frame could finish first unless order is enforced.
    vela_data* in = make_frame(m, i % 2 ? VELA_VIDEO_YUY2 : VELA_VIDEO_BGR24_UP, 64, 32,
                               static_cast<uint32_t>(i), static_cast<uint32_t>(i));
    // A full queue is the one refusal tolerated here. The refused frame still belongs to the test,
    // so the same buffer can be offered again until it is taken.
    for (;;) {
      const int r = vela_chl_iput_data(inst, nullptr, in);
      if (r == 0) break;
      ASSERT_EQ(r, -1);
      vela_chl_iput_data_ready(inst, nullptr, 1);
    }
    // The queue holds its own reference once the input is accepted, so the test can let go before
    // the frame is converted.
    vela_release_data(in);
  }
  // Generous bound, not a timing check: the workers finish in milliseconds.
  for (int spin = 0; spin < 10000 && c.count.load() < frames; ++spin) usleep(1000);
  // The instance holds a pointer to c, a local variable, and the checks below read stamps without
  // the lock. Both require the instance to be gone first.
  ASSERT_EQ(vela_destroy_inst(inst), 0);
  // A lost or repeated frame changes the size. Stopping here also keeps the loop below from
  // indexing past the end.
  ASSERT_EQ(c.stamps.size(), static_cast<size_t>(frames));
  for (int i = 0; i < frames; ++i) EXPECT_EQ(c.stamps[i], static_cast<uint32_t>(i));
  vela_destroy_module(m);
}

// One worker is the plain case; with 2 and 8, frames can be worked on side by side, which puts the
// ordering to the test.
INSTANTIATE_TEST_SUITE_P(Workers, Threaded, ::testing::Values(1, 2, 8));

}  // namespace
