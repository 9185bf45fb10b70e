// The checker's motion-search family must catch broken kernels fed to it
// through the table: an entry whose rectangle claims a strip it never
// computed, a candidate test that takes a tie, a zero test whose cost wraps
// in 16 bits, a selection that re-centres the window best points at; and it
// must pass the real kernels.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "codec/dsp/dsp.h"
#include "codec/me/me.h"
#include "codec/me/window.h"
#include "tests/tools/checkasm/run_checker.h"
#include "tools/checkasm/checkasm.h"
#include "tools/checkasm/codec.h"

namespace {

// 16x16 b: after the real entry, cur's b_rect claims one more column on the
// left, which nothing computed.
void b_claims_a_strip(h264_mb_ctx* ctx) {
  h264_me_interp_c[2](ctx);
  h264_qpel_rect& r = ctx->me_cache->cur->b_rect;
  if (!qpel_rect_empty(r) && r.x0 > 0) r.x0--;
}

// me_try_16x16 that also takes a candidate costing exactly the best.
int try16_takes_ties(h264_mb_ctx* ctx) {
  const int best = ctx->best_cost;
  if (me_try_16x16_c(ctx)) return 1;
  int sad = 0;
  for (int y = 0; y < 16; y++)
    for (int x = 0; x < 16; x++) sad += std::abs(ctx->src[16 * y + x] - ctx->pred[32 * y + x]);
  const int mc = ctx->mvcost_x[ctx->cand_mv[0]] + ctx->mvcost_y[ctx->cand_mv[1]];
  if (sad + mc != best) return 0;
  ctx->best_mv_cost = static_cast<uint16_t>(mc);
  ctx->best_mv[0] = ctx->cand_mv[0];
  ctx->best_mv[1] = ctx->cand_mv[1];
  ctx->me_cache->best = ctx->me_cache->cur;
  return 1;
}

// The zero test storing its cost in 16 bits.
int zero_wraps(h264_mb_ctx* ctx) {
  const int cost = me_zero_16x16_c(ctx);
  ctx->best_cost = static_cast<uint16_t>(cost);
  return cost;
}

// 8x8 G: a block that does not fit cur while cur is best re-centres best.
void g8x8_recentres_best(h264_mb_ctx* ctx) {
  h264_qpel_window_cache* c = ctx->me_cache;
  const int bx = qpel_window_bx(ctx, c->cur), by = qpel_window_by(ctx, c->cur);
  if (c->cur == c->best && (bx < 0 || bx > 23 || by < 0 || by > 23))
    qpel_window_recentre(ctx, c->best);
  h264_me_interp_c[48](ctx);
}

void (*g_patch_entry)(h264_mb_ctx*) = nullptr;
int g_entry_slot = 0;
h264_me_try_fn* g_patch_try16 = nullptr;
h264_me_zero_fn* g_patch_zero = nullptr;

void patch(h264_dsp_table* t, uint32_t) {
  if (g_patch_entry) t->me_interp[g_entry_slot] = g_patch_entry;
  if (g_patch_try16) t->me_try[0] = g_patch_try16;
  if (g_patch_zero) t->me_zero = g_patch_zero;
}

using checkasm_test::outcome;
using checkasm_test::run_checker;

class MeFamily : public ::testing::Test {
 protected:
  void SetUp() override { checkasm::set_dsp_table_patch(patch); }
  void TearDown() override {
    checkasm::set_dsp_table_patch(nullptr);
    g_patch_entry = nullptr;
    g_patch_try16 = nullptr;
    g_patch_zero = nullptr;
  }
};

struct fault_case {
  const char* name;
  const char* function;
  const char* message;  // empty: the run passes
};
class MeFaults : public MeFamily, public ::testing::WithParamInterface<fault_case> {};

TEST_P(MeFaults, BrokenKernelIsCaught) {
  const fault_case& fc = GetParam();
  const std::string name = fc.name;
  if (name == "StripClaimed") {
    g_patch_entry = b_claims_a_strip;
    g_entry_slot = 2;
  } else if (name == "SelectionRecentresBest") {
    g_patch_entry = g8x8_recentres_best;
    g_entry_slot = 48;
  } else if (name == "TieTaken") {
    g_patch_try16 = try16_takes_ties;
  } else if (name == "ZeroCostWraps") {
    g_patch_zero = zero_wraps;
  }
  const outcome o = run_checker({"--family=me", std::string("--function=") + fc.function});
  if (!*fc.message) {
    EXPECT_EQ(o.rc, 0) << o.out;
    EXPECT_TRUE(o.out.find(" - me_") != std::string::npos) << o.out;
    EXPECT_EQ(o.out.find("FAIL"), std::string::npos) << o.out;
  } else {
    EXPECT_EQ(o.rc, 1) << o.out;
    EXPECT_NE(o.out.find(std::string("FAIL ") + fc.function), std::string::npos) << o.out;
    EXPECT_NE(o.out.find(fc.message), std::string::npos) << o.out;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MeFaults,
    ::testing::Values(fault_case{"RealEntry", "me_interp_16x16_x2y0", ""},
                      fault_case{"RealSmallEntry", "me_interp_8x8_x0y0", ""},
                      fault_case{"RealZeroTest", "me_zero_16x16", ""},
                      fault_case{"RealTest", "me_try_16x16", ""},
                      fault_case{"StripClaimed", "me_interp_16x16_x2y0",
                                 "the clamped reference gives"},
                      fault_case{"SelectionRecentresBest", "me_interp_8x8_x0y0",
                                 "re-centred the window best points at"},
                      fault_case{"TieTaken", "me_try_16x16", "result: reference 0, new 1"},
                      fault_case{"ZeroCostWraps", "me_zero_16x16", "best_cost: reference"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
