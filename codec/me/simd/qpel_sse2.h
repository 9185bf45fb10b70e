// The SSE2 motion-search path: strip filters and averages, window selection
// and plane growth, beneath the SSE2 interpolation entries.
//
// It keeps the records and life cycle of codec/me/window.h but chooses,
// places and grows windows by its own rules: a block is reused where it lies
// in columns and rows 4..26 of a window, a re-centre puts it at (8, 8), and
// planes grow in strips of eight columns. Its h16 plane holds b1 + 16, a bias
// only this path reads back. The outer strip columns (0-1 and 29-31 of h16,
// b and j) are computed from bytes beside a plane row and hold no sample;
// no request reaches them (requests of b, j and h16 lie in columns 2..28).
//
// Requests are inclusive rectangles (x0, y0, x1, y1) of int16 window
// coordinates in the low 64 bits of an XMM register.
#pragma once

#include <emmintrin.h>

#include <array>
#include <cstdint>

#include "codec/dsp/dsp.h"
#include "codec/dsp/mb_ctx.h"

// ------------------------------------------------------------ leaves
// Copies n reference rows into a window's full plane: for row i, with p the
// i-th pointer from `rows`, destination bytes 0-15 are the 16 bytes at
// p + left and bytes 16-31 the 16 at p + right (the window's two column runs,
// already edge-clamped by the column offsets). dst: 16-byte aligned rows of
// 32 bytes.
inline void sse2_qpel_gather_rows(uint8_t* const* rows, int32_t left, int32_t right, uint8_t* dst,
                                  int n) {
  for (int i = 0; i < n; i++, dst += 32) {
    const uint8_t* p = rows[i];
    _mm_store_si128(reinterpret_cast<__m128i*>(dst),
                    _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + left)));
    _mm_store_si128(reinterpret_cast<__m128i*>(dst + 16),
                    _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + right)));
  }
}

// A strip kernel over 1..4 strips of eight columns and `rows` output rows
// (at least 1), of one of four kinds:
//   0 vertical:   src full at (x, y - 2)  -> h at (x, y), Clip1((h1 + 16) >> 5)
//   1 horizontal: src full at (x - 2, y)  -> h16 at (x, y), b1 + 16
//   2 centre:     src h16 at (x, y - 2)   -> j at (x, y), Clip1((j1 + 512) >> 10)
//   3 pack:       src h16 at (x, y)       -> b at (x, y), Clip1(h16 >> 5)
// The vertical and centre kernels read exactly rows + 5 source rows of their
// strips; the horizontal one reads its strips' six-tap reach, 2 columns
// before and 3 after (beside row 0 or row 31 of a window, inside the padded
// full plane); the pack reads exactly its strips. Each writes exactly its
// rows and strips.
using h264_qpel_strip_fn = void(const void* src, void* dst, int rows);
// Indexed kind x 4 + strips - 1.
extern h264_qpel_strip_fn* const h264_qpel_filter_funcs[16];

// (a + b + 1) >> 1 over 16, 8 or 4 bytes of each of `rows` rows (4, 8 or 16),
// rows 32 bytes apart, any alignment; reads and writes exactly those bytes.
void sse2_qpel_avg_w16(const uint8_t* a, const uint8_t* b, uint8_t* dst, int rows);
void sse2_qpel_avg_w8(const uint8_t* a, const uint8_t* b, uint8_t* dst, int rows);
void sse2_qpel_avg_w4(const uint8_t* a, const uint8_t* b, uint8_t* dst, int rows);

// ------------------------------------------------------------ rectangles
// (x0, y0, x1, y1) rows of int16.
struct alignas(8) h264_qpel_quad {
  int16_t v[4];
};
// The block's own request is (bx, by, bx, by) plus its row, by size index.
extern const h264_qpel_quad h264_qpel_block_rects[7];
extern const h264_qpel_quad h264_qpel_pick_margin;  // reuse: the block within 4..26
extern const h264_qpel_quad h264_qpel_vsupport;     // rows of full or h16 a six-tap needs
// Half-open bounds a block's request must lie in before any plane of its
// position group is touched: full, b, h, j.
extern const h264_qpel_quad h264_qpel_plane_bounds[4];

inline __m128i sse2_qpel_load(const h264_qpel_quad& q) {
  return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(q.v));
}
inline __m128i sse2_qpel_load(const h264_qpel_rect& r) {
  return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(&r));
}

// Side flags of request q against rectangle r, from the top bits of the two
// bytes of each 16-bit difference q - r (x0, y0, x1, y1), the right and
// bottom pairs inverted: left 0x03, top 0x0C, right 0x30, bottom 0xC0; zero
// when r covers q. Against an empty rectangle left and top are set.
inline unsigned sse2_qpel_sides(__m128i q, const h264_qpel_rect& r, __m128i* diff) {
  *diff = _mm_sub_epi16(q, sse2_qpel_load(r));
  return (static_cast<unsigned>(_mm_movemask_epi8(*diff)) & 0xFF) ^ 0xF0;
}

// ------------------------------------------------------------ windows
// Makes cur a window holding the block of size index `size` at (ref_x,
// ref_y) within columns and rows 4..26: best when it is not cur and holds
// it; else home when it is neither and holds it; else it re-centres spare[1]
// when spare[0] is best, else spare[0], at (ref_x - 8, ref_y - 8) with every
// rectangle empty. Never tests cur and never re-centres best.
void sse2_qpel_window_select(h264_mb_ctx* ctx, int size);
// Re-centres w at (ref_x - 8, ref_y - 8), every rectangle empty, and makes it cur.
void sse2_qpel_window_recentre(h264_mb_ctx* ctx, h264_qpel_window* w);

// Growers of cur's planes over request q, with d = q minus the plane's
// rectangle and m its side flags (not zero). full: rows only, gathered.
// h16: the caller has made full valid over q's rows. b, h, j make their
// sources valid first (h16 over q, full over q plus the vertical support,
// h16 over q plus the vertical support).
void sse2_qpel_extend_full(h264_mb_ctx* ctx, __m128i q, __m128i d, unsigned m);
void sse2_qpel_extend_h16(h264_mb_ctx* ctx, __m128i q, __m128i d, unsigned m);
void sse2_qpel_extend_b(h264_mb_ctx* ctx, __m128i q, __m128i d, unsigned m);
void sse2_qpel_extend_h(h264_mb_ctx* ctx, __m128i q, __m128i d, unsigned m);
void sse2_qpel_extend_j(h264_mb_ctx* ctx, __m128i q, __m128i d, unsigned m);

// full over the rows of q, and h16 over q (after its full rows), when the
// plane does not cover them.
inline void sse2_qpel_need_full(h264_mb_ctx* ctx, __m128i q) {
  __m128i d;
  if (const unsigned m = sse2_qpel_sides(q, ctx->me_cache->cur->full_rect, &d))
    sse2_qpel_extend_full(ctx, q, d, m);
}
inline void sse2_qpel_need_h16(h264_mb_ctx* ctx, __m128i q) {
  __m128i d;
  if (const unsigned m = sse2_qpel_sides(q, ctx->me_cache->cur->h16_rect, &d)) {
    sse2_qpel_need_full(ctx, q);
    sse2_qpel_extend_h16(ctx, q, d, m);
  }
}

// The SSE2 entries in slot order [16 s + dx + 4 dy].
extern const std::array<h264_me_interp_fn*, 112> h264_me_interp_sse2;
