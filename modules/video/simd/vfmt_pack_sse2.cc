// SSE2 repacking kernels. Rows are processed in whole vector steps; the last
// step of a row is moved back so that it ends at the row's visible end
// (visible widths are at least 16), so nothing outside the visible picture of
// either frame is read or written. Recomputing a few bytes twice is harmless:
// every output byte depends only on its position.
#include "modules/video/simd/vfmt_simd.h"
#include "modules/video/vfmt_pack.h"

void sse2_vfmt_copy_plane(const uint8_t* src, ptrdiff_t src_stride, uint8_t* dst,
                          ptrdiff_t dst_stride, int width, int rows) {
  for (int r = 0; r < rows; ++r, src += src_stride, dst += dst_stride) {
    if (width >= 16) {
      int x = 0;
      for (; x + 64 <= width; x += 64) {
        const __m128i a = load16(src + x), b = load16(src + x + 16), c = load16(src + x + 32),
                      d = load16(src + x + 48);
        store16(dst + x, a);
        store16(dst + x + 16, b);
        store16(dst + x + 32, c);
        store16(dst + x + 48, d);
      }
      for (; x + 16 <= width; x += 16) store16(dst + x, load16(src + x));
      if (x < width) store16(dst + width - 16, load16(src + width - 16));
    } else if (width >= 8) {
      store8(dst, load8(src));
      store8(dst + width - 8, load8(src + width - 8));
    } else {
      std::memcpy(dst, src, static_cast<size_t>(width));
    }
  }
}

namespace {

// Splits n byte pairs at c into their first and second bytes: sixteen pairs a
// step where the row is wide enough, else eight.
inline void split_pairs(const uint8_t* c, uint8_t* first, uint8_t* second, int n) {
  const __m128i lo = _mm_set1_epi16(0x00ff);
  if (n >= 16) {
    for_steps(n, 16, [=](int i) {
      const __m128i a = load16(c + 2 * i), b = load16(c + 2 * i + 16);
      store16(first + i, _mm_packus_epi16(_mm_and_si128(a, lo), _mm_and_si128(b, lo)));
      store16(second + i, _mm_packus_epi16(_mm_srli_epi16(a, 8), _mm_srli_epi16(b, 8)));
    });
    return;
  }
  for_steps(n, 8, [=](int i) {
    const __m128i a = load16(c + 2 * i);
    store8(first + i, _mm_packus_epi16(_mm_and_si128(a, lo), lo));
    store8(second + i, _mm_packus_epi16(_mm_srli_epi16(a, 8), lo));
  });
}

// The inverse: n pairs of first[i], second[i] at c.
inline void join_pairs(const uint8_t* first, const uint8_t* second, uint8_t* c, int n) {
  if (n >= 16) {
    for_steps(n, 16, [=](int i) {
      const __m128i a = load16(first + i), b = load16(second + i);
      store16(c + 2 * i, _mm_unpacklo_epi8(a, b));
      store16(c + 2 * i + 16, _mm_unpackhi_epi8(a, b));
    });
    return;
  }
  for_steps(n, 8, [=](int i) {
    store16(c + 2 * i, _mm_unpacklo_epi8(load8(first + i), load8(second + i)));
  });
}

template <bool kSwap>
void semi_to_yuv420(const vfmt_frame* in, const vfmt_frame* out) {
  const vfmt_geom g = vfmt_geom_of(in);
  const vfmt_yuv_side o = vfmt_yuv420_side(out);
  const uint8_t* src = in->payload;
  sse2_vfmt_copy_plane(src + static_cast<size_t>(g.ct) * g.width + g.cl, g.width, o.y, o.y_stride,
                       g.vw, g.vh);
  const uint8_t* c = src + static_cast<size_t>(g.width) * g.height +
                     static_cast<size_t>(g.ct / 2) * g.width + 2 * (g.cl / 2);
  for (int j = 0; j < g.vh / 2; ++j, c += g.width) {
    uint8_t* u = o.u + j * o.uv_stride;
    uint8_t* v = o.v + j * o.uv_stride;
    split_pairs(c, kSwap ? v : u, kSwap ? u : v, g.vw / 2);
  }
}

// kY: 0 when luma sits in the even bytes (YUY2, YVYU), 1 for UYVY; kUFirst:
// the chroma bytes of a group come in the order U, V (YUY2, UYVY). Row by
// row pair, so that the chroma of the first row is taken while the row is in
// the cache.
// kStep pixels a step; kShared: crop_left is even, so the chroma groups start
// with the luma and the first row's loads serve both.
template <int kY, bool kUFirst, int kStep, bool kShared>
void packed_rows_to_yuv420(const vfmt_frame* in, const vfmt_geom& g, const vfmt_yuv_side& o) {
  const __m128i lo = _mm_set1_epi16(0x00ff);
  for (int p = 0; p < g.vh / 2; ++p) {
    int r0, r1;
    vfmt_pair_rows(p, g.vh, g.interlaced, &r0, &r1);
    const uint8_t* s0 = vfmt_packed_row(in, g, r0);
    const uint8_t* s1 = vfmt_packed_row(in, g, r1);
    const uint8_t* l0 = s0 + 2 * g.cl;
    const uint8_t* l1 = s1 + 2 * g.cl;
    const uint8_t* ch = s0 + 4 * (g.cl / 2);
    uint8_t* y0 = o.y + r0 * o.y_stride;
    uint8_t* y1 = o.y + r1 * o.y_stride;
    uint8_t* u = o.u + p * o.uv_stride;
    uint8_t* v = o.v + p * o.uv_stride;
    for_steps(g.vw, kStep, [=](int c) {
      __m128i chroma[2];
      for (int h = 0; h < kStep / 16; ++h) {
        const int x = c + 16 * h;
        const __m128i a = load16(l0 + 2 * x), b = load16(l0 + 2 * x + 16);
        store16(y0 + x, kY == 0 ? even_bytes(a, b) : odd_bytes(a, b));
        const __m128i e = load16(l1 + 2 * x), f = load16(l1 + 2 * x + 16);
        store16(y1 + x, kY == 0 ? even_bytes(e, f) : odd_bytes(e, f));
        const __m128i ca = kShared ? a : load16(ch + 2 * x);
        const __m128i cb = kShared ? b : load16(ch + 2 * x + 16);
        chroma[h] = kY == 0 ? odd_bytes(ca, cb) : even_bytes(ca, cb);
      }
      // Pairs (first, second) of the groups: U, V or V, U.
      if constexpr (kStep == 32) {
        const __m128i first =
            _mm_packus_epi16(_mm_and_si128(chroma[0], lo), _mm_and_si128(chroma[1], lo));
        const __m128i second =
            _mm_packus_epi16(_mm_srli_epi16(chroma[0], 8), _mm_srli_epi16(chroma[1], 8));
        store16(u + c / 2, kUFirst ? first : second);
        store16(v + c / 2, kUFirst ? second : first);
      } else {
        const __m128i first = _mm_packus_epi16(_mm_and_si128(chroma[0], lo), lo);
        const __m128i second = _mm_packus_epi16(_mm_srli_epi16(chroma[0], 8), lo);
        store8(u + c / 2, kUFirst ? first : second);
        store8(v + c / 2, kUFirst ? second : first);
      }
    });
  }
}

template <int kY, bool kUFirst>
void packed_to_yuv420(const vfmt_frame* in, const vfmt_frame* out) {
  const vfmt_geom g = vfmt_geom_of(in);
  const vfmt_yuv_side o = vfmt_yuv420_side(out);
  const bool shared = (g.cl & 1) == 0;
  if (g.vw >= 32) {
    shared ? packed_rows_to_yuv420<kY, kUFirst, 32, true>(in, g, o)
           : packed_rows_to_yuv420<kY, kUFirst, 32, false>(in, g, o);
  } else {
    shared ? packed_rows_to_yuv420<kY, kUFirst, 16, true>(in, g, o)
           : packed_rows_to_yuv420<kY, kUFirst, 16, false>(in, g, o);
  }
}

template <bool kSwap>
void yuv420_to_semi(const vfmt_frame* in, const vfmt_frame* out) {
  const vfmt_geom g = vfmt_geom_of(in);
  const vfmt_yuv_side s = vfmt_yuv420_side(in);
  const int e = out->info->width;
  sse2_vfmt_copy_plane(s.y, s.y_stride, out->payload, e, g.vw, g.vh);
  uint8_t* c = vfmt_semi_chroma(out, g.vh);
  for (int j = 0; j < g.vh / 2; ++j, c += e) {
    const uint8_t* u = s.u + j * s.uv_stride;
    const uint8_t* v = s.v + j * s.uv_stride;
    join_pairs(kSwap ? v : u, kSwap ? u : v, c, g.vw / 2);
  }
}

// kOrder: 0 YUY2, 1 YVYU, 2 UYVY. Both rows of a pair per step: they repeat
// the pair's chroma.
template <int kOrder>
void yuv420_to_packed(const vfmt_frame* in, const vfmt_frame* out) {
  const vfmt_geom g = vfmt_geom_of(in);
  const vfmt_yuv_side s = vfmt_yuv420_side(in);
  const size_t pitch = 2 * static_cast<size_t>(out->info->width);
  for (int p = 0; p < g.vh / 2; ++p) {
    int r0, r1;
    vfmt_pair_rows(p, g.vh, g.interlaced, &r0, &r1);
    const uint8_t* y0 = s.y + r0 * s.y_stride;
    const uint8_t* y1 = s.y + r1 * s.y_stride;
    const uint8_t* u = s.u + p * s.uv_stride;
    const uint8_t* v = s.v + p * s.uv_stride;
    uint8_t* d0 = out->payload + r0 * pitch;
    uint8_t* d1 = out->payload + r1 * pitch;
    for_steps(g.vw, 16, [=](int c) {
      const __m128i uu = load8(u + c / 2), vv = load8(v + c / 2);
      const __m128i uv = kOrder == 1 ? _mm_unpacklo_epi8(vv, uu) : _mm_unpacklo_epi8(uu, vv);
      auto row = [&](const uint8_t* y, uint8_t* d) {
        const __m128i yy = load16(y + c);
        if (kOrder == 2) {
          store16(d + 2 * c, _mm_unpacklo_epi8(uv, yy));
          store16(d + 2 * c + 16, _mm_unpackhi_epi8(uv, yy));
        } else {
          store16(d + 2 * c, _mm_unpacklo_epi8(yy, uv));
          store16(d + 2 * c + 16, _mm_unpackhi_epi8(yy, uv));
        }
      };
      row(y0, d0);
      row(y1, d1);
    });
  }
}

}  // namespace

void sse2_vfmt_nv12_to_yuv420(const vfmt_frame* in, const vfmt_frame* out) {
  semi_to_yuv420<false>(in, out);
}
void sse2_vfmt_nv21_to_yuv420(const vfmt_frame* in, const vfmt_frame* out) {
  semi_to_yuv420<true>(in, out);
}
void sse2_vfmt_yuy2_to_yuv420(const vfmt_frame* in, const vfmt_frame* out) {
  packed_to_yuv420<0, true>(in, out);
}
void sse2_vfmt_yvyu_to_yuv420(const vfmt_frame* in, const vfmt_frame* out) {
  packed_to_yuv420<0, false>(in, out);
}
void sse2_vfmt_uyvy_to_yuv420(const vfmt_frame* in, const vfmt_frame* out) {
  packed_to_yuv420<1, true>(in, out);
}
void sse2_vfmt_yuv420_to_i420(const vfmt_frame* in, const vfmt_frame* out) {
  vfmt_yuv420_to_planar<false, sse2_vfmt_copy_plane>(in, out);
}
void sse2_vfmt_yuv420_to_yv12(const vfmt_frame* in, const vfmt_frame* out) {
  vfmt_yuv420_to_planar<true, sse2_vfmt_copy_plane>(in, out);
}
void sse2_vfmt_yuv420_to_nv12(const vfmt_frame* in, const vfmt_frame* out) {
  yuv420_to_semi<false>(in, out);
}
void sse2_vfmt_yuv420_to_nv21(const vfmt_frame* in, const vfmt_frame* out) {
  yuv420_to_semi<true>(in, out);
}
void sse2_vfmt_yuv420_to_yuy2(const vfmt_frame* in, const vfmt_frame* out) {
  yuv420_to_packed<0>(in, out);
}
void sse2_vfmt_yuv420_to_yvyu(const vfmt_frame* in, const vfmt_frame* out) {
  yuv420_to_packed<1>(in, out);
}
void sse2_vfmt_yuv420_to_uyvy(const vfmt_frame* in, const vfmt_frame* out) {
  yuv420_to_packed<2>(in, out);
}

namespace {

// Swaps the bytes of every 16-bit lane: U, V pairs to V, U.
inline __m128i swap_pairs(__m128i x) {
  return _mm_or_si128(_mm_slli_epi16(x, 8), _mm_srli_epi16(x, 8));
}

template <int kIn, int kOut>
void repack(const vfmt_frame* in, const vfmt_frame* out) {
  static constexpr vfmt_repack_form a = vfmt_repack_form_of(kIn), b = vfmt_repack_form_of(kOut);
  const vfmt_geom g = vfmt_geom_of(in);
  auto luma = [](const uint8_t* row, int c) {
    if constexpr (!a.packed) return load16(row + c);
    const __m128i x = load16(row + 2 * c), y = load16(row + 2 * c + 16);
    return a.luma == 0 ? even_bytes(x, y) : odd_bytes(x, y);
  };
  for (int p = 0; p < g.vh / 2; ++p) {
    const vfmt_repack_rows r = vfmt_repack_pair(in, kIn, out, kOut, g, p);
    for_steps(g.vw, 16, [=](int c) {
      const __m128i y0 = luma(r.in0, c), y1 = luma(r.in1, c);
      // Eight chroma pairs, in the input's order, then in the output's.
      __m128i uv;
      if constexpr (a.packed) {
        const __m128i x = load16(r.in_chroma + 2 * c), y = load16(r.in_chroma + 2 * c + 16);
        uv = a.luma == 0 ? odd_bytes(x, y) : even_bytes(x, y);
      } else {
        uv = load16(r.in_chroma + c);
      }
      if constexpr (a.u_first != b.u_first) uv = swap_pairs(uv);
      if constexpr (b.packed) {
        auto row = [&](__m128i yy, uint8_t* d) {
          store16(d + 2 * c, b.luma == 0 ? _mm_unpacklo_epi8(yy, uv) : _mm_unpacklo_epi8(uv, yy));
          store16(d + 2 * c + 16,
                  b.luma == 0 ? _mm_unpackhi_epi8(yy, uv) : _mm_unpackhi_epi8(uv, yy));
        };
        row(y0, r.out0);
        row(y1, r.out1);
      } else {
        store16(r.out0 + c, y0);
        store16(r.out1 + c, y1);
        store16(r.out_chroma + c, uv);
      }
    });
  }
}

template <int kIn, int kOut>
struct repack_kernel {
  static void run(const vfmt_frame* in, const vfmt_frame* out) { repack<kIn, kOut>(in, out); }
};

}  // namespace

void vfmt_install_repack_sse2(vfmt_func_table* t) {
  vfmt_repack_install<repack_kernel>(t);
}
