// Motion-search interpolation entries, SSE2: one template for all 112
// slots. An entry tests its block against the bound of its position group
// (the columns and rows whose filter reach stays inside a window), selects a
// window when it falls outside, grows the planes its position needs when their
// rectangles do not cover the block, and points pred into a plane or at
// mc_tmp after averaging two planes (H.264 8.4.2.2.1). The two-plane
// positions grow both planes in one driver call.
#include <emmintrin.h>

#include <array>
#include <utility>

#include "codec/me/simd/qpel_sse2.h"

namespace {

constexpr int kW[7] = {16, 16, 8, 8, 8, 4, 4};
constexpr int kH[7] = {16, 8, 16, 8, 4, 8, 4};

enum group : int { kFull, kB, kH16Row, kJ };  // rows of h264_qpel_plane_bounds
constexpr int group_of(int dx, int dy) {
  return dx == 0 && dy == 0 ? kFull : dy == 0 ? kB : dx == 0 ? kH16Row : kJ;
}

constexpr h264_qpel_quad kRight = {{1, 0, 1, 0}};
constexpr h264_qpel_quad kBelow = {{0, 1, 0, 1}};

// The block's request in w: (bx, by, bx + w - 1, by + h - 1).
inline __m128i request(const h264_mb_ctx* ctx, const h264_qpel_window* w, int size) {
  const __m128i org = _mm_set_epi16(0, 0, 0, 0, w->org_y, w->org_x, w->org_y, w->org_x);
  const __m128i ref = _mm_set_epi16(0, 0, 0, 0, ctx->ref_y, ctx->ref_x, ctx->ref_y, ctx->ref_x);
  return _mm_add_epi16(_mm_sub_epi16(ref, org), sse2_qpel_load(h264_qpel_block_rects[size]));
}

// q lies inside the half-open bound: the signs of q - bound read 0, 0, 1, 1.
inline bool within(__m128i q, const h264_qpel_quad& bound) {
  return (_mm_movemask_epi8(_mm_sub_epi16(q, sse2_qpel_load(bound))) & 0xAA) == 0xA0;
}

inline __m128i shifted(__m128i q, bool right, bool below) {
  if (right) q = _mm_add_epi16(q, sse2_qpel_load(kRight));
  if (below) q = _mm_add_epi16(q, sse2_qpel_load(kBelow));
  return q;
}

// Two-plane drivers: the first plane's flags in the low byte of m, the
// second's in the high byte; d1, d2 their differences.
//   b and h (e, g, p, r): full over q plus the vertical support, then b, then h.
//   b and j (f, q):       h16 over q plus the support (full first), then b, then j.
//   h and j (i, k):       full over q plus the support, then h, then j.
template <int DX, int DY>
void two_planes(h264_mb_ctx* ctx, __m128i q, __m128i d1, __m128i d2, unsigned m) {
  const __m128i support = _mm_add_epi16(q, sse2_qpel_load(h264_qpel_vsupport));
  const unsigned m1 = m & 0xFF, m2 = m >> 8;
  if constexpr (DX != 2 && DY != 2) {
    sse2_qpel_need_full(ctx, support);
    if (m1) sse2_qpel_extend_b(ctx, shifted(q, false, DY == 3), d1, m1);
    if (m2) sse2_qpel_extend_h(ctx, shifted(q, DX == 3, false), d2, m2);
  } else if constexpr (DX == 2) {
    sse2_qpel_need_h16(ctx, support);
    if (m1) sse2_qpel_extend_b(ctx, shifted(q, false, DY == 3), d1, m1);
    if (m2) sse2_qpel_extend_j(ctx, q, d2, m2);
  } else {
    sse2_qpel_need_full(ctx, support);
    if (m1) sse2_qpel_extend_h(ctx, shifted(q, DX == 3, false), d1, m1);
    if (m2) sse2_qpel_extend_j(ctx, q, d2, m2);
  }
}

template <int W>
inline void average(const uint8_t* a, const uint8_t* b, uint8_t* dst, int rows) {
  if constexpr (W == 16)
    sse2_qpel_avg_w16(a, b, dst, rows);
  else if constexpr (W == 8)
    sse2_qpel_avg_w8(a, b, dst, rows);
  else
    sse2_qpel_avg_w4(a, b, dst, rows);
}

template <int S, int DX, int DY>
void sse2_me_interp(h264_mb_ctx* ctx) {
  constexpr int W = kW[S], H = kH[S];
  constexpr int G = group_of(DX, DY);
  h264_qpel_window_cache* c = ctx->me_cache;
  __m128i q = request(ctx, c->cur, S);
  if (!within(q, h264_qpel_plane_bounds[G])) {
    sse2_qpel_window_select(ctx, S);
    q = request(ctx, c->cur, S);
  }
  h264_qpel_window* w = c->cur;
  const int bx = static_cast<int16_t>(ctx->ref_x - w->org_x);
  const int by = static_cast<int16_t>(ctx->ref_y - w->org_y);
  uint8_t* const tmp = ctx->mc_tmp;
  __m128i d;
  if constexpr (G == kFull) {
    if (const unsigned m = sse2_qpel_sides(q, w->full_rect, &d))
      sse2_qpel_extend_full(ctx, q, d, m);
    ctx->pred = &w->full()[by][bx];
  } else if constexpr (G == kB) {
    if (const unsigned m = sse2_qpel_sides(q, w->b_rect, &d)) sse2_qpel_extend_b(ctx, q, d, m);
    if constexpr (DX == 2) {
      ctx->pred = &w->b[by][bx];
    } else {
      average<W>(&w->full()[by][bx + (DX == 3)], &w->b[by][bx], tmp, H);
      ctx->pred = tmp;
    }
  } else if constexpr (G == kH16Row) {
    if (const unsigned m = sse2_qpel_sides(q, w->h_rect, &d)) sse2_qpel_extend_h(ctx, q, d, m);
    if constexpr (DY == 2) {
      ctx->pred = &w->h[by][bx];
    } else {
      average<W>(&w->full()[by + (DY == 3)][bx], &w->h[by][bx], tmp, H);
      ctx->pred = tmp;
    }
  } else if constexpr (DX == 2 && DY == 2) {
    if (const unsigned m = sse2_qpel_sides(q, w->j_rect, &d)) sse2_qpel_extend_j(ctx, q, d, m);
    ctx->pred = &w->j[by][bx];
  } else {
    // The first plane is b (h for i and k), the second h (j when dx or dy is 2).
    constexpr bool first_b = DY != 2;
    const __m128i q1 = first_b ? shifted(q, false, DY == 3) : shifted(q, DX == 3, false);
    const __m128i q2 = DX == 2 || DY == 2 ? q : shifted(q, DX == 3, false);
    const h264_qpel_rect& r1 = first_b ? w->b_rect : w->h_rect;
    const h264_qpel_rect& r2 = DX == 2 || DY == 2 ? w->j_rect : w->h_rect;
    __m128i d2;
    const unsigned m = sse2_qpel_sides(q1, r1, &d) | sse2_qpel_sides(q2, r2, &d2) << 8;
    if (m) two_planes<DX, DY>(ctx, q, d, d2, m);
    const uint8_t* p1 = first_b ? &w->b[by + (DY == 3)][bx] : &w->h[by][bx + (DX == 3)];
    const uint8_t* p2 = DX == 2 || DY == 2 ? &w->j[by][bx] : &w->h[by][bx + (DX == 3)];
    average<W>(p1, p2, tmp, H);
    ctx->pred = tmp;
  }
}

template <size_t... I>
constexpr auto interp_table(std::index_sequence<I...>) {
  return std::array<h264_me_interp_fn*, sizeof...(I)>{
      &sse2_me_interp<static_cast<int>(I / 16), static_cast<int>(I % 4),
                      static_cast<int>((I / 4) % 4)>...};
}

}  // namespace

const std::array<h264_me_interp_fn*, 112> h264_me_interp_sse2 =
    interp_table(std::make_index_sequence<112>{});
