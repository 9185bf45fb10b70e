// The per-macroblock edge drivers (H.264 8.7: left edge, internal vertical
// edges, top edge, internal horizontal edges, luma and chroma apart) and
// the edge-dispatch tables.
#include <array>
#include <cstring>
#include <utility>

#include "codec/core/mb_info.h"
#include "codec/decoder/slice_loop.h"
#include "codec/dsp/dsp.h"
#include "codec/dsp/mb_ctx.h"
#include "codec/recon/dblock_mb.h"

namespace {

// Slots of the loop filter's kernels in the family.
enum : int {
  // The values index h264_dsp_funcs.dblock directly through kernel(), so each must match the
  // position of its routine in that table.
  kCopyLuma = 0,
  kCopyChroma = 1,
  kLumaVStrong = 2,
  kLumaVNormal = 3,
  // The V8 luma and V4 chroma slots go to split_left, whose halves are 8 luma or 4 chroma lines
  // high.
  kLumaV8Strong = 4,
  kLumaV8Normal = 5,
  kLumaHStrong = 6,
  kLumaHNormal = 7,
  kChromaVStrong = 8,
  kChromaVNormal = 9,
  kChromaV4Strong = 10,
  kChromaV4Normal = 11,
  kChromaHStrong = 12,
  kChromaHNormal = 13,
};

// Kernels take no operands but the context, so the edge pointers, strides, threshold indices and,
// for the normal ones, the bS codes must be in place before the call.
inline void kernel(int k, h264_mb_ctx* c) {
  h264_dsp_funcs.dblock[k](c);
}

inline h264_dblock_mb_record* record(const h264_mb_ctx* c) {
  return reinterpret_cast<h264_dblock_mb_record*>(c->mb_rec);
}

// Luma and chroma share index_a and index_b, so the indices have to be loaded again whenever the
// plane or the neighbour changes. The order in index is luma a and b, then a and b for each chroma
// plane.
inline void luma_thresholds(h264_mb_ctx* c, const h264_dblock_thr& g) {
  c->index_a = g.index[0];
  c->index_b = g.index[1];
}
inline void chroma_thresholds(h264_mb_ctx* c, const h264_dblock_thr& g) {
  c->index_a = g.index[2];
  c->index_b = g.index[3];
  c->index_a_cr = g.index[4];
  c->index_b_cr = g.index[5];
}
// One code per four-line luma segment of the edge. Strong edges skip this step, as their strength
// is implied by the kernel chosen.
inline void codes(h264_mb_ctx* c, const uint8_t* bs) {
  memcpy(c->bs, bs, 4);
}

// ------------------------------------------------------------ edge tables
template <int M>
void edges_luma_v(h264_mb_ctx* c) {
  // M is a compile-time mask, so each instantiation keeps only its own edges. With M = 0b0100 only
  // k = 2 runs: the edge lies 8 samples in and its codes start at bs_v + 8. The caller has loaded
  // the thresholds, which serve all edges of the mask.
  const h264_dblock_mb_record* r = record(c);
  uint8_t* const e = c->edge;
  for (int k = 0; k < 4; k++) {
    if (!((M >> k) & 1)) continue;
    c->edge = e + 4 * k;
    codes(c, r->bs_v + 4 * k);
    kernel(kLumaVNormal, c);
  }
  // The driver goes on to the top edge from the same pointer, so it must be back at the
  // macroblock's origin.
  c->edge = e;
}
template <int M>
void edges_luma_h(h264_mb_ctx* c) {
  const h264_dblock_mb_record* r = record(c);
  uint8_t* const e = c->edge;
  for (int k = 0; k < 4; k++) {
    if (!((M >> k) & 1)) continue;
    c->edge = e + 4 * k * c->stride_y;
    codes(c, r->bs_h + 4 * k);
    kernel(kLumaHNormal, c);
  }
  c->edge = e;
}
// Chroma edges 0 and 4 follow luma edges 0 and 2.
template <int M>
void edges_chroma_v(h264_mb_ctx* c) {
  const h264_dblock_mb_record* r = record(c);
  uint8_t* const b = c->edge;
  uint8_t* const cr = c->edge_cr;
  if (M & 1) {
    codes(c, r->bs_v);
    kernel(kChromaVNormal, c);
  }
  if (M & 4) {
    // Luma edge 2 lies 8 samples in, which is 4 in half-width chroma. Its codes are still those of
    // luma edge 2, at 4 * 2 = 8 bytes into bs_v.
    c->edge = b + 4;
    c->edge_cr = cr + 4;
    codes(c, r->bs_v + 8);
    kernel(kChromaVNormal, c);
  }
  c->edge = b;
  c->edge_cr = cr;
}
template <int M>
void edges_chroma_h(h264_mb_ctx* c) {
  const h264_dblock_mb_record* r = record(c);
  uint8_t* const b = c->edge;
  uint8_t* const cr = c->edge_cr;
  if (M & 1) {
    codes(c, r->bs_h);
    kernel(kChromaHNormal, c);
  }
  if (M & 4) {
    c->edge = b + 4 * c->stride_c;
    c->edge_cr = cr + 4 * c->stride_c;
    codes(c, r->bs_h + 8);
    kernel(kChromaHNormal, c);
  }
  c->edge = b;
  c->edge_cr = cr;
}

// Expands the sequence 0..15 into F<0>::fn to F<15>::fn, so that the position in the array equals
// the edge mask.
template <template <int> class F, int... M>
constexpr std::array<h264_dblock_mb_fn*, 16> family(std::integer_sequence<int, M...>) {
  return {F<M>::fn...};
}
// Entry 0, and chroma entries without edge 0 or 2.
constexpr h264_dblock_mb_fn* kNoEdges = h264_noop;

template <int M>
struct luma_v {
  static constexpr h264_dblock_mb_fn* fn = M ? &edges_luma_v<M> : kNoEdges;
};
template <int M>
struct luma_h {
  static constexpr h264_dblock_mb_fn* fn = M ? &edges_luma_h<M> : kNoEdges;
};
template <int M>
struct chroma_v {
  // M & 5 drops luma edges 1 and 3, which have no chroma counterpart, and folds the 16 masks onto
  // few routines: 0b1110 becomes 4 and runs the inner edge alone, while 0b1010 becomes 0 and does
  // nothing.
  static constexpr h264_dblock_mb_fn* fn = (M & 5) ? &edges_chroma_v<M & 5> : kNoEdges;
};
template <int M>
struct chroma_h {
  static constexpr h264_dblock_mb_fn* fn = (M & 5) ? &edges_chroma_h<M & 5> : kNoEdges;
};

// ------------------------------------------------------------ drivers
enum class kind { frame, field, mbaff_frame, mbaff_field };

constexpr bool field_rows(kind k) {
  return k == kind::field || k == kind::mbaff_field;
}

// Sample position of the macroblock in the plane set's rows: its own, or
// its copy's 16 (8) columns left and 2 frame rows up (one field row).
template <kind K, bool kShifted>
uint8_t* position(h264_mb_ctx* c, uint8_t** rows, int size, int stride, const uint8_t** src) {
  // rows has one pointer per sample line, hence the index size * y. Luma at x = 3, y = 2 starts at
  // rows[32] + 48.
  const h264_dblock_mb_record* r = record(c);
  const int x = field_rows(K) ? r->fld_x : r->mb_x;
  const int y = field_rows(K) ? r->fld_y : r->mb_y;
  uint8_t* p = rows[size * y] + size * x;
  if (!kShifted) return p;
  *src = p;
  // The unshifted position has gone out through src for the copy kernel. In the example above a
  // frame macroblock's copy starts at column 32, two lines higher.
  return p - size - (field_rows(K) ? 1 : 2) * stride;
}

// The left edge in two halves (MBAFF): frame macroblocks take the even and
// the odd rows (stride doubled), field macroblocks the upper and the lower
// half. half_rows is the height of a half in lines.
void split_left(h264_mb_ctx* c, bool frame_mb, int half_rows, int strong, int normal,
                int32_t* stride, uint16_t* mask, bool chroma) {
  const h264_dblock_mb_record* r = record(c);
  const uint32_t f = r->edge_flags;
  uint8_t* const e0 = c->edge;
  uint8_t* const e1 = c->edge_cr;
  const int32_t s = *stride;
  // With the stride doubled, a half visits every other line, which is where one field macroblock
  // of the left pair has its samples.
  if (frame_mb) *stride = 2 * s;
  // Distance between the starts of the halves: one line when they interleave, otherwise half the
  // height, such as 8 lines for luma.
  const ptrdiff_t second = frame_mb ? s : static_cast<ptrdiff_t>(half_rows) * s;
  auto thresholds = [&](const h264_dblock_thr& g) {
    chroma ? chroma_thresholds(c, g) : luma_thresholds(c, g);
  };
  for (int half = 0; half < 2; half++) {
    const uint32_t strong_flag = half ? H264_DBLOCK_LEFT2_STRONG : H264_DBLOCK_LEFT_STRONG;
    const uint32_t qp_flag = half ? H264_DBLOCK_LEFT2_QP : H264_DBLOCK_LEFT_QP;
    const uint16_t bit = half ? H264_DBLOCK_MASK_SECOND : 1;
    c->edge = e0 + half * second;
    c->edge_cr = e1 + half * second;
    // A clear QP flag means the neighbour's QP equals this macroblock's, and then its threshold
    // group was never filled. With own QP 28 and neighbours at 28 and 30, the first half uses
    // thr_own and the second thr_left2.
    thresholds(f & qp_flag ? (half ? r->thr_left2 : r->thr_left) : r->thr_own);
    // A strong half has no codes and no mask bit, so the flag must be tested first. Either way the
    // bit is cleared below, which keeps the caller's table call off the left edge.
    if (f & strong_flag) {
      kernel(strong, c);
    } else if (*mask & bit) {
      codes(c, half ? r->bs_v2 : r->bs_v);
      kernel(normal, c);
    }
    *mask &= static_cast<uint16_t>(~bit);
  }
  *stride = s;
  c->edge = e0;
  c->edge_cr = e1;
}

// The top edge of a frame macroblock under a field pair (MBAFF): even rows
// against the top field macroblock, odd rows against the bottom one.
void double_top(h264_mb_ctx* c, int normal, int32_t* stride, uint16_t* mask, bool chroma) {
  const h264_dblock_mb_record* r = record(c);
  const uint32_t f = r->edge_flags;
  uint8_t* const e0 = c->edge;
  uint8_t* const e1 = c->edge_cr;
  const int32_t s = *stride;
  *stride = 2 * s;
  // Only the threshold loader differs between the planes; kernel and stride come from the caller.
  auto thresholds = [&](const h264_dblock_thr& g) {
    chroma ? chroma_thresholds(c, g) : luma_thresholds(c, g);
  };
  for (int pass = 0; pass < 2; pass++) {
    const uint16_t bit = pass ? H264_DBLOCK_MASK_SECOND : 1;
    // The bit is clear when the field macroblock of this pass does not exist, and its codes are
    // then not valid.
    if (!(*mask & bit)) continue;
    // With the doubled stride, the nearest line above the edge is two lines up in pass 0 and one
    // line up in pass 1: the last lines of the top and the bottom field macroblock.
    c->edge = e0 + pass * s;
    c->edge_cr = e1 + pass * s;
    thresholds(pass ? (f & H264_DBLOCK_TOP2_QP ? r->thr_top2 : r->thr_own)
                    : (f & H264_DBLOCK_TOP_QP ? r->thr_top : r->thr_own));
    codes(c, pass ? r->bs_h2 : r->bs_h);
    // No strong kernel is needed here, since an intra side gets normal codes on a mixed top edge.
    kernel(normal, c);
  }
  *mask &= static_cast<uint16_t>(~(1 | H264_DBLOCK_MASK_SECOND));
  *stride = s;
  c->edge = e0;
  c->edge_cr = e1;
}

template <kind K, bool kShifted>
void luma_mb(h264_mb_ctx* c) {
  const h264_dblock_mb_record* r = record(c);
  const uint8_t* src = nullptr;
  c->edge = position<K, kShifted>(c, c->rows_y, 16, c->stride_y, &src);
  // The copy has to come before any filtering, because the kernels work in place at c->edge.
  if (kShifted) {
    c->dblock_src = src;
    kernel(kCopyLuma, c);
  }
  const uint32_t f = r->edge_flags;
  // Edges done separately are struck from these local copies. The record must stay as it is, since
  // the chroma driver reads the same masks.
  uint16_t mv = r->mask_v, mh = r->mask_h;
  constexpr bool mbaff = K == kind::mbaff_frame || K == kind::mbaff_field;
  // Left macroblock edge.
  if (mbaff && (f & H264_DBLOCK_LEFT_SPLIT)) {
    split_left(c, K == kind::mbaff_frame, 8, kLumaV8Strong, kLumaV8Normal, &c->stride_y, &mv,
               false);
  } else if (f & H264_DBLOCK_LEFT_STRONG) {
    // Bit 0 of the mask is not set for a strong edge, so the table call below does not filter it a
    // second time.
    luma_thresholds(c, f & H264_DBLOCK_LEFT_QP ? r->thr_left : r->thr_own);
    kernel(kLumaVStrong, c);
  } else if ((f & H264_DBLOCK_LEFT_QP) && (mv & 1)) {
    // A normal left edge is singled out only when its QP differs. A mask of 0b1111 then runs edge
    // 0 with thr_left and leaves 0b1110 for the table; with equal QPs the table takes all four
    // edges with thr_own.
    luma_thresholds(c, r->thr_left);
    codes(c, r->bs_v);
    kernel(kLumaVNormal, c);
    mv &= ~1;
  }
  // The left edge may have loaded a neighbour's thresholds, while the internal edges need the
  // macroblock's own.
  luma_thresholds(c, r->thr_own);
  // Vertical edges finish before the top edge starts, because the horizontal edges must read
  // samples already filtered across the vertical ones. The & 15 keeps the index inside the 16
  // entries.
  h264_dblock_edge_funcs.luma_v[mv & 15](c);
  // Top macroblock edge.
  if (K == kind::mbaff_frame && (f & H264_DBLOCK_TOP_DOUBLE)) {
    double_top(c, kLumaHNormal, &c->stride_y, &mh, false);
  } else if (f & H264_DBLOCK_TOP_STRONG) {
    luma_thresholds(c, f & H264_DBLOCK_TOP_QP ? r->thr_top : r->thr_own);
    kernel(kLumaHStrong, c);
  } else if ((f & H264_DBLOCK_TOP_QP) && (mh & 1)) {
    luma_thresholds(c, r->thr_top);
    codes(c, r->bs_h);
    kernel(kLumaHNormal, c);
    mh &= ~1;
  }
  luma_thresholds(c, r->thr_own);
  h264_dblock_edge_funcs.luma_h[mh & 15](c);
}

template <kind K, bool kShifted>
void chroma_mb(h264_mb_ctx* c) {
  const h264_dblock_mb_record* r = record(c);
  const uint8_t* src = nullptr;
  const uint8_t* src_cr = nullptr;
  // c->edge holds the Cb position here and edge_cr the Cr one; the chroma kernels take both planes
  // in one call.
  c->edge = position<K, kShifted>(c, c->rows_cb, 8, c->stride_c, &src);
  c->edge_cr = position<K, kShifted>(c, c->rows_cr, 8, c->stride_c, &src_cr);
  if (kShifted) {
    c->dblock_src = src;
    c->dblock_src_cr = src_cr;
    kernel(kCopyChroma, c);
  }
  const uint32_t f = r->edge_flags;
  uint16_t mv = r->mask_v, mh = r->mask_h;
  constexpr bool mbaff = K == kind::mbaff_frame || K == kind::mbaff_field;
  if (mbaff && (f & H264_DBLOCK_LEFT_SPLIT)) {
    split_left(c, K == kind::mbaff_frame, 4, kChromaV4Strong, kChromaV4Normal, &c->stride_c, &mv,
               true);
  } else if (f & H264_DBLOCK_LEFT_STRONG) {
    chroma_thresholds(c, f & H264_DBLOCK_LEFT_QP ? r->thr_left : r->thr_own);
    kernel(kChromaVStrong, c);
  } else if ((f & H264_DBLOCK_LEFT_QP) && (mv & 1)) {
    chroma_thresholds(c, r->thr_left);
    codes(c, r->bs_v);
    kernel(kChromaVNormal, c);
    mv &= ~1;
  }
  chroma_thresholds(c, r->thr_own);
  // The mask still counts luma edges; the table entry itself discards bits 1 and 3.
  h264_dblock_edge_funcs.chroma_v[mv & 15](c);
  if (K == kind::mbaff_frame && (f & H264_DBLOCK_TOP_DOUBLE)) {
    double_top(c, kChromaHNormal, &c->stride_c, &mh, true);
  } else if (f & H264_DBLOCK_TOP_STRONG) {
    chroma_thresholds(c, f & H264_DBLOCK_TOP_QP ? r->thr_top : r->thr_own);
    kernel(kChromaHStrong, c);
  } else if ((f & H264_DBLOCK_TOP_QP) && (mh & 1)) {
    chroma_thresholds(c, r->thr_top);
    codes(c, r->bs_h);
    kernel(kChromaHNormal, c);
    mh &= ~1;
  }
  chroma_thresholds(c, r->thr_own);
  h264_dblock_edge_funcs.chroma_h[mh & 15](c);
}

// The MBAFF chroma drivers tell the kinds apart by the macroblock's flags.
template <bool kShifted>
void chroma_mbaff(h264_mb_ctx* c) {
  if (record(c)->info->flags & H264_MB_FRAME)
    chroma_mb<kind::mbaff_frame, kShifted>(c);
  else
    chroma_mb<kind::mbaff_field, kShifted>(c);
}

}  // namespace

// The index is the mask of edges to filter, bit k for luma edge k, so luma_v[0b1010] filters edges
// 1 and 3.
const h264_dblock_edge_table h264_dblock_edge_funcs = [] {
  h264_dblock_edge_table t{};
  const auto seq = std::make_integer_sequence<int, 16>{};
  const auto lv = family<luma_v>(seq), lh = family<luma_h>(seq);
  const auto cv = family<chroma_v>(seq), ch = family<chroma_h>(seq);
  for (int m = 0; m < 16; m++) {
    t.luma_v[m] = lv[m];
    t.luma_h[m] = lh[m];
    t.chroma_v[m] = cv[m];
    t.chroma_h[m] = ch[m];
  }
  return t;
}();

// The entry points expect the macroblock's record to be complete, with flags, masks, codes and
// thresholds from the matching boundary strength routine.
void h264_dblock_mb_luma_frame(h264_mb_ctx* c) {
  luma_mb<kind::frame, false>(c);
}
void h264_dblock_mb_luma_field(h264_mb_ctx* c) {
  luma_mb<kind::field, false>(c);
}
void h264_dblock_mb_luma_mbaff_frame(h264_mb_ctx* c) {
  luma_mb<kind::mbaff_frame, false>(c);
}
void h264_dblock_mb_luma_mbaff_field(h264_mb_ctx* c) {
  luma_mb<kind::mbaff_field, false>(c);
}
// The shifted drivers copy the macroblock's samples to the displaced position and filter the copy
// there.
void h264_dblock_mb_luma_frame_shifted(h264_mb_ctx* c) {
  luma_mb<kind::frame, true>(c);
}
void h264_dblock_mb_luma_field_shifted(h264_mb_ctx* c) {
  luma_mb<kind::field, true>(c);
}
void h264_dblock_mb_luma_mbaff_frame_shifted(h264_mb_ctx* c) {
  luma_mb<kind::mbaff_frame, true>(c);
}
void h264_dblock_mb_luma_mbaff_field_shifted(h264_mb_ctx* c) {
  luma_mb<kind::mbaff_field, true>(c);
}
void h264_dblock_mb_chroma_frame(h264_mb_ctx* c) {
  chroma_mb<kind::frame, false>(c);
}
void h264_dblock_mb_chroma_field(h264_mb_ctx* c) {
  chroma_mb<kind::field, false>(c);
}
void h264_dblock_mb_chroma_mbaff(h264_mb_ctx* c) {
  chroma_mbaff<false>(c);
}
void h264_dblock_mb_chroma_frame_shifted(h264_mb_ctx* c) {
  chroma_mb<kind::frame, true>(c);
}
void h264_dblock_mb_chroma_field_shifted(h264_mb_ctx* c) {
  chroma_mb<kind::field, true>(c);
}
void h264_dblock_mb_chroma_mbaff_shifted(h264_mb_ctx* c) {
  chroma_mbaff<true>(c);
}
