// Cost of one decoded frame's way out: the output rule, the output queue,
// task 3 and its zero-copy buffer, on a decoder whose queue the caller
// drives. Arg: the reorder depth (max_num_reorder_frames), -1 for the rule off.
#include <benchmark/benchmark.h>

#include "codec/core/output.h"
#include "codec/core/param_sets.h"
#include "codec/core/pool.h"
#include "runtime/inst.h"
#include "runtime/queue.h"
#include "vela/h264dec.h"
#include "vela/vela.h"

namespace {

void BM_OutputFrame(benchmark::State& state) {
  const int depth = static_cast<int>(state.range(0));
  vela_module* m = vela_create_module(nullptr, nullptr);
  h264_module_init(m);
  vela_task_queue* q = vela_create_task_queue(m, nullptr, nullptr);
  vela_params* p = vela_create_params(m);
  vela_set_param_int(p, H264DEC_KEY_REORDER, depth >= 0);
  int delivered = 0;
  vela_inst* inst = vela_create_inst_ex(
      "h264.decode", q, p,
      [](vela_inst*, vela_chl*, vela_data*, void* n) { ++*static_cast<int*>(n); }, nullptr,
      &delivered);
  vela_release_params(p);
  h264_ctx* ctx = h264_ctx_of(inst);
  h264_sps* sps = h264_sps_new(ctx);
  sps->vui = static_cast<h264_vui*>(h264_arena_alloc(&sps->head, sizeof(h264_vui), 8));
  sps->vui->bitstream_restriction_flag = 1;
  sps->vui->max_num_reorder_frames = static_cast<uint8_t>(depth < 0 ? 0 : depth);
  int32_t poc = 0;
  for (auto _ : state) {
    h264_frame_job* job = h264_frame_job_get(ctx, 120, 68, 1, 0);  // 1920 x 1088
    h264_frame_job_add_pictures(job, false);
    h264_sps_addref(sps);
    job->pics[0]->sps = sps;
    // A B pyramid's order: every fourth frame jumps ahead.
    job->top_poc = job->bottom_poc = (poc % 4 == 0) ? poc + 6 : poc;
    poc += 2;
    h264dec_queue_output(job);
    h264_frame_job_release_work(job);
    while (vela_queue_drive(q) == 0) {
    }
  }
  state.counters["delivered"] = delivered;
  h264_sps_release(sps);
  vela_destroy_module(m);
}
BENCHMARK(BM_OutputFrame)->Arg(-1)->Arg(0)->Arg(2)->Arg(16);

}  // namespace

BENCHMARK_MAIN();
