// The conversion of single frames: views, copies, pass-through, the size and
// crop words of outputs, hostile host frames, and round trips through layout 0
// for every layout at representative widths with odd crops, payloads in
// blocks of exactly the needed length.
#include <gtest/gtest.h>

#include <climits>
#include <random>
#include <string>

#include "modules/video/vfmt_kernels.h"
#include "platform/platform.h"
#include "tests/video/vfmt_host.h"

namespace {

using namespace vfmt_test;

class Convert : public RuntimeTest {};

// ------------------------------------------------------------------ views

struct ViewCase {
  // One source frame and whether layout 0 may point into it; force is handed to the converter as
  // its copy flag.
  const char* name;
  int sub_type;
  int vw, vh;
  Crops crops;
  int force;
  size_t misalign;  // payload offset from a 16-byte boundary
  bool view;
};

// The fixture already has a base class, so the parameter comes in through WithParamInterface
// instead of TestWithParam.
class Views : public RuntimeTest, public ::testing::WithParamInterface<ViewCase> {};

// Converts one planar frame to layout 0 and checks either a view, whose planes point into the
// source payload, or a copy with padded size and planes of its own. Both must stay readable once
// the source reference is released.
TEST_P(Views, ViewOnlyWhenTheRulesAllow) {
  const ViewCase& c = GetParam();
  // A fixed seed gives the same content on every run, so a failure can be repeated.
  std::mt19937 rng(3);
  const vela_frame_info info = make_info(c.vw, c.vh, c.crops, false);
  HostFrame h = host_frame(m_, c.sub_type, info, &rng,
                           vela_video_payload_bytes(c.sub_type, info.width, info.height) + 16);
  // The block was made 16 bytes longer than the layout needs. Moving the start by up to 16 and
  // taking 16 off the length leaves exactly the needed length, all of it inside the block.
  h.d->payload += c.misalign;
  h.d->payload_len -= 16;
  vela_data* out = nullptr;
  ASSERT_EQ(convert(0, 0, c.force, h.d, &out), VFMT_OK);
  EXPECT_EQ(out->type, VELA_DATA_VIDEO);
  EXPECT_EQ(out->sub_type, VELA_VIDEO_YUV420);
  EXPECT_EQ(out->time_stamp, 123456u);
  const vela_frame_info& o = info_of(out);
  const vela_yuv420_planes p = planes_of(out);
  const size_t luma = static_cast<size_t>(info.width) * info.height;
  if (c.view) {
    EXPECT_EQ(std::memcmp(&o, &info, sizeof info), 0) << "a view keeps all eleven words";
    // A view's payload holds only the plane pointers and strides; the pixels stay in the source.
    EXPECT_EQ(out->payload_len, static_cast<int>(sizeof(vela_yuv420_planes)));
    EXPECT_EQ(p.y, h.d->payload);
    EXPECT_EQ(p.y_stride, info.width);
    EXPECT_EQ(p.uv_stride, info.width / 2);
    // For 352x288 the luma takes 101376 bytes, so the second plane starts there and the third at
    // 126720. I420 stores U before V and YV12 the reverse, which is why the expected pointers
    // swap.
    const uint8_t* second = p.y + luma;
    const uint8_t* third = second + luma / 4;
    EXPECT_EQ(p.u, c.sub_type == VELA_VIDEO_I420 ? second : third);
    EXPECT_EQ(p.v, c.sub_type == VELA_VIDEO_I420 ? third : second);
    EXPECT_EQ(h.d->ref_count, 2) << "the view holds the source";
  } else {
    // A copy moves the picture to the top left and rounds each side up to a multiple of 16, the
    // excess becoming right and bottom crop: 350 gives 352 with a right crop of 2.
    EXPECT_EQ(o.width, vela_video_align16(c.vw));
    EXPECT_EQ(o.height, vela_video_align16(c.vh));
    EXPECT_EQ(o.crop_left, 0);
    EXPECT_EQ(o.crop_top, 0);
    EXPECT_EQ(o.crop_right, o.width - c.vw);
    EXPECT_EQ(o.crop_bottom, o.height - c.vh);
    EXPECT_EQ(o.ref_mark, 2);
    EXPECT_EQ(o.poc_bottom, 41);
    EXPECT_EQ(p.y_stride, o.width);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(p.y) % 16, 0u);
    // The copy takes no reference, so the source still has only the caller's.
    EXPECT_EQ(h.d->ref_count, 1);
    // the copy shows the source's visible picture
    const int cl = c.crops.cl, ct = c.crops.ct;
    // U is the second plane in I420 but the third in YV12, a further quarter of the luma size on.
    const uint8_t* src_u = h.d->payload + luma + (c.sub_type == VELA_VIDEO_I420 ? 0 : luma / 4);
    // The first and last visible luma samples pin down both crops and the stride; the chroma
    // sample below checks that the crops are halved for the smaller planes.
    EXPECT_EQ(p.y[0], h.d->payload[ct * info.width + cl]);
    EXPECT_EQ(p.y[c.vw - 1 + (c.vh - 1) * p.y_stride],
              h.d->payload[(ct + c.vh - 1) * info.width + cl + c.vw - 1]);
    EXPECT_EQ(p.u[c.vw / 2 - 1], src_u[(ct / 2) * (info.width / 2) + cl / 2 + c.vw / 2 - 1]);
  }
  // Releasing the source first leaves the view's pixels readable.
  const std::vector<uint8_t> before = visible_i420(out);
  // The pixels were read before this release. A view must keep the source alive through its own
  // reference, which drops the count from 2 to 1 here.
  vela_release_data(h.d);
  h.d = nullptr;
  EXPECT_EQ(visible_i420(out), before);
  vela_release_data(out);
}

// The first three rows meet every condition and each later row breaks one. A right or bottom crop
// does not prevent a view, as 350 + 2 and 286 + 2 still give a 352x288 buffer; the left and top
// crop rows have that same buffer size, so only the position of the crop decides.
INSTANTIATE_TEST_SUITE_P(
    Rules, Views,
    ::testing::Values(
        ViewCase{"I420Cif", VELA_VIDEO_I420, 352, 288, {}, 0, 0, true},
        ViewCase{"Yv12Cif", VELA_VIDEO_YV12, 352, 288, {}, 0, 0, true},
        ViewCase{"RightBottomCropStillView", VELA_VIDEO_I420, 350, 286, {0, 0, 2, 2}, 0, 0, true},
        ViewCase{"WidthNotMultipleOf16", VELA_VIDEO_I420, 350, 288, {}, 0, 0, false},
        ViewCase{"HeightNotMultipleOf16", VELA_VIDEO_YV12, 352, 280, {}, 0, 0, false},
        ViewCase{"LeftCrop", VELA_VIDEO_I420, 350, 288, {2, 0, 0, 0}, 0, 0, false},
        ViewCase{"TopCrop", VELA_VIDEO_YV12, 352, 286, {0, 2, 0, 0}, 0, 0, false},
        ViewCase{"MisalignedPayload", VELA_VIDEO_I420, 352, 288, {}, 0, 8, false},
        ViewCase{"ForceCopy", VELA_VIDEO_I420, 352, 288, {}, 1, 0, false}),
    [](const auto& i) { return std::string(i.param.name); });

// ------------------------------------------------------------------ same layout

TEST_F(Convert, SameLayoutIsHandedOnWithOneMoreReference) {
  std::mt19937 rng(1);
  // Layout 0 passes through whatever its size, unchecked.
  vela_frame_info info = make_info(8, 8, {}, false);
  // The payload is no longer than the plane header, which is enough because the frame is handed on
  // without its pixels being read.
  HostFrame h = host_frame(m_, VELA_VIDEO_YUV420, info, &rng, sizeof(vela_yuv420_planes));
  vela_data* out = nullptr;
  ASSERT_EQ(convert(0, 0, 0, h.d, &out), VFMT_OK);
  EXPECT_EQ(out, h.d);
  EXPECT_EQ(h.d->ref_count, 2);
  // Both pointers name the same object, but each stands for one reference and each needs its own
  // release.
  vela_release_data(out);
  vela_release_data(h.d);

  info = make_info(352, 288, {}, false);
  h = host_frame(m_, VELA_VIDEO_I420, info, &rng);
  // A line width of 0 makes no demand, and 352 is what the rows already have, so neither calls for
  // new rows.
  for (int lw : {0, 352}) {
    ASSERT_EQ(convert(VELA_VIDEO_I420, lw, 0, h.d, &out), VFMT_OK);
    EXPECT_EQ(out, h.d) << lw;
    vela_release_data(out);
  }
  vela_release_data(h.d);
}

// A forced copy within one layout keeps the stored rows, crops and info words as they are, where a
// conversion to another layout would rewrite the size and crops.
TEST_F(Convert, ForceCopyOfSameLayoutCopiesEveryByte) {
  std::mt19937 rng(1);
  const vela_frame_info info = make_info(34, 18, {1, 0, 3, 0}, true);
  HostFrame h = host_frame(m_, VELA_VIDEO_RGB24, info, &rng);
  vela_data* out = nullptr;
  ASSERT_EQ(convert(VELA_VIDEO_RGB24, 0, 1, h.d, &out), VFMT_OK);
  ASSERT_NE(out, h.d);
  EXPECT_EQ(payload_bytes(out), payload_bytes(h.d));
  EXPECT_EQ(std::memcmp(out->info, h.d->info, sizeof info), 0);
  EXPECT_EQ(out->sub_type, VELA_VIDEO_RGB24);
  EXPECT_EQ(out->time_stamp, h.d->time_stamp);
  vela_release_data(out);

  // Layout 0 with force: a frame that owns its planes.
  vela_data* view = nullptr;
  HostFrame i420 = host_frame(m_, VELA_VIDEO_I420, make_info(64, 32, {}, false), &rng);
  // The first call yields a view into the I420 frame. Forcing a copy of that view has to fetch the
  // pixels behind its pointers, since copying its payload alone would give a second frame that
  // still depends on the source.
  ASSERT_EQ(convert(0, 0, 0, i420.d, &view), VFMT_OK);
  ASSERT_EQ(convert(0, 0, 1, view, &out), VFMT_OK);
  EXPECT_EQ(out->ref_data, nullptr);
  // The pixels alone take 64 * 32 * 3 / 2 = 3072 bytes and the plane header comes on top.
  EXPECT_GT(out->payload_len, 64 * 32 * 3 / 2);
  EXPECT_EQ(visible_i420(out), visible_i420(view));
  vela_release_data(out);
  vela_release_data(view);
  vela_release_data(i420.d);
  vela_release_data(h.d);
}

// ------------------------------------------------------------------ output words

TEST_F(Convert, LineWidthWidensRowsAndCropsTheRight) {
  std::mt19937 rng(2);
  HostFrame h = host_frame(m_, VELA_VIDEO_YUY2, make_info(352, 288, {}, false), &rng);
  vela_data* out = nullptr;
  ASSERT_EQ(convert(VELA_VIDEO_I420, 384, 0, h.d, &out), VFMT_OK);
  const vela_frame_info& o = info_of(out);
  EXPECT_EQ(o.width, 384);
  EXPECT_EQ(o.crop_right, 32);
  EXPECT_EQ(o.height, 288);
  EXPECT_EQ(out->payload_len, 384 * 288 * 3 / 2);
  // Compares row 1, not row 0, so that a wrong pitch shows: it starts at 384 in the output and at
  // 2 * 352 = 704 in the YUY2 input, where luma sits in the even bytes.
  for (int c = 0; c < 352; ++c) ASSERT_EQ(out->payload[384 + c], h.d->payload[704 * 1 + 2 * c]);
  vela_release_data(out);
  vela_release_data(h.d);
}

TEST_F(Convert, CropsBecomeRightAndBottomPadding) {
  std::mt19937 rng(2);
  // The crops of 2 at the top and right make the stored buffer 352x288.
  HostFrame h = host_frame(m_, VELA_VIDEO_NV12, make_info(350, 286, {0, 2, 2, 0}, false), &rng);
  vela_data* out = nullptr;
  ASSERT_EQ(convert(0, 0, 0, h.d, &out), VFMT_OK);
  const vela_frame_info& o = info_of(out);
  EXPECT_EQ(o.crop_top, 0);
  EXPECT_EQ(o.crop_left, 0);
  EXPECT_EQ(o.width, 352);
  EXPECT_EQ(o.crop_right, 2);
  EXPECT_EQ(o.height, 288);
  EXPECT_EQ(o.crop_bottom, 2);
  // The first visible luma sample lies below two cropped rows of 352 bytes.
  EXPECT_EQ(planes_of(out).y[0], h.d->payload[2 * 352]);
  vela_release_data(out);

  // Layouts 1..13 written by the converter have no crop but the right one.
  ASSERT_EQ(convert(VELA_VIDEO_UYVY, 360, 0, h.d, &out), VFMT_OK);
  // The requested 360 leaves 10 columns beyond the visible 350. The height stays 286, without the
  // rounding to 288 that layout 0 got above.
  const vela_frame_info& p = info_of(out);
  EXPECT_EQ(p.width, 360);
  EXPECT_EQ(p.height, 286);
  EXPECT_EQ(p.crop_top + p.crop_left + p.crop_bottom, 0);
  EXPECT_EQ(p.crop_right, 10);
  EXPECT_EQ(out->payload_len, 360 * 286 * 2);
  vela_release_data(out);
  vela_release_data(h.d);
}

// ------------------------------------------------------------------ hostile frames

struct BadCase {
  const char* name;
  int sub_type;
  int target;
  int line_width;
  vela_frame_info info;
  long len_delta;  // payload bytes beyond (or short of) the layout's size
  // The length claimed for the info area; a value below the size of vela_frame_info must be
  // refused.
  int info_size;
  int want;
};

// Takes the stored buffer size directly, where make_info starts from the visible size and adds the
// crops, so that contradictory sizes and crops can be written down.
vela_frame_info geom(int w, int h, int cl, int ct, int cr, int cb) {
  vela_frame_info f{};
  f.width = w, f.height = h, f.crop_left = cl, f.crop_top = ct, f.crop_right = cr,
  f.crop_bottom = cb;
  return f;
}

class Hostile : public RuntimeTest, public ::testing::WithParamInterface<BadCase> {};

// Expects the given error, a null output, no extra buffer and an untouched source block for each
// bad frame.
TEST_P(Hostile, RefusedBeforeAnythingIsWritten) {
  const BadCase& c = GetParam();
  std::mt19937 rng(9);
  const uint64_t need = vela_video_payload_bytes(c.sub_type, c.info.width, c.info.height);
  // The needed size can be enormous, so it is capped at 1 << 26 bytes before the delta is added,
  // and the result is at least 1. HugeRightCrop needs exactly 1 << 26 bytes and gets 1 << 24
  // fewer, still far more than its 16 visible columns take.
  const size_t len = static_cast<size_t>(
      std::max<long>(1, static_cast<long>(std::min<uint64_t>(need, 1 << 26)) + c.len_delta));
  // Type 14 has no layout to build a frame from, so the frame is made as I420 and relabelled
  // below.
  HostFrame h = host_frame(m_, c.sub_type == 14 ? VELA_VIDEO_I420 : c.sub_type, c.info, &rng, len);
  h.d->sub_type = c.sub_type;
  h.d->info_size = c.info_size;
  const std::vector<uint8_t> before(h.block.get(), h.block.get() + h.len);
  const int live = m_->data.count;
  // A non-null start value, never dereferenced, shows that the converter itself stores null on
  // failure.
  vela_data* out = reinterpret_cast<vela_data*>(1);
  EXPECT_EQ(convert(c.target, c.line_width, 0, h.d, &out), c.want);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(m_->data.count, live) << "no buffer may be left behind";
  EXPECT_EQ(std::memcmp(before.data(), h.block.get(), h.len), 0);
  vela_release_data(h.d);
}

// The correct info length, for the rows that test something else.
constexpr int kInfo = sizeof(vela_frame_info);

// Most negative crops here leave a plausible visible size: 32 + 8 - 8 is still 32, and INT_MIN +
// (INT_MIN + 16) wraps to 16 in 32 bits, leaving 16. So each crop has to be checked by itself and
// not just their sum. The two rows of type 14 fix the order of checks: a bad size is reported
// before an unknown layout.
INSTANTIATE_TEST_SUITE_P(
    Frames, Hostile,
    ::testing::Values(
        BadCase{"NegativeLeftCrop", VELA_VIDEO_I420, 0, 0, geom(32, 16, -2, 0, 2, 0), 0, kInfo,
                VFMT_ERR_DATA},
        BadCase{"NegativeTopCrop", VELA_VIDEO_YUY2, 0, 0, geom(32, 32, 0, -4, 0, 20), 0, kInfo,
                VFMT_ERR_DATA},
        BadCase{"NegativeCropsCancelOut", VELA_VIDEO_BGR32_UP, 0, 0, geom(32, 16, -8, 0, 8, 0), 0,
                kInfo, VFMT_ERR_DATA},
        BadCase{"CropsWrapInt32", VELA_VIDEO_RGB24, 0, 0, geom(32, 16, INT_MIN, 0, INT_MIN + 16, 0),
                0, kInfo, VFMT_ERR_DATA},
        BadCase{"ShortI420", VELA_VIDEO_I420, 0, 0, geom(350, 288, 0, 0, 0, 0), -1, kInfo,
                VFMT_ERR_DATA},
        BadCase{"ShortI420ViewShape", VELA_VIDEO_I420, 0, 0, geom(352, 288, 0, 0, 0, 0), -1, kInfo,
                VFMT_ERR_DATA},
        BadCase{"ShortNv21", VELA_VIDEO_NV21, 0, 0, geom(34, 18, 0, 0, 0, 0), -1, kInfo,
                VFMT_ERR_DATA},
        BadCase{"ShortUyvy", VELA_VIDEO_UYVY, VELA_VIDEO_RGB32, 0, geom(34, 18, 0, 0, 0, 0), -1,
                kInfo, VFMT_ERR_DATA},
        BadCase{"ShortRgb565Up", VELA_VIDEO_RGB565_UP, 0, 0, geom(18, 16, 0, 0, 0, 0), -2, kInfo,
                VFMT_ERR_DATA},
        BadCase{"HugeRightCrop", VELA_VIDEO_RGB32, 0, 0, geom(1 << 20, 16, 0, 0, (1 << 20) - 16, 0),
                -(1L << 24), kInfo, VFMT_ERR_DATA},
        BadCase{"SizeProductWraps64Bits", VELA_VIDEO_RGB32, 0, 0,
                geom(2147352580, 1073807362, 0, 0, 2147352564, 1073807346), 0, kInfo,
                VFMT_ERR_DATA},
        BadCase{"VisibleWidth15", VELA_VIDEO_I420, 0, 0, geom(16, 16, 0, 0, 1, 0), 0, kInfo,
                VFMT_ERR_DATA},
        BadCase{"VisibleWidth4098", VELA_VIDEO_I420, 0, 0, geom(4098, 16, 0, 0, 0, 0), 0, kInfo,
                VFMT_ERR_DATA},
        BadCase{"OddVisibleHeight", VELA_VIDEO_I420, 0, 0, geom(16, 18, 0, 1, 0, 0), 0, kInfo,
                VFMT_ERR_DATA},
        BadCase{"OddBufferWidth", VELA_VIDEO_YUY2, 0, 0, geom(17, 16, 0, 0, 1, 0), 0, kInfo,
                VFMT_ERR_DATA},
        BadCase{"InfoAreaTooSmall", VELA_VIDEO_I420, 0, 0, geom(32, 16, 0, 0, 0, 0), 0, 16,
                VFMT_ERR_DATA},
        BadCase{"SubType14", 14, 0, 0, geom(32, 16, 0, 0, 0, 0), 0, kInfo, VFMT_ERR_DATA_TYPE},
        BadCase{"SubType14BadSize", 14, 0, 0, geom(15, 16, 0, 0, 0, 0), 0, kInfo, VFMT_ERR_DATA},
        BadCase{"LineWidthBelowVisible", VELA_VIDEO_I420, VELA_VIDEO_YUY2, 30,
                geom(32, 16, 0, 0, 0, 0), 0, kInfo, VFMT_ERR_DATA},
        BadCase{"NegativeLineWidth", VELA_VIDEO_NV12, VELA_VIDEO_RGB24, -64,
                geom(32, 16, 0, 0, 0, 0), 0, kInfo, VFMT_ERR_DATA}),
    [](const auto& i) { return std::string(i.param.name); });

// Unlike the pass-through above, this conversion must read the plane pointers, so a header one
// byte short has to be refused first.
TEST_F(Convert, Layout0WithShortHeaderIsRefused) {
  std::mt19937 rng(1);
  HostFrame h = host_frame(m_, VELA_VIDEO_YUV420, make_info(32, 16, {}, false), &rng,
                           sizeof(vela_yuv420_planes) - 1);
  vela_data* out = nullptr;
  EXPECT_EQ(convert(VELA_VIDEO_I420, 0, 0, h.d, &out), VFMT_ERR_DATA);
  EXPECT_EQ(out, nullptr);
  vela_release_data(h.d);
}

// ------------------------------------------------------------------ round trips

struct Shape {
  int vw, vh;
  Crops crops;
  bool interlaced;
};

// Each width comes without crops, with odd crops and interlaced rows, and with a mix of even and
// odd crops. The crops on opposite sides add up to an even number, so the buffer stays even: {1,
// 3, 3, 1} turns 16x20 into 20x24. At 4096, the largest visible width, they make the buffer wider
// than the visible limit.
std::vector<Shape> shapes() {
  std::vector<Shape> s;
  for (int vw : {16, 18, 34, 350, 1366, 4096}) {
    const int vh = vw >= 1366 ? 18 : 20;
    s.push_back({vw, vh, {}, false});
    s.push_back({vw, vh, {1, 3, 3, 1}, true});
    s.push_back({vw, 22, {2, 1, 0, 1}, false});
  }
  return s;
}

std::string shape_text(const Shape& s) {
  return std::to_string(s.vw) + "x" + std::to_string(s.vh) + " crops " +
         std::to_string(s.crops.cl) + "," + std::to_string(s.crops.ct) + "," +
         std::to_string(s.crops.cr) + "," + std::to_string(s.crops.cb) +
         (s.interlaced ? " interlaced" : "");
}

// Runs each test with the global conversion table filled for one CPU level, given as a set of
// flags; 0 selects the reference functions. The table is shared by the whole process, so it must
// be put back afterwards.
class RoundTrip : public RuntimeTest, public ::testing::WithParamInterface<uint32_t> {
 protected:
  void SetUp() override {
    RuntimeTest::SetUp();
    vfmt_init_once();
    // Saved before the skip below, because TearDown also runs for a skipped test and writes this
    // copy back.
    saved_ = vfmt_convert_funcs;
    // All flags of the level must be present. For level 0 the comparison is 0 != 0, so the
    // reference is never skipped.
    if ((vela_cpu_flags() & GetParam()) != GetParam()) GTEST_SKIP() << "level masked off";
    vfmt_fill_funcs(&vfmt_convert_funcs, GetParam());
  }
  void TearDown() override {
    vfmt_convert_funcs = saved_;
    RuntimeTest::TearDown();
  }
  vfmt_func_table saved_{};
};

// Layouts 1..4 survive a trip through layout 0 unchanged; so does a layout-0
// picture through them.
TEST_P(RoundTrip, PlanarAndSemiPlanarAreLossless) {
  std::mt19937 rng(11);
  for (const Shape& s : shapes()) {
    for (int layout = VELA_VIDEO_I420; layout <= VELA_VIDEO_NV21; ++layout) {
      const vela_frame_info info = make_info(s.vw, s.vh, s.crops, s.interlaced);
      HostFrame h = host_frame(m_, layout, info, &rng);
      vela_data *mid = nullptr, *back = nullptr, *again = nullptr;
      // Force is needed because an I420 or YV12 frame could otherwise come back as a view, and no
      // kernel would have run.
      ASSERT_EQ(convert(0, 0, 1, h.d, &mid), VFMT_OK) << layout << " " << shape_text(s);
      ASSERT_EQ(convert(layout, 0, 0, mid, &back), VFMT_OK);
      ASSERT_EQ(convert(0, 0, 1, back, &again), VFMT_OK);
      // The comparison is between the two layout-0 frames, as the crops are moved on the way and
      // the host frames may differ in shape.
      EXPECT_EQ(visible_i420(again), visible_i420(mid)) << layout << " " << shape_text(s);
      // Without crops the bytes come back exactly.
      if (s.crops.cl + s.crops.ct + s.crops.cr + s.crops.cb == 0) {
        EXPECT_EQ(payload_bytes(back), payload_bytes(h.d)) << layout << " " << shape_text(s);
      }
      for (vela_data* d : {mid, back, again}) vela_release_data(d);
      vela_release_data(h.d);
    }
  }
}

// Packed 4:2:2 keeps luma and the chroma of each pair's first row.
TEST_P(RoundTrip, Packed422KeepsLumaAndFirstRowChroma) {
  std::mt19937 rng(12);
  for (const Shape& s : shapes()) {
    for (int layout = VELA_VIDEO_YUY2; layout <= VELA_VIDEO_UYVY; ++layout) {
      const vela_frame_info info = make_info(s.vw, s.vh, s.crops, s.interlaced);
      HostFrame h = host_frame(m_, layout, info, &rng);
      vela_data* back = nullptr;
      // The crops widen the stored rows by 0, 2 or 4 pixels, so a line width of vw + 6 always
      // differs from the input's and the frame is not simply handed on.
      ASSERT_EQ(convert(layout, s.vw + 6, 0, h.d, &back), VFMT_OK);
      const int luma_byte = layout == VELA_VIDEO_UYVY ? 1 : 0;
      const int pitch_in = 2 * info.width, pitch_out = 2 * (s.vw + 6);
      for (int r = 0; r < s.vh; ++r) {
        int first, second;
        // Finds the two picture rows that share the chroma of row r. Only the first supplies the
        // expected chroma, since layout 0 keeps one chroma row for both.
        vfmt_pair_rows(vfmt_chroma_row(r, s.vh, s.interlaced), s.vh, s.interlaced, &first, &second);
        const uint8_t* in_row = h.d->payload + (s.crops.ct + r) * pitch_in;
        const uint8_t* in_first = h.d->payload + (s.crops.ct + first) * pitch_in;
        const uint8_t* o = back->payload + r * pitch_out;
        for (int c = 0; c < s.vw; ++c) {
          ASSERT_EQ(o[2 * c + luma_byte], in_row[2 * (s.crops.cl + c) + luma_byte])
              << layout << " " << shape_text(s) << " row " << r << " col " << c;
          // chroma byte of output pixel c comes from the pair covering input
          // column crop_left + (c & ~1)
          const int pair = (s.crops.cl + (c & ~1)) / 2;
          // Example for YUY2 with a left crop of 1: output pixel 2 has its chroma in byte 5, and
          // pair (1 + 2) / 2 = 1 puts the source at byte 4 + 0 + 1 = 5. Pixel 3 uses the same pair
          // and byte 7.
          ASSERT_EQ(o[2 * c + 1 - luma_byte], in_first[4 * pair + 2 * (c & 1) + 1 - luma_byte])
              << layout << " " << shape_text(s) << " row " << r << " col " << c;
        }
      }
      vela_release_data(back);
      vela_release_data(h.d);
    }
  }
}

// RGB through layout 0 comes back close: the chroma of a 2x2 block of one
// colour survives both chroma sitings.
TEST_P(RoundTrip, RgbComesBackWithinRoundingOnFlatBlocks) {
  std::mt19937 rng(13);
  for (const Shape& s : shapes()) {
    if (s.vw > 350) continue;
    for (int layout = VELA_VIDEO_BGR32_UP; layout <= VELA_VIDEO_RGB565; ++layout) {
      // The test writes and compares three colour bytes per pixel, which the two-byte RGB565
      // layouts do not have.
      if (layout == VELA_VIDEO_RGB565_UP || layout == VELA_VIDEO_RGB565) continue;
      // Without crops the rows are vw pixels long and the painted blocks coincide with the chroma
      // blocks.
      const vela_frame_info info = make_info(s.vw, s.vh, {}, false);
      HostFrame h = host_frame(m_, layout, info, &rng);
      // The helper returns twice the bytes per pixel, hence the division.
      const int bpp = vela_video_bytes_per_pixel_x2(layout) / 2;
      // one colour per 2x2 block, moderate saturation so nothing clips
      for (int r = 0; r < s.vh; r += 2)
        for (int c = 0; c < s.vw; c += 2) {
          // Each component lies between 64 and 191.
          const uint8_t px[3] = {static_cast<uint8_t>(64 + rng() % 128),
                                 static_cast<uint8_t>(64 + rng() % 128),
                                 static_cast<uint8_t>(64 + rng() % 128)};
          for (int dr = 0; dr < 2; ++dr)
            for (int dc = 0; dc < 2; ++dc)
              std::memcpy(h.d->payload + ((r + dr) * s.vw + c + dc) * bpp, px, 3);
        }
      vela_data* back = nullptr;
      ASSERT_EQ(convert(VELA_VIDEO_YUV420, 0, 0, h.d, &back), VFMT_OK);
      vela_data* again = nullptr;
      // Line width 0 gives rows of the visible width again, even though layout 0 was padded, so
      // the same index fits both payloads below.
      ASSERT_EQ(convert(layout, 0, 0, back, &again), VFMT_OK);
      int worst = 0;
      for (int r = 0; r < s.vh; ++r)
        for (int c = 0; c < s.vw; ++c)
          for (int k = 0; k < 3; ++k)
            worst = std::max(worst, std::abs(again->payload[(r * s.vw + c) * bpp + k] -
                                             h.d->payload[(r * s.vw + c) * bpp + k]));
      // Two floors per trip: 3 with the table arithmetic, 4 with the coarser
      // 8-bit and 6-bit factors of the SSE2 bottom-up kernels.
      const int tolerance = (GetParam() & VELA_CPU_SSE2) && layout <= VELA_VIDEO_RGB565_UP ? 4 : 3;
      EXPECT_LE(worst, tolerance) << layout << " " << shape_text(s);
      vela_release_data(again);
      vela_release_data(back);
      vela_release_data(h.d);
    }
  }
}

// The visible picture of a layout 1..13 frame with rows of `width` pixels:
// the row padding of a wider line width is not written.
std::vector<uint8_t> visible_host(const vela_data* d) {
  const vela_frame_info& f = info_of(d);
  // Only the right crop is taken off, because the converter leaves no other crop in these layouts.
  // With a line width of 76 for 66 visible columns, luma rows are 76 apart and 66 bytes are kept;
  // I420 chroma rows are 38 apart and 33 are kept.
  const int e = f.width, vw = e - f.crop_right, vh = f.height;
  std::vector<uint8_t> out;
  auto rows = [&](const uint8_t* p, size_t pitch, size_t bytes, int n) {
    for (int r = 0; r < n; ++r) out.insert(out.end(), p + r * pitch, p + r * pitch + bytes);
  };
  const uint8_t* p = d->payload;
  const size_t luma = static_cast<size_t>(e) * vh;
  switch (d->sub_type) {
    case VELA_VIDEO_I420:
    case VELA_VIDEO_YV12:
      rows(p, e, vw, vh);
      rows(p + luma, e / 2, vw / 2, vh / 2);
      rows(p + luma * 5 / 4, e / 2, vw / 2, vh / 2);
      break;
    case VELA_VIDEO_NV12:
    case VELA_VIDEO_NV21:
      rows(p, e, vw, vh);
      // The two chroma components alternate in one plane, so a row has vw bytes, and there are
      // half as many rows.
      rows(p + luma, e, vw, vh / 2);
      break;
    default: {
      const int bpp = vela_video_bytes_per_pixel_x2(d->sub_type) / 2;
      rows(p, size_t(e) * bpp, size_t(vw) * bpp, vh);
    }
  }
  return out;
}

// Between two host layouts the converter goes in one pass (through the input's
// or the output's planes, or in strips of rows); it gives the bytes of the
// way through a whole layout-0 frame. Heights end inside and on a strip, odd
// crops, both row pairings, a wider line width.
TEST_P(RoundTrip, OnePassGivesTheBytesOfTheWayThroughLayout0) {
  std::mt19937 rng(14);
  const Shape kShapes[] = {{18, 18, {}, false},           {34, 34, {1, 3, 3, 1}, true},
                           {350, 52, {2, 1, 0, 1}, true}, {66, 32, {0, 2, 2, 0}, false},
                           {16, 50, {3, 0, 1, 2}, true},  {1366, 16, {}, false}};
  for (const Shape& s : kShapes) {
    for (int from = VELA_VIDEO_I420; from <= VELA_VIDEO_RGB565; ++from) {
      const vela_frame_info info = make_info(s.vw, s.vh, s.crops, s.interlaced);
      HostFrame h = host_frame(m_, from, info, &rng);
      vela_data* mid = nullptr;
      // Not forced: a view shows the same pixels as a copy would, and mid only serves as the
      // source of the expected result.
      ASSERT_EQ(convert(0, 0, 0, h.d, &mid), VFMT_OK);
      for (int to = VELA_VIDEO_I420; to <= VELA_VIDEO_RGB565; ++to) {
        // Equal layouts are left out because the converter can hand such a frame on as it is
        // instead of converting it.
        if (to == from) continue;
        for (int line_width : {0, s.vw + 10}) {
          vela_data *want = nullptr, *got = nullptr;
          // The expected frame comes from mid and the tested one straight from the host frame,
          // with the same target and line width, so info words, length and time stamp must agree
          // as well as the pixels.
          ASSERT_EQ(convert(to, line_width, 0, mid, &want), VFMT_OK);
          ASSERT_EQ(convert(to, line_width, 0, h.d, &got), VFMT_OK);
          const std::string where = std::to_string(from) + " -> " + std::to_string(to) + " " +
                                    shape_text(s) + " pitch " + std::to_string(line_width);
          EXPECT_EQ(std::memcmp(got->info, want->info, sizeof(vela_frame_info)), 0) << where;
          EXPECT_EQ(got->payload_len, want->payload_len) << where;
          EXPECT_EQ(got->time_stamp, want->time_stamp) << where;
          // Compares visible bytes only, as the padding of the wider rows is never written and may
          // differ between the two buffers.
          EXPECT_EQ(visible_host(got), visible_host(want)) << where;
          vela_release_data(want);
          vela_release_data(got);
        }
      }
      vela_release_data(mid);
      vela_release_data(h.d);
    }
  }
}

// The SSSE3 level includes the SSE2 flag, so its table is filled with both sets allowed.
INSTANTIATE_TEST_SUITE_P(Kernels, RoundTrip,
                         ::testing::Values(0u, uint32_t{VELA_CPU_SSE2},
                                           uint32_t{VELA_CPU_SSE2 | VELA_CPU_SSSE3}),
                         [](const auto& i) {
                           // SSSE3 is tested first because that value also contains SSE2; the
                           // other order would name two instances Sse2, and test names must be
                           // unique.
                           return i.param & VELA_CPU_SSSE3 ? "Ssse3"
                                  : i.param                ? "Sse2"
                                                           : "Reference";
                         });

}  // namespace
