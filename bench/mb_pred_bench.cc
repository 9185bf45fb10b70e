// Cost per macroblock of the front end's neighbour set-up and predictors on
// one worker, with every neighbour available: frame and MBAFF set-ups, the
// 16x16 and 4x4 vector predictors, spatial and temporal direct (the
// temporal one with a co-located vector that changes every macroblock, and
// with one that repeats, which the worker's cache serves).
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "codec/core/mb_info.h"
#include "codec/core/picture.h"
#include "codec/core/refs.h"
#include "codec/decoder/mb_pred.h"
#include "codec/dsp/mb_ctx.h"

namespace {

// Times the decoder's neighbour set-up, vector predictors and direct modes on a macroblock context
// built by hand. world owns the storage and, in its constructor, wires the raw pointers that lead
// from the context to the record, the picture information and the reference table. The two
// neighbour benchmarks also need place, which fills the neighbour slots, and must set their own
// mb_cache after it. The others start from ready-made data, so no set-up runs in their loops.
constexpr int ROW = H264_NBR_ROW;

// ctx->mb_info points at the member info, which lies inside the struct itself, so a world has to
// stay at the address where it was constructed.
struct world {
  std::unique_ptr<h264_mb_ctx> ctx{new h264_mb_ctx()};
  std::unique_ptr<h264_mb_record> rec{new h264_mb_record()};
  std::vector<h264_mb_cache_b> caches = std::vector<h264_mb_cache_b>(8);
  std::vector<h264_mb_cache*> rows = std::vector<h264_mb_cache*>(1 + 4 * ROW, nullptr);
  h264_mb_info_b info{};
  // Temporal direct: a frame over a frame with one slice.
  std::vector<h264_mb_info_b> col = std::vector<h264_mb_info_b>(4);
  std::vector<h264_mb_info*> words = std::vector<h264_mb_info*>(4 * H264_MB_INFO_ROW, nullptr);
  std::unique_ptr<h264_picture> col_pic{new h264_picture()};
  std::unique_ptr<h264_ref_set> col_set{new h264_ref_set()};
  std::unique_ptr<h264_ref_set> set{new h264_ref_set()};
  std::unique_ptr<h264_slice_ref_table> table{new h264_slice_ref_table()};

  world() {
    for (size_t i = 0; i < caches.size(); i++) {
      h264_mb_cache_b& c = caches[i];
      // Even entries are frame macroblocks and odd ones field macroblocks, so neighbours of both
      // kinds occur.
      c.flags = H264_MB_INTER | (i % 2 ? H264_MB_FIELD : H264_MB_FRAME);
      for (int l = 0; l < 2; l++) {
        h264_mb_list_grids* g = h264_mb_grids(&c, l);
        for (int r = 0; r < 5; r++)
          for (int x = 0; x < 6; x++) {
            // References form a checkerboard of 0 and 2, so cells side by side differ, and the
            // vectors change from cell to cell: r = 1, x = 2 gives reference 2 and vector (1, 3).
            g->ref_grid[r][x] = static_cast<int8_t>(2 * ((r + x) % 2));
            g->mv_grid[r][x][0] = static_cast<int16_t>(3 * r - x);
            g->mv_grid[r][x][1] = static_cast<int16_t>(2 * x - r);
          }
      }
    }
    ctx->mb_rec = rec.get();
    ctx->mb_info = &info.base;
    rec->mb_x = rec->fld_x = 1;
    rec->mb_y = 2;
    rec->fld_y = 1;
    for (auto& r : col) {
      r.base.flags = H264_MB_FRAME | H264_MB_INTER;
      for (int q = 0; q < 4; q++) r.base.ref[1][q] = 130;
    }
    // One entry per row, in column 1 to match mb_x. With mb_y = 2 the co-located macroblock is
    // col[2], the one whose vectors BM_DirectTemporalFrame changes.
    for (int y = 0; y < 4; y++) words[y * H264_MB_INFO_ROW + 1] = &col[y].base;
    col_pic->sets[0] = col_set.get();
    col_pic->set_count = 1;
    col_set->view_count = 1;
    // Ids come in pairs, 4, 4, 8, 8, 12, 12, 16, 16, and are the same in both sets, so a reference
    // of the co-located picture has its counterpart in the current set.
    for (int v = 0; v < 8; v++) col_set->ids[0][0][v] = set->ids[0][0][v] = 4 * (1 + v / 2);
    set->view_count = 1;
    set->tables[0] = table.get();
    table->set = set.get();
    table->col = {words.data(), {col_pic.get(), col_pic.get()}, nullptr, H264_COL_FRAME, 0, 1, 0};
    // One value throughout, so the scaling is the same whichever entry is read.
    for (int32_t& d : table->dist_scale_factor) d = 160;
    ctx->ref_table = table.get();
    ctx->pic_flags = H264_PIC_FRAME;
  }
  // The current macroblock in the current (MBAFF: top) row, neighbours all
  // around.
  void place(bool mbaff, int slot) {
    h264_mb_cache** e = rows.data() + 1 + (mbaff ? 2 : 1) * ROW + 1;
    for (int i = -1; i <= 1; i++) {
      e[i - ROW] = &caches[(i + 1) % 8];
      e[i - 2 * ROW] = &caches[(i + 4) % 8];
    }
    e[-1] = &caches[6];
    e[ROW - 1] = &caches[7];
    rec->nbr_slot = e;
    ctx->mb_cache = &caches[slot];
  }
};

void BM_NeighboursFrameB(benchmark::State& st) {
  world w;
  h264_mb_cache_b cur{};
  w.place(false, 0);
  // Has to follow place, which sets mb_cache as well. Slot 0 is also one of the neighbours, so
  // writing the result there would change the input of the next round.
  w.ctx->mb_cache = &cur;
  for (auto _ : st) {
    // Set anew each round, so that a call starts from the same flags whatever the previous one
    // left there.
    cur.flags = 1;
    h264dec_mb_neighbours_frame_b(w.ctx.get());
    benchmark::DoNotOptimize(cur);
  }
}
BENCHMARK(BM_NeighboursFrameB);

void BM_NeighboursMbaffTopFieldB(benchmark::State& st) {
  world w;
  h264_mb_cache_b cur{};
  w.place(true, 0);
  w.ctx->mb_cache = &cur;
  for (auto _ : st) {
    cur.flags = 5;
    h264dec_mbaff_neighbours_b_top_field(w.ctx.get());
    benchmark::DoNotOptimize(cur);
  }
}
BENCHMARK(BM_NeighboursMbaffTopFieldB);

void BM_MvPred16x16(benchmark::State& st) {
  world w;
  // A copy of a pattern cache, whose grids the constructor has filled, stands in for the neighbour
  // set-up, so the predictor is timed alone.
  h264_mb_cache_b cur = w.caches[0];
  w.ctx->mb_cache = &cur;
  for (auto _ : st) {
    h264dec_mvpred_l0_16x16(w.ctx.get());
    benchmark::DoNotOptimize(w.info);
  }
}
BENCHMARK(BM_MvPred16x16);

void BM_MvPred4x4AllBlocks(benchmark::State& st) {
  world w;
  h264_mb_cache_b cur = w.caches[0];
  w.ctx->mb_cache = &cur;
  for (auto _ : st) {
    // One iteration covers four calls, so the reported time is for four blocks and not for one.
    for (int b = 0; b < 4; b++) h264dec_mvpred_l0_4x4(w.ctx.get(), b);
    benchmark::DoNotOptimize(w.info);
  }
}
BENCHMARK(BM_MvPred4x4AllBlocks);

void BM_DirectSpatialFrame(benchmark::State& st) {
  world w;
  h264_mb_cache_b cur = w.caches[0];
  w.ctx->mb_cache = &cur;
  for (auto _ : st) {
    h264dec_direct_spatial_frame(w.ctx.get());
    benchmark::DoNotOptimize(w.info);
  }
}
BENCHMARK(BM_DirectSpatialFrame);

// range(0): 1 when the co-located vector repeats (cache hits).
void BM_DirectTemporalFrame(benchmark::State& st) {
  world w;
  h264_mb_cache_b cur{};
  w.ctx->mb_cache = &cur;
  int16_t n = 0;
  h264_mv* corners = w.col[2].base.mv0;  // row 2's co-located corners
  for (auto _ : st) {
    if (!st.range(0)) {
      n++;
      // Writes entries 0, 5, 10 and 15, the diagonal of a 4x4 grid: (1, -1) in the first round,
      // (2, -2) in the second. The vector thus differs from that of the round before; with
      // range(0) at 1 the vectors stay zero.
      for (int b = 0; b < 16; b += 5) corners[b] = {n, static_cast<int16_t>(-n)};
    }
    cur.flags = 1;
    h264dec_direct_temporal_frame(w.ctx.get());
    benchmark::DoNotOptimize(w.info);
  }
}
BENCHMARK(BM_DirectTemporalFrame)->Arg(0)->Arg(1);

}  // namespace

BENCHMARK_MAIN();
