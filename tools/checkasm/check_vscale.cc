// The plane scaler. The SSE2 version rounds differently by design (halvings
// round up, filter passes truncate), so it is held against a scalar model of
// its own formula; the plane copy has one version. Outputs are guarded
// buffers whose canaries start right after the destination width: no version
// writes past the nominal rectangle.
#include <cstdlib>
#include <cstring>
#include <vector>

#include "modules/video/vscale_plane.h"
#include "tools/checkasm/checkasm.h"

namespace {

void* checker_alloc(void*, size_t size) {
  void* p = std::aligned_alloc(64, (size + 63) & ~size_t{63});
  if (p) std::memset(p, 0, size);
  return p;
}

struct owned_scaler {
  vscale_plane_scaler* s;
  ~owned_scaler() { std::free(s); }
};

// Scalar model of the SSE2 formula over the scaler's geometry: whole-plane
// halvings with (a + b + 1) >> 1, vertical first, then the two passes with
// clip(v >> 6) in the scaler's pass order.
void sse2_model_scale(vscale_plane_scaler* s, const uint8_t* src, uint8_t* dst) {
  int w = s->src_width, h = s->src_height;
  std::vector<int> p(static_cast<size_t>(w) * h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      p[static_cast<size_t>(y) * w + x] = src[static_cast<size_t>(y) * s->src_stride + x];
  for (int f = 1; f < s->y_factor; f *= 2) {
    h /= 2;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x)
        p[static_cast<size_t>(y) * w + x] = (p[static_cast<size_t>(2 * y) * w + x] +
                                             p[static_cast<size_t>(2 * y + 1) * w + x] + 1) >>
                                            1;
  }
  for (int f = 1; f < s->x_factor; f *= 2) {
    const int nw = w / 2;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < nw; ++x)
        p[static_cast<size_t>(y) * nw + x] = (p[static_cast<size_t>(y) * w + 2 * x] +
                                              p[static_cast<size_t>(y) * w + 2 * x + 1] + 1) >>
                                             1;
    w = nw;
  }
  auto filt = [](int a, int b, int c, int d, const int16_t* k) {
    const int v = ((a + d) * k[0] + b * k[1] + c * k[2]) >> 6;
    return v < 0 ? 0 : v > 255 ? 255 : v;
  };
  auto hpass = [&](const std::vector<int>& in, int iw, int rows, int dw) {
    std::vector<int> out(static_cast<size_t>(dw) * rows);
    for (int y = 0; y < rows; ++y) {
      const int* r = &in[static_cast<size_t>(y) * iw];
      int* o = &out[static_cast<size_t>(y) * dw];
      o[0] = r[0];
      o[dw - 1] = r[iw - 1];
      for (int i = 1; i < dw - 1; ++i) {
        int b, ph;
        vscale_position(i, iw, dw, &b, &ph);
        o[i] = filt(r[b - 1], r[b], r[b + 1], r[b + 2], vscale_filter_weights[ph]);
      }
    }
    return out;
  };
  auto vpass = [&](const std::vector<int>& in, int iw, int ih, int dh) {
    std::vector<int> out(static_cast<size_t>(iw) * dh);
    for (int x = 0; x < iw; ++x) {
      auto at = [&](int y) { return in[static_cast<size_t>(y) * iw + x]; };
      out[x] = at(0);
      out[static_cast<size_t>(dh - 1) * iw + x] = at(ih - 1);
      for (int i = 1; i < dh - 1; ++i) {
        int b, ph;
        vscale_position(i, ih, dh, &b, &ph);
        out[static_cast<size_t>(i) * iw + x] =
            filt(at(b - 1), at(b), at(b + 1), at(b + 2), vscale_filter_weights[ph]);
      }
    }
    return out;
  };
  p.resize(static_cast<size_t>(w) * h);
  const int dw = s->dst_width, dh = s->dst_height;
  std::vector<int> r =
      s->h_first ? vpass(hpass(p, w, h, dw), dw, h, dh) : hpass(vpass(p, w, h, dh), w, dh, dw);
  for (int y = 0; y < dh; ++y)
    for (int x = 0; x < dw; ++x)
      dst[static_cast<size_t>(y) * s->dst_stride + x] =
          static_cast<uint8_t>(r[static_cast<size_t>(y) * dw + x]);
}

struct geom {
  int sw, sh, dw, dh, src_pad;
};

// Every pass order, decimation by 2 to 256 in one or both directions, tiles
// that end early, widths that leave tails after 8- and 16-sample blocks.
const geom kGeoms[] = {
    {16, 16, 8, 8, 0},
    {18, 18, 8, 8, 3},
    {16, 16, 64, 64, 0},
    {9, 11, 13, 8, 1},
    {1280, 72, 640, 36, 0},
    {100, 60, 30, 94, 5},
    {30, 94, 100, 60, 0},
    {4096, 16, 16, 16, 0},
    {16, 600, 16, 8, 7},
    {1030, 520, 9, 9, 2},
    {192, 108, 128, 72, 0},
    {176, 144, 352, 288, 0},
    {1366, 20, 1023, 37, 0},
    // Exact ratios and phase-0 passes, which run fused: halving with picks in
    // one or both directions (odd sources too), picks after deeper halving,
    // picks beside a filter pass in either pass order, 2x up.
    {33, 21, 16, 10, 1},
    {64, 20, 32, 20, 0},
    {20, 64, 20, 32, 3},
    {64, 64, 16, 16, 0},
    {128, 40, 32, 30, 0},
    {40, 128, 30, 32, 0},
    {100, 40, 100, 23, 2},
    {40, 100, 23, 100, 0},
    {40, 30, 80, 60, 0},
    {41, 31, 82, 62, 5},
    {30, 40, 30, 80, 0},
    {9, 11, 18, 22, 0},
    {960, 540, 1920, 1080, 0},
};

bool run_one(vscale_plane_scale_fn cand, vscale_plane_scale_fn ref, bool sse2, const geom& g,
             int pat) {
  auto build = sse2 ? sse2_vscale_plane_build : vscale_plane_build_c;
  const int ss = g.sw + g.src_pad;
  checkasm::guarded_buf src(g.sw, g.sh, ss), a(g.dw, g.dh, g.dw + 5), b(g.dw, g.dh, g.dw + 5);
  checkasm::fill_u8(src.data(), src.stride(), g.sw, g.sh, pat);
  owned_scaler sa{build(checker_alloc, nullptr, g.sw, g.sh, g.dw, g.dh, ss, g.dw + 5)};
  owned_scaler sb{build(checker_alloc, nullptr, g.sw, g.sh, g.dw, g.dh, ss, g.dw + 5)};
  if (!sa.s || !sb.s) return checkasm::fail("no scaler for %dx%d -> %dx%d", g.sw, g.sh, g.dw, g.dh);
  ref(sb.s, src.data(), b.data());
  cand(sa.s, src.data(), a.data());
  if (!src.canaries_ok("source") || !a.canaries_ok("destination") ||
      !checkasm::compare_2d("destination", b.data(), b.stride(), a.data(), a.stride(), g.dw, g.dh))
    return checkasm::fail("%dx%d -> %dx%d, source pad %d, pattern %s", g.sw, g.sh, g.dw, g.dh,
                          g.src_pad, checkasm::pattern_name(pat));
  return true;
}

void check_scale(vscale_plane_scale_fn cand, vscale_plane_scale_fn ref, bool sse2) {
  for (const geom& g : kGeoms)
    for (int pat = 0; pat < checkasm::kPatterns && !checkasm::failed(); ++pat)
      run_one(cand, ref, sse2, g, pat);
  if (checkasm::bench_enabled() && !checkasm::failed()) {
    auto build = sse2 ? sse2_vscale_plane_build : vscale_plane_build_c;
    checkasm::guarded_buf src(1920, 1080, 1920), dst(1280, 720, 1280);
    checkasm::fill_u8(src.data(), src.stride(), 1920, 1080, checkasm::kRandom);
    owned_scaler s{build(checker_alloc, nullptr, 1920, 1080, 1280, 720, 1920, 1280)};
    checkasm::bench(ref, cand, s.s, static_cast<const uint8_t*>(src.data()), dst.data());
  }
}

void check_copy(vscale_plane_scale_fn cand, vscale_plane_scale_fn ref) {
  for (int w : {8, 15, 16, 33, 350})
    for (int pat = 0; pat < checkasm::kPatterns && !checkasm::failed(); ++pat) {
      const int h = 9;
      checkasm::guarded_buf src(w, h, w + 3), a(w, h, w + 1), b(w, h, w + 1);
      checkasm::fill_u8(src.data(), src.stride(), w, h, pat);
      owned_scaler s{vscale_plane_build_c(checker_alloc, nullptr, w, h, w, h, w + 3, w + 1)};
      if (!s.s) {
        checkasm::fail("no scaler for width %d", w);
        return;
      }
      ref(s.s, src.data(), b.data());
      cand(s.s, src.data(), a.data());
      if (!a.canaries_ok("destination") ||
          !checkasm::compare_2d("destination", b.data(), b.stride(), a.data(), a.stride(), w, h))
        checkasm::fail("width %d, pattern %s", w, checkasm::pattern_name(pat));
    }
}

}  // namespace

CHECKASM_FAMILY(vscale) {
  vscale_func_table c{}, t{};
  vscale_init_funcs(&c, 0);
  vscale_init_funcs(&t, checkasm::cpu_flags());
  // The table's create slot needs an instance; the checker builds scalers of
  // the same version through the builders behind it.
  const bool sse2 = t.create == sse2_vscale_plane_create;
  vscale_plane_scale_fn ref = nullptr;
  if (t.scale != c.scale)
    ref = checkasm::check_func_model(t.scale, sse2_model_scale, "vscale_plane_scale");
  else
    ref = checkasm::check_func(t.scale, "vscale_plane_scale");
  if (ref) check_scale(t.scale, ref, sse2);
  if (auto* copy_ref = checkasm::check_func(t.copy, "vscale_plane_copy"))
    check_copy(t.copy, copy_ref);
  checkasm::report("vscale");
}
