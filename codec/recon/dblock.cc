// Reference versions of the loop filter's sample kernels (H.264 8.7.2.3 and
// 8.7.2.4) and their lookup windows.
#include "codec/recon/dblock.h"

#include <cstddef>
#include <cstring>

#include "codec/dsp/mb_ctx.h"
#include "codec/dsp/tables.h"
#include "platform/platform.h"

namespace {

// Filters block edges with byte lookups in place of comparisons and clips. The windows are
// computed at compile time into one table, and a kernel turns its index pair into pointers to
// window centres, which sample differences then index directly. Each kernel picks a step across
// the edge and a step along it, so one line filter serves both vertical and horizontal edges.
// Normal edges go segment by segment with the clip window of the segment's code, strong edges line
// by line without clipping. The installer fills the kernel table with these versions first and
// then replaces some of them with SSE2 ones.
constexpr int kWindows = H264_DBLOCK_THRESHOLD_WINDOWS + H264_DBLOCK_TC_WINDOWS;
// Differences of two 8-bit samples span -255..255, so a window centred here takes them without a
// range check.
constexpr int kCentre = 256;

// The four index tables hold byte offsets from win[0][0] to window centres, not window numbers, so
// a lookup needs no multiplication.
struct window_tables {
  uint8_t win[kWindows][H264_DBLOCK_WINDOW_BYTES];
  int32_t alpha[52], beta[52], alpha4[52];
  int32_t tc0[52][5];
};

// The result is never below 2, even for alpha' 0; alpha' 40 gives 12.
constexpr int alpha4_of(int i) {
  return (h264_dblock_alpha_table[i] >> 2) + 2;
}

// The distinct thresholds in increasing order.
struct threshold_list {
  int value[H264_DBLOCK_THRESHOLD_WINDOWS];
  int count;
};
// Walking v upwards yields the values sorted and without duplicates, and a value's position in the
// list is its window number.
constexpr threshold_list make_thresholds() {
  threshold_list l{};
  for (int v = 0; v < 256; v++) {
    bool used = false;
    for (int i = 0; i < 52; i++)
      used |=
          h264_dblock_alpha_table[i] == v || h264_dblock_beta_table[i] == v || alpha4_of(i) == v;
    // A 53rd distinct value would write past the array, which is an error in constant evaluation;
    // the static_assert below catches a count that is too small.
    if (used) l.value[l.count++] = v;
  }
  return l;
}
constexpr threshold_list kThresholds = make_thresholds();
static_assert(kThresholds.count == H264_DBLOCK_THRESHOLD_WINDOWS,
              "alpha', beta' and (alpha' >> 2) + 2 take 52 distinct values");

// Threshold 2 is the second value in the list, window 1, so its centre is 1 * 512 + 256 = 768. The
// -1 is not reached from make_tables, since it passes only values that make_thresholds collected
// from the same tables.
constexpr int32_t threshold_centre(int t) {
  for (int w = 0; w < H264_DBLOCK_THRESHOLD_WINDOWS; w++)
    if (kThresholds.value[w] == t) return w * H264_DBLOCK_WINDOW_BYTES + kCentre;
  return -1;
}
// Clip windows follow the 52 threshold windows: tC 4 has its centre at (52 + 4) * 512 + 256 =
// 28928.
constexpr int32_t clip_centre(int tc) {
  return (H264_DBLOCK_THRESHOLD_WINDOWS + tc) * H264_DBLOCK_WINDOW_BYTES + kCentre;
}

constexpr window_tables make_tables() {
  window_tables t{};
  // The window of threshold 0 holds only zeros, so an index pair with alpha' or beta' 0 rejects
  // every line without a special case.
  for (int w = 0; w < H264_DBLOCK_THRESHOLD_WINDOWS; w++)
    for (int d = -kCentre; d < kCentre; d++)
      t.win[w][d + kCentre] = (d < 0 ? -d : d) < kThresholds.value[w];
  // Negative results are stored as their two's complement byte: tC 4 with d = -9 stores -4 as 252,
  // which clip_of reads back as signed.
  for (int tc = 0; tc < H264_DBLOCK_TC_WINDOWS; tc++)
    for (int d = -kCentre; d < kCentre; d++)
      t.win[H264_DBLOCK_THRESHOLD_WINDOWS + tc][d + kCentre] =
          static_cast<uint8_t>(static_cast<int8_t>(d < -tc  ? -tc
                                                   : d > tc ? tc
                                                            : d));
  for (int i = 0; i < 52; i++) {
    t.alpha[i] = threshold_centre(h264_dblock_alpha_table[i]);
    t.beta[i] = threshold_centre(h264_dblock_beta_table[i]);
    t.alpha4[i] = threshold_centre(alpha4_of(i));
    // Code 0 has no bS column, so it takes the tC 0 window instead of indexing with -1. The
    // largest tC0 of the standard is 25, and luma adds at most 2, which ends exactly at the last
    // window, 27.
    for (int c = 0; c < 5; c++)
      t.tc0[i][c] = clip_centre(c ? h264_dblock_tc0_table[i][h264_dblock_code_bs[c] - 1] : 0);
  }
  return t;
}

// constinit makes the build fail if the tables ever need run-time initialisation, so they are
// ready before any dynamic initialiser runs.
alignas(64) constinit const window_tables g_tables = make_tables();

// One plane's lookups for an index pair.
struct thresholds {
  const uint8_t* alpha;   // 1 where |d| < alpha'
  const uint8_t* beta;    // 1 where |d| < beta'
  const uint8_t* alpha4;  // 1 where |d| < (alpha' >> 2) + 2
  int index_a;
};
thresholds thresholds_of(int index_a, int index_b) {
  // The offsets count from the start of the whole table, hence the pointer to win[0][0]. The
  // resulting pointers sit mid-window, which makes negative indices valid.
  const uint8_t* w = &g_tables.win[0][0];
  return {w + g_tables.alpha[index_a], w + g_tables.beta[index_b], w + g_tables.alpha4[index_a],
          index_a};
}
// The signed clip window of tC0 for an edge code, plus `extra` windows.
const int8_t* clip_of(int index_a, int code, int extra) {
  return reinterpret_cast<const int8_t*>(&g_tables.win[0][0] + g_tables.tc0[index_a][code] +
                                         extra * H264_DBLOCK_WINDOW_BYTES);
}

// The three-sample decision every filter takes first.
inline bool line_passes(const thresholds& t, int p1, int p0, int q0, int q1) {
  // The lookups hold 0 or 1, so & combines them without short-circuit branches.
  return t.alpha[p0 - q0] & t.beta[p1 - p0] & t.beta[q1 - q0];
}

// One line of the luma normal filter (8.7.2.3, chromaEdgeFlag 0). `s`
// points at q0, `across` steps from p0 to q0.
inline void luma_normal_line(uint8_t* s, ptrdiff_t across, const thresholds& t,
                             const int8_t* clip0) {
  // The samples are copied out first because the writes below change values that later formulas
  // need unfiltered.
  const int p2 = s[-3 * across], p1 = s[-2 * across], p0 = s[-across];
  const int q0 = s[0], q1 = s[across], q2 = s[2 * across];
  if (!line_passes(t, p1, p0, q0, q1)) return;
  // ap and aq serve both as conditions and as numbers: each that is 1 moves the clip window one
  // further, so tC0 2 with only ap set clips to 3.
  const int ap = t.beta[p2 - p0], aq = t.beta[q2 - q0];
  const int8_t* clip = clip0 + (ap + aq) * H264_DBLOCK_WINDOW_BYTES;
  // With p1 = p0 = 60 and q0 = q1 = 68 the index is (32 - 8 + 4) >> 3 = 3; under tC 2 delta
  // becomes 2, giving p0 62 and q0 66. Even extreme samples keep the index within -159..159,
  // inside the window.
  const int delta = clip[(4 * (q0 - p0) + (p1 - q1) + 4) >> 3];
  // delta reaches at most 27 either way, so h264_clip_table must accept indices from -27 to 282.
  s[-across] = h264_clip_table[p0 + delta];
  s[0] = h264_clip_table[q0 - delta];
  // (p2 + ((p0 + q0 + 1) >> 1) - 2 p1) >> 1 as one rounded average.
  if (ap) s[-2 * across] = static_cast<uint8_t>(p1 + clip0[((p0 + q0 + 2 * p2 + 1) >> 2) - p1]);
  // p1 and q1 clip to tC0 itself, not to the widened tC. With q2 = q0 = p0 = 70, q1 = 60 and tC0
  // 2, the average is 281 >> 2 = 70, the difference 10 clips to 2 and q1 becomes 62. The result
  // lies between q1 and that average, so it needs no clip to 0..255.
  if (aq) s[across] = static_cast<uint8_t>(q1 + clip0[((p0 + q0 + 2 * q2 + 1) >> 2) - q1]);
}

// One line of the luma strong filter (8.7.2.4, bS 4).
inline void luma_strong_line(uint8_t* s, ptrdiff_t across, const thresholds& t) {
  // All eight samples are read before any write, since the q side also uses the unfiltered p0 and
  // p1.
  const int p3 = s[-4 * across], p2 = s[-3 * across], p1 = s[-2 * across], p0 = s[-across];
  const int q0 = s[0], q1 = s[across], q2 = s[2 * across], q3 = s[3 * across];
  if (!line_passes(t, p1, p0, q0, q1)) return;
  const bool near = t.alpha4[p0 - q0];
  // Each side decides for itself: one may change three samples while the other changes only the
  // one next to the edge. The weights of each formula add up to its divisor, so results stay
  // within 0..255.
  if (near && t.beta[p2 - p0]) {
    s[-across] = static_cast<uint8_t>((p2 + 2 * p1 + 2 * p0 + 2 * q0 + q1 + 4) >> 3);
    s[-2 * across] = static_cast<uint8_t>((p2 + p1 + p0 + q0 + 2) >> 2);
    s[-3 * across] = static_cast<uint8_t>((2 * p3 + 3 * p2 + p1 + p0 + q0 + 4) >> 3);
  } else {
    s[-across] = static_cast<uint8_t>((2 * p1 + p0 + q1 + 2) >> 2);
  }
  if (near && t.beta[q2 - q0]) {
    s[0] = static_cast<uint8_t>((p1 + 2 * p0 + 2 * q0 + 2 * q1 + q2 + 4) >> 3);
    s[across] = static_cast<uint8_t>((p0 + q0 + q1 + q2 + 2) >> 2);
    s[2 * across] = static_cast<uint8_t>((2 * q3 + 3 * q2 + q1 + q0 + p0 + 4) >> 3);
  } else {
    s[0] = static_cast<uint8_t>((2 * q1 + q0 + p1 + 2) >> 2);
  }
}

// One line of the chroma normal filter: tC = tC0 + 1, p0 and q0 only.
inline void chroma_normal_line(uint8_t* s, ptrdiff_t across, const thresholds& t,
                               const int8_t* clip) {
  const int p1 = s[-2 * across], p0 = s[-across], q0 = s[0], q1 = s[across];
  if (!line_passes(t, p1, p0, q0, q1)) return;
  // The window passed in is already that of tC0 + 1, so even tC0 0 lets delta reach 1 either way.
  const int delta = clip[(4 * (q0 - p0) + (p1 - q1) + 4) >> 3];
  s[-across] = h264_clip_table[p0 + delta];
  s[0] = h264_clip_table[q0 - delta];
}

// One line of the chroma strong filter.
inline void chroma_strong_line(uint8_t* s, ptrdiff_t across, const thresholds& t) {
  const int p1 = s[-2 * across], p0 = s[-across], q0 = s[0], q1 = s[across];
  if (!line_passes(t, p1, p0, q0, q1)) return;
  // Chroma has no smoothness test here; a line that passes gets the short filter on both sides.
  s[-across] = static_cast<uint8_t>((2 * p1 + p0 + q1 + 2) >> 2);
  s[0] = static_cast<uint8_t>((2 * q1 + q0 + p1 + 2) >> 2);
}

// One plane's normal edge: 4 segments of kSeg lines, each with the clip
// window of its code (extra windows: 0 for luma, 1 for chroma's tC0 + 1).
template <int kSeg, class Line>
void normal_edge(uint8_t* s, ptrdiff_t across, ptrdiff_t along, int index_a, int index_b,
                 const uint8_t* bs, int extra, Line line) {
  const thresholds t = thresholds_of(index_a, index_b);
  for (int k = 0; k < 4; k++) {
    if (!bs[k]) {
      // A skipped segment must still advance s by its lines, or the following segments would
      // filter the wrong ones.
      s += kSeg * along;
      continue;
    }
    const int8_t* clip = clip_of(index_a, bs[k], extra);
    for (int i = 0; i < kSeg; i++, s += along) line(s, across, t, clip);
  }
}

template <class Line>
void strong_edge(uint8_t* s, ptrdiff_t across, ptrdiff_t along, int lines, int index_a, int index_b,
                 Line line) {
  // No edge codes are read here: every line counts as bS 4, so the caller must choose this kernel
  // for the whole edge.
  const thresholds t = thresholds_of(index_a, index_b);
  for (int i = 0; i < lines; i++, s += along) line(s, across, t);
}

// Vertical edges step along the rows, horizontal ones along the columns.
template <int kSeg, bool kVertical>
void luma_normal(h264_mb_ctx* c) {
  const ptrdiff_t st = c->stride_y;
  normal_edge<kSeg>(c->edge, kVertical ? 1 : st, kVertical ? st : 1, c->index_a, c->index_b, c->bs,
                    0, luma_normal_line);
}
template <int kLines, bool kVertical>
void luma_strong(h264_mb_ctx* c) {
  const ptrdiff_t st = c->stride_y;
  strong_edge(c->edge, kVertical ? 1 : st, kVertical ? st : 1, kLines, c->index_a, c->index_b,
              luma_strong_line);
}
// Cb at edge with index_a, index_b and Cr at edge_cr with the Cr pair; the
// codes are shared.
template <int kSeg, bool kVertical>
void chroma_normal(h264_mb_ctx* c) {
  const ptrdiff_t st = c->stride_c;
  normal_edge<kSeg>(c->edge, kVertical ? 1 : st, kVertical ? st : 1, c->index_a, c->index_b, c->bs,
                    1, chroma_normal_line);
  // Cr starts over at the first of the four codes but uses its own index pair, so one plane can be
  // filtered while the other is left untouched.
  normal_edge<kSeg>(c->edge_cr, kVertical ? 1 : st, kVertical ? st : 1, c->index_a_cr,
                    c->index_b_cr, c->bs, 1, chroma_normal_line);
}
template <int kLines, bool kVertical>
void chroma_strong(h264_mb_ctx* c) {
  const ptrdiff_t st = c->stride_c;
  strong_edge(c->edge, kVertical ? 1 : st, kVertical ? st : 1, kLines, c->index_a, c->index_b,
              chroma_strong_line);
  strong_edge(c->edge_cr, kVertical ? 1 : st, kVertical ? st : 1, kLines, c->index_a_cr,
              c->index_b_cr, chroma_strong_line);
}

}  // namespace

// These names refer to the storage of g_tables without copying it, and the offsets are meaningful
// only when added to h264_dblock_windows.
const uint8_t* const h264_dblock_windows = &g_tables.win[0][0];
const int32_t (&h264_dblock_alpha_offsets)[52] = g_tables.alpha;
const int32_t (&h264_dblock_beta_offsets)[52] = g_tables.beta;
const int32_t (&h264_dblock_alpha4_offsets)[52] = g_tables.alpha4;
const int32_t (&h264_dblock_tc0_offsets)[52][5] = g_tables.tc0;

void dblock_copy_luma_c(h264_mb_ctx* c) {
  const uint8_t* s = c->dblock_src;
  uint8_t* d = c->edge;
  // Source and destination advance by the same stride, so both must have the same row layout.
  for (int y = 0; y < 16; y++, s += c->stride_y, d += c->stride_y) memcpy(d, s, 16);
}

void dblock_copy_chroma_c(h264_mb_ctx* c) {
  const uint8_t* b = c->dblock_src;
  const uint8_t* r = c->dblock_src_cr;
  uint8_t* db = c->edge;
  uint8_t* dr = c->edge_cr;
  for (int y = 0; y < 8; y++) {
    memcpy(db + y * c->stride_c, b + y * c->stride_c, 8);
    memcpy(dr + y * c->stride_c, r + y * c->stride_c, 8);
  }
}

void dblock_luma_v_strong_c(h264_mb_ctx* c) {
  luma_strong<16, true>(c);
}
void dblock_luma_v_normal_c(h264_mb_ctx* c) {
  luma_normal<4, true>(c);
}
void dblock_luma_v8_strong(h264_mb_ctx* c) {
  luma_strong<8, true>(c);
}
void dblock_luma_v8_normal(h264_mb_ctx* c) {
  luma_normal<2, true>(c);
}
void dblock_luma_h_strong_c(h264_mb_ctx* c) {
  luma_strong<16, false>(c);
}
void dblock_luma_h_normal_c(h264_mb_ctx* c) {
  luma_normal<4, false>(c);
}
void dblock_chroma_v_strong_c(h264_mb_ctx* c) {
  chroma_strong<8, true>(c);
}
void dblock_chroma_v_normal_c(h264_mb_ctx* c) {
  chroma_normal<2, true>(c);
}
void dblock_chroma_v4_strong(h264_mb_ctx* c) {
  chroma_strong<4, true>(c);
}
void dblock_chroma_v4_normal(h264_mb_ctx* c) {
  chroma_normal<1, true>(c);
}
void dblock_chroma_h_strong_c(h264_mb_ctx* c) {
  chroma_strong<8, false>(c);
}
void dblock_chroma_h_normal_c(h264_mb_ctx* c) {
  chroma_normal<2, false>(c);
}

void h264_dblock_install(h264_dsp_table* t, uint32_t flags, h264_dsp_version* v) {
  constexpr h264_dsp_version C = H264_DSP_REF;
  h264_dsp_filler f(t, v);
  // The order of the list is the slot order, with entry 0 being slot 346; swapping two entries
  // would install the wrong filter.
  f.put_all(
      t->dblock,
      {dblock_copy_luma_c, dblock_copy_chroma_c, dblock_luma_v_strong_c, dblock_luma_v_normal_c,
       dblock_luma_v8_strong, dblock_luma_v8_normal, dblock_luma_h_strong_c, dblock_luma_h_normal_c,
       dblock_chroma_v_strong_c, dblock_chroma_v_normal_c, dblock_chroma_v4_strong,
       dblock_chroma_v4_normal, dblock_chroma_h_strong_c, dblock_chroma_h_normal_c},
      C);
  if (!(flags & VELA_CPU_SSE2)) return;
  constexpr h264_dsp_version S2 = H264_DSP_SSE2;
  // The half edges of MBAFF frames (350, 351, 356, 357) keep the reference
  // versions.
  f.put_all(&t->dblock[0],
            {sse2_dblock_copy_luma, sse2_dblock_copy_chroma, sse2_dblock_luma_v_strong,
             sse2_dblock_luma_v_normal},
            S2);
  // An index here is the slot number less 346, so 6 is slot 352. Entries 4, 5, 10 and 11 are
  // skipped and keep what was stored above.
  f.put_all(&t->dblock[6], {sse2_dblock_luma_h_strong, sse2_dblock_luma_h_normal}, S2);
  f.put_all(&t->dblock[8], {sse2_dblock_chroma_v_strong, sse2_dblock_chroma_v_normal}, S2);
  f.put_all(&t->dblock[12], {sse2_dblock_chroma_h_strong, sse2_dblock_chroma_h_normal}, S2);
}
