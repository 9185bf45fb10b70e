// Reconstruction cost per macroblock in a 1920 x 1088 frame: inter
// macroblocks by slice kind and partition (motion compensation of luma and
// chroma, then the store or the add), and intra 4x4 macroblocks (residual,
// then sixteen predictions and adds in decoding order). Vectors are random
// with random fractions, so the interpolation mix is a stream's.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>

#include "codec/core/codec_kernels.h"
#include "codec/core/dequant.h"
#include "codec/core/frame_store.h"
#include "codec/core/geometry.h"
#include "codec/core/mb_info.h"
#include "codec/core/pool.h"
#include "codec/core/refs.h"
#include "codec/dsp/dsp.h"
#include "codec/dsp/mb_ctx.h"
#include "codec/recon/recon.h"

namespace {

// Times the decoder's reconstruction functions, one macroblock per iteration. A bench_frame holds
// the input: a target picture and a reference picture filled with random pixels, the reference
// table, and one macroblock context that points at them. The inter benchmarks differ in the
// functions and shape numbers they hand to run, which has setup fill the records before the clock
// starts and then moves the context from record to record. The intra benchmark fills the records
// itself and has its own loop. Where a residual is coded, it is computed on the same context just
// before reconstruction.
constexpr int kWidth = 120, kHeight = 68;
constexpr int kRecords = 64;  // macroblocks cycled through

// Owns what the context points at. The context holds raw pointers into table, dequant and the
// jobs, so these must stay alive and in place for as long as mb is used.
struct bench_frame {
  h264_ctx* ctx;
  h264_frame_job* jobs[2];  // the picture, its reference
  std::unique_ptr<h264_slice_ref_table> table = std::make_unique<h264_slice_ref_table>();
  h264_ref_set set{};
  h264_mb_ctx* mb;
  std::unique_ptr<h264_mb_record[]> recs{new h264_mb_record[kRecords]};
  std::unique_ptr<h264_mb_cache_b[]> caches{new h264_mb_cache_b[kRecords]};
  std::unique_ptr<int16_t[]> dequant{new int16_t[H264_DQ_ENTRIES]};

  bench_frame() {
    h264_dsp_init_simd(h264_codec_installers);
    ctx = h264_ctx_create(nullptr, h264_allocator{std::malloc, std::free}, H264_KIND_DECODER);
    std::mt19937 rng(5);
    for (h264_frame_job*& j : jobs) {
      j = h264_frame_job_get(ctx, kWidth, kHeight, 1, 0);
      h264_frame_job_add_pictures(j, false);
      uint8_t** const* t = j->store->frame;
      const h264_fs_table planes[3] = {H264_FS_Y, H264_FS_CB, H264_FS_CR};
      for (int p = 0; p < 3; p++) {
        // Luma is 16 * 120 = 1920 by 16 * 68 = 1088 pixels, each chroma plane 960 by 544.
        const int w = (p ? 8 : 16) * kWidth, h = (p ? 8 : 16) * kHeight;
        const int margin = p ? H264_FS_CHROMA_MARGIN : H264_FS_LUMA_MARGIN;
        for (int y = 0; y < h; y++) {
          uint8_t* row = t[planes[p]][y];
          for (int x = 0; x < w; x++) row[x] = static_cast<uint8_t>(rng());
          // The first and last pixel of a row are repeated into its side margins, so a vector that
          // reaches over the left or right edge reads defined pixels. The row needs margin
          // writable bytes on both sides for this.
          memset(row - margin, row[0], margin);
          memset(row + w, row[w - 1], margin);
        }
      }
    }
    h264_frame_store* ref = jobs[1]->store;
    // Every entry of the table leads to the one reference picture, so the prediction finds valid
    // rows whichever index and list a record names.
    for (int i = 0; i < 2 * H264_REF_VALUES; i++) {
      h264_ref_planes& p = table->planes[i];
      p.rows_y = ref->frame[H264_FS_Y];
      p.rows_cb = ref->frame[H264_FS_CB];
      p.rows_cr = ref->frame[H264_FS_CR];
      p.weight_y = p.weight_cb = p.weight_cr = 96;
      p.offset_y = 3;
    }
    set.weight_mode = H264_WEIGHTS_EXPLICIT;
    table->set = &set;
    // Flat scaling lists of 16, the neutral value in H.264, so no coefficient position is favoured
    // by a custom matrix.
    uint8_t w4[6][16], w8[2][64];
    memset(w4, 16, sizeof w4);
    memset(w8, 16, sizeof w8);
    h264_dequant_fill(dequant.get(), w4, w8);
    // Allocated by hand for the 64-byte alignment, hence the std::free in the destructor. The
    // memset zeroes the fields that are not assigned below.
    mb = static_cast<h264_mb_ctx*>(std::aligned_alloc(64, sizeof(h264_mb_ctx)));
    memset(mb, 0, sizeof *mb);
    h264_frame_store* cur = jobs[0]->store;
    mb->pic = jobs[0]->pics[0];
    mb->col_ofs_y = jobs[0]->geometry->luma_cols;
    mb->col_ofs_c = jobs[0]->geometry->chroma_cols;
    mb->rows_y = cur->frame[H264_FS_Y];
    mb->rows_cb = cur->frame[H264_FS_CB];
    mb->rows_cr = cur->frame[H264_FS_CR];
    mb->stride_y = cur->luma_stride;
    mb->stride_c = cur->chroma_stride;
    mb->dequant_tables = dequant.get();
    mb->ref_table = table.get();
    mb->ref = &table->planes[0];
    // Points into the context itself, 16 elements into its scratch buffer. It has to be set after
    // the memset, and a bytewise copy of the context would still point into the old one.
    mb->pred2 = mb->scratch_pred + 16;
  }
  ~bench_frame() {
    std::free(mb);
    // The jobs came from ctx, so they are released before it is destroyed.
    for (h264_frame_job* j : jobs) h264_frame_job_release_work(j);
    h264_ctx_destroy(ctx);
  }

  // Records of one kind: partition, quadrant shape, list flags, coded luma.
  void setup(int part, int sub, int lists, bool coded, std::mt19937& rng) {
    for (int i = 0; i < kRecords; i++) {
      h264_mb_record& r = recs[i];
      h264_mb_cache_b& c = caches[i];
      memset(&r, 0, sizeof r);
      memset(static_cast<void*>(&c), 0, sizeof c);
      r.mb_x = static_cast<int16_t>(rng() % kWidth);
      r.mb_y = static_cast<int16_t>(rng() % kHeight);
      r.part[0] = static_cast<uint8_t>(part);
      // For part 3 the loop replaces all four entries by sub, part[0] included: part 3 with sub 6
      // leaves 6, 6, 6, 6, while part 0 leaves four zeros whatever sub is.
      for (int q = 0; q < 4; q++) {
        if (part == 3) r.part[q] = static_cast<uint8_t>(sub);
        r.pred_flags[q] = static_cast<uint8_t>(lists);
      }
      r.qp = 26;
      for (int l = 0; l < 2; l++) {
        h264_mb_list_grids* g = h264_mb_grids(&c, l);
        for (auto& row : g->mv_grid)
          for (auto& mv : row) {
            // The remainder is 0 to 128, so a component lies in -64 to 64. In the quarter pixels
            // of H.264 luma that is up to 16 pixels either way; 37, for example, is 9 pixels and a
            // quarter.
            mv[0] = static_cast<int16_t>(static_cast<int>(rng() % 129) - 64);
            mv[1] = static_cast<int16_t>(static_cast<int>(rng() % 129) - 64);
          }
      }
      c.flags = H264_MB_INTER;
      if (coded) {
        r.cbf_y = 0xffff;
        r.cbf_c = 0x3ff;
        // Every seventh of the 256 positions gets a value from -4 to 4, 37 in all, so each run of
        // 16 holds at least two.
        for (int k = 0; k < 256; k += 7) r.coef_y[k] = static_cast<int16_t>(rng() % 9) - 4;
      }
    }
  }
};

using recon_fn = void(h264_mb_ctx*);

void run(benchmark::State& state, recon_fn* luma, recon_fn* chroma, int part, int sub, int lists,
         bool coded) {
  bench_frame f;
  std::mt19937 rng(11);
  f.setup(part, sub, lists, coded, rng);
  int i = 0;
  for (auto _ : state) {
    f.mb->mb_rec = &f.recs[i];
    f.mb->mb_cache = &f.caches[i];
    if (coded) {
      h264dec_residual_luma(f.mb);
      h264dec_residual_chroma(f.mb);
    }
    luma(f.mb);
    chroma(f.mb);
    i = (i + 1) % kRecords;
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_P16x16(benchmark::State& s) {
  run(s, h264dec_recon_inter_p_refidx_luma, h264dec_recon_inter_p_refidx_chroma, 0, 0, 1, false);
}
void BM_P16x16Coded(benchmark::State& s) {
  run(s, h264dec_recon_inter_p_refidx_luma, h264dec_recon_inter_p_refidx_chroma, 0, 0, 1, true);
}
void BM_P8x8Sub4x4(benchmark::State& s) {
  run(s, h264dec_recon_inter_p_refidx_luma, h264dec_recon_inter_p_refidx_chroma, 3, 6, 1, false);
}
void BM_PWeighted16x16(benchmark::State& s) {
  run(s, h264dec_recon_inter_p_weighted_luma, h264dec_recon_inter_p_weighted_chroma, 0, 0, 1,
      false);
}
// The 3 sets both list bits in every quadrant, so each partition is predicted from two references.
void BM_BBi16x16(benchmark::State& s) {
  run(s, h264dec_recon_inter_b_refidx_luma, h264dec_recon_inter_b_refidx_chroma, 0, 0, 3, false);
}
void BM_BWeightedBi16x16(benchmark::State& s) {
  run(s, h264dec_recon_inter_b_weighted_luma, h264dec_recon_inter_b_weighted_chroma, 0, 0, 3,
      false);
}
void BM_BBi8x8Sub8x4(benchmark::State& s) {
  run(s, h264dec_recon_inter_b_refidx_luma, h264dec_recon_inter_b_refidx_chroma, 3, 4, 3, false);
}

// Intra 4x4 with DC prediction in every block and coded residual.
void BM_Intra4x4(benchmark::State& state) {
  bench_frame f;
  std::mt19937 rng(13);
  for (int i = 0; i < kRecords; i++) {
    h264_mb_record& r = f.recs[i];
    memset(&r, 0, sizeof r);
    memset(static_cast<void*>(&f.caches[i]), 0, sizeof f.caches[i]);
    // Columns run from 1 to 118 and rows from 1 to 66, so each macroblock has neighbours inside
    // the picture on all sides to predict from.
    r.mb_x = static_cast<int16_t>(1 + rng() % (kWidth - 2));
    r.mb_y = static_cast<int16_t>(1 + rng() % (kHeight - 2));
    r.intra_avail = 31;
    r.qp = 26;
    f.caches[i].flags = H264_MB_INTRA;
    // Each entry gets a random mode from 0 to 8, the range of the nine Intra 4x4 modes in H.264.
    for (auto& row : f.caches[i].mode_grid)
      for (auto& m : row) m = static_cast<int8_t>(rng() % 9);
  }
  int i = 0;
  for (auto _ : state) {
    h264_mb_record& r = f.recs[i];
    r.cbf_y = 0xffff;
    // Refilled on every pass, so the residual step starts from the same 52 values of -3 to 3 each
    // time. The fill is part of the measured time.
    for (int k = 0; k < 256; k += 5) r.coef_y[k] = static_cast<int16_t>(k % 7) - 3;
    f.mb->mb_rec = &r;
    f.mb->mb_cache = &f.caches[i];
    h264dec_residual_luma(f.mb);
    h264dec_recon_intra_luma(f.mb);
    i = (i + 1) % kRecords;
  }
  state.SetItemsProcessed(state.iterations());
}

BENCHMARK(BM_P16x16);
BENCHMARK(BM_P16x16Coded);
BENCHMARK(BM_P8x8Sub4x4);
BENCHMARK(BM_PWeighted16x16);
BENCHMARK(BM_BBi16x16);
BENCHMARK(BM_BWeightedBi16x16);
BENCHMARK(BM_BBi8x8Sub8x4);
BENCHMARK(BM_Intra4x4);

}  // namespace

BENCHMARK_MAIN();
