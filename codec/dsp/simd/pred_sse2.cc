// SSE2 prediction-buffer operations. Weighting multiplies in 32-bit lanes
// (madd of sample pairs with weight pairs), so every weight and offset the
// slice syntax allows gives the exact result of the reference.
#include <emmintrin.h>

#include <cstdint>
#include <cstring>

#include "codec/dsp/mb_ctx.h"
#include "codec/dsp/pred.h"

namespace {

// Rows of pred and pred2 lie 32 bytes apart, while src rows lie 16 bytes and residual rows 16
// values apart. A chroma row keeps Cb from byte 0 and Cr from byte 8.
constexpr int kPredStride = 32;

// Going through memcpy allows any alignment. The upper 12 bytes of the register come back as zero.
inline __m128i load4(const void* p) {
  int32_t v;
  memcpy(&v, p, 4);
  return _mm_cvtsi32_si128(v);
}
inline void store4(void* p, __m128i v) {
  int32_t x = _mm_cvtsi128_si32(v);
  memcpy(p, &x, 4);
}
inline __m128i load8(const void* p) {
  return _mm_loadl_epi64(static_cast<const __m128i*>(p));
}
// Writes exactly 8 bytes, so whatever follows in the row survives.
inline void store8(void* p, __m128i v) {
  _mm_storel_epi64(static_cast<__m128i*>(p), v);
}
inline __m128i load16(const void* p) {
  return _mm_loadu_si128(static_cast<const __m128i*>(p));
}
inline void store16(void* p, __m128i v) {
  _mm_storeu_si128(static_cast<__m128i*>(p), v);
}

// A block is walked as units of up to 16 bytes per row: luma rows of W
// bytes, chroma rows of Cb and Cr gathered into one register (Cb in the low
// half). load/store move a unit between the prediction rows and a register.
template <bool Chroma, int W>
struct unit {
  // Chroma 8 wide needs just one 16-byte load because Cr directly follows Cb. Chroma 4 wide has a
  // gap in the row, so bytes 0-3 and 8-11 are closed up into register bytes 0-7.
  static __m128i load(const uint8_t* row) {
    if (!Chroma) return W == 16 ? load16(row) : load8(row);
    if (W == 8) return load16(row);
    return _mm_unpacklo_epi32(load4(row), load4(row + 8));
  }
  // Exact mirror of load. For chroma 4 wide, bytes 4-7 and 12-15 of the row are left as they were.
  static void store(uint8_t* row, __m128i v) {
    if (!Chroma) {
      if (W == 16)
        store16(row, v);
      else
        store8(row, v);
    } else if (W == 8) {
      store16(row, v);
    } else {
      store4(row, v);
      store4(row + 8, _mm_srli_si128(v, 4));
    }
  }
  // Samples per component in a unit: lanes [0, split) are Cb, the rest Cr.
  static constexpr int kBytes = Chroma ? 2 * W : W;
  // Luma uses 16 so that every lane falls below the split and takes the first parameter set.
  static constexpr int kSplit = Chroma ? W : 16;
};

// Rounded mean (p + q + 1) >> 1 of both predictions, left in pred; pred2 is only read. For
// example, 100 and 51 give 76.
template <bool Chroma, int W, int H>
void avg(h264_mb_ctx* ctx) {
  using U = unit<Chroma, W>;
  for (int y = 0; y < H; y++) {
    uint8_t* p = ctx->pred + y * kPredStride;
    const uint8_t* q = ctx->pred2 + y * kPredStride;
    U::store(p, _mm_avg_epu8(U::load(p), U::load(q)));
  }
}

// Per-lane constants for the 16 samples of a unit: pairs for madd (lanes of
// the low 8 samples in lo0/lo1, the high 8 in hi0/hi1) and the offsets.
struct lane_consts {
  // One vector serves four samples, so the Cb/Cr split has to be a multiple of 4.
  __m128i m[4];  // samples 0-3, 4-7, 8-11, 12-15
  __m128i o[2];  // offsets of samples 0-7, 8-15
};

// Puts a in the low half and b in the high half of each 32-bit lane, matching the order in which
// weigh8 interleaves its inputs. The uint16_t casts keep the sign bits of a negative a out of b:
// pair(-2, 64) gives 0x0040FFFE.
inline __m128i pair(int a, int b) {
  return _mm_set1_epi32(static_cast<int32_t>(
      (static_cast<uint32_t>(static_cast<uint16_t>(b)) << 16) | static_cast<uint16_t>(a)));
}

// With Split 4, m[0] holds the Cb pair and m[1] to m[3] the Cr pair; with Split 8 the change comes
// at m[2]; with Split 16 the Cr arguments have no effect.
template <int Split>
lane_consts make_consts(int a_cb, int b_cb, int o_cb, int a_cr, int b_cr, int o_cr) {
  lane_consts c;
  for (int i = 0; i < 4; i++) c.m[i] = 4 * i < Split ? pair(a_cb, b_cb) : pair(a_cr, b_cr);
  alignas(16) int16_t o[16];
  for (int i = 0; i < 16; i++) o[i] = static_cast<int16_t>(i < Split ? o_cb : o_cr);
  c.o[0] = _mm_load_si128(reinterpret_cast<const __m128i*>(o));
  c.o[1] = _mm_load_si128(reinterpret_cast<const __m128i*>(o + 8));
  return c;
}

// Eight 16-bit samples interleaved with their partners, weighted in 32 bits,
// shifted, back to 16 bits (|value| < 2^15 for every legal weight), offset.
inline __m128i weigh8(__m128i a, __m128i b, const __m128i& m_lo, const __m128i& m_hi, __m128i round,
                      int shift, __m128i offset) {
  // unpacklo yields samples 0-3 and unpackhi 4-7, which is why the callers pass two neighbouring
  // entries of m.
  __m128i lo = _mm_add_epi32(_mm_madd_epi16(_mm_unpacklo_epi16(a, b), m_lo), round);
  __m128i hi = _mm_add_epi32(_mm_madd_epi16(_mm_unpackhi_epi16(a, b), m_hi), round);
  // The arithmetic shift rounds towards minus infinity, also for negative sums: sample 100 with
  // weight -2 gives (-200 + 64) >> 7 = -2.
  lo = _mm_sra_epi32(lo, _mm_cvtsi32_si128(shift));
  hi = _mm_sra_epi32(hi, _mm_cvtsi32_si128(shift));
  // The offset is added after the shift and before the caller's unsigned pack, so clipping to
  // 0-255 happens once, on the final value.
  return _mm_adds_epi16(_mm_packs_epi32(lo, hi), offset);
}

// One-list weighting pairs each sample with 1 and its weight with the
// rounding term: p w + 64 in one madd.
template <bool Chroma, int W, int H>
void weight(h264_mb_ctx* ctx) {
  using U = unit<Chroma, W>;
  const int16_t* wp = ctx->wp;
  // wp[0] and wp[1] are weight and offset for luma or Cb, wp[4] and wp[5] for Cr. The 64 is half
  // of the divisor 128, so weigh8 gets a zero round; a weight of 128 leaves samples unchanged:
  // (100 * 128 + 64) >> 7 = 100.
  const lane_consts c = make_consts<U::kSplit>(wp[0], 64, wp[1], wp[4], 64, wp[5]);
  const __m128i zero = _mm_setzero_si128(), one = _mm_set1_epi16(1);
  for (int y = 0; y < H; y++) {
    uint8_t* p = ctx->pred + y * kPredStride;
    __m128i s = U::load(p);
    __m128i r0 = weigh8(_mm_unpacklo_epi8(s, zero), one, c.m[0], c.m[1], zero, 7, c.o[0]);
    // An 8-byte unit has no upper samples. The zero then only fills the upper half of the pack,
    // which store does not write.
    __m128i r1 = U::kBytes > 8
                     ? weigh8(_mm_unpackhi_epi8(s, zero), one, c.m[2], c.m[3], zero, 7, c.o[1])
                     : zero;
    U::store(p, _mm_packus_epi16(r0, r1));
  }
}

// Blends pred, weighted by wp[0] or wp[4], with pred2, weighted by wp[2] or wp[6], and leaves the
// result in pred.
template <bool Chroma, int W, int H>
void biweight(h264_mb_ctx* ctx) {
  using U = unit<Chroma, W>;
  const int16_t* wp = ctx->wp;
  // The two offsets merge into one rounded mean, e.g. 5 and 2 give (5 + 2 + 1) >> 1 = 4.
  const lane_consts c = make_consts<U::kSplit>(wp[0], wp[2], (wp[1] + wp[3] + 1) >> 1, wp[4], wp[6],
                                               (wp[5] + wp[7] + 1) >> 1);
  // 128 is half of the divisor 256 used by the shift of 8. With both weights 128, samples 100 and
  // 50 give (12800 + 6400 + 128) >> 8 = 75.
  const __m128i zero = _mm_setzero_si128(), round = _mm_set1_epi32(128);
  for (int y = 0; y < H; y++) {
    uint8_t* p = ctx->pred + y * kPredStride;
    __m128i s = U::load(p), t = U::load(ctx->pred2 + y * kPredStride);
    __m128i r0 = weigh8(_mm_unpacklo_epi8(s, zero), _mm_unpacklo_epi8(t, zero), c.m[0], c.m[1],
                        round, 8, c.o[0]);
    __m128i r1 = U::kBytes > 8 ? weigh8(_mm_unpackhi_epi8(s, zero), _mm_unpackhi_epi8(t, zero),
                                        c.m[2], c.m[3], round, 8, c.o[1])
                               : zero;
    U::store(p, _mm_packus_epi16(r0, r1));
  }
}

// W counts bytes of the row, without the Cb/Cr gathering of unit; bytes past W in pred stay
// untouched.
template <int W, int H>
void copy_pred(h264_mb_ctx* ctx) {
  for (int y = 0; y < H; y++) {
    uint8_t* d = ctx->pred + y * kPredStride;
    const uint8_t* s = ctx->pred2 + y * kPredStride;
    if (W == 16)
      store16(d, load16(s));
    else if (W == 8)
      store8(d, load8(s));
    else
      store4(d, load4(s));
  }
}

// src rows are 16 bytes apart, pred rows 32; out rows hold 16 values.
template <int W, int H>
void diff(const uint8_t* src, const uint8_t* pred, int16_t* out) {
  const __m128i zero = _mm_setzero_si128();
  for (int y = 0; y < H; y++) {
    const uint8_t* s = src + 16 * y;
    const uint8_t* p = pred + kPredStride * y;
    int16_t* o = out + 16 * y;
    if (W == 16) {
      __m128i a = load16(s), b = load16(p);
      store16(o, _mm_sub_epi16(_mm_unpacklo_epi8(a, zero), _mm_unpacklo_epi8(b, zero)));
      store16(o + 8, _mm_sub_epi16(_mm_unpackhi_epi8(a, zero), _mm_unpackhi_epi8(b, zero)));
    } else {
      __m128i d =
          _mm_sub_epi16(_mm_unpacklo_epi8(load4(s), zero), _mm_unpacklo_epi8(load4(p), zero));
      // Stores four 16-bit values; the other 12 of the output row are not written.
      store8(o, d);
    }
  }
}

// Clip1(p + r): the saturating 16-bit sum and the unsigned pack clip exactly
// for every 16-bit residual.
template <int W>
void recon(uint8_t* dst, ptrdiff_t stride, const uint8_t* pred, const int16_t* resid, int h) {
  const __m128i zero = _mm_setzero_si128();
  for (int y = 0; y < h; y++) {
    const uint8_t* p = pred + kPredStride * y;
    const int16_t* r = resid + 16 * y;
    uint8_t* d = dst + stride * y;
    if (W == 16) {
      __m128i a = load16(p);
      __m128i lo = _mm_adds_epi16(_mm_unpacklo_epi8(a, zero), load16(r));
      __m128i hi = _mm_adds_epi16(_mm_unpackhi_epi8(a, zero), load16(r + 8));
      store16(d, _mm_packus_epi16(lo, hi));
    } else if (W == 8) {
      __m128i lo = _mm_adds_epi16(_mm_unpacklo_epi8(load8(p), zero), load16(r));
      // Only the low 8 bytes are stored, so the second pack operand is mere filler.
      store8(d, _mm_packus_epi16(lo, lo));
    } else {
      __m128i lo = _mm_adds_epi16(_mm_unpacklo_epi8(load4(p), zero), load8(r));
      store4(d, _mm_packus_epi16(lo, lo));
    }
  }
}

template <int W>
void put(uint8_t* dst, ptrdiff_t stride, const uint8_t* pred, int h) {
  for (int y = 0; y < h; y++) {
    if (W == 16)
      store16(dst + stride * y, load16(pred + kPredStride * y));
    else
      store8(dst + stride * y, load8(pred + kPredStride * y));
  }
}

}  // namespace

void sse2_avg_luma_16x16(h264_mb_ctx* c) {
  avg<false, 16, 16>(c);
}
void sse2_avg_luma_16x8(h264_mb_ctx* c) {
  avg<false, 16, 8>(c);
}
void sse2_avg_luma_8x16(h264_mb_ctx* c) {
  avg<false, 8, 16>(c);
}
void sse2_avg_luma_8x8(h264_mb_ctx* c) {
  avg<false, 8, 8>(c);
}
// Chroma sizes are per component: 8x4 handles 16 bytes in each of 4 rows, Cb and Cr together.
void sse2_avg_chroma_8x4(h264_mb_ctx* c) {
  avg<true, 8, 4>(c);
}
void sse2_avg_chroma_4x8(h264_mb_ctx* c) {
  avg<true, 4, 8>(c);
}
void sse2_avg_chroma_4x4(h264_mb_ctx* c) {
  avg<true, 4, 4>(c);
}

void sse2_weight_luma_16x16(h264_mb_ctx* c) {
  weight<false, 16, 16>(c);
}
void sse2_weight_luma_16x8(h264_mb_ctx* c) {
  weight<false, 16, 8>(c);
}
void sse2_weight_luma_8x16(h264_mb_ctx* c) {
  weight<false, 8, 16>(c);
}
void sse2_weight_luma_8x8(h264_mb_ctx* c) {
  weight<false, 8, 8>(c);
}
void sse2_weight_chroma_8x8(h264_mb_ctx* c) {
  weight<true, 8, 8>(c);
}
void sse2_weight_chroma_8x4(h264_mb_ctx* c) {
  weight<true, 8, 4>(c);
}
void sse2_weight_chroma_4x8(h264_mb_ctx* c) {
  weight<true, 4, 8>(c);
}
void sse2_weight_chroma_4x4(h264_mb_ctx* c) {
  weight<true, 4, 4>(c);
}

void sse2_biweight_luma_16x16(h264_mb_ctx* c) {
  biweight<false, 16, 16>(c);
}
void sse2_biweight_luma_16x8(h264_mb_ctx* c) {
  biweight<false, 16, 8>(c);
}
void sse2_biweight_luma_8x16(h264_mb_ctx* c) {
  biweight<false, 8, 16>(c);
}
void sse2_biweight_luma_8x8(h264_mb_ctx* c) {
  biweight<false, 8, 8>(c);
}
void sse2_biweight_chroma_8x8(h264_mb_ctx* c) {
  biweight<true, 8, 8>(c);
}
void sse2_biweight_chroma_8x4(h264_mb_ctx* c) {
  biweight<true, 8, 4>(c);
}
void sse2_biweight_chroma_4x8(h264_mb_ctx* c) {
  biweight<true, 4, 8>(c);
}
void sse2_biweight_chroma_4x4(h264_mb_ctx* c) {
  biweight<true, 4, 4>(c);
}

void sse2_copy_pred_16x16(h264_mb_ctx* c) {
  copy_pred<16, 16>(c);
}
void sse2_copy_pred_16x8(h264_mb_ctx* c) {
  copy_pred<16, 8>(c);
}
void sse2_copy_pred_8x16(h264_mb_ctx* c) {
  copy_pred<8, 16>(c);
}
void sse2_copy_pred_8x8(h264_mb_ctx* c) {
  copy_pred<8, 8>(c);
}
void sse2_copy_pred_8x4(h264_mb_ctx* c) {
  copy_pred<8, 4>(c);
}
void sse2_copy_pred_4x8(h264_mb_ctx* c) {
  copy_pred<4, 8>(c);
}
void sse2_copy_pred_4x4(h264_mb_ctx* c) {
  copy_pred<4, 4>(c);
}

void sse2_diff_luma_16x16(h264_mb_ctx* c) {
  diff<16, 16>(c->src, c->pred, c->resid_y);
}
// part_ofs selects the block within src only; its prediction and residual both sit at the start of
// their buffers.
void sse2_diff_luma_4x4(h264_mb_ctx* c) {
  diff<4, 4>(c->src + c->part_ofs, c->pred, c->resid_y);
}
// A 16-wide difference covers both components at once, leaving Cb in values 0-7 and Cr in 8-15 of
// each residual row.
void sse2_diff_chroma_8x8(h264_mb_ctx* c) {
  diff<16, 8>(c->src, c->pred, c->resid_y);
}

// The row table supplies just the first row; later ones are reached by adding the stride, so the
// picture rows must be evenly spaced by it.
void sse2_recon_luma_16x16(h264_mb_ctx* c) {
  recon<16>(c->rows_y[c->pos_y] + c->pos_x, c->stride_y, c->pred, c->resid, 16);
}
// Block variants locate the destination by blk_x and blk_y rather than the macroblock position,
// and read prediction and residual from the buffer start.
void sse2_recon_luma_8x8(h264_mb_ctx* c) {
  recon<8>(c->rows_y[c->blk_y] + c->blk_x, c->stride_y, c->pred, c->resid, 8);
}
void sse2_recon_luma_4x4(h264_mb_ctx* c) {
  recon<4>(c->rows_y[c->blk_y] + c->blk_x, c->stride_y, c->pred, c->resid, 4);
}
// The components live in separate planes, so the joint rows are split here: Cr starts 8 bytes into
// pred and 8 values into resid.
void sse2_recon_chroma_8x8(h264_mb_ctx* c) {
  recon<8>(c->rows_cb[c->pos_y] + c->pos_x, c->stride_c, c->pred, c->resid, 8);
  recon<8>(c->rows_cr[c->pos_y] + c->pos_x, c->stride_c, c->pred + 8, c->resid + 8, 8);
}

void sse2_put_pred_luma_16x16(h264_mb_ctx* c) {
  put<16>(c->rows_y[c->pos_y] + c->pos_x, c->stride_y, c->pred, 16);
}
void sse2_put_pred_chroma_8x8(h264_mb_ctx* c) {
  put<8>(c->rows_cb[c->pos_y] + c->pos_x, c->stride_c, c->pred, 8);
  put<8>(c->rows_cr[c->pos_y] + c->pos_x, c->stride_c, c->pred + 8, 8);
}
