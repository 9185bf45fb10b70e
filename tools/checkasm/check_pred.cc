// Prediction-buffer operations (slots 279-318) against their reference
// versions: every pattern, legal weights of every log2 denominator, picture
// writes into guarded planes at every alignment.
#include <vector>

#include "codec/dsp/dsp.h"
#include "codec/dsp/tables.h"
#include "tools/checkasm/codec.h"

namespace {

// Bytes per prediction row. A row has room for luma or a Cb and Cr pair in bytes 0-15 and for the
// second prediction from byte 16.
constexpr int kPredStride = 32;

// Size of one block. With chroma set it stands for two such blocks in the same rows, Cb at byte 0
// and Cr at byte 8.
struct shape {
  int w, h;
  bool chroma;
};
// In slot order: one index picks the function, its shape and its name in kShapeNames, so the three
// must be reordered together.
const shape kShapes[8] = {{16, 16, false}, {16, 8, false}, {8, 16, false}, {8, 8, false},
                          {8, 8, true},    {8, 4, true},   {4, 8, true},   {4, 4, true}};
const char* const kShapeNames[8] = {"luma_16x16", "luma_16x8",  "luma_8x16",  "luma_8x8",
                                    "chroma_8x8", "chroma_8x4", "chroma_4x8", "chroma_4x4"};
const int kCopy[7][2] = {{16, 16}, {16, 8}, {8, 16}, {8, 8}, {8, 4}, {4, 8}, {4, 4}};

// A slice weight at a random denominator, scaled to 128; extremes now and then.
int16_t draw_weight(int pattern) {
  int log_wd = checkasm::rnd_range(0, 7);
  int w = pattern == checkasm::kMax    ? 127
          : pattern == checkasm::kZero ? -128
                                       : checkasm::rnd_range(-128, 127);
  // Scaling to a denominator of 128 multiplies by 2^(7 - log_wd): weight 127 at log_wd 5 becomes
  // 127 x 4 = 508. The extremes, at log_wd 0, are -16384 and 16256, so the result fits 16 bits. A
  // multiplication also keeps negative weights clear of a left shift.
  return static_cast<int16_t>(w * (1 << (7 - log_wd)));
}
// Follows the pattern as draw_weight does, so the largest weight meets the largest offset and the
// smallest meets the smallest.
int16_t draw_offset(int pattern) {
  return static_cast<int16_t>(pattern == checkasm::kMax    ? 127
                              : pattern == checkasm::kZero ? -128
                                                           : checkasm::rnd_range(-128, 127));
}

// Compares the parts of a block in the prediction rows.
bool compare_block(checkasm::mb_ctx_pair& p, const uint8_t* pred, const shape& s) {
  if (!p.compare_2d("pred", pred, s.w, s.h, kPredStride)) return false;
  return !s.chroma || p.compare_2d("pred (Cr)", pred + 8, s.w, s.h, kPredStride);
}
// Must cover the same blocks as compare_block. For chroma 4 wide that is bytes 0-3 and 8-11; bytes
// 4-7 between them stay protected.
void may_write_block(checkasm::mb_ctx_pair& p, const uint8_t* pred, const shape& s) {
  p.may_write_2d(pred, s.w, s.h, kPredStride);
  if (s.chroma) p.may_write_2d(pred + 8, s.w, s.h, kPredStride);
}

// op 0 average, 1 weight, 2 biweight
void check_combine(int op, const char* prefix, h264_pred_op_fn* const* slots) {
  for (int i = 0; i < 8; i++) {
    auto* fn = slots[i];
    auto* ref = checkasm::check_dsp_func(fn, "%s%s", prefix, kShapeNames[i]);
    if (!ref) continue;
    const shape& s = kShapes[i];
    checkasm::mb_ctx_pair p;
    for (int pattern = 0; pattern < checkasm::kPatterns && !checkasm::failed(); pattern++) {
      for (int run = 0; run < 8 && !checkasm::failed(); run++) {
        p.randomize();
        // A partition's own place (column 0 or 8 for narrow luma parts, any
        // row), the list-1 prediction at byte 16 of the rows.
        int col = s.chroma || s.w == 16 ? 0 : 8 * checkasm::rnd_range(0, 1);
        // The start row is a multiple of 4 that keeps the block within 16 rows: 0 to 12 for height
        // 4, 0, 4 or 8 for height 8, and only 0 for height 16.
        int row = 16 - s.h ? 4 * checkasm::rnd_range(0, (16 - s.h) / 4) : 0;
        p.setup([&](h264_mb_ctx* c) {
          c->pred = c->scratch + row * kPredStride + col;
          c->pred2 = c->scratch + 16;
        });
        uint8_t* pred = p.ref()->pred;
        // A chroma fill spans Cb, the gap and Cr in one go, 8 + 4 = 12 bytes for the narrow
        // shapes.
        p.fill_u8(pred, kPredStride, s.chroma ? 8 + s.w : s.w, s.h, pattern);
        // The second operand starts with the pattern of the first and moves on by one each run, so
        // the runs meet different pairs of patterns.
        p.fill_u8(p.ref()->pred2, kPredStride, 16, 16, (pattern + run) % checkasm::kPatterns);
        int16_t wp[8];
        // Even entries are weights and odd ones offsets, four pairs in all. They are drawn once
        // and copied to both sides, since a second draw would give other values.
        for (int k = 0; k < 8; k++) wp[k] = k & 1 ? draw_offset(pattern) : draw_weight(pattern);
        memcpy(p.ref()->wp, wp, sizeof wp);
        memcpy(p.cand()->wp, wp, sizeof wp);
        // The weights went straight into the contexts, so the snapshot has to follow them;
        // untouched() then judges the calls and not this preparation.
        p.snapshot();
        may_write_block(p, pred, s);
        ref(p.ref());
        fn(p.cand());
        if (!compare_block(p, pred, s) || !p.untouched()) break;
      }
    }
    checkasm::bench(ref, fn, p.cand());
    (void)op;
  }
}

// Copies from pred2 to pred. Only the destination is declared writable, so a changed source counts
// as a failure.
void check_copy(const h264_dsp_table& t) {
  for (int i = 0; i < 7; i++) {
    auto* fn = t.copy_pred[i];
    auto* ref = checkasm::check_dsp_func(fn, "copy_pred_%dx%d", kCopy[i][0], kCopy[i][1]);
    if (!ref) continue;
    checkasm::mb_ctx_pair p;
    for (int pattern = 0; pattern < checkasm::kPatterns && !checkasm::failed(); pattern++) {
      p.randomize();
      // Column 15 plus a width of 16 ends at byte 30, still inside the 32-byte row.
      int src_col = checkasm::rnd_range(0, 15);  // a search window at any column
      p.setup([&](h264_mb_ctx* c) {
        c->pred = c->scratch;
        c->pred2 = &c->me_states[0].win[0].full()[0][0] + src_col;
      });
      p.fill_u8(p.ref()->pred2, kPredStride, kCopy[i][0], kCopy[i][1], pattern);
      p.may_write_2d(p.ref()->pred, kCopy[i][0], kCopy[i][1], kPredStride);
      ref(p.ref());
      fn(p.cand());
      if (!p.compare_2d("pred", p.ref()->pred, kCopy[i][0], kCopy[i][1], kPredStride) ||
          !p.untouched())
        break;
    }
    checkasm::bench(ref, fn, p.cand());
  }
}

void check_diff(const h264_dsp_table& t) {
  static const char* const names[3] = {"luma_16x16", "luma_4x4", "chroma_8x8"};
  // Width and height in residual values. The chroma entry is 16 wide because one call handles the
  // two 8x8 blocks side by side.
  static const int dims[3][2] = {{16, 16}, {4, 4}, {16, 8}};
  for (int i = 0; i < 3; i++) {
    auto* fn = t.diff[i];
    auto* ref = checkasm::check_dsp_func(fn, "diff_%s", names[i]);
    if (!ref) continue;
    checkasm::mb_ctx_pair p;
    for (int pattern = 0; pattern < checkasm::kPatterns && !checkasm::failed(); pattern++) {
      p.randomize();
      int blk = checkasm::rnd_range(0, 15);
      p.setup([&](h264_mb_ctx* c) {
        c->pred = c->scratch;
        // Only the 4x4 function gets a block offset. Its result is still expected at the start of
        // resid_y, whichever block was drawn.
        c->part_ofs = i == 1 ? h264_block_offsets[blk] : 0;
      });
      p.fill_u8(p.ref()->src, 16, 16, 16, pattern);
      // The shift by 3 keeps source and prediction on different patterns; with equal flat ones the
      // difference would be zero throughout.
      p.fill_u8(p.ref()->pred, kPredStride, 16, 16, (pattern + 3) % checkasm::kPatterns);
      // This call counts bytes and the comparison below 16-bit values: a 4x4 block is 8 bytes wide
      // with a stride of 32 here, and 4 values wide with a stride of 16 there.
      p.may_write_2d(p.ref()->resid_y, dims[i][0] * 2, dims[i][1], 32);
      ref(p.ref());
      fn(p.cand());
      if (!p.compare_2d("resid_y", p.ref()->resid_y, dims[i][0], dims[i][1], 16) || !p.untouched())
        break;
    }
    checkasm::bench(ref, fn, p.cand());
  }
}

// A guarded plane per reference and candidate, with row tables.
struct plane_pair {
  static constexpr int kW = 48, kH = 40;
  checkasm::guarded_buf buf[2] = {checkasm::guarded_buf(kW, kH, 64),
                                  checkasm::guarded_buf(kW, kH, 64)};
  std::vector<uint8_t*> rows[2];
  plane_pair() {
    for (int i = 0; i < 2; i++)
      for (int y = 0; y < kH; y++) rows[i].push_back(buf[i].row(y));
  }
  // Both copies start from the same random samples, so a difference after the calls comes from the
  // functions.
  void fill() {
    checkasm::fill_u8(buf[0].data(), buf[0].stride(), kW, kH, checkasm::kRandom);
    buf[1].copy_from(buf[0]);
  }
  // Compares the whole 48x40 plane and not just the block, so a stray write by one side shows up
  // as a mismatch. The canaries catch writes beyond the plane.
  bool same(const char* what) {
    return checkasm::compare_2d(what, buf[0].data(), buf[0].stride(), buf[1].data(),
                                buf[1].stride(), kW, kH) &&
           buf[0].canaries_ok(what) && buf[1].canaries_ok(what);
  }
};

// Slots 313-318: each writes into picture rows at pos or blk.
void check_store(const h264_dsp_table& t) {
  struct entry {
    h264_pred_op_fn* fn;
    const char* name;
    int n;
    bool chroma, resid, blk;
  };
  const entry entries[6] = {
      {t.recon[0], "recon_luma_16x16", 16, false, true, false},
      {t.recon[1], "recon_luma_8x8", 8, false, true, true},
      {t.recon[2], "recon_luma_4x4", 4, false, true, true},
      {t.recon[3], "recon_chroma_8x8", 8, true, true, false},
      {t.put_pred[0], "put_pred_luma_16x16", 16, false, false, false},
      {t.put_pred[1], "put_pred_chroma_8x8", 8, true, false, false},
  };
  for (const entry& e : entries) {
    auto* ref = checkasm::check_dsp_func(e.fn, "%s", e.name);
    if (!ref) continue;
    checkasm::mb_ctx_pair p;
    // Declared outside the loops because the row tables set in the last run still point into these
    // planes when the function is timed.
    plane_pair planes[3];
    for (int pattern = 0; pattern < checkasm::kPatterns && !checkasm::failed(); pattern++) {
      for (int run = 0; run < 4 && !checkasm::failed(); run++) {
        p.randomize();
        for (auto& pl : planes) pl.fill();
        // The range ends where the block touches the right edge: 0 to 32 for a block of 16, odd
        // columns included.
        int x = checkasm::rnd_range(0, plane_pair::kW - e.n);
        int y = checkasm::rnd_range(0, plane_pair::kH - e.n);
        // Residual in the coefficient image or at a block inside it.
        int blk = e.n == 4                ? h264_block_offsets[checkasm::rnd_range(0, 15)]
                  : e.n == 8 && !e.chroma ? h264_block_offsets[16 + checkasm::rnd_range(0, 3)]
                                          : 0;
        int pred_row = checkasm::rnd_range(0, 3) * 4;
        // Counts the calls of the setup function, one per context, so that each context writes
        // into its own copy of the planes. Sharing one copy would hide any difference.
        int side = 0;
        p.setup([&](h264_mb_ctx* c) {
          c->rows_y = planes[0].rows[side].data();
          c->rows_cb = planes[1].rows[side].data();
          c->rows_cr = planes[2].rows[side].data();
          // Has to equal the stride the planes were built with, so that stepping by stride and
          // using the row tables reach the same samples.
          c->stride_y = c->stride_c = 64;
          // Both pairs of coordinates get the same place, so the check holds whichever pair a
          // function reads.
          c->pos_x = c->blk_x = static_cast<int16_t>(x);
          c->pos_y = c->blk_y = static_cast<int16_t>(y);
          c->pred = c->scratch + pred_row * kPredStride;
          c->resid = c->coef_tmp + blk;
          side++;
        });
        p.fill_u8(p.ref()->pred, kPredStride, 16, e.n, pattern);
        // The two alternating patterns stretch the residual to the 16-bit limits, where sums with
        // the prediction must saturate alike; the others stay within -512 to 511. The range
        // follows pattern alone, while the residual's own pattern also moves with run.
        bool wide = pattern == checkasm::kAlternate || pattern == checkasm::kRowsAlternate;
        p.fill_s16(p.ref()->coef_tmp, 16, 16, 16, (pattern + run) % checkasm::kPatterns,
                   wide ? -32768 : -512, wide ? 32767 : 511);
        ref(p.ref());
        e.fn(p.cand());
        // All three planes are compared for every entry, so a luma function that writes into
        // chroma fails too.
        if (!planes[0].same("luma plane") || !planes[1].same("Cb plane") ||
            !planes[2].same("Cr plane") || !p.untouched())
          break;
      }
    }
    checkasm::bench(ref, e.fn, p.cand());
  }
}

}  // namespace

// The combining functions are reported as one group; copy, difference and picture writes follow as
// a second.
CHECKASM_FAMILY(pred) {
  const h264_dsp_table& t = checkasm::dsp_table_for_level();
  check_combine(0, "avg_", t.avg);
  check_combine(1, "weight_", t.weight);
  check_combine(2, "biweight_", t.biweight);
  checkasm::report("avg/weight");
  check_copy(t);
  check_diff(t);
  check_store(t);
  checkasm::report("copy/diff/recon");
}
