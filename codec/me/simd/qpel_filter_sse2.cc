// SSE2 strip filters and averages of the motion-search planes. Six-tap sums
// run in 16-bit lanes eight columns at a time; h16 keeps b1 + 16, so packing
// it is a shift by 5 with unsigned saturation and the six-tap sum of six
// biased values is j1 + 512 (the taps sum to 32). That centre sum spans
// -213,688 .. 475,832 over h16 values of -2,534 .. 10,726, so it is formed
// in 32-bit lanes (pmaddwd) and exact over that whole domain.
#include <emmintrin.h>

#include <cstdint>

#include "codec/dsp/simd/mc_leaves_sse2.h"
#include "codec/me/simd/qpel_sse2.h"

namespace {

using namespace sse2_mc_leaves;

// Vertical: strip by strip, down the rows, six source rows held.
template <int N>
void filter_v(const void* src, void* dst, int rows) {
  for (int s = 0; s < N; s++)
    v_strip_h<8>(static_cast<const uint8_t*>(src) + 8 * s, static_cast<uint8_t*>(dst) + 8 * s,
                 rows);
}

// Horizontal: row by row, all strips of a row.
template <int N>
void filter_h16(const void* src, void* dst, int rows) {
  const uint8_t* p = static_cast<const uint8_t*>(src);
  int16_t* q = static_cast<int16_t*>(dst);
  for (int r = 0; r < rows; r++, p += kRow, q += kRow16)
    for (int s = 0; s < N; s++) store16(q + 8 * s, h_tap(p + 8 * s));
}

// Centre: strip by strip, six rows of h16 held.
template <int N>
void filter_hv(const void* src, void* dst, int rows) {
  for (int s = 0; s < N; s++)
    hv_strip<8>(static_cast<const int16_t*>(src) + 8 * s, static_cast<uint8_t*>(dst) + 8 * s, rows);
}

// Pack: row by row.
template <int N>
void pack16(const void* src, void* dst, int rows) {
  const int16_t* p = static_cast<const int16_t*>(src);
  uint8_t* q = static_cast<uint8_t*>(dst);
  for (int r = 0; r < rows; r++, p += kRow16, q += kRow)
    for (int s = 0; s < N; s++) {
      const __m128i v =
          _mm_srai_epi16(_mm_load_si128(reinterpret_cast<const __m128i*>(p + 8 * s)), 5);
      store8(q + 8 * s, _mm_packus_epi16(v, v));
    }
}

}  // namespace

h264_qpel_strip_fn* const h264_qpel_filter_funcs[16] = {
    filter_v<1>,   filter_v<2>,   filter_v<3>,  filter_v<4>,  filter_h16<1>, filter_h16<2>,
    filter_h16<3>, filter_h16<4>, filter_hv<1>, filter_hv<2>, filter_hv<3>,  filter_hv<4>,
    pack16<1>,     pack16<2>,     pack16<3>,    pack16<4>,
};

void sse2_qpel_avg_w16(const uint8_t* a, const uint8_t* b, uint8_t* dst, int rows) {
  sse2_mc_avg<16>(a, b, dst, rows);
}
void sse2_qpel_avg_w8(const uint8_t* a, const uint8_t* b, uint8_t* dst, int rows) {
  sse2_mc_avg<8>(a, b, dst, rows);
}
void sse2_qpel_avg_w4(const uint8_t* a, const uint8_t* b, uint8_t* dst, int rows) {
  sse2_mc_avg<4>(a, b, dst, rows);
}
