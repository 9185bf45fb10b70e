// Loop-filter cost per macroblock in a 1920 x 1088 frame of a real frame
// store: boundary strength alone, the luma and the chroma driver alone, and
// the whole deferred pass (gather, bS, both passes) with one caller and
// with two workers. A third of the macroblocks are intra, the rest inter
// with mixed partitions (a vector each), coded blocks and QPs 24-32.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <thread>
#include <vector>

#include "codec/core/codec_kernels.h"
#include "codec/core/frame_store.h"
#include "codec/core/geometry.h"
#include "codec/core/mb_info.h"
#include "codec/core/pool.h"
#include "codec/core/refs.h"
#include "codec/core/stages.h"
#include "codec/dsp/dsp.h"
#include "codec/dsp/mb_ctx.h"
#include "codec/recon/dblock_mb.h"
#include "codec/recon/dblock_rows.h"

namespace {

// 120 x 68 macroblocks of 16 x 16 samples: 8160 in all.
constexpr int kWidth = 120, kHeight = 68, kMbs = kWidth * kHeight;

// Zeroed and 64-byte aligned; the caller releases it with std::free.
h264_mb_ctx* new_ctx() {
  auto* m = static_cast<h264_mb_ctx*>(std::aligned_alloc(64, sizeof(h264_mb_ctx)));
  memset(m, 0, sizeof *m);
  return m;
}

// A pooled picture filled by hand instead of by a decoder. The job's info map and the records keep
// pointers into infos, and the contexts point at recs, so neither vector may be resized after
// construction.
struct bench_picture {
  h264_ctx* ctx;
  h264_frame_job* job;
  h264_picture* pic;
  // Owned here and only lent to the picture; the destructor takes it back before the job goes to
  // the pool.
  std::unique_ptr<h264_ref_set> set = std::make_unique<h264_ref_set>();
  std::vector<h264_mb_info_b> infos = std::vector<h264_mb_info_b>(kMbs);
  std::vector<h264_dblock_mb_record> recs = std::vector<h264_dblock_mb_record>(kMbs);
  h264_mb_ctx* mb = new_ctx();

  bench_picture() {
    h264_dsp_init_simd(h264_codec_installers);
    ctx = h264_ctx_create(nullptr, h264_allocator{std::malloc, std::free}, H264_KIND_DECODER);
    job = h264_frame_job_get(ctx, kWidth, kHeight, 1, 0);
    h264_frame_job_add_pictures(job, false);
    pic = job->pics[0];
    std::mt19937 rng(3);
    // Smooth samples with steps, so that most lines are filtered.
    uint8_t** const* t = job->store->frame;
    const h264_fs_table planes[3] = {H264_FS_Y, H264_FS_CB, H264_FS_CR};
    for (int p = 0; p < 3; p++) {
      // Chroma has half the luma size in both directions: 960 x 544.
      const int w = (p ? 8 : 16) * kWidth, h = (p ? 8 : 16) * kHeight;
      int level = 128;
      for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) {
          // The level carries on along the line and changes about every 16 samples, with a jitter
          // of -2 to 2 on top. The cast wraps at the ends: level 0 with jitter -2 stores 254.
          if (rng() % 16 == 0) level = static_cast<int>(rng() % 256);
          t[planes[p]][y][x] = static_cast<uint8_t>(level + static_cast<int>(rng() % 5) - 2);
        }
    }
    for (int v = 0; v < 3; v++)
      for (int l = 0; l < 2; l++)
        for (int k = 0; k < H264_REF_VALUES; k++)
          set->ids[v][l][k] = static_cast<uint32_t>(4 * k + 4);
    pic->sets[0] = set.get();
    pic->set_count = 1;
    // The view has to be complete before load() below hands it to a context.
    h264_kernel_view& k = pic->views[0];
    k.pic = pic;
    k.rows_y = job->store->frame[H264_FS_Y];
    k.rows_cb = job->store->frame[H264_FS_CB];
    k.rows_cr = job->store->frame[H264_FS_CR];
    k.stride_y = job->store->luma_stride;
    k.stride_c = job->store->chroma_stride;
    pic->mb_pos = job->geometry->mb_pos;
    pic->pair_pos = job->geometry->pair_pos;
    pic->info_words = job->info->words;
    pic->mb_total = kMbs;
    for (int a = 0; a < kMbs; a++) {
      const int x = a % kWidth, y = a / kWidth;
      h264_mb_info_b& b = infos[static_cast<size_t>(a)];
      h264_mb_info& m = b.base;
      const bool intra = rng() % 3 == 0;
      m.flags = H264_MB_FRAME | H264_MB_LIST1 | (intra ? H264_MB_INTRA : H264_MB_INTER);
      // The first column gets no left neighbour and the first row no top one.
      if (x) m.flags |= H264_MB_LEFT_IN_PIC | H264_MB_LEFT_AVAIL;
      if (y) m.flags |= H264_MB_TOP_IN_PIC | H264_MB_TOP_AVAIL;
      if (rng() % 4 == 0) m.flags |= H264_MB_8X8;
      m.qp = static_cast<uint8_t>(24 + rng() % 9);
      memset(m.ref, H264_REF_NONE, sizeof m.ref);
      if (!intra) {
        m.partition = static_cast<uint8_t>(rng() % 4);
        // Combining two draws with AND leaves each bit set with odds of one in four.
        m.coded_mask = static_cast<uint16_t>(rng() & rng());
        for (int q = 0; q < 4; q++) {
          // List 0 uses index 0 or 2, which are ids 4 and 12. List 1 uses index 0 or none. Equal
          // indices name the same id in both lists, so neighbours may share pictures across lists.
          m.ref[0][q] = static_cast<uint8_t>(2 * (rng() % 2));
          if (rng() % 2) m.ref[1][q] = 0;
        }
        // One vector per partition (8x8: per quadrant), as streams have.
        static const int owner[4][4] = {{0, 0, 0, 0}, {0, 0, 2, 2}, {0, 1, 0, 1}, {0, 1, 2, 3}};
        h264_mv v[2][4];
        for (int q = 0; q < 4; q++) {
          // Components run from 0 to 8 quarter samples, so neighbouring vectors fall on both sides
          // of the difference of 4 at which H.264 filters an edge for motion.
          v[0][q] = {static_cast<int16_t>(rng() % 9), static_cast<int16_t>(rng() % 9)};
          v[1][q] = {static_cast<int16_t>(rng() % 9), static_cast<int16_t>(rng() % 9)};
        }
        for (int q = 0; q < 4; q++) {
          // The owner is the partition's first quadrant: with partition 1, quadrant 3 takes the
          // values of quadrant 2. Copying in place works because an owner maps to itself and is
          // never overwritten with another's value.
          const int o = owner[m.partition][q];
          m.ref[0][q] = m.ref[0][o];
          m.ref[1][q] = m.ref[1][o];
          for (int i = 0; i < 4; i++) {
            m.mv0[4 * q + i] = v[0][o];
            b.mv1[4 * q + i] = v[1][o];
          }
        }
      }
      // The map's row step is H264_MB_INFO_ROW, while infos and recs are packed at kWidth per row.
      job->info->words[y * H264_MB_INFO_ROW + x] = &m;
      h264_dblock_mb_record& r = recs[static_cast<size_t>(a)];
      r.mb_x = static_cast<int16_t>(x);
      r.mb_y = static_cast<int16_t>(y);
      r.info = &m;
      r.store_slot = job->info->words + y * H264_MB_INFO_ROW + x;
    }
    // The luma and chroma benchmarks do not call the strength stage, so it runs here once for
    // every macroblock, after the whole info map is in place.
    load(mb);
    for (int a = 0; a < kMbs; a++) {
      mb->mb_rec = reinterpret_cast<h264_mb_record*>(&recs[static_cast<size_t>(a)]);
      h264_dblock_mb_bs_frame(mb);
    }
  }
  ~bench_picture() {
    std::free(mb);
    // The set is not the pool's.
    pic->sets[0] = nullptr;
    // The set is detached first, then the job is released, and the context it came from is
    // destroyed last.
    pic->set_count = 0;
    h264_frame_job_release_work(job);
    h264_ctx_destroy(ctx);
  }
  void load(h264_mb_ctx* m) {
    h264_mb_ctx_load_view(m, &pic->views[0]);
    // No macroblock has a QP of -1, so the first one cannot match this value.
    m->dblock_qp = -1;
  }
};

using mb_fn = void(h264_mb_ctx*);

// Times one stage per iteration, walking the macroblocks in raster order and wrapping after the
// last. Samples are not refilled between laps, so whatever a stage writes is input to the next
// lap.
void per_mb(benchmark::State& state, mb_fn* fn) {
  bench_picture b;
  int a = 0;
  for (auto _ : state) {
    b.mb->mb_rec = reinterpret_cast<h264_mb_record*>(&b.recs[static_cast<size_t>(a)]);
    fn(b.mb);
    a = a + 1 == kMbs ? 0 : a + 1;
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_BoundaryStrength(benchmark::State& s) {
  per_mb(s, h264_dblock_mb_bs_frame);
}
void BM_LumaEdges(benchmark::State& s) {
  per_mb(s, h264_dblock_mb_luma_frame);
}
void BM_ChromaEdges(benchmark::State& s) {
  per_mb(s, h264_dblock_mb_chroma_frame);
}

// The deferred pass over the whole picture; items are macroblocks.
void BM_DeferredPicture(benchmark::State& state) {
  // The count includes the calling thread: 2 means one extra thread.
  const int workers = static_cast<int>(state.range(0));
  bench_picture b;
  std::vector<h264_mb_ctx*> ctxs;
  for (int w = 0; w < workers; w++) {
    // Each thread needs a context of its own, since the drivers run at the same time.
    ctxs.push_back(new_ctx());
    b.load(ctxs.back());
  }
  for (auto _ : state) {
    // The reset must come before any thread starts on the picture, and the joins below keep it
    // from overlapping the previous pass.
    h264_dblock_pipeline_reset(b.pic);
    std::vector<std::thread> threads;
    for (int w = 1; w < workers; w++)
      threads.emplace_back(
          [&, w] { h264_dblock_picture_frame(b.pic, ctxs[static_cast<size_t>(w)]); });
    h264_dblock_picture_frame(b.pic, ctxs[0]);
    for (auto& t : threads) t.join();
  }
  for (h264_mb_ctx* m : ctxs) std::free(m);
  state.SetItemsProcessed(state.iterations() * kMbs);
}

}  // namespace

BENCHMARK(BM_BoundaryStrength);
BENCHMARK(BM_LumaEdges);
BENCHMARK(BM_ChromaEdges);
// Wall time is used because the caller's CPU time would leave out the second thread's work.
BENCHMARK(BM_DeferredPicture)->Arg(1)->Arg(2)->UseRealTime();
BENCHMARK_MAIN();
