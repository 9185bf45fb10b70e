// Motion compensation, SSSE3: the 8-wide chroma kernels of slots 257 and 258
// (8x8, 8x4), bit-exact with the reference versions. pmaddubsw forms
// A (8 - dx) + B dx of a whole row from the row and its one-byte shift; the
// vertical pass then weighs two such rows. No partial result exceeds 16352,
// so 16-bit lanes are exact.
#include <tmmintrin.h>

#include <array>
#include <cstdint>
#include <cstring>

#include "codec/dsp/mb_ctx.h"
#include "codec/dsp/mc.h"

namespace {

// Local copies rather than the SSE2 leaves' named-namespace inlines: an
// out-of-line copy built with -mssse3 must never be the one SSE2 code links.
inline __m128i load8(const uint8_t* p) {
  return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p));
}
inline __m128i load4(const uint8_t* p) {
  int32_t v;
  memcpy(&v, p, 4);
  return _mm_cvtsi32_si128(v);
}

template <int H>
void ssse3_mc_chroma8(h264_mb_ctx* ctx) {
  const int fx = ctx->frac_x, fy = ctx->frac_y;
  // Byte pairs (8 - dx, dx) against sample pairs (A, B).
  const __m128i wx = _mm_set1_epi16(static_cast<int16_t>(fx << 8 | (8 - fx)));
  const __m128i wy0 = _mm_set1_epi16(static_cast<int16_t>(8 - fy));
  const __m128i wy1 = _mm_set1_epi16(static_cast<int16_t>(fy));
  const __m128i round = _mm_set1_epi16(32);
  // The 9 samples of a row: 8 at ref_x, the 9th at the column map's
  // ref_x + 8 (its gather fetches 4 there, as the SSE2 version does).
  const int ofs = ctx->col_ofs_c[ctx->ref_x];
  const int ofs8 = ctx->col_ofs_c[ctx->ref_x + 8];
  uint8_t* const* cb = ctx->ref->rows_cb + ctx->ref_y;
  uint8_t* const* cr = ctx->ref->rows_cr + ctx->ref_y;
  auto hz = [&](const uint8_t* row) {
    const __m128i v = _mm_unpacklo_epi64(load8(row + ofs), load4(row + ofs8));
    return _mm_maddubs_epi16(_mm_unpacklo_epi8(v, _mm_srli_si128(v, 1)), wx);
  };
  auto vert = [&](__m128i h0, __m128i h1) {
    const __m128i s = _mm_add_epi16(_mm_mullo_epi16(h0, wy0), _mm_mullo_epi16(h1, wy1));
    return _mm_srli_epi16(_mm_add_epi16(s, round), 6);
  };
  __m128i b0 = hz(cb[0]), r0 = hz(cr[0]);
  uint8_t* pred = ctx->pred;
  for (int r = 0; r < H; r++, pred += 32) {
    const __m128i b1 = hz(cb[r + 1]), r1 = hz(cr[r + 1]);
    // Cb in bytes 0-7, Cr in 8-15.
    _mm_storeu_si128(reinterpret_cast<__m128i*>(pred),
                     _mm_packus_epi16(vert(b0, b1), vert(r0, r1)));
    b0 = b1;
    r0 = r1;
  }
}

}  // namespace

const std::array<h264_mc_fn*, 2> h264_mc_chroma8_ssse3 = {&ssse3_mc_chroma8<8>,
                                                          &ssse3_mc_chroma8<4>};
