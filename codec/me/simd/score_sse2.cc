// Zero-motion and candidate tests, SSE2: SADs with the sum-of-absolute-
// differences instruction through the shared leaves, the per-block minima
// updated two records at a time. Same fields, order of updates and
// comparisons as the portable tests.
#include <emmintrin.h>

#include <cstdint>
#include <cstring>

#include "codec/dsp/simd/sad_sse2.h"
#include "codec/me/me.h"
#include "codec/me/score.h"
#include "codec/me/simd/qpel_sse2.h"

namespace {

// Words of two h264_me_min_rec side by side: sad, satd, mv.x, mv.y.
// Every word but the two satd ones.
inline __m128i record_mask() {
  return _mm_set_epi16(-1, -1, 0, -1, -1, -1, 0, -1);
}

// The candidate vector in the mv words of both records.
inline __m128i mv_words(const int16_t mv[2]) {
  int32_t v;
  memcpy(&v, mv, 4);
  return _mm_shuffle_epi32(_mm_cvtsi32_si128(v), _MM_SHUFFLE(0, 1, 0, 1));
}

// Records m[0], m[1] with the SADs of `sads` (lane k: the SAD of record k):
// a record takes its SAD and the vector when the SAD is below its own, as an
// unsigned 16-bit comparison (a reset record holds 65535); always when `set`.
inline void update_pair(h264_me_min_rec* m, __m128i sads, __m128i mv, bool set) {
  __m128i* p = reinterpret_cast<__m128i*>(m);
  const __m128i old = _mm_loadu_si128(p);
  __m128i take = record_mask();
  if (!set) {
    const __m128i flip = _mm_set1_epi16(static_cast<int16_t>(0x8000));
    const __m128i lt = _mm_cmplt_epi16(_mm_xor_si128(sads, flip), _mm_xor_si128(old, flip));
    // Word 0 (4) of each record's half decides the whole half.
    const __m128i spread = _mm_shufflehi_epi16(_mm_shufflelo_epi16(lt, _MM_SHUFFLE(0, 0, 0, 0)),
                                               _MM_SHUFFLE(0, 0, 0, 0));
    take = _mm_and_si128(take, spread);
  }
  const __m128i fresh = _mm_or_si128(sads, mv);
  _mm_storeu_si128(p, _mm_or_si128(_mm_and_si128(take, fresh), _mm_andnot_si128(take, old)));
}

// The four 8x8 quadrants of the macroblock: their SADs into `mins`; returns the sum.
inline int quadrants(h264_mb_ctx* ctx, h264_me_min_rec* mins, __m128i mv, bool set) {
  const __m128i top = sse2_sad16x8(ctx->src, ctx->pred);
  const __m128i bottom = sse2_sad16x8(ctx->src + 128, ctx->pred + 8 * 32);
  update_pair(mins, top, mv, set);
  update_pair(mins + 2, bottom, mv, set);
  return sse2_sad_sum(_mm_add_epi64(top, bottom));
}

// 4 rows of 4 samples, rows `stride` apart.
inline __m128i rows4x4(const uint8_t* p, int stride) {
  auto row = [&](int y) {
    int32_t v;
    memcpy(&v, p + y * stride, 4);
    return _mm_cvtsi32_si128(v);
  };
  return _mm_unpacklo_epi64(_mm_unpacklo_epi32(row(0), row(1)), _mm_unpacklo_epi32(row(2), row(3)));
}

inline int sad4x4(const uint8_t* src, const uint8_t* pred) {
  return sse2_sad_sum(_mm_sad_epu8(rows4x4(src, 16), rows4x4(pred, 32)));
}

}  // namespace

int sse2_me_zero_16x16(h264_mb_ctx* ctx) {
  h264_qpel_window* w = me_zero_setup(ctx);
  sse2_qpel_gather_rows(w->rows + 8, w->col_ofs[0], w->col_ofs[1], w->full()[8], 16);
  w->full_rect = {0, 8, 32, 24};
  ctx->pred = &w->full()[8][8];
  return me_zero_finish(ctx,
                        quadrants(ctx, ctx->me_cache->quad_min, _mm_setzero_si128(), /*set=*/true));
}

int sse2_me_try_16x16(h264_mb_ctx* ctx) {
  return me_try_finish(ctx, quadrants(ctx, ctx->me_cache->quad_min, mv_words(ctx->cand_mv), false));
}

int sse2_me_try_8x8_sub(h264_mb_ctx* ctx) {
  const uint8_t* src = ctx->src + ctx->part_ofs;
  const __m128i top = sse2_sad4x4_pair(src, ctx->pred, _mm_setzero_si128());
  const __m128i bottom = sse2_sad4x4_pair(src + 4 * 16, ctx->pred + 4 * 32, _mm_setzero_si128());
  const __m128i mv = mv_words(ctx->cand_mv);
  h264_me_min_rec* mins = ctx->me_cache->sub4_min;
  update_pair(mins, top, mv, false);
  update_pair(mins + 2, bottom, mv, false);
  return me_try_finish(ctx, sse2_sad_sum(_mm_add_epi64(top, bottom)));
}

int sse2_me_try_16x8(h264_mb_ctx* ctx) {
  return me_try_finish(ctx, sse2_sad_sum(sse2_sad16x8(ctx->src + ctx->part_ofs, ctx->pred)));
}

int sse2_me_try_8x16(h264_mb_ctx* ctx) {
  const uint8_t* src = ctx->src + ctx->part_ofs;
  return me_try_finish(ctx,
                       sse2_sad8x8(src, ctx->pred) + sse2_sad8x8(src + 8 * 16, ctx->pred + 8 * 32));
}

int sse2_me_try_8x8(h264_mb_ctx* ctx) {
  return me_try_finish(ctx, sse2_sad8x8(ctx->src + ctx->part_ofs, ctx->pred));
}

int sse2_me_try_8x4(h264_mb_ctx* ctx) {
  const uint8_t* src = ctx->src + ctx->part_ofs;
  const uint8_t* pred = ctx->pred;
  const __m128i s =
      _mm_add_epi64(_mm_sad_epu8(sse2_rows8x2(src, 16), sse2_rows8x2(pred, 32)),
                    _mm_sad_epu8(sse2_rows8x2(src + 32, 16), sse2_rows8x2(pred + 64, 32)));
  return me_try_finish(ctx, sse2_sad_sum(s));
}

int sse2_me_try_4x8(h264_mb_ctx* ctx) {
  const uint8_t* src = ctx->src + ctx->part_ofs;
  return me_try_finish(ctx, sad4x4(src, ctx->pred) + sad4x4(src + 4 * 16, ctx->pred + 4 * 32));
}

int sse2_me_try_4x4(h264_mb_ctx* ctx) {
  return me_try_finish(ctx, sad4x4(ctx->src + ctx->part_ofs, ctx->pred));
}
