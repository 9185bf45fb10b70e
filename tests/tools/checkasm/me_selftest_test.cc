// The checker's motion-search family must catch broken kernels fed to it
// through the table: an entry whose rectangle claims a strip it never
// computed, a candidate test that takes a tie, a zero test whose cost wraps
// in 16 bits, a selection that re-centres the window best points at; and it
// must pass the real kernels.
#include <emmintrin.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "codec/dsp/dsp.h"
#include "codec/me/me.h"
#include "codec/me/simd/qpel_sse2.h"
#include "codec/me/window.h"
#include "platform/platform.h"
#include "tests/tools/checkasm/run_checker.h"
#include "tools/checkasm/check_me.h"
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

// ------------------------------------------------------------ SSE2 faults
// The block's request (bx, by, bx + w - 1, by + h - 1) in cur.
__m128i request(h264_mb_ctx* ctx, int size) {
  const h264_qpel_window* w = ctx->me_cache->cur;
  const __m128i org = _mm_set_epi16(0, 0, 0, 0, w->org_y, w->org_x, w->org_y, w->org_x);
  const __m128i ref = _mm_set_epi16(0, 0, 0, 0, ctx->ref_y, ctx->ref_x, ctx->ref_y, ctx->ref_x);
  return _mm_add_epi16(_mm_sub_epi16(ref, org), sse2_qpel_load(h264_qpel_block_rects[size]));
}
bool within(__m128i q, const h264_qpel_quad& bound) {
  return (_mm_movemask_epi8(_mm_sub_epi16(q, sse2_qpel_load(bound))) & 0xAA) == 0xA0;
}

// 16x16 b whose grower never takes its bottom step.
void sse2_b_skips_bottom(h264_mb_ctx* ctx) {
  __m128i q = request(ctx, 0);
  if (!within(q, h264_qpel_plane_bounds[1])) {
    sse2_qpel_window_select(ctx, 0);
    q = request(ctx, 0);
  }
  h264_qpel_window* w = ctx->me_cache->cur;
  __m128i d;
  if (const unsigned m = sse2_qpel_sides(q, w->b_rect, &d) & ~0xC0u)
    sse2_qpel_extend_b(ctx, q, d, m);
  ctx->pred = &w->b[ctx->ref_y - w->org_y][ctx->ref_x - w->org_x];
}

// 8x8 G of the SSE2 path that re-centres best when the block leaves cur
// while cur is best.
void sse2_g8x8_recentres_best(h264_mb_ctx* ctx) {
  h264_qpel_window_cache* c = ctx->me_cache;
  if (c->cur == c->best && !within(request(ctx, 3), h264_qpel_plane_bounds[0])) {
    sse2_qpel_window_recentre(ctx, c->best);
  }
  h264_me_interp_sse2[48](ctx);
}

// The centre kernel with the literal 16-bit cascade u = ((A - B) >> 2) - B + C,
// which wraps past 32767 (one strip).
void hv_cascade_wraps(const void* src, void* dst, int rows) {
  const auto* p = static_cast<const int16_t*>(src);
  auto* q = static_cast<uint8_t*>(dst);
  auto row = [&](int k) { return _mm_load_si128(reinterpret_cast<const __m128i*>(p + 32 * k)); };
  for (int r = 0; r < rows; r++) {
    const __m128i A = _mm_add_epi16(row(r), row(r + 5));
    const __m128i B = _mm_add_epi16(row(r + 1), row(r + 4));
    const __m128i C = _mm_add_epi16(row(r + 2), row(r + 3));
    const __m128i u = _mm_add_epi16(_mm_sub_epi16(_mm_srai_epi16(_mm_sub_epi16(A, B), 2), B), C);
    const __m128i v = _mm_srai_epi16(_mm_add_epi16(_mm_srai_epi16(u, 2), C), 6);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(q + 32 * r), _mm_packus_epi16(v, v));
  }
}

// The 16-wide average rounding down.
void avg_rounds_down(const uint8_t* a, const uint8_t* b, uint8_t* dst, int rows) {
  for (int r = 0; r < rows; r++)
    for (int x = 0; x < 16; x++)
      dst[32 * r + x] = static_cast<uint8_t>((a[32 * r + x] + b[32 * r + x]) >> 1);
}

void (*g_patch_entry)(h264_mb_ctx*) = nullptr;
int g_entry_slot = 0;
bool g_sse2_only = false;
h264_me_try_fn* g_patch_try16 = nullptr;
h264_me_zero_fn* g_patch_zero = nullptr;
checkasm_me_leaves g_leaves;

void patch(h264_dsp_table* t, uint32_t flags) {
  if (g_sse2_only && !(flags & VELA_CPU_SSE2)) return;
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
    checkasm_me_set_leaves(nullptr);
    g_patch_entry = nullptr;
    g_sse2_only = false;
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
  const bool sse2_leaf = name.find("Sse2") == 0 || name.find("Centre") != std::string::npos ||
                         name.find("Average") != std::string::npos;
  if (sse2_leaf && !(vela_cpu_flags() & VELA_CPU_SSE2))
    GTEST_SKIP() << "the SSE2 path is masked off";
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
  } else if (name == "Sse2GrowerSkipsBottom") {
    g_patch_entry = sse2_b_skips_bottom;
    g_entry_slot = 2;
    g_sse2_only = true;
  } else if (name == "Sse2SelectionRecentresBest") {
    g_patch_entry = sse2_g8x8_recentres_best;
    g_entry_slot = 48;
    g_sse2_only = true;
  } else if (name == "CentreCascadeWraps") {
    g_leaves = checkasm_me_library_leaves();
    g_leaves.strips[8] = hv_cascade_wraps;
    checkasm_me_set_leaves(&g_leaves);
  } else if (name == "AverageRoundsDown") {
    g_leaves = checkasm_me_library_leaves();
    g_leaves.avg[0] = avg_rounds_down;
    checkasm_me_set_leaves(&g_leaves);
  }
  const outcome o = run_checker({"--family=me*", std::string("--function=") + fc.function});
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
                      fault_case{"ZeroCostWraps", "me_zero_16x16", "best_cost: reference"},
                      fault_case{"RealCentreStrips", "sse2_qpel_filter_hv_s*", ""},
                      fault_case{"RealAverages", "sse2_qpel_avg_w*", ""},
                      fault_case{"Sse2GrowerSkipsBottom", "me_interp_16x16_x2y0",
                                 "pred differs from motion compensation"},
                      fault_case{"Sse2SelectionRecentresBest", "me_interp_8x8_x0y0",
                                 "re-centred the window best points at"},
                      fault_case{"CentreCascadeWraps", "sse2_qpel_filter_hv_s1", "plane differs"},
                      fault_case{"AverageRoundsDown", "sse2_qpel_avg_w16", "average differs"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
