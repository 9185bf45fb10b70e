// The loop filter's kernels (slots 346-359) against their reference
// versions: every indexA and every indexB with random codes, every code
// combination (so every segment mask) at random indices, Cb and Cr with
// their own indices (one plane below 16 now and then), on lines drawn near
// the filter's thresholds and on the extreme patterns, in guarded planes.
#include <cstring>

#include "codec/dsp/dsp.h"
#include "codec/dsp/tables.h"
#include "codec/recon/dblock.h"
#include "tools/checkasm/codec.h"

namespace {

enum class kind { copy, luma, chroma };

struct kernel_desc {
  int index;  // in the table's dblock family
  const char* name;
  kind k;
  bool vertical;
  int lines;  // lines per plane
  bool strong;
};
constexpr kernel_desc kKernels[14] = {
    {0, "dblock_copy_luma", kind::copy, false, 16, false},
    {1, "dblock_copy_chroma", kind::copy, false, 8, false},
    {2, "dblock_luma_v_strong", kind::luma, true, 16, true},
    {3, "dblock_luma_v_normal", kind::luma, true, 16, false},
    {4, "dblock_luma_v8_strong", kind::luma, true, 8, true},
    {5, "dblock_luma_v8_normal", kind::luma, true, 8, false},
    {6, "dblock_luma_h_strong", kind::luma, false, 16, true},
    {7, "dblock_luma_h_normal", kind::luma, false, 16, false},
    {8, "dblock_chroma_v_strong", kind::chroma, true, 8, true},
    {9, "dblock_chroma_v_normal", kind::chroma, true, 8, false},
    {10, "dblock_chroma_v4_strong", kind::chroma, true, 4, true},
    {11, "dblock_chroma_v4_normal", kind::chroma, true, 4, false},
    {12, "dblock_chroma_h_strong", kind::chroma, false, 8, true},
    {13, "dblock_chroma_h_normal", kind::chroma, false, 8, false},
};

// One line's distance drawn around a threshold t: exactly below, at and
// above it, far below, or anything.
int near(int t) {
  switch (checkasm::rnd_range(0, 5)) {
    case 0:
      return t > 0 ? t - 1 : 0;
    case 1:
      return t;
    case 2:
      return t + 1;
    case 3:
      return checkasm::rnd_range(0, t > 1 ? t / 2 : 1);
    case 4:
      return checkasm::rnd_range(0, t + 2);
    default:
      return checkasm::rnd_range(0, 255);
  }
}
int clamp8(int v) {
  return v < 0 ? 0 : v > 255 ? 255 : v;
}
int sign() {
  return checkasm::rnd() & 1 ? 1 : -1;
}

// Fills one line of `side` samples each side of the edge (s at q0) so that
// its differences sit near alpha, beta and (alpha >> 2) + 2 of the indices.
void edge_line(uint8_t* s, ptrdiff_t across, int side, int index_a, int index_b) {
  const int alpha = h264_dblock_alpha_table[index_a];
  const int beta = h264_dblock_beta_table[index_b];
  const int q0 = checkasm::rnd_range(0, 255);
  const int p0 = clamp8(q0 + sign() * (checkasm::rnd() & 1 ? near(alpha) : near((alpha >> 2) + 2)));
  s[0] = static_cast<uint8_t>(q0);
  s[-across] = static_cast<uint8_t>(p0);
  s[-2 * across] = static_cast<uint8_t>(clamp8(p0 + sign() * near(beta)));
  s[across] = static_cast<uint8_t>(clamp8(q0 + sign() * near(beta)));
  if (side < 4) return;
  const int p2 = clamp8(p0 + sign() * near(beta));
  const int q2 = clamp8(q0 + sign() * near(beta));
  s[-3 * across] = static_cast<uint8_t>(p2);
  s[2 * across] = static_cast<uint8_t>(q2);
  s[-4 * across] = static_cast<uint8_t>(clamp8(p2 + checkasm::rnd_range(-8, 8)));
  s[3 * across] = static_cast<uint8_t>(clamp8(q2 + checkasm::rnd_range(-8, 8)));
}

// The samples of one plane for the reference and the candidate: `side`
// lines each side of the edge across `lines` lines, in guarded areas.
struct plane_pair {
  plane_pair(bool vertical, int side, int lines, ptrdiff_t stride)
      : vertical_(vertical),
        side_(side),
        lines_(lines),
        w_(vertical ? 2 * side : lines),
        h_(vertical ? lines : 2 * side),
        buf_{{w_, h_, stride}, {w_, h_, stride}} {}

  // q0 of line 0 in buffer i.
  uint8_t* edge(int i) { return buf_[i].data() + (vertical_ ? side_ : side_ * buf_[i].stride()); }
  ptrdiff_t across() const { return vertical_ ? 1 : buf_[0].stride(); }
  ptrdiff_t along() const { return vertical_ ? buf_[0].stride() : 1; }

  // Lines near the thresholds of (index_a, index_b), or an extreme pattern.
  void fill(int pattern, int index_a, int index_b) {
    if (pattern < checkasm::kPatterns) {
      checkasm::fill_u8(buf_[0].data(), buf_[0].stride(), w_, h_, pattern);
    } else {
      for (int i = 0; i < lines_; i++)
        edge_line(edge(0) + i * along(), across(), side_, index_a, index_b);
    }
    for (int y = 0; y < h_; y++) memcpy(buf_[1].row(y), buf_[0].row(y), w_);
  }
  bool same(const char* what) {
    return checkasm::compare_2d(what, buf_[0].data(), buf_[0].stride(), buf_[1].data(),
                                buf_[1].stride(), w_, h_) &&
           buf_[0].canaries_ok(what) && buf_[1].canaries_ok(what);
  }

 private:
  bool vertical_;
  int side_, lines_, w_, h_;
  checkasm::guarded_buf buf_[2];
};

// The index pair of one plane, now and then below the filtered range.
void draw_indices(uint8_t* a, uint8_t* b) {
  *a = static_cast<uint8_t>(checkasm::rnd_range(0, 51));
  *b = static_cast<uint8_t>(checkasm::rnd_range(0, 51));
  if (checkasm::rnd_range(0, 7) == 0) *(checkasm::rnd() & 1 ? a : b) = checkasm::rnd_range(0, 15);
}

// Runs one filter call on both versions with the same inputs.
struct filter_run {
  uint8_t ia, ib, ia_cr, ib_cr;
  uint8_t bs[4];
};

void check_filter(const kernel_desc& d, h264_dblock_fn* fn) {
  auto* ref = checkasm::check_dsp_func(fn, "%s", d.name);
  if (!ref) return;
  const bool luma = d.k == kind::luma;
  const int side = luma ? 4 : 2;
  // Luma rows of horizontal edges are 16-byte aligned (the SSE2 kernel's
  // loads); every other edge gets an odd stride.
  const ptrdiff_t stride = luma && !d.vertical ? 48 : d.vertical ? 2 * side + 5 : d.lines + 3;
  plane_pair planes[2] = {{d.vertical, side, d.lines, stride}, {d.vertical, side, d.lines, stride}};
  checkasm::mb_ctx_pair p;
  p.randomize();
  p.setup([&](h264_mb_ctx* c) {
    const int i = c == p.ref() ? 0 : 1;
    c->edge = planes[0].edge(i);
    c->edge_cr = planes[1].edge(i);
    c->stride_y = c->stride_c = static_cast<int32_t>(stride);
  });
  const int n_planes = luma ? 1 : 2;
  auto set_inputs = [&](int pattern, const filter_run& r) {
    planes[0].fill(pattern, r.ia, r.ib);
    if (n_planes == 2) planes[1].fill(pattern, r.ia_cr, r.ib_cr);
    for (h264_mb_ctx* c : {p.ref(), p.cand()}) {
      c->index_a = r.ia;
      c->index_b = r.ib;
      c->index_a_cr = r.ia_cr;
      c->index_b_cr = r.ib_cr;
      memcpy(c->bs, r.bs, 4);
    }
  };
  auto run = [&](int pattern, const filter_run& r, bool check_ctx) {
    set_inputs(pattern, r);
    if (check_ctx) p.snapshot();
    ref(p.ref());
    fn(p.cand());
    if (!planes[0].same(luma ? "luma" : "Cb")) return false;
    if (n_planes == 2 && !planes[1].same("Cr")) return false;
    if (check_ctx && !p.untouched()) return false;
    return true;
  };
  auto draw = [&](filter_run& r) {
    draw_indices(&r.ia, &r.ib);
    draw_indices(&r.ia_cr, &r.ib_cr);
    for (int k = 0; k < 4; k++) r.bs[k] = static_cast<uint8_t>(checkasm::rnd_range(0, 4));
  };
  const int edge_pattern = checkasm::kPatterns;
  int n = 0;
  // Every index pair (the Cr pair random).
  for (int ia = 0; ia < 52 && !checkasm::failed(); ia++)
    for (int ib = 0; ib < 52 && !checkasm::failed(); ib++) {
      filter_run r;
      draw(r);
      r.ia = static_cast<uint8_t>(ia);
      r.ib = static_cast<uint8_t>(ib);
      if (!run(edge_pattern, r, n++ % 512 == 0)) break;
    }
  // Every combination of codes (normal filters read them; strong ones must
  // ignore them), at random indices.
  for (int codes = 0; codes < 625 && !d.strong && !checkasm::failed(); codes++) {
    filter_run r;
    draw(r);
    for (int k = 0, v = codes; k < 4; k++, v /= 5) r.bs[k] = static_cast<uint8_t>(v % 5);
    if (!run(edge_pattern, r, n++ % 512 == 0)) break;
  }
  // Cb filtered, Cr below 16 and the other way round.
  for (int run_i = 0; run_i < 64 && n_planes == 2 && !checkasm::failed(); run_i++) {
    filter_run r;
    draw(r);
    r.ia = static_cast<uint8_t>(checkasm::rnd_range(16, 51));
    r.ib = static_cast<uint8_t>(checkasm::rnd_range(16, 51));
    r.ia_cr = static_cast<uint8_t>(checkasm::rnd_range(16, 51));
    r.ib_cr = static_cast<uint8_t>(checkasm::rnd_range(16, 51));
    *(run_i & 1 ? (run_i & 2 ? &r.ia : &r.ib) : (run_i & 2 ? &r.ia_cr : &r.ib_cr)) =
        static_cast<uint8_t>(checkasm::rnd_range(0, 15));
    if (!run(edge_pattern, r, run_i == 0)) break;
  }
  // The extreme patterns.
  for (int pattern = 0; pattern < checkasm::kPatterns && !checkasm::failed(); pattern++)
    for (int k = 0; k < 16; k++) {
      filter_run r;
      draw(r);
      if (!run(pattern, r, k == 0)) break;
    }
  // Timed on lines near the thresholds of indices 40 with code 2 everywhere.
  const filter_run timed = {40, 40, 40, 40, {2, 2, 2, 2}};
  set_inputs(edge_pattern, timed);
  checkasm::bench(ref, fn, p.cand());
}

bool all_canary(const checkasm::guarded_buf& b, const char* what) {
  for (int y = 0; y < b.height(); y++)
    for (int x = 0; x < b.width(); x++)
      if (b.data()[y * b.stride() + x] != checkasm::kCanary)
        return checkasm::fail("%s: wrote row %d, column %d", what, y, x);
  return true;
}

// The copies: a macroblock (luma 16-byte aligned, chroma at any stride) into
// a guarded destination.
void check_copy(const kernel_desc& d, h264_dblock_fn* fn) {
  auto* ref = checkasm::check_dsp_func(fn, "%s", d.name);
  if (!ref) return;
  const bool luma = d.index == 0;
  const int n = luma ? 16 : 8;
  const ptrdiff_t stride = luma ? 32 : 13;
  checkasm::guarded_buf src[2] = {{n, n, stride}, {n, n, stride}};
  checkasm::guarded_buf dst[2][2] = {{{n, n, stride}, {n, n, stride}},
                                     {{n, n, stride}, {n, n, stride}}};
  checkasm::mb_ctx_pair p;
  p.randomize();
  p.setup([&](h264_mb_ctx* c) {
    const int i = c == p.ref() ? 0 : 1;
    c->dblock_src = src[0].data();
    c->dblock_src_cr = src[1].data();
    c->edge = dst[i][0].data();
    c->edge_cr = dst[i][1].data();
    c->stride_y = c->stride_c = static_cast<int32_t>(stride);
  });
  for (int pattern = 0; pattern < checkasm::kPatterns && !checkasm::failed(); pattern++) {
    for (auto& s : src) checkasm::fill_u8(s.data(), stride, n, n, pattern);
    for (auto& dp : dst)
      for (auto& b : dp) b.fill_canary();
    ref(p.ref());
    fn(p.cand());
    bool ok = true;
    for (int k = 0; k < 2 && ok; k++) {
      for (int i = 0; i < 2 && ok; i++) {
        checkasm::guarded_buf& b = dst[i][k];
        // Luma leaves the second destination alone.
        ok = (luma && k
                  ? all_canary(b, "copy (no Cr)")
                  : checkasm::compare_2d("copy", src[k].data(), stride, b.data(), stride, n, n)) &&
             b.canaries_ok("copy");
      }
    }
    if (!ok || !p.untouched() || !src[0].canaries_ok("source") || !src[1].canaries_ok("source"))
      break;
  }
  checkasm::bench(ref, fn, p.cand());
}

}  // namespace

CHECKASM_FAMILY(dblock) {
  const h264_dsp_table& t = checkasm::dsp_table_for_level();
  for (const kernel_desc& d : kKernels) {
    h264_dblock_fn* fn = t.dblock[d.index];
    if (d.k == kind::copy)
      check_copy(d, fn);
    else
      check_filter(d, fn);
  }
  checkasm::report("dblock");
}
