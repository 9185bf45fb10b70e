// The CABAC macroblock parsers end to end: slices of random macroblocks of
// every type, written by the test's model (contexts from 9.3.3.1 in the
// standard's terms, offsets from the table files), parsed through the real
// row drivers, neighbour set-ups and entries, in frame pictures, both field
// parities and MBAFF frames, I, P and B slices, one or several slices per
// picture. Every macroblock's syntax must come back: types, patterns,
// modes, QP, sub-macroblock types, references, mvds and levels; and each
// slice must end on its last macroblock with only its trailing bits left.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "tests/codec/parse/cabac_fixture.h"
#include "tests/codec/parse/mb_check.h"
#include "tests/support/skip.h"

namespace {

using mb_model::pic_kind;
using mb_model::picture;
using mb_model::slice_kind;

struct case_params {
  pic_kind kind;
  slice_kind slice;
  bool bottom = false;
};

std::string case_name(const testing::TestParamInfo<case_params>& i) {
  const char* k[] = {"Frame", "Field", "Mbaff"};
  const char* s[] = {"P", "B", "I"};
  return std::string(k[static_cast<int>(i.param.kind)]) + (i.param.bottom ? "Bottom" : "") +
         s[i.param.slice];
}

class CabacRoundTrip : public testing::TestWithParam<case_params> {
 protected:
  void SetUp() override {
    if (!cabac_test::tables_found())
      VELA_SKIP_MISSING("shared tables not found under " << VELA_SHARED_DIR);
    h264_cabac_build_ctx8x8_table();
  }
};

// One random picture: slices cut at random (pair) addresses, random
// macroblocks, random picture and slice parameters.
std::string run_picture(uint32_t seed, const case_params& c) {
  std::mt19937 rng(seed);
  picture p;
  p.kind = c.kind;
  // The codec's smallest picture is 4 x 4 macroblocks.
  p.w = 4 + static_cast<int>(rng() % 3);
  p.h = c.kind == pic_kind::mbaff   ? 2 * (2 + static_cast<int>(rng() % 2))
        : c.kind == pic_kind::field ? 2 + static_cast<int>(rng() % 3)
                                    : 4 + static_cast<int>(rng() % 2);
  p.num_ref[0] = 1 + static_cast<int>(rng() % 4);
  p.num_ref[1] = 1 + static_cast<int>(rng() % 4);
  p.transform_8x8 = rng() % 2;
  p.direct_8x8_inference = c.kind != pic_kind::frame || rng() % 2;
  p.mbs.resize(p.w * p.h);
  mb_harness::slice_params sp;
  sp.kind = c.slice;
  sp.idc = static_cast<int>(rng() % 3);
  sp.qp = static_cast<int>(rng() % 52);
  sp.bottom_field = c.bottom;
  sp.constrained_intra = rng() % 4 == 0;
  sp.direct_spatial = rng() % 2;
  const int step = c.kind == pic_kind::mbaff ? 2 : 1;
  const int n = static_cast<int>(p.mbs.size());
  std::vector<int> firsts = {0};
  for (int a = step; a < n; a += step)
    if (rng() % 6 == 0) firsts.push_back(a);
  firsts.push_back(n);
  for (size_t si = 0; si + 1 < firsts.size(); si++) {
    for (int a = firsts[si]; a < firsts[si + 1]; a += step) {
      const bool field = c.kind == pic_kind::field || (c.kind == pic_kind::mbaff && rng() % 2);
      for (int k = 0; k < step; k++) {
        p.mbs[a + k].slice = static_cast<int>(si);
        p.mbs[a + k].field = field;
        mb_check::generate(rng, p, a + k, c.slice, mb_check::gen_params{c.slice});
      }
    }
  }
  const std::string err = mb_check::run(p, sp, firsts);
  return err.empty() ? err : "seed " + std::to_string(seed) + ": " + err;
}

TEST_P(CabacRoundTrip, RandomMacroblocks) {
  for (uint32_t seed = 1; seed <= 60; seed++) {
    const std::string err =
        run_picture(seed * 7919 + static_cast<uint32_t>(GetParam().slice), GetParam());
    if (!err.empty()) {
      ADD_FAILURE() << err;
      break;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Pictures, CabacRoundTrip,
                         testing::Values(case_params{pic_kind::frame, mb_model::I},
                                         case_params{pic_kind::frame, mb_model::P},
                                         case_params{pic_kind::frame, mb_model::B},
                                         case_params{pic_kind::field, mb_model::I},
                                         case_params{pic_kind::field, mb_model::P, true},
                                         case_params{pic_kind::field, mb_model::B},
                                         case_params{pic_kind::mbaff, mb_model::I},
                                         case_params{pic_kind::mbaff, mb_model::P},
                                         case_params{pic_kind::mbaff, mb_model::B}),
                         case_name);

}  // namespace
