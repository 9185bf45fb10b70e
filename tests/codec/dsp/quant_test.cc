// Residual coders and their leaves: hand-worked cases that catch a wrong
// class, scan, cost, decimation bound, DC path or rounding, run on every
// version the machine has (reference, SSE2, SSSE3).
#include "codec/dsp/quant.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "codec/core/dequant.h"
#include "codec/core/slice_parts.h"
#include "codec/dsp/dsp.h"
#include "codec/dsp/mb_ctx.h"
#include "codec/dsp/simd/xform_leaves.h"
#include "codec/dsp/tables.h"
#include "codec/dsp/transform.h"
#include "codec/encoder/quant_tables.h"
#include "platform/platform.h"
#include "tests/support/skip.h"

namespace {

// Memory from std::aligned_alloc has to go back through free, so the owning pointers need this
// deleter instead of the default delete. No destructor runs, which means T must be a plain record.
struct aligned_free {
  void operator()(void* p) const { std::free(p); }
};
template <class T>
std::unique_ptr<T, aligned_free> make_zeroed() {
  // aligned_alloc wants a size that is a multiple of the alignment, so sizeof(T) is rounded up to
  // 64: 100 bytes become 163 & ~63 = 128. The vector coders get a 64-byte aligned block this way.
  void* p = std::aligned_alloc(64, (sizeof(T) + 63) & ~size_t{63});
  memset(p, 0, sizeof(T));
  return std::unique_ptr<T, aligned_free>(static_cast<T*>(p));
}

// Luma 4x4 block index of a sample of a 16x16 area.
int luma_block_at(int i) {
  // Rounds the sample down to the corner of its 4x4 block and looks that offset up. Sample 70 is x
  // = 6, y = 4, so its corner is 4 * 16 + 4 = 68.
  const int x = i % 16, y = i / 16;
  for (int b = 0; b < 16; b++)
    if (h264_block_offsets[b] == (y & ~3) * 16 + (x & ~3)) return b;
  // Reached only if no table entry matches the corner. Callers use the result as a shift count
  // without testing for -1.
  return -1;
}

// Dequantiser tables for flat scaling lists, where each weight is 16. The lambda runs once, on the
// first call, and the block is shared by all tests and kept until the process ends, so callers
// must not free or change it.
const int16_t* flat_dequant() {
  static int16_t* block = [] {
    auto* b = static_cast<int16_t*>(std::aligned_alloc(16, H264_DQ_BYTES));
    uint8_t w4[6][16], w8[2][64];
    memset(w4, 16, sizeof w4);
    memset(w8, 16, sizeof w8);
    h264_dequant_fill(b, w4, w8);
    return b;
  }();
  return block;
}

// The flags are cumulative: the Ssse3 entry carries the SSE2 bit too, since the table builder is
// told exactly which features it may use.
struct level {
  const char* name;
  uint32_t flags;
};
const level kLevels[] = {
    {"Ref", 0}, {"Sse2", VELA_CPU_SSE2}, {"Ssse3", VELA_CPU_SSE2 | VELA_CPU_SSSE3}};

// Each test runs once per entry of kLevels with its own function table, context and record. The
// coders take the residual from the context and leave flags, levels and significance words in
// rec_, which they reach through ctx_->mb_rec.
class Coders : public ::testing::TestWithParam<level> {
 protected:
  void SetUp() override {
    const uint32_t need = GetParam().flags;
    // Comparing with need instead of testing for nonzero makes sure that all the bits are present.
    // The reference level needs 0 and so runs on any machine.
    if ((vela_cpu_flags() & need) != need) GTEST_SKIP() << "CPU lacks " << GetParam().name;
    // Has to come before set_qp, which reads multipliers and takes pointers to rows of the
    // threshold tables.
    h264enc_quant_tables_init();
    h264_dsp_build(&t_, need, nullptr);
    ctx_ = make_zeroed<h264_mb_ctx>();
    rec_ = make_zeroed<h264_mb_record>();
    ctx_->mb_rec = rec_.get();
    set_qp(28, 28);
  }
  // Splits the QP the way the coders expect it: thresholds are picked by the full QP, multipliers
  // and dequantiser rows by QP % 6, and QP / 6 is left for the shifts. QP 28 gives row 4 and shift
  // part 4. Cb and Cr share qpc. Call it again whenever a test changes QP, because these fields
  // are set nowhere else here.
  void set_qp(int qp, int qpc) {
    h264_mb_ctx* c = ctx_.get();
    c->qp_per_y = qp / 6;
    c->qp_per_cb = c->qp_per_cr = qpc / 6;
    c->enc_params.quant_thr_y = h264enc_quant_thresholds[qp];
    c->enc_params.quant_thr_c = h264enc_quant_thresholds[qpc];
    c->enc_params.quant_mf_y = h264enc_quant_multipliers[qp % 6];
    c->enc_params.quant_mf_c = h264enc_quant_multipliers[qpc % 6];
    c->enc_params.dequant_y = h264_dq_4x4(flat_dequant(), false, qp % 6, 0);
    c->enc_params.dequant_c = h264_dq_4x4(flat_dequant(), false, qpc % 6, 0);
    c->zero_thr = h264enc_quant_thresholds[qp] + 8;
  }
  // Input and output share this area, 16 samples to a row: after a run it holds the reconstructed
  // residual. A test must therefore refill it before the next run.
  int16_t* resid() { return ctx_->resid_y; }
  // Fills the 4x4 block at (x, y) of resid_y with rows of the pattern p.
  void put_rows(int x, int y, const int p[4]) {
    // All four rows are equal, so only horizontal frequencies can appear. For kH1 the row
    // transform gives 2*6 + 3 + 3 + 2*6 = 30, and four rows make the 120 noted below; the pattern
    // sums to 0, so the DC stays 0.
    for (int r = 0; r < 4; r++)
      for (int c = 0; c < 4; c++) resid()[16 * (y + r) + x + c] = static_cast<int16_t>(p[c]);
  }
  // Samples outside the rectangle are left alone. A flat 4x4 block of value v transforms to W(0,
  // 0) = 16 * v and nothing else, so 4 gives 64 and 40 gives 640.
  void put_flat(int x, int y, int w, int h, int v) {
    for (int r = 0; r < h; r++)
      for (int c = 0; c < w; c++) resid()[16 * (y + r) + x + c] = static_cast<int16_t>(v);
  }
  h264_dsp_table t_;
  std::unique_ptr<h264_mb_ctx, aligned_free> ctx_;
  std::unique_ptr<h264_mb_record, aligned_free> rec_;
};

// Rows (6, 3, -3, -6) give W(1, 0) = 120 and nothing else: one level 1 at
// frame scan position 1 (field position 2) at QP 28, cost 2 in an AC block.
const int kH1[4] = {6, 3, -3, -6};

// With equal blocks the Hadamard transform leaves a single DC level, here 10. Scaled back at QP 28
// it is (10 * 256 + 2) >> 2 = 640 in each block, and (640 + 32) >> 6 = 10 restores the input
// exactly.
TEST_P(Coders, Intra16x16FlatResidualIsDcOnly) {
  put_flat(0, 0, 16, 16, 10);
  t_.tq_frame[0](ctx_.get());
  // Bits 0 to 15 flag blocks with AC levels and bit 16 flags the DC block, so this value means DC
  // alone.
  EXPECT_EQ(rec_->cbf_y, 0x10000u);
  // A significance word holds the number of levels in its upper 16 bits and scan position n at bit
  // 15 - n. One level at position 0 is 0x10000 + 0x8000.
  EXPECT_EQ(rec_->sig_dc_y, 0x18000u);
  EXPECT_EQ(rec_->dc_y[0], 10);
  for (int i = 1; i < 16; i++) EXPECT_EQ(rec_->dc_y[i], 0) << i;
  for (int i = 0; i < 256; i++) ASSERT_EQ(resid()[i], 10) << "sample " << i;
}

// 16 DC values of 4080 sum to 65,280 in the Hadamard transform, past 16 bits.
TEST_P(Coders, Intra16x16DcHadamardDoesNotWrap) {
  // Both signs are tried because a wrapped sum could come out right for one of them.
  for (int v : {255, -255}) {
    for (int qp = 0; qp < 52; qp += 3) {
      set_qp(qp, qp);
      put_flat(0, 0, 16, 16, v);
      t_.tq_frame[0](ctx_.get());
      // The expected level is worked out in 64 bits. The rounding term 10922 << (q + 2) is about a
      // third of the divisor 1 << (17 + q), as 10922 is 32768 / 3. The sign is applied after the
      // shift, since shifting a negative product right would round it away from zero.
      const int64_t ma = h264enc_quant_multipliers[qp % 6][0];
      const int q = qp / 6;
      const int64_t want =
          ((65280 * ma + (int64_t{10922} << (q + 2))) >> (17 + q)) * (v < 0 ? -1 : 1);
      ASSERT_EQ(rec_->dc_y[0], want) << "QP " << qp << " residual " << v;
      ASSERT_EQ(rec_->cbf_y & ~0x10000u, 0u) << "QP " << qp;
      // At fine QPs the DC path alone reconstructs the residual closely.
      if (qp < 12) {
        // Coarser QPs are left out here because the quantiser step alone would exceed a tolerance
        // of 1.
        for (int i = 0; i < 256; i++) ASSERT_NEAR(resid()[i], v, 1) << "QP " << qp << " at " << i;
      }
    }
  }
}

TEST_P(Coders, Intra16x16BlockInDeadZoneStillFeedsDc) {
  put_flat(0, 0, 4, 4, 40);  // block 0 only: W(0, 0) = 640, no AC
  t_.tq_frame[0](ctx_.get());
  // A flat block has no AC levels, so its own bit stays clear, yet its 640 enters all 16 Hadamard
  // sums and must still set bit 16. A coder that gave up on the DC along with the AC would fail
  // here.
  EXPECT_EQ(rec_->cbf_y & 0xffff, 0u);
  ASSERT_TRUE(rec_->cbf_y >> 16 & 1);
  // Every block reconstructs as a DC-only fill of its own value.
  for (int i = 0; i < 16; i++) {
    // Quantised DC levels spread over the whole macroblock, so blocks that were zero in the source
    // may come back nonzero. The check is therefore that each block is uniform, not what its value
    // is.
    const int16_t* b = resid() + h264_block_offsets[i];
    for (int p = 1; p < 16; p++) ASSERT_EQ(b[(p / 4) * 16 + p % 4], b[0]) << "block " << i;
  }
}

TEST_P(Coders, Intra16x16AllDcZeroLeavesBit16Clear) {
  // (4, 0) is the corner of block 1, hence bit 1 in cbf_y. The level sits at frame scan position
  // 1, hence bit 14 in the significance word.
  put_rows(4, 0, kH1);  // AC only
  t_.tq_frame[0](ctx_.get());
  EXPECT_EQ(rec_->cbf_y, 1u << 1);
  EXPECT_EQ(rec_->sig_y[1], 0x10000u | 1u << 14);
}

// A flat 4 gives W = 64 and one level 1 at scan position 0, which costs 3. A flat 8 gives W = 128
// and level 2, which exempts its quadrant from being dropped.
struct decimation_case {
  const char* name;
  int blocks[4];  // luma blocks holding flat 4 (level 1 at DC), -1 unused
  int level2_block;
  uint32_t want_cbf;
};
// A class of its own gives these cases their own suite name while they keep the whole fixture.
class InterLumaDecimation : public Coders {};
TEST_P(InterLumaDecimation, GroupBounds) {
  // Quadrant q owns blocks 4q to 4q + 3. In the third case blocks 0 and 1 cost 6 together and
  // stay, while block 4 is alone in quadrant 1 at cost 3 and goes, although the total is 9.
  static const decimation_case cases[] = {
      {"OneBlockCost3", {5, -1, -1, -1}, -1, 0},
      {"TwoQuadrantsCost3Each", {0, 4, -1, -1}, -1, 0},
      {"TwoInOneQuadrant", {0, 1, 4, -1}, -1, 0x3},  // total 9, quadrant 0 at 6
      {"LevelTwoKeepsItsQuadrant", {-1, -1, -1, -1}, 9, 1u << 9},
  };
  for (const auto& c : cases) {
    // Clears the 256 samples, which still hold the reconstruction of the previous case.
    memset(resid(), 0, 512);
    for (int b : c.blocks)
      if (b >= 0) put_flat(h264_block_offsets[b] % 16, h264_block_offsets[b] / 16, 4, 4, 4);
    if (c.level2_block >= 0)
      put_flat(h264_block_offsets[c.level2_block] % 16, h264_block_offsets[c.level2_block] / 16, 4,
               4, 8);
    t_.tq_frame[2](ctx_.get());
    EXPECT_EQ(rec_->cbf_y, c.want_cbf) << c.name;
    for (int i = 0; i < 16; i++) {
      const int16_t* b = resid() + h264_block_offsets[i];
      const bool kept = c.want_cbf >> i & 1;
      // Dropping a block must also zero its reconstruction, not just its flag; otherwise encoder
      // and decoder would predict from different pictures. A kept block holds a DC level alone and
      // so must be uniform.
      for (int p = 0; p < 16; p++)
        ASSERT_EQ(b[(p / 4) * 16 + p % 4], kept ? b[0] : 0) << c.name << " block " << i;
    }
  }
}

struct chroma_case {
  const char* name;
  int slot;       // 1 intra chroma, 3 inter chroma
  int cr_blocks;  // Cr AC blocks with one level (cost 2 each)
  bool kept;
};
class ChromaDecimation : public Coders {};
TEST_P(ChromaDecimation, ComponentBounds) {
  // These pairs sit on both sides of each bound: intra chroma survives at cost 4 but not at 2,
  // inter chroma at 8 but not at 6.
  static const chroma_case cases[] = {
      {"IntraCost4Kept", 1, 2, true},
      {"IntraCost2Cleared", 1, 1, false},
      {"InterCost8Kept", 3, 4, true},
      {"InterCost6Cleared", 3, 3, false},
  };
  for (const auto& c : cases) {
    memset(resid(), 0, 512);
    put_rows(0, 0, kH1);  // Cb block 0 alone: cost 2, always cleared
    // Cr lies in columns 8 to 15 beside Cb. Blocks 0 and 1 form the upper row, 2 and 3 the lower
    // one.
    for (int k = 0; k < c.cr_blocks; k++) put_rows(8 + 4 * (k & 1), 4 * (k >> 1), kH1);
    t_.tq_frame[c.slot](ctx_.get());
    // Cr blocks use bits 4 to 7, so two kept blocks give 3 << 4 = 0x30. The Cb bit must be gone
    // even then, which shows that the components are judged separately.
    const uint32_t want = c.kept ? ((1u << c.cr_blocks) - 1) << 4 : 0;
    EXPECT_EQ(rec_->cbf_c, want) << c.name;
    EXPECT_EQ(rec_->dc_cb[0] | rec_->dc_cr[0], 0) << c.name;
  }
}

TEST_P(Coders, FieldTwinDiffersOnlyInWords) {
  put_rows(0, 0, kH1);
  // Slot 4 codes a single block, the one named by blk_idx. The index stays 0 for the random trials
  // below.
  ctx_->blk_idx = 0;
  rec_->cbf_y = 0;
  t_.tq_frame[4](ctx_.get());
  EXPECT_EQ(rec_->cbf_y, 1u);
  EXPECT_EQ(rec_->sig_y[0], 0x10000u | 1u << 14);
  // The frame result is saved because the field run works in the same area. The reconstruction
  // must match: the scan changes the order of the levels, not their values.
  int16_t frame_res[16];
  for (int i = 0; i < 16; i++) frame_res[i] = resid()[(i / 4) * 16 + i % 4];
  put_rows(0, 0, kH1);
  rec_->cbf_y = 0;
  t_.tq_field[4](ctx_.get());
  EXPECT_EQ(rec_->cbf_y, 1u);
  EXPECT_EQ(rec_->sig_y[0], 0x10000u | 1u << 13);
  for (int i = 0; i < 16; i++) EXPECT_EQ(resid()[(i / 4) * 16 + i % 4], frame_res[i]);
  // Random residuals: same levels and bits, same counts, in every coder.
  srand(7);
  // The fixed seed makes a failure repeatable. Trials cover QP 4 to 42 in steps of 2, with
  // residuals from -30 to 30.
  for (int slot = 0; slot < 5; slot++)
    for (int trial = 0; trial < 20; trial++) {
      set_qp(trial * 2 + 4, trial * 2 + 4);
      int16_t src[256];
      for (int16_t& s : src) s = static_cast<int16_t>(rand() % 61 - 30);
      // Restores the source and clears the record, so both scans start from the same state and no
      // result of an earlier run can hide a missing write.
      auto run = [&](h264_tq_fn* fn, h264_mb_record* out) {
        memcpy(resid(), src, sizeof src);
        memset(rec_.get(), 0, sizeof *rec_);
        fn(ctx_.get());
        *out = *rec_;
      };
      auto a = make_zeroed<h264_mb_record>(), b = make_zeroed<h264_mb_record>();
      run(t_.tq_frame[slot], a.get());
      run(t_.tq_field[slot], b.get());
      // The +-1 pruning reads runs in scan order, so it may keep a block in
      // one scan and drop it in the other; levels of blocks both keep, and
      // every block with a level above 1, agree.
      const uint32_t both_y = a->cbf_y & b->cbf_y, both_c = a->cbf_c & b->cbf_c;
      for (int i = 0; i < 256; i++) {
        const int blk = luma_block_at(i);
        // A level above 1 protects its block from pruning, so both scans must have kept it. In
        // slot 0 the corner of each block is left out, as its DC is coded apart and does not count
        // towards the block's bit.
        if (std::abs(a->coef_y[i]) > 1 && (i & 3 || (i >> 4) & 3 || slot != 0)) {
          ASSERT_TRUE(both_y >> blk & 1) << "slot " << slot << " block " << blk;
        }
        if (both_y >> blk & 1) {
          ASSERT_EQ(a->coef_y[i], b->coef_y[i]);
        }
      }
      for (int i = 0; i < 16; i++)
        if (both_y >> i & 1) {
          ASSERT_EQ(a->sig_y[i] >> 16, b->sig_y[i] >> 16);
        }
      for (int i = 0; i < 128; i++) {
        // Maps a chroma sample to its bit in cbf_c: 4 for Cr, 2 for the lower half, 1 for the
        // right half. Sample 76 is column 12 of row 4, which gives 4 + 2 + 1 = 7.
        const int k = (i % 16 >= 8 ? 4 : 0) + (i / 16 >= 4 ? 2 : 0) + (i % 8 >= 4 ? 1 : 0);
        if (both_c >> k & 1) {
          ASSERT_EQ(a->coef_c[i], b->coef_c[i]) << "slot " << slot;
        }
      }
      // The bits above the AC flags mark the DC blocks, which are not pruned and so must agree
      // whatever the scan.
      ASSERT_EQ(a->cbf_y >> 16, b->cbf_y >> 16);
      ASSERT_EQ(a->cbf_c >> 8, b->cbf_c >> 8);
      ASSERT_EQ(memcmp(a->dc_y, b->dc_y, sizeof a->dc_y), 0);
      ASSERT_EQ(memcmp(a->dc_cb, b->dc_cb, 16), 0);
    }
}

TEST_P(Coders, QuadrantMaskNamesTheQuadrant) {
  for (int q = 0; q < 4; q++) {
    memset(resid(), 0, 512);
    // The last block of the quadrant is used, so a coder that looks at the first block alone would
    // fail.
    const int b = 4 * q + 3;
    put_flat(h264_block_offsets[b] % 16, h264_block_offsets[b] / 16, 4, 4, 4);  // W = 64 > 53
    EXPECT_EQ(t_.tq_quadrant_mask(ctx_.get()), 1 << q);
  }
  memset(resid(), 0, 512);
  put_flat(0, 0, 16, 16, 3);  // W = 48: at or under every inter threshold
  EXPECT_EQ(t_.tq_quadrant_mask(ctx_.get()), 0);
}

INSTANTIATE_TEST_SUITE_P(Levels, Coders, ::testing::ValuesIn(kLevels),
                         [](const auto& i) { return std::string(i.param.name); });
// Parameters belong to a suite and are not inherited from the base fixture, so each derived class
// needs its own instantiation for its tests to run.
INSTANTIATE_TEST_SUITE_P(Levels, InterLumaDecimation, ::testing::ValuesIn(kLevels),
                         [](const auto& i) { return std::string(i.param.name); });
INSTANTIATE_TEST_SUITE_P(Levels, ChromaDecimation, ::testing::ValuesIn(kLevels),
                         [](const auto& i) { return std::string(i.param.name); });

// ------------------------------------------------------------ tables
struct cost_case {
  std::initializer_list<int> positions;  // scan positions of +-1 levels
  int cost;
};
// Each level costs by the run of zeros before it: 3 for no zeros, 2 for one, 1 for five, 0 for
// six. In {6, 12} the runs are 6 and 5, so the cost is 0 + 1. In {3, 4} they are 3 and 0, giving 1
// + 3.
TEST(PatternCost, RunsBeforeEachLevel) {
  const cost_case cases[] = {{{0}, 3},     {{5}, 1},    {{6}, 0}, {{15}, 0},  {{6, 13}, 0},
                             {{6, 12}, 1}, {{0, 1}, 6}, {{1}, 2}, {{3, 4}, 4}};
  for (const auto& c : cases) {
    uint32_t word = 0;
    for (int p : c.positions) word |= 1u << (15 - p);
    EXPECT_EQ(h264_pattern_cost(word), c.cost) << "word " << std::hex << word;
  }
}

// The scan tables against the shared scan listing.
TEST(ScanTables, MatchSharedScans) {
  std::ifstream in(std::string(VELA_SHARED_DIR) + "/h264-tables/scans.txt");
  if (!in) VELA_SKIP_MISSING("no scans.txt under " << VELA_SHARED_DIR);
  int seen = 0;
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream ls(line);
    std::string name;
    int idx, c, r;
    // Lines that do not start with a name and three numbers, such as headings, are passed over.
    if (!(ls >> name >> idx >> c >> r)) continue;
    const uint8_t* scan = name == "zigzag4x4"  ? h264_scan4x4_frame
                          : name == "field4x4" ? h264_scan4x4_field
                                               : nullptr;
    if (!scan) continue;
    // The coefficient layout is transposed: the horizontal frequency c picks the row of four, so
    // position 1 of the zigzag (c = 1, r = 0) is entry 4.
    EXPECT_EQ(scan[idx], 4 * c + r) << name << " " << idx;
    // A single level at that place gives bit 15 - idx through the mask tables.
    const int tab = name == "zigzag4x4" ? 0 : 2;
    // The masks are looked up a byte at a time, with one table for raster bits 0 to 7 and the next
    // for 8 to 15. Bit 9 is entry 1 << 1 of the second table.
    const int bit = c * 4 + r;  // raster bit of row c (horizontal frequency), column r
    const uint32_t word = bit < 8 ? h264_scan_mask_tables[tab][1 << bit]
                                  : h264_scan_mask_tables[tab + 1][1 << (bit - 8)];
    EXPECT_EQ(word, (1u << 16) | (1u << (15 - idx))) << name << " " << idx;
    seen++;
  }
  // Two scans of 16 entries. Without this count a listing with missing or renamed rows would pass
  // unchecked.
  EXPECT_EQ(seen, 32);
}

// ------------------------------------------------------------ decoder leaves
TEST(InverseLeaves, VerticalFrequencyOneGivesConstantRows) {
  alignas(16) int16_t blk[4 * 16] = {};
  // The first pass yields 128, 64, -64, -128 down the block. With (v + 32) >> 6 these become 2, 1,
  // -1 and -2, the last because -96 >> 6 rounds down.
  blk[1] = 128;  // row 0 (u = 0), column 1 (v = 1)
  sse2_idct4x4(blk, 16, blk, 16);
  const int want[4] = {2, 1, -1, -2};
  for (int y = 0; y < 4; y++)
    for (int x = 0; x < 4; x++) EXPECT_EQ(blk[16 * y + x], want[y]) << y << "," << x;
}

TEST(InverseLeaves, FinalRoundingAtTheTopOfTheLane) {
  // (r + 32) >> 6 for r near 32767 must not wrap in the 16-bit lane.
  for (int dc : {32767, 32736, 32735, -32768, 1000, -33}) {
    alignas(16) int16_t pair[4 * 16] = {};
    pair[0] = static_cast<int16_t>(dc);
    // The second block of the pair starts at column 4 and gets the same DC, so both halves must
    // equal the one reference block. 32735 + 32 just fits in 16 bits; 32736 + 32 does not and
    // would turn 512 into -512.
    pair[4] = static_cast<int16_t>(dc);
    int16_t d[16] = {static_cast<int16_t>(dc)};
    int16_t ref[4 * 16];
    h264_idct4x4(d, ref, 16);
    sse2_idct4x4_pair(pair, 16, pair, 16);
    for (int y = 0; y < 4; y++)
      for (int x = 0; x < 8; x++) EXPECT_EQ(pair[16 * y + x], ref[16 * y + x % 4]) << dc;
  }
}

TEST(InverseLeaves, ChromaDcAtQp1) {
  const int16_t c[4] = {1, 0, 0, 0};
  int16_t out[4];
  const int e0 = h264_dq_4x4(flat_dequant(), false, 1, 1)[0];
  // 11 * 16, the factor for QP % 6 = 1 times the flat weight. The DC is then 176 >> 5 = 5 with no
  // rounding term; rounding would give 6. Cr uses 2, so 352 >> 5 = 11 reveals swapped components.
  ASSERT_EQ(e0, 176);
  sse2_chroma_dc_dequant(c, e0, 0, out);
  for (int v : out) EXPECT_EQ(v, 5);
  int16_t both[8];
  const int16_t cr[4] = {2, 0, 0, 0};
  sse2_chroma_dc_dequant2(c, cr, e0, 0, both);
  for (int k = 0; k < 4; k++) {
    EXPECT_EQ(both[k], 5);
    EXPECT_EQ(both[4 + k], 11);
  }
}

// 8.5.13 written out in 32 bits for levels small enough not to wrap.
void idct8_model(const int32_t d[64], int32_t out[64]) {
  // One pass over eight values, used for both directions. The input is indexed by horizontal
  // frequency first, so the u pass fills g[x][v] and the v pass then writes column x of the result
  // in natural order.
  auto pass = [](const int32_t* in, int32_t* o) {
    const int32_t a0 = in[0] + in[4], a4 = in[0] - in[4];
    const int32_t a2 = (in[2] >> 1) - in[6], a6 = in[2] + (in[6] >> 1);
    const int32_t b0 = a0 + a6, b2 = a4 + a2, b4 = a4 - a2, b6 = a0 - a6;
    const int32_t a1 = -in[3] + in[5] - in[7] - (in[7] >> 1);
    const int32_t a3 = in[1] + in[7] - in[3] - (in[3] >> 1);
    const int32_t a5 = -in[1] + in[7] + in[5] + (in[5] >> 1);
    const int32_t a7 = in[3] + in[5] + in[1] + (in[1] >> 1);
    const int32_t b1 = a1 + (a7 >> 2), b7 = a7 - (a1 >> 2);
    const int32_t b3 = a3 + (a5 >> 2), b5 = (a3 >> 2) - a5;
    o[0] = b0 + b7;
    o[1] = b2 + b5;
    o[2] = b4 + b3;
    o[3] = b6 + b1;
    o[4] = b6 - b1;
    o[5] = b4 - b3;
    o[6] = b2 - b5;
    o[7] = b0 - b7;
  };
  int32_t g[8][8];  // g[x][v]
  for (int v = 0; v < 8; v++) {
    int32_t in[8], o[8];
    for (int u = 0; u < 8; u++) in[u] = d[8 * u + v];
    pass(in, o);
    for (int x = 0; x < 8; x++) g[x][v] = o[x];
  }
  for (int x = 0; x < 8; x++) {
    int32_t o[8];
    pass(g[x], o);
    for (int y = 0; y < 8; y++) out[8 * y + x] = (o[y] + 32) >> 6;
  }
}

TEST(InverseLeaves, Dequant8x8AndTransformFollowTheClause) {
  srand(3);
  for (int trial = 0; trial < 200; trial++) {
    const int qp = trial % 52, q = qp / 6;
    const int16_t* e = h264_dq_8x8(flat_dequant(), false, qp % 6, trial & 1);
    alignas(16) int16_t lv[8 * 16] = {}, tmp[64], out[8 * 16];
    int32_t d[64], want[64];
    // Levels shrink as the QP shift grows, which keeps the scaled values small enough for 16 bits:
    // 64 at QP 0, 4 at QP 24.
    const int amp = 64 >> q;
    for (int u = 0; u < 8; u++)
      for (int v = 0; v < 8; v++) {
        const int c = rand() % 4 ? 0 : rand() % (2 * amp + 1) - amp;
        lv[16 * u + v] = static_cast<int16_t>(c);
        const int64_t p = static_cast<int64_t>(c) * e[8 * u + v];
        // From QP 36 the product is shifted left; below that it is shifted right with rounding. QP
        // 24 has q = 4 and gives (p + 2) >> 2.
        d[8 * u + v] =
            static_cast<int32_t>(q >= 6 ? p << (q - 6) : (p + (1 << (5 - q))) >> (6 - q));
      }
    sse2_dequant8x8(lv, 16, e, h264_dq_shift_8x8(q), tmp);
    // The scaled values are checked before the transform, so a failure points at the right leaf.
    for (int i = 0; i < 64; i++) ASSERT_EQ(tmp[i], d[i]) << "QP " << qp << " at " << i;
    idct8_model(d, want);
    sse2_idct8x8(tmp, out, 16);
    for (int y = 0; y < 8; y++)
      for (int x = 0; x < 8; x++) ASSERT_EQ(out[16 * y + x], want[8 * y + x]) << "QP " << qp;
  }
}

TEST(InverseLeaves, LumaDcScalingAndHadamard) {
  srand(5);
  for (int trial = 0; trial < 100; trial++) {
    const int qp = trial % 52, q = qp / 6;
    const int e0 = h264_dq_4x4(flat_dequant(), false, qp % 6, 0)[0];
    int16_t dc[16], f[16], out[16];
    const int amp = 200 >> q > 0 ? 200 >> q : 1;  // keeps the scaled values in 16 bits
    for (int16_t& v : dc) v = static_cast<int16_t>(rand() % (2 * amp + 1) - amp);
    sse2_ihadamard4x4(dc, f);
    static const int h[4][4] = {{1, 1, 1, 1}, {1, 1, -1, -1}, {1, -1, -1, 1}, {1, -1, 1, -1}};
    for (int by = 0; by < 4; by++)
      for (int bx = 0; bx < 4; bx++) {
        int s = 0;
        for (int u = 0; u < 4; u++)
          for (int v = 0; v < 4; v++) s += h[bx][u] * h[by][v] * dc[4 * u + v];
        // Levels are transposed (u, the horizontal frequency, picks the row) while the output is
        // in natural block order, so the leaf must swap the axes as well as transform.
        ASSERT_EQ(f[4 * by + bx], s);
      }
    sse2_dequant_dc16(f, e0, q, out);
    for (int i = 0; i < 16; i++) ASSERT_EQ(out[i], h264_scale_dc16(f[i], e0, q)) << "QP " << qp;
  }
}

}  // namespace
