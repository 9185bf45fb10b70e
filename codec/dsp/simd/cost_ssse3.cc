// SSSE3 SATD kernels: absolute values by instruction.
#include <tmmintrin.h>

#include "codec/dsp/cost.h"
#include "codec/dsp/simd/satd_core.h"

namespace {
// Supplies the absolute-value step to the shared SATD kernels; the entry points below forward
// their context to one instantiation and return its cost.
struct ssse3_isa {
  static __m128i abs_max(__m128i a, __m128i b) {
    // The maximum is signed and -32768 has no 16-bit absolute value, so lanes must stay above it:
    // (-32768, 5) would give 5.
    return _mm_max_epi16(_mm_abs_epi16(a), _mm_abs_epi16(b));
  }
};
using K = satd_core::kernels<ssse3_isa>;
}  // namespace

// ssse3_isa has internal linkage, so these kernel instantiations stay local to this unit.
int ssse3_satd_16x16_split(h264_mb_ctx* c) {
  return K::split(c);
}
int ssse3_satd_16x16(h264_mb_ctx* c) {
  return K::s16x16(c);
}
int ssse3_satd_16x8(h264_mb_ctx* c) {
  return K::s16x8(c);
}
int ssse3_satd_8x16(h264_mb_ctx* c) {
  return K::s8x16(c);
}
int ssse3_satd_8x8(h264_mb_ctx* c) {
  return K::s8x8(c);
}
int ssse3_satd_chroma_8x8(h264_mb_ctx* c) {
  return K::chroma(c);
}
int ssse3_satd_16x16_quads(h264_mb_ctx* c) {
  return K::s16x16_quads(c);
}
int ssse3_satd_intra4x4_all(h264_mb_ctx* c) {
  return K::intra4x4_all(c);
}
