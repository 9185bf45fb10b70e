// Input copy, edge extension and source load (slots 0-5).
#include <vela/vela.h>

#include <algorithm>

#include "codec/core/frame_store.h"
#include "codec/core/picture.h"
#include "codec/dsp/dsp.h"
#include "tools/checkasm/codec.h"
#include "tools/checkasm/frame.h"

namespace {

// One layout of coded frame and input buffer. The coded size counts macroblocks of 16x16 luma
// samples, so mb_w 11 means 176 columns, and a smaller input leaves coded columns or rows without
// samples of their own.
struct input_case {
  int mb_w, mb_h;     // coded frame
  int width, height;  // input buffer
  int y_stride, uv_stride;
  int crop[4];  // left, top, right, bottom
};

// Visible widths on and off the 16 (chroma 8) grid, crops, odd visible
// heights, inputs smaller than the coded frame, odd strides.
const input_case kInputs[] = {
    {11, 9, 170, 140, 170, 85, {0, 0, 0, 0}}, {11, 9, 180, 148, 181, 93, {2, 2, 2, 2}},
    {4, 9, 64, 144, 64, 32, {0, 0, 0, 1}},    {6, 5, 64, 48, 77, 39, {0, 0, 0, 0}},
    {5, 4, 78, 64, 79, 41, {0, 0, 0, 2}},     {4, 4, 64, 64, 64, 32, {3, 1, 5, 3}},
};

// Copies one input into both frames of a pair, the reference into job 0 and the tested function
// into job 1. Index 0 covers plane 0, index 1 covers planes 1 and 2.
void check_copy_input(const h264_dsp_table& t) {
  static const char* const kNames[2] = {"copy_input_luma", "copy_input_chroma"};
  for (int k = 0; k < 2; k++) {
    auto* ref = checkasm::check_dsp_func(t.copy_input[k], "%s", kNames[k]);
    if (!ref) continue;
    for (const input_case& c : kInputs) {
      checkasm::frame_pair f(c.mb_w, c.mb_h);
      checkasm::input_frame in(c.width, c.height, c.y_stride, c.uv_stride);
      if (!f.ok() || !in.data()) {
        checkasm::fail("cannot build a %dx%d frame", c.width, c.height);
        break;
      }
      for (int pattern = 0; pattern < checkasm::kPatterns && !checkasm::failed(); pattern++) {
        auto* info = static_cast<vela_frame_info*>(in.data()->info);
        in.fill(pattern);
        info->crop_left = c.crop[0];
        info->crop_top = c.crop[1];
        info->crop_right = c.crop[2];
        info->crop_bottom = c.crop[3];
        in.fill(pattern);  // snapshot with the crops
        f.fill(checkasm::kRandom);
        int w = c.width - c.crop[0] - c.crop[2];
        for (int p = k; p < (k ? 3 : 1); p++) {
          int unit = p ? 8 : 16;
          // The writable width is the visible width rounded up to a whole macroblock, but no more
          // than the coded plane. The last case has 64 - 3 - 5 = 56 visible columns, which gives
          // 64 for luma and, from 28, 32 for chroma. A 64-wide input in the 96-wide frame must
          // leave luma columns 64 to 95 alone.
          int pw = std::min(((p ? w >> 1 : w) + unit - 1) / unit * unit, f.width(p));
          // All coded rows are writable, also those below the input: 48 lines in a frame five
          // macroblocks high leave 32 more.
          f.may_write(p, 0, 0, pw, f.height(p));
        }
        ref(in.data(), f.job(0));
        t.copy_input[k](in.data(), f.job(1));
        bool ok = true;
        for (int p = k; ok && p < (k ? 3 : 1); p++)
          ok = f.compare(p ? "chroma" : "luma", p, 0, 0, f.width(p), f.height(p));
        // Runs only on matching planes: first the writes outside the declared area, then whether
        // either call changed the input they share.
        if (ok && f.untouched()) in.unchanged();
      }
      if (checkasm::failed()) break;
    }
    // Timing has a frame of its own, 176x144 with a 170x140 input, so the input ends inside the
    // last macroblock column and row.
    checkasm::frame_pair f(11, 9);
    checkasm::input_frame in(170, 140, 176, 96);
    if (f.ok() && in.data()) {
      in.fill(checkasm::kRandom);
      checkasm::bench(ref, t.copy_input[k], in.data(), f.job(1));
    }
  }
}

// Only the pads left and right of the picture's own rows are declared writable. The samples
// between them and, for a field, the rows of the other parity must survive the call.
void check_pad_ref(const h264_dsp_table& t) {
  static const char* const kNames[2] = {"pad_ref_luma", "pad_ref_chroma"};
  // Frame, top field, bottom field.
  static const uint32_t kFlags[3] = {H264_PIC_FRAME, H264_PIC_FIELD,
                                     H264_PIC_FIELD | H264_PIC_BOTTOM};
  for (int k = 0; k < 2; k++) {
    auto* ref = checkasm::check_dsp_func(t.pad_ref[k], "%s", kNames[k]);
    if (!ref) continue;
    checkasm::frame_pair f(11, 9);
    if (!f.ok()) {
      checkasm::fail("cannot build a frame");
      continue;
    }
    for (uint32_t flags : kFlags)
      for (int pattern = 0; pattern < checkasm::kPatterns && !checkasm::failed(); pattern++) {
        f.fill(pattern);
        for (int p = k; p < (k ? 3 : 1); p++) {
          int m = p ? 8 : 16;
          // A frame pads rows 0, 1, 2 and on, a top field 0, 2, 4, a bottom field 1, 3, 5.
          int first = (flags & H264_PIC_BOTTOM) ? 1 : 0, step = (flags & H264_PIC_FIELD) ? 2 : 1;
          for (int y = first; y < f.height(p); y += step) {
            f.may_write(p, -m, y, 0, y + 1);
            f.may_write(p, f.width(p), y, f.width(p) + m, y + 1);
          }
        }
        // Both pictures need the same flags, or the two functions would pad different rows.
        for (int i = 0; i < 2; i++) f.pic(i)->flags = flags;
        ref(f.pic(0));
        t.pad_ref[k](f.pic(1));
        bool ok = true;
        for (int p = k; ok && p < (k ? 3 : 1); p++) {
          int m = p ? 8 : 16;
          ok = f.compare("plane", p, -m, 0, f.width(p) + m, f.height(p));
        }
        if (ok) f.untouched();
      }
    // The picture still has the flags of the last run, so this times a bottom field, half the rows
    // of a frame.
    checkasm::bench(ref, t.pad_ref[k], f.pic(1));
  }
}

void check_load_src(const h264_dsp_table& t) {
  static const char* const kNames[2] = {"load_src_luma", "load_src_chroma"};
  checkasm::ref_picture pic(64, 48);
  for (int k = 0; k < 2; k++) {
    auto* ref = checkasm::check_dsp_func(t.load_src[k], "%s", kNames[k]);
    if (!ref) continue;
    checkasm::mb_ctx_pair p;
    for (int pattern = 0; pattern < checkasm::kPatterns && !checkasm::failed(); pattern++)
      for (int mb = 0; mb < 12 && !checkasm::failed(); mb++) {
        pic.fill(pattern);
        p.randomize();
        // The 64x48 picture holds 4 x 3 macroblocks. Number 7 is column 3, row 1: luma position
        // (48, 16), chroma (24, 8).
        int mx = mb % 4, my = mb / 4;
        p.setup([&](h264_mb_ctx* c) {
          c->rows_y = pic.rows(0);
          c->rows_cb = pic.rows(1);
          c->rows_cr = pic.rows(2);
          c->pos_x = static_cast<int16_t>(k ? 8 * mx : 16 * mx);
          c->pos_y = static_cast<int16_t>(k ? 8 * my : 16 * my);
        });
        // A chroma load leaves rows 8-15 of src as they were.
        p.may_write(p.ref()->src, k ? 128 : 256);
        ref(p.ref());
        t.load_src[k](p.cand());
        // All 256 bytes are compared for chroma too, although only the first 128 may change.
        if (p.compare("src", p.ref()->src, 256)) p.untouched();
      }
    checkasm::bench(ref, t.load_src[k], p.cand());
  }
}

}  // namespace

CHECKASM_FAMILY(picture) {
  const h264_dsp_table& t = checkasm::dsp_table_for_level();
  check_copy_input(t);
  check_pad_ref(t);
  check_load_src(t);
  checkasm::report("picture");
}
