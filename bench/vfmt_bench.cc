// Each conversion kernel of the format converter on whole frames of 1280x720
// and 1920x1080, reference and the process's SIMD level (VELA_CPU_MASK picks
// it). Bytes per second count the bytes of the layout 1..13 side plus the
// 4:2:0 planes, read and written once each; items per second are frames.
// bench_rawvideo puts the conversions beside libyuv and memcpy.
#include <benchmark/benchmark.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

#include "modules/video/layout.h"
#include "modules/video/vfmt_kernels.h"
#include "platform/platform.h"

namespace {

struct Picture {
  int w, h;
  vela_frame_info yuv_info{}, packed_info{};
  std::vector<uint8_t> planes;  // I420 bytes, planes of a layout-0 frame
  alignas(16) uint8_t header[sizeof(vela_yuv420_planes)];
  std::vector<uint8_t> packed;
  int layout;

  Picture(int w_, int h_, int layout_) : w(w_), h(h_), layout(layout_) {
    // Picture-like content: smooth luma, chroma near grey, a little noise,
    // so that branches on clipping behave as on video.
    std::mt19937 rng(5);
    planes.resize(static_cast<size_t>(w) * h * 3 / 2);
    const size_t luma = static_cast<size_t>(w) * h;
    for (size_t i = 0; i < planes.size(); ++i) {
      const int x = static_cast<int>(i % w), row = static_cast<int>(i / w);
      const int base = i < luma ? 16 + (x + row) * 200 / (w + h) : 128 + ((x + row) % 64) - 32;
      planes[i] = static_cast<uint8_t>(base + static_cast<int>(rng() % 7) - 3);
    }
    yuv_info.width = w, yuv_info.height = h;
    packed_info = yuv_info;
    vela_yuv420_planes p{w, w / 2, y(), u(), v()};
    std::memcpy(header, &p, sizeof p);
    packed.resize(vela_video_payload_bytes(layout, w, h));
    for (size_t i = 0; i < packed.size(); ++i)
      packed[i] = static_cast<uint8_t>((i * 7 / 5 + i / (4 * static_cast<size_t>(w))) & 255);
  }
  uint8_t* y() { return planes.data(); }
  uint8_t* u() { return planes.data() + static_cast<size_t>(w) * h; }
  uint8_t* v() { return u() + static_cast<size_t>(w) * h / 4; }
  vfmt_frame yuv() { return vfmt_frame{&yuv_info, header}; }
  vfmt_frame pack() { return vfmt_frame{&packed_info, packed.data()}; }
  int64_t bytes() const { return static_cast<int64_t>(planes.size() + packed.size()); }
};

struct Entry {
  const char* name;
  int slot;
};

const Entry kEntries[] = {
    {"nv12_to_yuv420", 1},      {"nv21_to_yuv420", 2},      {"yuy2_to_yuv420", 3},
    {"yvyu_to_yuv420", 4},      {"uyvy_to_yuv420", 5},      {"bgr32_up_to_yuv420", 6},
    {"bgr24_up_to_yuv420", 7},  {"rgb565_up_to_yuv420", 8}, {"rgb32_to_yuv420", 9},
    {"rgb24_to_yuv420", 10},    {"rgb565_to_yuv420", 11},   {"yuv420_to_i420", 12},
    {"yuv420_to_yv12", 13},     {"yuv420_to_nv12", 14},     {"yuv420_to_nv21", 15},
    {"yuv420_to_yuy2", 16},     {"yuv420_to_yvyu", 17},     {"yuv420_to_uyvy", 18},
    {"yuv420_to_bgr32_up", 19}, {"yuv420_to_bgr24_up", 20}, {"yuv420_to_rgb565_up", 21},
    {"yuv420_to_rgb32", 22},    {"yuv420_to_rgb24", 23},    {"yuv420_to_rgb565", 24}};

int layout_of(int slot) {
  return slot <= 11 ? slot + 2 : slot - 11;
}

void run_kernel(benchmark::State& state, vfmt_convert_fn fn, int slot, int w, int h) {
  Picture p(w, h, layout_of(slot));
  vfmt_frame a = p.yuv(), b = p.pack();
  for (auto _ : state) {
    if (slot <= 11)
      fn(&b, &a);
    else
      fn(&a, &b);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * p.bytes());
  state.SetItemsProcessed(state.iterations());
}

}  // namespace

int main(int argc, char** argv) {
  static vfmt_func_table ref{}, simd{};
  vfmt_fill_funcs(&ref, 0);
  vfmt_fill_funcs(&simd, vela_cpu_flags());
  const int sizes[][2] = {{1280, 720}, {1920, 1080}};
  for (const Entry& e : kEntries) {
    for (const auto& s : sizes) {
      const std::string tail =
          std::string(e.name) + "/" + std::to_string(s[0]) + "x" + std::to_string(s[1]);
      benchmark::RegisterBenchmark(("c/" + tail).c_str(), run_kernel, ref.convert[e.slot], e.slot,
                                   s[0], s[1]);
      if (simd.convert[e.slot] != ref.convert[e.slot])
        benchmark::RegisterBenchmark(("simd/" + tail).c_str(), run_kernel, simd.convert[e.slot],
                                     e.slot, s[0], s[1]);
    }
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
