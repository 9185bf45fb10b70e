// Intra prediction kernels against a model written from clause 8.3, every
// availability pattern each mode allows, reference and SIMD tables alike.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "codec/dsp/dsp.h"
#include "codec/dsp/mb_ctx.h"
#include "codec/dsp/tables.h"
#include "platform/platform.h"
#include "tests/codec/dsp/intra_model.h"
#include "tests/codec/dsp/kernel_levels.h"

namespace {

// Runs the intra prediction kernels of each available table on synthetic planes and compares the
// blocks they write with a model or with hand-worked numbers. A fill writes the samples, the
// context receives row tables, block position and availability bits, and the kernel then writes at
// pred, or from the start of scratch for the combined 4x4 kernel. The model reads the same planes
// through a sampler that reports a neighbour as missing when its bit is clear. The model tests
// fill scratch with 0x99 before a call, so stray writes show up too.
constexpr int kW = 64, kH = 48;  // luma; chroma planes are half of each
constexpr int kMargin = 32, kRowsAbove = 2;

// One plane with margins and rows above, reached through a row table as the
// kernels read a picture.
struct plane {
  // The row pointers address this object's own mem, so a copied plane would still read and write
  // the samples of the one it was copied from.
  int w, h;
  ptrdiff_t stride;
  std::vector<uint8_t> mem;
  std::vector<uint8_t*> rows;
  plane(int w_, int h_) : w(w_), h(h_), stride(w_ + 2 * kMargin) {
    // Rows -2 to h make h + 3 rows; the 64 spare bytes cover the shift of up to 15 bytes that
    // aligns base.
    mem.resize(static_cast<size_t>(stride) * (h + kRowsAbove + 1) + 64);
    // With base on a 16-byte boundary, a margin of 32 and strides of 128 and 96, sample 0 of every
    // row is 16-byte aligned.
    uint8_t* base = mem.data() + ((16 - reinterpret_cast<uintptr_t>(mem.data()) % 16) % 16);
    for (int y = -kRowsAbove; y <= h; y++)
      rows.push_back(base + (y + kRowsAbove) * stride + kMargin);
  }
  // Points at row 0 and not at the first stored row, so indices from -kRowsAbove to h are valid.
  uint8_t** table() { return rows.data() + kRowsAbove; }
  uint8_t& at(int x, int y) { return table()[y][x]; }
};

enum kind { k16, k8, k4, kchroma };

struct pictures {
  plane y{kW, kH}, cb{kW / 2, kH / 2}, cr{kW / 2, kH / 2};
  // The fixed seed makes a failure repeatable. Fills and block positions draw from this one
  // sequence, so an added draw shifts all later ones.
  std::mt19937 rng{1234};
  // pattern 0 random, 1 all 0, 2 all 255, 3 checkerboard of extremes,
  // 4 steep ramps (plane prediction far outside the byte range).
  void fill(int pattern) {
    // Margins and outer rows are filled as well, because a block at the picture's edge has its
    // neighbours there, marked available or not.
    for (plane* p : {&y, &cb, &cr})
      for (int r = -kRowsAbove; r <= p->h; r++)
        for (int x = -kMargin; x < p->w + kMargin; x++) {
          uint8_t v;
          switch (pattern) {
            case 1:
              v = 0;
              break;
            case 2:
              v = 255;
              break;
            case 3:
              v = ((x + r) & 1) ? 255 : 0;
              break;
            case 4:
              // Alternates 4x4 squares of 0 and 255. ^ binds tighter than ?:, so cr gets the
              // opposite of cb: at (0, 0) y and cb hold 0 and cr holds 255.
              v = static_cast<uint8_t>((((x >> 2) + (r >> 2)) & 1) ^ (p == &cr) ? 255 : 0);
              break;
            default:
              v = static_cast<uint8_t>(rng());
          }
          p->at(x, r) = v;
        }
  }
};

struct ctx_holder {
  std::unique_ptr<h264_mb_ctx> ctx{new h264_mb_ctx};
  h264_mb_ctx* operator->() { return ctx.get(); }
  h264_mb_ctx* get() { return ctx.get(); }
};

// Availability of p[x, y] of an N x N block: bit 0 left, 1 top, 2 top-right,
// 3 top-left; chroma: bit 0 upper left half, bit 4 lower left half.
intra_model::sample_fn sampler(plane& p, int bx, int by, int n, uint32_t avail, kind k) {
  // The plane is captured by reference and must outlive the returned function. The sample is
  // stored in *v even when the result is false, so callers have to go by the result.
  return [&p, bx, by, n, avail, k](int x, int y, int* v) {
    *v = p.at(bx + x, by + y);
    if (x < 0 && y < 0) {
      // 16x16 and chroma carry no top-left bit: Plane is called with every
      // neighbour present.
      if (k == k16) return (avail & 3) == 3;
      if (k == kchroma) return (avail & 0x13) == 0x13;
      return (avail & 8) != 0;
    }
    // Above the block, columns from n on belong to the top-right neighbour: for n = 8, x = 7 tests
    // bit 1 and x = 8 tests bit 2.
    if (y < 0) return (avail & (x < n ? 2u : 4u)) != 0;
    // The left edge of a chroma block is split in two: rows 0-3 depend on bit 0 and rows 4-7 on
    // bit 4.
    if (k == kchroma && y >= 4) return (avail & 16) != 0;
    return (avail & 1) != 0;
  };
}

struct intra_case {
  const char* name;
  kind k;
  // Index of the kernel in the dsp table, separate from the model's mode number: I8Dc is slot 12
  // but mode 2.
  int slot;
  int mode;  // model mode (chroma: 0 DC, 1 H, 2 V, 3 Plane)
};

class IntraModel : public ::testing::TestWithParam<intra_case> {};

// For each table, pattern and availability the model predicts a randomly placed block first. Where
// it refuses the mode the kernel is not called; otherwise every sample and the bytes around the
// block are compared.
TEST_P(IntraModel, MatchesTheClauseAtEveryAllowedAvailability) {
  const intra_case& c = GetParam();
  pictures pics;
  ctx_holder ctx;
  const int n = c.k == k16 ? 16 : c.k == k8 ? 8 : c.k == k4 ? 4 : 8;
  const uint32_t patterns = c.k == kchroma ? 32 : 16;
  int compared = 0;
  for (auto& [level, t] : level_tables()) {
    auto* fn = reinterpret_cast<h264_intra_pred_fn*>(h264_dsp_slot(&t, c.slot));
    // Patterns 1 to 4 give the same samples on every fill, so their four trials differ only in
    // where the blocks lie; random data gets 40 trials.
    for (int pattern = 0; pattern < 5; pattern++)
      for (int trial = 0; trial < (pattern ? 4 : 40); trial++) {
        pics.fill(pattern);
        for (uint32_t avail = 0; avail < patterns; avail++) {
          // 16x16 blocks use just the left and top bits, and avail counts upwards, so the loop can
          // end after 0-3.
          if (c.k == k16 && avail > 3) break;
          // Chroma has no meaning for bits 2 and 3, which leaves 0-3 and 16-19.
          if (c.k == kchroma && (avail & 0xc)) continue;
          // Blocks everywhere, picture edges included.
          int unit = c.k == k16 ? 16 : c.k == kchroma ? 8 : n;
          int cols = (c.k == kchroma ? kW / 2 : kW) / unit,
              rows = (c.k == kchroma ? kH / 2 : kH) / unit;
          // Positions are whole multiples of the block size: a 16x16 block has 4 columns and 3
          // rows to choose from, a 4x4 block 16 and 12.
          int bx = unit * static_cast<int>(pics.rng() % cols);
          int by = unit * static_cast<int>(pics.rng() % rows);
          ctx->rows_y = pics.y.table();
          ctx->rows_cb = pics.cb.table();
          ctx->rows_cr = pics.cr.table();
          // Both the macroblock and the block fields are set, so the same loop serves kernels of
          // either kind.
          ctx->pos_x = ctx->blk_x = static_cast<int16_t>(bx);
          ctx->pos_y = ctx->blk_y = static_cast<int16_t>(by);
          ctx->mb_avail = avail;
          ctx->blk_avail = avail;
          ctx->pred = ctx->scratch + 32 * 16;
          // Must be refilled before each call, or a kernel that writes nothing could pass on the
          // block left by the previous one.
          memset(ctx->scratch, 0x99, sizeof ctx->scratch);

          int want[2][16][16];
          bool allowed = true;
          plane* planes[2] = {c.k == kchroma ? &pics.cb : &pics.y, &pics.cr};
          for (int pl = 0; pl < (c.k == kchroma ? 2 : 1); pl++) {
            auto src = sampler(*planes[pl], bx, by, n, avail, c.k);
            int out[16][16];
            bool ok;
            switch (c.k) {
              case k16:
                ok = intra_model::predict16x16(c.mode, src, out);
                break;
              case k8:
                ok = intra_model::predict8x8(c.mode, src, reinterpret_cast<int(*)[8]>(out));
                break;
              case k4:
                ok = intra_model::predict4x4(c.mode, src, reinterpret_cast<int(*)[4]>(out));
                break;
              default:
                ok = intra_model::predict_chroma(c.mode, src, reinterpret_cast<int(*)[8]>(out));
            }
            allowed = allowed && ok;
            // The casts above make the model store n x n samples back to back, so out is read with
            // a row length of n: for n = 4, sample (1, 2) is flat[9].
            const int* flat = &out[0][0];
            for (int yy = 0; yy < n; yy++)
              for (int xx = 0; xx < n; xx++) want[pl][yy][xx] = flat[yy * n + xx];
          }
          if (!allowed) continue;
          fn(ctx.get());
          compared++;
          for (int yy = 0; yy < n; yy++) {
            for (int xx = 0; xx < (c.k == kchroma ? 16 : n); xx++) {
              // Chroma kernels write both planes side by side, Cb in columns 0-7 and Cr in 8-15;
              // xx = 11 is column 3 of Cr.
              int pl = xx >= 8 && c.k == kchroma, col = pl ? xx - 8 : xx;
              ASSERT_EQ(ctx->pred[32 * yy + xx], want[pl][yy][col])
                  << level << " avail 0x" << std::hex << avail << std::dec << " pattern " << pattern
                  << " block (" << bx << ", " << by << ") sample (" << xx << ", " << yy << ")";
            }
            int w = c.k == kchroma || c.k == k16 ? 16 : n;
            for (int xx = w; xx < 32; xx++)
              ASSERT_EQ(ctx->pred[32 * yy + xx], 0x99) << level << " wrote past the block";
          }
          for (int xx = 0; xx < 32; xx++)
            ASSERT_EQ(ctx->pred[32 * n + xx], 0x99) << level << " wrote below";
        }
      }
  }
  // Fails the case if the model refused every combination, which would otherwise pass without a
  // single comparison.
  EXPECT_GT(compared, 0);
}

// Slot 28 is left out because it writes all nine modes to scratch instead of one block at pred; it
// has its own test below. Chroma numbers its modes from DC, unlike the luma kinds.
const intra_case kCases[] = {
    {"I16V", k16, 6, 0},          {"I16H", k16, 7, 1},
    {"I16Dc", k16, 8, 2},         {"I16Plane", k16, 9, 3},
    {"I8V", k8, 10, 0},           {"I8H", k8, 11, 1},
    {"I8Dc", k8, 12, 2},          {"I8Ddl", k8, 13, 3},
    {"I8Ddr", k8, 14, 4},         {"I8Vr", k8, 15, 5},
    {"I8Hd", k8, 16, 6},          {"I8Vl", k8, 17, 7},
    {"I8Hu", k8, 18, 8},          {"I4V", k4, 19, 0},
    {"I4H", k4, 20, 1},           {"I4Dc", k4, 21, 2},
    {"I4Ddl", k4, 22, 3},         {"I4Ddr", k4, 23, 4},
    {"I4Vr", k4, 24, 5},          {"I4Hd", k4, 25, 6},
    {"I4Vl", k4, 26, 7},          {"I4Hu", k4, 27, 8},
    {"ChromaDc", kchroma, 29, 0}, {"ChromaH", kchroma, 30, 1},
    {"ChromaV", kchroma, 31, 2},  {"ChromaPlane", kchroma, 32, 3},
};
INSTANTIATE_TEST_SUITE_P(Kernels, IntraModel, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

// intra4x4_all: every square equals the clause's prediction from the
// substituted neighbours (left, top, top-left 128 when missing; top-right
// the picture's sample above column 3 when missing), and the squares of the
// modes the availability allows equal the single-mode prediction.
TEST(IntraAll4x4, SquaresFollowTheSubstitutesAndMatchAllowedModes) {
  pictures pics;
  ctx_holder ctx;
  for (auto& [level, t] : level_tables()) {
    for (int pattern = 0; pattern < 5; pattern++)
      for (int trial = 0; trial < (pattern ? 4 : 30); trial++) {
        pics.fill(pattern);
        // No combination is skipped here, since this kernel has to fill all nine squares whatever
        // is missing.
        for (uint32_t avail = 0; avail < 16; avail++) {
          int bx = 4 * static_cast<int>(pics.rng() % (kW / 4));
          int by = 4 * static_cast<int>(pics.rng() % (kH / 4));
          ctx->rows_y = pics.y.table();
          ctx->blk_x = static_cast<int16_t>(bx);
          ctx->blk_y = static_cast<int16_t>(by);
          ctx->blk_avail = avail;
          memset(ctx->scratch, 0x99, sizeof ctx->scratch);
          t.intra4x4_all(ctx.get());
          plane& p = pics.y;
          intra_model::sample_fn subst = [&](int x, int y, int* v) {
            bool real = x < 0 && y < 0 ? (avail & 8)
                        : y < 0        ? (avail & (x < 4 ? 2 : 4))
                                       : (avail & 1);
            // A missing top-right takes the real sample above column 3 even when the top itself is
            // missing. With avail 0, the top row reads as 128 in columns 0-3 but as that picture
            // sample in columns 4-7.
            if (real)
              *v = p.at(bx + x, by + y);
            else if (y < 0 && x >= 4)
              *v = p.at(bx + 3, by - 1);
            else
              *v = 128;
            return true;
          };
          for (int m = 0; m < 9; m++) {
            const uint8_t* sq = ctx->scratch + h264_block_offsets[H264_BLK_LUMA4X4_32 + m];
            int want[4][4], real[4][4];
            ASSERT_TRUE(intra_model::predict4x4(m, subst, want));
            if (m == 2) {  // DC averages only the sides that are there
              // Substitutes would distort the average: with a top row of 10s and no left, DC must
              // be 10, whereas counting four 128s gives (40 + 512 + 4) >> 3 = 69.
              auto side = sampler(p, bx, by, 4, avail, k4);
              ASSERT_TRUE(intra_model::predict4x4(2, side, want));
            }
            // real holds a usable prediction only if this returns true, hence the test of allowed
            // before each comparison.
            bool allowed = intra_model::predict4x4(m, sampler(p, bx, by, 4, avail, k4), real);
            for (int y = 0; y < 4; y++)
              for (int x = 0; x < 4; x++) {
                ASSERT_EQ(sq[32 * y + x], want[y][x])
                    << level << " mode " << m << " avail 0x" << std::hex << avail;
                if (allowed) {
                  ASSERT_EQ(sq[32 * y + x], real[y][x]) << level << " mode " << m;
                }
              }
          }
          // Rows 8-11 hold only mode 8; the rest of the 12 rows is not written.
          for (int y = 0; y < 12; y++)
            for (int x = 0; x < 32; x++) {
              // Modes 0-7 fill two rows of four squares, 16 columns by 8 rows, and mode 8 sits
              // below at the left.
              bool written = (y < 8 && x < 16) || (y >= 8 && x < 4);
              if (!written) {
                ASSERT_EQ(ctx->scratch[32 * y + x], 0x99) << "(" << x << ", " << y << ")";
              }
            }
        }
      }
  }
}

// Hand-worked values of the cases most likely to go wrong.
struct hand_case {
  const char* name;
  void (*setup)(pictures& p, h264_mb_ctx* c);
  int slot;
  // A failing ASSERT returns from this function only, so the remaining tables are still run.
  void (*check)(const uint8_t* pred, const uint8_t* scratch);
};

// Sets a background that differs from the expected result, so reading a neighbour marked as
// missing changes the prediction.
void fill_all(pictures& p, uint8_t v) {
  for (plane* pl : {&p.y, &p.cb, &p.cr})
    for (int r = -kRowsAbove; r <= pl->h; r++)
      for (int x = -kMargin; x < pl->w + kMargin; x++) pl->at(x, r) = v;
}

const hand_case kHand[] = {
    {"Dc16TopOnlyIgnoresTheLeft",
     [](pictures& p, h264_mb_ctx* c) {
       fill_all(p, 200);
       // Row 15 lies directly above the block at (16, 16). The result is 1208 >> 4 = 75; averaging
       // in the left column of 200s would give (1200 + 3200 + 16) >> 5 = 138.
       for (int x = 0; x < 16; x++) p.y.at(16 + x, 15) = static_cast<uint8_t>(10 * x);  // sum 1200
       c->pos_x = 16, c->pos_y = 16, c->mb_avail = 2;
     },
     8,
     [](const uint8_t* pred, const uint8_t*) {
       for (int y = 0; y < 16; y++)
         for (int x = 0; x < 16; x++) ASSERT_EQ(pred[32 * y + x], (1200 + 8) >> 4);
     }},
    {"Dc16WithoutNeighboursIs128",
     [](pictures& p, h264_mb_ctx* c) {
       fill_all(p, 7);
       c->pos_x = 0, c->pos_y = 0, c->mb_avail = 0;
     },
     8,
     [](const uint8_t* pred, const uint8_t*) {
       for (int y = 0; y < 16; y++)
         for (int x = 0; x < 16; x++) ASSERT_EQ(pred[32 * y + x], 128);
     }},
    {"ChromaDcLowerLeftOnly",
     [](pictures& p, h264_mb_ctx* c) {
       fill_all(p, 250);
       // Column 7, rows 12-15, is the lower half of the left edge. The upper four rows of the
       // prediction have no neighbour at all and become 128.
       for (int y = 4; y < 8; y++) p.cb.at(7, 8 + y) = 40, p.cr.at(7, 8 + y) = 60;
       c->pos_x = 8, c->pos_y = 8, c->mb_avail = 0x10;
     },
     29,
     [](const uint8_t* pred, const uint8_t*) {
       for (int y = 0; y < 8; y++)
         for (int x = 0; x < 16; x++)
           ASSERT_EQ(pred[32 * y + x], y < 4 ? 128 : x < 8 ? 40 : 60) << x << ", " << y;
     }},
    {"Ddl4x4ExtendsTheTopWithoutTopRight",
     [](pictures& p, h264_mb_ctx* c) {
       fill_all(p, 255);
       for (int x = 0; x < 3; x++) p.y.at(8 + x, 7) = 0;
       // The top row is 0, 0, 0, 100 and the 255 to its right is marked missing, so the 100 has to
       // be repeated in its place.
       p.y.at(11, 7) = 100;
       c->blk_x = 8, c->blk_y = 8, c->blk_avail = 0x2;
     },
     22,
     [](const uint8_t* pred, const uint8_t*) {
       ASSERT_EQ(pred[0], 0);
       ASSERT_EQ(pred[1], 25);
       // (0 + 2 * 100 + 100 + 2) >> 2 = 75; with the 255 from the picture it would be 114.
       ASSERT_EQ(pred[2], 75);
       ASSERT_EQ(pred[3], 100);
       ASSERT_EQ(pred[32 * 3 + 3], 100);
     }},
    {"All4x4WithoutNeighboursIs128",
     [](pictures& p, h264_mb_ctx* c) {
       fill_all(p, 3);
       c->blk_x = 4, c->blk_y = 4, c->blk_avail = 0;
     },
     28,
     [](const uint8_t*, const uint8_t* s) {
       // Only modes 0-2 are checked, as they use neither the corner nor the top-right, whose
       // substitute is the picture's 3 and not 128.
       for (int m = 0; m < 3; m++)
         for (int y = 0; y < 4; y++)
           for (int x = 0; x < 4; x++)
             ASSERT_EQ(s[h264_block_offsets[H264_BLK_LUMA4X4_32 + m] + 32 * y + x], 128) << m;
     }},
    // The unclipped values reach 594 and -339, beyond any byte clip table.
    {"ChromaPlaneClipsEachPlaneOnItsOwn",
     [](pictures& p, h264_mb_ctx* c) {
       fill_all(p, 0);
       // i = -1 writes the shared corner through the top row. Cb steps up from 0 to 255 and Cr
       // down, so their gradients have opposite signs.
       for (int i = -1; i < 8; i++) {
         uint8_t cb = i < 4 ? 0 : 255, cr = i < 4 ? 255 : 0;
         p.cb.at(8 + i, 7) = cb, p.cr.at(8 + i, 7) = cr;
         if (i >= 0) p.cb.at(7, 8 + i) = cb, p.cr.at(7, 8 + i) = cr;
       }
       c->pos_x = 8, c->pos_y = 8, c->mb_avail = 0x13;
     },
     32,
     [](const uint8_t* pred, const uint8_t*) {
       // For Cb both slopes are (34 * 2550 + 32) >> 6 = 1355 and the base is 16 * 510 = 8160, so
       // the first sample is (8160 - 6 * 1355 + 16) >> 5 = 1 and the last is 594, clipped to 255.
       ASSERT_EQ(pred[0], 1);
       ASSERT_EQ(pred[32 * 7 + 7], 255);
       // Cr has slopes of -1355 and a base of 0: (6 * 1355 + 16) >> 5 = 254 here, and -339,
       // clipped to 0, at the far corner.
       ASSERT_EQ(pred[8], 254);
       ASSERT_EQ(pred[32 * 7 + 15], 0);
     }},
};

class IntraHand : public ::testing::TestWithParam<hand_case> {};

TEST_P(IntraHand, GivesTheWorkedValues) {
  pictures pics;
  ctx_holder ctx;
  for (auto& [level, t] : level_tables()) {
    SCOPED_TRACE(level);
    ctx->rows_y = pics.y.table();
    ctx->rows_cb = pics.cb.table();
    ctx->rows_cr = pics.cr.table();
    ctx->pred = ctx->scratch + 32 * 16;
    // Setup runs anew for each table and supplies the samples, position and availability, so it
    // has to come before the kernel call.
    GetParam().setup(pics, ctx.get());
    reinterpret_cast<h264_intra_pred_fn*>(h264_dsp_slot(&t, GetParam().slot))(ctx.get());
    GetParam().check(ctx->pred, ctx->scratch);
  }
}
INSTANTIATE_TEST_SUITE_P(Cases, IntraHand, ::testing::ValuesIn(kHand),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
