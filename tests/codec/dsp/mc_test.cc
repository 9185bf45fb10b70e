// Motion compensation against a model of H.264 8.4.2.2 written from the
// clause: every sample coordinate is clamped into the reference picture (the
// field's own rows for a field reference), and each position's value is
// formed as the clause forms it (j from the vertical intermediates). The
// references are real frame jobs read through their row tables and the
// geometry's column maps, their side margins filled by the table's edge
// extension; every kernel of both the reference and the SSE2
// table must match the model at positions inside the picture, straddling
// each edge and out to the row and column reach, and write exactly its
// block into a prediction buffer of 0x99.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "codec/core/frame_store.h"
#include "codec/core/geometry.h"
#include "codec/core/picture.h"
#include "codec/core/pool.h"
#include "codec/dsp/dsp.h"
#include "codec/dsp/mb_ctx.h"
#include "platform/platform.h"
#include "tests/codec/core/core_fixture.h"
#include "tests/codec/dsp/luma_model.h"

namespace {

enum fill_kind { kRandom, kExtremes, kCentre, kCentreInverted };

struct mc_case {
  const char* name;
  int mb_w, map_h, factor;
  int field;  // -1 frame, 0 top field, 1 bottom field
  fill_kind fill;
};

void PrintTo(const mc_case& c, std::ostream* os) {
  *os << c.name;
}

// One plane as a kernel sees it through a reference's row table.
struct plane_view {
  const uint8_t* samples;  // frame samples, w per row
  int w, rows;             // rows of the frame or of the field
  int field;
  int at(int x, int y) const {
    x = std::clamp(x, 0, w - 1);
    y = std::clamp(y, 0, rows - 1);
    const int fy = field < 0 ? y : 2 * y + field;
    return samples[fy * w + x];
  }
};

struct centre_extremes {
  int max = 0, min = 0;
};

// The luma sample predicted at integer position (x, y) with fractions dx, dy.
int model_luma(const plane_view& p, int x, int y, int dx, int dy, centre_extremes* seen) {
  return h264_model_luma([&](int u, int v) { return p.at(u, v); }, x, y, dx, dy,
                         [&](int j1) {
                           seen->max = std::max(seen->max, j1);
                           seen->min = std::min(seen->min, j1);
                         });
}

// 8.4.2.2.2 for one sample.
int model_chroma(const plane_view& p, int x, int y, int dx, int dy) {
  const int A = p.at(x, y), B = p.at(x + 1, y), C = p.at(x, y + 1), D = p.at(x + 1, y + 1);
  return ((8 - dx) * (8 - dy) * A + dx * (8 - dy) * B + (8 - dx) * dy * C + dx * dy * D + 32) >> 6;
}

struct pos {
  int x, y;
};

// Positions of a w x h block in a plane of pw x ph: inside, straddling each
// edge, wholly outside, and at the far ends of the reach. lo/hi are the
// samples the kernel reads left, right, above and below its block (filter
// taps and the gathers' extra columns).
std::vector<pos> positions(int w, int h, int pw, int ph, int col_reach, int row_reach, int lo_x,
                           int hi_x, int lo_y, int hi_y, std::mt19937& rng) {
  const int x_min = -col_reach + lo_x, x_max = pw + col_reach - w - hi_x;
  const int y_min = -row_reach + lo_y, y_max = ph + row_reach - h - hi_y;
  const int xs[] = {x_min,      x_min + 1, -w - hi_x - 1, -3,        -1,   0, 1, pw / 2 - 3, pw - w,
                    pw - w + 2, pw - 1,    pw + lo_x + 1, x_max - 1, x_max};
  const int ys[] = {y_min,      y_min + 1, -h - hi_y - 1, -3,        -1,   0, 1, ph / 2 - 1, ph - h,
                    ph - h + 2, ph - 1,    ph + lo_y + 1, y_max - 1, y_max};
  std::vector<pos> v;
  for (int x : xs) v.push_back({x, ph / 3});
  for (int y : ys) v.push_back({pw / 3, y});
  for (int x : {x_min, -w - hi_x - 1, pw + lo_x + 1, x_max})
    for (int y : {y_min, -h - hi_y - 1, ph + lo_y + 1, y_max}) v.push_back({x, y});
  for (int i = 0; i < 8; i++)
    v.push_back({static_cast<int>(rng() % (x_max - x_min + 1)) + x_min,
                 static_cast<int>(rng() % (y_max - y_min + 1)) + y_min});
  return v;
}

constexpr int kLumaW[7] = {16, 16, 8, 8, 8, 4, 4};
constexpr int kLumaH[7] = {16, 8, 16, 8, 4, 8, 4};
constexpr int kChromaW[7] = {8, 8, 4, 4, 4, 2, 2};
constexpr int kChromaH[7] = {8, 4, 8, 4, 2, 4, 2};
constexpr uint8_t kCanary = 0x99;

struct ctx_deleter {
  void operator()(h264_mb_ctx* c) const { std::free(c); }
};

class MotionCompensation : public core_test::CoreTest,
                           public ::testing::WithParamInterface<mc_case> {
 protected:
  void SetUp() override {
    CoreTest::SetUp();
    const mc_case& c = GetParam();
    job = h264_frame_job_get(ctx, c.mb_w, c.map_h, c.factor, 0);
    ASSERT_TRUE(job);
    ASSERT_EQ(h264_frame_job_add_pictures(job, c.field >= 0), 0);
    geo = job->geometry;
    fs = job->store;
    rng.seed(c.mb_w * 131 + c.map_h * 7 + c.field + 3);
    const int W[3] = {16 * c.mb_w, 8 * c.mb_w, 8 * c.mb_w};
    const int H[3] = {16 * geo->mb_height, 8 * geo->mb_height, 8 * geo->mb_height};
    const h264_fs_table frame_tables[3] = {H264_FS_Y, H264_FS_CB, H264_FS_CR};
    const h264_fs_table field_tables[2][3] = {{H264_FS_Y_TOP, H264_FS_CB_TOP, H264_FS_CR_TOP},
                                              {H264_FS_Y_BOT, H264_FS_CB_BOT, H264_FS_CR_BOT}};
    uint8_t** tables[3];
    for (int p = 0; p < 3; p++) {
      samples[p].resize(W[p] * H[p]);
      for (int y = 0; y < H[p]; y++)
        for (int x = 0; x < W[p]; x++) samples[p][y * W[p] + x] = value(c, x, y);
      uint8_t** rows = fs->frame[frame_tables[p]];
      for (int y = 0; y < H[p]; y++) memcpy(rows[y], &samples[p][y * W[p]], W[p]);
      tables[p] = c.field < 0 ? rows : fs->frame[field_tables[c.field][p]];
      view[p] = {samples[p].data(), W[p], c.field < 0 ? H[p] : H[p] / 2, c.field};
    }
    // Edge extension as a finished reference gets it: the frame, or both fields.
    h264_dsp_table t;
    h264_dsp_build(&t, vela_cpu_flags(), nullptr);
    for (int i = 0; i < (c.field < 0 ? 1 : 2); i++) {
      h264_picture* pic = job->pics[i];
      pic->flags = c.field < 0 ? uint32_t{H264_PIC_FRAME}
                               : uint32_t{H264_PIC_FIELD} | (i ? uint32_t{H264_PIC_BOTTOM} : 0u);
      t.pad_ref[0](pic);
      t.pad_ref[1](pic);
    }
    planes = {};
    planes.rows_y = tables[0];
    planes.rows_cb = tables[1];
    planes.rows_cr = tables[2];
    mb.reset(static_cast<h264_mb_ctx*>(std::aligned_alloc(64, sizeof(h264_mb_ctx))));
    memset(mb.get(), 0, sizeof(h264_mb_ctx));
    mb->ref = &planes;
    mb->col_ofs_y = geo->luma_cols;
    mb->col_ofs_c = geo->chroma_cols;
  }
  void TearDown() override {
    if (job) h264_frame_job_release_work(job);
    CoreTest::TearDown();
  }

  // A sample of the reference. The centre patterns are laid out in the rows
  // the kernels see (field rows for a field reference): around every G with
  // x % 3 == y % 3 == 2, columns and rows -2 .. +3 run 1, 0, 1, 1, 0, 1 and a
  // sample is 255 where the two agree, which drives j1 to 475320 (inverted:
  // -214200).
  uint8_t value(const mc_case& c, int x, int y) {
    switch (c.fill) {
      case kRandom:
        return static_cast<uint8_t>(rng());
      case kExtremes:
        return rng() % 8 ? (rng() & 1 ? 255 : 0) : static_cast<uint8_t>(rng());
      default: {
        const int vy = c.field < 0 ? y : y >> 1;
        const bool on = (x % 3 != 1) == (vy % 3 != 1);
        return on != (c.fill == kCentreInverted) ? 255 : 0;
      }
    }
  }

  // Runs one kernel with pred at byte `ofs` of a prediction buffer full of
  // 0x99, and checks every byte outside the blocks it may write.
  void run(h264_mc_fn* fn, int ofs, int w, int h, bool chroma) {
    memset(mb->scratch_pred, kCanary, sizeof mb->scratch_pred);
    mb->pred = mb->scratch_pred + ofs;
    fn(mb.get());
    for (int i = 0; i < static_cast<int>(sizeof mb->scratch_pred); i++) {
      const int r = i / 32 - ofs / 32, col = i % 32 - ofs % 32;
      const bool in_block =
          r >= 0 && r < h && ((col >= 0 && col < w) || (chroma && col >= 8 && col < 8 + w));
      if (!in_block && mb->scratch_pred[i] != kCanary) {
        ADD_FAILURE() << "wrote byte " << i % 32 << " of prediction row " << i / 32;
        return;
      }
    }
  }

  h264_frame_job* job = nullptr;
  h264_mb_geometry* geo = nullptr;
  h264_frame_store* fs = nullptr;
  std::vector<uint8_t> samples[3];
  plane_view view[3];
  h264_ref_planes planes;
  std::unique_ptr<h264_mb_ctx, ctx_deleter> mb;
  std::mt19937 rng;
};

struct version {
  const char* name;
  uint32_t flags;
};
constexpr version kVersions[] = {{"reference", 0}, {"sse2", VELA_CPU_SSE2}};

TEST_P(MotionCompensation, LumaMatchesClampedModel) {
  const mc_case& c = GetParam();
  const int row_reach = c.field < 0 ? H264_LUMA_ROW_REACH : H264_LUMA_FIELD_ROW_REACH;
  centre_extremes seen;
  h264_dsp_table tables[2];
  for (int v = 0; v < 2; v++) h264_dsp_build(&tables[v], kVersions[v].flags, nullptr);
  int call = 0;
  for (int slot = 0; slot < 112; slot++) {
    const int s = slot / 16, dx = slot & 3, dy = (slot >> 2) & 3;
    const int w = kLumaW[s], h = kLumaH[s];
    // Filters read 2 samples before and 3 after; the wide gathers fetch
    // columns up to 6 beyond the block.
    const auto where = positions(w, h, view[0].w, view[0].rows, H264_LUMA_COL_REACH, row_reach,
                                 dx ? 2 : 0, dx ? 6 : 0, dy ? 2 : 0, dy ? 3 : 0, rng);
    for (const pos& p : where) {
      int want[16][16];
      for (int r = 0; r < h; r++)
        for (int k = 0; k < w; k++)
          want[r][k] = model_luma(view[0], p.x + k, p.y + r, dx, dy, &seen);
      // Every start column a block of this width can take, rows in turn.
      const int ofs = (call / (16 / w)) % (17 - h) * 32 + (call % (16 / w)) * w;
      call++;
      for (int v = 0; v < 2; v++) {
        mb->ref_x = static_cast<int16_t>(p.x);
        mb->ref_y = static_cast<int16_t>(p.y);
        run(tables[v].mc_luma[slot], ofs, w, h, false);
        for (int r = 0; r < h; r++)
          for (int k = 0; k < w; k++)
            if (mb->pred[r * 32 + k] != want[r][k]) {
              FAIL() << kVersions[v].name << " " << h264_dsp_slot_name(H264_DSP_MC_LUMA + slot)
                     << " at ref (" << p.x << ", " << p.y << "): sample (" << k << ", " << r
                     << ") is " << int{mb->pred[r * 32 + k]} << ", want " << want[r][k];
            }
      }
    }
  }
  if (c.fill == kCentre) {
    EXPECT_EQ(seen.max, 475320) << "the data missed the centre maximum";
  }
  if (c.fill == kCentreInverted) {
    EXPECT_EQ(seen.min, -214200) << "the data missed the centre minimum";
  }
}

TEST_P(MotionCompensation, ChromaMatchesClampedModel) {
  const mc_case& c = GetParam();
  const int row_reach = c.field < 0 ? H264_CHROMA_ROW_REACH : H264_CHROMA_FIELD_ROW_REACH;
  h264_dsp_table tables[2];
  for (int v = 0; v < 2; v++) h264_dsp_build(&tables[v], kVersions[v].flags, nullptr);
  int call = 0;
  for (int s = 0; s < 7; s++) {
    const int w = kChromaW[s], h = kChromaH[s];
    // The bilinear neighbours lie one column right and one row down; the
    // gathers fetch 12, 8 or 4 bytes from ref_x.
    const auto where = positions(w, h, view[1].w, view[1].rows, H264_CHROMA_COL_REACH, row_reach, 0,
                                 w == 2 ? 2 : 4, 0, 1, rng);
    for (const pos& p : where) {
      for (int frac = 0; frac < 64; frac++) {
        const int dx = frac & 7, dy = frac >> 3;
        const int ofs = (call / (8 / w)) % (17 - h) * 32 + (call % (8 / w)) * w;
        call++;
        for (int v = 0; v < 2; v++) {
          mb->ref_x = static_cast<int16_t>(p.x);
          mb->ref_y = static_cast<int16_t>(p.y);
          mb->frac_x = static_cast<int16_t>(dx);
          mb->frac_y = static_cast<int16_t>(dy);
          run(tables[v].mc_chroma[s], ofs, w, h, true);
          for (int plane = 1; plane <= 2; plane++)
            for (int r = 0; r < h; r++)
              for (int k = 0; k < w; k++) {
                const int want = model_chroma(view[plane], p.x + k, p.y + r, dx, dy);
                const int got = mb->pred[r * 32 + (plane - 1) * 8 + k];
                if (got != want)
                  FAIL() << kVersions[v].name << " " << h264_dsp_slot_name(H264_DSP_MC_CHROMA + s)
                         << (plane == 1 ? " Cb" : " Cr") << " at ref (" << p.x << ", " << p.y
                         << ") frac (" << dx << ", " << dy << "): sample (" << k << ", " << r
                         << ") is " << got << ", want " << want;
              }
        }
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    References, MotionCompensation,
    ::testing::Values(mc_case{"Frame4x4Random", 4, 4, 1, -1, kRandom},
                      mc_case{"Frame5x4Extremes", 5, 4, 1, -1, kExtremes},
                      mc_case{"Frame4x4Centre", 4, 4, 1, -1, kCentre},
                      mc_case{"Frame128x4CentreInverted", 128, 4, 1, -1, kCentreInverted},
                      mc_case{"TopField11x6Centre", 11, 3, 2, 0, kCentre},
                      mc_case{"BottomField11x6Random", 11, 3, 2, 1, kRandom},
                      mc_case{"BottomField7x4Extremes", 7, 2, 2, 1, kExtremes},
                      mc_case{"TopField128x4CentreInverted", 128, 2, 2, 0, kCentreInverted}),
    [](const ::testing::TestParamInfo<mc_case>& i) { return std::string(i.param.name); });

}  // namespace
