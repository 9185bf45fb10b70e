// The CABAC macroblock parsers on chosen syntax: every mb_type and
// sub_mb_type bin string of Tables 9-36 to 9-38, ref_idx at and beyond its
// counts, mb_qp_delta at its range ends, I_PCM followed by a macroblock on
// the restarted engine, MBAFF pairs with hand-set field and skip flags, the
// mvd binarisation at every suffix order with its context thresholds, and
// damaged slice data through every entry. Slices are written by the test's
// model (contexts of 9.3.3.1) and parsed through the real row drivers.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "codec/core/h264_result.h"
#include "codec/parse/cabac_motion.h"
#include "tests/codec/parse/cabac_fixture.h"
#include "tests/codec/parse/mb_check.h"
#include "tests/support/skip.h"

namespace {

using mb_model::mb;
using mb_model::mb_kind;
using mb_model::pic_kind;
using mb_model::picture;
using mb_model::slice_kind;

#define SKIP_WITHOUT_TABLES()                                                 \
  do {                                                                        \
    if (!cabac_test::tables_found())                                          \
      VELA_SKIP_MISSING("shared tables not found under " << VELA_SHARED_DIR); \
    h264_cabac_build_ctx8x8_table();                                          \
  } while (0)

// A picture of w x h macroblocks (MBAFF: h frame rows) in one slice; field
// pictures and MBAFF field pairs as given.
picture make_picture(pic_kind k, int w, int h, int nref = 1) {
  picture p;
  p.kind = k;
  p.w = w;
  p.h = h;
  p.num_ref[0] = p.num_ref[1] = nref;
  p.mbs.resize(w * h);
  for (mb& m : p.mbs) {
    m.slice = 0;
    m.field = k == pic_kind::field;
  }
  return p;
}

// Random syntax of the slice's kinds for every macroblock (force: one kind).
void fill(std::mt19937& rng, picture& p, slice_kind s, int force = -1) {
  for (int a = 0; a < static_cast<int>(p.mbs.size()); a++) {
    mb_check::gen_params g{s};
    g.force = force;
    mb_check::generate(rng, p, a, s, g);
  }
}

// Regenerates macroblock a as kind k, keeping its slice and field kind.
void regenerate(std::mt19937& rng, picture& p, int a, slice_kind s, mb_kind k) {
  mb_check::gen_params g{s};
  g.force = k;
  const mb keep = p.mbs[a];
  p.mbs[a] = mb();
  p.mbs[a].slice = keep.slice;
  p.mbs[a].field = keep.field;
  mb_check::generate(rng, p, a, s, g);
}

mb_harness::slice_params params(slice_kind s, int qp = 26, int idc = 0) {
  mb_harness::slice_params sp;
  sp.kind = s;
  sp.qp = qp;
  sp.idc = idc;
  return sp;
}

const char* slice_name(slice_kind s) {
  return s == mb_model::I ? "I" : s == mb_model::P ? "P" : "B";
}
const char* pic_name(pic_kind k) {
  return k == pic_kind::frame ? "Frame" : k == pic_kind::field ? "Field" : "Mbaff";
}

std::vector<int> one_slice(const picture& p) {
  return {0, static_cast<int>(p.mbs.size())};
}

// ------------------------------------------------------------ mb_type

// Sets macroblock m to mb_type t of a slice of kind s (Tables 7-11, 7-13,
// 7-14; P and B intra types continue at 5 and 23) and, for P_8x8 and B_8x8,
// every sub_mb_type to sub.
void set_type(mb& m, slice_kind s, int t, int sub) {
  const int intra = s == mb_model::I ? t : s == mb_model::P ? t - 5 : t - 23;
  m.skip = false;
  if (intra >= 0) {
    m.kind = intra == 0 ? mb_model::I_NXN : intra == 25 ? mb_model::I_PCM : mb_model::I_16X16;
    if (m.kind == mb_model::I_16X16) {
      m.i16_mode = (intra - 1) % 4;
      m.cbp = ((intra - 1) / 4 % 3) << 4 | (intra >= 13 ? 15 : 0);
    }
    return;
  }
  if (s == mb_model::P) {
    static const mb_kind k[4] = {mb_model::P_16X16, mb_model::P_16X8, mb_model::P_8X16,
                                 mb_model::P_8X8};
    m.kind = k[t];
  } else if (t == 0) {
    m.kind = mb_model::B_DIRECT;
  } else if (t <= 3) {
    m.kind = mb_model::B_16X16;
    m.codes[0] = t;
  } else if (t <= 21) {
    static const int pairs[9][2] = {{1, 1}, {2, 2}, {1, 2}, {2, 1}, {1, 3},
                                    {2, 3}, {3, 1}, {3, 2}, {3, 3}};
    m.kind = t % 2 ? mb_model::B_8X16 : mb_model::B_16X8;
    m.codes[0] = pairs[(t - 4) / 2][0];
    m.codes[1] = pairs[(t - 4) / 2][1];
  } else {
    m.kind = mb_model::B_8X8;
  }
  if (m.kind == mb_model::P_8X8 || m.kind == mb_model::B_8X8)
    for (int& k : m.sub) k = sub;
}

struct type_case {
  slice_kind slice;
  int mb_type, sub;
};

std::vector<type_case> type_cases() {
  std::vector<type_case> v;
  for (int t = 0; t < 26; t++) v.push_back({mb_model::I, t, 0});
  for (int t = 0; t < 31; t++)
    if (t != 4) v.push_back({mb_model::P, t, 0});  // P_8x8ref0 has no CABAC bin string
  for (int sub = 1; sub < 4; sub++) v.push_back({mb_model::P, 3, sub});
  for (int t = 0; t < 49; t++) v.push_back({mb_model::B, t, 0});
  for (int sub = 1; sub < 13; sub++) v.push_back({mb_model::B, 22, sub});
  return v;
}

class MbTypeBins : public testing::TestWithParam<type_case> {
 protected:
  void SetUp() override { SKIP_WITHOUT_TABLES(); }
};

// The type at most addresses, so that the first bins see every neighbour
// pattern; frame and field pictures.
TEST_P(MbTypeBins, DecodeToTheirType) {
  const type_case& c = GetParam();
  for (pic_kind k : {pic_kind::frame, pic_kind::field}) {
    std::mt19937 rng(static_cast<uint32_t>(100 * c.slice + 7 * c.mb_type + c.sub));
    picture p = make_picture(k, 4, 4, 2);
    p.transform_8x8 = true;
    fill(rng, p, c.slice);
    for (int a = 0; a < 16; a++) {
      if (a % 5 == 2) continue;
      mb& m = p.mbs[a];
      set_type(m, c.slice, c.mb_type, c.sub);
      regenerate(rng, p, a, c.slice, m.kind);
      set_type(p.mbs[a], c.slice, c.mb_type, c.sub);
    }
    EXPECT_EQ(mb_check::run(p, params(c.slice), one_slice(p)), "")
        << (k == pic_kind::field ? "field picture" : "frame picture");
  }
}

INSTANTIATE_TEST_SUITE_P(Tables, MbTypeBins, testing::ValuesIn(type_cases()),
                         [](const testing::TestParamInfo<type_case>& i) {
                           return std::string(slice_name(i.param.slice)) + "Type" +
                                  std::to_string(i.param.mb_type) + "Sub" +
                                  std::to_string(i.param.sub);
                         });

// ------------------------------------------------------------ ref_idx

struct ref_case {
  pic_kind kind;
  slice_kind slice;
  int count;  // num_ref_idx_active of the slice
  bool field_mb;
};

class RefIdx : public testing::TestWithParam<ref_case> {
 protected:
  void SetUp() override { SKIP_WITHOUT_TABLES(); }
};

// Every value below the macroblock's count (MBAFF field macroblocks: twice
// the slice's) comes back with its reference byte; the count itself, and a
// run far beyond the 512 bound, fail the macroblock.
TEST_P(RefIdx, EveryValueAndTheFirstBeyond) {
  const ref_case& c = GetParam();
  const int count = c.kind == pic_kind::mbaff && c.field_mb ? 2 * c.count : c.count;
  std::vector<int> values;
  for (int v = 0; v < count; v++) values.push_back(v);
  if (count > 1) values.insert(values.end(), {count, 5000});
  for (int v : values) {
    for (mb_kind k : {mb_model::P_16X16, mb_model::P_8X8}) {
      std::mt19937 rng(static_cast<uint32_t>(v * 31 + count));
      picture p = make_picture(c.kind, 4, 4, c.count);
      for (int a = 0; a < 16; a++)
        p.mbs[a].field = c.kind == pic_kind::field || (c.kind == pic_kind::mbaff && c.field_mb);
      const mb_kind kind = c.slice == mb_model::B
                               ? (k == mb_model::P_16X16 ? mb_model::B_16X16 : mb_model::B_8X8)
                               : k;
      fill(rng, p, c.slice, kind);
      // The value in every partition of both lists of macroblock 6.
      const int target = 6;
      mb& m = p.mbs[target];
      m.codes[0] = m.codes[1] = 3;
      for (int& s : m.sub) s = c.slice == mb_model::B ? 3 : 0;
      for (int l = 0; l < 2; l++)
        for (int i = 0; i < 4; i++) m.ref_idx[l][i] = v;
      const bool fails = v >= count;
      SCOPED_TRACE("value " + std::to_string(v) + (k == mb_model::P_8X8 ? " 8x8" : " 16x16"));
      EXPECT_EQ(mb_check::run(p, params(c.slice), one_slice(p), fails ? target : -1), "");
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Counts, RefIdx,
                         testing::Values(ref_case{pic_kind::frame, mb_model::P, 1, false},
                                         ref_case{pic_kind::frame, mb_model::P, 2, false},
                                         ref_case{pic_kind::frame, mb_model::P, 3, false},
                                         ref_case{pic_kind::frame, mb_model::P, 4, false},
                                         ref_case{pic_kind::frame, mb_model::B, 3, false},
                                         ref_case{pic_kind::field, mb_model::P, 1, true},
                                         ref_case{pic_kind::field, mb_model::P, 4, true},
                                         ref_case{pic_kind::field, mb_model::B, 2, true},
                                         ref_case{pic_kind::mbaff, mb_model::P, 1, false},
                                         ref_case{pic_kind::mbaff, mb_model::P, 1, true},
                                         ref_case{pic_kind::mbaff, mb_model::P, 3, true},
                                         ref_case{pic_kind::mbaff, mb_model::P, 4, true},
                                         ref_case{pic_kind::mbaff, mb_model::B, 2, true},
                                         ref_case{pic_kind::mbaff, mb_model::B, 2, false}),
                         [](const testing::TestParamInfo<ref_case>& i) {
                           return std::string(pic_name(i.param.kind)) + slice_name(i.param.slice) +
                                  std::to_string(i.param.count) +
                                  (i.param.field_mb ? "FieldMb" : "FrameMb");
                         });

// ------------------------------------------------------------ mb_qp_delta

struct qp_case {
  const char* name;
  slice_kind slice;
  int slice_qp;
  int prev_dqp;  // mb_qp_delta of the macroblock before (its ctxIdxInc)
  int dqp;
  bool fails;
};

class QpDelta : public testing::TestWithParam<qp_case> {
 protected:
  void SetUp() override { SKIP_WITHOUT_TABLES(); }
};

// QP wraps modulo 52 (qp_pred + mb_qp_delta + 52) % 52; mb_qp_delta outside
// -26..25 fails, a run far beyond the 512 bound too.
TEST_P(QpDelta, RangeAndWrap) {
  const qp_case& c = GetParam();
  std::mt19937 rng(static_cast<uint32_t>(c.dqp + 100));
  picture p = make_picture(pic_kind::frame, 4, 4);
  const mb_kind k = c.slice == mb_model::I   ? mb_model::I_16X16
                    : c.slice == mb_model::P ? mb_model::P_16X16
                                             : mb_model::B_16X16;
  fill(rng, p, c.slice, k);
  for (mb& m : p.mbs) {
    m.dqp = 0;
    if (m.kind != mb_model::I_16X16) m.cbp |= 1;  // every macroblock reads mb_qp_delta
  }
  p.mbs[4].dqp = c.prev_dqp;
  p.mbs[5].dqp = c.dqp;
  EXPECT_EQ(mb_check::run(p, params(c.slice, c.slice_qp), one_slice(p), c.fails ? 5 : -1), "");
}

const qp_case kQp[] = {
    {"Lowest", mb_model::I, 26, 0, -26, false},
    {"Highest", mb_model::I, 26, 0, 25, false},
    {"BelowTheRange", mb_model::I, 26, 0, -27, true},
    {"AboveTheRange", mb_model::I, 26, 0, 26, true},
    {"WrapsBelowZero", mb_model::I, 0, 0, -1, false},
    {"WrapsAbove51", mb_model::I, 51, 0, 1, false},
    {"WrapsFarBelow", mb_model::P, 3, 0, -26, false},
    {"WrapsFarAbove", mb_model::B, 40, 0, 25, false},
    {"AfterANonZeroDelta", mb_model::P, 20, 5, -3, false},
    {"AfterANonZeroDeltaBelowTheRange", mb_model::B, 20, -2, -27, true},
    {"RunBeyondTheBound", mb_model::I, 26, 0, 4000, true},
    {"NegativeRunBeyondTheBound", mb_model::P, 26, 1, -4000, true},
};

INSTANTIATE_TEST_SUITE_P(Cases, QpDelta, testing::ValuesIn(kQp),
                         [](const testing::TestParamInfo<qp_case>& i) {
                           return std::string(i.param.name);
                         });

// ------------------------------------------------------------ I_PCM

struct pcm_case {
  pic_kind kind;
  slice_kind slice;
  mb_kind after;  // the macroblock after the I_PCM one
};

class PcmRestart : public testing::TestWithParam<pcm_case> {
 protected:
  void SetUp() override { SKIP_WITHOUT_TABLES(); }
};

// The terminate bin of 1, the samples, then the engine restarted on the
// next byte (9.3.1.2): the following macroblocks must decode, and an I_PCM
// macroblock may end the slice.
TEST_P(PcmRestart, NextMacroblockDecodes) {
  const pcm_case& c = GetParam();
  std::mt19937 rng(static_cast<uint32_t>(c.after * 3 + c.slice));
  picture p = make_picture(c.kind, 4, 4);
  fill(rng, p, c.slice);
  for (int a : {2, 8, 9, 15}) regenerate(rng, p, a, c.slice, mb_model::I_PCM);
  for (int a : {3, 10}) regenerate(rng, p, a, c.slice, c.after);
  EXPECT_EQ(mb_check::run(p, params(c.slice), one_slice(p)), "");
}

INSTANTIATE_TEST_SUITE_P(Cases, PcmRestart,
                         testing::Values(pcm_case{pic_kind::frame, mb_model::I, mb_model::I_NXN},
                                         pcm_case{pic_kind::frame, mb_model::I, mb_model::I_16X16},
                                         pcm_case{pic_kind::field, mb_model::I, mb_model::I_NXN},
                                         pcm_case{pic_kind::mbaff, mb_model::I, mb_model::I_16X16},
                                         pcm_case{pic_kind::frame, mb_model::P, mb_model::P_16X16},
                                         pcm_case{pic_kind::frame, mb_model::P, mb_model::P_SKIP},
                                         pcm_case{pic_kind::mbaff, mb_model::P, mb_model::P_8X8},
                                         pcm_case{pic_kind::frame, mb_model::B, mb_model::B_DIRECT},
                                         pcm_case{pic_kind::field, mb_model::B, mb_model::B_SKIP},
                                         pcm_case{pic_kind::mbaff, mb_model::B, mb_model::B_8X8}),
                         [](const testing::TestParamInfo<pcm_case>& i) {
                           return std::string(pic_name(i.param.kind)) + slice_name(i.param.slice) +
                                  "Then" + std::to_string(static_cast<int>(i.param.after));
                         });

// ------------------------------------------------------------ MBAFF pairs

// A pair of an MBAFF frame with its neighbours' kinds set by hand, in a
// picture of 4 x 2 pairs: left of pair cur is pair cur - 1 (none in column
// 0), above it pair cur - 4. A second slice may start at pair first.
struct pair_case {
  const char* name;
  slice_kind slice;
  int cur;
  bool top_skip, bottom_skip;
  bool field;       // the pair's own flag (coded pairs)
  int left_field;   // the left pair's kind, where there is one
  int above_field;  // the kind of the pair above
  int first = 0;    // pair starting the second slice (0: one slice)
};

class MbaffPairs : public testing::TestWithParam<pair_case> {
 protected:
  void SetUp() override { SKIP_WITHOUT_TABLES(); }
};

TEST_P(MbaffPairs, SkipAndFieldFlags) {
  const pair_case& c = GetParam();
  for (uint32_t seed = 1; seed <= 4; seed++) {
    std::mt19937 rng(seed);
    picture p = make_picture(pic_kind::mbaff, 4, 4);
    std::vector<int> firsts = {0};
    if (c.first) firsts.push_back(2 * c.first);
    firsts.push_back(16);
    for (int pr = 0; pr < 8; pr++) {
      bool f = rng() % 2;
      if (pr == c.cur - 1 && c.cur % 4) f = c.left_field;
      if (pr == c.cur - 4) f = c.above_field;
      if (pr == c.cur) f = c.field;
      for (int k = 0; k < 2; k++) {
        p.mbs[2 * pr + k].slice = c.first && pr >= c.first ? 1 : 0;
        p.mbs[2 * pr + k].field = f;
      }
    }
    fill(rng, p, c.slice);
    // The other pairs are coded, so that only the named flags infer.
    const mb_kind coded = c.slice == mb_model::P ? mb_model::P_16X16 : mb_model::B_16X16;
    const mb_kind skip = c.slice == mb_model::P ? mb_model::P_SKIP : mb_model::B_SKIP;
    for (int a = 0; a < 16; a++)
      if (a / 2 != c.cur && p.mbs[a].skip) regenerate(rng, p, a, c.slice, coded);
    regenerate(rng, p, 2 * c.cur, c.slice, c.top_skip ? skip : coded);
    regenerate(rng, p, 2 * c.cur + 1, c.slice, c.bottom_skip ? skip : coded);
    SCOPED_TRACE("seed " + std::to_string(seed));
    EXPECT_EQ(mb_check::run(p, params(c.slice), firsts), "");
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MbaffPairs,
    testing::Values(
        // Both skipped: the kind of the left pair, else of the pair above,
        // else frame (7.4.4); the pair's own choice is not coded.
        pair_case{"BothSkippedLeftField", mb_model::P, 5, true, true, false, 1, 0},
        pair_case{"BothSkippedLeftFrame", mb_model::B, 5, true, true, true, 0, 1},
        pair_case{"BothSkippedAboveField", mb_model::P, 4, true, true, false, 0, 1},
        pair_case{"BothSkippedAboveFrame", mb_model::B, 4, true, true, true, 0, 0},
        pair_case{"BothSkippedLeftFieldAboveInOtherSlice", mb_model::P, 5, true, true, false, 1, 0,
                  3},
        pair_case{"BothSkippedNeighboursInOtherSlice", mb_model::P, 5, true, true, true, 1, 1, 5},
        pair_case{"BothSkippedNeighboursInOtherSliceB", mb_model::B, 5, true, true, true, 1, 1, 5},
        pair_case{"BothSkippedFirstPair", mb_model::B, 0, true, true, true, 1, 1},
        // The top skipped: the flag comes with the bottom macroblock, and the
        // top's skip flag contexts took the inferred kind.
        pair_case{"TopSkippedBottomField", mb_model::P, 5, true, false, true, 0, 0},
        pair_case{"TopSkippedBottomFrame", mb_model::B, 5, true, false, false, 1, 1},
        pair_case{"TopSkippedBottomFieldB", mb_model::B, 5, true, false, true, 1, 0},
        pair_case{"TopSkippedInferredFromAbove", mb_model::P, 4, true, false, false, 0, 1},
        pair_case{"BottomSkippedField", mb_model::P, 5, false, true, true, 0, 1},
        pair_case{"BottomSkippedFrame", mb_model::B, 5, false, true, false, 1, 0}),
    [](const testing::TestParamInfo<pair_case>& i) { return std::string(i.param.name); });

// ------------------------------------------------------------ coded_block_flag

// The coded_block_flag contexts of 9.3.3.1.1.9 beside neighbours of each
// kind: macroblock 5 (left 4, above 1) with coded_block_pattern 47, its left and
// upper neighbours of the given kind; none: in another slice.
struct cbf_case {
  slice_kind slice;
  int nbr;  // mb_kind of macroblocks 1 and 4, -1: another slice
  mb_kind cur;
  int nbr_cbp;  // coded_block_pattern of coded neighbours
};

class CodedBlockFlag : public testing::TestWithParam<cbf_case> {
 protected:
  void SetUp() override { SKIP_WITHOUT_TABLES(); }
};

TEST_P(CodedBlockFlag, NeighbourRules) {
  const cbf_case& c = GetParam();
  for (pic_kind k : {pic_kind::frame, pic_kind::field}) {
    for (uint32_t seed = 1; seed <= 3; seed++) {
      std::mt19937 rng(seed);
      picture p = make_picture(k, 4, 4);
      p.transform_8x8 = seed == 3;
      fill(rng, p, c.slice);
      std::vector<int> firsts = {0, 16};
      if (c.nbr < 0) {
        firsts = {0, 5, 16};
        for (int a = 5; a < 16; a++) p.mbs[a].slice = 1;
      } else {
        for (int a : {1, 4}) {
          regenerate(rng, p, a, c.slice, static_cast<mb_kind>(c.nbr));
          mb& m = p.mbs[a];
          if (m.kind != mb_model::I_16X16 && m.kind != mb_model::I_PCM && !m.skip)
            m.cbp = c.nbr_cbp;
        }
      }
      regenerate(rng, p, 5, c.slice, c.cur);
      mb& m = p.mbs[5];
      m.cbp = 0x2f;
      SCOPED_TRACE((k == pic_kind::field ? "field seed " : "frame seed ") + std::to_string(seed));
      EXPECT_EQ(mb_check::run(p, params(c.slice), firsts), "");
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CodedBlockFlag,
    testing::Values(cbf_case{mb_model::I, mb_model::I_NXN, mb_model::I_16X16, 0},
                    cbf_case{mb_model::I, mb_model::I_NXN, mb_model::I_NXN, 0x2a},
                    cbf_case{mb_model::I, mb_model::I_16X16, mb_model::I_16X16, 0},
                    cbf_case{mb_model::I, mb_model::I_PCM, mb_model::I_16X16, 0},
                    cbf_case{mb_model::I, mb_model::I_PCM, mb_model::I_NXN, 0},
                    cbf_case{mb_model::I, -1, mb_model::I_16X16, 0},
                    cbf_case{mb_model::I, -1, mb_model::I_NXN, 0},
                    cbf_case{mb_model::P, mb_model::P_SKIP, mb_model::P_16X16, 0},
                    cbf_case{mb_model::P, mb_model::P_SKIP, mb_model::I_16X16, 0},
                    cbf_case{mb_model::P, mb_model::P_16X16, mb_model::P_16X16, 0},
                    cbf_case{mb_model::P, mb_model::P_16X16, mb_model::P_8X8, 0x1f},
                    cbf_case{mb_model::P, mb_model::P_8X8, mb_model::I_NXN, 0x25},
                    cbf_case{mb_model::P, mb_model::I_PCM, mb_model::P_16X16, 0},
                    cbf_case{mb_model::P, mb_model::I_NXN, mb_model::P_8X16, 0x2f},
                    cbf_case{mb_model::P, -1, mb_model::P_16X16, 0},
                    cbf_case{mb_model::P, -1, mb_model::I_16X16, 0},
                    cbf_case{mb_model::B, mb_model::B_SKIP, mb_model::B_16X16, 0},
                    cbf_case{mb_model::B, mb_model::B_DIRECT, mb_model::B_8X8, 0x2f},
                    cbf_case{mb_model::B, mb_model::B_DIRECT, mb_model::I_16X16, 0x10},
                    cbf_case{mb_model::B, mb_model::I_PCM, mb_model::B_DIRECT, 0},
                    cbf_case{mb_model::B, -1, mb_model::B_16X8, 0}),
    [](const testing::TestParamInfo<cbf_case>& i) {
      return std::string(slice_name(i.param.slice)) + "Next" +
             (i.param.nbr < 0 ? std::string("OtherSlice") : std::to_string(i.param.nbr)) + "Cur" +
             std::to_string(static_cast<int>(i.param.cur)) + "Cbp" +
             std::to_string(i.param.nbr_cbp);
    });

// ------------------------------------------------------------ mvd

// Writes mvd pairs with the contexts the standard gives the neighbour sums
// (9.3.3.1.1.7, in the current macroblock's units), reads them with the
// frame or field reader, and compares the values and every context state.
struct mvd_case {
  std::string name;
  bool field;
  int32_t x, y;
  int sum_x, sum_y;  // |A| + |B| as cached (field vertical: doubled)
};

class Mvd : public testing::TestWithParam<mvd_case> {
 protected:
  void SetUp() override { SKIP_WITHOUT_TABLES(); }
};

int mvd_inc(int sum) {
  return sum < 3 ? 0 : sum > 32 ? 2 : 1;
}

// Suffix order 15 (12 one-bins) ends without a 0-bin; other orders are
// UEG3 of 9.3.2.3.
void write_mvd_comp(cabac_test::writer& w, int offset, int inc, int32_t v) {
  static const int k[9] = {0, 3, 4, 5, 6, 6, 6, 6, 6};
  const uint32_t a = static_cast<uint32_t>(v < 0 ? -static_cast<int64_t>(v) : v);
  if (a <= 32768) {
    w.ueg(v, 3, 9, true, [&](int i) { return offset + (i == 0 ? inc : k[i]); });
    return;
  }
  for (int i = 0; i < 9; i++) w.decision(offset + (i == 0 ? inc : k[i]), 1);
  for (int i = 0; i < 12; i++) w.bypass(1);
  const uint32_t rest = a - (1u << 15) - 1;
  for (int b = 14; b >= 0; b--) w.bypass((rest >> b) & 1);
  w.bypass(v < 0);
}

TEST_P(Mvd, ValuesAndContexts) {
  const mvd_case& c = GetParam();
  const int ox = cabac_test::offsets()("mvd_lX_comp0"), oy = cabac_test::offsets()("mvd_lX_comp1");
  cabac_test::writer w(0, 1, 30);
  // Twice, so that a context read wrongly the first time shows in the state.
  for (int rep = 0; rep < 2; rep++) {
    write_mvd_comp(w, ox, mvd_inc(c.sum_x), c.x);
    write_mvd_comp(w, oy, mvd_inc(c.field ? c.sum_y / 2 : c.sum_y), c.y);
  }
  std::vector<uint8_t> contexts(w.state()->contexts, w.state()->contexts + kH264NumContexts);
  const std::vector<uint8_t> data = w.finish();
  cabac_test::decoder d(data, 0, 1, 30);
  h264_mb_list_grids g{};
  // Cell 6 (column 1, row 1) of the mvd grid with neighbours 5 (left) and 1.
  g.mvd_grid[1][0][0] = static_cast<int16_t>(c.sum_x / 2);
  g.mvd_grid[0][1][0] = static_cast<int16_t>(-(c.sum_x - c.sum_x / 2));
  g.mvd_grid[1][0][1] = static_cast<int16_t>(-(c.sum_y / 2));
  g.mvd_grid[0][1][1] = static_cast<int16_t>(c.sum_y - c.sum_y / 2);
  const int a = h264_pred::c5(0, 1), b = h264_pred::c5(1, 0);
  const int16_t want_y = static_cast<int16_t>(c.field ? 2 * c.y : c.y);
  for (int rep = 0; rep < 2; rep++) {
    const uint32_t v = c.field ? h264_cabac_motion::read_mvd<true>(d.ctx.get(), &g, a, b)
                               : h264_cabac_motion::read_mvd<false>(d.ctx.get(), &g, a, b);
    EXPECT_EQ(h264_pred::mv_x(v), static_cast<int16_t>(c.x));
    EXPECT_EQ(h264_pred::mv_y(v), want_y);
  }
  for (int i = 0; i < kH264NumContexts; i++)
    ASSERT_EQ(d.state.contexts[i], contexts[i]) << "ctxIdx " << i;
  EXPECT_EQ(h264dec_cabac_decode_terminate(&d.state), 1) << "the slice does not end here";
}

std::vector<mvd_case> mvd_cases() {
  std::vector<mvd_case> v = {
      {"Zero", false, 0, 0, 0, 0},
      {"PrefixOnly", false, 8, -8, 2, 3},
      {"PrefixFull", false, 9, -9, 32, 33},
      {"Lowest", false, -32768, -32768, 33, 100},
      {"Highest", false, 32767, 32767, 0, 0},
      // The field reader's doubled vertical sums: 4, 6, 64, 66 stand for 2,
      // 3, 32 and 33.
      {"FieldBelowSix", true, 3, 3, 2, 4},
      {"FieldSix", true, -3, -3, 3, 6},
      {"FieldSixtyFour", true, 40, -40, 32, 64},
      {"FieldAboveSixtyFour", true, -40, 40, 33, 66},
      // A field vertical value whose doubled form leaves int16.
      {"FieldDoubledWraps", true, 1, 20000, 0, 66},
  };
  // Every suffix order k: |mvd| = 2^k + 1 + v with v in 0..2^k - 1.
  for (int k = 3; k <= 15; k++) {
    const int32_t lo = (1 << k) + 1, hi = 1 << (k + 1);
    v.push_back({"Order" + std::to_string(k), k % 2 == 0, lo, -hi, 2 * k, 4 * k});
  }
  return v;
}

INSTANTIATE_TEST_SUITE_P(Cases, Mvd, testing::ValuesIn(mvd_cases()),
                         [](const testing::TestParamInfo<mvd_case>& i) { return i.param.name; });

// ------------------------------------------------------------ damaged data

struct entry_case {
  pic_kind kind;
  slice_kind slice;
};

class DamagedData : public testing::TestWithParam<entry_case> {
 protected:
  void SetUp() override { SKIP_WITHOUT_TABLES(); }
};

// Model-written slices with flipped bits, cut short, or replaced by random
// bytes: every slice ends (the row drivers see an end word), nothing is
// read or written outside the records (ASan and UBSan runs).
TEST_P(DamagedData, EverySliceEnds) {
  const entry_case& c = GetParam();
  std::mt19937 rng(static_cast<uint32_t>(17 + 3 * static_cast<int>(c.kind) + c.slice));
  for (int round = 0; round < 40; round++) {
    picture p = make_picture(c.kind, 4 + round % 3, 4, 1 + round % 4);
    p.transform_8x8 = round % 2;
    for (int a = 0; a < static_cast<int>(p.mbs.size()); a += 2) {
      const bool f = c.kind == pic_kind::field || (c.kind == pic_kind::mbaff && rng() % 2);
      p.mbs[a].field = p.mbs[a + 1].field = f;
    }
    fill(rng, p, c.slice);
    const mb_harness::slice_params sp = params(c.slice, static_cast<int>(rng() % 52), round % 3);
    mb_model::slice_writer w(p, sp.kind, sp.idc, sp.qp);
    const int step = c.kind == pic_kind::mbaff ? 2 : 1;
    const int n = static_cast<int>(p.mbs.size());
    for (int a = 0; a < n; a += step) w.write(a, a + step >= n);
    std::vector<uint8_t> data = w.data();
    switch (round % 4) {
      case 0:
        for (int i = 0; i < 1 + round % 5; i++) data[rng() % data.size()] ^= 1u << (rng() % 8);
        break;
      case 1:
        data.resize(rng() % data.size());
        break;
      case 2:
        for (uint8_t& b : data) b = static_cast<uint8_t>(rng());
        break;
      default:
        // Runs of ones: long unary codes in every element.
        for (size_t i = rng() % data.size(); i < data.size(); i++) data[i] = 0xff;
        break;
    }
    mb_harness::decode_env env(p, sp);
    std::vector<mb_harness::snapshot> snaps(p.mbs.size());
    const int32_t end = env.parse(p, sp, 0, data, &snaps);
    EXPECT_NE(end, 0) << "round " << round << ": the slice did not end";
  }
}

INSTANTIATE_TEST_SUITE_P(Entries, DamagedData,
                         testing::Values(entry_case{pic_kind::frame, mb_model::I},
                                         entry_case{pic_kind::frame, mb_model::P},
                                         entry_case{pic_kind::frame, mb_model::B},
                                         entry_case{pic_kind::field, mb_model::I},
                                         entry_case{pic_kind::field, mb_model::P},
                                         entry_case{pic_kind::field, mb_model::B},
                                         entry_case{pic_kind::mbaff, mb_model::I},
                                         entry_case{pic_kind::mbaff, mb_model::P},
                                         entry_case{pic_kind::mbaff, mb_model::B}),
                         [](const testing::TestParamInfo<entry_case>& i) {
                           return std::string(pic_name(i.param.kind)) + slice_name(i.param.slice);
                         });

}  // namespace
