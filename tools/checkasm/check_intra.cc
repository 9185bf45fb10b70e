// Intra prediction (slots 6-32): every kernel over random neighbours at
// every availability pattern, blocks at the picture's edges included.
#include <cstring>

#include "codec/dsp/dsp.h"
#include "codec/dsp/tables.h"
#include "tools/checkasm/codec.h"

namespace {

// k4all is the kernel that predicts all nine 4x4 modes in one call; the others write a single
// block.
enum kind { k16, k8, k4, k4all, kchroma };

// A run of `count` consecutive slots from `first`; names[m] labels slot first + m, so each list
// must follow the slot order.
struct intra_family {
  kind k;
  int first, count;
  const char* prefix;
  const char* const* names;
};

// The 8x8 and 4x4 families share this list. The chroma list below starts with dc where the 16x16
// one starts with v, so those two can't be swapped.
const char* const kModes9[] = {"v", "h", "dc", "ddl", "ddr", "vr", "hd", "vl", "hu"};
const char* const kModes16[] = {"v", "h", "dc", "plane"};
const char* const kModesChroma[] = {"dc", "h", "v", "plane"};
const char* const kAll[] = {"all"};

void check_one(h264_intra_pred_fn* cand, h264_intra_pred_fn* ref, kind k,
               checkasm::ref_picture& pic) {
  checkasm::mb_ctx_pair p;
  const int w = pic.width();
  for (int pattern = 0; pattern < checkasm::kPatterns && !checkasm::failed(); pattern++) {
    pic.fill(pattern);
    // The five bits are split by the masks below: avail = 21 gives mb_avail 0x11 and blk_avail 5.
    for (int avail = 0; avail < 32 && !checkasm::failed(); avail++) {
      p.randomize();
      // A block position: anywhere, also on the picture's edges, where the
      // row tables and side margins give the reads somewhere to land.
      int bx, by;
      if (k == k16 || k == kchroma) {
        int unit = k == k16 ? 16 : 8;
        // Macroblocks are counted in luma samples for chroma as well: 64 x 48 gives 4 x 3, so a
        // chroma block starts at column 24 at most.
        int cols = w / 16, rows = pic.height() / 16;
        bx = unit * checkasm::rnd_range(0, cols - 1);
        by = unit * checkasm::rnd_range(0, rows - 1);
      } else {
        int unit = k == k8 ? 8 : 4;
        bx = unit * checkasm::rnd_range(0, w / unit - 1);
        by = unit * checkasm::rnd_range(0, pic.height() / unit - 1);
      }
      p.setup([&](h264_mb_ctx* c) {
        c->rows_y = pic.rows(0);
        c->rows_cb = pic.rows(1);
        c->rows_cr = pic.rows(2);
        c->pos_x = c->blk_x = static_cast<int16_t>(bx);
        c->pos_y = c->blk_y = static_cast<int16_t>(by);
        c->mb_avail = static_cast<uint32_t>(avail & 0x13);
        c->blk_avail = static_cast<uint32_t>(avail & 0xf);
        // Single blocks go to row 16 of the 32-byte wide scratch area, while the all-modes
        // kernel's output is checked from row 0.
        c->pred = c->scratch + 16 * 32;
      });
      uint8_t* out = k == k4all ? p.ref()->scratch : p.ref()->pred;
      int ow = k == k16 || k == kchroma || k == k4all ? 16 : k == k8 ? 8 : 4;
      // The all-modes output takes 12 rows: eight 4x4 blocks in two rows of four, then the ninth
      // alone at the left of rows 8-11.
      int oh = k == k16 ? 16 : k == k4all ? 12 : k == k4 ? 4 : 8;
      p.canary_2d(out, ow, oh, 32);
      if (k == k4all) {
        // The 12 columns right of the ninth block get canaries but no permission, so they count as
        // out of bounds for the kernel.
        p.may_write_2d(out, 16, 8, 32);
        p.may_write_2d(out + 8 * 32, 4, 4, 32);
      } else {
        p.may_write_2d(out, ow, oh, 32);
      }
      ref(p.ref());
      cand(p.cand());
      bool ok = k == k4all ? p.compare_2d("scratch", out, 16, 8, 32) &&
                                 p.compare_2d("scratch hu", out + 8 * 32, 4, 4, 32)
                           : p.compare_2d("pred", out, ow, oh, 32);
      // The result needs no test here, since both loops stop once checkasm::failed() is set.
      if (ok) p.untouched();
    }
  }
  checkasm::bench(ref, cand, p.cand());
}

}  // namespace

CHECKASM_FAMILY(intra) {
  const h264_dsp_table& t = checkasm::dsp_table_for_level();
  // One picture serves all the families; check_one refills it for each pattern, so nothing carries
  // over between kernels.
  checkasm::ref_picture pic(64, 48);
  const intra_family families[] = {
      {k16, H264_DSP_INTRA16X16, 4, "intra16x16_", kModes16},
      {k8, H264_DSP_INTRA8X8, 9, "intra8x8_", kModes9},
      {k4, H264_DSP_INTRA4X4, 9, "intra4x4_", kModes9},
      {k4all, H264_DSP_INTRA4X4_ALL, 1, "intra4x4_", kAll},
      {kchroma, H264_DSP_INTRA_CHROMA, 4, "intra_chroma_", kModesChroma},
  };
  for (const intra_family& f : families)
    for (int m = 0; m < f.count; m++) {
      auto* cand = reinterpret_cast<h264_intra_pred_fn*>(h264_dsp_slot(&t, f.first + m));
      if (auto* ref = checkasm::check_dsp_func(cand, "%s%s", f.prefix, f.names[m]))
        check_one(cand, ref, f.k, pic);
    }
  checkasm::report("intra");
}
