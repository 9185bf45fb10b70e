#include <emmintrin.h>

#include "codec/dsp/simd/quant_drivers.h"

namespace {

struct sse2_ops {
  // max(x, 0 - x): -32768 stays 0x8000, which the unsigned steps read as 32768.
  static __m128i abs16(__m128i x) {
    return _mm_max_epi16(x, _mm_sub_epi16(_mm_setzero_si128(), x));
  }
  static __m128i sign16(__m128i v, __m128i s) {
    const __m128i m = _mm_srai_epi16(s, 15);
    return _mm_sub_epi16(_mm_xor_si128(v, m), m);
  }
  // Nonzero where |x| > 1: (x + 1) as unsigned is above 2 exactly then.
  static __m128i above_one(__m128i x) {
    return _mm_subs_epu16(_mm_add_epi16(x, _mm_set1_epi16(1)), _mm_set1_epi16(2));
  }
  // The quadrant test leaves the residual as it is.
  static bool quadrant_test(int16_t* blk, const class_rows& thr) {
    return fdct4x4_test2<sse2_ops>(blk, thr);
  }
};

// Fills a 4x4 block with (dc + 32) >> 6, the inverse transform of a block
// holding only its DC value.
inline void fill_dc(int16_t* p, int dc) {
  const __m128i v = _mm_set1_epi16(static_cast<int16_t>((dc + 32) >> 6));
  for (int y = 0; y < 4; y++) _mm_storel_epi64(reinterpret_cast<__m128i*>(p + 16 * y), v);
}

inline void zero_pair(int16_t* p) {
  for (int y = 0; y < 4; y++) st(p + 16 * y, _mm_setzero_si128());
}

// Pairs that carry a scaled DC value per block: scale and transform when
// either block has AC levels, else fill each block from its DC.
inline void recon_dc_pair(const int16_t* lv, int16_t* res, bool coded, const int16_t* e,
                          const h264_dq_shift& s, int dc0, int dc1) {
  if (!coded) {
    fill_dc(res, dc0);
    fill_dc(res + 4, dc1);
    return;
  }
  sse2_dequant4x4_pair(lv, 16, e, s, res, 16);
  res[0] = static_cast<int16_t>(dc0);
  res[4] = static_cast<int16_t>(dc1);
  sse2_idct4x4_pair(res, 16, res, 16);
}

void recon_chroma(h264_mb_ctx* ctx, const int16_t* e) {
  h264_mb_record* rec = ctx->mb_rec;
  const int q = ctx->qp_per_cb;
  if (rec->cbf_c & 0x300)
    sse2_chroma_dc_dequant2(rec->dc_cb, rec->dc_cr, e[0], q, rec->dc_dq);
  else
    memset(&rec->dc_dq[0], 0, 8 * sizeof rec->dc_dq[0]);
  const h264_dq_shift s = h264_dq_shift_4x4(q);
  for (int first : kChromaPairs) {
    const int off = h264_block_offsets[H264_BLK_CHROMA4X4_16 + first];
    recon_dc_pair(rec->coef_c + off, ctx->resid_y + off, (rec->cbf_c >> first & 3) != 0, e, s,
                  rec->dc_dq[first], rec->dc_dq[first + 1]);
  }
}

}  // namespace

H264_TQ_DRIVERS(sse2, sse2_ops)

void sse2_tq_recon_inter_luma(h264_mb_ctx* ctx) {
  const h264_mb_record* rec = ctx->mb_rec;
  const int16_t* e = ctx->enc_params.dequant_y + H264_DQ_INTER_Y;
  const h264_dq_shift s = h264_dq_shift_4x4(ctx->qp_per_y);
  for (int first : kLumaPairs) {
    const int off = h264_block_offsets[H264_BLK_LUMA4X4_16 + first];
    int16_t* res = ctx->resid_y + off;
    if (!(rec->cbf_y >> first & 3)) {
      zero_pair(res);
      continue;
    }
    sse2_dequant4x4_pair(rec->coef_y + off, 16, e, s, res, 16);
    sse2_idct4x4_pair(res, 16, res, 16);
  }
}

void sse2_tq_recon_intra16x16(h264_mb_ctx* ctx) {
  h264_mb_record* rec = ctx->mb_rec;
  const int16_t* e = ctx->enc_params.dequant_y + H264_DQ_INTRA_Y;
  const int q = ctx->qp_per_y;
  if (rec->cbf_y >> 16 & 1) {
    sse2_ihadamard4x4(rec->dc_y, rec->dc_dq);
    sse2_dequant_dc16(rec->dc_dq, e[0], q, rec->dc_dq);
  } else {
    memset(rec->dc_dq, 0, sizeof rec->dc_dq);
  }
  const h264_dq_shift s = h264_dq_shift_4x4(q);
  for (int first : kLumaPairs) {
    const int off = h264_block_offsets[H264_BLK_LUMA4X4_16 + first];
    recon_dc_pair(rec->coef_y + off, ctx->resid_y + off, (rec->cbf_y >> first & 3) != 0, e, s,
                  rec->dc_dq[block_raster(first)], rec->dc_dq[block_raster(first + 1)]);
  }
}

void sse2_tq_recon_intra_chroma(h264_mb_ctx* ctx) {
  recon_chroma(ctx, ctx->enc_params.dequant_c + H264_DQ_INTRA_CB);
}

void sse2_tq_recon_inter_chroma(h264_mb_ctx* ctx) {
  recon_chroma(ctx, ctx->enc_params.dequant_c + H264_DQ_INTER_CB);
}
