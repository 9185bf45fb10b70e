// What a picture's set-up spends on its coding parameters: an MV-cost table
// filled anew (the QP left the cache), a cache hit (the common case, QP moving
// by one step per picture), and the parameter block.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>

#include "codec/core/h264_ctx.h"
#include "codec/core/param_sets.h"
#include "codec/encoder/mv_cost.h"
#include "codec/encoder/pic_params.h"
#include "codec/encoder/quant_tables.h"

namespace {

h264_ctx* make() {
  return h264_ctx_create(nullptr, h264_allocator{std::malloc, std::free}, H264_KIND_ENCODER);
}

void BM_MvCostFill(benchmark::State& state) {
  auto t = std::make_unique<h264enc_mv_cost_table>();
  int qp = 0;
  for (auto _ : state) {
    h264enc_mv_cost_fill(t.get(), qp, h264enc_lambda(qp));
    benchmark::DoNotOptimize(t->cost[4096]);
    qp = qp == 51 ? 0 : qp + 1;
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(sizeof t->cost));
}
BENCHMARK(BM_MvCostFill);

// Arg 0: QP alternates between two cached tables (a hit, the table moves to
// the head); arg 1: ten QPs in turn, so every call refills the oldest table.
void BM_MvCostGet(benchmark::State& state) {
  h264_ctx* ctx = make();
  const int span = state.range(0) ? 10 : 2;
  int i = 0;
  for (auto _ : state) {
    const int qp = 20 + i;
    benchmark::DoNotOptimize(h264enc_mv_cost_get(&ctx->enc_mv_costs, ctx, qp, h264enc_lambda(qp)));
    i = i + 1 == span ? 0 : i + 1;
  }
  h264_ctx_destroy(ctx);
}
BENCHMARK(BM_MvCostGet)->Arg(0)->Arg(1);

void BM_PicParamsFill(benchmark::State& state) {
  h264enc_quant_tables_init();
  h264_ctx* ctx = make();
  h264_sps_store(h264_sps_new(ctx));
  h264_pps* pps = h264_pps_new(ctx);
  pps->sps = h264_sps_find(ctx, 0);
  h264_pps_store(pps);
  const uint16_t* mv = h264enc_mv_cost_get(&ctx->enc_mv_costs, ctx, 26, h264enc_lambda(26));
  h264enc_pic_params p{};
  int qp = 0;
  for (auto _ : state) {
    const h264enc_pic_inputs in{qp, 2, qp & 1, pps->dequant, false, nullptr, nullptr, mv};
    h264enc_pic_params_fill(&p, &in);
    benchmark::DoNotOptimize(p);
    qp = qp == 51 ? 0 : qp + 1;
  }
  h264_ctx_destroy(ctx);
}
BENCHMARK(BM_PicParamsFill);

}  // namespace

BENCHMARK_MAIN();
