// The row adaptors with call-recording routines: which macroblocks each
// stage visits, in which order, with which records and (MBAFF) which of the
// slice's three views in the context.
#include "codec/decoder/row_adapt.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/codec/decoder/slice_fixture.h"

namespace {

using slice_test::picture_env;
using slice_test::structure;

enum routine { kFrame, kField };

struct call {
  int index;  // record of the row
  routine fn;
  int view;  // which view's planes the context held: 0 frame, 1 top field, 2 bottom field
  bool operator==(const call&) const = default;
};
void PrintTo(const call& c, std::ostream* os) {
  *os << "{mb " << c.index << (c.fn == kFrame ? " frame" : " field") << " view " << c.view << "}";
}

struct recorder {
  h264_mb_row_job* row = nullptr;
  const h264_ref_set* set = nullptr;
  std::vector<call> calls;
  std::vector<std::string> faults;
};
recorder* g_rec = nullptr;

template <routine R>
void record(h264_mb_ctx* ctx) {
  recorder& r = *g_rec;
  const int index = static_cast<int>(ctx->mb_rec - r.row->recs);
  if (ctx->mb_cache != ctx->mb_rec->cache) r.faults.push_back("cache of " + std::to_string(index));
  int view = -1;
  for (int v = 0; v < 3; v++) {
    const h264_kernel_view& k = r.set->views[v];
    if (ctx->rows_y == k.rows_y && ctx->rows_cb == k.rows_cb && ctx->rows_cr == k.rows_cr &&
        ctx->stride_y == k.stride_y && ctx->stride_c == k.stride_c && ctx->ref_table == k.ref_table)
      view = v;
  }
  r.calls.push_back({index, R, view});
}

using h264dec_rows::each_mb;
using h264dec_rows::each_pair;

// Macroblock kinds of a row: flag words as the parsers leave them.
constexpr uint32_t kIntra = H264_MB_INTRA | H264_MB_FRAME;
constexpr uint32_t kInter = H264_MB_INTER | H264_MB_FRAME;
constexpr uint32_t kIntraFld = H264_MB_INTRA | H264_MB_FIELD;
constexpr uint32_t kInterFld = H264_MB_INTER | H264_MB_FIELD;

enum stage { kResidual, kIntraStage, kInterStage };

struct adapt_case {
  const char* name;
  bool mbaff;
  std::vector<uint32_t> flags;
  stage st;
  std::vector<call> want;
};
void PrintTo(const adapt_case& c, std::ostream* os) {
  *os << c.name;
}

class RowAdaptor : public ::testing::TestWithParam<adapt_case> {};

TEST_P(RowAdaptor, VisitsItsMacroblocksWithTheirView) {
  const adapt_case& c = GetParam();
  picture_env env(8, 4, c.mbaff ? structure::mbaff : structure::frame);
  // Three views that differ in every plane word.
  static uint8_t* planes[9];
  static h264_slice_ref_table tables[3];
  for (int v = 0; v < 3; v++) {
    h264_kernel_view& k = env.set.views[v];
    k.rows_y = &planes[3 * v];
    k.rows_cb = &planes[3 * v + 1];
    k.rows_cr = &planes[3 * v + 2];
    k.stride_y = 64 << v;
    k.stride_c = 32 << v;
    k.ref_table = &tables[v];
  }
  const int n = static_cast<int>(c.flags.size());
  std::vector<h264_mb_record> recs(n);
  std::vector<h264_mb_cache> caches(n);
  std::vector<h264_mb_info> infos(n);
  h264_mb_row_job row{};
  row.recs = recs.data();
  row.count = n;
  for (int j = 0; j < n; j++) {
    recs[j].cache = &caches[j];
    recs[j].info = &infos[j];
    infos[j].set = env.set.index;
    caches[j].flags = infos[j].flags = c.flags[j];
  }
  recorder rec;
  rec.row = &row;
  rec.set = &env.set;
  g_rec = &rec;
  auto m = slice_test::work_ctx(env.slice(0));
  // The context starts on the bottom-field view, as a field pair leaves it.
  h264dec_rows::load_planes(m.get(), env.set.views[2]);
  if (c.mbaff) {
    if (c.st == kResidual) each_mb<record<kFrame>, 0>(&row, m.get());
    if (c.st == kIntraStage)
      each_pair<record<kFrame>, record<kField>, H264_MB_INTRA>(&row, m.get());
    if (c.st == kInterStage)
      each_pair<record<kFrame>, record<kField>, H264_MB_INTER>(&row, m.get());
  } else {
    if (c.st == kResidual) each_mb<record<kFrame>, 0>(&row, m.get());
    if (c.st == kIntraStage) each_mb<record<kFrame>, H264_MB_INTRA>(&row, m.get());
    if (c.st == kInterStage) each_mb<record<kFrame>, H264_MB_INTER>(&row, m.get());
  }
  g_rec = nullptr;
  for (const std::string& f : rec.faults) ADD_FAILURE() << f;
  EXPECT_EQ(rec.calls, c.want);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RowAdaptor,
    ::testing::Values(
        adapt_case{"ResidualEveryMacroblock",
                   false,
                   {kIntra, kInter, kInter, kIntra},
                   kResidual,
                   {{0, kFrame, 2}, {1, kFrame, 2}, {2, kFrame, 2}, {3, kFrame, 2}}},
        adapt_case{"IntraOnlyIntra",
                   false,
                   {kIntra, kInter, kInter, kIntra},
                   kIntraStage,
                   {{0, kFrame, 2}, {3, kFrame, 2}}},
        adapt_case{"InterOnlyInter",
                   false,
                   {kIntra, kInter, kInter, kIntra},
                   kInterStage,
                   {{1, kFrame, 2}, {2, kFrame, 2}}},
        adapt_case{
            "InterOverIntraRowCallsNothing", false, {kIntra, kIntra, kIntra}, kInterStage, {}},
        adapt_case{"IntraOverSkippedRowCallsNothing", false, {kInter, kInter}, kIntraStage, {}},
        // Both macroblocks of every pair, frame or field, without a view change.
        adapt_case{"MbaffResidualBothOfEveryPair",
                   true,
                   {kIntraFld, kInterFld, kInter, kInter},
                   kResidual,
                   {{0, kFrame, 2}, {1, kFrame, 2}, {2, kFrame, 2}, {3, kFrame, 2}}},
        // A field pair, then a frame pair: the frame pair sees the frame view
        // again.
        adapt_case{"MbaffFieldPairThenFramePair",
                   true,
                   {kIntraFld, kIntraFld, kIntra, kIntra},
                   kIntraStage,
                   {{0, kField, 1}, {1, kField, 2}, {2, kFrame, 0}, {3, kFrame, 0}}},
        // A field pair with an inter top and an intra bottom macroblock.
        adapt_case{"MbaffFieldPairInterTop",
                   true,
                   {kInterFld, kIntraFld, kInter, kIntra},
                   kInterStage,
                   {{0, kField, 1}, {2, kFrame, 0}}},
        adapt_case{"MbaffFieldPairIntraBottom",
                   true,
                   {kInterFld, kIntraFld, kInter, kIntra},
                   kIntraStage,
                   {{1, kField, 2}, {3, kFrame, 0}}},
        // A frame pair the stage skips still loads the frame view; the field
        // pair after it loads its own per macroblock.
        adapt_case{"MbaffSkippedFramePairThenFieldPair",
                   true,
                   {kIntra, kIntra, kInterFld, kInterFld, kInter, kIntra},
                   kInterStage,
                   {{2, kField, 1}, {3, kField, 2}, {4, kFrame, 0}}}),
    [](const ::testing::TestParamInfo<adapt_case>& i) { return std::string(i.param.name); });

}  // namespace
