// SSE2 window selection and plane growth. A plane's rectangle grows to the
// bounding box of itself and each request, its columns rounded outward to
// strips of eight, computing only what is missing: an empty plane gets the
// request in one kernel call, others grow side by side (left, top, right,
// bottom), one call per side.
#include <emmintrin.h>

#include <cstdint>

#include "codec/me/simd/qpel_sse2.h"
#include "codec/me/window.h"

const h264_qpel_quad h264_qpel_block_rects[7] = {
    {{0, 0, 15, 15}}, {{0, 0, 15, 7}}, {{0, 0, 7, 15}}, {{0, 0, 7, 7}},
    {{0, 0, 7, 3}},   {{0, 0, 3, 7}},  {{0, 0, 3, 3}},
};
const h264_qpel_quad h264_qpel_pick_margin = {{4, 4, 27, 27}};
const h264_qpel_quad h264_qpel_vsupport = {{0, -2, 0, 3}};
const h264_qpel_quad h264_qpel_plane_bounds[4] = {
    {{0, 0, 32, 32}}, {{2, 0, 29, 32}}, {{0, 2, 32, 29}}, {{2, 2, 29, 29}}};

namespace {

// (x0 rounded down to 8, y0, x1 + 1 rounded up to 8, y1 + 1).
constexpr h264_qpel_quad kStripRound = {{0, 0, 8, 1}};
constexpr h264_qpel_quad kStripMask = {{-8, -1, -8, -1}};

inline int lane(__m128i v, int i) {
  switch (i) {
    case 0:
      return static_cast<int16_t>(_mm_extract_epi16(v, 0));
    case 1:
      return static_cast<int16_t>(_mm_extract_epi16(v, 1));
    case 2:
      return static_cast<int16_t>(_mm_extract_epi16(v, 2));
    default:
      return static_cast<int16_t>(_mm_extract_epi16(v, 3));
  }
}

inline bool empty(const h264_qpel_rect& r) {
  return static_cast<unsigned>(r.x0) > 31u || static_cast<unsigned>(r.y0) > 31u;
}

// The block lies within rows and columns 4..26 of w.
inline bool holds(const h264_mb_ctx* ctx, const h264_qpel_window* w, int size) {
  const __m128i org = _mm_set_epi16(0, 0, 0, 0, w->org_y, w->org_x, w->org_y, w->org_x);
  const __m128i ref = _mm_set_epi16(0, 0, 0, 0, ctx->ref_y, ctx->ref_x, ctx->ref_y, ctx->ref_x);
  const __m128i q =
      _mm_add_epi16(_mm_sub_epi16(ref, org), sse2_qpel_load(h264_qpel_block_rects[size]));
  const __m128i d = _mm_sub_epi16(q, sse2_qpel_load(h264_qpel_pick_margin));
  // x0 - 4 and y0 - 4 not negative, x1 - 27 and y1 - 27 negative: the sign
  // bits (high bytes) read 0, 0, 1, 1.
  return (_mm_movemask_epi8(d) & 0xAA) == 0xA0;
}

// Kernel of `kind` over columns [x, x + 8 n) and rows [y, y + rows) of w.
void fill(h264_qpel_window* w, int kind, int x, int y, int n, int rows) {
  const void* src;
  void* dst;
  switch (kind) {
    case 0:
      src = &w->full()[y - 2][x];
      dst = &w->h[y][x];
      break;
    case 1:
      src = &w->full()[y][x] - 2;
      dst = &w->h16[y][x];
      break;
    case 2:
      src = &w->h16[y - 2][x];
      dst = &w->j[y][x];
      break;
    default:
      src = &w->h16[y][x];
      dst = &w->b[y][x];
      break;
  }
  h264_qpel_filter_funcs[kind * 4 + n - 1](src, dst, rows);
}

// Grows plane rectangle r of `kind` over request q (inclusive), d = q - r, m
// its side flags.
void grow(h264_qpel_window* w, h264_qpel_rect* r, int kind, __m128i q, __m128i d, unsigned m) {
  if (empty(*r)) {
    const __m128i f =
        _mm_and_si128(_mm_add_epi16(q, sse2_qpel_load(kStripRound)), sse2_qpel_load(kStripMask));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(r), f);
    fill(w, kind, r->x0, r->y0, (r->x1 - r->x0) >> 3, r->y1 - r->y0);
    return;
  }
  if (m & 0x03) {  // left
    const int n = (-lane(d, 0) + 7) & ~7;
    r->x0 = static_cast<int16_t>(r->x0 - n);
    fill(w, kind, r->x0, r->y0, n >> 3, r->y1 - r->y0);
  }
  if (m & 0x0C) {  // top
    const int n = -lane(d, 1);
    r->y0 = static_cast<int16_t>(r->y0 - n);
    fill(w, kind, r->x0, r->y0, (r->x1 - r->x0) >> 3, n);
  }
  if (m & 0x30) {  // right
    const int n = (lane(d, 2) + 1 + 7) & ~7;
    fill(w, kind, r->x1, r->y0, n >> 3, r->y1 - r->y0);
    r->x1 = static_cast<int16_t>(r->x1 + n);
  }
  if (m & 0xC0) {  // bottom
    const int n = lane(d, 3) + 1;
    fill(w, kind, r->x0, r->y1, (r->x1 - r->x0) >> 3, n);
    r->y1 = static_cast<int16_t>(r->y1 + n);
  }
}

inline void gather(h264_qpel_window* w, int y, int n) {
  sse2_qpel_gather_rows(w->rows + y, w->col_ofs[0], w->col_ofs[1], w->full()[y], n);
}

}  // namespace

void sse2_qpel_window_select(h264_mb_ctx* ctx, int size) {
  h264_qpel_window_cache* c = ctx->me_cache;
  if (c->best != c->cur && holds(ctx, c->best, size)) {
    c->cur = c->best;
    return;
  }
  if (c->home != c->best && c->home != c->cur && holds(ctx, c->home, size)) {
    c->cur = c->home;
    return;
  }
  sse2_qpel_window_recentre(ctx, c->spare[0] == c->best ? c->spare[1] : c->spare[0]);
}

void sse2_qpel_window_recentre(h264_mb_ctx* ctx, h264_qpel_window* w) {
  w->org_x = static_cast<int16_t>(ctx->ref_x - 8);
  w->org_y = static_cast<int16_t>(ctx->ref_y - 8);
  w->rows = ctx->ref->rows_y + w->org_y;
  w->col_ofs[0] = ctx->col_ofs_y[w->org_x];
  w->col_ofs[1] = ctx->col_ofs_y[w->org_x + 16];
  // Empty: x0 = y0 = 0x4000; x1 and y1 are not read while so.
  for (h264_qpel_rect* r : {&w->full_rect, &w->b_rect, &w->h_rect, &w->j_rect, &w->h16_rect})
    r->x0 = r->y0 = H264_QPEL_RECT_EMPTY;
  ctx->me_cache->cur = w;
}

void sse2_qpel_extend_full(h264_mb_ctx* ctx, __m128i q, __m128i d, unsigned m) {
  h264_qpel_window* w = ctx->me_cache->cur;
  h264_qpel_rect& r = w->full_rect;
  const int y0 = lane(q, 1), y1 = lane(q, 3);
  if (empty(r)) {
    r = {0, static_cast<int16_t>(y0), 32, static_cast<int16_t>(y1 + 1)};
    gather(w, y0, y1 + 1 - y0);
    return;
  }
  if (m & 0x0C) {
    const int n = -lane(d, 1);
    r.y0 = static_cast<int16_t>(r.y0 - n);
    gather(w, r.y0, n);
  }
  if (m & 0xC0) {
    const int n = lane(d, 3) + 1;
    gather(w, r.y1, n);
    r.y1 = static_cast<int16_t>(r.y1 + n);
  }
}

void sse2_qpel_extend_h16(h264_mb_ctx* ctx, __m128i q, __m128i d, unsigned m) {
  h264_qpel_window* w = ctx->me_cache->cur;
  grow(w, &w->h16_rect, 1, q, d, m);
}

void sse2_qpel_extend_b(h264_mb_ctx* ctx, __m128i q, __m128i d, unsigned m) {
  sse2_qpel_need_h16(ctx, q);
  h264_qpel_window* w = ctx->me_cache->cur;
  grow(w, &w->b_rect, 3, q, d, m);
}

void sse2_qpel_extend_h(h264_mb_ctx* ctx, __m128i q, __m128i d, unsigned m) {
  sse2_qpel_need_full(ctx, _mm_add_epi16(q, sse2_qpel_load(h264_qpel_vsupport)));
  h264_qpel_window* w = ctx->me_cache->cur;
  grow(w, &w->h_rect, 0, q, d, m);
}

void sse2_qpel_extend_j(h264_mb_ctx* ctx, __m128i q, __m128i d, unsigned m) {
  sse2_qpel_need_h16(ctx, _mm_add_epi16(q, sse2_qpel_load(h264_qpel_vsupport)));
  h264_qpel_window* w = ctx->me_cache->cur;
  grow(w, &w->j_rect, 2, q, d, m);
}
