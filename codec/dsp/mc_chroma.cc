// Chroma motion compensation, reference version (H.264 8.4.2.2.2, 4:2:0):
// one call predicts the Cb and the Cr block of a partition from one
// position and one pair of eighth-sample fractions.
#include <array>
#include <cstring>

#include "codec/dsp/mb_ctx.h"
#include "codec/dsp/mc.h"

const uint32_t h264_mc_chroma_weights[8] = {
    0x00080000, 0x00070001, 0x00060002, 0x00050003, 0x00040004, 0x00030005, 0x00020006, 0x00010007,
};

namespace {

constexpr int kRow = 32;     // bytes per mc_tmp and pred row
constexpr int kHzRow = 16;   // int16 values per row of the horizontal pass
constexpr int kCrByte = 16;  // Cr's place in an mc_tmp row

// n + 1 rows: `bytes` at column ref_x and, when `extra` > 0, `extra` more at
// column ref_x + 8.
inline void gather(h264_mb_ctx* ctx, int n, int bytes, int extra) {
  const int16_t* cols = ctx->col_ofs_c;
  const int ofs = cols[ctx->ref_x];
  const int ofs8 = extra ? cols[ctx->ref_x + 8] : 0;
  uint8_t* const* cb = ctx->ref->rows_cb + ctx->ref_y;
  uint8_t* const* cr = ctx->ref->rows_cr + ctx->ref_y;
  uint8_t* t = ctx->mc_tmp;
  for (int k = 0; k <= n; k++, t += kRow) {
    memcpy(t, cb[k] + ofs, bytes);
    memcpy(t + kCrByte, cr[k] + ofs, bytes);
    if (extra) {
      memcpy(t + 8, cb[k] + ofs8, extra);
      memcpy(t + kCrByte + 8, cr[k] + ofs8, extra);
    }
  }
}

// Two separable passes without rounding between them. A multiply by the
// packed weight word leaves the right (lower) neighbour's weighted value in
// the accumulator's high half for the next column (row); the low half never
// carries (at most 2040 horizontally, 16352 vertically).
inline __attribute__((always_inline)) void bilinear(h264_mb_ctx* ctx, int w, int h) {
  const uint32_t wx = h264_mc_chroma_weights[ctx->frac_x];
  const uint32_t wy = h264_mc_chroma_weights[ctx->frac_y];
  uint16_t* const hz = reinterpret_cast<uint16_t*>(ctx->coef_tmp);
  for (int plane = 0; plane < 2; plane++) {
    for (int r = 0; r <= h; r++) {
      const uint8_t* t = ctx->mc_tmp + r * kRow + plane * kCrByte;
      uint16_t* out = hz + r * kHzRow + plane * 8;
      uint32_t acc = (t[0] * wx) >> 16;
      for (int c = 0; c < w; c += 2) {
        acc += t[c + 1] * wx;
        out[c] = static_cast<uint16_t>(acc);
        acc >>= 16;
        if (c + 1 < w) {
          acc += t[c + 2] * wx;
          out[c + 1] = static_cast<uint16_t>(acc);
          acc >>= 16;
        }
      }
    }
    uint8_t* pred = ctx->pred + plane * 8;
    for (int c = 0; c < w; c++) {
      const uint16_t* col = hz + plane * 8 + c;
      uint32_t acc = (col[0] * wy) >> 16;
      for (int r = 0; r < h; r += 2) {  // every height is even
        acc += col[(r + 1) * kHzRow] * wy + 32;
        pred[r * kRow + c] = static_cast<uint8_t>(acc >> 6);
        acc >>= 16;
        acc += col[(r + 2) * kHzRow] * wy + 32;
        pred[(r + 1) * kRow + c] = static_cast<uint8_t>(acc >> 6);
        acc >>= 16;
      }
    }
  }
}

template <int W, int H>
void mc_chroma_c(h264_mb_ctx* ctx) {
  if constexpr (W == 8)
    mc_chroma_gather_w8(ctx, H);
  else if constexpr (W == 4)
    mc_chroma_gather_w4(ctx, H);
  else
    mc_chroma_gather_w2(ctx, H);
  bilinear(ctx, W, H);
}

}  // namespace

const std::array<h264_mc_fn*, 7> h264_mc_chroma_c = {
    &mc_chroma_c<8, 8>, &mc_chroma_c<8, 4>, &mc_chroma_c<4, 8>, &mc_chroma_c<4, 4>,
    &mc_chroma_c<4, 2>, &mc_chroma_c<2, 4>, &mc_chroma_c<2, 2>,
};

void mc_chroma_gather_w8(h264_mb_ctx* ctx, int n) {
  gather(ctx, n, 8, 4);
}

void mc_chroma_gather_w4(h264_mb_ctx* ctx, int n) {
  gather(ctx, n, 8, 0);
}

void mc_chroma_gather_w2(h264_mb_ctx* ctx, int n) {
  gather(ctx, n, 4, 0);
}

void mc_chroma_bilinear(h264_mb_ctx* ctx, int width, int height) {
  bilinear(ctx, width, height);
}
