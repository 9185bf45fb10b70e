/*
 * Keeps a reference and a candidate copy of one h264_mb_ctx, so that two versions of a kernel run
 * on equal input and stray writes show up. Inputs are filled in the reference, mirrored to the
 * same offset in the candidate and snapshotted; canaries and write marks follow, the kernels run,
 * and untouched() holds both contexts against their snapshots. The rest builds reference pictures
 * whose margins, row tables and column offsets turn reads outside the picture into edge samples,
 * and hands out the kernel table. A method that changes context bytes must end in a snapshot, or
 * untouched() blames the kernel.
 */
#include "tools/checkasm/codec.h"

#include <algorithm>
#include <cstring>

#include "codec/core/codec_kernels.h"

namespace checkasm {

// ------------------------------------------------------------ context pair
mb_ctx_pair::mb_ctx_pair()
    : buf_{guarded_buf(sizeof(h264_mb_ctx), 1, sizeof(h264_mb_ctx)),
           guarded_buf(sizeof(h264_mb_ctx), 1, sizeof(h264_mb_ctx))} {
  // The saved copies and the marks start as zeros, not as a copy of the contexts, so randomize()
  // or setup() has to run before untouched() means anything.
  for (int i = 0; i < 2; i++) {
    ctx_[i] = reinterpret_cast<h264_mb_ctx*>(buf_[i].data());
    saved_[i].resize(sizeof(h264_mb_ctx));
  }
  writable_.assign(sizeof(h264_mb_ctx), 0);
}

// Pointer fields get random bytes too, so setup() must point them somewhere before a kernel
// follows them. The marks are cleared here, so may_write() calls belong after this one.
void mb_ctx_pair::randomize() {
  fill_random_bytes(ctx_[0], sizeof(h264_mb_ctx));
  memcpy(ctx_[1], ctx_[0], sizeof(h264_mb_ctx));
  std::fill(writable_.begin(), writable_.end(), 0);
  snapshot();
}

// Each context needs its own saved copy: after setup() their pointer fields differ, as each points
// into its own context.
void mb_ctx_pair::snapshot() {
  for (int i = 0; i < 2; i++) memcpy(saved_[i].data(), ctx_[i], sizeof(h264_mb_ctx));
}

void mb_ctx_pair::fill_u8(uint8_t* p, ptrdiff_t stride, int width, int height, int pattern, int lo,
                          int hi) {
  checkasm::fill_u8(p, stride, width, height, pattern, lo, hi);
  // Copies only `width` bytes of each row, so whatever lies between the rows, another field's
  // input for instance, keeps its value in the candidate.
  for (int y = 0; y < height; y++) memcpy(in_cand(p + y * stride), p + y * stride, width);
  snapshot();
}

void mb_ctx_pair::fill_s16(int16_t* p, ptrdiff_t stride, int width, int height, int pattern, int lo,
                           int hi) {
  checkasm::fill_s16(p, stride, width, height, pattern, lo, hi);
  // The stride counts int16_t elements here, as it is added to an int16_t pointer, while memcpy
  // takes bytes: a width of 16 copies 32 bytes a row.
  for (int y = 0; y < height; y++)
    memcpy(in_cand(p + y * stride), p + y * stride, width * sizeof(int16_t));
  snapshot();
}

// A pointer below the context wraps to a huge value: may_write() drops it as out of range, and
// canary_2d() turns it back into a negative offset that it can clip.
size_t mb_ctx_pair::offset_of(const void* p) const {
  return reinterpret_cast<uintptr_t>(p) - base(0);
}

void mb_ctx_pair::canary_2d(const uint8_t* p, int width, int height, ptrdiff_t stride,
                            int pad_right, int rows_around) {
  // Writes canaries over [o, o + n), clipped to the context. For an output at offset 16 with
  // stride 32, the row above starts at -16, and only bytes 0 to 15 are set.
  auto put = [&](ptrdiff_t o, size_t n) {
    ptrdiff_t start = std::max<ptrdiff_t>(o, 0);
    ptrdiff_t end = std::min<ptrdiff_t>(o + static_cast<ptrdiff_t>(n), sizeof(h264_mb_ctx));
    if (end <= start) return;
    for (int i = 0; i < 2; i++)
      memset(reinterpret_cast<uint8_t*>(ctx_[i]) + start, kCanary, end - start);
  };
  ptrdiff_t o = static_cast<ptrdiff_t>(offset_of(p));
  int skip = width + pad_right;
  // With width 16, stride 32 and no padding, each output row gets canaries in its bytes 16 to 31,
  // and the rows above and below get all 32. A row whose width and padding fill the stride gets
  // none.
  for (int y = -rows_around; y < height + rows_around; y++) {
    if (y < 0 || y >= height)
      put(o + y * stride, stride);
    else if (skip < stride)
      put(o + y * stride + skip, stride - skip);
  }
  snapshot();
}

void mb_ctx_pair::may_write(const void* p, size_t n) {
  size_t o = offset_of(p);
  if (o >= sizeof(h264_mb_ctx)) return;
  // Shortens the range instead of testing o + n, which could overflow; the check above keeps the
  // subtraction from wrapping.
  n = std::min(n, sizeof(h264_mb_ctx) - o);
  memset(writable_.data() + o, 1, n);
}

// Width and stride are in bytes whatever the element type, so a 16-bit output needs both doubled.
void mb_ctx_pair::may_write_2d(const void* p, int width, int height, ptrdiff_t stride) {
  for (int y = 0; y < height; y++) may_write(static_cast<const uint8_t*>(p) + y * stride, width);
}

bool mb_ctx_pair::compare_2d(const char* what, const uint8_t* p, int width, int height,
                             ptrdiff_t stride) {
  return checkasm::compare_2d(what, p, stride, in_cand(p), stride, width, height);
}

bool mb_ctx_pair::compare_2d(const char* what, const int16_t* p, int width, int height,
                             ptrdiff_t stride) {
  return checkasm::compare_2d(what, p, stride, in_cand(p), stride, width, height);
}

bool mb_ctx_pair::compare(const char* what, const void* p, size_t n) {
  return compare_bytes(what, p, in_cand(p), n);
}

// Stops at the first changed byte, so one stray write gives one message and not one for each byte;
// the candidate is looked at only when the reference passed.
bool mb_ctx_pair::untouched() {
  static const char* const who[2] = {"reference", "new"};
  bool ok = true;
  for (int i = 0; i < 2 && ok; i++) {
    const auto* now = reinterpret_cast<const uint8_t*>(ctx_[i]);
    for (size_t o = 0; o < sizeof(h264_mb_ctx); o++) {
      if (!writable_[o] && now[o] != saved_[i][o]) {
        ok = fail("%s version changed context byte %zu (%s) that it may not write", who[i], o,
                  mb_ctx_field_name(o));
        break;
      }
    }
    // The margins outside the context are checked last, as the byte loop above sees only the
    // context itself.
    if (ok) ok = buf_[i].canaries_ok(i ? "context (new)" : "context (reference)");
  }
  return ok;
}

const char* mb_ctx_field_name(size_t o) {
  struct field {
    size_t offset, size;
    const char* name;
  };
// Takes offset, size and name from the field itself, so a reordered or resized field needs no
// change here. A new field has to be listed, or its bytes are reported as padding.
#define F(f) \
  { offsetof(h264_mb_ctx, f), sizeof(h264_mb_ctx::f), #f }
  static const field fields[] = {
      F(pic),
      F(pic_flags),
      F(dequant_tables),
      F(col_ofs_y),
      F(col_ofs_c),
      F(filter_offset_a),
      F(filter_offset_b),
      F(chroma_qp_offset),
      F(chroma_qp_offset2),
      F(num_ref),
      F(inter_intra_mode),
      F(rows_y),
      F(rows_cb),
      F(rows_cr),
      F(stride_y),
      F(stride_c),
      F(ref_table),
      F(mb_rec),
      F(mb_cache),
      F(mb_info),
      F(entropy),
      F(qp_per_y),
      F(qp_per_cb),
      F(qp_per_cr),
      F(blk_idx),
      F(pos_x),
      F(pos_y),
      F(blk_x),
      F(blk_y),
      F(mb_avail),
      F(blk_avail),
      F(resid),
      F(ref),
      F(pred),
      F(pred2),
      F(wp),
      F(dblock_qp),
      F(dblock_index),
      F(qp_sum),
      F(ref_x),
      F(ref_y),
      F(frac_x),
      F(frac_y),
      F(edge),
      F(edge_cr),
      F(index_a),
      F(index_b),
      F(index_a_cr),
      F(index_b_cr),
      F(bs),
      F(scratch_pred),
      F(mc_tmp),
      F(mc_tmp16),
      F(mc_tmp2),
      F(scratch),
      F(enc_params),
      F(enc_analysis),
      F(direct_mv_l0),
      F(direct_mv_l1),
      F(direct_ref_l0),
      F(direct_ref_l1),
      F(direct_flags),
      F(quad_cost),
      F(quad_costs),
      F(part_ofs),
      F(me_cache),
      F(mvcost_centre),
      F(mvcost_x),
      F(mvcost_y),
      F(zero_thr),
      F(cand_mv),
      F(best_cost),
      F(best_mv_cost),
      F(best_mv),
      F(src),
      F(resid_y),
      F(me_states),
      F(coef_tmp),
  };
#undef F
  for (const field& f : fields)
    if (o >= f.offset && o < f.offset + f.size) return f.name;
  return "padding";
}

// ------------------------------------------------------------ reference picture
namespace {
// Equal to the bytes read at one column offset (16 luma, 8 chroma), so a read that starts at
// -margin or at the width stays within repeated samples.
constexpr int kMarginY = 16, kMarginC = 8;
// Rows above and below the plane: the row tables repeat the edge rows there.
}  // namespace

ref_picture::ref_picture(int width, int height) : width_(width), height_(height) {
  // Strides are multiples of 16 past both margins, so every row starts
  // 16-byte aligned once the origin is.
  stride_y_ = (width + 2 * kMarginY + 15) & ~15;
  // For a width of 64, luma gives (64 + 32 + 15) & ~15 = 96 and chroma (32 + 16 + 15) & ~15 = 48.
  stride_c_ = (width / 2 + 2 * kMarginC + 15) & ~15;
  for (int p = 0; p < 3; p++) {
    ptrdiff_t stride = p ? stride_c_ : stride_y_;
    int h = p ? height / 2 : height;
    int margin = p ? kMarginC : kMarginY;
    // The spare 64 bytes and the extra row leave room for moving the origin right by the margin
    // and up to 15 bytes of alignment.
    store_[p].assign(static_cast<size_t>(stride) * h + 64 + stride, 0);
    // The margin is added before rounding up, so the left margin of row 0 still lies inside the
    // store.
    uintptr_t base = reinterpret_cast<uintptr_t>(store_[p].data()) + margin;
    // Column 0 on a 16-byte boundary.
    origin_[p] = reinterpret_cast<uint8_t*>(((base + 15) & ~uintptr_t{15}));
    int extra = extra_rows(p);
    rows_[p].resize(h + 2 * extra);
    // Rows outside the plane share the pointer of the nearest edge row: row -5 is row 0, row h + 3
    // is row h - 1. The pointers stay valid because the store is never resized after this.
    for (int r = -extra; r < h + extra; r++)
      rows_[p][r + extra] = origin_[p] + std::clamp(r, 0, h - 1) * stride;
  }
  col_y_.resize(width + 2 * 1024);
  // For a width of 64, column 100 becomes 64, and 16 bytes from there are all copies of sample 63;
  // column -40 becomes -16, and its 16 bytes are all copies of sample 0.
  for (int x = -1024; x < width + 1024; x++)
    col_y_[x + 1024] = static_cast<int16_t>(std::clamp(x, -kMarginY, width));
  int wc = width / 2;
  col_c_.resize(wc + 2 * 512);
  for (int x = -512; x < wc + 512; x++)
    col_c_[x + 512] = static_cast<int16_t>(std::clamp(x, -kMarginC, wc));
}

uint8_t* ref_picture::sample(int plane, int x, int y) {
  return origin_[plane] + y * stride(plane) + x;
}

void ref_picture::fill(int pattern) {
  for (int p = 0; p < 3; p++) {
    int w = p ? width_ / 2 : width_, h = p ? height_ / 2 : height_;
    fill_u8(origin_[p], stride(p), w, h, pattern);
  }
  extend_margins();
}

// Only the sides need copies, since the row tables already repeat the top and bottom rows. Kernels
// read stale edges if samples change without a call to this.
void ref_picture::extend_margins() {
  for (int p = 0; p < 3; p++) {
    int w = p ? width_ / 2 : width_, h = p ? height_ / 2 : height_;
    int m = p ? kMarginC : kMarginY;
    for (int y = 0; y < h; y++) {
      uint8_t* row = origin_[p] + y * stride(p);
      memset(row - m, row[0], m);
      memset(row + w, row[w - 1], m);
    }
  }
}

// Works from the coordinates alone, without the row and column tables or the margins, so it can
// serve as the expected value for reads that go through them.
uint8_t ref_picture::clamped(int plane, int x, int y) const {
  int w = plane ? width_ / 2 : width_, h = plane ? height_ / 2 : height_;
  return origin_[plane][std::clamp(y, 0, h - 1) * stride(plane) + std::clamp(x, 0, w - 1)];
}

// The entry points into this picture's row tables, so it must not outlive the picture.
h264_ref_planes ref_picture::planes() {
  h264_ref_planes r{};
  r.rows_y = rows(0);
  r.rows_cb = rows(1);
  r.rows_cr = rows(2);
  return r;
}

void fill_mc_picture(ref_picture& pic, int pattern) {
  if (pattern < kPatterns) {
    pic.fill(pattern);
    return;
  }
  const bool invert = pattern == kPatterns + 1;
  // The bits follow the signs of the luma filter 1, -5, 20, 20, -5, 1, whose positive taps sum to
  // 42 and negative ones to -10. Samples of 255 where the signs agree give 255 * (42 * 42 + 10 *
  // 10) = 475320; the inverted pattern gives 255 * -(2 * 42 * 10) = -214200.
  for (int p = 0; p < 3; p++) {
    const int w = p ? pic.width() / 2 : pic.width(), h = p ? pic.height() / 2 : pic.height();
    for (int y = 0; y < h; y++)
      for (int x = 0; x < w; x++) {
        // Around every G with x % 3 == y % 3 == 2, columns and rows -2 .. +3
        // run 1, 0, 1, 1, 0, 1; a sample is 255 where its two bits agree.
        const bool bx = x % 3 != 1, by = y % 3 != 1;
        *pic.sample(p, x, y) = (bx == by) != invert ? 255 : 0;
      }
  }
  pic.extend_margins();
}

// ------------------------------------------------------------ the table
namespace {
dsp_patch_fn* g_patch = nullptr;
}

// Takes effect at the next dsp_table_for_level() call; a table built earlier is not patched.
void set_dsp_table_patch(dsp_patch_fn* patch) {
  g_patch = patch;
}

// Rebuilds the one static table on each call, as the CPU flags may differ between levels. A
// reference from an earlier call sees the new entries, so copy an entry to keep it. The patch runs
// last and can override what was built.
const h264_dsp_table& dsp_table_for_level() {
  static h264_dsp_table table;
  h264_dsp_build(&table, cpu_flags(), nullptr, h264_codec_installers);
  if (g_patch) g_patch(&table, cpu_flags());
  return table;
}

}  // namespace checkasm
