// Whole-stream decode on the caller's thread (no worker threads) of two 720p
// streams made by x264 when the benchmark starts: High profile with CABAC
// and B frames (preset medium), and Baseline. Counters: frames per second,
// ffmpeg's single-threaded decode of the same file (-threads 1 -benchmark)
// and our speed as a share of it, and where the time goes, from timing
// wrappers in the decoder's stage bindings: intake (NAL units, headers,
// picture start), slices (macroblock parsing and reconstruction, which run
// interleaved per macroblock), deblocking (the deferred pass: a queue
// without workers deblocks every picture there), finishing (marking, edge
// extension, queueing) and the rest (runtime, output delivery, taking the
// pictures).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <type_traits>
#include <vector>

#include "codec/core/h264_ctx.h"
#include "codec/core/picture.h"
#include "codec/core/pool.h"
#include "codec/core/stages.h"
#include "tools/host/decode_run.h"
#include "vela/vela.h"
#include "vela/vela_flow.h"

namespace {

using clk = std::chrono::steady_clock;

constexpr int kWidth = 1280, kHeight = 720, kFrames = 120;

bool have(const char* tool) {
  return std::system((std::string("command -v ") + tool + " >/dev/null 2>&1").c_str()) == 0;
}

// A panning textured scene with a block moving across it, so that the
// stream has real motion and residual.
void write_source(std::FILE* out) {
  std::vector<uint8_t> tex(2048 * 1024);
  uint32_t seed = 2014;
  for (size_t i = 0; i < tex.size(); i++) {
    seed = seed * 1664525u + 1013904223u;
    const int x = static_cast<int>(i % 2048), y = static_cast<int>(i / 2048);
    tex[i] = static_cast<uint8_t>(128 + 60 * std::sin(x * 0.013 + y * 0.007) +
                                  30 * std::sin(y * 0.041) + (seed >> 28));
  }
  std::vector<uint8_t> frame(kWidth * kHeight * 3 / 2);
  for (int t = 0; t < kFrames; t++) {
    for (int y = 0; y < kHeight; y++)
      for (int x = 0; x < kWidth; x++) {
        const bool block =
            x - 8 * t >= 100 && x - 8 * t < 356 && y - 2 * t >= 200 && y - 2 * t < 400;
        frame[y * kWidth + x] =
            block ? static_cast<uint8_t>(tex[(y * 3 % 1024) * 2048 + (x + 700) % 2048] / 2 + 40)
                  : tex[((y + t) % 1024) * 2048 + (x + 3 * t) % 2048];
      }
    for (int i = kWidth * kHeight; i < kWidth * kHeight * 5 / 4; i++)
      frame[i] = static_cast<uint8_t>(128 + ((i + t) % 97) / 8);
    for (int i = kWidth * kHeight * 5 / 4; i < kWidth * kHeight * 3 / 2; i++)
      frame[i] = static_cast<uint8_t>(120 + (i / kWidth + t) % 16);
    std::fwrite(frame.data(), 1, frame.size(), out);
  }
}

struct stream {
  std::string path;
  std::vector<uint8_t> bytes;
  std::vector<byte_span> units;
  double ffmpeg_fps = 0;
};

// ffmpeg's best real time of three decodes of the file, in frames per second.
double ffmpeg_fps(const std::string& path) {
  double best = 0;
  for (int run = 0; run < 3; run++) {
    const std::string cmd =
        "ffmpeg -hide_banner -nostdin -threads 1 -benchmark -i " + path + " -f null - 2>&1";
    std::FILE* p = popen(cmd.c_str(), "r");
    if (!p) return 0;
    char line[512];
    double rtime = 0;
    while (std::fgets(line, sizeof line, p))
      if (const char* at = std::strstr(line, "rtime=")) rtime = std::atof(at + 6);
    pclose(p);
    if (rtime > 0) best = std::max(best, kFrames / rtime);
  }
  return best;
}

// The stream of one x264 option set, made once; empty when x264 is missing
// or failed.
const stream* make_stream(const char* name, const char* options) {
  if (!have("x264")) return nullptr;
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("vela_bench_decode_" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  auto* s = new stream;
  s->path = (dir / (std::string(name) + ".264")).string();
  const std::string cmd = std::string("x264 --quiet ") + options + " --input-res " +
                          std::to_string(kWidth) + "x" + std::to_string(kHeight) +
                          " --fps 30 --demuxer raw -o " + s->path + " - 2>/dev/null";
  std::FILE* p = popen(cmd.c_str(), "w");
  if (p) {
    write_source(p);
    if (pclose(p) == 0) {
      std::FILE* f = std::fopen(s->path.c_str(), "rb");
      uint8_t buf[65536];
      for (size_t n; f && (n = std::fread(buf, 1, sizeof buf, f)) > 0;)
        s->bytes.insert(s->bytes.end(), buf, buf + n);
      if (f) std::fclose(f);
    }
  }
  s->units = annexb_units(s->bytes.data(), s->bytes.size());
  if (have("ffmpeg")) s->ffmpeg_fps = ffmpeg_fps(s->path);
  return s;
}

// ------------------------------------------------------------ stage timing

struct stage_times {
  double intake = 0, slices = 0, dblock = 0, finish = 0;
} g_times;

template <double stage_times::*Field, typename F>
auto timed(F&& f) {
  const clk::time_point t0 = clk::now();
  if constexpr (std::is_void_v<decltype(f())>) {
    f();
    g_times.*Field += std::chrono::duration<double>(clk::now() - t0).count();
  } else {
    auto r = f();
    g_times.*Field += std::chrono::duration<double>(clk::now() - t0).count();
    return r;
  }
}

h264_slice_job* timed_next_slice(h264_ctx* ctx) {
  return timed<&stage_times::intake>([&] { return h264dec_bindings.next_slice(ctx); });
}
void timed_intake_done(h264_ctx* ctx) {
  timed<&stage_times::intake>([&] { h264dec_bindings.intake_done(ctx); });
}
void timed_finish(h264_picture* pic) {
  timed<&stage_times::finish>([&] { h264dec_bindings.finish_picture(pic); });
}
void timed_slice(h264_slice_job* job, h264_mb_ctx* m) {
  timed<&stage_times::slices>([&] { h264dec_bindings.slice_handlers[job->slice_kind](job, m); });
}
void timed_dblock(h264_picture* pic, h264_mb_ctx* m) {
  timed<&stage_times::dblock>([&] { h264dec_bindings.dblock_drivers[pic->dblock_driver](pic, m); });
}

struct timed_tables {
  h264_slice_handler slices[H264_DEC_SLICE_KINDS];
  h264_dblock_row_driver drivers[H264_DBLOCK_ROW_DRIVERS];
  h264_codec_bindings bindings;
  timed_tables() {
    for (h264_slice_handler& h : slices) h = timed_slice;
    for (h264_dblock_row_driver& d : drivers) d = timed_dblock;
    bindings = {timed_next_slice, timed_intake_done, timed_finish,
                slices,           drivers,           h264dec_bindings.dblock_reset};
  }
} g_timed;

// ------------------------------------------------------------ benchmark

void decode_stream(benchmark::State& state, const char* name, const char* options) {
  static std::map<std::string, const stream*> streams;
  auto [at, fresh] = streams.try_emplace(name, nullptr);
  if (fresh) at->second = make_stream(name, options);
  const stream* s = at->second;
  if (!s) return state.SkipWithError("x264 is not installed: no stream to decode");
  if (s->units.empty()) return state.SkipWithError("x264 made no stream");
  vela_module* m = vela_create_module(nullptr, nullptr);
  if (!m || vela_all_module_init(m) != VELA_OK) return state.SkipWithError("no runtime");
  vela_task_queue* q = vela_create_task_queue(m, nullptr, nullptr);
  uint64_t frames = 0, expected = 0;
  double seconds = 0;
  g_times = {};
  for (auto _ : state) {
    const clk::time_point t0 = clk::now();
    decode_graph g(m, q, {});
    h264_ctx_of(g.decoder())->bindings = &g_timed.bindings;
    const decode_graph::picture_fn keep = [](const vela_data*) {};
    for (size_t i = 0; i < s->units.size(); i++)
      g.push(s->bytes.data() + s->units[i].offset, s->units[i].size, VELA_H264_ANNEXB,
             static_cast<uint32_t>(i), {}, keep);
    g.finish(true, keep);
    seconds += std::chrono::duration<double>(clk::now() - t0).count();
    frames += g.pictures();
    expected += kFrames;
  }
  vela_destroy_module(m);
  if (frames != expected) return state.SkipWithError("the decoder gave fewer frames than coded");
  const double fps = frames / seconds;
  state.counters["fps"] = fps;
  if (s->ffmpeg_fps > 0) {
    state.counters["ffmpeg_fps"] = s->ffmpeg_fps;
    state.counters["x_ffmpeg"] = fps / s->ffmpeg_fps;
  }
  const double staged = g_times.intake + g_times.slices + g_times.dblock + g_times.finish;
  state.counters["intake%"] = 100 * g_times.intake / seconds;
  state.counters["slices%"] = 100 * g_times.slices / seconds;
  state.counters["dblock%"] = 100 * g_times.dblock / seconds;
  state.counters["finish%"] = 100 * g_times.finish / seconds;
  state.counters["rest%"] = 100 * (seconds - staged) / seconds;
  state.counters["kbit/frame"] = s->bytes.size() * 8.0 / 1000 / kFrames;
}

BENCHMARK_CAPTURE(decode_stream, high_cabac_720p, "high", "--profile high --preset medium")
    ->Unit(benchmark::kMillisecond)
    ->MinTime(2);
BENCHMARK_CAPTURE(decode_stream, baseline_720p, "baseline", "--profile baseline --preset medium")
    ->Unit(benchmark::kMillisecond)
    ->MinTime(2);

}  // namespace

BENCHMARK_MAIN();
