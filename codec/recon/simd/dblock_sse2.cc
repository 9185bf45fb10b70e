// SSE2 versions of the loop filter's kernels. The 16 lines of an edge (luma)
// or 8 lines of Cb and 8 of Cr (chroma, Cb in lanes 0-7) are the 16 byte
// lanes; the arithmetic runs on 16-bit halves, so every value equals the
// reference's exactly. The alpha and beta rows hold max(v - 1, 0) and the
// tests are |d| <= row; a threshold of 0 would then pass d = 0, so a plane
// whose indexA or indexB is below 16 is masked off before anything else.
#include <emmintrin.h>

#include <array>
#include <cassert>
#include <cstdint>
#include <cstring>
#include <utility>

#include "codec/dsp/mb_ctx.h"
#include "codec/dsp/tables.h"
#include "codec/recon/dblock.h"

namespace {

constexpr int kFirstFiltered = 16;  // alpha' and beta' are 0 below index 16

inline __m128i load32(const void* p) {
  int32_t v;
  memcpy(&v, p, 4);
  return _mm_cvtsi32_si128(v);
}
inline void store32(void* p, __m128i x) {
  const int32_t v = _mm_cvtsi128_si32(x);
  memcpy(p, &v, 4);
}
inline __m128i load64(const void* p) {
  return _mm_loadl_epi64(static_cast<const __m128i*>(p));
}
inline void store64(void* p, __m128i x) {
  _mm_storel_epi64(static_cast<__m128i*>(p), x);
}
inline __m128i row_of(const uint8_t (&row)[16]) {
  return _mm_load_si128(reinterpret_cast<const __m128i*>(row));
}

inline __m128i absdiff(__m128i a, __m128i b) {
  return _mm_or_si128(_mm_subs_epu8(a, b), _mm_subs_epu8(b, a));
}
// 0xff where d <= t.
inline __m128i at_most(__m128i d, __m128i t) {
  return _mm_cmpeq_epi8(_mm_subs_epu8(d, t), _mm_setzero_si128());
}
inline __m128i select(__m128i mask, __m128i a, __m128i b) {
  return _mm_or_si128(_mm_and_si128(mask, a), _mm_andnot_si128(mask, b));
}
inline __m128i clip3(__m128i v, __m128i lo, __m128i hi) {
  return _mm_min_epi16(_mm_max_epi16(v, lo), hi);
}

// The rows p1, p0, q0, q1 (and p2, q2 for luma) of 16 lines.
struct edge_rows {
  __m128i p2, p1, p0, q0, q1, q2;
};

// The line decision of every filter, in lanes.
inline __m128i decision(const edge_rows& r, __m128i alpha, __m128i beta) {
  __m128i m = at_most(absdiff(r.p0, r.q0), alpha);
  m = _mm_and_si128(m, at_most(absdiff(r.p1, r.p0), beta));
  return _mm_and_si128(m, at_most(absdiff(r.q1, r.q0), beta));
}

// (4 (q0 - p0) + (p1 - q1) + 4) >> 3 clipped to +-tc, on 16-bit lanes.
inline __m128i normal_delta(__m128i p1, __m128i p0, __m128i q0, __m128i q1, __m128i tc) {
  __m128i d = _mm_slli_epi16(_mm_sub_epi16(q0, p0), 2);
  d = _mm_add_epi16(d, _mm_sub_epi16(p1, q1));
  d = _mm_srai_epi16(_mm_add_epi16(d, _mm_set1_epi16(4)), 3);
  return clip3(d, _mm_sub_epi16(_mm_setzero_si128(), tc), tc);
}

// The luma normal filter on 16 lanes: `seg` marks the lanes with a code,
// tc0 holds each lane's tC0. Updates p1, p0, q0, q1 and returns the lanes
// filtered (zero: nothing changed).
__m128i luma_normal_lanes(edge_rows& r, __m128i alpha, __m128i beta, __m128i tc0, __m128i seg) {
  const __m128i mask = _mm_and_si128(decision(r, alpha, beta), seg);
  if (!_mm_movemask_epi8(mask)) return mask;
  const __m128i ap = _mm_and_si128(at_most(absdiff(r.p2, r.p0), beta), mask);
  const __m128i aq = _mm_and_si128(at_most(absdiff(r.q2, r.q0), beta), mask);
  // tC = tC0 + ap + aq (the masks are -1 per passing lane).
  const __m128i tc = _mm_sub_epi8(_mm_sub_epi8(tc0, ap), aq);
  const __m128i z = _mm_setzero_si128();
  __m128i out[4][2];  // p1, p0, q0, q1 by half
  for (int h = 0; h < 2; h++) {
    auto wide = [&](__m128i v) { return h ? _mm_unpackhi_epi8(v, z) : _mm_unpacklo_epi8(v, z); };
    const __m128i p2 = wide(r.p2), p1 = wide(r.p1), p0 = wide(r.p0);
    const __m128i q0 = wide(r.q0), q1 = wide(r.q1), q2 = wide(r.q2);
    const __m128i t0 = wide(tc0);
    const __m128i neg_t0 = _mm_sub_epi16(z, t0);
    const __m128i d = normal_delta(p1, p0, q0, q1, wide(tc));
    out[1][h] = _mm_add_epi16(p0, d);
    out[2][h] = _mm_sub_epi16(q0, d);
    // p1 + Clip3(-tC0, tC0, ((p0 + q0 + 2 p2 + 1) >> 2) - p1), and for q1.
    const __m128i pq = _mm_add_epi16(_mm_add_epi16(p0, q0), _mm_set1_epi16(1));
    const __m128i ep = _mm_srai_epi16(_mm_add_epi16(pq, _mm_slli_epi16(p2, 1)), 2);
    const __m128i eq = _mm_srai_epi16(_mm_add_epi16(pq, _mm_slli_epi16(q2, 1)), 2);
    out[0][h] = _mm_add_epi16(p1, clip3(_mm_sub_epi16(ep, p1), neg_t0, t0));
    out[3][h] = _mm_add_epi16(q1, clip3(_mm_sub_epi16(eq, q1), neg_t0, t0));
  }
  r.p1 = select(ap, _mm_packus_epi16(out[0][0], out[0][1]), r.p1);
  r.p0 = select(mask, _mm_packus_epi16(out[1][0], out[1][1]), r.p0);
  r.q0 = select(mask, _mm_packus_epi16(out[2][0], out[2][1]), r.q0);
  r.q1 = select(aq, _mm_packus_epi16(out[3][0], out[3][1]), r.q1);
  return mask;
}

// The chroma filters on 16 lanes (p0 and q0 only). Normal: tc holds
// tC0 + 1 per lane; strong: tc is unused.
template <bool kStrong>
__m128i chroma_lanes(edge_rows& r, __m128i alpha, __m128i beta, __m128i tc, __m128i lanes) {
  const __m128i mask = _mm_and_si128(decision(r, alpha, beta), lanes);
  if (!_mm_movemask_epi8(mask)) return mask;
  const __m128i z = _mm_setzero_si128();
  __m128i out[2][2];
  for (int h = 0; h < 2; h++) {
    auto wide = [&](__m128i v) { return h ? _mm_unpackhi_epi8(v, z) : _mm_unpacklo_epi8(v, z); };
    const __m128i p1 = wide(r.p1), p0 = wide(r.p0), q0 = wide(r.q0), q1 = wide(r.q1);
    if constexpr (kStrong) {
      const __m128i two = _mm_set1_epi16(2);
      // (2 p1 + p0 + q1 + 2) >> 2 and (2 q1 + q0 + p1 + 2) >> 2
      out[0][h] = _mm_srli_epi16(
          _mm_add_epi16(_mm_add_epi16(_mm_slli_epi16(p1, 1), _mm_add_epi16(p0, q1)), two), 2);
      out[1][h] = _mm_srli_epi16(
          _mm_add_epi16(_mm_add_epi16(_mm_slli_epi16(q1, 1), _mm_add_epi16(q0, p1)), two), 2);
    } else {
      const __m128i d = normal_delta(p1, p0, q0, q1, wide(tc));
      out[0][h] = _mm_add_epi16(p0, d);
      out[1][h] = _mm_sub_epi16(q0, d);
    }
  }
  r.p0 = select(mask, _mm_packus_epi16(out[0][0], out[0][1]), r.p0);
  r.q0 = select(mask, _mm_packus_epi16(out[1][0], out[1][1]), r.q0);
  return mask;
}

// The luma strong filter (8.7.2.4, bS 4) on 16 lanes of the rows p3 .. q3
// (w[0] .. w[7]): each side takes the three-sample filter where
// |p0 - q0| < (alpha' >> 2) + 2 and its own |p2 - p0| (|q2 - q0|) < beta',
// the one-sample filter elsewhere. Updates w[1] .. w[6]; false when no lane
// passes the decision.
bool luma_strong_lanes(__m128i* w, __m128i alpha, __m128i beta, __m128i alpha4) {
  const edge_rows d = {w[1], w[2], w[3], w[4], w[5], w[6]};
  const __m128i mask = decision(d, alpha, beta);
  if (!_mm_movemask_epi8(mask)) return false;
  const __m128i near = _mm_and_si128(at_most(absdiff(d.p0, d.q0), alpha4), mask);
  const __m128i ap = _mm_and_si128(at_most(absdiff(d.p2, d.p0), beta), near);
  const __m128i aq = _mm_and_si128(at_most(absdiff(d.q2, d.q0), beta), near);
  const __m128i z = _mm_setzero_si128();
  const __m128i two = _mm_set1_epi16(2), four = _mm_set1_epi16(4);
  // Per half: p2', p1', p0' of the strong form, p0' of the weak one, then
  // the same for q (mirrored: q0 .. q3 in place of p0 .. p3).
  __m128i out[8][2];
  for (int h = 0; h < 2; h++) {
    __m128i v[8];
    for (int k = 0; k < 8; k++) v[k] = h ? _mm_unpackhi_epi8(w[k], z) : _mm_unpacklo_epi8(w[k], z);
    for (int side = 0; side < 2; side++) {
      // x0 .. x3 run away from the edge on this side, y0, y1 on the other.
      const __m128i x0 = v[side ? 4 : 3], x1 = v[side ? 5 : 2], x2 = v[side ? 6 : 1];
      const __m128i x3 = v[side ? 7 : 0], y0 = v[side ? 3 : 4], y1 = v[side ? 2 : 5];
      const __m128i s = _mm_add_epi16(_mm_add_epi16(x1, x0), y0);  // x1 + x0 + y0
      // (x2 + 2 x1 + 2 x0 + 2 y0 + y1 + 4) >> 3
      const __m128i n0 = _mm_srli_epi16(
          _mm_add_epi16(_mm_add_epi16(_mm_slli_epi16(s, 1), _mm_add_epi16(x2, y1)), four), 3);
      // (x2 + x1 + x0 + y0 + 2) >> 2
      const __m128i n1 = _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(s, x2), two), 2);
      // (2 x3 + 3 x2 + x1 + x0 + y0 + 4) >> 3
      const __m128i x23 = _mm_add_epi16(x3, x2);
      const __m128i n2 = _mm_srli_epi16(
          _mm_add_epi16(_mm_add_epi16(_mm_slli_epi16(x23, 1), _mm_add_epi16(x2, s)), four), 3);
      // (2 x1 + x0 + y1 + 2) >> 2
      const __m128i weak = _mm_srli_epi16(
          _mm_add_epi16(_mm_add_epi16(_mm_slli_epi16(x1, 1), _mm_add_epi16(x0, y1)), two), 2);
      out[4 * side + 0][h] = n0;
      out[4 * side + 1][h] = n1;
      out[4 * side + 2][h] = n2;
      out[4 * side + 3][h] = weak;
    }
  }
  auto pack = [&](int i) { return _mm_packus_epi16(out[i][0], out[i][1]); };
  const __m128i p0 = select(ap, pack(0), pack(3)), q0 = select(aq, pack(4), pack(7));
  w[3] = select(mask, p0, w[3]);
  w[2] = select(ap, pack(1), w[2]);
  w[1] = select(ap, pack(2), w[1]);
  w[4] = select(mask, q0, w[4]);
  w[5] = select(aq, pack(5), w[5]);
  w[6] = select(aq, pack(6), w[6]);
  return true;
}

// The rows of the strong luma filters' thresholds: alpha', beta' and
// (alpha' >> 2) + 2 as "at most" rows; false when the pair filters nothing.
bool luma_strong_thresholds(const h264_mb_ctx* c, __m128i* alpha, __m128i* beta, __m128i* alpha4) {
  if (c->index_a < kFirstFiltered || c->index_b < kFirstFiltered) return false;
  *alpha = row_of(sse2_dblock_data_alpha.row[c->index_a]);
  *beta = row_of(sse2_dblock_data_beta.row[c->index_b]);
  *alpha4 = _mm_set1_epi8(static_cast<char>((h264_dblock_alpha_table[c->index_a] >> 2) + 1));
  return true;
}

// Per-segment lanes of the luma filters: tC0 of each segment's code and the
// lanes of the segments whose code is not 0.
struct segment_lanes {
  __m128i tc0, seg;
  int segments;  // bit k: segment k has a code
};
segment_lanes luma_segments(const h264_mb_ctx* c) {
  const auto& rows = sse2_dblock_data_tc0.row[c->index_a];
  int32_t t[4];
  for (int k = 0; k < 4; k++) memcpy(&t[k], rows[c->bs[k]], 4);
  const __m128i codes = _mm_setr_epi32(c->bs[0], c->bs[1], c->bs[2], c->bs[3]);
  const __m128i seg = _mm_cmpgt_epi32(codes, _mm_setzero_si128());
  return {_mm_setr_epi32(t[0], t[1], t[2], t[3]), seg, _mm_movemask_ps(_mm_castsi128_ps(seg))};
}

// Transposes: the 16 lines of a vertical edge as byte-interleaved line
// pairs t[k] = lines 2k and 2k + 1; four columns (the first four of each
// line, or with hi the next four) become four rows of 16 lanes.
void columns4(const __m128i* t, bool hi, __m128i* out) {
  __m128i u[4];
  for (int k = 0; k < 4; k++)
    u[k] = hi ? _mm_unpackhi_epi16(t[2 * k], t[2 * k + 1])
              : _mm_unpacklo_epi16(t[2 * k], t[2 * k + 1]);
  const __m128i a = _mm_unpacklo_epi32(u[0], u[1]), b = _mm_unpacklo_epi32(u[2], u[3]);
  const __m128i c = _mm_unpackhi_epi32(u[0], u[1]), d = _mm_unpackhi_epi32(u[2], u[3]);
  out[0] = _mm_unpacklo_epi64(a, b);
  out[1] = _mm_unpackhi_epi64(a, b);
  out[2] = _mm_unpacklo_epi64(c, d);
  out[3] = _mm_unpackhi_epi64(c, d);
}
// And back: p1, p0, q0, q1 as 4 bytes per line, lines 4k .. 4k + 3 in quad[k].
void lines4(const edge_rows& r, __m128i* quad) {
  const __m128i a_lo = _mm_unpacklo_epi8(r.p1, r.p0), a_hi = _mm_unpackhi_epi8(r.p1, r.p0);
  const __m128i b_lo = _mm_unpacklo_epi8(r.q0, r.q1), b_hi = _mm_unpackhi_epi8(r.q0, r.q1);
  quad[0] = _mm_unpacklo_epi16(a_lo, b_lo);
  quad[1] = _mm_unpackhi_epi16(a_lo, b_lo);
  quad[2] = _mm_unpacklo_epi16(a_hi, b_hi);
  quad[3] = _mm_unpackhi_epi16(a_hi, b_hi);
}

// ------------------------------------------------------------ luma vertical
// Entry m of the load and store families touches exactly the lines of the
// segments k whose bit k is set in m (segment k = lines 4k .. 4k + 3, in
// lanes 4k .. 4k + 3). A load reads 8 bytes from 3 columns before the edge
// and transposes them into p2 .. q2; a store writes p1 .. q1 back, 4 bytes
// from 2 columns before the edge.
using sse2_dblock_load_fn = void(const uint8_t* edge, ptrdiff_t stride, edge_rows* rows);
using sse2_dblock_store_fn = void(uint8_t* edge, ptrdiff_t stride, const edge_rows* rows);

template <int M>
void sse2_dblock_luma_v_load(const uint8_t* edge, ptrdiff_t stride, edge_rows* r) {
  __m128i t[8];
  for (int k = 0; k < 8; k++) {
    const bool on = (M >> (k >> 1)) & 1;
    t[k] = on ? _mm_unpacklo_epi8(load64(edge - 3 + 2 * k * stride),
                                  load64(edge - 3 + (2 * k + 1) * stride))
              : _mm_setzero_si128();
  }
  __m128i lo[4], hi[4];
  columns4(t, false, lo);
  columns4(t, true, hi);
  *r = {lo[0], lo[1], lo[2], lo[3], hi[0], hi[1]};
}

template <int M>
void sse2_dblock_luma_v_store(uint8_t* edge, ptrdiff_t stride, const edge_rows* r) {
  __m128i quad[4];
  lines4(*r, quad);
  for (int k = 0; k < 4; k++) {
    if (!((M >> k) & 1)) continue;
    __m128i s = quad[k];
    for (int i = 0; i < 4; i++, s = _mm_srli_si128(s, 4))
      store32(edge - 2 + (4 * k + i) * stride, s);
  }
}

template <int... M>
constexpr std::array<sse2_dblock_load_fn*, 16> load_family(std::integer_sequence<int, M...>) {
  return {nullptr, &sse2_dblock_luma_v_load<M + 1>...};
}
template <int... M>
constexpr std::array<sse2_dblock_store_fn*, 16> store_family(std::integer_sequence<int, M...>) {
  return {nullptr, &sse2_dblock_luma_v_store<M + 1>...};
}
// Entry 0 (no segment) is never called: the kernel returns first.
constexpr std::array<sse2_dblock_load_fn*, 16> sse2_dblock_edge_load_funcs =
    load_family(std::make_integer_sequence<int, 15>{});
constexpr std::array<sse2_dblock_store_fn*, 16> sse2_dblock_edge_store_funcs =
    store_family(std::make_integer_sequence<int, 15>{});

// ------------------------------------------------------------ chroma lanes
// The alpha and beta rows of Cb (lanes 0-7) and Cr (lanes 8-15), and the
// lanes of a plane whose indices filter at all.
struct chroma_thresholds {
  __m128i alpha, beta, planes;
};
chroma_thresholds chroma_pair(const h264_mb_ctx* c) {
  const __m128i ab = row_of(sse2_dblock_data_alpha.row[c->index_a]);
  const __m128i ar = row_of(sse2_dblock_data_alpha.row[c->index_a_cr]);
  const __m128i bb = row_of(sse2_dblock_data_beta.row[c->index_b]);
  const __m128i br = row_of(sse2_dblock_data_beta.row[c->index_b_cr]);
  const bool cb = c->index_a >= kFirstFiltered && c->index_b >= kFirstFiltered;
  const bool cr = c->index_a_cr >= kFirstFiltered && c->index_b_cr >= kFirstFiltered;
  const __m128i planes = _mm_set_epi64x(cr ? -1 : 0, cb ? -1 : 0);
  return {_mm_unpacklo_epi64(ab, ar), _mm_unpacklo_epi64(bb, br), planes};
}

// Lanes with a code (each code covers two lines of each plane) and, for the
// normal filter, tC0 + 1 of each plane's indexA.
struct chroma_segments {
  __m128i tc, seg;
};
chroma_segments chroma_codes(const h264_mb_ctx* c) {
  const uint8_t* cb = sse2_dblock_data_tc0.row[c->index_a][0];
  const uint8_t* cr = sse2_dblock_data_tc0.row[c->index_a_cr][0];
  const uint8_t* bs = c->bs;
  // One 16-bit word per code and plane, doubled into both bytes of the word
  // (each code covers two lines).
  const __m128i codes = _mm_setr_epi16(bs[0], bs[1], bs[2], bs[3], bs[0], bs[1], bs[2], bs[3]);
  const __m128i tc0 = _mm_setr_epi16(cb[4 * bs[0]], cb[4 * bs[1]], cb[4 * bs[2]], cb[4 * bs[3]],
                                     cr[4 * bs[0]], cr[4 * bs[1]], cr[4 * bs[2]], cr[4 * bs[3]]);
  const __m128i seg = _mm_cmpgt_epi16(codes, _mm_setzero_si128());
  const __m128i tc = _mm_and_si128(_mm_add_epi16(tc0, _mm_set1_epi16(1)), seg);
  return {_mm_mullo_epi16(tc, _mm_set1_epi16(0x0101)), seg};
}

// Cb and Cr lines of a vertical edge: 4 bytes from 2 columns before the
// edge, transposed into p1, p0, q0, q1.
void chroma_v_load(const h264_mb_ctx* c, edge_rows* r) {
  __m128i t[8];
  for (int k = 0; k < 4; k++) {
    const ptrdiff_t s = c->stride_c;
    t[k] =
        _mm_unpacklo_epi8(load32(c->edge - 2 + 2 * k * s), load32(c->edge - 2 + (2 * k + 1) * s));
    t[4 + k] = _mm_unpacklo_epi8(load32(c->edge_cr - 2 + 2 * k * s),
                                 load32(c->edge_cr - 2 + (2 * k + 1) * s));
  }
  __m128i col[4];
  columns4(t, false, col);
  r->p1 = col[0];
  r->p0 = col[1];
  r->q0 = col[2];
  r->q1 = col[3];
}
void chroma_v_store(h264_mb_ctx* c, const edge_rows* r) {
  __m128i quad[4];
  lines4(*r, quad);
  for (int k = 0; k < 4; k++) {
    uint8_t* base = k < 2 ? c->edge : c->edge_cr;
    __m128i s = quad[k];
    for (int i = 0; i < 4; i++, s = _mm_srli_si128(s, 4))
      store32(base - 2 + (4 * (k & 1) + i) * c->stride_c, s);
  }
}

// Cb and Cr rows of a horizontal edge: 8 bytes per row and plane.
void chroma_h_load(const h264_mb_ctx* c, edge_rows* r) {
  const ptrdiff_t s = c->stride_c;
  auto row = [&](ptrdiff_t o) {
    return _mm_unpacklo_epi64(load64(c->edge + o), load64(c->edge_cr + o));
  };
  r->p1 = row(-2 * s);
  r->p0 = row(-s);
  r->q0 = row(0);
  r->q1 = row(s);
}
void chroma_h_store(h264_mb_ctx* c, const edge_rows* r) {
  const ptrdiff_t s = c->stride_c;
  store64(c->edge - s, r->p0);
  store64(c->edge_cr - s, _mm_unpackhi_epi64(r->p0, r->p0));
  store64(c->edge, r->q0);
  store64(c->edge_cr, _mm_unpackhi_epi64(r->q0, r->q0));
}

template <bool kStrong, bool kVertical>
void chroma_edge(h264_mb_ctx* c) {
  const chroma_thresholds t = chroma_pair(c);
  if (!_mm_movemask_epi8(t.planes)) return;
  __m128i tc = _mm_setzero_si128(), lanes = t.planes;
  if constexpr (!kStrong) {
    const chroma_segments s = chroma_codes(c);
    if (!_mm_movemask_epi8(s.seg)) return;
    tc = s.tc;
    lanes = _mm_and_si128(lanes, s.seg);
  }
  edge_rows r;
  if constexpr (kVertical)
    chroma_v_load(c, &r);
  else
    chroma_h_load(c, &r);
  if (!_mm_movemask_epi8(chroma_lanes<kStrong>(r, t.alpha, t.beta, tc, lanes))) return;
  if constexpr (kVertical)
    chroma_v_store(c, &r);
  else
    chroma_h_store(c, &r);
}

}  // namespace

void sse2_dblock_copy_luma(h264_mb_ctx* c) {
  assert((reinterpret_cast<uintptr_t>(c->edge) | reinterpret_cast<uintptr_t>(c->dblock_src) |
          static_cast<uintptr_t>(c->stride_y)) %
             16 ==
         0);
  const uint8_t* s = c->dblock_src;
  uint8_t* d = c->edge;
  for (int y = 0; y < 16; y++, s += c->stride_y, d += c->stride_y)
    _mm_store_si128(reinterpret_cast<__m128i*>(d),
                    _mm_load_si128(reinterpret_cast<const __m128i*>(s)));
}

void sse2_dblock_copy_chroma(h264_mb_ctx* c) {
  const ptrdiff_t s = c->stride_c;
  for (int y = 0; y < 8; y++) {
    store64(c->edge + y * s, load64(c->dblock_src + y * s));
    store64(c->edge_cr + y * s, load64(c->dblock_src_cr + y * s));
  }
}

void sse2_dblock_luma_v_normal(h264_mb_ctx* c) {
  if (c->index_a < kFirstFiltered || c->index_b < kFirstFiltered) return;
  const segment_lanes s = luma_segments(c);
  if (!s.segments) return;
  edge_rows r;
  sse2_dblock_edge_load_funcs[s.segments](c->edge, c->stride_y, &r);
  const __m128i alpha = row_of(sse2_dblock_data_alpha.row[c->index_a]);
  const __m128i beta = row_of(sse2_dblock_data_beta.row[c->index_b]);
  const int lanes = _mm_movemask_epi8(luma_normal_lanes(r, alpha, beta, s.tc0, s.seg));
  int written = 0;
  for (int k = 0; k < 4; k++)
    if ((lanes >> (4 * k)) & 15) written |= 1 << k;
  if (written) sse2_dblock_edge_store_funcs[written](c->edge, c->stride_y, &r);
}

void sse2_dblock_luma_h_normal(h264_mb_ctx* c) {
  assert((reinterpret_cast<uintptr_t>(c->edge) | static_cast<uintptr_t>(c->stride_y)) % 16 == 0);
  if (c->index_a < kFirstFiltered || c->index_b < kFirstFiltered) return;
  const segment_lanes s = luma_segments(c);
  if (!s.segments) return;
  const ptrdiff_t st = c->stride_y;
  auto row = [&](ptrdiff_t k) { return reinterpret_cast<__m128i*>(c->edge + k * st); };
  edge_rows r = {_mm_load_si128(row(-3)), _mm_load_si128(row(-2)), _mm_load_si128(row(-1)),
                 _mm_load_si128(row(0)),  _mm_load_si128(row(1)),  _mm_load_si128(row(2))};
  const __m128i alpha = row_of(sse2_dblock_data_alpha.row[c->index_a]);
  const __m128i beta = row_of(sse2_dblock_data_beta.row[c->index_b]);
  if (!_mm_movemask_epi8(luma_normal_lanes(r, alpha, beta, s.tc0, s.seg))) return;
  _mm_store_si128(row(-2), r.p1);
  _mm_store_si128(row(-1), r.p0);
  _mm_store_si128(row(0), r.q0);
  _mm_store_si128(row(1), r.q1);
}

void sse2_dblock_luma_v_strong(h264_mb_ctx* c) {
  __m128i alpha, beta, alpha4;
  if (!luma_strong_thresholds(c, &alpha, &beta, &alpha4)) return;
  const ptrdiff_t st = c->stride_y;
  uint8_t* const base = c->edge - 4;
  // 16 lines of p3 .. q3 into eight rows of 16 lanes.
  __m128i t[8], w[8];
  for (int k = 0; k < 8; k++)
    t[k] = _mm_unpacklo_epi8(load64(base + 2 * k * st), load64(base + (2 * k + 1) * st));
  columns4(t, false, w);
  columns4(t, true, w + 4);
  if (!luma_strong_lanes(w, alpha, beta, alpha4)) return;
  // And back: p3 and q3 are written unchanged with their lines.
  __m128i u[8];
  for (int k = 0; k < 4; k++) {
    u[2 * k] = _mm_unpacklo_epi8(w[2 * k], w[2 * k + 1]);      // lines 0-7
    u[2 * k + 1] = _mm_unpackhi_epi8(w[2 * k], w[2 * k + 1]);  // lines 8-15
  }
  for (int half = 0; half < 2; half++) {
    const __m128i a = u[half], b = u[2 + half], cc = u[4 + half], d = u[6 + half];
    const __m128i ab[2] = {_mm_unpacklo_epi16(a, b), _mm_unpackhi_epi16(a, b)};
    const __m128i cd[2] = {_mm_unpacklo_epi16(cc, d), _mm_unpackhi_epi16(cc, d)};
    for (int q = 0; q < 2; q++) {
      const __m128i lo = _mm_unpacklo_epi32(ab[q], cd[q]), hi = _mm_unpackhi_epi32(ab[q], cd[q]);
      uint8_t* line = base + (8 * half + 4 * q) * st;
      store64(line, lo);
      store64(line + st, _mm_unpackhi_epi64(lo, lo));
      store64(line + 2 * st, hi);
      store64(line + 3 * st, _mm_unpackhi_epi64(hi, hi));
    }
  }
}

void sse2_dblock_luma_h_strong(h264_mb_ctx* c) {
  __m128i alpha, beta, alpha4;
  if (!luma_strong_thresholds(c, &alpha, &beta, &alpha4)) return;
  const ptrdiff_t st = c->stride_y;
  auto row = [&](int k) { return reinterpret_cast<__m128i*>(c->edge + k * st); };
  __m128i w[8];
  for (int k = 0; k < 8; k++) w[k] = _mm_loadu_si128(row(k - 4));
  if (!luma_strong_lanes(w, alpha, beta, alpha4)) return;
  for (int k = 1; k < 7; k++) _mm_storeu_si128(row(k - 4), w[k]);
}

void sse2_dblock_chroma_v_strong(h264_mb_ctx* c) {
  chroma_edge<true, true>(c);
}
void sse2_dblock_chroma_v_normal(h264_mb_ctx* c) {
  chroma_edge<false, true>(c);
}
void sse2_dblock_chroma_h_strong(h264_mb_ctx* c) {
  chroma_edge<true, false>(c);
}
void sse2_dblock_chroma_h_normal(h264_mb_ctx* c) {
  chroma_edge<false, false>(c);
}
