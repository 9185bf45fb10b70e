// The CAVLC entries through the row parse drivers on small pictures: skip
// runs (ending the slice, followed by coded macroblocks, reaching the end of
// the data), the mb_type ranges, intra macroblocks of P and B slices, I_PCM
// complete and cut inside its samples, and MBAFF pairs: skipped pairs with
// each source of the inferred field decoding flag, a skipped top with a
// coded bottom; random and bit-flipped slice data through every driver.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "codec/core/h264_result.h"
#include "codec/decoder/mb_services.h"
#include "codec/decoder/row_parse.h"
#include "codec/parse/mb_parse.h"
#include "tests/codec/decoder/slice_fixture.h"
#include "tests/codec/parse/parse_fixture.h"

namespace {

using parse_test::fixed;
using parse_test::se;
using parse_test::ue;
using slice_test::picture_env;
using slice_test::structure;

// Every entry call's result, in order.
std::vector<int32_t> g_results;

template <int32_t (*Entry)(h264_mb_ctx*)>
int32_t recorded(h264_mb_ctx* ctx) {
  const int32_t r = Entry(ctx);
  g_results.push_back(r);
  return r;
}
template <int32_t (*Entry)(h264_mb_ctx*, h264_mb_record*, h264_mb_record*)>
int32_t recorded_pair(h264_mb_ctx* ctx, h264_mb_record* t, h264_mb_record* b) {
  const int32_t r = Entry(ctx, t, b);
  g_results.push_back(r);
  return r;
}

using h264dec_rows::row_parse;
using h264dec_rows::row_parse_mbaff;

// A parsed macroblock as the row left it.
struct parsed {
  h264_mb_record rec;
  h264_mb_cache_b cache;
};

// A slice on a small picture, run row by row through a driver; each row's
// records and caches are kept and the row goes back to the free list, as the
// slice loop retires it.
struct slice_env {
  picture_env env;
  parse_test::direct_tables tables;
  h264_slice_job* job;
  std::unique_ptr<h264_mb_ctx> ctx;
  parse_test::rbsp data{""};
  std::vector<std::unique_ptr<parsed>> mbs;

  slice_env(int w, int h, structure s, bool b, uint32_t pic_flags = 0) : env(w, h, s, b) {
    for (h264_slice_ref_table*& t : env.set.tables) t = &tables.table;
    tables.table.set = &env.set;
    for (h264_kernel_view& v : env.set.views) {
      v.ref_table = &tables.table;
      v.pic_flags =
          pic_flags | (s == structure::mbaff ? uint32_t{H264_PIC_MBAFF} : 0u) |
          (s == structure::frame || s == structure::mbaff ? 1u : 0u) |
          (s == structure::field_top      ? 1u
           : s == structure::field_bottom ? 2u
                                          : 0u) |
          (s == structure::field_top || s == structure::field_bottom ? uint32_t{H264_PIC_FIELD}
                                                                     : 0u);
      for (uint8_t& n : v.num_ref) n = 1;
      v.inter_intra_mode = 2;
    }
    job = env.slice(0, 26);
    ctx = slice_test::work_ctx(job);
  }
  void bits(const std::string& b) {
    data = parse_test::rbsp(b);
    job->entropy = data.reader();
  }
  // Runs the driver until the slice ends (at most 40 calls).
  void run(h264dec_row_parse_fn driver) {
    g_results.clear();
    for (int i = 0; i < 40 && job->end_word.load() == 0; i++) {
      driver(job, ctx.get());
      for (auto& slot : job->window) {
        h264_mb_row_job* r = slot.load();
        if (!r) continue;
        for (int k = 0; k < r->count; k++) {
          auto p = std::make_unique<parsed>();
          p->rec = r->recs[k];
          p->cache = *static_cast<h264_mb_cache_b*>(r->recs[k].cache);
          mbs.push_back(std::move(p));
        }
        slot.store(nullptr);
        for (h264_mb_row_job*& f : job->free_rows)
          if (!f) {
            f = r;
            break;
          }
      }
    }
  }
  uint32_t flags(size_t i) const { return mbs.at(i)->cache.flags; }
  long left() const {
    return 8L * static_cast<long>(job->entropy.end - job->entropy.cur) + job->entropy.count;
  }
};

constexpr uint32_t KIND = H264_MB_FRAME | H264_MB_FIELD;
constexpr uint32_t TYPE_BITS = 0x7e00;  // intra, inter, not skip, not I_NxN, decoded, not direct

uint32_t type_of(uint32_t flags) {
  return flags & (TYPE_BITS | KIND);
}

// P_L0_16x16, one reference, zero mvd, cbp 0.
const std::string P16 = ue(0) + se(0) + se(0) + ue(0);

// ------------------------------------------------------------ skip runs
struct run_case {
  const char* name;
  int w, h;
  std::string bits;
  std::vector<bool> skipped;  // per macroblock of the slice
};

class SkipRuns : public testing::TestWithParam<run_case> {};

TEST_P(SkipRuns, SkipAndCodeTheRightMacroblocks) {
  const run_case& t = GetParam();
  slice_env s(t.w, t.h, structure::frame, false);
  s.bits(t.bits);
  s.run(h264dec_row_parse_cavlc_frame_p);
  EXPECT_EQ(s.job->end_word.load(), 1);
  ASSERT_EQ(s.mbs.size(), t.skipped.size());
  for (size_t i = 0; i < t.skipped.size(); i++) {
    const uint32_t want = t.skipped[i] ? H264_MB_TYPE_SKIP : H264_MB_TYPE_INTER;
    EXPECT_EQ(type_of(s.flags(i)), want) << "macroblock " << i;
  }
  EXPECT_EQ(s.left(), s.data.trailing) << "only the trailing bits are left";
}

// Results are recorded through the wrapper: the test's driver.
void p_driver(h264_slice_job* job, h264_mb_ctx* ctx) {
  row_parse<false, false, false, recorded<h264dec_cavlc_parse_mb_p_frame>>(job, ctx);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SkipRuns,
    testing::Values(
        // One run over the whole slice: no mb_type is read.
        run_case{"run_whole_slice", 4, 4, ue(8), std::vector<bool>(8, true)},
        // The run ends the slice before the picture does.
        run_case{"run_then_end", 4, 4, ue(0) + P16 + ue(3), {false, true, true, true}},
        // Run 0: the run is read and mb_type follows in the same call.
        run_case{"run_0", 4, 4, ue(0) + P16 + ue(0) + P16, {false, false}},
        // Run 3, then a coded macroblock without a new run.
        run_case{"run_3_then_coded",
                 5,
                 4,
                 ue(3) + P16 + ue(1) + P16,
                 {true, true, true, false, true, false}},
        run_case{"rows",
                 4,
                 4,
                 ue(4) + P16 + ue(0) + P16 + ue(2),
                 {true, true, true, true, false, false, true, true}}),
    [](const auto& i) { return std::string(i.param.name); });

// Every call but the last continues the slice.
TEST_P(SkipRuns, OnlyTheLastCallEndsTheSlice) {
  const run_case& t = GetParam();
  slice_env s(t.w, t.h, structure::frame, false);
  s.bits(t.bits);
  s.run(p_driver);
  ASSERT_EQ(g_results.size(), t.skipped.size());
  for (size_t i = 0; i + 1 < g_results.size(); i++) EXPECT_EQ(g_results[i], 0) << i;
  EXPECT_EQ(g_results.back(), H264_ERR_NO_MORE_DATA);
}

// ------------------------------------------------------------ mb_type
struct type_case {
  const char* name;
  int slice;  // 0 I, 1 P, 2 B
  uint32_t mb_type;
};
class MbTypeRange : public testing::TestWithParam<type_case> {};
TEST_P(MbTypeRange, AboveTheTableFails) {
  const type_case& t = GetParam();
  slice_env s(4, 4, structure::frame, t.slice == 2);
  s.bits((t.slice ? ue(0) : "") + ue(t.mb_type) + std::string(32, '1'));
  s.run(t.slice == 0   ? h264dec_row_parse_cavlc_frame_i
        : t.slice == 1 ? h264dec_row_parse_cavlc_frame_p
                       : h264dec_row_parse_cavlc_frame_b);
  EXPECT_EQ(s.job->end_word.load(), 2) << "the slice fails";
  EXPECT_TRUE(s.mbs.empty());
}
INSTANTIATE_TEST_SUITE_P(Cases, MbTypeRange,
                         testing::Values(type_case{"i_26", 0, 26}, type_case{"p_31", 1, 31},
                                         type_case{"b_49", 2, 49}, type_case{"i_256", 0, 256},
                                         type_case{"p_261", 1, 261}),
                         [](const auto& i) { return std::string(i.param.name); });

void i_driver(h264_slice_job* job, h264_mb_ctx* ctx) {
  row_parse<false, false, false, recorded<h264dec_cavlc_parse_mb_i_frame>>(job, ctx);
}
void b_driver(h264_slice_job* job, h264_mb_ctx* ctx) {
  row_parse<false, true, false, recorded<h264dec_cavlc_parse_mb_b_frame>>(job, ctx);
}

TEST(MbType, ResultsOfTheRangeEdges) {
  const h264dec_row_parse_fn drivers[3] = {i_driver, p_driver, b_driver};
  const uint32_t first_bad[3] = {26, 31, 49};
  for (int k = 0; k < 3; k++) {
    slice_env s(4, 4, structure::frame, k == 2);
    s.bits((k ? ue(0) : "") + ue(first_bad[k]));
    s.run(drivers[k]);
    ASSERT_EQ(g_results.size(), 1u) << k;
    EXPECT_EQ(g_results[0], H264_ERR_INVALID_FORMAT) << k;
  }
}

TEST(MbType, Intra16x16Value24IsPlaneWithEverythingCoded) {
  slice_env s(4, 4, structure::frame, false);
  // mb_type 24, chroma mode 0, mb_qp_delta 0, DC empty, 16 AC empty, chroma
  // DC empty twice, 8 chroma AC empty; all at nC 0.
  s.bits(ue(24) + ue(0) + se(0) + "1" + std::string(16, '1') + "0101" + std::string(8, '1'));
  s.run(h264dec_row_parse_cavlc_frame_i);
  ASSERT_EQ(s.mbs.size(), 1u);
  EXPECT_EQ(s.mbs[0]->rec.intra16_mode, 3);
  EXPECT_EQ(s.flags(0) & 0x3fffff, 0x3ffa80u | 1u);
  EXPECT_EQ(s.left(), s.data.trailing);
}

// ------------------------------------------------------------ intra in P and B
struct intra_case {
  const char* name;
  bool b;
};
class IntraInInterSlice : public testing::TestWithParam<intra_case> {};
TEST_P(IntraInInterSlice, MarksEveryListsQuadrants) {
  const intra_case& t = GetParam();
  slice_env s(4, 4, structure::frame, t.b);
  // Run 0, Intra 16x16 (mb_type 0 of Table 7-11 plus the slice's offset +1),
  // chroma 0, delta 0, empty DC; then a P_L0_16x16 / B_L0_16x16 macroblock.
  const std::string next = t.b ? ue(0) + ue(1) + se(0) + se(0) + ue(0) : ue(0) + P16;
  s.bits(ue(0) + ue(t.b ? 24 : 6) + ue(0) + se(0) + "1" + next);
  s.run(t.b ? h264dec_row_parse_cavlc_frame_b : h264dec_row_parse_cavlc_frame_p);
  ASSERT_EQ(s.mbs.size(), 2u);
  const parsed& m = *s.mbs[0];
  for (int l = 0; l < (t.b ? 2 : 1); l++) {
    const h264_mb_list_grids& g = l ? m.cache.l1 : m.cache.l0;
    for (int q = 0; q < 4; q++)
      EXPECT_EQ(static_cast<uint8_t>(g.ref_grid[(q & 2) + 2][2 * (q & 1) + 2]), 130)
          << "list " << l << " quadrant " << q;
    // The neighbour left of the first macroblock is outside the picture.
    EXPECT_EQ(static_cast<uint8_t>(g.ref_grid[1][0]), 128);
  }
  const h264_mb_info* info = m.rec.info;
  for (int l = 0; l < 2; l++)
    for (int q = 0; q < 4; q++) EXPECT_EQ(info->ref[l][q], 130) << l << " " << q;
  EXPECT_EQ(info->flags & H264_MB_LIST1, t.b ? uint32_t{H264_MB_LIST1} : 0u);
  EXPECT_EQ(s.mbs[1]->cache.flags & H264_MB_LIST1, t.b ? uint32_t{H264_MB_LIST1} : 0u);
  // The inter macroblock after it: list 1 is 130 in P slices.
  for (int q = 0; q < 4 && !t.b; q++) EXPECT_EQ(s.mbs[1]->rec.info->ref[1][q], 130);
  EXPECT_EQ(s.left(), s.data.trailing);
}
INSTANTIATE_TEST_SUITE_P(Cases, IntraInInterSlice,
                         testing::Values(intra_case{"p", false}, intra_case{"b", true}),
                         [](const auto& i) { return std::string(i.param.name); });

// ------------------------------------------------------------ I_PCM
std::string pcm_samples(int n) {
  std::string b;
  for (int i = 0; i < n; i++) b += fixed(8, static_cast<uint64_t>((i * 13 + 5) & 255));
  return b;
}

TEST(Pcm, CompleteMacroblockKeepsItsSamplesAndPredictedQp) {
  slice_env s(4, 4, structure::frame, false);
  // I_PCM (mb_type 25: 9 bits), alignment zeros, 384 samples; then Intra
  // 16x16 with mb_qp_delta +2 and an empty DC block at nC 16 (the I_PCM
  // neighbour's 16, nothing above): the 6-bit code 000011.
  std::string bits = ue(25);
  while (bits.size() % 8) bits += '0';
  bits += pcm_samples(384) + ue(1) + ue(0) + se(2) + "000011";
  s.bits(bits);
  s.run(h264dec_row_parse_cavlc_frame_i);
  ASSERT_EQ(s.mbs.size(), 2u);
  const parsed& m = *s.mbs[0];
  EXPECT_EQ(m.rec.intra_kind, H264_INTRA_PCM);
  EXPECT_EQ(m.rec.qp, 26);
  EXPECT_EQ(m.rec.info->qp, 0) << "the deblocking QP of I_PCM";
  EXPECT_EQ(m.rec.cbf_y | m.rec.cbf_c, 0u);
  EXPECT_EQ(reinterpret_cast<const uint8_t*>(m.rec.coef_y)[32 * 3 + 2], (50 * 13 + 5) & 255);
  for (int i = 1; i <= 4; i++) EXPECT_EQ(m.cache.coef_grid[i][4], 16);
  EXPECT_EQ(m.cache.cb_grid[2][2], 16);
  // The next macroblock predicts from the I_PCM macroblock's QP.
  EXPECT_EQ(s.mbs[1]->rec.qp_pred, 26);
  EXPECT_EQ(s.mbs[1]->rec.qp, 28);
  EXPECT_EQ(s.left(), s.data.trailing);
}

TEST(Pcm, CutInsideTheSamplesIsAnInvalidStream) {
  for (int cut : {0, 100, 383}) {
    slice_env s(4, 4, structure::frame, false);
    std::string bits = ue(25);
    while (bits.size() % 8) bits += '0';
    bits += pcm_samples(cut);
    s.data = parse_test::rbsp(bits, true);
    s.job->entropy = s.data.reader();
    s.run(i_driver);
    ASSERT_EQ(g_results.size(), 1u) << cut;
    EXPECT_EQ(g_results[0], H264_ERR_INVALID_STREAM) << cut;
    EXPECT_EQ(s.job->end_word.load(), 2);
  }
}

// ------------------------------------------------------------ MBAFF
// The pair syntax of a P slice: a coded pair (P_L0_16x16 twice, one
// reference: each with its own mb_skip_run 0 before it).
std::string coded_pair(bool field) {
  return ue(0) + (field ? "1" : "0") + P16 + ue(0) + P16;
}
// The same right after a skip run: no mb_skip_run before the top.
std::string coded_pair_after_run(bool field) {
  return (field ? "1" : "0") + P16 + ue(0) + P16;
}

struct pair_case {
  const char* name;
  std::string bits;
  std::string kinds;    // per pair: 'F' field, 'f' frame
  std::string skipped;  // per macroblock: 's' skipped, 'c' coded
};

class MbaffPairs : public testing::TestWithParam<pair_case> {};

TEST_P(MbaffPairs, InferTheFieldFlagFromLeftThenAbove) {
  const pair_case& t = GetParam();
  slice_env s(4, 2, structure::mbaff, false);
  s.bits(t.bits);
  s.run(h264dec_row_parse_cavlc_mbaff_p);
  EXPECT_EQ(s.job->end_word.load(), 1);
  ASSERT_EQ(s.mbs.size(), 2 * t.kinds.size());
  for (size_t i = 0; i < s.mbs.size(); i++) {
    const uint32_t f = s.flags(i);
    const uint32_t kind = t.kinds[i / 2] == 'F' ? H264_MB_FIELD : H264_MB_FRAME;
    EXPECT_EQ(f & KIND, kind) << "macroblock " << i;
    EXPECT_EQ(f & 7, i & 1 ? 6u : 5u) << "macroblock " << i;
    const bool skip = t.skipped[i] == 's';
    EXPECT_EQ(type_of(f) & ~KIND, (skip ? H264_MB_TYPE_SKIP : H264_MB_TYPE_INTER) & ~KIND)
        << "macroblock " << i;
  }
  EXPECT_EQ(s.left(), s.data.trailing);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MbaffPairs,
    testing::Values(
        // Pairs 0-3 are the first pair row, 4-7 the second. No left and no
        // upper pair: frame.
        pair_case{"alone", ue(2), "f", "ss"},
        // A field pair left: field; pair 4 has the field pair 0 above, pair 5
        // its left.
        pair_case{"left_then_above_field", coded_pair(true) + ue(10), "FFFFFF",
                  "cc"
                  "ssssssssss"},
        pair_case{"left_then_above_frame", coded_pair(false) + ue(10), "ffffff",
                  "cc"
                  "ssssssssss"},
        // The left pair wins over the pair above: pair 5 has a frame pair
        // left (pair 4, inferred from the frame pair 0 above it) and the
        // field pair 1 above.
        pair_case{
            "left_over_above",
            ue(2) + coded_pair_after_run(true) + coded_pair(false) + coded_pair(false) + ue(4),
            "fFffff",
            "ss"
            "cccccc"
            "ssss"},
        pair_case{
            "left_over_above_field",
            coded_pair(true) + coded_pair(false) + coded_pair(false) + coded_pair(false) + ue(4),
            "FfffFF",
            "cccccccc"
            "ssss"},
        // Skipped top, coded bottom: the flag comes after the bottom's skip
        // handling, before its mb_type, and the top uses it.
        pair_case{"top_skipped_bottom_coded", ue(1) + "1" + P16, "F", "sc"},
        pair_case{"top_skipped_bottom_coded_frame", ue(1) + "0" + P16 + ue(2), "ff", "scss"},
        // Coded top, skipped bottom: the bottom takes the top's flag.
        pair_case{"top_coded_bottom_skipped", ue(0) + "1" + P16 + ue(1), "F", "cs"}),
    [](const auto& i) { return std::string(i.param.name); });

TEST(MbaffPairs, SkippedPairsWithoutNeighboursInferFrameInB) {
  slice_env s(4, 2, structure::mbaff, true,
              H264_PIC_DIRECT_SPATIAL | H264_PIC_DIRECT_8X8_INFERENCE);
  s.bits(ue(2));
  s.run(h264dec_row_parse_cavlc_mbaff_b);
  ASSERT_EQ(s.mbs.size(), 2u);
  for (int i = 0; i < 2; i++) {
    EXPECT_EQ(s.flags(i) & KIND, uint32_t{H264_MB_FRAME});
    EXPECT_TRUE(s.flags(i) & H264_MB_LIST1);
    EXPECT_EQ(type_of(s.flags(i)), H264_MB_TYPE_SKIP);
  }
}

TEST(MbaffPairs, IntraPairReadsTheFlagFirst) {
  slice_env s(4, 2, structure::mbaff, false);
  // Field flag 1, then two Intra 16x16 macroblocks with empty DC blocks; the
  // bottom predicts its QP from the top's.
  s.bits("1" + ue(1) + ue(0) + se(3) + "1" + ue(1) + ue(0) + se(-1) + "1");
  s.run(h264dec_row_parse_cavlc_mbaff_i);
  ASSERT_EQ(s.mbs.size(), 2u);
  EXPECT_EQ(s.flags(0) & KIND, uint32_t{H264_MB_FIELD});
  EXPECT_EQ(s.flags(1) & KIND, uint32_t{H264_MB_FIELD});
  EXPECT_EQ(s.mbs[0]->rec.qp, 29);
  EXPECT_EQ(s.mbs[1]->rec.qp_pred, 29);
  EXPECT_EQ(s.mbs[1]->rec.qp, 28);
  EXPECT_EQ(s.left(), s.data.trailing);
}

// ------------------------------------------------------------ corrupt data
// Random and bit-flipped slice data through every driver: each slice ends
// (complete or failed) within its macroblocks, and under ASan and UBSan
// nothing outside the records and tables is touched.
struct driver_case {
  const char* name;
  h264dec_row_parse_fn driver;
  structure kind;
  int slice;  // 0 I, 1 P, 2 B
  uint32_t pic_flags;
};

constexpr uint32_t SPATIAL = H264_PIC_DIRECT_SPATIAL | H264_PIC_DIRECT_8X8_INFERENCE;

class CorruptData : public testing::TestWithParam<driver_case> {};

TEST_P(CorruptData, EverySliceEnds) {
  const driver_case& t = GetParam();
  std::mt19937 rng(1234);
  // A valid start to flip: a coded macroblock of the slice's type after a
  // run 0 (P and B), then random bits.
  const std::string valid = t.slice == 0   ? ue(1) + ue(0) + se(0) + "1"
                            : t.slice == 1 ? ue(0) + P16
                                           : ue(0) + ue(1) + se(0) + se(0) + ue(0);
  int ends[3] = {}, mbs = 0;
  for (int i = 0; i < 300; i++) {
    slice_env s(4, t.kind == structure::frame ? 4 : 2, t.kind, t.slice == 2,
                t.pic_flags | (i & 1 ? uint32_t{H264_PIC_TRANSFORM_8X8} : 0u));
    // More references on half the slices, so te(v) reads ue(v).
    for (h264_kernel_view& v : s.env.set.views)
      for (uint8_t& n : v.num_ref) n = static_cast<uint8_t>(i & 2 ? 1 + rng() % 32 : 1);
    std::string bits = i % 3 == 0 ? std::string() : valid;
    const int n = static_cast<int>(rng() % 2000);
    for (int k = 0; k < n; k++) bits += rng() % (i % 5 == 0 ? 8 : 2) ? '1' : '0';
    if (!bits.empty() && i % 3 == 1) {
      const size_t at = rng() % bits.size();
      bits[at] = bits[at] == '0' ? '1' : '0';
    }
    s.data = parse_test::rbsp(bits, i % 4 == 3);
    s.job->entropy = s.data.reader();
    s.run(t.driver);
    EXPECT_NE(s.job->end_word.load(), 0) << "slice " << i << " did not end";
    EXPECT_LE(s.mbs.size(), 16u);
    ends[s.job->end_word.load() & 3]++;
    mbs += static_cast<int>(s.mbs.size());
  }
  // The mix reaches past the first macroblock and ends both ways.
  EXPECT_GT(ends[1], 0);
  EXPECT_GT(ends[2], 0);
  EXPECT_GT(mbs, 300);
}

INSTANTIATE_TEST_SUITE_P(
    Drivers, CorruptData,
    testing::Values(
        driver_case{"frame_i", h264dec_row_parse_cavlc_frame_i, structure::frame, 0, 0},
        driver_case{"frame_p", h264dec_row_parse_cavlc_frame_p, structure::frame, 1, 0},
        driver_case{"frame_b_spatial", h264dec_row_parse_cavlc_frame_b, structure::frame, 2,
                    SPATIAL},
        driver_case{"frame_b_temporal", h264dec_row_parse_cavlc_frame_b, structure::frame, 2, 0},
        driver_case{"field_i", h264dec_row_parse_cavlc_field_i, structure::field_top, 0, 0},
        driver_case{"field_p", h264dec_row_parse_cavlc_field_p, structure::field_bottom, 1, 0},
        driver_case{"field_b", h264dec_row_parse_cavlc_field_b, structure::field_top, 2, SPATIAL},
        driver_case{"mbaff_i", h264dec_row_parse_cavlc_mbaff_i, structure::mbaff, 0, 0},
        driver_case{"mbaff_p", h264dec_row_parse_cavlc_mbaff_p, structure::mbaff, 1, 0},
        driver_case{"mbaff_b", h264dec_row_parse_cavlc_mbaff_b, structure::mbaff, 2, SPATIAL}),
    [](const auto& i) { return std::string(i.param.name); });

}  // namespace
