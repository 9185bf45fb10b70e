// White-box tests of the scaler context: the rebuild test, failure paths of a
// rebuild, and the table ladder.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "modules/video/vscale.h"
#include "runtime/runtime.h"
#include "tests/support/test_support.h"

namespace {

// A layout-0 frame whose visible sample values depend only on the visible
// position, so two frames with different strides or crops carry the same
// picture.
vela_data* make_frame(vela_module* m, int vw, int vh, int y_stride, int uv_stride,
                      int crop_left = 0, int crop_top = 0) {
  // Only the left and top crops enlarge the frame; the right and bottom ones stay zero from the
  // value-initialised info. With crops 32 and 20, a 640x360 picture sits in a 672x380 frame, so
  // the strides passed in must be at least 672 and 336.
  const int width = vw + crop_left, height = vh + crop_top;
  const size_t luma = static_cast<size_t>(y_stride) * height;
  const size_t chroma = static_cast<size_t>(uv_stride) * (height / 2);
  // The payload starts with 64 bytes that hold the plane descriptor, followed by Y, U and V back
  // to back. The descriptor's pointers are absolute addresses into this same payload.
  vela_data* d =
      vela_create_data(m, sizeof(vela_frame_info), 0, static_cast<int>(64 + luma + 2 * chroma));
  if (!d) return nullptr;
  d->type = VELA_DATA_VIDEO;
  d->sub_type = VELA_VIDEO_YUV420;
  vela_frame_info fi{};
  fi.width = width;
  fi.height = height;
  fi.crop_left = crop_left;
  fi.crop_top = crop_top;
  std::memcpy(d->info, &fi, sizeof fi);
  vela_yuv420_planes h{y_stride, uv_stride, d->payload + 64, nullptr, nullptr};
  h.u = h.y + luma;
  h.v = h.u + chroma;
  std::memcpy(d->payload, &h, sizeof h);
  // Crop margins and stride padding keep 0xee, so a scaler that steps rows by an old stride picks
  // up foreign bytes and its output no longer equals the base picture.
  std::memset(h.y, 0xee, luma + 2 * chroma);
  for (int y = 0; y < vh; ++y)
    for (int x = 0; x < vw; ++x)
      h.y[static_cast<size_t>(y + crop_top) * y_stride + x + crop_left] =
          static_cast<uint8_t>(x * 5 + y * 3 + (x * y) % 7);
  for (int y = 0; y < vh / 2; ++y)
    for (int x = 0; x < vw / 2; ++x) {
      // Chroma is offset by half the crop, so crops must be even to keep it aligned with luma.
      // Crops 32 and 20 with stride 352 put the first visible U sample at 10 * 352 + 16 = 3536.
      const size_t at = static_cast<size_t>(y + crop_top / 2) * uv_stride + x + crop_left / 2;
      h.u[at] = static_cast<uint8_t>(x * 11 + y);
      h.v[at] = static_cast<uint8_t>(255 - x - y * 9);
    }
  return d;
}

// Packs the rows without their padding, so outputs with different strides compare equal. Rows
// start at the plane pointers and the left and top crops shorten only the counts; the callers here
// pass scaler output.
std::vector<uint8_t> visible_bytes(const vela_data* d) {
  vela_frame_info fi;
  vela_yuv420_planes h;
  std::memcpy(&fi, d->info, sizeof fi);
  std::memcpy(&h, d->payload, sizeof h);
  const int vw = fi.width - fi.crop_left - fi.crop_right;
  const int vh = fi.height - fi.crop_top - fi.crop_bottom;
  std::vector<uint8_t> out;
  for (int y = 0; y < vh; ++y)
    out.insert(out.end(), h.y + static_cast<size_t>(y) * h.y_stride,
               h.y + static_cast<size_t>(y) * h.y_stride + vw);
  for (uint8_t* p : {h.u, h.v})
    for (int y = 0; y < vh / 2; ++y)
      out.insert(out.end(), p + static_cast<size_t>(y) * h.uv_stride,
                 p + static_cast<size_t>(y) * h.uv_stride + vw / 2);
  return out;
}

// Every runtime block comes from the counting heap. TearDown destroys just the module and then
// expects no live block, so the queue and instance must go down with it, and tests release their
// own frames and contexts first.
class ScalerCtx : public ::testing::Test {
 protected:
  void SetUp() override {
    m_ = vela_create_module(heap_.alloc(), heap_.free());
    ASSERT_NE(m_, nullptr);
    ASSERT_EQ(vscale_module_init(m_), 0);
    q_ = vela_create_task_queue(m_, heap_.alloc(), heap_.free());
    ASSERT_NE(q_, nullptr);
    vela_params* p = vela_create_params(m_);
    vela_set_param_int(p, "vscale.width", 320);
    vela_set_param_int(p, "vscale.height", 180);
    inst_ = vela_create_inst_sync("video.scale", q_, p);
    vela_release_params(p);
    ASSERT_NE(inst_, nullptr);
  }
  void TearDown() override {
    vela_destroy_module(m_);
    EXPECT_EQ(heap_.live_blocks(), 0u);
  }

  vela_test::counting_allocator heap_;
  vela_module* m_ = nullptr;
  vela_task_queue* q_ = nullptr;
  vela_inst* inst_ = nullptr;
};

struct stride_case {
  const char* name;
  int y_stride, uv_stride, crop_left, crop_top;
};

// The vertical tables hold byte offsets of rows, so a scaler kept across a
// stride change would read the wrong rows. The same picture at another
// stride (or crop) must give the same output.
TEST_F(ScalerCtx, StrideChangeAloneRebuilds) {
  // All cases run on one context, so each frame meets the scalers left by the frame before it.
  // Luma and chroma strides go 640/320, 704/320, 640/400, 1024/512, 704/352, and every step
  // changes at least one of them while the visible size stays 640x360.
  const stride_case cases[] = {
      {"LumaStride", 704, 320, 0, 0},
      {"ChromaStride", 640, 400, 0, 0},
      {"BothStrides", 1024, 512, 0, 0},
      {"CropOnly", 704, 352, 32, 20},
  };
  vscale_ctx* ctx = nullptr;
  ASSERT_EQ(vscale_create(inst_, 320, 180, 0, &ctx), 0);
  vela_data* base = make_frame(m_, 640, 360, 640, 320);
  vela_data* out = nullptr;
  ASSERT_EQ(vscale_scale_frame(ctx, base, &out), 0);
  const std::vector<uint8_t> want = visible_bytes(out);
  vela_release_data(out);
  for (const stride_case& c : cases) {
    vela_data* in = make_frame(m_, 640, 360, c.y_stride, c.uv_stride, c.crop_left, c.crop_top);
    ASSERT_EQ(vscale_scale_frame(ctx, in, &out), 0) << c.name;
    // The stride checks show which geometry the context now holds; the byte comparison below shows
    // that the rows were really read with it.
    EXPECT_EQ(ctx->luma->src_stride, c.y_stride) << c.name;
    EXPECT_EQ(ctx->chroma->src_stride, c.uv_stride) << c.name;
    EXPECT_TRUE(visible_bytes(out) == want) << c.name;
    vela_release_data(out);
    vela_release_data(in);
  }
  vela_release_data(base);
  vscale_destroy(ctx);
}

struct rebuild_failure_case {
  const char* name;
  int allocations_before_failure;  // 0: the luma scaler fails, 1: the chroma scaler
  bool destroy_right_after;
};

// ScalerCtx derives from plain Test, so the parameter comes in through WithParamInterface. The
// leak check in TearDown therefore also runs after each failure case.
class RebuildFailure : public ScalerCtx,
                       public ::testing::WithParamInterface<rebuild_failure_case> {};

// After a failed rebuild no reference may point at a freed scaler: the next
// frame rebuilds both, and a destroy frees each block once (the counting
// allocator fails the test on a double free).
TEST_P(RebuildFailure, LeavesNoDanglingScaler) {
  const rebuild_failure_case& c = GetParam();
  vscale_ctx* ctx = nullptr;
  ASSERT_EQ(vscale_create(inst_, 320, 180, 0, &ctx), 0);
  vela_data* first = make_frame(m_, 640, 360, 640, 320);
  // Twice the size of the first frame, so scalers built for 640x360 cannot serve it. The first
  // frame has to be scaled before the failure is armed, or there would be no old scalers to lose.
  vela_data* second = make_frame(m_, 1280, 720, 1280, 640);
  vela_data* out = nullptr;
  ASSERT_EQ(vscale_scale_frame(ctx, first, &out), 0);
  vela_release_data(out);
  heap_.fail_after(c.allocations_before_failure);
  out = nullptr;
  EXPECT_EQ(vscale_scale_frame(ctx, second, &out), VSCALE_ERR_NO_MEMORY);
  heap_.fail_after(-1);
  EXPECT_EQ(out, nullptr);
  // Both pointers must be null even when only the chroma allocation fails: the luma scaler that
  // was just built is given up too, so no half-new pair is left for the next frame.
  EXPECT_EQ(ctx->luma, nullptr);
  EXPECT_EQ(ctx->chroma, nullptr);
  // The retry shows that the context recovers with the allocator working again. The other branch
  // hands the context to vscale_destroy while both scalers are null.
  if (!c.destroy_right_after) {
    ASSERT_EQ(vscale_scale_frame(ctx, second, &out), 0);
    EXPECT_EQ(ctx->luma->src_width, 1280);
    vela_release_data(out);
  }
  vscale_destroy(ctx);
  vela_release_data(first);
  vela_release_data(second);
}

const rebuild_failure_case kRebuildFailures[] = {
    {"LumaFailsThenNextFrame", 0, false},
    {"ChromaFailsThenNextFrame", 1, false},
    {"LumaFailsThenDestroy", 0, true},
    {"ChromaFailsThenDestroy", 1, true},
};
INSTANTIATE_TEST_SUITE_P(Scalers, RebuildFailure, ::testing::ValuesIn(kRebuildFailures),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ScalerCtx, OutputBufferFailureKeepsTheScalers) {
  vscale_ctx* ctx = nullptr;
  ASSERT_EQ(vscale_create(inst_, 320, 180, 0, &ctx), 0);
  vela_data* in = make_frame(m_, 640, 360, 640, 320);
  heap_.fail_after(2);  // both scalers, then not the output frame
  vela_data* out = nullptr;
  EXPECT_EQ(vscale_scale_frame(ctx, in, &out), VSCALE_ERR_NO_MEMORY);
  heap_.fail_after(-1);
  // The scalers were complete before the output frame failed, so they stay in the context, and the
  // retry with the same frame has to succeed.
  EXPECT_NE(ctx->luma, nullptr);
  ASSERT_EQ(vscale_scale_frame(ctx, in, &out), 0);
  vela_release_data(out);
  vela_release_data(in);
  vscale_destroy(ctx);
}

TEST(ScalerFuncs, TableFillsAsALadder) {
  vscale_func_table t{};
  vscale_init_funcs(&t, 0);
  EXPECT_EQ(t.create, &vscale_plane_create);
  EXPECT_EQ(t.free, &vscale_plane_free);
  EXPECT_EQ(t.scale, &vscale_plane_scale);
  EXPECT_EQ(t.copy, &vscale_plane_copy);
  // Runs on the table already filled above. Create, free and scale switch as a set, while copy
  // keeps the reference entry under the SSE2 flag.
  vscale_init_funcs(&t, VELA_CPU_SSE2);
  EXPECT_EQ(t.create, &sse2_vscale_plane_create);
  EXPECT_EQ(t.free, &sse2_vscale_plane_free);
  EXPECT_EQ(t.scale, &sse2_vscale_plane_scale);
  EXPECT_EQ(t.copy, &vscale_plane_copy);
}

}  // namespace
