// Black-box tests of the scaler through the public interface: the direct
// functions on an instance, and "video.scale" in a graph.
#include "vela/vscale.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "vela/vela.h"

namespace {

// Runs the scaler at two levels: direct calls on a context made by vscale_create, and the
// registered "video.scale" type through its input and output calls. Tables of frame specs feed
// make_frame, which builds a reference-counted frame with a known picture, and view_of reads the
// result back. The fixture supplies a module with the type registered and a task queue, but no
// worker thread, so queued frames wait until the test pulls them. Reference counts are part of
// what is checked, so a test has to release each frame it makes and each output it pulls.
struct frame_spec {
  int width, height;  // buffer size
  int crop_left, crop_top, crop_right, crop_bottom;
  int y_stride, uv_stride;  // 0: width, width / 2
};

struct planes_view {
  vela_frame_info info;
  vela_yuv420_planes hdr;
};

// Copies the two headers out of the data, but the plane pointers in the copy still point into the
// payload of `d`. The view is therefore usable only while the caller holds its reference to `d`.
planes_view view_of(const vela_data* d) {
  planes_view v;
  std::memcpy(&v.info, d->info, sizeof v.info);
  std::memcpy(&v.hdr, d->payload, sizeof v.hdr);
  return v;
}

// A layout-0 frame with its own planes. Visible samples get `inside` values
// (luma, u, v), the cropped border `border`.
vela_data* make_frame(vela_module* m, const frame_spec& s, const uint8_t inside[3] = nullptr,
                      uint8_t border = 0) {
  // A stride of 0 means tightly packed: a width of 640 gives 640 for luma and 320 for chroma.
  // Explicit strides may also be smaller than the row, which the refusal cases use.
  const int ys = s.y_stride ? s.y_stride : s.width;
  const int uvs = s.uv_stride ? s.uv_stride : s.width / 2;
  // The cast comes before the multiplication, so the plane size is computed in size_t and not in
  // int.
  const size_t luma = static_cast<size_t>(ys) * s.height;
  const size_t chroma = static_cast<size_t>(uvs) * (s.height / 2);
  // The first 64 payload bytes are kept for the plane header, and the three planes follow back to
  // back. A packed 640x360 frame needs 64 + 230400 + 2 * 57600 = 345664 bytes.
  vela_data* d =
      vela_create_data(m, sizeof(vela_frame_info), 0, static_cast<int>(64 + luma + 2 * chroma));
  if (!d) return nullptr;
  d->type = VELA_DATA_VIDEO;
  d->sub_type = VELA_VIDEO_YUV420;
  d->time_stamp = 123456;
  vela_frame_info fi{};
  // These marks and the two order counts below are non-zero and mostly differ from each other, so
  // an output frame that lost or swapped them fails the Geometry checks.
  fi.ref_mark = 2;
  fi.ref_select = 3;
  fi.width = s.width;
  fi.height = s.height;
  fi.interlaced = 0;
  fi.crop_left = s.crop_left;
  fi.crop_top = s.crop_top;
  fi.crop_right = s.crop_right;
  fi.crop_bottom = s.crop_bottom;
  fi.poc_top = 40;
  fi.poc_bottom = 41;
  std::memcpy(d->info, &fi, sizeof fi);
  vela_yuv420_planes h;
  h.y_stride = ys;
  h.uv_stride = uvs;
  h.y = d->payload + 64;
  h.u = h.y + luma;
  h.v = h.u + chroma;
  std::memcpy(d->payload, &h, sizeof h);
  const uint8_t def[3] = {100, 60, 200};
  const uint8_t* in = inside ? inside : def;
  // The loop runs to the stride, not the width, so padding bytes behind each row are written too.
  // They fail the `x < s.width - s.crop_right` test and get the border value, which makes a read
  // past the row visible.
  for (int y = 0; y < s.height; ++y)
    for (int x = 0; x < ys; ++x) {
      const bool vis = x >= s.crop_left && x < s.width - s.crop_right && y >= s.crop_top &&
                       y < s.height - s.crop_bottom;
      h.y[static_cast<size_t>(y) * ys + x] = vis ? in[0] : border;
    }
  for (int y = 0; y < s.height / 2; ++y)
    for (int x = 0; x < uvs; ++x) {
      // Chroma limits are the luma limits halved. With width 660, crop_left 6 and crop_right 14,
      // visible chroma columns run from 3 to 322, which is 320 samples for 640 luma columns.
      const bool vis = x >= s.crop_left / 2 && x < (s.width - s.crop_right) / 2 &&
                       y >= s.crop_top / 2 && y < (s.height - s.crop_bottom) / 2;
      h.u[static_cast<size_t>(y) * uvs + x] = vis ? in[1] : border;
      h.v[static_cast<size_t>(y) * uvs + x] = vis ? in[2] : border;
    }
  return d;
}

class ScalerTest : public ::testing::Test {
 protected:
  // The type must be registered before make_inst can create "video.scale" by name. The fatal
  // assertions keep the test body from running on a half-built fixture.
  void SetUp() override {
    m_ = vela_create_module(nullptr, nullptr);
    ASSERT_NE(m_, nullptr);
    ASSERT_EQ(vscale_module_init(m_), 0);
    q_ = vela_create_task_queue(m_, nullptr, nullptr);
    ASSERT_NE(q_, nullptr);
  }
  // GoogleTest calls this even after a fatal failure in SetUp, hence the null check.
  void TearDown() override {
    if (m_) vela_destroy_module(m_);
  }

  // Returns null when the runtime or the module refuses the parameters, which some tests expect.
  // The parameter set is released here in both outcomes, so callers own nothing but the instance.
  // With `sync` false the instance is created by the plain call, which the queue test uses to let
  // inputs pile up.
  vela_inst* make_inst(int width, int height, int force_copy, bool sync = true) {
    vela_params* p = vela_create_params(m_);
    vela_set_param_int(p, "vscale.width", width);
    vela_set_param_int(p, "vscale.height", height);
    vela_set_param_int(p, "vscale.force_copy", force_copy);
    vela_inst* inst =
        sync ? vela_create_inst_sync("video.scale", q_, p) : vela_create_inst("video.scale", q_, p);
    vela_release_params(p);
    return inst;
  }

  vela_module* m_ = nullptr;
  vela_task_queue* q_ = nullptr;
};

// ---------------------------------------------------------------- geometry
struct geometry_case {
  // Becomes the suffix of the generated test name, so it must be unique in its table and hold only
  // letters, digits and underscores.
  const char* name;
  frame_spec in;
  int ctx_w, ctx_h, force_copy;
  // True where the scaler is expected to hand back the input itself with one more reference, and
  // not a new frame.
  bool same_buffer;
  // Expected output words. Buffer sizes are the requested sizes rounded up to a multiple of 16,
  // and the crops hold the difference: 226 becomes 240 with crop_right 14, and 130 becomes 144
  // with crop_bottom 14.
  int width, height, crop_right, crop_bottom, y_stride, uv_stride;
};

// What counts as the same size is the visible area, not the buffer: 640x368 with crop_bottom 8
// shows 640x360 and passes through, while 656x376 with crops 8, 4, 8, 12 also shows 640x360 but is
// copied because force_copy is 1.
const geometry_case kGeometry[] = {
    {"HalfOf720p", {1280, 720, 0, 0, 0, 0, 0, 0}, 640, 360, 0, false, 640, 368, 0, 8, 640, 320},
    {"SameSizePassesThrough",
     {640, 368, 0, 0, 0, 8, 0, 0},
     640,
     360,
     0,
     true,
     640,
     368,
     0,
     8,
     640,
     320},
    {"SameSizeForcedCopy",
     {656, 376, 8, 4, 8, 12, 0, 0},
     640,
     360,
     1,
     false,
     640,
     368,
     0,
     8,
     640,
     320},
    {"OddPaddingBothWays",
     {352, 288, 0, 0, 0, 0, 0, 0},
     226,
     130,
     0,
     false,
     240,
     144,
     14,
     14,
     240,
     120},
    {"UpToMaximum", {16, 16, 0, 0, 0, 0, 0, 0}, 4096, 4096, 0, false, 4096, 4096, 0, 0, 4096, 2048},
    {"DownToMinimum", {4096, 4096, 0, 0, 0, 0, 0, 0}, 16, 16, 0, false, 16, 16, 0, 0, 16, 8},
    {"WideStrideInput",
     {320, 240, 0, 0, 0, 0, 400, 208},
     176,
     144,
     0,
     false,
     176,
     144,
     0,
     0,
     176,
     88},
};

class Geometry : public ScalerTest, public ::testing::WithParamInterface<geometry_case> {};

TEST_P(Geometry, OutputFrameIsPaddedAndKeepsInfoWords) {
  const geometry_case& c = GetParam();
  // The instance gets force_copy 0 whatever the case says; the value under test is the one given
  // to vscale_create below.
  vela_inst* inst = make_inst(c.ctx_w, c.ctx_h, 0);
  ASSERT_NE(inst, nullptr);
  vscale_ctx* ctx = nullptr;
  ASSERT_EQ(vscale_create(inst, c.ctx_w, c.ctx_h, c.force_copy, &ctx), 0);
  vela_data* in = make_frame(m_, c.in);
  ASSERT_NE(in, nullptr);
  vela_data* out = nullptr;
  ASSERT_EQ(vscale_scale(ctx, in, &out), 0);
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(out == in, c.same_buffer);
  // A passed-through frame is one object with two references, so releasing both `out` and `in` at
  // the end is right in either case.
  EXPECT_EQ(in->ref_count, c.same_buffer ? 2 : 1);
  const planes_view v = view_of(out);
  EXPECT_EQ(out->type, VELA_DATA_VIDEO);
  EXPECT_EQ(out->sub_type, VELA_VIDEO_YUV420);
  EXPECT_EQ(out->time_stamp, 123456u);
  EXPECT_EQ(v.info.width, c.width);
  EXPECT_EQ(v.info.height, c.height);
  EXPECT_EQ(v.info.crop_right, c.crop_right);
  EXPECT_EQ(v.info.crop_bottom, c.crop_bottom);
  EXPECT_EQ(v.hdr.y_stride, c.y_stride);
  EXPECT_EQ(v.hdr.uv_stride, c.uv_stride);
  EXPECT_EQ(v.info.ref_mark, 2);
  EXPECT_EQ(v.info.ref_select, 3);
  EXPECT_EQ(v.info.poc_top, 40);
  EXPECT_EQ(v.info.poc_bottom, 41);
  // A passed-through frame keeps its own layout, so the rules for fresh output frames apply to
  // copies alone.
  if (!c.same_buffer) {
    EXPECT_EQ(v.info.crop_left, 0);
    EXPECT_EQ(v.info.crop_top, 0);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(v.hdr.y) % 16, 0u);
    const size_t luma = static_cast<size_t>(c.width) * c.height;
    // The planes must follow each other without gaps. For HalfOf720p luma takes 640 * 368 = 235520
    // bytes and each chroma plane a quarter of that, 58880.
    EXPECT_EQ(v.hdr.u, v.hdr.y + luma);
    EXPECT_EQ(v.hdr.v, v.hdr.y + luma + luma / 4);
    // Measured from the start of the payload to the end of the V plane, so the header and any
    // alignment gap before the luma plane are counted as well.
    EXPECT_GE(static_cast<size_t>(out->payload_len),
              static_cast<size_t>(v.hdr.v - out->payload) + luma / 4);
  }
  vela_release_data(out);
  vela_release_data(in);
  vscale_destroy(ctx);
}

INSTANTIATE_TEST_SUITE_P(Frames, Geometry, ::testing::ValuesIn(kGeometry),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------- content
struct crop_case {
  const char* name;
  frame_spec in;
  int ctx_w, ctx_h;
  int force_copy;
};

// The visible picture is constant and the cropped border differs: a wrong
// origin, a wrong chroma offset or a read past the visible rows shows as a
// border value in the output, whatever the filter.
const crop_case kCrops[] = {
    {"NoCrop", {640, 480, 0, 0, 0, 0, 0, 0}, 320, 240, 0},
    {"LeftTop", {672, 400, 32, 40, 0, 0, 0, 0}, 320, 180, 0},
    {"AllSides", {720, 576, 40, 16, 40, 16, 0, 0}, 1280, 720, 0},
    {"OddChromaOffsetSameSize", {660, 380, 6, 10, 14, 10, 704, 0}, 640, 360, 1},
    {"WideStrides", {400, 300, 20, 10, 20, 10, 512, 320}, 100, 100, 0},
    {"MaximumToMinimum", {4112, 4112, 8, 10, 8, 6, 0, 0}, 16, 16, 0},
    {"MinimumToMaximum", {32, 32, 8, 8, 8, 8, 0, 0}, 4096, 4096, 0},
    {"OddRatioDown", {1920, 1080, 2, 2, 0, 0, 0, 0}, 642, 362, 0},
    {"OddRatioUp", {176, 144, 0, 0, 2, 0, 0, 0}, 1918, 1078, 0},
    {"TallToWide", {64, 2048, 0, 0, 0, 0, 0, 0}, 2048, 64, 0},
};

class Content : public ScalerTest, public ::testing::WithParamInterface<crop_case> {};

TEST_P(Content, OnlyVisibleSamplesReachTheOutput) {
  const crop_case& c = GetParam();
  vela_inst* inst = make_inst(c.ctx_w, c.ctx_h, c.force_copy);
  ASSERT_NE(inst, nullptr);
  vscale_ctx* ctx = nullptr;
  ASSERT_EQ(vscale_create(inst, c.ctx_w, c.ctx_h, c.force_copy, &ctx), 0);
  // The three plane values and the border value 250 all differ, so swapped chroma planes are
  // caught as well as border samples.
  const uint8_t inside[3] = {77, 140, 33};
  vela_data* in = make_frame(m_, c.in, inside, 250);
  vela_data* out = nullptr;
  ASSERT_EQ(vscale_scale(ctx, in, &out), 0);
  const planes_view v = view_of(out);
  // Covers the requested size and leaves out the padding: for 320x180 the rows from 180 on are not
  // compared. Indexing starts at the plane origin, which holds because each case yields a new
  // frame with zero left and top crops; the same-size case needs force_copy 1 for that.
  for (int y = 0; y < c.ctx_h; ++y)
    for (int x = 0; x < c.ctx_w; ++x)
      ASSERT_EQ(v.hdr.y[static_cast<size_t>(y) * v.hdr.y_stride + x], inside[0]) << x << "," << y;
  for (int y = 0; y < c.ctx_h / 2; ++y)
    for (int x = 0; x < c.ctx_w / 2; ++x) {
      ASSERT_EQ(v.hdr.u[static_cast<size_t>(y) * v.hdr.uv_stride + x], inside[1]) << x << "," << y;
      ASSERT_EQ(v.hdr.v[static_cast<size_t>(y) * v.hdr.uv_stride + x], inside[2]) << x << "," << y;
    }
  vela_release_data(out);
  vela_release_data(in);
  vscale_destroy(ctx);
}

INSTANTIATE_TEST_SUITE_P(Frames, Content, ::testing::ValuesIn(kCrops),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------- refusals
enum class tweak { none, layout1, h264, short_info, short_payload, after_build };

// One frame to refuse: `in` gives its size, strides and crops, `how` names a further change made
// after it is built, and `code` is the local error expected from the direct call.
struct refusal_case {
  const char* name;
  frame_spec in;
  tweak how;
  int code;
};

// Most cases break one rule and keep the others. VisibleWidth17 is 18 - 1, odd but in range;
// VisibleWidth14 is even but below 16; OddBufferWidth shows an allowed 32 columns in a buffer of
// 33; NegativeCrop still shows 640 columns because -16 and 16 cancel.
const refusal_case kRefusals[] = {
    {"LayoutOneIsWrongType", {640, 360, 0, 0, 0, 0, 0, 0}, tweak::layout1, VSCALE_ERR_DATA_TYPE},
    {"StreamDataIsWrongType", {640, 360, 0, 0, 0, 0, 0, 0}, tweak::h264, VSCALE_ERR_DATA_TYPE},
    {"VisibleWidth17", {18, 32, 0, 0, 1, 0, 0, 0}, tweak::none, VSCALE_ERR_DATA},
    {"VisibleWidth14", {16, 32, 0, 0, 2, 0, 0, 0}, tweak::none, VSCALE_ERR_DATA},
    {"VisibleHeight4098", {32, 4098, 0, 0, 0, 0, 0, 0}, tweak::none, VSCALE_ERR_DATA},
    {"OddBufferWidth", {33, 32, 0, 0, 1, 0, 0, 0}, tweak::none, VSCALE_ERR_DATA},
    {"NegativeCrop", {640, 360, -16, 0, 16, 0, 0, 0}, tweak::none, VSCALE_ERR_DATA},
    {"LumaStrideBelowRow", {640, 360, 0, 0, 0, 0, 600, 320}, tweak::none, VSCALE_ERR_DATA},
    {"ChromaStrideBelowRow", {640, 360, 0, 0, 0, 0, 640, 300}, tweak::none, VSCALE_ERR_DATA},
    // Strides hold the visible width but not the crop in front of it.
    {"CropLeftPastLumaStride", {704, 360, 64, 0, 0, 0, 640, 352}, tweak::none, VSCALE_ERR_DATA},
    {"CropLeftPastChromaStride", {704, 360, 64, 0, 0, 0, 704, 320}, tweak::none, VSCALE_ERR_DATA},
    {"InfoAreaTooSmall", {640, 360, 0, 0, 0, 0, 0, 0}, tweak::short_info, VSCALE_ERR_DATA},
    {"PayloadShorterThanHeader",
     {640, 360, 0, 0, 0, 0, 0, 0},
     tweak::short_payload,
     VSCALE_ERR_DATA},
    // Same visible size as the frame the scalers were built for, so no
    // rebuild runs: the crops alone would move reads out of the planes.
    {"CropShiftedPastRightEdge",
     {640, 360, 48, 0, -48, 0, 0, 0},
     tweak::after_build,
     VSCALE_ERR_DATA},
    {"CropShiftedPastBottom", {640, 360, 0, 40, 0, -40, 0, 0}, tweak::after_build, VSCALE_ERR_DATA},
};

class Refusal : public ScalerTest, public ::testing::WithParamInterface<refusal_case> {};

// Sends the same bad frame through the direct call and then through the module's input call. Both
// must refuse it, and neither may change the frame information or keep a reference.
TEST_P(Refusal, HostileFrameIsRefusedUntouched) {
  const refusal_case& c = GetParam();
  vela_inst* inst = make_inst(320, 180, 0);
  ASSERT_NE(inst, nullptr);
  vscale_ctx* ctx = nullptr;
  ASSERT_EQ(vscale_create(inst, 320, 180, 0, &ctx), 0);
  // Scaling a good 640x360 frame first leaves the context set up for that visible size. The
  // shifted frames have the same size, as in 640 - 48 + 48 = 640, so the check on crops has to
  // work without a size change to trigger it.
  if (c.how == tweak::after_build) {
    vela_data* good = make_frame(m_, {640, 360, 0, 0, 0, 0, 0, 0});
    vela_data* out = nullptr;
    ASSERT_EQ(vscale_scale(ctx, good, &out), 0);
    vela_release_data(out);
    vela_release_data(good);
  }
  frame_spec s = c.in;
  // Plane memory for the frame even where its words are hostile.
  frame_spec alloc = s;
  // The crops are cleared for building and written into the finished frame below. The strides stay
  // as the case gives them, so the planes match what the header says.
  alloc.crop_left = alloc.crop_top = alloc.crop_right = alloc.crop_bottom = 0;
  vela_data* in = make_frame(m_, alloc);
  ASSERT_NE(in, nullptr);
  auto* fi = static_cast<vela_frame_info*>(in->info);
  fi->crop_left = s.crop_left;
  fi->crop_top = s.crop_top;
  fi->crop_right = s.crop_right;
  fi->crop_bottom = s.crop_bottom;
  // Type and size fields are changed after allocation, so the memory behind the frame stays
  // full-sized while the frame claims something else.
  switch (c.how) {
    case tweak::layout1:
      in->sub_type = VELA_VIDEO_I420;
      break;
    case tweak::h264:
      in->type = VELA_DATA_H264;
      break;
    case tweak::short_info:
      in->info_size = 40;
      break;
    case tweak::short_payload:
      in->payload_len = 8;
      break;
    // `none` and `after_build` need no further change; their crops or strides are already wrong.
    default:
      break;
  }
  // Taken after the changes above, so the comparison below shows only what the scaler itself
  // wrote.
  const vela_frame_info before = *fi;
  // A marker that is neither null nor a real frame. It shows that a refused call leaves `*out`
  // alone; a call that stored null would fail the check. It must not be dereferenced or released.
  vela_data* out = reinterpret_cast<vela_data*>(uintptr_t{1});
  EXPECT_EQ(vscale_scale(ctx, in, &out), c.code);
  EXPECT_EQ(out, reinterpret_cast<vela_data*>(uintptr_t{1}));
  EXPECT_EQ(std::memcmp(&before, fi, sizeof before), 0);
  // The module's input call refuses the same frame with the same code, moved
  // into the type's band, and keeps no reference.
  EXPECT_EQ(vela_chl_iput_data(inst, nullptr, in), c.code + 1000000 - 2000000);
  EXPECT_EQ(in->ref_count, 1);
  // Nothing was queued by the refused input call, so there is nothing to pull.
  EXPECT_EQ(vela_chl_sync_oput_data(inst, nullptr), nullptr);
  // Puts back the size the info area was created with before the last reference goes.
  in->info_size = sizeof(vela_frame_info);
  vela_release_data(in);
  vscale_destroy(ctx);
}

INSTANTIATE_TEST_SUITE_P(Frames, Refusal, ::testing::ValuesIn(kRefusals),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------- create
TEST_F(ScalerTest, CreateRefusesSizesOutsideTheRules) {
  // The instance has an accepted size of its own, so each result below depends only on the sizes
  // passed to vscale_create. The table covers both sides of the limits: 16 and 4096 are accepted,
  // while 15, 641, 4098, 4112, zero and a negative width are refused.
  vela_inst* inst = make_inst(640, 360, 0);
  ASSERT_NE(inst, nullptr);
  const struct {
    int w, h, code;
  } cases[] = {
      {4098, 360, VSCALE_ERR_PARAMS},
      {15, 360, VSCALE_ERR_PARAMS},
      {641, 360, VSCALE_ERR_PARAMS},
      {640, 0, VSCALE_ERR_PARAMS},
      {-16, 360, VSCALE_ERR_PARAMS},
      {640, 4112, VSCALE_ERR_PARAMS},
      {16, 16, 0},
      {4096, 4096, 0},
  };
  for (const auto& c : cases) {
    vscale_ctx* ctx = nullptr;
    EXPECT_EQ(vscale_create(inst, c.w, c.h, 0, &ctx), c.code) << c.w << "x" << c.h;
    EXPECT_EQ(ctx != nullptr, c.code == 0) << c.w << "x" << c.h;
    // Also runs for the refused sizes, where `ctx` is still null, so vscale_destroy has to accept
    // null.
    vscale_destroy(ctx);
  }
  // Here the instance and the result pointer are both null while the size is valid, so the handle
  // error is the one to come back.
  EXPECT_EQ(vscale_create(nullptr, 640, 360, 0, nullptr), VSCALE_ERR_HANDLE);
  vela_data* out = nullptr;
  EXPECT_EQ(vscale_scale(nullptr, nullptr, &out), VSCALE_ERR_HANDLE);
}

// Instance creation re-bases the module's code; the runtime's text lookup
// maps it back to the module's own text.
TEST_F(ScalerTest, ModuleErrorsCarryTheirTexts) {
  EXPECT_EQ(make_inst(15, 360, 0), nullptr);
  // A failed creation returns just null; the code has to be fetched from the module, and before
  // another failing call replaces it.
  const int code = vela_get_last_err(m_);
  EXPECT_NE(code, VSCALE_ERR_PARAMS);  // re-based into the type's band
  EXPECT_STREQ(vela_get_err_desc(m_, code), "vscale: invalid parameters error.");
  vela_params* p = vela_create_params(m_);
  EXPECT_EQ(vela_create_inst_sync("video.scale", q_, p), nullptr);  // size keys are required
  vela_release_params(p);
  EXPECT_STREQ(vela_get_err_desc(m_, vela_get_last_err(m_)), "vscale: invalid parameters error.");
}

// The type registered first gets error base 2,000,000: its local code c
// reaches the host as c + 1,000,000 - 2,000,000.
TEST_F(ScalerTest, ErrorTextsOfEveryCode) {
  // The last two rows are codes without a text of their own. After the shift, -1999995 is looked
  // up as -2999995 and -1000000 as -2000000, and both must give the fallback text.
  const struct {
    int local;
    const char* text;
  } cases[] = {
      {VSCALE_ERR_NO_MEMORY, "vscale: insufficient memory error."},
      {VSCALE_ERR_DATA_TYPE, "vscale: invalid data type error."},
      {VSCALE_ERR_PARAMS, "vscale: invalid parameters error."},
      {VSCALE_ERR_DATA, "vscale: invalid data error."},
      {-1999995, "vscale: unknown error."},
      {-1000000, "vscale: unknown error."},
  };
  for (const auto& c : cases)
    EXPECT_STREQ(vela_get_err_desc(m_, c.local + 1000000 - 2000000), c.text) << c.local;
}

// ---------------------------------------------------------------- module
vela_data* pull(vela_inst* inst) {
  return vela_chl_sync_oput_data(inst, nullptr);
}

// One instance goes through a refused input, a good one, an accepted size change and a refused
// one. `big` stays owned by the test, so the same frame can be pushed three times and each output
// size depends on the instance's settings alone.
TEST_F(ScalerTest, ModuleScalesRefusesBadInputAndFollowsModify) {
  vela_inst* inst = make_inst(640, 360, 0);
  ASSERT_NE(inst, nullptr);
  vela_data* big = make_frame(m_, {1280, 720, 0, 0, 0, 0, 0, 0});
  vela_data* bad = make_frame(m_, {1280, 720, 0, 0, 0, 0, 0, 0});
  bad->sub_type = VELA_VIDEO_I420;
  EXPECT_STREQ(vela_get_err_desc(m_, vela_chl_iput_data(inst, nullptr, bad)),
               "vscale: invalid data type error.");
  EXPECT_EQ(bad->ref_count, 1);
  EXPECT_EQ(vela_chl_iput_data(inst, nullptr, big), 0);
  vela_data* out = pull(inst);
  ASSERT_NE(out, nullptr);
  planes_view v = view_of(out);
  EXPECT_EQ(v.info.width, 640);
  EXPECT_EQ(v.info.height, 368);
  EXPECT_EQ(v.info.crop_bottom, 8);
  vela_release_data(out);
  // One input gives one output, and the refused frame left nothing in the queue.
  EXPECT_EQ(pull(inst), nullptr);

  vela_params* p = vela_create_params(m_);
  vela_set_param_int(p, "vscale.width", 320);
  vela_set_param_int(p, "vscale.height", 180);
  EXPECT_EQ(vela_modify_inst(inst, p), 0);
  EXPECT_EQ(vela_chl_iput_data(inst, nullptr, big), 0);
  out = pull(inst);
  ASSERT_NE(out, nullptr);
  v = view_of(out);
  EXPECT_EQ(v.info.width, 320);
  // 180 rounds up to 192, so 12 rows are cropped at the bottom.
  EXPECT_EQ(v.info.height, 192);
  EXPECT_EQ(v.info.crop_bottom, 12);
  EXPECT_EQ(v.hdr.y_stride, 320);
  vela_release_data(out);

  // A refused modify changes nothing.
  vela_set_param_int(p, "vscale.width", 321);
  // The set still holds height 180, so the odd width 321 alone causes the refusal. The output
  // width of 320 further down shows that the earlier setting is still in force.
  EXPECT_NE(vela_modify_inst(inst, p), 0);
  EXPECT_STREQ(vela_get_err_desc(m_, vela_get_last_err(m_)), "vscale: invalid parameters error.");
  EXPECT_EQ(vela_chl_iput_data(inst, nullptr, big), 0);
  out = pull(inst);
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(view_of(out).info.width, 320);
  vela_release_data(out);
  vela_release_params(p);
  vela_release_data(bad);
  vela_release_data(big);
}

// A queued frame that fails only when it is scaled (here: no memory for the
// plane scalers, the only large blocks the run asks for) is dropped and
// counted; the next one is scaled.
std::atomic<bool> g_refuse_memory{false};
// Stands in for the module's allocator. Requests below 65536 bytes still succeed while the flag is
// set, so small bookkeeping blocks do not fail first.
void* refusing_alloc(size_t size) {
  return g_refuse_memory.load() && size >= 65536 ? nullptr : std::malloc(size);
}

// Builds its own module instead of using the fixture because the allocator has to be given at
// module creation.
TEST(ScalerDrops, FailureAfterTheInputCallIsDroppedAndCounted) {
  vela_module* m = vela_create_module(refusing_alloc, std::free);
  ASSERT_EQ(vscale_module_init(m), 0);
  vela_task_queue* q = vela_create_task_queue(m, nullptr, nullptr);
  vela_params* p = vela_create_params(m);
  vela_set_param_int(p, VSCALE_KEY_WIDTH, 320);
  vela_set_param_int(p, VSCALE_KEY_HEIGHT, 180);
  vela_inst* inst = vela_create_inst_sync("video.scale", q, p);
  vela_release_params(p);
  ASSERT_NE(inst, nullptr);
  // Starts at a value the counter cannot have yet, so a call that returns 0 without writing the
  // result is noticed.
  uint64_t dropped = 99;
  ASSERT_EQ(vscale_get_dropped(inst, &dropped), 0);
  EXPECT_EQ(dropped, 0u);
  vela_data* in = make_frame(m, {640, 360, 0, 0, 0, 0, 0, 0});
  ASSERT_EQ(vela_chl_iput_data(inst, nullptr, in), 0);
  // The flag covers the pull alone. The input frame is allocated and queued before it, and it is
  // cleared before the next call so that the retry can get its memory.
  g_refuse_memory = true;
  vela_data* out = vela_chl_sync_oput_data(inst, nullptr);
  g_refuse_memory = false;
  EXPECT_EQ(out, nullptr);
  ASSERT_EQ(vscale_get_dropped(inst, &dropped), 0);
  EXPECT_EQ(dropped, 1u);
  EXPECT_EQ(in->ref_count, 1) << "the dropped frame was released";
  // The same frame is sent again: the failed attempt must not leave the instance unable to scale,
  // and the count must stay at 1 after this success.
  ASSERT_EQ(vela_chl_iput_data(inst, nullptr, in), 0);
  out = vela_chl_sync_oput_data(inst, nullptr);
  ASSERT_NE(out, nullptr);
  vela_release_data(out);
  ASSERT_EQ(vscale_get_dropped(inst, &dropped), 0);
  EXPECT_EQ(dropped, 1u);
  EXPECT_EQ(vscale_get_dropped(nullptr, &dropped), VSCALE_ERR_HANDLE);
  EXPECT_EQ(vscale_get_dropped(inst, nullptr), VSCALE_ERR_HANDLE);
  vela_release_data(in);
  vela_destroy_module(m);
}

// The input shows 640x360, since 368 - 8 = 360, which is the requested size. Force_copy is then
// the one thing that decides between the input itself and a new frame.
TEST_F(ScalerTest, ModuleForceCopyDecidesBetweenSameBufferAndCopy) {
  for (int force : {0, 1}) {
    vela_inst* inst = make_inst(640, 360, force);
    ASSERT_NE(inst, nullptr);
    vela_data* in = make_frame(m_, {640, 368, 0, 0, 0, 8, 0, 0});
    EXPECT_EQ(vela_chl_iput_data(inst, nullptr, in), 0);
    vela_data* out = pull(inst);
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(out == in, force == 0) << "force_copy " << force;
    vela_release_data(out);
    vela_release_data(in);
    vela_destroy_inst(inst);
  }
}

// With no worker and nobody pulling, inputs stay queued: busy from five, the
// input call refuses the 129th without taking a reference.
TEST_F(ScalerTest, ModuleQueueIsBusyAtFiveAndFullAt128) {
  vela_inst* inst = make_inst(320, 180, 0, false);
  ASSERT_NE(inst, nullptr);
  vela_data* in = make_frame(m_, {640, 360, 0, 0, 0, 0, 0, 0});
  for (int i = 0; i < 128; ++i) {
    // At this point `i` frames are queued, so the answer is 0 for 0 to 4 and 1 from 5 on. Busy is
    // advice to the host: the input call still accepts frames up to the 128th.
    EXPECT_EQ(vela_chl_iput_data_ready(inst, nullptr, 0), i >= 5 ? 1 : 0) << i;
    ASSERT_EQ(vela_chl_iput_data(inst, nullptr, in), 0) << i;
  }
  // The same frame is queued 128 times, and each entry holds a reference beside the test's own:
  // 128 + 1 = 129.
  EXPECT_EQ(in->ref_count, 129);
  EXPECT_EQ(vela_chl_iput_data(inst, nullptr, in), -1);
  EXPECT_EQ(in->ref_count, 129);
  EXPECT_EQ(vela_destroy_inst(inst), 0);  // releases the queued references
  EXPECT_EQ(in->ref_count, 1);
  vela_release_data(in);
}

}  // namespace
