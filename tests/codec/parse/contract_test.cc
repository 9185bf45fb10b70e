// The shared pieces of the parsing contract: QP update, intra availability,
// the tails' exact writes, the residual-area rule and the I_PCM sample reader.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "codec/core/bits.h"
#include "codec/core/h264_result.h"
#include "codec/core/picture.h"
#include "codec/dsp/mb_ctx.h"
#include "codec/parse/mb_parse.h"
#include "tests/codec/decoder/pred_fixture.h"

namespace {

using pred_test::cache_b;
using pred_test::cache_diff;
using pred_test::mb_env;

// ------------------------------------------------------------ QP
struct qp_case {
  int qp_pred;
  int32_t delta;
  int qp;  // -1: H264_ERR_INVALID_FORMAT
};

class QpDelta : public testing::TestWithParam<qp_case> {};

TEST_P(QpDelta, WrapsModulo52WithinTheDeltaRange) {
  const qp_case& c = GetParam();
  h264_mb_record rec{};
  rec.qp_pred = static_cast<uint8_t>(c.qp_pred);
  // 77 lies outside the QP range of 0 to 51, so a call that fails but still writes qp is noticed.
  rec.qp = 77;
  const int32_t r = h264dec_mb_qp_delta(&rec, c.delta);
  if (c.qp < 0) {
    EXPECT_EQ(r, H264_ERR_INVALID_FORMAT);
    EXPECT_EQ(rec.qp, 77);
  } else {
    EXPECT_EQ(r, H264_OK);
    EXPECT_EQ(rec.qp, c.qp);
  }
}

// The sum wraps at 52: 50 + 5 = 55 becomes 3, and 0 - 26 becomes 26. Deltas -26 and 25 are the
// ends of the accepted range. 26 and -27 must fail even though their sums could be wrapped as
// well.
INSTANTIATE_TEST_SUITE_P(Cases, QpDelta,
                         testing::Values(qp_case{50, 5, 3}, qp_case{26, -26, 0}, qp_case{51, 1, 0},
                                         qp_case{0, -1, 51}, qp_case{0, -26, 26},
                                         qp_case{51, 25, 24}, qp_case{30, 0, 30},
                                         qp_case{26, 26, -1}, qp_case{26, -27, -1},
                                         // Values a byte would turn into valid deltas.
                                         qp_case{26, 256, -1}, qp_case{26, -256, -1},
                                         qp_case{26, 257, -1}, qp_case{26, 1 << 23, -1},
                                         qp_case{26, -(1 << 23), -1}));

// ------------------------------------------------------------ intra_avail
constexpr uint32_t INTRA = H264_MB_INTRA | H264_MB_FRAME | 1;
constexpr uint32_t INTER = H264_MB_INTER | H264_MB_FRAME | 1;
// The MBAFF words carry frame or field besides intra or inter, because the meaning of the two left
// words depends on whether the macroblock and the left pair are of the same kind.
constexpr uint32_t FLD_INTRA = H264_MB_INTRA | H264_MB_FIELD | H264_MB_MBAFF | 1;
constexpr uint32_t FLD_INTER = H264_MB_INTER | H264_MB_FIELD | H264_MB_MBAFF | 2;
constexpr uint32_t FRM_INTRA = H264_MB_INTRA | H264_MB_FRAME | H264_MB_MBAFF | 1;
constexpr uint32_t FRM_INTER = H264_MB_INTER | H264_MB_FRAME | H264_MB_MBAFF | 2;

struct avail_case {
  const char* name;
  uint32_t flags;  // the macroblock's own word (kind, MBAFF bit)
  // Words of the left (a and a2), top, top-right and top-left neighbours. A word of 0 means that
  // the neighbour is not there.
  uint32_t a, a2, b, c, d;
  bool constrained;
  // Bit 0 is the upper half of the left edge and bit 4 its lower half; bits 1, 2 and 3 are top,
  // top-right and top-left. With only left and top-right usable the result is 0x11 + 0x04 = 0x15.
  uint8_t want;
};

class IntraAvail : public testing::TestWithParam<avail_case> {};

TEST_P(IntraAvail, FollowsTheNeighbourWords) {
  const avail_case& t = GetParam();
  h264_mb_cache c{};
  c.flags = t.flags;
  c.flags_a = t.a;
  c.flags_a2 = t.a2;
  c.flags_b = t.b;
  c.flags_c = t.c;
  c.flags_d = t.d;
  EXPECT_EQ(h264dec_mb_intra_avail(&c, t.constrained ? uint32_t{H264_PIC_CONSTRAINED_INTRA} : 0u),
            t.want)
      << t.name;
}

constexpr uint32_t FRAME_MB = H264_MB_INTRA | H264_MB_FRAME | 1;
constexpr uint32_t MBAFF_FRAME_MB = FRAME_MB | H264_MB_MBAFF;
constexpr uint32_t MBAFF_FIELD_MB = H264_MB_INTRA | H264_MB_FIELD | H264_MB_MBAFF | 1;

// Under constrained intra prediction an inter neighbour counts as absent; otherwise any word that
// is not 0 will do. The MBAFF cases then vary which of the two left words is intra, which is where
// the two halves of the left edge can come out differently.
INSTANTIATE_TEST_SUITE_P(
    Cases, IntraAvail,
    testing::Values(
        avail_case{"all there", FRAME_MB, INTER, 0, INTER, INTER, INTER, false, 0x1f},
        avail_case{"nothing", FRAME_MB, 0, 0, 0, 0, 0, false, 0},
        // Frame and field pictures leave flags_a2 0.
        avail_case{"left only, no a2", FRAME_MB, INTRA, 0, 0, 0, 0, true, 0x11},
        avail_case{"top-right and top-left", FRAME_MB, 0, 0, 0, INTER, INTER, false, 0x0c},
        avail_case{"constrained: inter left", FRAME_MB, INTER, 0, INTRA, INTRA, INTRA, true, 0x0e},
        avail_case{"constrained: inter top", FRAME_MB, INTRA, 0, INTER, INTRA, INTER, true, 0x15},
        avail_case{"unconstrained: inter counts", FRAME_MB, INTER, 0, INTER, 0, 0, false, 0x13},
        // Same kind: both words are the same macroblock.
        avail_case{"mbaff same kind", MBAFF_FRAME_MB, FRM_INTRA, FRM_INTRA, 0, 0, 0, true, 0x11},
        // Field macroblock beside a frame pair: rows 0-7 from the top, 8-15
        // from the bottom macroblock of the left pair.
        avail_case{"field mb, left top intra", MBAFF_FIELD_MB, FRM_INTRA, FRM_INTER, 0, 0, 0, true,
                   0x01},
        avail_case{"field mb, left bottom intra", MBAFF_FIELD_MB, FRM_INTER, FRM_INTRA, 0, 0, 0,
                   true, 0x10},
        // Frame macroblock beside a field pair: each half touches both.
        avail_case{"frame mb, left top intra", MBAFF_FRAME_MB, FLD_INTRA, FLD_INTER, 0, 0, 0, true,
                   0},
        avail_case{"frame mb, left bottom intra", MBAFF_FRAME_MB, FLD_INTER, FLD_INTRA, 0, 0, 0,
                   true, 0},
        avail_case{"frame mb, both intra", MBAFF_FRAME_MB, FLD_INTRA, FLD_INTRA, FRM_INTER, 0, 0,
                   true, 0x11},
        avail_case{"frame mb, unconstrained", MBAFF_FRAME_MB, FLD_INTRA, FLD_INTER, 0, 0, 0, false,
                   0x11}));

// ------------------------------------------------------------ tails
struct tail_env : mb_env {
  cache_b before;
  h264_mb_info_b info_before;
  tail_env() {
    // The seed is fixed, so a failure repeats with the same contents. Random bytes in the cache
    // and the side record make a stray write show up as a difference.
    std::mt19937 rng(7);
    pred_test::fill_cache(rng, cache.get(), 0, false);
    auto* bytes = reinterpret_cast<uint8_t*>(&info);
    for (size_t i = 0; i < sizeof info; i++) bytes[i] = static_cast<uint8_t>(rng());
    // The two QPs differ so that the side record tells which one was copied: the skip tail takes
    // 20, the intra and inter tails take 31.
    rec->qp_pred = 20;
    rec->qp = 31;
    rec->part[0] = 2;
    // Bits above the low 16 are set on purpose. The side record's coded_mask must come out as
    // 0xabcd, without them.
    rec->cbf_y = 0x1234abcd;
    rec->cbf_c = 0x3ff;
    // The value the inter and skip tails must lay on the edges of the mode grid.
    ctx->inter_intra_mode = -128;
  }
  void snapshot() {
    // Call this after the test has set its flags and before the tail runs. The expected state is
    // this copy plus the writes the test names, so a later change to the inputs would count as a
    // write of the tail.
    before = *cache;
    info_before = info;
  }
};

// The side record minus the vectors, which no tail touches.
void expect_info_head(const h264_mb_info& got, const h264_mb_info& want) {
  EXPECT_EQ(got.flags, want.flags);
  EXPECT_EQ(got.qp, want.qp);
  EXPECT_EQ(got.partition, want.partition);
  EXPECT_EQ(got.coded_mask, want.coded_mask);
  EXPECT_EQ(0, std::memcmp(got.ref, want.ref, sizeof got.ref));
  EXPECT_EQ(got.set, want.set);
}

// Sets cells 1 to 4 of the last column and of the last row. Index 0 and the inner cells keep their
// snapshot values, so a tail that writes more than the edges fails the comparison.
void edges(int8_t (&g)[5][5], int8_t v) {
  for (int i = 1; i <= 4; i++) g[i][4] = g[4][i] = v;
}

TEST(Tails, IntraTailOfIntra16x16) {
  tail_env e;
  e.cache->flags = H264_MB_TYPE_I16X16 | 0x1f0000 | 1;
  // Left and top are present but inter. Together with the constrained flag below, that must bring
  // intra_avail down to 0.
  e.cache->flags_a = e.cache->flags_b = INTER;
  e.cache->flags_c = e.cache->flags_d = 0;
  e.ctx->pic_flags = H264_PIC_CONSTRAINED_INTRA;
  e.snapshot();
  h264dec_mb_intra_tail(e.ctx.get());
  cache_b want = e.before;
  // Mode 2 is DC, which H.264 takes as the neighbour's mode when a macroblock is intra but has no
  // 4x4 or 8x8 modes of its own.
  edges(want.mode_grid, 2);
  EXPECT_EQ(cache_diff(*e.cache, want), "");
  h264_mb_info want_info = e.info_before.base;
  want_info.flags = e.cache->flags;
  want_info.qp = 31;
  // 130 is the byte for no reference, expected in all four blocks of both lists.
  std::memset(want_info.ref, 130, sizeof want_info.ref);
  expect_info_head(e.info.base, want_info);
  EXPECT_EQ(0, std::memcmp(e.info.base.mv0, e.info_before.base.mv0, sizeof e.info.base.mv0));
  EXPECT_EQ(e.rec->intra_avail, 0);
}

TEST(Tails, IntraTailOfINxNKeepsTheModes) {
  tail_env e;
  e.cache->flags = H264_MB_TYPE_I4X4 | 2;
  e.cache->flags_a = e.cache->flags_b = e.cache->flags_c = e.cache->flags_d = INTER;
  e.snapshot();
  h264dec_mb_intra_tail(e.ctx.get());
  // The mode grid already belongs to this macroblock, and laying DC over its edges would spoil the
  // mode prediction of the next ones. The cache must therefore be unchanged.
  EXPECT_EQ(cache_diff(*e.cache, e.before), "");
  EXPECT_EQ(e.rec->intra_avail, 0x1f);
  EXPECT_EQ(e.info.base.qp, 31);
}

TEST(Tails, PcmTail) {
  tail_env e;
  e.cache->flags = H264_MB_TYPE_PCM | 1;
  // 0x5a has bits above the five that the availability mask uses, so a recomputed mask could not
  // match it by chance.
  e.rec->intra_avail = 0x5a;
  e.snapshot();
  // Both copies get 0 while rec->qp stays 31. A tail that copied the record's QP, as the intra
  // tail does, would fail here.
  e.info.base.qp = 0;
  e.info_before.base.qp = 0;
  h264dec_mb_pcm_tail(e.ctx.get());
  cache_b want = e.before;
  edges(want.mode_grid, 2);
  // An I_PCM block counts as having 16 coefficients when a neighbour derives its nC, so the edges
  // of the luma grid and of both chroma grids must say 16.
  for (int i = 1; i <= 4; i++) want.coef_grid[i][4] = want.coef_grid[4][i] = 16;
  for (int i = 1; i <= 2; i++)
    want.cb_grid[i][2] = want.cb_grid[2][i] = want.cr_grid[i][2] = want.cr_grid[2][i] = 16;
  EXPECT_EQ(cache_diff(*e.cache, want), "");
  h264_mb_info want_info = e.info_before.base;
  want_info.flags = e.cache->flags;
  std::memset(want_info.ref, 130, sizeof want_info.ref);
  expect_info_head(e.info.base, want_info);
  EXPECT_EQ(e.rec->intra_avail, 0x5a) << "I_PCM leaves intra_avail";
}

struct inter_case {
  const char* name;
  int lists;
  bool skip;
};

class InterTail : public testing::TestWithParam<inter_case> {};

TEST_P(InterTail, WritesTheSideRecordAndTheModeEdges) {
  const inter_case& t = GetParam();
  tail_env e;
  e.cache->flags = (t.skip ? H264_MB_TYPE_SKIP : H264_MB_TYPE_INTER) | 1;
  e.snapshot();
  if (t.skip)
    h264dec_mb_skip_tail(e.ctx.get(), t.lists);
  else
    h264dec_mb_inter_tail(e.ctx.get(), t.lists);
  cache_b want = e.before;
  edges(want.mode_grid, -128);
  EXPECT_EQ(cache_diff(*e.cache, want), "");
  h264_mb_info want_info = e.info_before.base;
  want_info.flags = e.cache->flags;
  // A skipped macroblock has no QP delta and so keeps the predicted QP.
  want_info.qp = t.skip ? 20 : 31;
  want_info.partition = 2;
  want_info.coded_mask = t.skip ? 0 : 0xabcd;
  // With one list the tail still has to mark list 1 as unused, or the random bytes from before
  // would pass for references. The bytes of list 0 must stay as they were.
  if (t.lists == 1) std::memset(want_info.ref[1], 130, 4);
  expect_info_head(e.info.base, want_info);
  // The skip tail also has to reset the record itself, since no residual is parsed that would
  // replace the QP and the masks of an earlier macroblock.
  EXPECT_EQ(e.rec->qp, t.skip ? 20 : 31);
  EXPECT_EQ(e.rec->cbf_y, t.skip ? 0u : 0x1234abcdu);
  EXPECT_EQ(e.rec->cbf_c, t.skip ? 0u : 0x3ffu);
}

INSTANTIATE_TEST_SUITE_P(Cases, InterTail,
                         testing::Values(inter_case{"p", 1, false}, inter_case{"b", 2, false},
                                         inter_case{"p_skip", 1, true},
                                         inter_case{"b_skip", 2, true}),
                         [](const auto& i) { return std::string(i.param.name); });

TEST(Tails, IntraRefsMarkTheQuadrantCellsOfEachList) {
  for (int lists = 1; lists <= 2; lists++) {
    tail_env e;
    e.snapshot();
    h264dec_mb_intra_refs(e.ctx.get(), lists);
    cache_b want = e.before;
    for (int l = 0; l < lists; l++) {
      h264_mb_list_grids& g = l ? want.l1 : want.l0;
      // With the macroblock's cells at 1 to 4, indices 2 and 4 pick the bottom-right cell of each
      // 8x8 block. When lists is 1, the second list's grid must not change.
      g.ref_grid[2][2] = g.ref_grid[2][4] = g.ref_grid[4][2] = g.ref_grid[4][4] =
          static_cast<int8_t>(130);
    }
    EXPECT_EQ(cache_diff(*e.cache, want), "") << lists << " lists";
  }
}

// ------------------------------------------------------------ residual area
TEST(ResidualArea, ClearZeroesFromTheEncoderWordsToTheChromaImage) {
  auto rec = std::make_unique<h264_mb_record>();
  // Each byte starts as 0x55, padding included, so the loop below sees both a byte missed inside
  // the area and one cleared outside it.
  std::memset(static_cast<void*>(rec.get()), 0x55, sizeof *rec);
  h264dec_mb_clear_residual(rec.get());
  auto* bytes = reinterpret_cast<const uint8_t*>(rec.get());
  // The area is defined by the order of the record's fields: from sig_dc_y up to the end of the
  // 128 chroma coefficients. A field moved between these two is cleared too.
  const size_t from = reinterpret_cast<const uint8_t*>(&rec->sig_dc_y) - bytes;
  const size_t to = reinterpret_cast<const uint8_t*>(rec->coef_c + 128) - bytes;
  for (size_t i = 0; i < sizeof *rec; i++)
    ASSERT_EQ(bytes[i], i >= from && i < to ? 0 : 0x55) << "byte " << i;
  // The fields the parsers keep outside the area.
  EXPECT_EQ(rec->rem_mode[15], 0x55);
}

// ------------------------------------------------------------ I_PCM samples
struct pcm_case {
  const char* name;
  int lead_bits;  // bits before the samples (alignment: 0 to 7 skipped)
  int cut;        // bytes of samples present (384: all, then the stop byte)
  bool ok;
};

class PcmSamples : public testing::TestWithParam<pcm_case> {};

TEST_P(PcmSamples, AlignsPlacesAndStopsAtTheEnd) {
  const pcm_case& t = GetParam();
  std::vector<uint8_t> buf(512);
  h264_entropy_state w{};
  h264enc_bits_init(&w, buf.data(), buf.size());
  // The lead bits are all ones: 3 bits give 7 and none give 0. With 13 of them the alignment adds
  // 3 zero bits and the samples start at byte 2.
  h264enc_bits_put(&w, t.lead_bits, (1u << t.lead_bits) - 1);
  h264enc_bits_align(&w, 0);
  // As 7 is odd, the values repeat only after 256 samples, so two luma samples in each other's
  // place are noticed. Sample 36 is 255 and sample 37 wraps to 6.
  for (int i = 0; i < t.cut; i++) h264enc_bits_put(&w, 8, static_cast<uint32_t>((i * 7 + 3) & 255));
  h264enc_bits_finish(&w);
  const size_t size = static_cast<size_t>(w.cur - w.start);

  mb_env e;
  h264_entropy_state r{};
  h264dec_bits_init(&r, buf.data(), size);
  // Leaves the reader just behind the lead bits, in most cases inside a byte; skipping to the next
  // byte is up to the function under test.
  h264dec_bits_get(&r, t.lead_bits);
  e.ctx->entropy = &r;
  EXPECT_EQ(h264dec_mb_read_pcm_samples(e.ctx.get()), t.ok);
  // After a failure only the return value is checked, as the record may be partly filled.
  if (!t.ok) return;
  // Samples are bytes laid over the 16-bit coefficient image, whose lines take 32 bytes. Luma
  // sample 17 is at 32 + 1 = 33, and Cr sample 9, eight bytes right of Cb, at 32 + 8 + 1 = 41.
  auto* y = reinterpret_cast<const uint8_t*>(e.rec->coef_y);
  auto* c = reinterpret_cast<const uint8_t*>(e.rec->coef_c);
  for (int i = 0; i < 384; i++) {
    const int v = (i * 7 + 3) & 255;
    if (i < 256)
      ASSERT_EQ(y[32 * (i / 16) + i % 16], v) << "luma " << i;
    else if (i < 320)
      ASSERT_EQ(c[32 * ((i - 256) / 8) + (i - 256) % 8], v) << "cb " << i - 256;
    else
      ASSERT_EQ(c[32 * ((i - 320) / 8) + 8 + (i - 320) % 8], v) << "cr " << i - 320;
  }
  EXPECT_EQ(h264dec_bits_more_rbsp_data(&r), 0) << "only the stop bit is left";
}

INSTANTIATE_TEST_SUITE_P(Cases, PcmSamples,
                         testing::Values(pcm_case{"aligned", 0, 384, true},
                                         pcm_case{"after 3 bits", 3, 384, true},
                                         pcm_case{"after 13 bits", 13, 384, true},
                                         pcm_case{"cut in luma", 5, 100, false},
                                         pcm_case{"cut in cr", 1, 380, false}),
                         [](const auto& i) {
                           // GoogleTest accepts only letters, digits and underscores in a
                           // parameter name, so the spaces are replaced.
                           std::string n = i.param.name;
                           for (char& ch : n)
                             if (ch == ' ') ch = '_';
                           return n;
                         });

}  // namespace
