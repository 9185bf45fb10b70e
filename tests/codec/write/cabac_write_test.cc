// CABAC block writers against the plain per-bin writer of the tests
// (tests/support/cabac_oracle.h: binarisation of 9.3.2.3, ctxIdx of 9.3.3.1
// from the table files, one engine call per bin): the same bytes and context
// states for random blocks of every kind, frame and field, and the decoding
// engine reading them back; the block kinds and scans against the files.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "codec/core/cabac_dec.h"
#include "codec/core/cabac_enc.h"
#include "codec/write/residual.h"
#include "tests/codec/write/residual_fixture.h"
#include "tests/support/cabac_oracle.h"
#include "tests/support/skip.h"

namespace {

using namespace write_test;

bool have_tables() {
  return cabac_oracle::ctx_offsets().ok && scan_tables().ok;
}

constexpr int kCat[kKinds] = {2, 0, 1, 3, 4};

// The writer under test and the oracle side by side, each on its own engine
// started alike.
struct cabac_pair {
  writer_ctx w;
  std::vector<uint8_t> ref_buf = std::vector<uint8_t>(1 << 16);
  h264_entropy_state ref{};
  int qp;
  explicit cabac_pair(int slice_qp = 26) : qp(slice_qp) {
    h264enc_bits_init(&ref, ref_buf.data(), ref_buf.size());
    h264enc_cabac_start(&w.es, 0, 0, qp);
    h264enc_cabac_start(&ref, 0, 0, qp);
  }
  void expect_same_contexts(const std::string& where) {
    ASSERT_EQ(std::memcmp(w.es.contexts, ref.contexts, sizeof ref.contexts), 0) << where;
  }
  // Ends both slices; their bytes.
  std::pair<std::vector<uint8_t>, std::vector<uint8_t>> finish() {
    h264enc_cabac_encode_end_of_slice(&w.es, 1);
    h264enc_cabac_encode_end_of_slice(&ref, 1);
    h264enc_bits_finish(&ref);
    return {w.finished(), std::vector<uint8_t>(ref_buf.data(), ref.cur)};
  }
};

// One block of kind k through the block writer and through the oracle.
void write_block(cabac_pair& p, kind k, const std::vector<int>& l, bool field) {
  const placed pl = place_block(*p.w.rec, k, l, field);
  h264enc_cabac_block& b = p.w.ctx->cabac_block;
  b.kind = 2 * kCat[k] + field;
  b.scan = pl.scan;
  b.coef = pl.coef;
  b.sig = pl.sig;
  switch (k) {
    case kLuma4x4:
    case kDcY:
      h264enc_cabac_write_block(p.w.ctx.get());
      break;
    case kAcY:
    case kChromaAc:
      h264enc_cabac_write_block_ac(p.w.ctx.get());
      break;
    default:
      h264enc_cabac_write_chroma_dc(p.w.ctx.get());
  }
  cabac_oracle::write_block(&p.ref, kCat[k], field, l.data());
}

struct random_case {
  kind k;
  int field;
};

class CabacRandomBlocks : public testing::TestWithParam<random_case> {};

// Reads the blocks back with the oracle's contexts on the decoding engine.
void expect_read_back(const std::vector<uint8_t>& bytes, int qp, kind k, bool field,
                      const std::vector<std::vector<int>>& blocks) {
  h264_entropy_state d{};
  h264dec_bits_init(&d, bytes.data(), bytes.size());
  h264dec_cabac_start(&d, 0, 0, qp);
  for (size_t i = 0; i < blocks.size(); ++i) {
    std::vector<int> got(blocks[i].size());
    cabac_oracle::read_block(&d, kCat[k], field, got.data());
    ASSERT_EQ(got, blocks[i]) << "block " << i;
  }
  EXPECT_EQ(h264dec_cabac_decode_terminate(&d), 1);
}

// Blocks of every level mix: the same bytes and contexts as the oracle, and
// the decoding engine with the oracle's contexts reads masks and levels back.
TEST_P(CabacRandomBlocks, MatchThePlainWriterAndReadBack) {
  if (!have_tables()) VELA_SKIP_MISSING("shared tables not found under " << VELA_SHARED_DIR);
  const random_case& c = GetParam();
  std::mt19937 rng(77 + 10 * c.k + c.field);
  cabac_pair p(static_cast<int>(rng() % 52));
  std::vector<std::vector<int>> blocks;
  for (int i = 0; i < 1200; ++i) {
    blocks.push_back(random_levels(rng, kLevels[c.k], i % 4));
    write_block(p, c.k, blocks.back(), c.field);
    if (i % 64 == 0) p.expect_same_contexts("block " + std::to_string(i));
  }
  p.expect_same_contexts("end");
  const auto [got, want] = p.finish();
  ASSERT_EQ(got, want);
  expect_read_back(got, p.qp, c.k, c.field, blocks);
}

std::vector<random_case> random_cases() {
  std::vector<random_case> v;
  for (int k = 0; k < kKinds; ++k)
    for (int f = 0; f < 2; ++f) v.push_back({static_cast<kind>(k), f});
  return v;
}

INSTANTIATE_TEST_SUITE_P(Kinds, CabacRandomBlocks, testing::ValuesIn(random_cases()),
                         [](const auto& i) {
                           return std::string(kKindNames[i.param.k]) +
                                  (i.param.field ? "Field" : "Frame");
                         });

struct edge_case {
  const char* name;
  kind k;
  std::vector<int> levels;  // scan order
};

std::vector<int> at(int n, std::initializer_list<std::pair<int, int>> places) {
  std::vector<int> l(n, 0);
  for (auto [p, v] : places) l[p] = v;
  return l;
}

const edge_case kEdges[] = {
    // coeff_abs_level_minus1 13 (no suffix), 14 (one suffix bin), 15 and the
    // int16 extremes (suffix order 14).
    {"Level14", kLuma4x4, at(16, {{0, 14}})},
    {"Level15", kLuma4x4, at(16, {{0, -15}})},
    {"Level16", kLuma4x4, at(16, {{0, 16}})},
    {"Level32767", kLuma4x4, at(16, {{3, 32767}})},
    {"Level32768", kLuma4x4, at(16, {{3, -32768}})},
    {"DcLevel32768", kChromaDc, {-32768, 0, 0, 32767}},
    // The only level at the last position: every flag before it 0, no last
    // flag; at position 0: significant 1 and last 1.
    {"LastPosition", kLuma4x4, at(16, {{15, 1}})},
    {"LastPositionAc", kAcY, at(15, {{14, -1}})},
    {"LastPositionChromaDc", kChromaDc, {0, 0, 0, 2}},
    {"FirstPosition", kLuma4x4, at(16, {{0, -1}})},
    {"FirstPositionAc", kChromaAc, at(15, {{0, 3}})},
    // First-bin contexts: ones raise the first-bin increment to 4 and hold it
    // there; after a level above 1 it stays 0; greater-than-one increments
    // stop at 4 (chroma DC at 3 by its level count).
    {"ManyOnesThenLarger", kLuma4x4, {7, 2, 3, 1, -1, 1, -1, 1, 1, -1, 1, 0, 0, 0, 0, 0}},
    {"ManyLargerThanOne", kLuma4x4, {2, 3, 4, 5, 6, 7, 8, 9, 2, 2, 2, 0, 0, 0, 0, 1}},
    {"ChromaDcAllLarge", kChromaDc, {5, -6, 7, -8}},
    {"AllSixteen", kDcY, std::vector<int>(16, -3)},
};

class CabacEdges : public testing::TestWithParam<edge_case> {};

TEST_P(CabacEdges, MatchThePlainWriterAndReadBack) {
  if (!have_tables()) VELA_SKIP_MISSING("shared tables not found under " << VELA_SHARED_DIR);
  const edge_case& c = GetParam();
  for (int field = 0; field < 2; ++field) {
    cabac_pair p;
    write_block(p, c.k, c.levels, field);
    p.expect_same_contexts("field " + std::to_string(field));
    const auto [got, want] = p.finish();
    EXPECT_EQ(got, want) << "field " << field;
    expect_read_back(got, p.qp, c.k, field, {c.levels});
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, CabacEdges, testing::ValuesIn(kEdges),
                         [](const auto& i) { return std::string(i.param.name); });

// The block kinds against the ctxIdxOffset and ctxBlockCatOffset values of
// the table file, 8x8 kinds included.
TEST(CabacTables, BlockKindsAddUpFromTheFile) {
  if (!have_tables()) VELA_SKIP_MISSING("shared tables not found under " << VELA_SHARED_DIR);
  const cabac_oracle::offsets& o = cabac_oracle::ctx_offsets();
  for (int cat = 0; cat < 6; ++cat)
    for (int field = 0; field < 2; ++field) {
      const int16_t* k = h264enc_cabac_block_kinds[2 * cat + field];
      EXPECT_EQ(k[0], o.significant[field][cat]) << cat << " " << field;
      EXPECT_EQ(k[1], o.last[field][cat]) << cat << " " << field;
      EXPECT_EQ(k[2], o.abs_level[cat]) << cat;
    }
}

// Scan entries against Table 8-12's (c, r): 16 c + r in the level images,
// 4 c + r in the DC array.
TEST(CabacTables, ScansFollowTable812) {
  if (!have_tables()) VELA_SKIP_MISSING("shared tables not found under " << VELA_SHARED_DIR);
  const scans& s = scan_tables();
  for (int i = 0; i < 16; ++i) {
    EXPECT_EQ(h264enc_scan_4x4_frame[i], 16 * s.c[0][i] + s.r[0][i]) << i;
    EXPECT_EQ(h264enc_scan_4x4_field[i], 16 * s.c[1][i] + s.r[1][i]) << i;
    EXPECT_EQ(h264enc_scan_dc_frame[i], 4 * s.c[0][i] + s.r[0][i]) << i;
    EXPECT_EQ(h264enc_scan_dc_field[i], 4 * s.c[1][i] + s.r[1][i]) << i;
  }
}

}  // namespace
