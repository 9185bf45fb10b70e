// Decoder dequantisation and inverse transforms (slots 275-278) against
// their reference versions. Levels are drawn so that every scaled value
// and every transform stage stays inside the range the standard allows;
// rows hold LevelScale values up to the largest a scaling list gives.
#include <cstdlib>

#include "codec/core/slice_parts.h"
#include "codec/dsp/dsp.h"
#include "codec/dsp/tables.h"
#include "tools/checkasm/codec.h"

namespace {

// One record for each version, rec[0] for the reference and rec[1] for the candidate: results are
// compared in the records' coefficient arrays, so the two runs can't share one. The alignment also
// rounds the size up to a multiple of 64, as aligned_alloc wants.
struct alignas(64) record_pair {
  h264_mb_record rec[2];
};

// A level whose scaled value |c E 2^q / 2^shift| stays within `bound`.
int16_t draw_level(int e, int q, int shift, int bound, int pattern) {
  // What a level of 1 scales to, rounded down. With e = 160, q = 0 and shift = 4 it is 10, so a
  // bound of 1500 allows levels up to 150.
  long long unit = (static_cast<long long>(e) << q) >> shift;
  // A small scale can shift down to 0 (e = 10, q = 0, shift = 4); the division is then skipped and
  // the cap of 2047 below decides.
  int cmax = unit ? static_cast<int>(bound / (unit ? unit : 1)) : 32767;
  if (cmax > 2047) cmax = 2047;
  // One step already passes the bound, as with e = 7395, q = 2 and shift = 4 (1848 against 1500),
  // so only a zero level fits.
  if (cmax == 0) return 0;
  int c = pattern == checkasm::kMax         ? cmax
          : pattern == checkasm::kAlternate ? -cmax
                                            : checkasm::rnd_range(-cmax, cmax);
  // Sparse blocks, as real residual is: keep about a third.
  return checkasm::rnd_range(0, 2) ? 0 : static_cast<int16_t>(c);
}

// n tells a 4x4 row (16 entries) from an 8x8 row (64). The kZero pattern still gets a nonzero row,
// so its levels are random within the bound and not all zero.
void fill_row(int16_t* row, int n, int pattern) {
  for (int i = 0; i < n; i++)
    row[i] = static_cast<int16_t>(pattern == checkasm::kMax ? (n == 16 ? 7395 : 14790)
                                  : pattern == checkasm::kZero
                                      ? (n == 16 ? 16 * 10 : 16 * 20)
                                      : checkasm::rnd_range(1 * 10, 255 * (n == 16 ? 25 : 40)));
}

}  // namespace

CHECKASM_FAMILY(idct) {
  const h264_dsp_table& t = checkasm::dsp_table_for_level();
  // The order is that of t.dequant_idct, and the tests on k below rely on it.
  static const char* const names[4] = {"dequant_idct_luma8x8", "dequant_idct_luma4x4",
                                       "dequant_idct_intra16x16", "dequant_idct_chroma"};
  for (int k = 0; k < 4; k++) {
    auto* fn = t.dequant_idct[k];
    auto* ref = checkasm::check_dsp_func(fn, "%s", names[k]);
    if (!ref) continue;
    // Freed only after the timing, because the candidate's context still points into it there.
    auto* recs = static_cast<record_pair*>(aligned_alloc(64, sizeof(record_pair)));
    checkasm::mb_ctx_pair p;
    for (int pattern = 0; pattern < checkasm::kPatterns && !checkasm::failed(); pattern++) {
      for (int run = 0; run < 16 && !checkasm::failed(); run++) {
        p.randomize();
        h264_mb_record& r = recs->rec[0];
        memset(&r, 0, sizeof r);
        // Static because the contexts keep pointers to the rows and the timing runs after this
        // scope has ended.
        alignas(16) static int16_t rows[2][64];
        const bool is8 = k == 0;
        fill_row(rows[0], is8 ? 64 : 16, pattern);
        fill_row(rows[1], 16, pattern);
        int q[3];
        for (int& v : q) v = checkasm::rnd_range(0, k == 3 ? 6 : 8);
        // Coded-block bits; the parsers leave blocks without a bit all zero.
        r.cbf_y = checkasm::rnd() & (k == 2 ? 0x1ffff : 0xffff);
        // Bits 0-3 are Cb's blocks, 4-7 Cr's, 8 and 9 the DC levels of Cb and Cr.
        r.cbf_c = checkasm::rnd() & 0x3ff;
        if (k == 3)
          r.cbf_y = 0;
        else
          r.cbf_c = 0;
        for (int b = 0; b < 16 && k < 3 && !is8; b++) {
          if (!((r.cbf_y >> b) & 1)) continue;
          int16_t* blk = r.coef_y + h264_block_offsets[b];
          for (int i = k == 2 ? 1 : 0; i < 16; i++)  // Intra16x16 blocks: AC levels only
            blk[16 * (i >> 2) + (i & 3)] = draw_level(rows[0][i], q[0], 4, 1500, pattern);
        }
        for (int b = 0; b < 4 && is8; b++) {
          // Any of the four bits gives the 8x8 block levels, so partly set groups are run too.
          if (!((r.cbf_y >> (4 * b)) & 15)) continue;
          int16_t* blk = r.coef_y + h264_block_offsets[16 + b];
          for (int i = 0; i < 64; i++)
            blk[16 * (i >> 3) + (i & 7)] = draw_level(rows[0][i], q[0], 6, 400, pattern);
        }
        // Bit 16 stands for the DC levels, which have their own array and all scale by the row's
        // first entry.
        if (k == 2 && (r.cbf_y & 0x10000))
          for (int i = 0; i < 16; i++) r.dc_y[i] = draw_level(rows[0][0], q[0], 6, 90, pattern);
        if (k == 3) {
          for (int c = 0; c < 2; c++) {
            const int16_t* row = rows[c == 0 ? 0 : 1];
            if (r.cbf_c & (0x100u << c))
              for (int i = 0; i < 4; i++)
                (c ? r.dc_cr : r.dc_cb)[i] = draw_level(row[0], q[1 + c], 5, 400, pattern);
            for (int b = 0; b < 4; b++) {
              if (!((r.cbf_c >> (4 * c + b)) & 1)) continue;
              // Cr's blocks lie 8 columns right of Cb's in the same 16-wide array, so one 16x8
              // comparison covers both.
              int16_t* blk = r.coef_c + 8 * c + h264_block_offsets[20 + b];
              for (int i = 1; i < 16; i++)
                blk[16 * (i >> 2) + (i & 3)] = draw_level(row[i], q[1 + c], 4, 1500, pattern);
            }
          }
        }
        // Copied only once the levels are complete, so that both versions start from equal input.
        recs->rec[1] = r;
        p.setup([&](h264_mb_ctx* c) {
          c->mb_rec = &recs->rec[c == p.ref() ? 0 : 1];
          c->dq_row = rows[0];
          c->dq_row_cr = rows[1];
          c->qp_per_y = q[0];
          c->qp_per_cb = q[1];
          c->qp_per_cr = q[2];
        });
        p.may_write(p.ref()->coef_tmp, sizeof p.ref()->coef_tmp);
        ref(p.ref());
        fn(p.cand());
        const h264_mb_record& a = recs->rec[0];
        const h264_mb_record& b = recs->rec[1];
        bool ok = k == 3 ? checkasm::compare_2d("coef_c", a.coef_c, 16, b.coef_c, 16, 16, 8)
                         : checkasm::compare_2d("coef_y", a.coef_y, 16, b.coef_y, 16, 16, 16);
        if (!ok || !p.untouched()) break;
      }
    }
    checkasm::bench(ref, fn, p.cand());
    free(recs);
  }
  checkasm::report("dequant_idct");
}
