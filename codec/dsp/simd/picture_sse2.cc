#include <emmintrin.h>

#include <cstring>

#include "codec/dsp/mb_ctx.h"
#include "codec/dsp/picture.h"

namespace {

// Whole 16-byte units; a row that ends off the grid first gets zeros from
// the block boundary below its end and then its last 16 samples over them,
// so it ends with zeros up to the block width exactly as the reference
// writes it, and the source is never read past the visible width. Rows
// narrower than 16 go through a zeroed unit.
template <int Unit>
void copy_plane_sse2(const h264_input_plane& p) {
  const __m128i zero = _mm_setzero_si128();
  for (int r = 0; r < p.h; r++) {
    const uint8_t* src = p.src + r * p.stride;
    uint8_t* dst = p.rows[r];
    int x = 0;
    for (; x + 16 <= p.w; x += 16)
      _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + x),
                       _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + x)));
    if (x == p.w) continue;
    if (p.w >= 16) {
      if (Unit == 16)
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + p.pad_w - 16), zero);
      else
        _mm_storel_epi64(reinterpret_cast<__m128i*>(dst + p.pad_w - 8), zero);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + p.w - 16),
                       _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + p.w - 16)));
      continue;
    }
    alignas(16) uint8_t tail[16] = {};
    memcpy(tail, src, p.w);
    __m128i t = _mm_load_si128(reinterpret_cast<const __m128i*>(tail));
    if (Unit == 16)
      _mm_storeu_si128(reinterpret_cast<__m128i*>(dst), t);
    else if (p.pad_w > 8)
      _mm_storeu_si128(reinterpret_cast<__m128i*>(dst), t);
    else
      _mm_storel_epi64(reinterpret_cast<__m128i*>(dst), t);
  }
  h264_input_plane_clear_below(p);
}

}  // namespace

void sse2_copy_input_luma(vela_data* in, h264_frame_job* job) {
  h264_input_plane p;
  if (h264_input_plane_get(in, job, 0, &p)) copy_plane_sse2<16>(p);
}

void sse2_copy_input_chroma(vela_data* in, h264_frame_job* job) {
  h264_input_plane p;
  for (int plane = 1; plane <= 2; plane++)
    if (h264_input_plane_get(in, job, plane, &p)) copy_plane_sse2<8>(p);
}

// Picture rows and src are 16-byte aligned, pos_x a multiple of 16.
void sse2_load_src_luma(h264_mb_ctx* ctx) {
  uint8_t* const* rows = ctx->rows_y + ctx->pos_y;
  for (int r = 0; r < 16; r++)
    _mm_store_si128(reinterpret_cast<__m128i*>(ctx->src + 16 * r),
                    _mm_load_si128(reinterpret_cast<const __m128i*>(rows[r] + ctx->pos_x)));
}

void sse2_load_src_chroma(h264_mb_ctx* ctx) {
  uint8_t* const* cb = ctx->rows_cb + ctx->pos_y;
  uint8_t* const* cr = ctx->rows_cr + ctx->pos_y;
  for (int r = 0; r < 8; r++) {
    __m128i u = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(cb[r] + ctx->pos_x));
    __m128i v = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(cr[r] + ctx->pos_x));
    _mm_store_si128(reinterpret_cast<__m128i*>(ctx->src + 16 * r), _mm_unpacklo_epi64(u, v));
  }
}
