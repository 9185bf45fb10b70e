// Implicit bi-prediction weights (H.264 8.4.3) in motion compensation:
// B slices of a picture parameter set with weighted_bipred_idc 2 over real
// picture start, for hand-made picture order count layouts (near and far
// references, a reference in both lists, a long-term reference, weights at
// and beyond the range bounds, field pictures, MBAFF frame and field
// macroblocks). The model derives each pair's weights from the lists' counts
// itself and forms the prediction by 8.4.2.
#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "codec/core/refs.h"
#include "codec/recon/mc_part.h"
#include "tests/codec/core/refs_fixture.h"
#include "tests/codec/recon/recon_fixture.h"

namespace {

using namespace recon_test;
using core_test::pic_spec;

// 8.4.3 with 8.4.1.2.3's DistScaleFactor.
std::array<int, 2> implicit_weights(int cur, int poc0, int poc1, bool long_term) {
  if (long_term || poc1 == poc0) return {32, 32};
  auto clip3 = [](int lo, int hi, int v) { return v < lo ? lo : v > hi ? hi : v; };
  const int tb = clip3(-128, 127, cur - poc0), td = clip3(-128, 127, poc1 - poc0);
  const int tx = (16384 + std::abs(td / 2)) / td;
  const int w1 = clip3(-1024, 1023, (tb * tx + 32) >> 6) >> 2;
  if (w1 < -64 || w1 > 128) return {32, 32};
  return {64 - w1, w1};
}

enum structure { kFrames, kFields, kMbaff };

struct ref_pic {
  int poc;
  int delta_bottom;  // frames: bottom count - top count
  bool long_term;
};

struct layout {
  const char* name;
  structure st;
  std::vector<ref_pic> refs;  // after the IDR at count 0, in decoding order
  int b_poc;
  int active0, active1;
};

void PrintTo(const layout& l, std::ostream* os) {
  *os << l.name;
}

class ImplicitMc : public core_test::RefsTest, public ::testing::WithParamInterface<layout> {
 protected:
  void SetUp() override {
    RefsTest::SetUp();
    init_kernels();
    sps->log2_max_pic_order_cnt_lsb = 8;
    sps->max_num_ref_frames = 4;
    make_pps(2);
    mb = make_mb_ctx();
    rec = std::make_unique<h264_mb_record>();
    cache = std::make_unique<h264_mb_cache_b>();
  }

  // Starts (and for references finishes) a frame or a field pair.
  h264_picture* picture(pic_spec s, bool finish_it) {
    if (GetParam().st != kFields) {
      h264_picture* p = start(s);
      if (p && finish_it) finish(p);
      return p;
    }
    // Field pairs: the top field, then the bottom one; a B picture is left
    // at its top field.
    const int delta = s.delta_bottom;
    s.field = 1;
    h264_picture* top = start(s);
    if (!top || !finish_it) return top;
    finish(top);
    s.field = 2;
    s.second = true;
    s.idr = false;
    s.poc_lsb += delta;
    s.mmco.clear();
    h264_picture* bottom = start(s);
    if (bottom) finish(bottom);
    return bottom;
  }

  // Predicts random macroblocks of one view with its b_weighted routines and
  // compares them with the model.
  void check_view(h264_picture* pic, int view, std::mt19937& rng) {
    const h264_ref_set* set = pic->sets[0];
    const bool field_pic = pic->flags & H264_PIC_FIELD;
    const bool field_mb = field_pic || view > 0;
    const int cur_parity = field_pic ? ((pic->flags & H264_PIC_BOTTOM) ? 1 : 0) : view - 1;
    const int cur_poc = view == 0 ? pic->poc : view == 1 ? pic->job->top_poc : pic->job->bottom_poc;
    // The values each list names, and what they name.
    model_entry entries[2][H264_REF_VALUES];
    struct named {
      int poc;
      bool long_term;
    } refs[2][H264_REF_VALUES];
    int values[2];
    for (int l = 0; l < 2; l++) {
      values[l] = field_pic ? set->active[l] : 2 * set->active[l];
      for (int v = 0; v < values[l]; v++) {
        const h264_ref_entry& e = set->lists[l][field_pic ? v : v >> 1];
        int parity = -1, poc = e.poc;
        if (field_pic) parity = e.structure - 1;
        if (view > 0) {
          parity = (v & 1) ? 1 - cur_parity : cur_parity;
          poc = parity ? e.bottom_poc : e.top_poc;
        }
        entries[l][v].ref = {e.job->store, e.job->geometry, parity};
        refs[l][v] = {poc, e.marking == 2};
      }
    }
    const model_entry* const lists[2] = {entries[0], entries[1]};
    std::set<std::array<int, 2>> weights_seen;
    auto implicit = [&](int v0, int v1) {
      const std::array<int, 2> w = implicit_weights(cur_poc, refs[0][v0].poc, refs[1][v1].poc,
                                                    refs[0][v0].long_term || refs[1][v1].long_term);
      weights_seen.insert(w);
      return w;
    };
    h264_mc_fn* const routines[2][2][4] = {
        {{h264_mc_luma_b_weighted_16x16, h264_mc_luma_b_weighted_16x8, h264_mc_luma_b_weighted_8x16,
          h264_mc_luma_b_weighted_8x8},
         {h264_mc_chroma_b_weighted_16x16, h264_mc_chroma_b_weighted_16x8,
          h264_mc_chroma_b_weighted_8x16, h264_mc_chroma_b_weighted_8x8}},
        {{h264dec_mc_field_luma_b_weighted_16x16, h264dec_mc_field_luma_b_weighted_16x8,
          h264dec_mc_field_luma_b_weighted_8x16, h264dec_mc_field_luma_b_weighted_8x8},
         {h264dec_mc_field_chroma_b_weighted_16x16, h264dec_mc_field_chroma_b_weighted_16x8,
          h264dec_mc_field_chroma_b_weighted_8x16, h264dec_mc_field_chroma_b_weighted_8x8}}};
    const h264_mb_geometry* g = pic->job->geometry;
    const int mb_rows = field_mb ? g->mb_height / 2 : g->mb_height;
    for (int n = 0; n < 48; n++) {
      const int part = n % 4;
      int sub[4];
      for (int q = 0; q < 4; q++) sub[q] = 3 + (n + q) % 4;
      const mb_motion m = draw_motion(part, sub, [&](block_motion* b, int) {
        b->lists = rng() % 4 ? 3 : 1 + static_cast<int>(rng() % 2);  // mostly both lists
        for (int l = 0; l < 2; l++) {
          const int v = static_cast<int>(rng() % values[l]);
          b->value[l] = field_mb ? v : v & ~1;
          b->mv[l][0] = static_cast<int16_t>(static_cast<int>(rng() % 161) - 80);
          b->mv[l][1] = static_cast<int16_t>(static_cast<int>(rng() % 161) - 80);
          if (field_mb) b->mv[l][1] = static_cast<int16_t>(2 * (b->mv[l][1] >> 1));
        }
      });
      memset(rec.get(), 0, sizeof *rec);
      memset(static_cast<void*>(cache.get()), 0, sizeof *cache);
      write_motion(m, true, std::min(values[0], values[1]), rng, rec.get(), cache.get());
      const int mb_x = static_cast<int>(rng() % g->mb_width);
      const int mb_y = static_cast<int>(rng() % mb_rows);
      model_prediction want;
      model_mb(m, field_mb, cur_parity, mb_x, mb_y, lists, combine::implicit_weights, implicit,
               &want);
      h264_mb_ctx_load_view(mb.get(), &set->views[view]);
      mb->mb_rec = rec.get();
      mb->mb_cache = cache.get();
      for (int chroma = 0; chroma < 2; chroma++) {
        mb->pos_x = static_cast<int16_t>((chroma ? 8 : 16) * mb_x);
        mb->pos_y = static_cast<int16_t>((chroma ? 8 : 16) * mb_y);
        routines[field_mb][chroma][part](mb.get());
        for (int y = 0; y < (chroma ? 8 : 16); y++)
          for (int x = 0; x < 16; x++) {
            const int want_v = chroma ? want.c[x / 8][y][x % 8] : want.y[y][x];
            const block_motion& b = block_at(m, chroma ? 2 * (x % 8) : x, chroma ? 2 * y : y);
            ASSERT_EQ(mb->scratch_pred[32 * y + x], want_v)
                << (chroma ? "chroma" : "luma") << " (" << x << ", " << y << ") view " << view
                << " macroblock " << n << ", lists " << b.lists << " values " << b.value[0] << "/"
                << b.value[1];
          }
      }
    }
    EXPECT_GT(weights_seen.size(), 1u) << "the layout gave a single pair of weights";
  }

  ctx_ptr mb;
  std::unique_ptr<h264_mb_record> rec;
  std::unique_ptr<h264_mb_cache_b> cache;
};

TEST_P(ImplicitMc, BiPredictionTakesThePairOfItsValues) {
  const layout& lo = GetParam();
  if (lo.st != kFrames) interlaced(lo.st == kMbaff);
  std::mt19937 rng(4242);
  pic_spec idr;
  idr.type = 2;
  idr.idr = true;
  idr.delta_bottom = 1;
  ASSERT_TRUE(picture(idr, true));
  int frame_num = 1;
  for (const ref_pic& r : lo.refs) {
    pic_spec s;
    s.type = 0;
    s.frame_num = frame_num++;
    s.poc_lsb = r.poc;
    s.delta_bottom = r.delta_bottom;
    if (r.long_term) s.mmco = {core_test::op(4, 1), core_test::op(6, 0)};
    ASSERT_TRUE(picture(s, true)) << "reference at " << r.poc;
  }
  pic_spec b;
  b.type = 1;
  b.ref = false;
  b.frame_num = frame_num;
  b.poc_lsb = lo.b_poc;
  b.delta_bottom = 1;
  b.active0 = lo.active0;
  b.active1 = lo.active1;
  h264_picture* cur = picture(b, false);
  ASSERT_TRUE(cur);
  ASSERT_EQ(cur->sets[0]->weight_mode, H264_WEIGHTS_IMPLICIT);
  // Every reference holds random samples with edge-filled margins.
  std::set<h264_frame_job*> jobs;
  for (int l = 0; l < 2; l++)
    for (int i = 0; i < cur->sets[0]->active[l]; i++) jobs.insert(cur->sets[0]->lists[l][i].job);
  for (h264_frame_job* j : jobs) fill_frame(j->store, j->geometry, rng);
  for (int view = 0; view < cur->sets[0]->view_count; view++) {
    SCOPED_TRACE("view " + std::to_string(view));
    check_view(cur, view, rng);
  }
  finish(cur);
}

INSTANTIATE_TEST_SUITE_P(
    Layouts, ImplicitMc,
    ::testing::Values(
        // Lists 4 0 12 / 12 4 0: near and far pairs on both sides, the same
        // frame in both lists.
        layout{"NearAndFar", kFrames, {{12, 0, false}, {4, 0, false}}, 6, 3, 3},
        // Weights at the bounds: w1 -64 (4 over 2) and 128 (2 over 4), and
        // beyond them (0 over 2, w1 192): 32 / 32.
        layout{"RangeBounds", kFrames, {{2, 0, false}, {4, 0, false}}, 6, 3, 3},
        layout{"LongTerm", kFrames, {{8, 0, true}, {12, 0, false}}, 10, 3, 3},
        // Fields: a pair whose fields share their count beside pairs that
        // do not.
        layout{"FieldPictures", kFields, {{8, 0, false}, {4, 1, false}}, 6, 6, 6},
        layout{"Mbaff", kMbaff, {{12, 1, false}, {4, 0, false}}, 6, 3, 3}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
