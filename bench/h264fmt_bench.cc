// Annex B -> RTP -> NAL unit throughput of the stream formatting conversions
// on real streams (conformance set), in MB of Annex B input per second.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "modules/h264fmt/convert.h"
#include "runtime/runtime.h"

namespace {

std::vector<uint8_t> load(const std::string& path) {
  std::vector<uint8_t> bytes;
  if (FILE* f = std::fopen(path.c_str(), "rb")) {
    uint8_t buf[65536];
    for (size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) bytes.insert(bytes.end(), buf, buf + n);
    std::fclose(f);
  }
  return bytes;
}

void annexb_rtp_nal(benchmark::State& state, const char* file) {
  const std::vector<uint8_t> stream = load(std::string(VELA_SHARED_DIR) + "/conformance/" + file);
  if (stream.empty()) {
    state.SkipWithError("conformance stream missing");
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
    for (vela_data* p = h264fmt_rtp_pack_begin(in, m, &pk); p; p = h264fmt_rtp_pack_next(&pk, m)) {
      ++packets;
      for (vela_data* a = h264fmt_rtp_unpack_begin(&dp, p, m); a; a = h264fmt_rtp_unpack_next(&dp, m)) {
        for (vela_data* n = h264fmt_annexb_split_begin(a, &sp, m); n; n = h264fmt_annexb_split_next(&sp, m)) {
          ++units;
          vela_release_data(n);
        }
        vela_release_data(a);
      }
      vela_release_data(p);
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * stream.size()));
  state.counters["packets"] = benchmark::Counter(static_cast<double>(packets) / state.iterations());
  state.counters["units"] = benchmark::Counter(static_cast<double>(units) / state.iterations());
  vela_release_data(in);
  vela_destroy_module(m);
}

BENCHMARK_CAPTURE(annexb_rtp_nal, BA1_FT_C, "avcv1/BA1_FT_C.264")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(annexb_rtp_nal, CVPCMNL1_SVA_C, "avcv1/CVPCMNL1_SVA_C.264")->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
