// The checker's loop-filter family must catch broken kernels fed to it at
// the SSE2 level (the wrong tC0 column for code 1, Cr filtered with the Cb indices, a
// plane below index 16 filtered, code 3 taken for 0, a horizontal filter
// that also writes p2, a copy one row short) and pass the real ones.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "codec/dsp/dsp.h"
#include "codec/dsp/mb_ctx.h"
#include "codec/recon/dblock.h"
#include "platform/platform.h"
#include "tests/tools/checkasm/run_checker.h"
#include "tools/checkasm/checkasm.h"
#include "tools/checkasm/codec.h"

namespace {

// Luma vertical normal reading the bS 2 column of tC0 for code 1.
// The broken kernels change their inputs only while they run, so that the
// samples alone show the fault.
struct inputs_kept {
  explicit inputs_kept(h264_mb_ctx* c) : c_(c) { memcpy(saved_, &c->index_a, sizeof saved_); }
  ~inputs_kept() { memcpy(&c_->index_a, saved_, sizeof saved_); }
  h264_mb_ctx* c_;
  uint8_t saved_[8];  // the four indices and the four codes
};

void code1_as_bs2(h264_mb_ctx* c) {
  inputs_kept keep(c);
  for (uint8_t& b : c->bs)
    if (b == 1) b = 2;
  dblock_luma_v_normal_c(c);
}

void chroma_cr_with_cb_indices(h264_mb_ctx* c) {
  inputs_kept keep(c);
  c->index_a_cr = c->index_a;
  c->index_b_cr = c->index_b;
  dblock_chroma_v_normal_c(c);
}

// The saturating test |d| <= max(alpha' - 1, 0) passes d = 0 at alpha' 0.
void chroma_low_plane_filtered(h264_mb_ctx* c) {
  inputs_kept keep(c);
  if (c->index_a_cr < 16) c->index_a_cr = 16;
  if (c->index_b_cr < 16) c->index_b_cr = 16;
  dblock_chroma_h_normal_c(c);
}

void code3_as_0(h264_mb_ctx* c) {
  inputs_kept keep(c);
  for (uint8_t& b : c->bs)
    if (b == 3) b = 0;
  dblock_luma_h_normal_c(c);
}

void writes_p2(h264_mb_ctx* c) {
  dblock_luma_h_normal_c(c);
  uint8_t* p2 = c->edge - 3 * c->stride_y;
  p2[5] = static_cast<uint8_t>(p2[5] + 1);
}

void copy_short(h264_mb_ctx* c) {
  for (int y = 0; y < 15; y++)
    for (int x = 0; x < 16; x++) c->edge[y * c->stride_y + x] = c->dblock_src[y * c->stride_y + x];
}

h264_dblock_fn* g_fn = nullptr;
int g_index = 0;

void patch(h264_dsp_table* t, uint32_t flags) {
  if (g_fn && (flags & VELA_CPU_SSE2)) t->dblock[g_index] = g_fn;
}

struct fault_case {
  const char* name;
  const char* function;
  int index;
  h264_dblock_fn* fn;  // null: the real kernel passes
  const char* message;
};
class DblockFaults : public ::testing::TestWithParam<fault_case> {
 protected:
  void SetUp() override { checkasm::set_dsp_table_patch(patch); }
  void TearDown() override {
    checkasm::set_dsp_table_patch(nullptr);
    g_fn = nullptr;
  }
};

TEST_P(DblockFaults, BrokenKernelIsCaught) {
  const fault_case& fc = GetParam();
  if (!(vela_cpu_flags() & VELA_CPU_SSE2)) GTEST_SKIP() << "no SSE2 level here";
  g_fn = fc.fn;
  g_index = fc.index;
  const checkasm_test::outcome o =
      checkasm_test::run_checker({"--family=dblock", std::string("--function=") + fc.function});
  if (!fc.fn) {
    EXPECT_EQ(o.rc, 0) << o.out;
    EXPECT_EQ(o.out.find("FAIL"), std::string::npos) << o.out;
    EXPECT_NE(o.out.find(" - dblock"), std::string::npos) << o.out;
  } else {
    EXPECT_EQ(o.rc, 1) << o.out;
    EXPECT_NE(o.out.find(std::string("FAIL ") + fc.function), std::string::npos) << o.out;
    EXPECT_NE(o.out.find(fc.message), std::string::npos) << o.out;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DblockFaults,
    ::testing::Values(fault_case{"RealLumaVertical", "dblock_luma_v_normal", 3, nullptr, ""},
                      fault_case{"RealChroma", "dblock_chroma_h_normal", 13, nullptr, ""},
                      fault_case{"Code1AsBs2", "dblock_luma_v_normal", 3, code1_as_bs2, "luma"},
                      fault_case{"CrWithCbIndices", "dblock_chroma_v_normal", 9,
                                 chroma_cr_with_cb_indices, "Cr"},
                      fault_case{"LowPlaneFiltered", "dblock_chroma_h_normal", 13,
                                 chroma_low_plane_filtered, "Cr"},
                      fault_case{"Code3AsZero", "dblock_luma_h_normal", 7, code3_as_0, "luma"},
                      fault_case{"WritesP2", "dblock_luma_h_normal", 7, writes_p2, "luma"},
                      fault_case{"CopyShort", "dblock_copy_luma", 0, copy_short, "copy"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
