// Motion compensation: the 112 luma kernels (slots 33-144) and the seven
// chroma kernels (257-263). Each runs on a reference picture filled in every
// pattern, plus a period-3 pattern that drives the centre sum j1 to its
// extremes (475320 and, inverted, -214200), at positions inside the picture,
// straddling each edge and as far outside as the row and column reach allow;
// the prediction lands at every column its width may take in the buffer,
// with 0x99 around it, and Cr sits 8 bytes right of Cb.
#include <cstring>
#include <vector>

#include "codec/dsp/dsp.h"
#include "codec/dsp/mb_ctx.h"
#include "tools/checkasm/codec.h"

namespace {

constexpr int kWidth = 48, kHeight = 32;  // luma; chroma 24 x 16
constexpr int kLumaW[7] = {16, 16, 8, 8, 8, 4, 4};
constexpr int kLumaH[7] = {16, 8, 16, 8, 4, 8, 4};
// Positions are taken in turn across the patterns (the list has 24).
constexpr int kCallsPerPattern = 12;

struct position {
  int x, y;
};

// Positions for a block of w x h samples in a plane of pw x ph that reach
// `reach` samples beyond each edge; lo_x / hi_x and lo_y / hi_y are the
// samples the kernel reads left / right of the block and above / below it.
std::vector<position> positions(int w, int h, int pw, int ph, int reach, int lo_x, int hi_x,
                                int lo_y, int hi_y) {
  const int x_min = -reach + lo_x, x_max = pw + reach - 1 - (w - 1) - hi_x;
  const int y_min = -reach + lo_y, y_max = ph + reach - 1 - (h - 1) - hi_y;
  std::vector<position> v = {
      {3, 5},
      {pw / 2 - w / 2, ph / 2 - h / 2},
      {-1, 0},
      {-w - 3, 2},       // wholly left
      {pw - w + 1, 1},   // straddles the right edge
      {pw + 3, ph - 1},  // wholly right
      {2, -1},           // straddles the top edge
      {1, -h - 3},       // wholly above
      {pw - 1, ph - h + 2},
      {0, ph + 2},  // wholly below
      {x_min, y_min},
      {x_max, y_max},
      {x_min, y_max},
      {x_max, y_min},
      {x_min, 1},
      {x_max, ph / 2},
      {pw / 3, y_min},
      {pw / 4, y_max},
  };
  for (int i = 0; i < 6; i++)
    v.push_back({checkasm::rnd_range(x_min, x_max), checkasm::rnd_range(y_min, y_max)});
  return v;
}

// Each call puts the block at the next column its width may start at in the
// 16 prediction columns, and at the next row it fits.
int pred_offset(int w, int h, int call) {
  const int cols = 16 / w;
  const int col = (call % cols) * w;
  const int row = h < 16 ? (call / cols) % (16 - h + 1) : 0;
  return row * 32 + col;
}

void check_luma(const h264_dsp_table& t) {
  checkasm::ref_picture pic(kWidth, kHeight);
  h264_ref_planes planes = pic.planes();
  checkasm::mb_ctx_pair p;
  for (int slot = 0; slot < 112; slot++) {
    const int s = slot / 16, dx = slot & 3, dy = (slot >> 2) & 3;
    const int w = kLumaW[s], h = kLumaH[s];
    h264_mc_fn* cand = t.mc_luma[slot];
    h264_mc_fn* ref =
        checkasm::check_dsp_func(cand, "%s", h264_dsp_slot_name(H264_DSP_MC_LUMA + slot));
    if (!ref) continue;
    // Filters read two columns left and three right; the wide gathers
    // fetch up to six beyond the block.
    const int lo_x = dx ? 2 : 0, hi_x = dx ? 6 : 0;
    const int lo_y = dy ? 2 : 0, hi_y = dy ? 3 : 0;
    const std::vector<position> where =
        positions(w, h, kWidth, kHeight, 1024, lo_x, hi_x, lo_y, hi_y);
    int call = 0;
    for (int pattern = 0; pattern < checkasm::kMcPatterns; pattern++) {
      checkasm::fill_mc_picture(pic, pattern);
      for (int n = 0; n < kCallsPerPattern; n++) {
        const position pos = where[call % where.size()];
        const int ofs = pred_offset(w, h, call++);
        p.randomize();
        p.setup([&](h264_mb_ctx* c) {
          c->ref = &planes;
          c->col_ofs_y = pic.col_ofs_y();
          c->ref_x = static_cast<int16_t>(pos.x);
          c->ref_y = static_cast<int16_t>(pos.y);
          c->pred = c->scratch + ofs;
        });
        h264_mb_ctx* r = p.ref();
        p.canary_2d(r->pred, w, h, 32);
        p.may_write_2d(r->pred, w, h, 32);
        p.may_write(r->mc_tmp, sizeof r->mc_tmp);
        p.may_write(r->mc_tmp16, sizeof r->mc_tmp16);
        p.may_write(r->mc_tmp2, sizeof r->mc_tmp2);
        ref(p.ref());
        cand(p.cand());
        if (!p.compare_2d("pred", r->pred, w, h, 32) || !p.untouched()) {
          checkasm::fail("%dx%d at ref_x %d, ref_y %d, pattern %d", w, h, pos.x, pos.y, pattern);
          break;
        }
      }
      if (checkasm::failed()) break;
    }
    p.cand()->ref_x = 5;
    p.cand()->ref_y = 7;
    checkasm::bench(ref, cand, p.cand());
  }
  checkasm::report("mc_luma");
}

void check_chroma(const h264_dsp_table& t) {
  static const int kW[7] = {8, 8, 4, 4, 4, 2, 2}, kH[7] = {8, 4, 8, 4, 2, 4, 2};
  checkasm::ref_picture pic(kWidth, kHeight);
  h264_ref_planes planes = pic.planes();
  checkasm::mb_ctx_pair p;
  const int cw = kWidth / 2, ch = kHeight / 2;
  for (int s = 0; s < 7; s++) {
    const int w = kW[s], h = kH[s];
    h264_mc_fn* cand = t.mc_chroma[s];
    h264_mc_fn* ref =
        checkasm::check_dsp_func(cand, "%s", h264_dsp_slot_name(H264_DSP_MC_CHROMA + s));
    if (!ref) continue;
    // The bilinear neighbours reach one column and row further; the 8-wide
    // gather fetches columns ref_x + 8 .. ref_x + 11.
    const int hi_x = w == 8 ? 4 : 1;
    const std::vector<position> where = positions(w, h, cw, ch, 512, 0, hi_x, 0, 1);
    int call = 0;
    for (int pattern = 0; pattern < checkasm::kMcPatterns; pattern++) {
      checkasm::fill_mc_picture(pic, pattern);
      for (int n = 0; n < kCallsPerPattern; n++) {
        const position pos = where[call % where.size()];
        // Every fraction pair in turn (37 is prime to 64), crossing the positions.
        const int frac = (call * 37) % 64;
        const int col = (call % (8 / w)) * w;
        const int row = (call / (8 / w)) % (16 - h + 1);
        call++;
        p.randomize();
        p.setup([&](h264_mb_ctx* c) {
          c->ref = &planes;
          c->col_ofs_c = pic.col_ofs_c();
          c->ref_x = static_cast<int16_t>(pos.x);
          c->ref_y = static_cast<int16_t>(pos.y);
          c->frac_x = static_cast<int16_t>(frac & 7);
          c->frac_y = static_cast<int16_t>(frac >> 3);
          c->pred = c->scratch + row * 32 + col;
        });
        h264_mb_ctx* r = p.ref();
        // Cb at pred, Cr 8 bytes on: canaries from past Cr; the gap between
        // the two must keep its random bytes.
        p.canary_2d(r->pred, 8 + w, h, 32);
        p.may_write_2d(r->pred, w, h, 32);
        p.may_write_2d(r->pred + 8, w, h, 32);
        p.may_write(r->mc_tmp, sizeof r->mc_tmp);
        p.may_write(r->coef_tmp, sizeof r->coef_tmp);
        ref(p.ref());
        cand(p.cand());
        if (!p.compare_2d("cb", r->pred, w, h, 32) || !p.compare_2d("cr", r->pred + 8, w, h, 32) ||
            !p.untouched()) {
          checkasm::fail("%dx%d at ref_x %d, ref_y %d, frac (%d, %d), pattern %d", w, h, pos.x,
                         pos.y, frac & 7, frac >> 3, pattern);
          break;
        }
      }
      if (checkasm::failed()) break;
    }
    p.cand()->ref_x = 5;
    p.cand()->ref_y = 3;
    p.cand()->frac_x = 3;
    p.cand()->frac_y = 5;
    checkasm::bench(ref, cand, p.cand());
  }
  checkasm::report("mc_chroma");
}

}  // namespace

CHECKASM_FAMILY(mc) {
  const h264_dsp_table& t = checkasm::dsp_table_for_level();
  check_luma(t);
  check_chroma(t);
}
