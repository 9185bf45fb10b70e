// What a picture's set-up spends on its coding parameters: an MV-cost table
// filled anew (the QP left the cache), a cache hit (the common case, QP moving
// by one step per picture), and the parameter block. And what scheduling
// spends on one picture: push, hand-out and completion, bare and with a
// 1080p-to-720p scale done under the scheduling lock (what a pushing host
// spins for meanwhile).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <memory>

#include "codec/core/h264_ctx.h"
#include "codec/core/param_sets.h"
#include "codec/core/picture.h"
#include "codec/encoder/control.h"
#include "codec/encoder/mv_cost.h"
#include "codec/encoder/pic_params.h"
#include "codec/encoder/quant_tables.h"
#include "codec/encoder/settings.h"
#include "runtime/runtime.h"
#include "vela/video.h"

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

// One frame job and picture, handed out again and again.
struct stub_job {
  h264_frame_job job{};
  h264_picture pic{};
};
h264_frame_job* stub_build(void* user, h264_ctx*, vela_data*) {
  auto* s = static_cast<stub_job*>(user);
  s->job.pics[0] = &s->pic;
  s->pic.job = &s->job;
  return &s->job;
}
void stub_drop(void*, h264_frame_job*) {}
int pass_create(void*, vela_inst*, int, int, void** out) {
  *out = out;
  return 0;
}
int pass_scale(void*, void*, vela_data* in, vela_data** out) {
  vela_addref_data(in);
  *out = in;
  return 0;
}
void pass_destroy(void*, void*) {}

vela_data* raw_frame(vela_module* m, int width, int height) {
  const size_t luma = static_cast<size_t>(width) * height;
  vela_data* d =
      vela_create_data(m, sizeof(vela_frame_info), 0, static_cast<int>(64 + luma * 3 / 2));
  d->type = VELA_DATA_VIDEO;
  d->sub_type = VELA_VIDEO_YUV420;
  vela_frame_info fi{};
  fi.width = width;
  fi.height = height;
  std::memcpy(d->info, &fi, sizeof fi);
  vela_yuv420_planes h{width, width / 2, d->payload + 64, nullptr, nullptr};
  h.u = h.y + luma;
  h.v = h.u + luma / 4;
  std::memcpy(d->payload, &h, sizeof h);
  for (size_t i = 0; i < luma * 3 / 2; i++) h.y[i] = static_cast<uint8_t>(i * 7 % 253);
  return d;
}

// Arg 0: a scaler that passes the input on; arg 1: the runtime's scaler
// from 1920x1080 to 1280x720.
void BM_SchedulePicture(benchmark::State& state) {
  const bool scaled = state.range(0) != 0;
  vela_module* m = vela_create_module(nullptr, nullptr);
  vela_all_module_init(m);
  vela_task_queue* q = vela_create_task_queue(m, nullptr, nullptr);
  vela_params* p = vela_create_params(m);
  vela_set_param_int(p, "vscale.width", 64);
  vela_set_param_int(p, "vscale.height", 64);
  vela_inst* inst = vela_create_inst_sync("video.scale", q, p);
  vela_release_params(p);
  h264_ctx* ctx = h264_ctx_create(inst, h264_allocator{std::malloc, std::free}, H264_KIND_ENCODER);
  h264enc_control_create(ctx);
  stub_job stub;
  const h264enc_picture_sink sink{stub_build, stub_drop, nullptr, &stub};
  h264enc_set_picture_sink(ctx, &sink);
  if (!scaled) {
    const h264enc_scaler_ops ops{pass_create, pass_scale, pass_destroy, nullptr};
    h264enc_set_scaler_ops(ctx, &ops);
  }
  int32_t* s = ctx->enc_settings;
  const int32_t defaults[H264ENC_SETTING_COUNT] = {1,  1280, 720, 0,  0,   0,   0, 0,  0, 0, 0,
                                                   0,  0,    100, 51, 0,   0,   0, 0,  1, 1, 26,
                                                   26, 29,   0,   4,  300, 600, 0, 51, 1, 0, 0};
  std::memcpy(s, defaults, sizeof defaults);
  h264enc_rc_init(ctx);
  vela_data* in = raw_frame(m, scaled ? 1920 : 1280, scaled ? 1080 : 720);
  uint32_t stamp = 0;
  for (auto _ : state) {
    in->time_stamp = stamp += 33;
    h264enc_push_input(ctx, in);
    h264_picture* pic = h264enc_next_picture(ctx);
    pic->coded_bytes = 1000;
    h264enc_picture_coded(ctx, pic);
  }
  vela_release_data(in);
  h264_ctx_destroy(ctx);
  vela_destroy_module(m);
}
BENCHMARK(BM_SchedulePicture)->Arg(0)->Arg(1);

}  // namespace

BENCHMARK_MAIN();
