// Boundary strength (8.7.2.1) and thresholds (8.7.2.2) of one macroblock's
// record, case by case on synthetic information records: frame and field
// pictures, frame and field macroblocks of MBAFF frames, idc 0, 1 and 2.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "codec/dsp/tables.h"
#include "codec/recon/dblock_mb.h"
#include "tests/codec/recon/dblock_model.h"

namespace {

using namespace dblock_model;

// The edge a case looks at.
enum class edge { left, top, left2, top2, internal_v1, internal_v2, internal_h2 };

// The macroblock whose record is derived, and what its record must hold.
struct where {
  structure st;  // frame and field pictures 2 x 2, MBAFF 2 x 4 macroblocks
  int q;
};
struct expect {
  edge e;
  uint8_t codes[4];  // of the edge, when its mask bit is expected
  bool masked;       // its mask bit is set
  uint32_t flags;    // edge_flags
};
struct bs_case {
  const char* name;
  where at;
  void (*setup)(picture& p);
  expect want;
};

// Every picture starts with inter 16x16 macroblocks at QP 30 in one P slice
// of idc 0 whose reference values all name different pictures.
picture base(structure st, int w, int h) {
  picture p;
  p.w = w;
  p.h = h;
  p.st = st;
  p.mbs.resize(static_cast<size_t>(w * h));
  p.slices.resize(3);
  for (size_t s = 0; s < p.slices.size(); s++)
    for (int v = 0; v < 3; v++)
      for (int l = 0; l < 2; l++)
        for (int k = 0; k < 32; k++)
          p.slices[s].pic[v][l][k] = static_cast<uint32_t>(1000 + 64 * l + k);
  for (int a = 0; a < p.count(); a++) {
    mb& m = p.at(a);
    m.field = st == kField;
    memset(m.ref[0], 0, 4);
  }
  return p;
}

void all_mv(mb& m, int l, int x, int y) {
  for (auto& v : m.mv[l]) {
    v[0] = static_cast<int16_t>(x);
    v[1] = static_cast<int16_t>(y);
  }
}
void as_b(picture& p) {
  for (slice& s : p.slices) s.b = true;
}
void bi(mb& m, uint8_t r0, uint8_t r1) {
  memset(m.ref[0], r0, 4);
  memset(m.ref[1], r1, 4);
}

// Macroblock 0 bi-predicted from (A, B) with vectors (10, 0) and (-10, 0);
// macroblock 1 from (B, A) through other indices, with vectors (x0, 0) and
// (x1, 0).
void crossed(picture& p, int x0, int x1) {
  as_b(p);
  slice& s = p.slices[0];
  s.pic[0][0][0] = s.pic[0][1][2] = 7;  // A
  s.pic[0][0][2] = s.pic[0][1][0] = 8;  // B
  bi(p.at(0), 0, 0);
  all_mv(p.at(0), 0, 10, 0);
  all_mv(p.at(0), 1, -10, 0);
  bi(p.at(1), 2, 2);
  all_mv(p.at(1), 0, x0, 0);
  all_mv(p.at(1), 1, x1, 0);
}
// Both macroblocks bi-predicted from one picture twice: macroblock 0 with
// vectors (8, 0) and (0, 0), macroblock 1 with (x0, 0) and (x1, 0).
void one_picture_twice(picture& p, int x0, int x1) {
  as_b(p);
  p.slices[0].pic[0][1][0] = p.slices[0].pic[0][0][0];
  bi(p.at(0), 0, 0);
  all_mv(p.at(0), 0, 8, 0);
  all_mv(p.at(0), 1, 0, 0);
  bi(p.at(1), 0, 0);
  all_mv(p.at(1), 0, x0, 0);
  all_mv(p.at(1), 1, x1, 0);
}
// Macroblock 1 in B slice 1, whose list-0 value 0 names macroblock 0's
// picture.
void b_beside_p(picture& p) {
  p.slices[1].b = true;
  p.at(1).slice = 1;
  p.slices[1].pic[0][0][0] = p.slices[0].pic[0][0][0];
}

// Frame picture 2 x 2: macroblock 1's left neighbour is 0, 2's top is 0.
const bs_case kCases[] = {
    {"IntraLeftStrong",
     {kFrame, 1},
     [](picture& p) { p.at(0).intra = true; },
     {edge::left, {}, false, H264_DBLOCK_LEFT_STRONG}},
    {"IntraTopStrongInFrames",
     {kFrame, 2},
     [](picture& p) { p.at(2).intra = true; },
     {edge::top, {}, false, H264_DBLOCK_TOP_STRONG}},
    {"IntraTopIsBs3InFieldPictures",
     {kField, 2},
     [](picture& p) { p.at(0).intra = true; },
     {edge::top, {4, 4, 4, 4}, true, 0}},
    {"IntraLeftStrongInFieldPictures",
     {kField, 1},
     [](picture& p) { p.at(1).intra = true; },
     {edge::left, {}, false, H264_DBLOCK_LEFT_STRONG}},
    {"Coef4x4OnTheQSide",
     {kFrame, 1},
     [](picture& p) { p.at(1).coded = 1 << blk(0, 2); },
     {edge::left, {0, 0, 2, 0}, true, 0}},
    {"Coef4x4OnThePSide",
     {kFrame, 1},
     [](picture& p) { p.at(0).coded = 1 << blk(3, 1); },
     {edge::left, {0, 2, 0, 0}, true, 0}},
    {"Coef8x8CoversItsQuadrant",
     {kFrame, 1},
     [](picture& p) {
       p.at(1).t8 = true;
       p.at(1).coded = 0xf << 8;  // quadrant 2: rows 2 and 3 of column 0
     },
     {edge::left, {0, 0, 2, 2}, true, 0}},
    {"VectorDifference3",
     {kFrame, 1},
     [](picture& p) { all_mv(p.at(1), 0, 3, -3); },
     {edge::left, {}, false, 0}},
    {"VectorDifference4",
     {kFrame, 1},
     [](picture& p) { all_mv(p.at(1), 0, 0, -4); },
     {edge::left, {1, 1, 1, 1}, true, 0}},
    {"CoefAndMotionIsCode3",
     {kFrame, 1},
     [](picture& p) {
       all_mv(p.at(1), 0, 4, 0);
       p.at(1).coded = 1 << blk(0, 3);
     },
     {edge::left, {1, 1, 1, 3}, true, 0}},
    // Field macroblocks: vectors in field units, 2 is 4 quarter frame samples.
    {"FieldVectorDifference1",
     {kField, 2},
     [](picture& p) { all_mv(p.at(2), 0, 0, 1); },
     {edge::top, {}, false, 0}},
    {"FieldVectorDifference2",
     {kField, 2},
     [](picture& p) { all_mv(p.at(2), 0, 0, 2); },
     {edge::top, {1, 1, 1, 1}, true, 0}},
    {"OnePictureAtTwoIndices",
     {kFrame, 1},
     [](picture& p) {
       memset(p.at(1).ref[0], 2, 4);
       p.slices[0].pic[0][0][2] = p.slices[0].pic[0][0][0];
     },
     {edge::left, {}, false, 0}},
    {"OtherPictures",
     {kFrame, 1},
     [](picture& p) { memset(p.at(1).ref[0], 2, 4); },
     {edge::left, {1, 1, 1, 1}, true, 0}},
    {"OnePictureInBothLists",
     {kFrame, 1},
     [](picture& p) {
       as_b(p);
       memset(p.at(1).ref[0], kUnused, 4);
       memset(p.at(1).ref[1], 0, 4);
       p.slices[0].pic[0][1][0] = p.slices[0].pic[0][0][0];
     },
     {edge::left, {}, false, 0}},
    {"OtherNumberOfVectors",
     {kFrame, 1},
     [](picture& p) {
       as_b(p);
       bi(p.at(1), 0, 0);
     },
     {edge::left, {1, 1, 1, 1}, true, 0}},
    // P uses (A, B), Q uses (B, A): vectors by picture, whatever the list.
    {"CrossedPairs",
     {kFrame, 1},
     [](picture& p) { crossed(p, -10, 10); },
     {edge::left, {}, false, 0}},
    {"CrossedPairsWithOtherVectors",
     {kFrame, 1},
     [](picture& p) { crossed(p, 10, -10); },
     {edge::left, {1, 1, 1, 1}, true, 0}},
    // One picture twice on each side: a difference only when both pairings
    // differ.
    {"OnePictureTwiceOnePairingMatches",
     {kFrame, 1},
     [](picture& p) { one_picture_twice(p, 0, 8); },
     {edge::left, {}, false, 0}},
    {"OnePictureTwiceBothPairingsDiffer",
     {kFrame, 1},
     [](picture& p) { one_picture_twice(p, 4, 4); },
     {edge::left, {1, 1, 1, 1}, true, 0}},
    // The same inside an 8x8 quadrant of 4x4 blocks (internal edge 1).
    {"OnePictureTwiceInsideAQuadrant",
     {kFrame, 1},
     [](picture& p) {
       as_b(p);
       p.slices[0].pic[0][1][0] = p.slices[0].pic[0][0][0];
       mb& m = p.at(1);
       m.partition = 3;
       bi(m, 0, 0);
       for (int b = 0; b < 16; b++) {
         const bool odd = b & 1;
         m.mv[0][b][0] = static_cast<int16_t>(odd ? 0 : 8);
         m.mv[1][b][0] = static_cast<int16_t>(odd ? 8 : 0);
       }
     },
     {edge::internal_v1, {}, false, 0}},
    // A P-slice record (no list 1, its list-1 bytes never read) beside a
    // B-slice record.
    {"OneListBesideTwoLists",
     {kFrame, 1},
     [](picture& p) { b_beside_p(p); },
     {edge::left, {}, false, 0}},
    {"OneListBesideBiPrediction",
     {kFrame, 1},
     [](picture& p) {
       b_beside_p(p);
       bi(p.at(1), 0, 0);
     },
     {edge::left, {1, 1, 1, 1}, true, 0}},
    // Each side's bytes name the pictures of its own slice's lists.
    {"SlicesWithOtherLists",
     {kFrame, 1},
     [](picture& p) { p.at(1).slice = 1; },
     {edge::left, {}, false, 0}},
    {"SlicesWithOtherListsOtherPictures",
     {kFrame, 1},
     [](picture& p) {
       p.at(1).slice = 1;
       p.slices[1].pic[0][0][0] = 5;
     },
     {edge::left, {1, 1, 1, 1}, true, 0}},
    {"NeighbourQp",
     {kFrame, 1},
     [](picture& p) {
       p.at(0).qp = 20;
       p.at(0).intra = true;
     },
     {edge::left, {}, false, H264_DBLOCK_LEFT_STRONG | H264_DBLOCK_LEFT_QP}},
    {"Idc1FiltersNothing",
     {kFrame, 3},
     [](picture& p) {
       p.slices[1].idc = 1;
       p.at(3).slice = 1;
       p.at(3).intra = true;
     },
     {edge::internal_v2, {}, false, 0}},
    {"Idc2StopsAtItsSlice",
     {kFrame, 1},
     [](picture& p) {
       p.slices[1].idc = 2;
       p.at(1).slice = 1;
       p.at(0).intra = true;
     },
     {edge::left, {}, false, 0}},
    {"Idc2KeepsInternalEdges",
     {kFrame, 1},
     [](picture& p) {
       p.slices[1].idc = 2;
       p.at(1).slice = 1;
       p.at(1).intra = true;
     },
     {edge::internal_v2, {4, 4, 4, 4}, true, 0}},
    {"Idc0CrossesSlices",
     {kFrame, 1},
     [](picture& p) {
       p.at(1).slice = 1;
       p.at(0).intra = true;
     },
     {edge::left, {}, false, H264_DBLOCK_LEFT_STRONG}},
    {"EmptySlotIsAbsent",
     {kFrame, 1},
     [](picture& p) {
       p.at(0).decoded = false;
       p.at(1).intra = true;
     },
     {edge::left, {}, false, 0}},
    {"IntraInternalEdges",
     {kFrame, 3},
     [](picture& p) { p.at(3).intra = true; },
     {edge::internal_v1, {4, 4, 4, 4}, true, H264_DBLOCK_LEFT_STRONG | H264_DBLOCK_TOP_STRONG}},
    {"Intra8x8HasOnlyEdge2",
     {kFrame, 3},
     [](picture& p) {
       p.at(3).intra = true;
       p.at(3).t8 = true;
     },
     {edge::internal_v1, {}, false, H264_DBLOCK_LEFT_STRONG | H264_DBLOCK_TOP_STRONG}},
    {"Partition16x8DiffersOnEdge2",
     {kFrame, 3},
     [](picture& p) {
       mb& m = p.at(3);
       m.partition = 1;
       for (int b = 8; b < 16; b++) m.mv[0][b][1] = 4;
     },
     {edge::internal_h2, {1, 1, 1, 1}, true, 0}},
    // MBAFF, 2 x 4 macroblocks: pairs (0, 0), (1, 0), (0, 1), (1, 1) at
    // addresses 0-1, 2-3, 4-5, 6-7.
    {"MbaffFrameBesideFieldPairIntraOneQp",
     {kMbaff, 2},
     [](picture& p) {
       p.at(0).field = p.at(1).field = true;
       p.at(2).intra = true;
     },
     {edge::left, {}, false, H264_DBLOCK_LEFT_STRONG}},
    {"MbaffFrameBesideFieldPairIntraTwoQps",
     {kMbaff, 2},
     [](picture& p) {
       p.at(0).field = p.at(1).field = true;
       p.at(1).qp = 24;
       p.at(2).intra = true;
     },
     {edge::left,
      {},
      false,
      H264_DBLOCK_LEFT_STRONG | H264_DBLOCK_LEFT2_STRONG | H264_DBLOCK_LEFT_SPLIT |
          H264_DBLOCK_LEFT2_QP}},
    // Rows 4k and 4k + 2 of the top frame macroblock lie in field rows 2k
    // and 2k + 1 of the top field macroblock: blocks 5, 5, 7, 7.
    {"MbaffFrameBesideFieldPairFirstHalf",
     {kMbaff, 2},
     [](picture& p) {
       p.at(0).field = p.at(1).field = true;
       p.at(0).coded = 1 << blk(3, 1);
     },
     {edge::left, {1, 1, 3, 3}, true, H264_DBLOCK_LEFT_SPLIT}},
    {"MbaffFrameBesideFieldPairSecondHalf",
     {kMbaff, 3},
     [](picture& p) {
       p.at(0).field = p.at(1).field = true;
       p.at(1).coded = 1 << blk(3, 2);  // rows 8-11 of the bottom field: bottom frame rows 0-7
     },
     {edge::left2, {3, 3, 1, 1}, true, H264_DBLOCK_LEFT_SPLIT}},
    {"MbaffFieldBesideFramePair",
     {kMbaff, 2},
     [](picture& p) {
       p.at(2).field = p.at(3).field = true;
       p.at(1).coded = 1 << blk(3, 0);  // the bottom frame macroblock's first rows
     },
     {edge::left2, {3, 1, 1, 1}, true, H264_DBLOCK_LEFT_SPLIT}},
    {"MbaffFieldBesideIntraFramePair",
     {kMbaff, 2},
     [](picture& p) {
       p.at(2).field = p.at(3).field = true;
       p.at(1).intra = true;
     },
     {edge::left, {1, 1, 1, 1}, true, H264_DBLOCK_LEFT_SPLIT | H264_DBLOCK_LEFT2_STRONG}},
    {"MbaffFrameUnderFieldPair",
     {kMbaff, 4},
     [](picture& p) {
       p.at(0).field = p.at(1).field = true;
       p.at(0).qp = 34;
       p.at(1).coded = 1 << blk(2, 3);
     },
     {edge::top2, {1, 1, 3, 1}, true, H264_DBLOCK_TOP_DOUBLE | H264_DBLOCK_TOP_QP}},
    {"MbaffFrameUnderIntraFieldPair",
     {kMbaff, 4},
     [](picture& p) {
       p.at(0).field = p.at(1).field = true;
       p.at(0).intra = true;
     },
     {edge::top, {4, 4, 4, 4}, true, H264_DBLOCK_TOP_DOUBLE}},
    {"MbaffFieldOverFramePair",
     {kMbaff, 4},
     [](picture& p) {
       p.at(4).field = p.at(5).field = true;
       p.at(1).coded = 1 << blk(0, 3);  // the bottom frame macroblock
     },
     {edge::top, {3, 1, 1, 1}, true, 0}},
    {"MbaffFieldOverIntraFieldIsBs3",
     {kMbaff, 5},
     [](picture& p) {
       for (int a : {0, 1, 4, 5}) p.at(a).field = true;
       p.at(1).intra = true;
     },
     {edge::top, {4, 4, 4, 4}, true, 0}},
    {"MbaffBottomFrameMbTopIsStrong",
     {kMbaff, 1},
     [](picture& p) { p.at(0).intra = true; },
     {edge::top, {}, false, H264_DBLOCK_TOP_STRONG}},
};

std::string case_name(const testing::TestParamInfo<bs_case>& info) {
  return info.param.name;
}

class DblockBs : public ::testing::TestWithParam<bs_case> {
 protected:
  void SetUp() override {
    if (!tables()) GTEST_SKIP() << "no shared tables";
  }
};

TEST_P(DblockBs, DerivesTheEdge) {
  const bs_case& bc = GetParam();
  const structure st = bc.at.st;
  const int q = bc.at.q;
  picture p = base(st, 2, st == kMbaff ? 4 : 2);
  bc.setup(p);
  fixture f(p, 1);
  f.load_ctx(f.ctx());
  std::vector<h264_mb_record> rec(1);
  f.head(&rec[0], q);
  f.ctx()->mb_rec = &rec[0];
  if (st == kFrame)
    h264_dblock_mb_bs_frame(f.ctx());
  else if (st == kField)
    h264_dblock_mb_bs_field(f.ctx());
  else if (p.at(q).field)
    h264_dblock_mb_bs_mbaff_field(f.ctx());
  else
    h264_dblock_mb_bs_mbaff_frame(f.ctx());
  const h264_dblock_mb_record& r = rec[0];
  EXPECT_EQ(r.edge_flags, bc.want.flags);
  const uint8_t* codes = nullptr;
  bool masked = false;
  switch (bc.want.e) {
    case edge::left:
      codes = r.bs_v;
      masked = r.mask_v & 1;
      break;
    case edge::left2:
      codes = r.bs_v2;
      masked = r.mask_v & H264_DBLOCK_MASK_SECOND;
      break;
    case edge::top:
      codes = r.bs_h;
      masked = r.mask_h & 1;
      break;
    case edge::top2:
      codes = r.bs_h2;
      masked = r.mask_h & H264_DBLOCK_MASK_SECOND;
      break;
    case edge::internal_v1:
      codes = r.bs_v + 4;
      masked = r.mask_v & 2;
      break;
    case edge::internal_v2:
      codes = r.bs_v + 8;
      masked = r.mask_v & 4;
      break;
    case edge::internal_h2:
      codes = r.bs_h + 8;
      masked = r.mask_h & 4;
      break;
  }
  EXPECT_EQ(masked, bc.want.masked);
  if (!bc.want.masked) return;
  for (int k = 0; k < 4; k++) EXPECT_EQ(codes[k], bc.want.codes[k]) << "segment " << k;
}

INSTANTIATE_TEST_SUITE_P(Cases, DblockBs, ::testing::ValuesIn(kCases), case_name);

// ------------------------------------------------------------ thresholds
struct thr_case {
  const char* name;
  int qp, qpn;
  int off_a, off_b, cqp0, cqp1;
};
const thr_case kThr[] = {
    {"Plain", 30, 30, 0, 0, 0, 0},
    {"Offsets", 30, 30, 12, -12, 0, 0},
    {"ChromaOffsets", 40, 40, 0, 0, 12, -12},
    {"ClipHigh", 51, 51, 12, 12, 12, 12},
    {"ClipLow", 0, 0, -12, -12, -12, -12},
    {"NeighbourMean", 20, 31, 2, -4, 3, 5},
    {"NeighbourAtI_PCM", 0, 40, 0, 0, 0, 0},
};
class DblockThresholds : public ::testing::TestWithParam<thr_case> {};

// indexA, indexB of luma, Cb, Cr from the macroblock's own slice: its QP
// (thr_own) and the mean with a neighbour's (an edge group).
TEST_P(DblockThresholds, FollowTheSliceOfTheMacroblock) {
  const thr_case& tc = GetParam();
  if (!tables()) GTEST_SKIP() << "no shared tables";
  const std_tables& t = *tables();
  picture p = base(kFrame, 2, 2);
  p.slices[2] = {};
  p.slices[2].off_a = tc.off_a;
  p.slices[2].off_b = tc.off_b;
  p.slices[2].cqp[0] = tc.cqp0;
  p.slices[2].cqp[1] = tc.cqp1;
  p.at(1).slice = 2;
  p.at(1).qp = tc.qp;
  p.at(0).qp = tc.qpn;
  fixture f(p, 1);
  f.load_ctx(f.ctx());
  std::vector<h264_mb_record> rec(1);
  f.head(&rec[0], 1);
  f.ctx()->mb_rec = &rec[0];
  h264_dblock_mb_bs_frame(f.ctx());
  const h264_dblock_mb_record& r = rec[0];
  auto want = [&](int qp_l, int qc_b, int qc_r, const uint8_t* got) {
    const int w[6] = {clip3(0, 51, qp_l + tc.off_a), clip3(0, 51, qp_l + tc.off_b),
                      clip3(0, 51, qc_b + tc.off_a), clip3(0, 51, qc_b + tc.off_b),
                      clip3(0, 51, qc_r + tc.off_a), clip3(0, 51, qc_r + tc.off_b)};
    for (int k = 0; k < 6; k++) EXPECT_EQ(got[k], w[k]) << "index " << k;
  };
  auto qpc = [&](int qp, int o) { return t.qpc[clip3(0, 51, qp + o)]; };
  EXPECT_EQ(r.thr_own.qp, tc.qp);
  want(tc.qp, qpc(tc.qp, tc.cqp0), qpc(tc.qp, tc.cqp1), r.thr_own.index);
  EXPECT_EQ((r.edge_flags & H264_DBLOCK_LEFT_QP) != 0, tc.qp != tc.qpn);
  if (tc.qp == tc.qpn) return;
  want((tc.qp + tc.qpn + 1) >> 1, (qpc(tc.qp, tc.cqp0) + qpc(tc.qpn, tc.cqp0) + 1) >> 1,
       (qpc(tc.qp, tc.cqp1) + qpc(tc.qpn, tc.cqp1) + 1) >> 1, r.thr_left.index);
}

INSTANTIATE_TEST_SUITE_P(Cases, DblockThresholds, ::testing::ValuesIn(kThr),
                         [](const auto& info) { return std::string(info.param.name); });

// The cache holds one QP of one set: an equal QP of another slice gets that
// slice's offsets, and a stale entry is never reused after -1.
TEST(DblockThresholdCache, KeyedByQpAndSet) {
  if (!tables()) GTEST_SKIP() << "no shared tables";
  picture p = base(kFrame, 2, 2);
  p.slices[1].off_a = 10;
  p.at(1).slice = 1;
  fixture f(p, 1);
  f.load_ctx(f.ctx());
  h264_dblock_mb_thresholds(f.ctx(), 30, 0);
  EXPECT_EQ(f.ctx()->dblock_index[0], 30);
  h264_dblock_mb_thresholds(f.ctx(), 30, 1);
  EXPECT_EQ(f.ctx()->dblock_index[0], 40);
  f.pic()->sets[1]->filter_offset_a = -10;
  h264_dblock_mb_thresholds(f.ctx(), 30, 1);
  EXPECT_EQ(f.ctx()->dblock_index[0], 40) << "cached";
  f.ctx()->dblock_qp = -1;
  h264_dblock_mb_thresholds(f.ctx(), 30, 1);
  EXPECT_EQ(f.ctx()->dblock_index[0], 20);
}

}  // namespace
