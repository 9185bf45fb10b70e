// Prediction-buffer operations at every CPU level against the standard's
// weighted sample prediction written out in its own form (8-299 to 8-301:
// slice weight, logWD, offset), plus the cases where a shortcut would slip.
#include <gtest/gtest.h>

#include <random>

#include "codec/dsp/tables.h"
#include "tests/codec/dsp/kernel_levels.h"

namespace {

// Prediction rows are 32 bytes apart, so two 16-wide blocks fit side by side; some tests put the
// second list's block at scratch + 16.
constexpr int kStride = 32;

int clip1(int v) {
  return v < 0 ? 0 : v > 255 ? 255 : v;
}
// 8-299 / 8-300.
int explicit_one(int p, int w, int o, int log_wd) {
  // The offset is added after the shift and isn't scaled by the denominator. With p 3, w 5 and
  // log_wd 2 the product rounds to (15 + 2) >> 2 = 4 before o is added. A log_wd of 0 needs the
  // other form, because the rounding term would shift by -1.
  if (log_wd >= 1) return clip1(((p * w + (1 << (log_wd - 1))) >> log_wd) + o);
  return clip1(p * w + o);
}
// 8-301.
int explicit_two(int p, int q, int w0, int w1, int o0, int o1, int log_wd) {
  // Both products are summed before the one rounding, and the offsets are averaged with their own
  // rounding. Offsets -3 and 0 give (-3 + 0 + 1) >> 1 = -1.
  return clip1(((p * w0 + q * w1 + (1 << log_wd)) >> (log_wd + 1)) + ((o0 + o1 + 1) >> 1));
}

// Every slice weight and offset with every denominator, on all 256 sample
// values at once (a 16x16 block holds each once).
TEST(Weight, OneListMatchesTheFormulaForEveryWeightOffsetAndDenominator) {
  auto ctx = make_ctx();
  for (const level_table& lt : level_tables()) {
    for (int log_wd = 0; log_wd <= 7; log_wd++)
      for (int w = -128; w <= 127; w++)
        for (int o = -128; o <= 127; o++) {
          ctx->pred = ctx->scratch;
          // Weighting works in place, so the ramp of 256 values is written again before every
          // call.
          for (int i = 0; i < 256; i++)
            ctx->pred[kStride * (i >> 4) + (i & 15)] = static_cast<uint8_t>(i);
          // The context takes no denominator: weights are scaled to a fixed logWD of 7. A weight
          // of 3 with log_wd 2 becomes 96, and (p * 96 + 64) >> 7 equals (p * 3 + 2) >> 2. The
          // largest magnitude, -128 * 128 = -16384, still fits int16_t. Multiplying avoids a left
          // shift of a negative weight.
          ctx->wp[0] = static_cast<int16_t>(w * (1 << (7 - log_wd)));
          ctx->wp[1] = static_cast<int16_t>(o);
          lt.t.weight[0](ctx.get());
          for (int i = 0; i < 256; i++) {
            int got = ctx->pred[kStride * (i >> 4) + (i & 15)];
            if (got != explicit_one(i, w, o, log_wd))
              FAIL() << lt.level.name << ": p " << i << " w " << w << " o " << o << " logWD "
                     << log_wd << ": got " << got << ", want " << explicit_one(i, w, o, log_wd);
          }
        }
  }
}

TEST(Weight, TwoListsMatchTheFormulaForEveryWeightPair) {
  auto ctx = make_ctx();
  // The fixed seed makes a failure repeatable, but the generator runs on across levels, so each
  // level sees different random samples.
  std::mt19937 rng(7);
  for (const level_table& lt : level_tables()) {
    for (int log_wd = 0; log_wd <= 7; log_wd++)
      for (int w0 = -128; w0 <= 127; w0++)
        for (int w1 = -128; w1 <= 127; w1++) {
          // Extreme offsets now and then, else random ones.
          int o0 = w1 == -128 ? -128 : w1 == 127 ? 127 : static_cast<int>(rng() % 256) - 128;
          int o1 = w0 == -128 ? -128 : w0 == 127 ? 127 : static_cast<int>(rng() % 256) - 128;
          ctx->pred = ctx->scratch;
          ctx->pred2 = ctx->scratch + 16;
          for (int i = 0; i < 256; i++) {
            ctx->pred[kStride * (i >> 4) + (i & 15)] = static_cast<uint8_t>(i);
            // Odd positions pair i with its complement 255 - i, even ones with a random sample.
            ctx->pred2[kStride * (i >> 4) + (i & 15)] =
                static_cast<uint8_t>(i & 1 ? 255 - i : rng());
          }
          uint8_t q[256];
          // Copied before the call, so the expected values don't depend on what the kernel leaves
          // in pred2.
          for (int i = 0; i < 256; i++) q[i] = ctx->pred2[kStride * (i >> 4) + (i & 15)];
          int s = 1 << (7 - log_wd);
          // Weight and offset alternate by list: w0, o0, w1, o1.
          int16_t wp[4] = {static_cast<int16_t>(w0 * s), static_cast<int16_t>(o0),
                           static_cast<int16_t>(w1 * s), static_cast<int16_t>(o1)};
          memcpy(ctx->wp, wp, sizeof wp);
          lt.t.biweight[0](ctx.get());
          for (int i = 0; i < 256; i++) {
            int got = ctx->pred[kStride * (i >> 4) + (i & 15)];
            int want = explicit_two(i, q[i], w0, w1, o0, o1, log_wd);
            if (got != want)
              FAIL() << lt.level.name << ": p " << i << " q " << int(q[i]) << " w " << w0 << "/"
                     << w1 << " o " << o0 << "/" << o1 << " logWD " << log_wd << ": got " << got
                     << ", want " << want;
          }
        }
  }
}

// Every block shape, Cb and Cr with their own weights; bytes beside the
// block stay as they were.
struct shape_case {
  const char* name;
  // The index is the slot shared by the avg, weight and biweight tables. For chroma, w and h are
  // the size of one component, not of the Cb and Cr pair.
  int index, w, h;
  bool chroma;
};
class WeightShape : public ::testing::TestWithParam<shape_case> {};

TEST_P(WeightShape, EachComponentUsesItsOwnWeightsAndNothingElseChanges) {
  const shape_case sc = GetParam();
  auto ctx = make_ctx();
  std::mt19937 rng(sc.index);
  for (const level_table& lt : level_tables()) {
    for (int op = 0; op < 3; op++) {
      for (int trial = 0; trial < 200; trial++) {
        // The first buffer serves twice: as the first prediction and as the expected value of each
        // byte outside the block. All 32 columns of 16 rows are random, so writes beside or below
        // a small block are seen.
        uint8_t before[16 * kStride], q[16 * kStride];
        for (auto& b : before) b = static_cast<uint8_t>(rng());
        for (auto& b : q) b = static_cast<uint8_t>(rng());
        memcpy(ctx->scratch, before, sizeof before);
        memcpy(ctx->mc_tmp, q, sizeof q);
        ctx->pred = ctx->scratch;
        // The second prediction lies in its own buffer here, with the same row step of 32, so the
        // columns right of the block in scratch are free to be checked.
        ctx->pred2 = ctx->mc_tmp;
        int log_wd = static_cast<int>(rng() % 8);
        int w[2][2], o[2][2];
        for (int c = 0; c < 2; c++)
          for (int l = 0; l < 2; l++) {
            w[c][l] = static_cast<int>(rng() % 256) - 128;
            o[c][l] = static_cast<int>(rng() % 256) - 128;
            // Each component has four entries, Cb at 0 to 3 and Cr at 4 to 7; the second list's
            // weight for Cr is entry 6 and its offset entry 7. Luma shapes get random values in
            // the upper four too, and the expected result uses only the lower four.
            ctx->wp[4 * c + 2 * l] = static_cast<int16_t>(w[c][l] * (1 << (7 - log_wd)));
            ctx->wp[4 * c + 2 * l + 1] = static_cast<int16_t>(o[c][l]);
          }
        h264_pred_op_fn* fn = op == 0   ? lt.t.avg[sc.index]
                              : op == 1 ? lt.t.weight[sc.index]
                                        : lt.t.biweight[sc.index];
        fn(ctx.get());
        for (int y = 0; y < 16; y++)
          for (int x = 0; x < kStride; x++) {
            // Cr sits eight columns right of Cb whatever the block's width, so a 4-wide chroma
            // block covers columns 0 to 3 and 8 to 11 and leaves 4 to 7 alone.
            int comp = sc.chroma && x >= 8 ? 1 : 0;
            int bx = sc.chroma ? x - 8 * comp : x;
            // Columns from 16 on count as the second component with bx of 8 or more, which is
            // never below w, so they are outside as well.
            bool inside = y < sc.h && bx >= 0 && bx < sc.w && (sc.chroma || x < sc.w);
            int p = before[kStride * y + x], qq = q[kStride * y + x];
            int want = !inside   ? p
                       : op == 0 ? (p + qq + 1) >> 1
                       : op == 1 ? explicit_one(p, w[comp][0], o[comp][0], log_wd)
                                 : explicit_two(p, qq, w[comp][0], w[comp][1], o[comp][0],
                                                o[comp][1], log_wd);
            int got = ctx->scratch[kStride * y + x];
            if (got != want)
              FAIL() << lt.level.name << " op " << op << " at row " << y << ", column " << x
                     << ": got " << got << ", want " << want;
          }
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Shapes, WeightShape,
                         ::testing::Values(shape_case{"Luma16x16", 0, 16, 16, false},
                                           shape_case{"Luma16x8", 1, 16, 8, false},
                                           shape_case{"Luma8x16", 2, 8, 16, false},
                                           shape_case{"Luma8x8", 3, 8, 8, false},
                                           shape_case{"Chroma8x8", 4, 8, 8, true},
                                           shape_case{"Chroma8x4", 5, 8, 4, true},
                                           shape_case{"Chroma4x8", 6, 4, 8, true},
                                           shape_case{"Chroma4x4", 7, 4, 4, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// The Part's small cases, one row each: a sample pair in, a sample out.
struct sample_case {
  const char* name;
  int op;  // 0 average, 1 one-list, 2 two-list
  int p, q;
  // In the scaled form the kernels read, where 128 is a weight of one.
  int16_t wp[4];
  int want;
};
class SampleCase : public ::testing::TestWithParam<sample_case> {};

TEST_P(SampleCase, GivesTheExpectedSample) {
  const sample_case sc = GetParam();
  auto ctx = make_ctx();
  for (const level_table& lt : level_tables()) {
    ctx->pred = ctx->scratch;
    ctx->pred2 = ctx->scratch + 16;
    // Fills whole 32-byte rows, including the half pred2 points into, so it has to come before the
    // loop that sets the second block.
    memset(ctx->scratch, sc.p, 16 * kStride);
    for (int y = 0; y < 16; y++) memset(ctx->pred2 + kStride * y, sc.q, 16);
    memcpy(ctx->wp, sc.wp, sizeof sc.wp);
    h264_pred_op_fn* fn = sc.op == 0 ? lt.t.avg[0] : sc.op == 1 ? lt.t.weight[0] : lt.t.biweight[0];
    fn(ctx.get());
    EXPECT_EQ(ctx->pred[0], sc.want) << lt.level.name;
    // The last sample of the 16x16 block is checked along with the first, to show that the kernel
    // reached the far corner.
    EXPECT_EQ(ctx->pred[15 * kStride + 15], sc.want) << lt.level.name;
  }
}

// ThreeToOne works out as (10 * 192 + 20 * 64 + 128) >> 8 = 3328 >> 8 = 13.
// LargestProductAndOffset multiplies 255 by 16256, far beyond 16 bits, and reaches 32385 after the
// shift, so the offset of 127 must be added before the clip and without wrapping.
// MostNegativeProduct comes to -32640 + 127 and clips to 0.
INSTANTIATE_TEST_SUITE_P(
    Samples, SampleCase,
    ::testing::Values(sample_case{"AverageOfExtremesRoundsUp", 0, 0, 255, {}, 128},
                      sample_case{"AverageRoundsHalfUp", 0, 1, 2, {}, 2},
                      sample_case{"UnitWeightKeepsSamples", 1, 77, 0, {128, 0}, 77},
                      sample_case{"OffsetClipsHigh", 1, 250, 0, {128, 10}, 255},
                      sample_case{"NegativeWeightClipsLow", 1, 100, 0, {-128, 0}, 0},
                      sample_case{"LargestProductAndOffset", 1, 255, 0, {127 * 128, 127}, 255},
                      sample_case{"MostNegativeProduct", 1, 255, 0, {-128 * 128, 127}, 0},
                      sample_case{"ThreeToOne", 2, 10, 20, {192, 0, 64, 0}, (30 + 20 + 2) >> 2},
                      sample_case{"DefaultWeightsAverage", 2, 0, 255, {128, 0, 128, 0}, 128},
                      sample_case{"OffsetsRoundTogether", 2, 100, 100, {128, -3, 128, 0}, 99}),
    [](const auto& info) { return std::string(info.param.name); });

// Compares function pointers, not output. Cb and Cr side by side form a 16x8 area and averaging
// uses no weights, so one kernel serves both slots; giving either slot its own function fails here
// even if the samples agree.
TEST(Average, ChromaEightByEightIsTheLuma16x8Average) {
  for (const level_table& lt : level_tables()) EXPECT_EQ(lt.t.avg[4], lt.t.avg[1]) << lt.level.name;
}

// ------------------------------------------------------------ residual
TEST(Diff, EveryDifferenceIsExactAndTheBlockLandsTopLeft) {
  auto ctx = make_ctx();
  for (const level_table& lt : level_tables()) {
    for (int blk = 0; blk < 16; blk++) {
      // Source and prediction between them give every difference -255..255.
      for (int i = 0; i < 256; i++) {
        ctx->src[i] = static_cast<uint8_t>(i);
        ctx->scratch[kStride * (i >> 4) + (i & 15)] = static_cast<uint8_t>(255 - ((i * 7) & 255));
      }
      ctx->pred = ctx->scratch;
      // The offset moves only the source, whose rows are 16 apart. The prediction is read from
      // pred itself, so pred must already point at the block.
      ctx->part_ofs = h264_block_offsets[blk];
      // 0x5555 is 21845, beyond any difference of two bytes, so an entry that was written can't
      // pass for an untouched one.
      for (auto& r : ctx->resid_y) r = 0x5555;
      lt.t.diff[1](ctx.get());
      for (int y = 0; y < 16; y++)
        for (int x = 0; x < 16; x++) {
          int want = y < 4 && x < 4
                         ? ctx->src[ctx->part_ofs + 16 * y + x] - ctx->pred[kStride * y + x]
                         : 0x5555;
          ASSERT_EQ(ctx->resid_y[16 * y + x], want)
              << lt.level.name << " block " << blk << " row " << y << " column " << x;
        }
    }
    // The two extremes, 255 and -255, alternate across the whole block; they need more than eight
    // signed bits.
    for (int i = 0; i < 256; i++) {
      ctx->src[i] = static_cast<uint8_t>(i & 1 ? 255 : 0);
      ctx->scratch[kStride * (i >> 4) + (i & 15)] = static_cast<uint8_t>(i & 1 ? 0 : 255);
    }
    // The offset of block 15 is still set from the loop above, yet all 256 residuals are expected
    // from the block's origin.
    lt.t.diff[0](ctx.get());
    for (int i = 0; i < 256; i++) ASSERT_EQ(ctx->resid_y[i], i & 1 ? 255 : -255) << lt.level.name;
  }
}

// ------------------------------------------------------------ reconstruction
struct recon_case {
  const char* name;
  // One prediction value and one residual value fill the whole block, so a single expected sample
  // covers all of it.
  int p, r, want;
};
class Recon : public ::testing::TestWithParam<recon_case> {};

TEST_P(Recon, ClipsIntoThePicture) {
  const recon_case rc = GetParam();
  auto ctx = make_ctx();
  for (const level_table& lt : level_tables()) {
    for (int k = 0; k < 4; k++) {
      // No case wants 0x99, so a block that was never written fails. Keep it that way when adding
      // cases: an expected 153 would hide a missing write.
      alignas(16) uint8_t plane[3][40 * 48];
      uint8_t* rows[3][40];
      for (int c = 0; c < 3; c++) {
        memset(plane[c], 0x99, sizeof plane[c]);
        for (int y = 0; y < 40; y++) rows[c][y] = plane[c] + 48 * y;
      }
      alignas(16) int16_t resid[256];
      for (auto& v : resid) v = static_cast<int16_t>(rc.r);
      memset(ctx->scratch, rc.p, 16 * kStride);
      ctx->pred = ctx->scratch;
      ctx->resid = resid;
      ctx->rows_y = rows[0], ctx->rows_cb = rows[1], ctx->rows_cr = rows[2];
      ctx->stride_y = ctx->stride_c = 48;
      // Both position pairs hold the same point, so the expected square is the same whichever pair
      // a slot reads. Column 5 and row 3 are no multiple of any block size, so the kernels must
      // cope with an unaligned destination.
      ctx->pos_x = ctx->blk_x = 5;
      ctx->pos_y = ctx->blk_y = 3;
      lt.t.recon[k](ctx.get());
      // Slots 0 to 2 rebuild a luma square of 16, 8 or 4 samples; slot 3 rebuilds 8x8 in both
      // chroma planes.
      int n = k == 0 ? 16 : k == 1 ? 8 : k == 2 ? 4 : 8;
      for (int c = 0; c < (k == 3 ? 3 : 1); c++) {
        int plane_index = k == 3 ? c : 0;
        // For the chroma slot only Cb and Cr are compared.
        if (k == 3 && c == 0) continue;
        for (int y = 0; y < 40; y++)
          for (int x = 0; x < 48; x++) {
            bool inside = x >= 5 && x < 5 + n && y >= 3 && y < 3 + n;
            ASSERT_EQ(plane[plane_index][48 * y + x], inside ? rc.want : 0x99)
                << lt.level.name << " slot " << 313 + k << " plane " << plane_index << " at (" << x
                << ", " << y << ")";
          }
      }
    }
  }
}

// The two extreme residuals test the addition itself: 255 + 32767 is 33022, which would wrap to
// -32514 in 16 bits and clip to 0 instead of 255. Exact needs no clipping, 100 - 37 = 63, so a
// kernel that only saturates can't pass.
INSTANTIATE_TEST_SUITE_P(Sums, Recon,
                         ::testing::Values(recon_case{"BelowZero", 3, -10, 0},
                                           recon_case{"AboveMax", 250, 10, 255},
                                           recon_case{"LargestNegativeResidual", 0, -512, 0},
                                           recon_case{"LargestPositiveResidual", 255, 511, 255},
                                           recon_case{"OutsideTheClipTable", 255, 32767, 255},
                                           recon_case{"FarBelowTheClipTable", 0, -32768, 0},
                                           recon_case{"Exact", 100, -37, 63}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
