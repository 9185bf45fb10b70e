// Checker helpers for the codec's kernels: the work-context form (slots 4-359
// take one h264_mb_ctx) and reference pictures read through clamping row
// tables and column offsets.
//
// A family that tests an h264_mb_ctx kernel:
//
//   checkasm::mb_ctx_pair p;            // two contexts, 0x99 around each
//   p.randomize();                      // same random bytes in both
//   p.setup([&](h264_mb_ctx* c) {       // runs on both: pointers into each own
//     c->pred = c->scratch;  c->pred2 = c->scratch + 16;
//   });                                 // then snapshots both
//   p.fill_u8(p.ref()->pred2, 32, 16, 16, pattern);   // same input in both
//   p.canary_2d(p.ref()->pred, 16, 16, 32);            // 0x99 around the output
//   p.may_write(p.ref()->mc_tmp, sizeof p.ref()->mc_tmp);   // temporaries
//   ref(p.ref());  cand(p.cand());
//   p.compare_2d("pred", p.ref()->pred, 16, 16, 32);   // the defined output
//   p.untouched();   // nothing else changed, in either context, margins intact
//
// Regions are named by pointers into the reference context; the same
// offsets are used in the candidate's.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "codec/dsp/dsp.h"
#include "codec/dsp/mb_ctx.h"
#include "tools/checkasm/checkasm.h"

namespace checkasm {

class mb_ctx_pair {
 public:
  mb_ctx_pair();
  mb_ctx_pair(const mb_ctx_pair&) = delete;
  mb_ctx_pair& operator=(const mb_ctx_pair&) = delete;

  h264_mb_ctx* ref() { return ctx_[0]; }
  h264_mb_ctx* cand() { return ctx_[1]; }

  // Both contexts get the same random bytes; clears the write marks.
  void randomize();
  // Runs f on both contexts, then snapshots them.
  template <class F>
  void setup(F f) {
    f(ctx_[0]);
    f(ctx_[1]);
    snapshot();
  }
  void snapshot();

  // Fills an input area of the reference context in a pattern and mirrors it
  // into the candidate's (then snapshots both).
  void fill_u8(uint8_t* p, ptrdiff_t stride, int width, int height, int pattern, int lo = 0,
               int hi = 255);
  void fill_s16(int16_t* p, ptrdiff_t stride, int width, int height, int pattern, int lo, int hi);

  // Puts 0x99 canaries around a declared output in both contexts: the rest
  // of each of its rows up to the stride (after `pad_right` bytes a version
  // may write) and `rows_around` whole rows above and below, as far as they
  // lie inside the context; then snapshots. Call after the inputs are filled
  // (a canary must not cover an input) and mark the output with may_write_2d.
  void canary_2d(const uint8_t* p, int width, int height, ptrdiff_t stride, int pad_right = 0,
                 int rows_around = 1);

  // Marks bytes that a kernel may write (outputs and temporaries).
  void may_write(const void* p, size_t n);
  void may_write_2d(const void* p, int width, int height, ptrdiff_t stride);

  // Compares the kernel's defined output at the same place of both contexts.
  bool compare_2d(const char* what, const uint8_t* p, int width, int height, ptrdiff_t stride);
  bool compare_2d(const char* what, const int16_t* p, int width, int height, ptrdiff_t stride);
  bool compare(const char* what, const void* p, size_t n);

  // True when, in both contexts, every byte not marked writable equals its
  // snapshot and the 0x99 margins are intact; else records a failure naming
  // the field.
  bool untouched();

  // The place in the candidate's context of a pointer into the reference's.
  template <class T>
  T* in_cand(T* p_in_ref) const {
    return reinterpret_cast<T*>(reinterpret_cast<uintptr_t>(p_in_ref) - base(0) + base(1));
  }

 private:
  uintptr_t base(int i) const { return reinterpret_cast<uintptr_t>(ctx_[i]); }
  size_t offset_of(const void* p) const;
  guarded_buf buf_[2];
  h264_mb_ctx* ctx_[2];
  std::vector<uint8_t> saved_[2];
  std::vector<uint8_t> writable_;
};

// Name of the context field at a byte offset (for failure messages).
const char* mb_ctx_field_name(size_t offset);

// A reference picture as the codec reads it: three planes with 16-sample
// (chroma 8-sample) side margins that repeat the edge samples, row tables
// that reach 1024 rows (chroma 512) beyond the top and bottom and repeat the
// edge rows, and column offset tables over -1024 .. width + 1023 that clamp
// x into -16 .. width (chroma -8 .. width), so that 16 (8) bytes read from a
// row pointer plus the offset of column x are the edge-clamped samples from
// column x on.
class ref_picture {
 public:
  // width and height in luma samples, both even.
  ref_picture(int width, int height);
  ref_picture(const ref_picture&) = delete;
  ref_picture& operator=(const ref_picture&) = delete;

  // Fills the three planes in a pattern (checkasm::pattern) and extends the
  // margins. Draws from rnd().
  void fill(int pattern);
  // Re-extends the side margins after a caller changed the samples.
  void extend_margins();

  int width() const { return width_; }
  int height() const { return height_; }
  // plane 0 luma, 1 Cb, 2 Cr
  uint8_t* sample(int plane, int x, int y);
  uint8_t** rows(int plane) { return rows_[plane].data() + extra_rows(plane); }
  const int16_t* col_ofs_y() const { return col_y_.data() + 1024; }
  const int16_t* col_ofs_c() const { return col_c_.data() + 512; }
  ptrdiff_t stride(int plane) const { return plane ? stride_c_ : stride_y_; }
  // An h264_ref_planes entry for this picture (weights left at zero).
  h264_ref_planes planes();

  // The sample at (x, y) clamped into the picture: what every read must give.
  uint8_t clamped(int plane, int x, int y) const;

 private:
  int extra_rows(int plane) const { return plane ? 512 : 1024; }
  int width_, height_;
  ptrdiff_t stride_y_, stride_c_;
  std::vector<uint8_t> store_[3];
  uint8_t* origin_[3];
  std::vector<uint8_t*> rows_[3];
  std::vector<int16_t> col_y_, col_c_;
};

// Patterns of the reference pictures of the motion families: the checker
// patterns, then two centre patterns that drive the centre sum j1 of luma
// interpolation to its extremes (475320 and, inverted, -214200).
constexpr int kMcPatterns = kPatterns + 2;
// Fills the picture in one of them and extends the margins.
void fill_mc_picture(ref_picture& pic, int pattern);

// check_func for an entry of the codec's kernel table: a slot that still
// holds its placeholder (its kernel comes with a later change) is skipped
// instead of called.
template <class R, class... A>
inline auto check_dsp_func(R (*entry)(A...), const char* fmt, ...) -> R (*)(A...) {
  if (h264_dsp_is_placeholder(reinterpret_cast<const void*>(entry), nullptr, nullptr))
    return nullptr;
  char name[128];
  va_list ap;
  va_start(ap, fmt);
  vsnprintf(name, sizeof name, fmt, ap);
  va_end(ap);
  return check_func(entry, "%s", name);
}

// The codec's kernel table as built for the level being checked
// (h264_dsp_build with cpu_flags()).
const h264_dsp_table& dsp_table_for_level();

// Tests of the checker change the table it sees (nullptr: none).
using dsp_patch_fn = void(h264_dsp_table* table, uint32_t flags);
void set_dsp_table_patch(dsp_patch_fn* patch);

// After the families of each level a coverage check runs: every entry of the
// level's table that is not a placeholder must have been tested by some
// family, so a kernel cannot land in the table without its check.

}  // namespace checkasm
