#include <emmintrin.h>

#include "codec/dsp/intra.h"
#include "codec/dsp/mb_ctx.h"

// Picture rows and pred are 16-byte aligned and pos_x is a multiple of 16.
void sse2_intra16x16_v(h264_mb_ctx* c) {
  __m128i top =
      _mm_load_si128(reinterpret_cast<const __m128i*>(c->rows_y[c->pos_y - 1] + c->pos_x));
  for (int y = 0; y < 16; y++) _mm_store_si128(reinterpret_cast<__m128i*>(c->pred + 32 * y), top);
}
