// Header readers: a typical slice header (P, CABAC, list modification and
// weights for 4 references, marking commands), a High SPS with VUI and a
// PPS with scaling lists; and building a dispersed 8-group slice-group map
// of 120 x 68 macroblocks.
#include <benchmark/benchmark.h>

#include "codec/core/geometry.h"
#include "codec/core/slice_group_map.h"
#include "codec/decoder/parse.h"
#include "tests/codec/decoder/syntax_writer.h"

namespace {

using namespace parse_test;

// Feeds parameter sets and slice headers, written in memory by the test syntax writer, to the
// decoder's parsers. bench_ctx owns the decoder context, and its feed picks the parser by NAL unit
// type; high_sps, cabac_pps and p_slice describe the content that is turned into bytes before
// timing starts. Order counts: the SPS goes in before the PPS and both before a slice, because
// each refers to what came earlier. The map benchmark uses the same context but times the map
// build, not parsing.
struct bench_ctx {
  h264_ctx* ctx = h264_ctx_create(nullptr, h264_allocator{nullptr, nullptr}, H264_KIND_DECODER);
  // The maps are released through the context, so they go first.
  ~bench_ctx() {
    h264_slice_group_map_free_all(ctx);
    h264_ctx_destroy(ctx);
  }
  // Returns the result of the NAL header if that is nonzero, otherwise that of the chosen parser.
  // With keep the unit passes to the caller even after a failure, and the caller must put it back.
  int32_t feed(const std::vector<uint8_t>& b, h264_nal_unit** keep = nullptr) {
    h264_nal_unit* u = h264_nal_unit_get(ctx);
    h264dec_unit_reader_init(u, b.data(), b.size());
    int32_t r = h264dec_parse_nal_header(u);
    if (r == 0) {
      switch (u->nal_unit_type) {
        case 7:
          r = h264dec_parse_sps(u);
          break;
        case 8:
          r = h264dec_parse_pps(u);
          break;
        default:
          r = h264dec_parse_slice_header(u, nullptr);
          break;
      }
    }
    if (keep)
      *keep = u;
    else
      h264_nal_unit_put(u);
    return r;
  }
};

sps_fields high_sps() {
  sps_fields s;
  // 119 + 1 = 120 macroblocks across and 67 + 1 = 68 down, the size BM_DispersedMapBuild asks for.
  s.width_minus1 = 119;
  s.map_height_minus1 = 67;
  s.max_num_ref_frames = 4;
  // The calls follow the bitstream order of the VUI syntax; a flag decides whether the fields
  // after it are present, so none can be moved or dropped alone.
  s.vui = [](rbsp_writer& w) {
    w.flag(true);
    w.u(8, 1);
    w.flag(false);
    w.flag(true);
    w.u(3, 5);
    w.flag(false);
    w.flag(true);
    w.u(24, 0x010101);
    w.flag(false);
    w.flag(true);
    w.u(32, 1);
    // Tick 1 and time scale 50 mean 50 fields, or 25 frames, per second.
    w.u(32, 50);
    w.flag(false);
    w.flag(false);
    w.flag(false);
    w.flag(false);
    w.flag(true);
    w.flag(true);
    for (uint32_t v : {0u, 0u, 16u, 16u, 2u, 4u}) w.ue(v);
  };
  return s;
}

pps_fields cabac_pps() {
  pps_fields p;
  p.cabac = true;
  p.weighted_pred = true;
  p.l0_minus1 = 3;
  p.extension = true;
  p.transform_8x8 = true;
  p.scaling = [](rbsp_writer& w) {
    for (int i = 0; i < 8; ++i) {
      w.flag(true);
      // Six lists of 16 and two of 64 make 224 deltas. Starting from 8 the values alternate
      // between 7 and 8, so none reaches 0, which would end a list early.
      for (int j = 0; j < (i < 6 ? 16 : 64); ++j) w.se(j & 1 ? 1 : -1);
    }
  };
  return p;
}

slice_fields p_slice() {
  slice_fields s;
  s.nal_unit_type = 1;
  s.nal_ref_idc = 2;
  s.slice_type = 5;
  s.first_mb = 4000;
  s.frame_num = 7;
  s.poc_lsb = 14;
  // Pairs of operation and difference minus one: (0, 1) goes back by 2, (1, 0) forward by 1, and 3
  // ends the list.
  s.mod_l0 = [](rbsp_writer& w) {
    w.ue(0);
    w.ue(1);
    w.ue(1);
    w.ue(0);
    w.ue(3);
  };
  s.weights = [](rbsp_writer& w) {
    w.ue(6);
    w.ue(6);
    // Four entries to match l0_minus1 = 3; the odd ones also carry chroma weights.
    for (int i = 0; i < 4; ++i) {
      w.flag(true);
      w.se(60 + i);
      w.se(-i);
      w.flag(i & 1);
      if (i & 1)
        for (int k = 0; k < 4; ++k) w.se(k);
    }
  };
  s.mmco = [](rbsp_writer& w) {
    w.ue(1);
    w.ue(3);
    w.ue(0);
  };
  s.qp_delta = -4;
  return s;
}

void BM_SliceHeader(benchmark::State& state) {
  bench_ctx b;
  const sps_fields s = high_sps();
  const pps_fields p = cabac_pps();
  b.feed(write_sps(s));
  b.feed(write_pps(p));
  const std::vector<uint8_t> slice = write_slice(p_slice(), s, p);
  for (auto _ : state) {
    h264_slice_header* sh = h264_slice_header_new(b.ctx);
    h264_nal_unit* unit = h264_nal_unit_get(b.ctx);
    // The header must hang on the unit before parsing, because the parser is handed only the unit.
    unit->slice_header = sh;
    h264dec_unit_reader_init(unit, slice.data(), slice.size());
    h264dec_parse_nal_header(unit);
    benchmark::DoNotOptimize(h264dec_parse_slice_header(unit, nullptr));
    h264_nal_unit_put(unit);
  }
}
BENCHMARK(BM_SliceHeader);

void BM_SpsWithVui(benchmark::State& state) {
  bench_ctx b;
  const std::vector<uint8_t> sps = write_sps(high_sps());
  for (auto _ : state) benchmark::DoNotOptimize(b.feed(sps));
}
BENCHMARK(BM_SpsWithVui);

void BM_PpsWithScalingLists(benchmark::State& state) {
  bench_ctx b;
  b.feed(write_sps(high_sps()));
  const std::vector<uint8_t> pps = write_pps(cabac_pps());
  for (auto _ : state) benchmark::DoNotOptimize(b.feed(pps));
}
BENCHMARK(BM_PpsWithScalingLists);

void BM_DispersedMapBuild(benchmark::State& state) {
  bench_ctx b;
  b.feed(write_sps(high_sps()));
  pps_fields f;
  f.groups_minus1 = 7;
  f.map_type = 1;
  b.feed(write_pps(f));
  h264_pps* pps = h264_pps_find(b.ctx, 0);
  h264_mb_geometry* g = h264_mb_geometry_get(b.ctx, 120, 68, 1, 0);
  for (auto _ : state) {
    // The cache is emptied between rounds: every round builds.
    h264_slice_group_map* m = h264_slice_group_map_get(b.ctx, pps, g, 0);
    benchmark::DoNotOptimize(m->frame_next);
    h264_slice_group_map_put(m);
    state.PauseTiming();
    // Putting the map back leaves it in the cache, so this call empties it, with the timer stopped
    // to keep the freeing out of the result.
    h264_slice_group_map_free_all(b.ctx);
    state.ResumeTiming();
  }
  h264_mb_geometry_put(g);
  h264_pps_release(pps);
}
BENCHMARK(BM_DispersedMapBuild);

}  // namespace
BENCHMARK_MAIN();
