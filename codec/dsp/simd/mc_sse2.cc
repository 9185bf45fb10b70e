// Motion compensation, SSE2: the luma kernels of slots 33-144 and the
// chroma kernels of slots 257-263, bit-exact with the reference versions.
//
// Luma: each entry runs a fixed chain of leaves templated on the block
// width; filters work on strips of eight columns in 16-bit lanes. The
// unrounded six-tap intermediates are stored biased by 16, so packing one is
// a shift by 5 with unsigned saturation, and the six-tap sum of six biased
// values is j1 + 512 (the taps sum to 32). That centre sum reaches 475832,
// so it is formed in 32-bit lanes with pmaddwd.
#include <emmintrin.h>

#include <array>
#include <cstring>
#include <utility>

#include "codec/dsp/mb_ctx.h"
#include "codec/dsp/mc.h"
#include "codec/dsp/simd/mc_leaves_sse2.h"

namespace {

#define INLINE inline __attribute__((always_inline))

using namespace sse2_mc_leaves;

constexpr int strips(int w) {
  return w == 16 ? 2 : 1;
}

// ------------------------------------------------------------ leaves
// Full gather: W bytes per row at column ref_x. Rows of 8 and 4 bytes go
// through the integer registers, which move them faster than XMM ones.
template <int W>
INLINE void sse2_mc_gather(uint8_t* const* rows, int ofs, uint8_t* dst, int n) {
  for (int k = 0; k < n; k++) {
    if constexpr (W == 16)
      store16(dst + k * kRow, load16(rows[k] + ofs));
    else
      memcpy(dst + k * kRow, rows[k] + ofs, W);
  }
}

// Wide gather: 16 bytes at column ref_x - 2, and for W = 16 eight more at
// column ref_x + 14 into bytes 16-23.
template <int W>
INLINE void sse2_mc_gather_h(uint8_t* const* rows, int ofs, int ofs14, uint8_t* dst, int n) {
  for (int k = 0; k < n; k++) {
    _mm_store_si128(reinterpret_cast<__m128i*>(dst + k * kRow), load16(rows[k] + ofs));
    if constexpr (W == 16) store8(dst + k * kRow + 16, load8(rows[k] + ofs14));
  }
}

// b from gathered rows (src at column x - 2).
template <int W>
INLINE void sse2_mc_filter_h(const uint8_t* src, uint8_t* dst, int rows) {
  for (int r = 0; r < rows; r++, src += kRow, dst += kRow) {
    const __m128i lo = _mm_srai_epi16(h_tap(src), 5);
    const __m128i hi = W == 16 ? _mm_srai_epi16(h_tap(src + 8), 5) : lo;
    store_w<W>(dst, _mm_packus_epi16(lo, hi));
  }
}

// h from gathered rows (src at row y - 2).
template <int W>
INLINE void sse2_mc_filter_v(const uint8_t* src, uint8_t* dst, int rows) {
  for (int s = 0; s < strips(W); s++) v_strip_h<W == 4 ? 4 : 8>(src + 8 * s, dst + 8 * s, rows);
}

// b1 + 16 for W columns.
template <int W>
INLINE void sse2_mc_filter_h16(const uint8_t* src, int16_t* dst, int rows) {
  for (int r = 0; r < rows; r++, src += kRow, dst += kRow16) {
    store16(dst, h_tap(src));
    if constexpr (W == 16) store16(dst + 8, h_tap(src + 8));
  }
}

// h1 + 16 from column x - 2 over 24 columns for W = 16, else 16 (the centre
// filter needs W + 5).
template <int W>
INLINE void sse2_mc_filter_v16(const uint8_t* src, int16_t* dst, int rows) {
  constexpr int n = W == 16 ? 3 : 2;
  for (int s = 0; s < n; s++) {
    const uint8_t* p = src + 8 * s;
    int16_t* q = dst + 8 * s;
    v_strip([&](int k) { return widen(load8(p + k * kRow)); }, rows,
            [&](int r, __m128i v) { store16(q + r * kRow16, v); });
  }
}

// j from biased b1 rows (src at row y - 2).
template <int W>
INLINE void sse2_mc_filter_hv(const int16_t* src, uint8_t* dst, int rows) {
  for (int s = 0; s < strips(W); s++) hv_strip<W == 4 ? 4 : 8>(src + 8 * s, dst + 8 * s, rows);
}

// j from biased h1 columns (src at column x - 2).
template <int W>
INLINE void sse2_mc_filter_vh(const int16_t* src, uint8_t* dst, int rows) {
  for (int r = 0; r < rows; r++, src += kRow16, dst += kRow)
    for (int s = 0; s < strips(W); s++) {
      const int16_t* p = src + 8 * s;
      store_w<W == 4 ? 4 : 8>(
          dst + 8 * s, centre_to_bytes(load16(p), load16(p + 1), load16(p + 2), load16(p + 3),
                                       load16(p + 4), load16(p + 5)));
    }
}

// Biased intermediates to samples.
template <int W>
INLINE void sse2_mc_pack16(const int16_t* src, uint8_t* dst, int rows) {
  for (int r = 0; r < rows; r++, src += kRow16, dst += kRow) {
    const __m128i lo = _mm_srai_epi16(load16(src), 5);
    const __m128i hi = W == 16 ? _mm_srai_epi16(load16(src + 8), 5) : lo;
    store_w<W>(dst, _mm_packus_epi16(lo, hi));
  }
}

// ------------------------------------------------------------ luma entries
template <int W, int H, int DX, int DY>
void sse2_mc_luma(h264_mb_ctx* ctx) {
  uint8_t* const pred = ctx->pred;
  uint8_t* const t = ctx->mc_tmp;
  uint8_t* const t2 = ctx->mc_tmp2;
  int16_t* const t16 = ctx->mc_tmp16;
  const int16_t* cols = ctx->col_ofs_y;
  const int x = ctx->ref_x;
  uint8_t* const* rows = ctx->ref->rows_y + ctx->ref_y;
  constexpr bool kFilterRows = DY != 0;
  auto wide = [&] {
    const int ofs14 = W == 16 ? cols[x + 14] : 0;
    if constexpr (kFilterRows)
      sse2_mc_gather_h<W>(rows - 2, cols[x - 2], ofs14, t, H + 5);
    else
      sse2_mc_gather_h<W>(rows, cols[x - 2], ofs14, t, H);
  };
  if constexpr (DX == 0 && DY == 0) {  // G
    sse2_mc_gather<W>(rows, cols[x], pred, H);
  } else if constexpr (DY == 0) {  // a, b, c
    wide();
    if constexpr (DX == 2) {
      sse2_mc_filter_h<W>(t, pred, H);
    } else {
      sse2_mc_filter_h<W>(t, t2, H);
      sse2_mc_avg<W>(t + 2 + (DX == 3), t2, pred, H);
    }
  } else if constexpr (DX == 0) {  // d, h, n
    sse2_mc_gather<W>(rows - 2, cols[x], t, H + 5);
    if constexpr (DY == 2) {
      sse2_mc_filter_v<W>(t, pred, H);
    } else {
      sse2_mc_filter_v<W>(t, t2, H);
      sse2_mc_avg<W>(t + (2 + (DY == 3)) * kRow, t2, pred, H);
    }
  } else if constexpr (DX != 2 && DY != 2) {  // e, g, p, r
    wide();
    sse2_mc_filter_v<W>(t + 2 + (DX == 3), pred, H);
    sse2_mc_filter_h<W>(t + (2 + (DY == 3)) * kRow, t2, H);
    sse2_mc_avg<W>(pred, t2, pred, H);
  } else if constexpr (DX == 2) {  // f, j, q
    wide();
    sse2_mc_filter_h16<W>(t, t16, H + 5);
    sse2_mc_filter_hv<W>(t16, pred, H);
    if constexpr (DY != 2) {
      sse2_mc_pack16<W>(t16 + (2 + (DY == 3)) * kRow16, t2, H);
      sse2_mc_avg<W>(pred, t2, pred, H);
    }
  } else {  // i, k
    wide();
    sse2_mc_filter_v16<W>(t, t16, H);
    sse2_mc_filter_vh<W>(t16, pred, H);
    sse2_mc_pack16<W>(t16 + 2 + (DX == 3), t2, H);
    sse2_mc_avg<W>(pred, t2, pred, H);
  }
}

constexpr int kWidth[7] = {16, 16, 8, 8, 8, 4, 4};
constexpr int kHeight[7] = {16, 8, 16, 8, 4, 8, 4};

template <size_t... I>
constexpr auto luma_table(std::index_sequence<I...>) {
  return std::array<h264_mc_fn*, sizeof...(I)>{
      &sse2_mc_luma<kWidth[I / 16], kHeight[I / 16], I % 4, (I / 4) % 4>...};
}

// ------------------------------------------------------------ chroma
// Row d: eight values 8 - d.
struct alignas(16) chroma_weight_rows {
  int16_t row[8][8];
};
constexpr chroma_weight_rows make_chroma_weights() {
  chroma_weight_rows w{};
  for (int d = 0; d < 8; d++)
    for (int k = 0; k < 8; k++) w.row[d][k] = static_cast<int16_t>(8 - d);
  return w;
}
constexpr chroma_weight_rows sse2_mc_chroma_weights = make_chroma_weights();

// n + 1 rows: Cb to bytes 0.., Cr to bytes 16.. of the mc_tmp rows.
template <int W>
INLINE void sse2_mc_chroma_gather(h264_mb_ctx* ctx, int n) {
  const int ofs = ctx->col_ofs_c[ctx->ref_x];
  uint8_t* const* cb = ctx->ref->rows_cb + ctx->ref_y;
  uint8_t* const* cr = ctx->ref->rows_cr + ctx->ref_y;
  uint8_t* t = ctx->mc_tmp;
  if constexpr (W == 8) {
    const int ofs8 = ctx->col_ofs_c[ctx->ref_x + 8];
    for (int k = 0; k <= n; k++, t += kRow) {
      store8(t, load8(cb[k] + ofs));
      store4(t + 8, load4(cb[k] + ofs8));
      store8(t + 16, load8(cr[k] + ofs));
      store4(t + 24, load4(cr[k] + ofs8));
    }
  } else {
    // 8 bytes also for 2-wide blocks: the filter's loads from byte 1 then
    // lie inside one store and are forwarded from it.
    for (int k = 0; k <= n; k++, t += kRow) {
      store8(t, load8(cb[k] + ofs));
      store8(t + 16, load8(cr[k] + ofs));
    }
  }
}

// Hz = (A - B)(8 - dx) + 8B per gathered row, then
// ((Hz(r) - Hz(r + 1))(8 - dy) + 8 Hz(r + 1) + 32) >> 6. No partial result
// exceeds 16352 in magnitude, so 16-bit lanes are exact.
template <int W, int H>
INLINE void sse2_mc_chroma_bilinear(h264_mb_ctx* ctx) {
  const __m128i wx =
      _mm_load_si128(reinterpret_cast<const __m128i*>(sse2_mc_chroma_weights.row[ctx->frac_x]));
  const __m128i wy =
      _mm_load_si128(reinterpret_cast<const __m128i*>(sse2_mc_chroma_weights.row[ctx->frac_y]));
  const __m128i round = _mm_set1_epi16(32);
  auto weigh = [&](__m128i a, __m128i b) {
    return _mm_add_epi16(_mm_mullo_epi16(_mm_sub_epi16(a, b), wx), _mm_slli_epi16(b, 3));
  };
  auto vert = [&](__m128i h0, __m128i h1) {
    const __m128i v = _mm_add_epi16(_mm_mullo_epi16(_mm_sub_epi16(h0, h1), wy),
                                    _mm_add_epi16(_mm_slli_epi16(h1, 3), round));
    return _mm_srli_epi16(v, 6);
  };
  const uint8_t* t = ctx->mc_tmp;
  uint8_t* pred = ctx->pred;
  if constexpr (W == 8) {
    // One vector per plane and row.
    auto hz = [&](const uint8_t* p) { return weigh(widen(load8(p)), widen(load8(p + 1))); };
    __m128i cb = hz(t), cr = hz(t + 16);
    for (int r = 0; r < H; r++, pred += kRow) {
      t += kRow;
      const __m128i cb1 = hz(t), cr1 = hz(t + 16);
      store16(pred, _mm_packus_epi16(vert(cb, cb1), vert(cr, cr1)));  // Cb | Cr
      cb = cb1;
      cr = cr1;
    }
  } else {
    // Four Cb and four Cr columns share one vector.
    auto pair = [](const uint8_t* p) { return widen(_mm_unpacklo_epi32(load4(p), load4(p + 16))); };
    auto hz = [&](const uint8_t* p) { return weigh(pair(p), pair(p + 1)); };
    __m128i h0 = hz(t);
    for (int r = 0; r < H; r++, pred += kRow) {
      t += kRow;
      const __m128i h1 = hz(t);
      const __m128i v = vert(h0, h1);
      const __m128i out = _mm_packus_epi16(v, v);  // Cb 0-3 | Cr 0-3
      if constexpr (W == 4) {
        store4(pred, out);
        store4(pred + 8, _mm_srli_si128(out, 4));
      } else {
        store2(pred, out);
        store2(pred + 8, _mm_srli_si128(out, 4));
      }
      h0 = h1;
    }
  }
}

template <int W, int H>
void sse2_mc_chroma(h264_mb_ctx* ctx) {
  sse2_mc_chroma_gather<W>(ctx, H);
  sse2_mc_chroma_bilinear<W, H>(ctx);
}

#undef INLINE

}  // namespace

const std::array<h264_mc_fn*, 112> h264_mc_luma_sse2 = luma_table(std::make_index_sequence<112>{});

const std::array<h264_mc_fn*, 7> h264_mc_chroma_sse2 = {
    &sse2_mc_chroma<8, 8>, &sse2_mc_chroma<8, 4>, &sse2_mc_chroma<4, 8>, &sse2_mc_chroma<4, 4>,
    &sse2_mc_chroma<4, 2>, &sse2_mc_chroma<2, 4>, &sse2_mc_chroma<2, 2>,
};
