// Annex B -> RTP -> NAL unit throughput on real streams (conformance set, and
// a 1080p stream that x264 makes from ffmpeg's test source on the first run),
// in MB of Annex B input per second: the conversions alone, and the whole
// "h264.format" graph (two instances, one NAL unit per input buffer). Run it
// once more with MALLOC_TRIM_THRESHOLD_ set very large to see what the system
// allocator's trimming costs.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "modules/h264fmt/convert.h"
#include "runtime/runtime.h"
#include "vela/h264fmt.h"

namespace {

// Pushes an H.264 stream through the Annex B, RTP and NAL unit conversions and times it in two
// ways. annexb_rtp_nal calls the pack, unpack and split functions directly in nested begin/next
// loops, while graph_annexb_rtp_nal links two "h264.format" instances and feeds them the units cut
// out by unit_buffers. Both take their bytes from stream_of, which signals a missing stream by an
// empty vector, and then skip with an error. Input buffers are built before the timed loop and
// released after it, so every iteration works on the same ones.
std::vector<uint8_t> load(const std::string& path) {
  std::vector<uint8_t> bytes;
  if (FILE* f = std::fopen(path.c_str(), "rb")) {
    uint8_t buf[65536];
    // fread returns 0 both at the end and on a read error, so the loop stops in either case with
    // the bytes read so far.
    for (size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;)
      bytes.insert(bytes.end(), buf, buf + n);
    std::fclose(f);
  }
  return bytes;
}

constexpr const char* kMade1080p = "1080p";

// Two seconds of 1920x1080 at a high rate (large I pictures), made once per
// machine; empty when x264 or ffmpeg is missing.
std::vector<uint8_t> made_1080p() {
  // A function-local static is filled on the first call only, so the two 1080p benchmarks share
  // one load or encode per process; callers get a copy.
  static const std::vector<uint8_t> bytes = [] {
    const std::string path =
        (std::filesystem::temp_directory_path() / "vela_bench_1080p.264").string();
    std::vector<uint8_t> b = load(path);
    // A file left by an earlier run is used as it is; the encoder runs only when that file is
    // absent or empty.
    if (!b.empty()) return b;
    const std::string cmd =
        "ffmpeg -v error -f lavfi -i testsrc2=size=1920x1080:rate=30 -frames:v 60 -pix_fmt "
        "yuv420p -f yuv4mpegpipe - 2>/dev/null | x264 --quiet --preset veryfast --crf 14 "
        "--keyint 30 --demuxer y4m -o " +
        path + " - 2>/dev/null";
    // The shell reports the status of the last command in the pipe, which is x264, so the file is
    // read back only after x264 has succeeded.
    if (std::system(cmd.c_str()) != 0) return std::vector<uint8_t>();
    return load(path);
  }();
  return bytes;
}

std::vector<uint8_t> stream_of(const char* file) {
  // Wrapped in a string so that the text is compared and not the pointers.
  if (std::string(file) == kMade1080p) return made_1080p();
  return load(std::string(VELA_SHARED_DIR) + "/conformance/" + file);
}

void annexb_rtp_nal(benchmark::State& state, const char* file) {
  const std::vector<uint8_t> stream = stream_of(file);
  if (stream.empty()) {
    state.SkipWithError("stream missing (conformance set, or x264 and ffmpeg for 1080p)");
    return;
  }
  vela_module* m = vela_create_module(nullptr, nullptr);
  vela_data* in = vela_create_data(m, 24, 0, static_cast<int>(stream.size()));
  in->type = VELA_DATA_H264;
  in->sub_type = VELA_H264_ANNEXB;
  std::copy(stream.begin(), stream.end(), in->payload);
  h264fmt_packetiser pk{};
  pk.cut.limit = 1400 - 16;
  h264fmt_depacketiser dp{};
  dp.alloc_fn = std::malloc;
  dp.free_fn = std::free;
  h264fmt_splitter sp{};
  size_t units = 0;
  size_t packets = 0;
  for (auto _ : state) {
    // At each level begin gives the first result, next gives the following ones, and null ends the
    // loop. A packet is unpacked and split completely before the packetiser is asked for another
    // one, and each result is released before its successor is fetched.
    for (vela_data* p = h264fmt_rtp_pack_begin(in, m, &pk); p; p = h264fmt_rtp_pack_next(&pk, m)) {
      ++packets;
      for (vela_data* a = h264fmt_rtp_unpack_begin(&dp, p, m); a;
           a = h264fmt_rtp_unpack_next(&dp, m)) {
        for (vela_data* n = h264fmt_annexb_split_begin(a, &sp, m); n;
             n = h264fmt_annexb_split_next(&sp, m)) {
          ++units;
          vela_release_data(n);
        }
        vela_release_data(a);
      }
      vela_release_data(p);
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * stream.size()));
  // The counts run on over all iterations, so dividing by the iteration count gives packets per
  // pass through the stream.
  state.counters["packets"] = benchmark::Counter(static_cast<double>(packets) / state.iterations());
  state.counters["units"] = benchmark::Counter(static_cast<double>(units) / state.iterations());
  vela_release_data(in);
  vela_destroy_module(m);
}

// The units of the stream, each as an Annex B buffer of its own.
std::vector<vela_data*> unit_buffers(vela_module* m, const std::vector<uint8_t>& s) {
  std::vector<size_t> starts;
  // Starts at 2 because the test looks back two bytes. The recorded position is that of the first
  // zero of 00 00 01: in 00 00 00 01 the match is at i = 3 and the start is 1, so the extra zero
  // stays with the bytes before it.
  for (size_t i = 2; i < s.size(); ++i) {
    if (s[i] == 1 && s[i - 1] == 0 && s[i - 2] == 0) starts.push_back(i - 2);
  }
  // The end of the stream closes the last unit. Without a start code this is the sole entry, and
  // the loop below makes no buffers.
  starts.push_back(s.size());
  std::vector<vela_data*> bufs;
  for (size_t k = 0; k + 1 < starts.size(); ++k) {
    const size_t n = starts[k + 1] - starts[k];
    vela_data* d = vela_create_data(m, 24, 0, static_cast<int>(n));
    d->type = VELA_DATA_H264;
    d->sub_type = VELA_H264_ANNEXB;
    std::copy(s.begin() + starts[k], s.begin() + starts[k + 1], d->payload);
    // Ownership goes to the caller, who has to release these buffers.
    bufs.push_back(d);
  }
  return bufs;
}

void graph_annexb_rtp_nal(benchmark::State& state, const char* file) {
  const std::vector<uint8_t> stream = stream_of(file);
  if (stream.empty()) {
    state.SkipWithError("stream missing (conformance set, or x264 and ffmpeg for 1080p)");
    return;
  }
  vela_module* m = vela_create_module(nullptr, nullptr);
  h264fmt_module_init(m);
  vela_task_queue* q = vela_create_task_queue(m, nullptr, nullptr);
  vela_params* p = vela_create_params(m);
  vela_set_param_int(p, H264FMT_KEY_SUB_TYPE, VELA_H264_RTP);
  vela_inst* pack = vela_create_inst("h264.format", q, p);
  // The same parameter set serves both instances, so the packing one must be created before the
  // key is overwritten here.
  vela_set_param_int(p, H264FMT_KEY_SUB_TYPE, VELA_H264_NAL);
  vela_inst* unpack = vela_create_inst_sync("h264.format", q, p);
  vela_release_params(p);
  vela_chl_link(pack, nullptr, unpack, nullptr);
  const std::vector<vela_data*> inputs = unit_buffers(m, stream);
  size_t units = 0;
  for (auto _ : state) {
    for (vela_data* d : inputs) {
      // The same buffers are put again on the next iteration, so they must stay alive until the
      // release after the timed loop.
      vela_chl_iput_data(pack, nullptr, d);
      // Drained until null after each input, so that results do not pile up in the graph from one
      // buffer to the next.
      while (vela_data* o = vela_chl_sync_oput_data(unpack, nullptr)) {
        ++units;
        vela_release_data(o);
      }
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * stream.size()));
  state.counters["units"] = benchmark::Counter(static_cast<double>(units) / state.iterations());
  // Done before the module they were created from is destroyed.
  for (vela_data* d : inputs) vela_release_data(d);
  vela_destroy_module(m);
}

BENCHMARK_CAPTURE(annexb_rtp_nal, BA1_FT_C, "avcv1/BA1_FT_C.264")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(annexb_rtp_nal, CVPCMNL1_SVA_C, "avcv1/CVPCMNL1_SVA_C.264")
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(graph_annexb_rtp_nal, BA1_FT_C, "avcv1/BA1_FT_C.264")
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(graph_annexb_rtp_nal, CVPCMNL1_SVA_C, "avcv1/CVPCMNL1_SVA_C.264")
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(annexb_rtp_nal, x264_1080p, kMade1080p)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(graph_annexb_rtp_nal, x264_1080p, kMade1080p)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
