/*
 * Computes H.264 intra predictions and writes them as bytes into rows 32 apart. The 4x4 and 8x8
 * modes work in two steps: a gather function copies the neighbours into an edge array, filtering
 * them for 8x8, and a template shared by both sizes predicts from that array alone. The 16x16 and
 * chroma modes skip the edge and read the picture through the row tables. Small blocks take
 * position and availability from blk_x, blk_y and blk_avail, the others from pos_x, pos_y and
 * mb_avail, so these fields and pred must be set before a call.
 */
#include "codec/dsp/intra.h"

#include <cstring>

#include "codec/dsp/mb_ctx.h"
#include "codec/dsp/tables.h"

namespace {

// Must equal the row pitch of the context's prediction buffers. At 32 bytes the 8-wide Cb and Cr
// blocks fit side by side in the same rows.
constexpr int kPredStride = 32;

// Here kTopRight and kTopLeft are tested only in blk_avail, and kLeftLower only in mb_avail, by
// the chroma DC rule.
enum : uint32_t { kLeft = 1, kTop = 2, kTopRight = 4, kTopLeft = 8, kLeftLower = 16 };

inline uint8_t clip_u8(int v) {
  return static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v);
}
inline int avg2(int a, int b) {
  return (a + b + 1) >> 1;
}
inline int avg3(int a, int b, int c) {
  return (a + 2 * b + c + 2) >> 2;
}
inline void fill_rows(uint8_t* dst, int w, int h, uint8_t v) {
  for (int y = 0; y < h; y++) memset(dst + y * kPredStride, v, w);
}

// ------------------------------------------------------------ 4x4 and 8x8
// The neighbours of an N x N block as one edge: e[0 .. N-1] the left column
// bottom-up, e[N] the top-left sample, e[N+1 .. 3N] the top and top-right
// rows. The diagonal modes then read the edge at an offset per diagonal:
// p(-1, y) = e[N - 1 - y], p(x, -1) = e[N + 1 + x], p(-1, -1) = e[N].
template <int N>
struct edge {
  // 13 entries for N = 4 and 25 for N = 8. They are ints, so the filter sums cannot wrap before
  // the shift.
  int e[3 * N + 1];
  int* left_up() { return e; }
  int& tl() { return e[N]; }
  int* top() { return e + N + 1; }
  int l(int y) const { return e[N - 1 - y]; }
  int t(int x) const { return e[N + 1 + x]; }
  // 3-tap filtered edge at index i.
  int f(int i) const { return avg3(e[i - 1], e[i], e[i + 1]); }
  // Needs i + 1 <= 3N, while f also needs i >= 1. The index expressions in the modes below keep to
  // these limits without a test.
  int a(int i) const { return avg2(e[i], e[i + 1]); }
};

// 8.3.1.2.4 to 8.3.1.2.9 and 8.3.2.2.5 to 8.3.2.2.10 on an edge; the 4x4
// and 8x8 equations differ only in N.
template <int N>
void pred_ddl(const edge<N>& g, uint8_t* dst) {
  const int* t = g.e + N + 1;
  for (int y = 0; y < N; y++)
    for (int x = 0; x < N; x++) {
      int i = x + y;
      // The last diagonal, i = 2N - 2, would need t[2N], one past the edge, so the final sample
      // counts three times. For N = 4 that is pixel (3, 3): (t[6] + 3 * t[7] + 2) >> 2.
      dst[y * kPredStride + x] = static_cast<uint8_t>(
          i == 2 * N - 2 ? (t[i] + 3 * t[i + 1] + 2) >> 2 : avg3(t[i], t[i + 1], t[i + 2]));
    }
}

template <int N>
void pred_ddr(const edge<N>& g, uint8_t* dst) {
  // N + x - y runs from 1 to 2N - 1, so the filter reads e[0] to e[2N] and never the top-right
  // samples. The main diagonal, x = y, is centred on the top-left sample.
  for (int y = 0; y < N; y++)
    for (int x = 0; x < N; x++) dst[y * kPredStride + x] = static_cast<uint8_t>(g.f(N + x - y));
}

template <int N>
void pred_vr(const edge<N>& g, uint8_t* dst) {
  for (int y = 0; y < N; y++)
    for (int x = 0; x < N; x++) {
      // z picks the filter and k the place on the top row. For N = 4, pixel (1, 0) has z = 2 and k
      // = 1, giving a(5), the average of t(0) and t(1). Negative z walks down the left column:
      // pixel (0, 3) gives f(2), which covers l(2), l(1) and l(0).
      int z = 2 * x - y, k = x - (y >> 1), v;
      if (z >= 0)
        v = (z & 1) ? g.f(N + k) : g.a(N + k);
      else
        v = g.f(N + 1 + 2 * x - y);  // z = -1 gives the top-left filter
      dst[y * kPredStride + x] = static_cast<uint8_t>(v);
    }
}

template <int N>
void pred_hd(const edge<N>& g, uint8_t* dst) {
  for (int y = 0; y < N; y++)
    for (int x = 0; x < N; x++) {
      // The mirror of pred_vr with x and y exchanged, so indices fall from N as y grows. For N =
      // 4, pixel (0, 1) has z = 2 and k = 1, giving a(2), the average of l(1) and l(0). Pixel (1,
      // 0) has z = -1 and lands on f(4), the top-left filter.
      int z = 2 * y - x, k = y - (x >> 1), v;
      if (z >= 0)
        v = (z & 1) ? g.f(N - k) : g.a(N - 1 - k);
      else
        v = g.f(N - 1 + x - 2 * y);
      dst[y * kPredStride + x] = static_cast<uint8_t>(v);
    }
}

template <int N>
void pred_vl(const edge<N>& g, uint8_t* dst) {
  const int* t = g.e + N + 1;
  for (int y = 0; y < N; y++)
    for (int x = 0; x < N; x++) {
      // i is at most 4 for N = 4 and 10 for N = 8, so the reads end at t[6] and t[12]. Unlike
      // pred_ddl, this mode therefore needs no special case at the end of the row.
      int i = x + (y >> 1);
      dst[y * kPredStride + x] =
          static_cast<uint8_t>((y & 1) ? avg3(t[i], t[i + 1], t[i + 2]) : avg2(t[i], t[i + 1]));
    }
}

template <int N>
void pred_hu(const edge<N>& g, uint8_t* dst) {
  for (int y = 0; y < N; y++)
    for (int x = 0; x < N; x++) {
      // z counts half-sample steps down the left column, which ends at l(N - 1). For N = 4, z = 4
      // still averages l(2) and l(3), z = 5 weights l(3) three times, and from z = 6 on the output
      // is l(3) itself. Testing the large values first keeps k + 2 inside the column.
      int z = x + 2 * y, k = y + (x >> 1), v;
      if (z > 2 * N - 3)
        v = g.l(N - 1);
      else if (z == 2 * N - 3)
        v = (g.l(N - 2) + 3 * g.l(N - 1) + 2) >> 2;
      else if (z & 1)
        v = avg3(g.l(k), g.l(k + 1), g.l(k + 2));
      else
        v = avg2(g.l(k), g.l(k + 1));
      dst[y * kPredStride + x] = static_cast<uint8_t>(v);
    }
}

template <int N>
void pred_v(const edge<N>& g, uint8_t* dst) {
  for (int y = 0; y < N; y++)
    for (int x = 0; x < N; x++) dst[y * kPredStride + x] = static_cast<uint8_t>(g.t(x));
}

template <int N>
void pred_h(const edge<N>& g, uint8_t* dst) {
  for (int y = 0; y < N; y++) memset(dst + y * kPredStride, g.l(y), N);
}

// DC over the sides present: (sum + N) >> log2(2N), one side (sum + N/2) >>
// log2(N), none 128.
template <int N>
void pred_dc(const edge<N>& g, bool left, bool top, uint8_t* dst) {
  constexpr int kLog2 = N == 4 ? 2 : 3;
  int sum = 0, n = 0;
  if (left) {
    for (int y = 0; y < N; y++) sum += g.l(y);
    n++;
  }
  if (top) {
    for (int x = 0; x < N; x++) sum += g.t(x);
    n++;
  }
  // The rounding term is half the divisor n * N. With N = 4, a left side of 10s and a top of 11s,
  // sum is 84 and (84 + 4) >> 3 gives 11.
  int dc = n == 0 ? 128 : (sum + (n * N >> 1)) >> (kLog2 + n - 1);
  fill_rows(dst, N, N, static_cast<uint8_t>(dc));
}

// Reads the 4x4 neighbours that blk_avail marks; the top-right samples are
// the top sample at column 3 repeated unless both top and top-right are there.
edge<4> gather4(const h264_mb_ctx* ctx) {
  // Zeroed first, so a side that is not marked holds 0 rather than an indeterminate value. pred_dc
  // leaves such a side out by its flags.
  edge<4> g{};
  uint32_t av = ctx->blk_avail;
  int x = ctx->blk_x, y = ctx->blk_y;
  if (av & kLeft)
    for (int i = 0; i < 4; i++) g.e[3 - i] = ctx->rows_y[y + i][x - 1];
  if (av & kTopLeft) g.tl() = ctx->rows_y[y - 1][x - 1];
  if (av & kTop) {
    const uint8_t* above = ctx->rows_y[y - 1] + x;
    int* t = g.top();
    bool tr = (av & kTopRight) != 0;
    for (int i = 0; i < 8; i++) t[i] = above[i < 4 || tr ? i : 3];
  }
  return g;
}

// 8.3.2.2.1: the reference samples of an 8x8 block, filtered.
edge<8> gather8(const h264_mb_ctx* ctx) {
  uint32_t av = ctx->blk_avail;
  int x0 = ctx->blk_x, y0 = ctx->blk_y;
  bool left = av & kLeft, top = av & kTop, tl = av & kTopLeft;
  int p_tl = tl ? ctx->rows_y[y0 - 1][x0 - 1] : 0;
  // The raw samples stay apart from the result because each filtered sample needs its unfiltered
  // neighbours; filtering in place would feed results back in.
  int t[16] = {}, l[8] = {};
  if (top) {
    const uint8_t* above = ctx->rows_y[y0 - 1] + x0;
    for (int i = 0; i < 16; i++) t[i] = above[i < 8 || (av & kTopRight) ? i : 7];
  }
  if (left)
    for (int i = 0; i < 8; i++) l[i] = ctx->rows_y[y0 + i][x0 - 1];

  edge<8> g{};
  if (top) {
    int* ft = g.top();
    // Without a top-left sample the first one takes over its weight. With t[0] = 10, t[1] = 20 and
    // p_tl = 30 the result is 18; without p_tl it is 13.
    ft[0] = tl ? avg3(p_tl, t[0], t[1]) : (3 * t[0] + t[1] + 2) >> 2;
    for (int i = 1; i < 15; i++) ft[i] = avg3(t[i - 1], t[i], t[i + 1]);
    ft[15] = (t[14] + 3 * t[15] + 2) >> 2;
  }
  // The corner is filtered towards whichever sides exist and stays raw when it has neither.
  if (tl) {
    if (top && left)
      g.tl() = avg3(t[0], p_tl, l[0]);
    else if (top)
      g.tl() = (3 * p_tl + t[0] + 2) >> 2;
    else if (left)
      g.tl() = (3 * p_tl + l[0] + 2) >> 2;
    else
      g.tl() = p_tl;
  }
  if (left) {
    int* e = g.left_up();
    // The edge runs bottom-up, so e[7] is row 0, next to the corner, and e[0] is row 7, which has
    // no sample below it and counts itself three times.
    e[7] = tl ? avg3(p_tl, l[0], l[1]) : (3 * l[0] + l[1] + 2) >> 2;
    for (int i = 1; i < 7; i++) e[7 - i] = avg3(l[i - 1], l[i], l[i + 1]);
    e[0] = (l[6] + 3 * l[7] + 2) >> 2;
  }
  return g;
}

}  // namespace

// ------------------------------------------------------------ Intra_4x4
void intra4x4_v(h264_mb_ctx* c) {
  // The edge type returned by the gather function selects N, so the same template call serves both
  // block sizes.
  pred_v(gather4(c), c->pred);
}
void intra4x4_h(h264_mb_ctx* c) {
  pred_h(gather4(c), c->pred);
}
void intra4x4_dc(h264_mb_ctx* c) {
  pred_dc(gather4(c), c->blk_avail & kLeft, c->blk_avail & kTop, c->pred);
}
void intra4x4_ddl(h264_mb_ctx* c) {
  pred_ddl(gather4(c), c->pred);
}
void intra4x4_ddr(h264_mb_ctx* c) {
  pred_ddr(gather4(c), c->pred);
}
void intra4x4_vr(h264_mb_ctx* c) {
  pred_vr(gather4(c), c->pred);
}
void intra4x4_hd(h264_mb_ctx* c) {
  pred_hd(gather4(c), c->pred);
}
void intra4x4_vl(h264_mb_ctx* c) {
  pred_vl(gather4(c), c->pred);
}
void intra4x4_hu(h264_mb_ctx* c) {
  pred_hu(gather4(c), c->pred);
}

// The encoder's 4x4 decision compares the source against every mode and then
// keeps only those the availability allows, so each missing part gets a
// fixed substitute instead of a branch per mode.
void intra4x4_all(h264_mb_ctx* c) {
  uint32_t av = c->blk_avail;
  int x = c->blk_x, y = c->blk_y;
  const uint8_t* above = c->rows_y[y - 1] + x;
  edge<4> g;
  for (int i = 0; i < 4; i++) g.e[3 - i] = (av & kLeft) ? c->rows_y[y + i][x - 1] : 128;
  g.tl() = (av & kTopLeft) ? c->rows_y[y - 1][x - 1] : 128;
  int* t = g.top();
  for (int i = 0; i < 4; i++) t[i] = (av & kTop) ? above[i] : 128;
  for (int i = 4; i < 8; i++) t[i] = above[(av & kTopRight) ? i : 3];

  uint8_t* s = c->scratch;
  // Each entry of at is a byte offset from s, and the predictors step 32 bytes per row from there.
  const int16_t* at = h264_block_offsets + H264_BLK_LUMA4X4_32;
  pred_v(g, s + at[0]);
  pred_h(g, s + at[1]);
  // DC is worked out from the flags and not through the edge, because a substituted 128 must not
  // enter the mean. With only a left column of 10s, (40 + 2) >> 2 gives 10; averaging in four 128s
  // would give 69.
  int n = ((av & kLeft) ? 1 : 0) + ((av & kTop) ? 1 : 0);
  int sum = 0;
  if (av & kLeft) sum += g.l(0) + g.l(1) + g.l(2) + g.l(3);
  if (av & kTop) sum += t[0] + t[1] + t[2] + t[3];
  fill_rows(s + at[2], 4, 4, static_cast<uint8_t>(n ? (sum + (1 << n)) >> (n + 1) : 128));
  pred_ddl(g, s + at[3]);
  pred_ddr(g, s + at[4]);
  pred_vr(g, s + at[5]);
  pred_hd(g, s + at[6]);
  pred_vl(g, s + at[7]);
  pred_hu(g, s + at[8]);
}

// ------------------------------------------------------------ Intra_8x8
void intra8x8_v(h264_mb_ctx* c) {
  // The prediction copies smoothed samples, not the picture's own, since gather8 has already
  // filtered them. This holds for the 8x8 DC mode too.
  pred_v(gather8(c), c->pred);
}
void intra8x8_h(h264_mb_ctx* c) {
  pred_h(gather8(c), c->pred);
}
void intra8x8_dc(h264_mb_ctx* c) {
  pred_dc(gather8(c), c->blk_avail & kLeft, c->blk_avail & kTop, c->pred);
}
void intra8x8_ddl(h264_mb_ctx* c) {
  pred_ddl(gather8(c), c->pred);
}
void intra8x8_ddr(h264_mb_ctx* c) {
  pred_ddr(gather8(c), c->pred);
}
void intra8x8_vr(h264_mb_ctx* c) {
  pred_vr(gather8(c), c->pred);
}
void intra8x8_hd(h264_mb_ctx* c) {
  pred_hd(gather8(c), c->pred);
}
void intra8x8_vl(h264_mb_ctx* c) {
  pred_vl(gather8(c), c->pred);
}
void intra8x8_hu(h264_mb_ctx* c) {
  pred_hu(gather8(c), c->pred);
}

// ------------------------------------------------------------ Intra_16x16
void intra16x16_v_c(h264_mb_ctx* c) {
  // No availability bit is tested here, so the row above must exist. The same goes for the left
  // column in the horizontal mode.
  const uint8_t* above = c->rows_y[c->pos_y - 1] + c->pos_x;
  for (int y = 0; y < 16; y++) memcpy(c->pred + y * kPredStride, above, 16);
}

void intra16x16_h(h264_mb_ctx* c) {
  for (int y = 0; y < 16; y++)
    memset(c->pred + y * kPredStride, c->rows_y[c->pos_y + y][c->pos_x - 1], 16);
}

void intra16x16_dc(h264_mb_ctx* c) {
  int sum = 0, n = 0;
  if (c->mb_avail & kLeft) {
    for (int y = 0; y < 16; y++) sum += c->rows_y[c->pos_y + y][c->pos_x - 1];
    n++;
  }
  if (c->mb_avail & kTop) {
    const uint8_t* above = c->rows_y[c->pos_y - 1] + c->pos_x;
    for (int x = 0; x < 16; x++) sum += above[x];
    n++;
  }
  // Two sides give (sum + 16) >> 5 and one side (sum + 8) >> 4. n is tested first because n = 0
  // would make the shift count negative.
  int dc = n ? (sum + (8 << (n - 1))) >> (3 + n) : 128;
  fill_rows(c->pred, 16, 16, static_cast<uint8_t>(dc));
}

namespace {

// 8.3.3.4 and 8.3.4.4: a + b (x - xc) + c (y - yc), clipped. The clamp is
// arithmetic: the sum reaches far beyond any clip table's range.
void plane_fill(uint8_t* dst, int size, int a, int b, int c) {
  int centre = size / 2 - 1;
  for (int y = 0; y < size; y++) {
    // The rounding 16 is added once per row and carried along as v grows by b per column. At x = y
    // = centre, v is a + 16: corners of 100 and 101 give a = 3216, and 3232 >> 5 is 101.
    int v = a + b * (0 - centre) + c * (y - centre) + 16;
    for (int x = 0; x < size; x++, v += b) dst[y * kPredStride + x] = clip_u8(v >> 5);
  }
}

// H and V gradients of a size x size block whose neighbours are read
// through rows (top-left included).
void plane_gradients(uint8_t** rows, int x0, int y0, int size, int* gh, int* gv) {
  const uint8_t* above = rows[y0 - 1] + x0;
  int half = size / 2, h = 0, v = 0;
  for (int i = 0; i < half; i++) {
    // The last step, i = half - 1, reads above[-1], the top-left sample, with the largest weight.
    // The vertical sum reaches the same sample through row y0 - 1, so top, left and top-left must
    // all exist.
    h += (i + 1) * (above[half + i] - above[half - 2 - i]);
    v += (i + 1) * (rows[y0 + half + i][x0 - 1] - rows[y0 + half - 2 - i][x0 - 1]);
  }
  *gh = h;
  *gv = v;
}

void chroma_plane(uint8_t** rows, int x0, int y0, uint8_t* dst) {
  int h, v;
  plane_gradients(rows, x0, y0, 8, &h, &v);
  int a = 16 * (rows[y0 + 7][x0 - 1] + rows[y0 - 1][x0 + 7]);
  // The factor 34 scales an 8-sample gradient to 1/32 steps. Neighbours rising by 1 per column
  // give h = 60, and (34 * 60 + 32) >> 6 is 32, one level per pixel after the final shift by 5.
  plane_fill(dst, 8, a, (34 * h + 32) >> 6, (34 * v + 32) >> 6);
}

// 8.3.4.1 to 8.3.4.3: the four 4x4 quadrants of one chroma plane, each with
// the neighbours its rule prefers.
void chroma_dc(uint8_t** rows, int x0, int y0, uint32_t av, uint8_t* dst) {
  const uint8_t* above = rows[y0 - 1] + x0;
  bool top = av & kTop;
  bool left_up = av & kLeft, left_lo = av & kLeftLower;
  // st holds the sums over the left and right four columns, sl those over the upper and lower four
  // rows. The two left halves are kept apart because each has its own availability bit.
  int st[2] = {0, 0}, sl[2] = {0, 0};
  for (int i = 0; i < 4; i++) {
    if (top) {
      st[0] += above[i];
      st[1] += above[4 + i];
    }
    if (left_up) sl[0] += rows[y0 + i][x0 - 1];
    if (left_lo) sl[1] += rows[y0 + 4 + i][x0 - 1];
  }
  for (int q = 0; q < 4; q++) {
    int qx = q & 1, qy = q >> 1;
    bool l = qy ? left_lo : left_up;
    int dc = 128;
    // With 50s on top and 90s on the left, the two diagonal quadrants become 70, the top-right one
    // 50 and the bottom-left one 90. With neither side present, dc keeps its 128.
    if (qx == qy) {  // top-left and bottom-right: both, else left, else top
      if (l && top)
        dc = (st[qx] + sl[qy] + 4) >> 3;
      else if (l)
        dc = (sl[qy] + 2) >> 2;
      else if (top)
        dc = (st[qx] + 2) >> 2;
    } else if (qx) {  // top-right: top, else left
      if (top)
        dc = (st[1] + 2) >> 2;
      else if (l)
        dc = (sl[0] + 2) >> 2;
    } else {  // bottom-left: left, else top
      if (l)
        dc = (sl[1] + 2) >> 2;
      else if (top)
        dc = (st[0] + 2) >> 2;
    }
    fill_rows(dst + 4 * qy * kPredStride + 4 * qx, 4, 4, static_cast<uint8_t>(dc));
  }
}

}  // namespace

void intra16x16_plane(h264_mb_ctx* c) {
  int h, v;
  plane_gradients(c->rows_y, c->pos_x, c->pos_y, 16, &h, &v);
  int a = 16 * (c->rows_y[c->pos_y + 15][c->pos_x - 1] + c->rows_y[c->pos_y - 1][c->pos_x + 15]);
  // The 16-sample counterpart of the chroma scaling: a rise of 1 per column gives h = 408, and (5
  // * 408 + 32) >> 6 is again 32.
  plane_fill(c->pred, 16, a, (5 * h + 32) >> 6, (5 * v + 32) >> 6);
}

// ------------------------------------------------------------ chroma
void intra_chroma_dc(h264_mb_ctx* c) {
  // pos_x and pos_y index the chroma rows directly, so for the chroma modes they must hold chroma
  // sample positions, not luma ones. Cr goes 8 bytes to the right of Cb.
  chroma_dc(c->rows_cb, c->pos_x, c->pos_y, c->mb_avail, c->pred);
  chroma_dc(c->rows_cr, c->pos_x, c->pos_y, c->mb_avail, c->pred + 8);
}

void intra_chroma_h(h264_mb_ctx* c) {
  for (int y = 0; y < 8; y++) {
    memset(c->pred + y * kPredStride, c->rows_cb[c->pos_y + y][c->pos_x - 1], 8);
    memset(c->pred + y * kPredStride + 8, c->rows_cr[c->pos_y + y][c->pos_x - 1], 8);
  }
}

void intra_chroma_v(h264_mb_ctx* c) {
  const uint8_t* cb = c->rows_cb[c->pos_y - 1] + c->pos_x;
  const uint8_t* cr = c->rows_cr[c->pos_y - 1] + c->pos_x;
  for (int y = 0; y < 8; y++) {
    memcpy(c->pred + y * kPredStride, cb, 8);
    memcpy(c->pred + y * kPredStride + 8, cr, 8);
  }
}

void intra_chroma_plane(h264_mb_ctx* c) {
  // Each plane gets its own gradients, and both need the left, top and top-left neighbours, as no
  // flag is tested on this path.
  chroma_plane(c->rows_cb, c->pos_x, c->pos_y, c->pred);
  chroma_plane(c->rows_cr, c->pos_x, c->pos_y, c->pred + 8);
}
