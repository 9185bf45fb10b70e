#include <tmmintrin.h>

#include "codec/dsp/simd/quant_drivers.h"

namespace {

struct ssse3_ops {
  // pabsw: -32768 gives 0x8000, as the SSE2 form does.
  static __m128i abs16(__m128i x) { return _mm_abs_epi16(x); }
  static __m128i sign16(__m128i v, __m128i s) { return _mm_sign_epi16(v, s); }
  static __m128i above_one(__m128i x) {
    return _mm_subs_epu16(_mm_abs_epi16(x), _mm_set1_epi16(1));
  }
  // Leaves the transformed coefficients over the residual.
  static bool quadrant_test(int16_t* blk, const class_rows& thr) {
    return fdct4x4_pair<ssse3_ops>(blk, thr);
  }
};

}  // namespace

H264_TQ_DRIVERS(ssse3, ssse3_ops)
