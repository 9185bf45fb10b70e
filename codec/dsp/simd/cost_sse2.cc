// SSE2 cost kernels: SATD (absolute values as max(x, -x)), SAD with the
// sum-of-absolute-differences instruction, activity.
#include <emmintrin.h>

#include "codec/dsp/cost.h"
#include "codec/dsp/simd/sad_sse2.h"
#include "codec/dsp/simd/satd_core.h"

namespace {

struct sse2_isa {
  static __m128i abs(__m128i x) { return _mm_max_epi16(x, _mm_sub_epi16(_mm_setzero_si128(), x)); }
  static __m128i abs_max(__m128i a, __m128i b) { return _mm_max_epi16(abs(a), abs(b)); }
};
using K = satd_core::kernels<sse2_isa>;

constexpr int kPredStride = 32;

// Sum over 15 rows (16 bytes apart) of |a - b| over columns 0-14; callers
// pass registers whose byte 15 is equal in a and b.
inline __m128i row_sad(__m128i a, __m128i b) {
  return _mm_sad_epu8(a, b);
}

}  // namespace

int sse2_satd_16x16_split(h264_mb_ctx* c) {
  return K::split(c);
}
int sse2_satd_16x16(h264_mb_ctx* c) {
  return K::s16x16(c);
}
int sse2_satd_16x8(h264_mb_ctx* c) {
  return K::s16x8(c);
}
int sse2_satd_8x16(h264_mb_ctx* c) {
  return K::s8x16(c);
}
int sse2_satd_8x8(h264_mb_ctx* c) {
  return K::s8x8(c);
}
int sse2_satd_chroma_8x8(h264_mb_ctx* c) {
  return K::chroma(c);
}
int sse2_satd_16x16_quads(h264_mb_ctx* c) {
  return K::s16x16_quads(c);
}
int sse2_satd_intra4x4_all(h264_mb_ctx* c) {
  return K::intra4x4_all(c);
}

int sse2_sad_16x16(h264_mb_ctx* c) {
  return sse2_sad_sum(_mm_add_epi64(sse2_sad16x8(c->src, c->pred),
                                    sse2_sad16x8(c->src + 128, c->pred + 8 * kPredStride)));
}
int sse2_sad_8x8(h264_mb_ctx* c) {
  return sse2_sad8x8(c->src + c->part_ofs, c->pred);
}

// Each direction compares a row with a neighbour row shifted by one byte;
// the shift leaves 0 in byte 15 and the mask clears byte 15 of the other
// operand, so column 15 adds nothing.
int sse2_activity_16x16(h264_mb_ctx* c) {
  const __m128i keep = _mm_srli_si128(_mm_set1_epi8(-1), 1);  // bytes 0-14
  __m128i sum[4] = {_mm_setzero_si128(), _mm_setzero_si128(), _mm_setzero_si128(),
                    _mm_setzero_si128()};
  __m128i cur = _mm_load_si128(reinterpret_cast<const __m128i*>(c->src));
  for (int y = 0; y < 15; y++) {
    __m128i next = _mm_load_si128(reinterpret_cast<const __m128i*>(c->src + 16 * (y + 1)));
    __m128i cur_m = _mm_and_si128(cur, keep), next_m = _mm_and_si128(next, keep);
    sum[0] = _mm_add_epi64(sum[0], row_sad(cur_m, _mm_srli_si128(cur, 1)));
    sum[1] = _mm_add_epi64(sum[1], row_sad(cur_m, next_m));
    sum[2] = _mm_add_epi64(sum[2], row_sad(cur_m, _mm_srli_si128(next, 1)));
    sum[3] = _mm_add_epi64(sum[3], row_sad(next_m, _mm_srli_si128(cur, 1)));
    cur = next;
  }
  int m = sse2_sad_sum(sum[0]);
  for (int i = 1; i < 4; i++) {
    int v = sse2_sad_sum(sum[i]);
    if (v < m) m = v;
  }
  return m;
}
