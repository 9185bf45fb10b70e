// Motion compensation of macroblock partitions against a model of H.264
// 8.4.2 written from the clause: every shape and sub-shape, every luma and
// chroma fraction, frame and field macroblocks (field references of either
// parity, so chroma_dy -2, 0 and +2), explicit weights at every log2
// denominator, one list and two, and vectors out to the int16 extremes, over
// real frame stores read through their row tables and column maps.
#include "codec/recon/mc_part.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "codec/core/refs.h"
#include "tests/codec/core/core_fixture.h"
#include "tests/codec/recon/recon_fixture.h"

namespace {

using namespace recon_test;

// The order carries meaning: values index kVariantNames and the third dimension of kRoutines, the
// suite's 0..5 range is cast straight to them, and v >= kBRef0 is the test for a B variant.
enum variant { kPRef0, kPRefIdx, kPWeighted, kBRef0, kBRefIdx, kBWeighted };
const char* const kVariantNames[6] = {"PRef0", "PRefIdx", "PWeighted",
                                      "BRef0", "BRefIdx", "BWeighted"};
const char* const kShapeNames[4] = {"16x16", "16x8", "8x16", "8x8"};
// -1 frame macroblock; 0, 1 field macroblock of that parity.
const char* const kKindNames[3] = {"Frame", "TopField", "BottomField"};

// Pastes the four shape suffixes in partition order 0..3. VARIANTS hands it an already pasted
// name, so h264_mc_luma becomes h264_mc_luma_p_ref0 and then h264_mc_luma_p_ref0_16x16. The six
// rows must follow the order of the variant enum.
#define SHAPES(prefix) \
  { prefix##_16x16, prefix##_16x8, prefix##_8x16, prefix##_8x8 }
#define VARIANTS(prefix)                                                                \
  {                                                                                     \
    SHAPES(prefix##_p_ref0), SHAPES(prefix##_p_refidx), SHAPES(prefix##_p_weighted),    \
        SHAPES(prefix##_b_ref0), SHAPES(prefix##_b_refidx), SHAPES(prefix##_b_weighted) \
  }
// [field][chroma][variant][shape]
h264_mc_fn* const kRoutines[2][2][6][4] = {
    {VARIANTS(h264_mc_luma), VARIANTS(h264_mc_chroma)},
    {VARIANTS(h264dec_mc_field_luma), VARIANTS(h264dec_mc_field_chroma)},
};
#undef VARIANTS
#undef SHAPES

constexpr int kRefs = 3;
// The map height counts pairs of macroblock rows: 2 units make 4 rows of frame macroblocks, or 2
// rows in a field.
constexpr int kMbW = 6, kMapH = 2;  // 96 x 64 frames, 96 x 32 fields

// A vector component: an integer part of up to +-128 samples or, now and
// then, an int16 extreme, and the given eighth-sample fraction.
int16_t component(std::mt19937& rng, int frac, bool field_vertical) {
  // A caller doubles a field vector's vertical component, so its limit is halved: 2 * -16384 =
  // -32768 and 2 * 16383 = 32766 both still fit in int16.
  const int lim = field_vertical ? 16383 : 32767;
  if (rng() % 8 == 0) {
    // These are the two ends, their neighbours and points about halfway. With lim 32767 they are
    // -32768, 32767, -32767, 32766, -16383 and 16384. The requested fraction is ignored here.
    const int ex[] = {-lim - 1, lim, -lim, lim - 1, -lim / 2, lim / 2 + 1};
    return static_cast<int16_t>(ex[rng() % 6]);
  }
  // The integer part is a multiple of 8, so the low three bits stay equal to frac for negative
  // vectors too: 8 * -64 + 3 = -509, and -509 & 7 is 3.
  return static_cast<int16_t>(8 * (static_cast<int>(rng() % 129) - 64) + frac);
}

// Shared set-up for the tests that call the routines without starting a picture: the frame stores
// come straight from the job pool, and the tests fill the reference table and the macroblock
// context by hand.
class McTest : public core_test::CoreTest {
 protected:
  void SetUp() override {
    CoreTest::SetUp();
    init_kernels();
    // Runs to kRefs inclusive, because the last job serves as the current picture. All jobs have
    // the same dimensions, which lets the geometry of job 0 stand for every one of them.
    for (int i = 0; i <= kRefs; i++) {
      jobs[i] = h264_frame_job_get(ctx, kMbW, kMapH, 2, 0);
      ASSERT_TRUE(jobs[i]);
      ASSERT_EQ(h264_frame_job_add_pictures(jobs[i], false), 0);
    }
    geo = jobs[0]->geometry;
    mb = make_mb_ctx();
    table = std::make_unique<h264_slice_ref_table>();
    set = std::make_unique<h264_ref_set>();
    set->weight_mode = H264_WEIGHTS_EXPLICIT;
    table->set = set.get();
    rec = std::make_unique<h264_mb_record>();
    cache = std::make_unique<h264_mb_cache_b>();
  }
  // Runs even when an assertion in SetUp failed, so entries of jobs may still be null. The jobs
  // were obtained from ctx and are given back before the base class tears down.
  void TearDown() override {
    for (h264_frame_job* j : jobs)
      if (j) h264_frame_job_release_work(j);
    CoreTest::TearDown();
  }

  h264_frame_job* jobs[kRefs + 1] = {};  // the references, then the current picture
  h264_mb_geometry* geo = nullptr;
  ctx_ptr mb;
  std::unique_ptr<h264_slice_ref_table> table;
  std::unique_ptr<h264_ref_set> set;
  std::unique_ptr<h264_mb_record> rec;
  std::unique_ptr<h264_mb_cache_b> cache;
};

class PartitionMc : public McTest,
                    public ::testing::WithParamInterface<std::tuple<int, int, int>> {};

// Each instance fixes one routine pair and runs it over 64 random macroblocks. The same motion
// goes to the model and, through write_motion, to the record and cache the routine reads; then the
// prediction buffer is compared sample by sample.
TEST_P(PartitionMc, MatchesClauseModel) {
  const int kind = std::get<0>(GetParam()) - 1;  // -1 frame, else the field's parity
  const variant v = static_cast<variant>(std::get<1>(GetParam()));
  const int part = std::get<2>(GetParam());
  const bool field = kind >= 0, b = v >= kBRef0;
  const bool ref0 = v == kPRef0 || v == kBRef0;
  const bool weighted = v == kPWeighted || v == kBWeighted;
  // Every instance gets its own repeatable sequence: 13 * v + part is at most 68, below the step
  // of 97 between kinds, so no two seeds coincide.
  std::mt19937 rng(1000 + 97 * kind + 13 * v + part);
  for (int i = 0; i < kRefs; i++) fill_frame(jobs[i]->store, geo, rng);
  h264_picture* cur = jobs[kRefs]->pics[0];

  // What each stored value names: a frame, or a field of either parity.
  model_entry entries[2][H264_REF_VALUES];
  // Both lists are drawn independently from only three frames, so different values, in one list or
  // across both, often name the same store.
  for (auto& list : entries)
    for (model_entry& e : list) {
      h264_frame_job* j = jobs[rng() % kRefs];
      e.ref = {j->store, geo, field ? static_cast<int>(rng() % 2) : -1};
    }
  const model_entry* const lists[2] = {entries[0], entries[1]};

  h264_mc_fn* const luma = kRoutines[field][0][v][part];
  h264_mc_fn* const chroma = kRoutines[field][1][v][part];
  // A field macroblock's row counts within its field, which has half the frame's rows.
  const int mb_rows = field ? geo->mb_height / 2 : geo->mb_height;
  for (int n = 0; n < 64; n++) {
    if (weighted) {
      // One denominator per slice and component (Cb and Cr share theirs),
      // weights and offsets per entry; some entries keep the defaults.
      const int lw[3] = {n % 8, (n / 8) % 8, (n / 8) % 8};
      for (auto& list : entries)
        for (model_entry& e : list) {
          // About one entry in four keeps the defaults, weight 1 << log_wd and offset 0. At
          // denominator 7 that weight is 128, one more than the largest drawn weight.
          e.wt.set = rng() % 4 != 0;
          for (int c = 0; c < 3; c++) {
            e.wt.log_wd[c] = lw[c];
            e.wt.w[c] = e.wt.set ? static_cast<int>(rng() % 256) - 128 : 1 << lw[c];
            e.wt.o[c] = e.wt.set ? static_cast<int>(rng() % 256) - 128 : 0;
          }
        }
    }
    // List 1 follows list 0 in the table, H264_REF_VALUES entries later. The table is refilled for
    // each macroblock because the weighted variants have just drawn new weights.
    for (int l = 0; l < 2; l++)
      for (int k = 0; k < H264_REF_VALUES; k++)
        fill_planes(&table->planes[H264_REF_VALUES * l + k], entries[l][k], kind);

    int sub[4];
    // Rotates the sub-shapes so that each quadrant meets all four: macroblock 0 has 3, 4, 5, 6 and
    // macroblock 1 has 4, 5, 6, 3.
    for (int q = 0; q < 4; q++) sub[q] = 3 + (n + q) % 4;
    const mb_motion m = draw_motion(part, sub, [&](block_motion* bm, int k) {
      // A bit mask: 1 is list 0, 2 is list 1 and 3 is both. P variants use list 0 alone.
      bm->lists = b ? 1 + static_cast<int>(rng() % 3) : 1;
      for (int l = 0; l < 2; l++) {
        // Frame macroblocks use even values only, 0 to 30, while field macroblocks use all of 0 to
        // 31.
        bm->value[l] = ref0 ? 0 : field ? static_cast<int>(rng() % 32) : 2 * (rng() % 16);
        // Fractions sweep all 64 chroma (so all 16 luma) pairs over the macroblocks.
        const int fx = (5 * n + 3 * k + l) & 7, fy = ((n >> 3) + 5 * k + l) & 7;
        // Multiplying n by 5, which is odd, makes fx take all eight values while n >> 3 holds fy
        // still. For n = 9, k = 0, l = 0 the pair is (5, 1), which luma sees as quarter-sample
        // fractions (1, 1).
        bm->mv[l][0] = component(rng, fx, false);
        const int16_t y = component(rng, fy, field);
        bm->mv[l][1] = field ? static_cast<int16_t>(2 * y) : y;
      }
    });
    // Cleared for every macroblock so that motion written for the previous one, perhaps of other
    // sub-shapes, cannot linger.
    memset(rec.get(), 0, sizeof *rec);
    memset(static_cast<void*>(cache.get()), 0, sizeof *cache);
    write_motion(m, b, H264_REF_VALUES, rng, rec.get(), cache.get());

    // The picture is 96 samples wide, so ordinary vectors of up to 128 samples already point
    // outside it from any macroblock.
    const int mb_x = static_cast<int>(rng() % kMbW), mb_y = static_cast<int>(rng() % mb_rows);
    model_prediction want;
    model_mb(m, field, kind, mb_x, mb_y, lists,
             weighted ? combine::explicit_weights : combine::plain, nullptr, &want);

    mb->pic = cur;
    mb->col_ofs_y = geo->luma_cols;
    mb->col_ofs_c = geo->chroma_cols;
    mb->ref_table = table.get();
    mb->mb_rec = rec.get();
    mb->mb_cache = cache.get();
    // A sample the routine fails to write keeps 0x99 instead of a plausible value from the
    // previous macroblock.
    memset(mb->scratch_pred, 0x99, sizeof mb->scratch_pred);
    mb->ref = &table->planes[0];
    mb->pos_x = static_cast<int16_t>(16 * mb_x);
    mb->pos_y = static_cast<int16_t>(16 * mb_y);
    luma(mb.get());
    for (int y = 0; y < 16; y++)
      for (int x = 0; x < 16; x++)
        ASSERT_EQ(mb->scratch_pred[32 * y + x], want.y[y][x])
            << "luma (" << x << ", " << y << ") of macroblock " << n << " at (" << mb_x << ", "
            << mb_y << "), motion (" << block_at(m, x, y).mv[0][0] << ", "
            << block_at(m, x, y).mv[0][1] << ") lists " << block_at(m, x, y).lists;

    // Chroma predicts into the same buffer, so luma has to be compared first. The reference
    // pointer is set again so that this call also starts from entry 0, and the position is now in
    // chroma samples. Cb fills columns 0 to 7 of each 32-sample row and Cr columns 8 to 15.
    mb->ref = &table->planes[0];
    mb->pos_x = static_cast<int16_t>(8 * mb_x);
    mb->pos_y = static_cast<int16_t>(8 * mb_y);
    chroma(mb.get());
    for (int c = 0; c < 2; c++)
      for (int y = 0; y < 8; y++)
        for (int x = 0; x < 8; x++)
          ASSERT_EQ(mb->scratch_pred[32 * y + 8 * c + x], want.c[c][y][x])
              << (c ? "Cr" : "Cb") << " (" << x << ", " << y << ") of macroblock " << n << " at ("
              << mb_x << ", " << mb_y << "), motion (" << block_at(m, 2 * x, 2 * y).mv[0][0] << ", "
              << block_at(m, 2 * x, 2 * y).mv[0][1] << ") lists "
              << block_at(m, 2 * x, 2 * y).lists;
  }
}

// ------------------------------------------------------------ combining calls
// Every combining kernel (averages, weights, bi-weights: slots 279-302)
// replaced by a spy that records the call and runs the kernel.
struct combine_call {
  int slot;    // 0..23 from slot 279
  int offset;  // of pred in the prediction buffer
  bool pred2_home;
  int16_t wp[8];
};
// Kernels are plain function pointers that receive only the macroblock context, so the spies reach
// the log and the saved kernels through globals. The vector belongs to the test; the pointer is
// null when no CombineSpy is alive.
std::vector<combine_call>* g_calls;
h264_pred_op_fn* g_kernels[24];

// The slot is a template argument because a bare function pointer cannot carry it, so each slot
// has its own function. The call is logged before the kernel runs, so wp and the pointers are
// recorded as the kernel receives them.
template <int Slot>
void spy(h264_mb_ctx* c) {
  combine_call call{
      Slot, static_cast<int>(c->pred - c->scratch_pred), c->pred2 == c->scratch_pred + 16, {}};
  memcpy(call.wp, c->wp, sizeof call.wp);
  g_calls->push_back(call);
  g_kernels[Slot](c);
}
template <size_t... I>
constexpr std::array<h264_pred_op_fn*, 24> spies(std::index_sequence<I...>) {
  return {&spy<I>...};
}

// Swaps the spies into the global kernel table for its lifetime. Only one may exist at a time: a
// second would save the spies as the kernels, and each spy would then call itself without end.
class CombineSpy {
 public:
  explicit CombineSpy(std::vector<combine_call>* calls) {
    g_calls = calls;
    const auto s = spies(std::make_index_sequence<24>{});
    for (int i = 0; i < 24; i++) {
      g_kernels[i] = *entry(i);
      *entry(i) = s[i];
    }
  }
  ~CombineSpy() {
    for (int i = 0; i < 24; i++) *entry(i) = g_kernels[i];
    g_calls = nullptr;
  }

 private:
  // Lays three tables of eight end to end: 0 to 7 average, 8 to 15 weight, 16 to 23 bi-weight.
  // Slot 18 is biweight[2].
  static h264_pred_op_fn** entry(int i) {
    h264_dsp_table& t = h264_dsp_funcs;
    return i < 8 ? &t.avg[i] : i < 16 ? &t.weight[i - 8] : &t.biweight[i - 16];
  }
};

struct spy_case {
  const char* name;
  variant v;
  int part;
  int sub[4];    // quadrant shapes of 8x8
  int lists[4];  // per quadrant; partitions take their first quadrant's
};

// Bi-prediction and weighting run once per partition, and once per 8x8
// quadrant over all its sub-blocks, at the partition's place, with the
// pairs of the partition's own entries.
TEST_F(McTest, CombinesOncePerPartitionWithItsOwnEntries) {
  // For the shapes of two partitions, only the quadrants where a partition begins are read: 0 and
  // 2 for 16x8, 0 and 1 for 8x16. The zeros elsewhere are fillers.
  static const spy_case kCases[] = {
      {"PWeightedSubShapes", kPWeighted, 3, {3, 4, 5, 6}, {1, 1, 1, 1}},
      {"PRefIdxSubShapes", kPRefIdx, 3, {6, 5, 4, 3}, {1, 1, 1, 1}},
      {"BWeightedQuadrants", kBWeighted, 3, {4, 5, 6, 3}, {1, 2, 3, 3}},
      {"BRefIdxQuadrants", kBRefIdx, 3, {4, 5, 6, 3}, {1, 2, 3, 3}},
      {"BRefIdx16x8BothBi", kBRefIdx, 1, {}, {3, 0, 3, 0}},
      {"BWeighted16x8BottomBi", kBWeighted, 1, {}, {2, 0, 3, 0}},
      {"BWeighted8x16", kBWeighted, 2, {}, {1, 3, 0, 0}},
      {"BWeighted16x16List1", kBWeighted, 0, {}, {2, 0, 0, 0}},
      {"BRef016x16Bi", kBRef0, 0, {}, {3, 0, 0, 0}},
  };
  std::mt19937 rng(77);
  for (int i = 0; i < kRefs; i++) fill_frame(jobs[i]->store, geo, rng);
  // Value k of list l: weights 3 + k + 40 l per component, offsets that
  // tell the components apart.
  model_entry e{};
  // The weight identifies list and entry, the offset the component. List 1, value 12 has weight 3
  // + 12 + 40 = 55 and offsets -20, -19 and -18 for Y, Cb and Cr.
  for (int l = 0; l < 2; l++)
    for (int k = 0; k < H264_REF_VALUES; k++) {
      e.ref = {jobs[k % kRefs]->store, geo, -1};
      e.wt.set = true;
      for (int c = 0; c < 3; c++) {
        e.wt.log_wd[c] = 6;
        e.wt.w[c] = 3 + k + 40 * l;
        e.wt.o[c] = c - 20 * l;
      }
      fill_planes(&table->planes[H264_REF_VALUES * l + k], e, -1);
    }
  for (const spy_case& sc : kCases) {
    SCOPED_TRACE(sc.name);
    const int first_q[4][2] = {{0, 0}, {0, 2}, {0, 1}, {0, 0}};
    const int units = sc.part == 0 ? 1 : sc.part == 3 ? 4 : 2;
    const mb_motion m = draw_motion(sc.part, sc.sub, [&](block_motion* bm, int k) {
      (void)k;
      // The quadrant comes from the block's luma position, so all sub-blocks of a quadrant share
      // lists and values. Values are 2, 4, 6, 8 in list 0 and 10, 12, 14, 16 in list 1, so a unit
      // combined with another unit's entry shows a wrong weight.
      const int q = 2 * (bm->y / 8) + bm->x / 8;
      bm->lists = sc.lists[q];
      bm->value[0] = 2 + 2 * q;
      bm->value[1] = 10 + 2 * q;
    });
    memset(rec.get(), 0, sizeof *rec);
    memset(static_cast<void*>(cache.get()), 0, sizeof *cache);
    write_motion(m, true, H264_REF_VALUES, rng, rec.get(), cache.get());
    for (int chroma = 0; chroma < 2; chroma++) {
      std::vector<combine_call> calls;
      mb->pic = jobs[kRefs]->pics[0];
      mb->col_ofs_y = geo->luma_cols;
      mb->col_ofs_c = geo->chroma_cols;
      mb->ref_table = table.get();
      mb->ref = &table->planes[0];
      mb->mb_rec = rec.get();
      mb->mb_cache = cache.get();
      mb->pos_x = mb->pos_y = 0;
      {
        // The inner scope ends the spy right after the one routine call, so the real kernels are
        // back before any check runs.
        CombineSpy spy(&calls);
        kRoutines[0][chroma][sc.v][sc.part](mb.get());
      }
      const bool weighted = sc.v == kPWeighted || sc.v == kBWeighted;
      const bool b = sc.v >= kBRef0;
      // Walks the log in step with the units, so the calls must also come in unit order.
      size_t next = 0;
      for (int u = 0; u < units; u++) {
        const int q = sc.part == 3 ? u : first_q[sc.part][u];
        const int lists = b ? sc.lists[q] : 1;
        const int size = sc.part == 3 ? 3 : sc.part;
        // The unit's place: quadrant q, or the partition's first quadrant.
        const int ux = sc.part == 1 ? 0 : 8 * (q & 1), uy = sc.part == 2 ? 0 : 8 * (q >> 1);
        int family = -1;  // 0 average, 1 weight, 2 bi-weight
        if (lists == 3)
          family = weighted ? 2 : 0;
        else if (weighted)
          family = 1;
        // One list without weights needs no combining, so such a unit must leave no call; a stray
        // one would upset the checks that follow or the final count.
        if (family < 0) continue;
        ASSERT_LT(next, calls.size()) << "unit " << u << " was not combined";
        const combine_call& c = calls[next++];
        // Each group of eight holds four luma shapes, then four chroma shapes. A bi-weighted
        // chroma quadrant is 16 + 4 + 3 = 23; for quadrant 2 its offset is 32 * 4 + 0 = 128.
        EXPECT_EQ(c.slot, 8 * family + 4 * chroma + size) << "unit " << u;
        EXPECT_EQ(c.offset, 32 * (uy >> chroma) + (ux >> chroma)) << "unit " << u;
        // The second prediction is expected at column 16 of the buffer's first row for every unit,
        // even though pred moves with the unit.
        EXPECT_TRUE(c.pred2_home);
        if (family == 0) continue;
        const int v0 = sc.v == kBRef0 ? 0 : 2 + 2 * q, v1 = sc.v == kBRef0 ? 0 : 10 + 2 * q;
        const int l = lists == 2;  // the single list
        const int first = family == 2 ? 0 : l;
        for (int list = first; list <= (family == 2 ? 1 : l); list++) {
          const h264_ref_planes& p = table->planes[H264_REF_VALUES * list + (list ? v1 : v0)];
          // A single-list weight uses the first pair of wp even when the list is list 1; only
          // bi-weighting fills the second. For chroma, Cb has wp[0..3] and Cr wp[4..7], so Cr of
          // list 1 in a bi-weighted call is wp[6] and wp[7].
          const int slot = family == 2 ? list : 0;
          if (chroma) {
            EXPECT_EQ(c.wp[2 * slot], p.weight_cb) << "unit " << u;
            EXPECT_EQ(c.wp[2 * slot + 1], p.offset_cb) << "unit " << u;
            EXPECT_EQ(c.wp[4 + 2 * slot], p.weight_cr) << "unit " << u;
            EXPECT_EQ(c.wp[5 + 2 * slot], p.offset_cr) << "unit " << u;
          } else {
            EXPECT_EQ(c.wp[2 * slot], p.weight_y) << "unit " << u;
            EXPECT_EQ(c.wp[2 * slot + 1], p.offset_y) << "unit " << u;
          }
        }
      }
      // Catches combining done per sub-block, which would log more calls than there are units.
      EXPECT_EQ(next, calls.size()) << "more combining calls than units";
    }
  }
}

// 3 kinds, 6 variants and 4 shapes give 72 instances. The name uses the raw kind parameter, before
// the test subtracts 1, so (1, 4, 2) is TopFieldBRefIdx8x16.
INSTANTIATE_TEST_SUITE_P(All, PartitionMc,
                         ::testing::Combine(::testing::Range(0, 3), ::testing::Range(0, 6),
                                            ::testing::Range(0, 4)),
                         [](const auto& info) {
                           return std::string(kKindNames[std::get<0>(info.param)]) +
                                  kVariantNames[std::get<1>(info.param)] +
                                  kShapeNames[std::get<2>(info.param)];
                         });

}  // namespace
