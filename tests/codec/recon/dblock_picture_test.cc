// Whole pictures through the loop filter against the plain model of clause
// 8.7 (dblock_model.h): random frame pictures, field pictures of either
// parity and MBAFF frames with slices of idc 0, 1 and 2 and their own
// offsets, lists and chroma offsets, P and B records side by side, empty
// slots; filtered in place, shifted after an in-loop prefix that ends
// anywhere, and in loop throughout.
#include <gtest/gtest.h>

#include <string>

#include "codec/core/codec_kernels.h"
#include "codec/core/stages.h"
#include "codec/dsp/dsp.h"
#include "codec/recon/dblock_mb.h"
#include "codec/recon/dblock_rows.h"
#include "tests/codec/recon/dblock_model.h"
#include "tests/support/skip.h"

namespace {

using namespace dblock_model;

void init_kernels() {
  h264_dsp_init_c(h264_codec_installers);
  h264_dsp_init_simd(h264_codec_installers);
}

struct shape {
  const char* name;
  structure st;
  int w, h, parity;
};
const shape kShapes[] = {
    {"Frame6x5", kFrame, 6, 5, 0},    {"Frame11x4", kFrame, 11, 4, 0},
    {"FieldTop7x3", kField, 7, 3, 0}, {"FieldBottom5x4", kField, 5, 4, 1},
    {"Mbaff5x4", kMbaff, 5, 4, 0},    {"Mbaff9x6", kMbaff, 9, 6, 0},
};

// Where the in-loop prefix ends: nothing (in place), inside a row, at a
// row job's end, everything.
enum class mode { in_place, prefix_mid_row, prefix_row_job, all_in_loop };
const char* mode_name(mode m) {
  switch (m) {
    case mode::in_place:
      return "InPlace";
    case mode::prefix_mid_row:
      return "PrefixMidRow";
    case mode::prefix_row_job:
      return "PrefixRowJob";
    default:
      return "AllInLoop";
  }
}

struct picture_case {
  shape s;
  mode m;
};
std::string case_name(const testing::TestParamInfo<picture_case>& info) {
  return std::string(info.param.s.name) + mode_name(info.param.m);
}
std::vector<picture_case> all_cases() {
  std::vector<picture_case> r;
  for (const shape& s : kShapes)
    for (mode m : {mode::in_place, mode::prefix_mid_row, mode::prefix_row_job, mode::all_in_loop})
      r.push_back({s, m});
  return r;
}

int driver_index(structure st, bool idc2, bool shifted) {
  return (idc2 ? 1 : 0) + (shifted ? 2 : 0) + (st == kField ? 4 : st == kMbaff ? 8 : 0);
}

void in_loop(fixture& f, structure st, int n) {
  switch (st) {
    case kFrame:
      f.run_in_loop(n, h264_dblock_row_bs_frame, h264_dblock_row_luma_frame,
                    h264_dblock_row_chroma_frame);
      break;
    case kField:
      f.run_in_loop(n, h264_dblock_row_bs_field, h264_dblock_row_luma_field,
                    h264_dblock_row_chroma_field);
      break;
    case kMbaff:
      f.run_in_loop(n, h264_dblock_row_bs_mbaff, h264_dblock_row_luma_mbaff,
                    h264_dblock_row_chroma_mbaff);
      break;
  }
}

class DblockPicture : public ::testing::TestWithParam<picture_case> {
 protected:
  void SetUp() override {
    if (!tables()) VELA_SKIP_MISSING("no shared tables at " VELA_SHARED_DIR "/h264-tables");
    init_kernels();
  }

  // One picture: the model's result against the decoder's.
  void check(const picture& p, uint32_t seed, const options& o, int prefix) {
    const picture_case& pc = GetParam();
    fixture f(p, seed, pc.s.parity);
    planes want = f.model_input();
    deblock(p, want);
    const bool shifted = pc.m != mode::in_place;
    if (prefix > 0) in_loop(f, p.st, prefix);
    if (prefix < p.count()) f.run_deferred(driver_index(p.st, seed & 1, shifted), prefix);
    const planes got = f.output(shifted);
    for (int pl = 0; pl < 3; pl++) {
      const auto& a = pl == 0 ? want.y : pl == 1 ? want.cb : want.cr;
      const auto& b = pl == 0 ? got.y : pl == 1 ? got.cb : got.cr;
      const int w = pl ? want.luma_w / 2 : want.luma_w;
      for (size_t i = 0; i < a.size(); i++) {
        const int x = static_cast<int>(i) % w, y = static_cast<int>(i) / w;
        // The shifted output of a macroblock that was never decoded is not
        // defined: it is not copied.
        if (shifted && !p.at(p.mb_of_sample(pl, x, y)).decoded) continue;
        ASSERT_EQ(b[i], a[i]) << "seed " << seed << " plane " << pl << " at (" << i % w << ", "
                              << i / w << "), prefix " << prefix << " undecoded "
                              << o.undecoded_percent;
      }
    }
    ASSERT_TRUE(f.rest_untouched(shifted)) << "seed " << seed;
  }

  int prefix_of(const picture& p, uint32_t seed) const {
    const int n = p.count();
    const int unit = p.st == kMbaff ? 2 : 1;
    switch (GetParam().m) {
      case mode::in_place:
        return 0;
      case mode::prefix_mid_row:
        // Past the first row, not at a row's end.
        return unit * (1 + static_cast<int>(seed % static_cast<uint32_t>(n / unit - 1)));
      case mode::prefix_row_job:
        return n > 16 ? 16 : n;
      default:
        return n;
    }
  }
};

TEST_P(DblockPicture, EqualsTheModel) {
  const shape& s = GetParam().s;
  for (uint32_t seed = 1; seed <= 40; seed++) {
    options o;
    o.slices = 1 + static_cast<int>(seed % 4);
    o.undecoded_percent = seed % 5 == 0 ? 10 : 0;
    o.intra_percent = seed % 7 == 0 ? 60 : 20;
    const picture p = random_picture(s.st, s.w, s.h, seed, o);
    check(p, seed, o, prefix_of(p, seed));
    if (HasFatalFailure()) return;
  }
}

INSTANTIATE_TEST_SUITE_P(Pictures, DblockPicture, ::testing::ValuesIn(all_cases()), case_name);

}  // namespace
