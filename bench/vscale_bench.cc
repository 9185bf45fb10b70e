// Whole I420 frames through the plane scalers (luma, then both chroma planes
// through one chroma scaler), reference, SSE2 and SSSE3; and the direct
// function vscale_scale with the process's table (VELA_CPU_MASK picks the
// level). bench_rawvideo puts the scaler beside libyuv and memcpy.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "modules/video/vscale_plane.h"
#include "platform/platform.h"
#include "vela/vela.h"
#include "vela/vscale.h"

namespace {

// Measures frame scaling at two levels. BM_vscale builds one luma and one chroma plane scaler
// through this allocator and runs them on raw planes, with the builder and scale function chosen
// by level. BM_vscale_scale sets up a module, an instance and a context and passes whole frames
// through vscale_scale, so buffer handling is included. Both take their input from make_source and
// their dimensions from sizes.
void* bench_alloc(void*, size_t size) {
  // std::aligned_alloc wants a size that is a multiple of the alignment, so it is rounded up: 100
  // becomes 128, and 128 stays 128.
  void* p = std::aligned_alloc(64, (size + 63) & ~size_t{63});
  if (p) std::memset(p, 0, size);
  return p;
}

// One block with the three planes back to back. For 1280x720, u starts at 921600 and v at 1152000
// of 1382400 bytes. Width and height must be even, or the quarter-size chroma planes would not
// match w / 2 by h / 2.
struct frame {
  int w, h;
  std::vector<uint8_t> bytes;
  frame(int w_, int h_) : w(w_), h(h_), bytes(static_cast<size_t>(w_) * h_ * 3 / 2) {}
  uint8_t* y() { return bytes.data(); }
  uint8_t* u() { return bytes.data() + static_cast<size_t>(w) * h; }
  uint8_t* v() { return u() + static_cast<size_t>(w) * h / 4; }
};

frame make_source(int w, int h) {
  frame f(w, h);
  std::mt19937 rng(7);
  // A diagonal ramp plus noise of 0 to 15, wrapped at 256: at width 1280, byte 1290 is column 10
  // of row 1 and gets 13 plus noise. The fixed seed gives each level the same picture.
  for (size_t i = 0; i < f.bytes.size(); ++i)
    f.bytes[i] =
        static_cast<uint8_t>(((i % static_cast<size_t>(w)) + (i / w) * 3 + (rng() & 15)) & 255);
  return f;
}

// level: 0 reference, 1 SSE2, 2 SSSE3 (the SSE2 builder's scalers).
void BM_vscale(benchmark::State& state, int level) {
  // Running the SSSE3 function on a CPU without it would be an illegal instruction, so the case is
  // skipped with a message.
  if (level == 2 && !(vela_cpu_flags() & VELA_CPU_SSSE3)) {
    state.SkipWithError("no SSSE3");
    return;
  }
  const bool sse2 = level > 0;
  const int sw = state.range(0), sh = state.range(1), dw = state.range(2), dh = state.range(3);
  frame src = make_source(sw, sh), dst(dw, dh);
  auto build = sse2 ? sse2_vscale_plane_build : vscale_plane_build_c;
  // Level 2 is tested first because sse2 is true for it as well.
  auto scale = level == 2 ? ssse3_vscale_plane_scale
               : sse2     ? sse2_vscale_plane_scale
                          : vscale_plane_scale;
  vscale_plane_scaler* luma = build(bench_alloc, nullptr, sw, sh, dw, dh, sw, dw);
  // Both chroma planes have the same size and stride, so one scaler serves u and v.
  vscale_plane_scaler* chroma =
      build(bench_alloc, nullptr, sw / 2, sh / 2, dw / 2, dh / 2, sw / 2, dw / 2);
  if (!luma || !chroma) {
    state.SkipWithError("no scaler");
    return;
  }
  for (auto _ : state) {
    scale(luma, src.y(), dst.y());
    scale(chroma, src.u(), dst.u());
    scale(chroma, src.v(), dst.v());
    // Exposes the output pointer so that the clobber after it forces the compiler to keep the
    // writes.
    benchmark::DoNotOptimize(dst.bytes.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations());
  std::free(luma);
  std::free(chroma);
}

// The direct function on a whole layout-0 frame: plane scaling plus the new
// output buffer, through the process's kernel table.
void BM_vscale_scale(benchmark::State& state) {
  const int sw = state.range(0), sh = state.range(1), dw = state.range(2), dh = state.range(3);
  vela_module* m = vela_create_module(nullptr, nullptr);
  vscale_module_init(m);
  vela_task_queue* q = vela_create_task_queue(m, nullptr, nullptr);
  vela_params* p = vela_create_params(m);
  vela_set_param_int(p, "vscale.width", dw);
  vela_set_param_int(p, "vscale.height", dh);
  vela_inst* inst = vela_create_inst_sync("video.scale", q, p);
  vela_release_params(p);
  vscale_ctx* ctx = nullptr;
  if (!inst || vscale_create(inst, dw, dh, 0, &ctx) != 0) {
    state.SkipWithError("no scaler context");
    vela_destroy_module(m);
    return;
  }
  frame src = make_source(sw, sh);
  vela_data* in = vela_create_data(m, sizeof(vela_frame_info), 0, sizeof(vela_yuv420_planes));
  in->type = VELA_DATA_VIDEO;
  in->sub_type = VELA_VIDEO_YUV420;
  vela_frame_info fi{};
  fi.width = sw;
  fi.height = sh;
  std::memcpy(in->info, &fi, sizeof fi);
  // The payload carries pointers to the pixels, not the pixels, so src must outlive every use of
  // in.
  const vela_yuv420_planes planes{sw, sw / 2, src.y(), src.u(), src.v()};
  std::memcpy(in->payload, &planes, sizeof planes);
  for (auto _ : state) {
    vela_data* out = nullptr;
    vscale_scale(ctx, in, &out);
    benchmark::DoNotOptimize(out);
    // Each pass releases its output, so the cost of getting and returning a buffer is measured
    // along with the scaling.
    vela_release_data(out);
  }
  state.SetItemsProcessed(state.iterations());
  vela_release_data(in);
  vscale_destroy(ctx);
  vela_destroy_module(m);
}

// Arguments are source width and height, then target width and height: a 3:2 reduction, a halving,
// a doubling and a halving from 1080 lines. All are even, as the chroma planes need.
void sizes(benchmark::internal::Benchmark* b) {
  b->Args({1920, 1080, 1280, 720});
  b->Args({1280, 720, 640, 360});
  b->Args({640, 360, 1280, 720});
  b->Args({1920, 1080, 960, 540});
  b->Unit(benchmark::kMicrosecond);
}

BENCHMARK_CAPTURE(BM_vscale, ref, 0)->Apply(sizes);
BENCHMARK_CAPTURE(BM_vscale, sse2, 1)->Apply(sizes);
BENCHMARK_CAPTURE(BM_vscale, ssse3, 2)->Apply(sizes);
BENCHMARK(BM_vscale_scale)->Apply(sizes);

}  // namespace

BENCHMARK_MAIN();
