// Input copy, edge extension and source load, reference and SIMD tables.
#include "codec/core/picture.h"

#include <gtest/gtest.h>
#include <vela/vela.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "codec/core/frame_store.h"
#include "codec/core/geometry.h"
#include "codec/core/h264_ctx.h"
#include "codec/core/pool.h"
#include "codec/dsp/dsp.h"
#include "codec/dsp/mb_ctx.h"
#include "platform/platform.h"
#include "tests/codec/dsp/kernel_levels.h"

namespace {

// Nonzero on purpose of the checks below: a byte that was zeroed and a byte that was never touched
// must give different values.
constexpr uint8_t kStale = 0x5a;

// A frame job of its own context, as the encoder's picture set-up has it.
struct frame {
  // The job pointer is only borrowed; the destructor destroys the context alone. Don't copy a
  // frame, since both copies would then destroy the same context.
  h264_ctx* ctx = nullptr;
  h264_frame_job* job = nullptr;
  // A failed step leaves job null instead of reporting, because ASSERT macros can't be used in a
  // constructor. Each test must therefore check job before it calls fs(), which dereferences it.
  frame(int mb_w, int mb_h, bool field_pair = false) {
    ctx = h264_ctx_create(nullptr, h264_allocator{std::malloc, std::free}, H264_KIND_ENCODER);
    if (ctx) job = h264_frame_job_get(ctx, mb_w, mb_h, field_pair ? 2 : 1, 0);
    if (job && h264_frame_job_add_pictures(job, field_pair) != 0) job = nullptr;
  }
  ~frame() {
    if (ctx) h264_ctx_destroy(ctx);
  }
  h264_frame_store* fs() { return job->store; }
};

// ------------------------------------------------------------ input copy
struct input_case {
  const char* name;
  // The coded size in macroblocks, independent of the host size below, so a case can make the host
  // picture smaller or larger than the coded frame.
  int mb_w, mb_h;
  // The host picture's size before cropping; the crops are taken off it, and the strides are bytes
  // per row and may exceed the width.
  int width, height;
  int crop_l, crop_t, crop_r, crop_b;
  int y_stride, uv_stride;
};

class InputCopy : public ::testing::TestWithParam<input_case> {};

// The visible area lands at the frame's origin; columns up to the block
// width and rows down to the coded height are zero whatever the pooled frame
// held, in both versions; nothing else of the frame is written.
TEST_P(InputCopy, CopiesTheVisibleAreaAndZeroesTheCodedRest) {
  const input_case& c = GetParam();
  // With 180x148 and crops of two on every side this gives 176x144, exactly the 11x9 macroblocks
  // of that case.
  const int w = c.width - c.crop_l - c.crop_r, h = c.height - c.crop_t - c.crop_b;
  std::mt19937 rng(7);
  std::vector<uint8_t> planes_mem[3];
  for (int p = 0; p < 3; p++) {
    size_t n = static_cast<size_t>(p ? c.uv_stride : c.y_stride) * (p ? c.height / 2 : c.height);
    planes_mem[p].resize(n);
    for (auto& b : planes_mem[p]) b = static_cast<uint8_t>(rng());
  }
  vela_frame_info info{};
  info.width = c.width;
  info.height = c.height;
  info.crop_left = c.crop_l;
  info.crop_top = c.crop_t;
  info.crop_right = c.crop_r;
  info.crop_bottom = c.crop_b;
  vela_yuv420_planes yuv{c.y_stride, c.uv_stride, planes_mem[0].data(), planes_mem[1].data(),
                         planes_mem[2].data()};
  vela_data in{};
  in.type = VELA_DATA_VIDEO;
  in.info = &info;
  in.info_size = sizeof info;
  // The payload is the plane descriptor itself, not samples, so its length is the size of the
  // struct, and yuv and planes_mem have to stay alive through the copies.
  in.payload = reinterpret_cast<uint8_t*>(&yuv);
  in.payload_len = sizeof yuv;

  for (auto& [level, t] : level_tables()) {
    SCOPED_TRACE(level);
    frame f(c.mb_w, c.mb_h);
    ASSERT_NE(f.job, nullptr);
    h264_frame_store* fs = f.fs();
    static const int kTab[3] = {H264_FS_Y, H264_FS_CB, H264_FS_CR};
    for (int p = 0; p < 3; p++) {
      int cw = p ? fs->width / 2 : fs->width, ch = p ? fs->height / 2 : fs->height;
      int m = p ? 8 : 16;
      // The side margins are stained too, 16 bytes for luma and 8 for chroma, so that a write past
      // either end of a row shows up.
      for (int r = 0; r < ch; r++) memset(fs->frame[kTab[p]][r] - m, kStale, cw + 2 * m);
    }
    // Planes are compared only after both slots have run, so the checks don't depend on which slot
    // fills which plane.
    t.copy_input[0](&in, f.job);
    t.copy_input[1](&in, f.job);
    for (int p = 0; p < 3; p++) {
      SCOPED_TRACE(p);
      int cw = p ? fs->width / 2 : fs->width, ch = p ? fs->height / 2 : fs->height;
      int m = p ? 8 : 16, unit = p ? 8 : 16;
      // Chroma halves the visible size rounding down: 144 rows less a bottom crop of 1 leave 143
      // luma rows and 71 chroma rows. The crops are halved the same way, so a left crop of 3 skips
      // one chroma column.
      int vw = p ? w >> 1 : w, vh = p ? h >> 1 : h;
      int left = p ? c.crop_l >> 1 : c.crop_l, top = p ? c.crop_t >> 1 : c.crop_t;
      int stride = p ? c.uv_stride : c.y_stride;
      // Zeroes reach the next block boundary, not the frame's edge. A width of 170 pads to 176 and
      // its chroma width of 85 to 88, while 64 visible columns in a 96-wide frame leave columns 64
      // to 95 stale. The minimum clips a 96-wide host picture to a 64-wide frame.
      int pad_w = std::min((vw + unit - 1) / unit * unit, cw);
      for (int r = 0; r < ch; r++) {
        const uint8_t* row = fs->frame[kTab[p]][r];
        for (int x = -m; x < cw + m; x++) {
          int want = kStale;
          // Rows at or below vh fall into the zero branch over the same pad_w columns, so the
          // padding below the picture is as wide as the padded picture, not as the frame.
          if (x >= 0 && x < pad_w)
            want = r < vh && x < vw ? planes_mem[p][(top + r) * stride + left + x] : 0;
          ASSERT_EQ(row[x], want) << "row " << r << " column " << x;
        }
      }
    }
  }
}

const input_case kInputCases[] = {
    {"Width170ZeroesColumnsTo176", 11, 9, 170, 140, 0, 0, 0, 0, 170, 85},
    {"CropsOfTwoOnEverySide", 11, 9, 180, 148, 2, 2, 2, 2, 181, 93},
    {"OddVisibleHeightCopies71ChromaRows", 4, 9, 64, 144, 0, 0, 0, 1, 64, 32},
    {"SmallerThanTheCodedFrame", 6, 5, 64, 48, 0, 0, 0, 0, 77, 39},
    {"OddCropsAndOddStrides", 5, 4, 80, 64, 3, 1, 5, 3, 83, 47},
    {"MultipleOf16GetsNoZeroColumns", 4, 4, 64, 64, 0, 0, 0, 0, 64, 32},
    // A host frame larger than the coded one is clipped to it.
    {"LargerThanTheCodedFrame", 4, 4, 96, 80, 0, 0, 0, 0, 96, 48},
};
INSTANTIATE_TEST_SUITE_P(Cases, InputCopy, ::testing::ValuesIn(kInputCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The crop of -32 would make the visible width 64 + 32 = 96, which is just the width of the
// six-macroblock frame, so clipping to the coded size would not catch it.
TEST(InputCopy, RefusesNegativeCrops) {
  std::vector<uint8_t> y(64 * 64, 1), u(32 * 32, 2), v(32 * 32, 3);
  vela_frame_info info{};
  info.width = 64;
  info.height = 64;
  info.crop_right = -32;  // would read past every row
  vela_yuv420_planes yuv{64, 32, y.data(), u.data(), v.data()};
  vela_data in{};
  in.info = &info;
  in.info_size = sizeof info;
  in.payload = reinterpret_cast<uint8_t*>(&yuv);
  in.payload_len = sizeof yuv;
  for (auto& [level, t] : level_tables()) {
    frame f(6, 4);
    ASSERT_NE(f.job, nullptr);
    memset(f.fs()->frame[H264_FS_Y][0], kStale, 96);
    t.copy_input[0](&in, f.job);
    t.copy_input[1](&in, f.job);
    // Column 70 lies beyond the 64 host columns but inside the 96 the negative crop asks for, so
    // it changes if that width is ever used.
    EXPECT_EQ(f.fs()->frame[H264_FS_Y][0][70], kStale) << level;
  }
}

// ------------------------------------------------------------ edge extension
struct pad_case {
  const char* name;
  uint32_t flags;
  bool shifted;  // finished through the shifted tables (deblocked in the loop)
};

class EdgeExtension : public ::testing::TestWithParam<pad_case> {};

// Every row of the picture's own structure, read through the store's output
// view, gets its edge samples in the side margins; no other byte changes.
TEST_P(EdgeExtension, PadsTheRowsOfItsStructureThroughTheOutputView) {
  const pad_case& c = GetParam();
  // An odd number of macroblock rows still splits evenly into fields: 144 luma rows give 72 per
  // field, 72 chroma rows give 36.
  constexpr int kMbW = 11, kMbH = 9;
  frame f(kMbW, kMbH);
  ASSERT_NE(f.job, nullptr);
  h264_frame_store* fs = f.fs();
  // Has to come before rows_of, which takes its row tables from fs->view.
  h264_frame_store_select_view(fs, c.shifted);
  h264_picture* pic = f.job->pics[0];
  pic->flags = c.flags;
  const bool field = c.flags & H264_PIC_FIELD, bottom = c.flags & H264_PIC_BOTTOM;

  struct plane_rows {
    uint8_t** rows;
    int count, width, margin;
  };
  auto rows_of = [&](int frame_tab, int top_tab, int bot_tab, int unit, int margin) {
    // The bottom flag counts only together with the field flag; a frame picture uses the frame
    // table whatever that bit says.
    int tab = field ? (bottom ? bot_tab : top_tab) : frame_tab;
    return plane_rows{fs->view[tab], unit * kMbH / (field ? 2 : 1), unit * kMbW, margin};
  };
  const plane_rows planes[3] = {
      rows_of(H264_FS_Y, H264_FS_Y_TOP, H264_FS_Y_BOT, 16, 16),
      rows_of(H264_FS_CB, H264_FS_CB_TOP, H264_FS_CB_BOT, 8, 8),
      rows_of(H264_FS_CR, H264_FS_CR_TOP, H264_FS_CR_BOT, 8, 8),
  };
  // The whole memory of each plane, margins included, to random bytes.
  std::mt19937 rng(3);
  uint8_t* lo[3];
  uint8_t* hi[3];
  std::vector<uint8_t> want[3];
  for (int p = 0; p < 3; p++) {
    static const int kFrame[3] = {H264_FS_Y, H264_FS_CB, H264_FS_CR};
    uint8_t** fr = fs->frame[kFrame[p]];
    int stride = p ? fs->chroma_stride : fs->luma_stride, margin = p ? 8 : 16;
    // From the left margin of shifted row 0 (in the guard before the plane)
    // to the end of the last frame row.
    lo[p] = fr[0] - 3 * stride + stride - 2 * margin;
    hi[p] = fr[p ? fs->height / 2 - 1 : fs->height - 1] + stride - margin;
    for (uint8_t* b = lo[p]; b < hi[p]; b++) *b = static_cast<uint8_t>(rng());
    // The snapshot is taken after the random fill and then only the margins are edited, so a stray
    // write anywhere between lo and hi fails the comparison.
    want[p].assign(lo[p], hi[p]);
    const plane_rows& pr = planes[p];
    for (int r = 0; r < pr.count; r++) {
      const uint8_t* row = pr.rows[r];
      size_t o = static_cast<size_t>(row - lo[p]);
      memset(&want[p][o - pr.margin], row[0], pr.margin);
      memset(&want[p][o + pr.width], row[pr.width - 1], pr.margin);
    }
  }
  h264_dsp_table t;
  // Built for the CPU the test runs on, so one table is tested here, unlike the loop over levels
  // in InputCopy.
  h264_dsp_build(&t, vela_cpu_flags(), nullptr);
  t.pad_ref[0](pic);
  t.pad_ref[1](pic);
  for (int p = 0; p < 3; p++)
    for (size_t o = 0; o < want[p].size(); o++)
      ASSERT_EQ(lo[p][o], want[p][o]) << "plane " << p << " byte " << o << " of " << want[p].size();
}

const pad_case kPadCases[] = {
    {"Frame", H264_PIC_FRAME, false},
    {"TopField", H264_PIC_FIELD, false},
    {"BottomFieldOnlyItsRows", H264_PIC_FIELD | H264_PIC_BOTTOM, false},
    {"FrameFinishedThroughShiftedTables", H264_PIC_FRAME, true},
    {"TopFieldFinishedThroughShiftedTables", H264_PIC_FIELD, true},
    {"BottomFieldFinishedThroughShiftedTables", H264_PIC_FIELD | H264_PIC_BOTTOM, true},
};
INSTANTIATE_TEST_SUITE_P(Cases, EdgeExtension, ::testing::ValuesIn(kPadCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(EdgeExtension, FrameOf11x9RowZero) {
  frame f(11, 9);
  ASSERT_NE(f.job, nullptr);
  uint8_t* row = f.fs()->frame[H264_FS_Y][0];
  // Values run from 1 to 176 and fit a byte, so the left margin must become 1 and the right one
  // 176.
  for (int x = 0; x < 176; x++) row[x] = static_cast<uint8_t>(x + 1);
  f.job->pics[0]->flags = H264_PIC_FRAME;
  h264_dsp_table t;
  // Zero CPU flags select a table that relies on no detected feature.
  h264_dsp_build(&t, 0, nullptr);
  t.pad_ref[0](f.job->pics[0]);
  for (int x = -16; x < 0; x++) EXPECT_EQ(row[x], 1);
  for (int x = 176; x < 192; x++) EXPECT_EQ(row[x], 176);
}

// ------------------------------------------------------------ source load
TEST(SourceLoad, LoadsTheMacroblockAndChromaKeepsRows8To15) {
  std::vector<uint8_t> mem(64 * 48 + 16);
  // Moves up to the next 16-byte boundary, at most 15 bytes, which the 16 spare bytes cover. The
  // outer remainder gives 0 when the memory is already aligned.
  uint8_t* base = mem.data() + ((16 - reinterpret_cast<uintptr_t>(mem.data()) % 16) % 16);
  std::mt19937 rng(5);
  for (int i = 0; i < 64 * 48; i++) base[i] = static_cast<uint8_t>(rng());
  uint8_t* rows[48];
  for (int r = 0; r < 48; r++) rows[r] = base + 64 * r;
  // Chroma planes: two 32-wide halves of the same rows.
  uint8_t* cb[24];
  uint8_t* cr[24];
  // Cb is rows 0 to 23 of the buffer and Cr rows 24 to 47, so mixing up the two planes gives
  // different samples.
  for (int r = 0; r < 24; r++) cb[r] = rows[r], cr[r] = rows[r + 24];
  auto ctx = std::make_unique<h264_mb_ctx>();
  for (auto& [level, t] : level_tables()) {
    SCOPED_TRACE(level);
    ctx->rows_y = rows;
    ctx->rows_cb = cb;
    ctx->rows_cr = cr;
    ctx->pos_x = 32;
    ctx->pos_y = 16;
    t.load_src[0](ctx.get());
    for (int y = 0; y < 16; y++)
      for (int x = 0; x < 16; x++) ASSERT_EQ(ctx->src[16 * y + x], rows[16 + y][32 + x]);
    ctx->pos_x = 24;
    ctx->pos_y = 8;
    // Runs on the context the luma load has just filled; rows 8 to 15 of src must still hold that
    // luma, so the order of the two calls matters.
    t.load_src[1](ctx.get());
    for (int y = 0; y < 16; y++)
      for (int x = 0; x < 16; x++) {
        // The upper eight rows hold Cb on the left and Cr on the right. At x 10, y 2 the sample is
        // cr[10][26], since 16 + x equals 24 plus the column within the Cr half.
        int want = y >= 8 ? rows[16 + y][32 + x] : x < 8 ? cb[8 + y][24 + x] : cr[8 + y][16 + x];
        ASSERT_EQ(ctx->src[16 * y + x], want) << x << ", " << y;
      }
  }
}

}  // namespace
