// Boundary strength (H.264 8.7.2.1) and filter thresholds (8.7.2.2) of one
// macroblock, written into its record's deblocking area.
#include <cstring>

#include "codec/core/mb_info.h"
#include "codec/core/picture.h"
#include "codec/core/refs.h"
#include "codec/dsp/mb_ctx.h"
#include "codec/dsp/tables.h"
#include "codec/recon/dblock_mb.h"

namespace {

constexpr ptrdiff_t kRow = H264_MB_INFO_ROW;

// The structures a macroblock can have.
enum class structure { frame, field, mbaff_frame, mbaff_field };

int clip_index(int v) {
  return v < 0 ? 0 : v > 51 ? 51 : v;
}

const h264_ref_set* set_of(const h264_mb_ctx* c, int set) {
  return c->pic->sets[set];
}

// Block index (decoding order, 8x8 quadrant major) of 4x4 block (x, y).
constexpr int blk(int x, int y) {
  return (y >> 1) * 8 + (x >> 1) * 4 + (y & 1) * 2 + (x & 1);
}

// Coded blocks in raster order (bit 4y + x) from decoding order (bit
// blk(x, y)): the two orders differ by swapping index bits 1 and 2.
constexpr uint32_t raster_of(uint32_t m) {
  const uint32_t t = (m ^ (m >> 2)) & 0x0C0Cu;
  return m ^ t ^ (t << 2);
}
static_assert(raster_of(1u << blk(1, 0)) == 1u << 1 && raster_of(1u << blk(0, 1)) == 1u << 4 &&
              raster_of(1u << blk(3, 2)) == 1u << 11 && raster_of(1u << blk(2, 3)) == 1u << 14);

// Quadrants whose motion an edge reads: all for the macroblock itself, the
// bottom ones of a top neighbour, the right ones of a left neighbour.
constexpr unsigned kAllQuads = 15, kBottomQuads = 12, kRightQuads = 10;

// One side of an edge: a macroblock's motion and coefficients as its own
// slice's set reads them. Per 8x8 quadrant (those asked for): the vectors
// it uses (1 or 2) with their pictures' identities and the vector arrays
// they come from.
struct side {
  const h264_mb_info* info;
  uint32_t coded;  // coded 4x4 blocks in raster order; an 8x8 transform block marks its four
  bool intra;
  int qp;
  uint8_t count[4];
  uint32_t pic[4][2];
  const h264_mv* mv[4][2];
};

side side_of(const h264_mb_ctx* c, const h264_mb_info* m, bool mbaff, unsigned quads) {
  side s;
  s.info = m;
  s.intra = m->flags & H264_MB_INTRA;
  s.qp = m->qp;
  uint32_t coded = m->coded_mask;
  if (m->flags & H264_MB_8X8)
    for (int q = 0; q < 4; q++)
      if ((coded >> (4 * q)) & 15) coded |= 15u << (4 * q);
  s.coded = raster_of(coded);
  if (s.intra) return s;
  const h264_ref_set* set = set_of(c, m->set);
  // MBAFF field macroblocks read their parity's field view.
  const int view = mbaff && (m->flags & H264_MB_FIELD) ? (m->flags & H264_MB_PARITY_1 ? 2 : 1) : 0;
  // A record without list 1 (P slices) has no list-1 vectors at all.
  const int lists = m->flags & H264_MB_LIST1 ? 2 : 1;
  const h264_mv* vectors[2] = {m->mv0, reinterpret_cast<const h264_mb_info_b*>(m)->mv1};
  for (int q = 0; q < 4; q++) {
    if (!((quads >> q) & 1)) continue;
    int n = 0;
    for (int l = 0; l < lists; l++) {
      const uint8_t ref = m->ref[l][q];
      if (ref >= H264_REF_VALUES) continue;  // 130: the list is not used
      s.pic[q][n] = set->ids[view][l][ref];
      s.mv[q][n] = vectors[l];
      n++;
    }
    s.count[q] = static_cast<uint8_t>(n);
  }
  return s;
}

// Vectors differ by 4 quarter samples or more in a component; field
// macroblocks store vertical components in frame units, so one test
// serves both.
bool far(h264_mv a, h264_mv b) {
  const int dx = a.x - b.x, dy = a.y - b.y;
  return dx >= 4 || dx <= -4 || dy >= 4 || dy <= -4;
}

// 8.7.2.1 between inter blocks pb of p and qb of q: other pictures (by
// identity, whatever the list or index), another number of vectors, or
// vectors 4 apart. Where one picture serves both vectors of each side, the
// blocks differ only when both pairings do.
bool differ(const side& p, int pb, const side& q, int qb) {
  const int pq = pb >> 2, qq = qb >> 2;
  const int n = p.count[pq];
  if (n != q.count[qq]) return true;
  if (n == 0) return false;
  const uint32_t* pp = p.pic[pq];
  const uint32_t* qp = q.pic[qq];
  const h264_mv p0 = p.mv[pq][0][pb], q0 = q.mv[qq][0][qb];
  if (n == 1) return pp[0] != qp[0] || far(p0, q0);
  const h264_mv p1 = p.mv[pq][1][pb], q1 = q.mv[qq][1][qb];
  if (pp[0] != pp[1]) {
    if (pp[0] == qp[0] && pp[1] == qp[1]) return far(p0, q0) || far(p1, q1);
    if (pp[0] == qp[1] && pp[1] == qp[0]) return far(p0, q1) || far(p1, q0);
    return true;
  }
  if (qp[0] != pp[0] || qp[1] != pp[0]) return true;
  return (far(p0, q0) || far(p1, q1)) && (far(p0, q1) || far(p1, q0));
}

// Coefficients on either side of each segment k of an edge (bit k), from
// the raster masks: the columns or rows next to the edge, each gathered
// into its low four bits.
constexpr uint32_t column_bits(uint32_t raster, int x) {
  const uint32_t c = (raster >> x) & 0x1111u;
  return (c | c >> 3 | c >> 6 | c >> 9) & 15u;
}
constexpr uint32_t row_bits(uint32_t raster, int y) {
  return (raster >> (4 * y)) & 15u;
}
static_assert(column_bits(1u << 13, 1) == 8 && column_bits(1u << 4, 0) == 2);

// A segment list of blocks of one side: the bits of its blocks' coded flags.
uint32_t block_bits(const side& s, const int* b) {
  uint32_t bits = 0;
  for (int k = 0; k < 4; k++) {
    const int x = (b[k] & 1) | ((b[k] >> 1) & 2), y = ((b[k] >> 1) & 1) | ((b[k] >> 2) & 2);
    bits |= ((s.coded >> (4 * y + x)) & 1u) << k;
  }
  return bits;
}

// Edge codes H264_BS_COEF where `coef` has its bit, 0 elsewhere; true when
// any is set.
bool coef_codes(uint8_t* codes, uint32_t coef) {
  for (int k = 0; k < 4; k++) codes[k] = static_cast<uint8_t>(((coef >> k) & 1) * H264_BS_COEF);
  return coef != 0;
}

// Codes of one edge of four segments between sides p and q with blocks
// pb[k] and qb[k], whose coefficient bits are `coef`: 2 for coefficients,
// +1 for a motion difference. One motion decision serves the edge when
// both sides move as one across it.
uint8_t inter_codes(uint8_t* codes, const side& p, const int* pb, const side& q, const int* qb,
                    bool whole, uint32_t coef) {
  uint8_t any = 0;
  bool d = false;
  for (int k = 0; k < 4; k++) {
    if (k == 0 || !whole) d = differ(p, pb[k], q, qb[k]);
    codes[k] = static_cast<uint8_t>(((coef >> k) & 1) * H264_BS_COEF + d);
    any |= codes[k];
  }
  return any;
}

// Codes of a mixed MBAFF edge: 1, or 3 with coefficients on either side.
void mixed_codes(uint8_t* codes, const side& p, const int* pb, const side& q, const int* qb) {
  const uint32_t coef = block_bits(p, pb) | block_bits(q, qb);
  for (int k = 0; k < 4; k++) codes[k] = (coef >> k) & 1 ? H264_BS_COEF_MOTION : H264_BS_MOTION;
}

void intra_codes(uint8_t* codes) {
  memset(codes, H264_BS_INTRA_NORMAL, 4);
}

class mb_bs {
 public:
  mb_bs(h264_mb_ctx* c, bool mbaff)
      : c_(c),
        rec_(reinterpret_cast<h264_dblock_mb_record*>(c->mb_rec)),
        mbaff_(mbaff),
        q_(side_of(c, rec_->info, mbaff, kAllQuads)),
        set_(rec_->info->set) {}

  // Thresholds and internal edges; false when the slice filters nothing.
  bool start() {
    h264_dblock_mb_thresholds(c_, q_.qp, set_);
    rec_->thr_own.qp = static_cast<uint16_t>(q_.qp);
    memcpy(rec_->thr_own.index, c_->dblock_index, 6);
    rec_->edge_flags = 0;
    rec_->mask_v = rec_->mask_h = 0;
    if (idc() == 1) return false;
    internal();
    return true;
  }
  int idc() const { return set_of(c_, set_)->deblock_idc; }
  uint32_t flags() const { return rec_->info->flags; }
  bool top_exists() const {
    return flags() & (idc() == 2 ? H264_MB_TOP_AVAIL : H264_MB_TOP_IN_PIC);
  }
  bool left_exists() const {
    return flags() & (idc() == 2 ? H264_MB_LEFT_AVAIL : H264_MB_LEFT_IN_PIC);
  }
  h264_mb_info* slot(ptrdiff_t d) const { return rec_->store_slot[d]; }

  // The common form of a macroblock edge against neighbour n.
  void top_common(const h264_mb_info* n, bool strong_allowed) {
    const side p = side_of(c_, n, mbaff_, kBottomQuads);
    qp_group(p.qp, H264_DBLOCK_TOP_QP, &rec_->thr_top);
    if (p.intra || q_.intra) {
      if (strong_allowed) {
        rec_->edge_flags |= H264_DBLOCK_TOP_STRONG;
      } else {
        intra_codes(rec_->bs_h);
        rec_->mask_h |= 1;
      }
      return;
    }
    static constexpr int qb[4] = {blk(0, 0), blk(1, 0), blk(2, 0), blk(3, 0)};
    static constexpr int pb[4] = {blk(0, 3), blk(1, 3), blk(2, 3), blk(3, 3)};
    const bool whole = spans(n->partition, 1) && spans(q_.info->partition, 1);
    const uint32_t coef = row_bits(p.coded, 3) | row_bits(q_.coded, 0);
    if (inter_codes(rec_->bs_h, p, pb, q_, qb, whole, coef)) rec_->mask_h |= 1;
  }
  void left_common(const h264_mb_info* n) {
    const side p = side_of(c_, n, mbaff_, kRightQuads);
    qp_group(p.qp, H264_DBLOCK_LEFT_QP, &rec_->thr_left);
    if (p.intra || q_.intra) {
      rec_->edge_flags |= H264_DBLOCK_LEFT_STRONG;
      return;
    }
    static constexpr int qb[4] = {blk(0, 0), blk(0, 1), blk(0, 2), blk(0, 3)};
    static constexpr int pb[4] = {blk(3, 0), blk(3, 1), blk(3, 2), blk(3, 3)};
    const bool whole = spans(n->partition, 2) && spans(q_.info->partition, 2);
    const uint32_t coef = column_bits(p.coded, 3) | column_bits(q_.coded, 0);
    if (inter_codes(rec_->bs_v, p, pb, q_, qb, whole, coef)) rec_->mask_v |= 1;
  }

  // MBAFF: a left edge against a pair of the other kind, in two halves
  // against its top (lt) and bottom (lb) macroblocks, with the blocks of
  // each half's segments.
  void left_split(const h264_mb_info* lt, const h264_mb_info* lb, const int (&qb)[2][4],
                  const int (&pb)[4]) {
    if (!lt || !lb) return;
    const side pt = side_of(c_, lt, true, kRightQuads), pbm = side_of(c_, lb, true, kRightQuads);
    qp_group(pt.qp, H264_DBLOCK_LEFT_QP, &rec_->thr_left);
    if (q_.intra) {
      // One strong edge, unless the halves' thresholds differ.
      rec_->edge_flags |= H264_DBLOCK_LEFT_STRONG;
      if (pt.qp == pbm.qp) return;
      rec_->edge_flags |= H264_DBLOCK_LEFT_SPLIT | H264_DBLOCK_LEFT2_STRONG;
      qp_group(pbm.qp, H264_DBLOCK_LEFT2_QP, &rec_->thr_left2);
      return;
    }
    rec_->edge_flags |= H264_DBLOCK_LEFT_SPLIT;
    qp_group(pbm.qp, H264_DBLOCK_LEFT2_QP, &rec_->thr_left2);
    if (pt.intra) {
      rec_->edge_flags |= H264_DBLOCK_LEFT_STRONG;
    } else {
      mixed_codes(rec_->bs_v, pt, pb, q_, qb[0]);
      rec_->mask_v |= 1;
    }
    if (pbm.intra) {
      rec_->edge_flags |= H264_DBLOCK_LEFT2_STRONG;
    } else {
      mixed_codes(rec_->bs_v2, pbm, pb, q_, qb[1]);
      rec_->mask_v |= H264_DBLOCK_MASK_SECOND;
    }
  }

  // MBAFF: a frame macroblock's top edge under a field pair, filtered
  // twice: even rows against the top field macroblock tf, odd rows against
  // the bottom one bf.
  void top_double(const h264_mb_info* tf, const h264_mb_info* bf) {
    static constexpr int qb[4] = {blk(0, 0), blk(1, 0), blk(2, 0), blk(3, 0)};
    static constexpr int pb[4] = {blk(0, 3), blk(1, 3), blk(2, 3), blk(3, 3)};
    rec_->edge_flags |= H264_DBLOCK_TOP_DOUBLE;
    if (tf) {
      top_mixed(tf, rec_->bs_h, 1, H264_DBLOCK_TOP_QP, &rec_->thr_top, qb, pb);
    }
    if (bf) {
      top_mixed(bf, rec_->bs_h2, H264_DBLOCK_MASK_SECOND, H264_DBLOCK_TOP2_QP, &rec_->thr_top2, qb,
                pb);
    }
  }
  // A mixed top edge (or pass): bS 3 with an intra side, else 1 or 2.
  void top_mixed(const h264_mb_info* n, uint8_t* codes, uint16_t bit, uint32_t qp_flag,
                 h264_dblock_thr* group, const int (&qb)[4], const int (&pb)[4]) {
    const side p = side_of(c_, n, true, kBottomQuads);
    qp_group(p.qp, qp_flag, group);
    if (p.intra || q_.intra)
      intra_codes(codes);
    else
      mixed_codes(codes, p, pb, q_, qb);
    rec_->mask_h |= bit;
  }

  // MBAFF: a field macroblock's top edge against a frame macroblock.
  void top_field_over_frame(const h264_mb_info* n) {
    static constexpr int qb[4] = {blk(0, 0), blk(1, 0), blk(2, 0), blk(3, 0)};
    static constexpr int pb[4] = {blk(0, 3), blk(1, 3), blk(2, 3), blk(3, 3)};
    top_mixed(n, rec_->bs_h, 1, H264_DBLOCK_TOP_QP, &rec_->thr_top, qb, pb);
  }

  bool top_mb_of_pair() const { return flags() & H264_MB_PARITY_0; }

 private:
  // A partition kind that crosses the whole edge: 16x16, or 16x8 for the
  // top edge (kind 1), 8x16 for the left (kind 2).
  static bool spans(int partition, int kind) { return partition == 0 || partition == kind; }

  void qp_group(int qpn, uint32_t flag, h264_dblock_thr* group) {
    if (qpn == q_.qp) return;
    rec_->edge_flags |= flag;
    h264_dblock_edge_thresholds(c_, group, q_.qp, qpn, set_);
  }

  void internal() {
    const bool t8 = flags() & H264_MB_8X8;
    if (q_.intra) {
      for (int e = 1; e < 4; e++) {
        if (t8 && e != 2) continue;
        intra_codes(rec_->bs_v + 4 * e);
        intra_codes(rec_->bs_h + 4 * e);
      }
      rec_->mask_v = rec_->mask_h = t8 ? 0b0100 : 0b1110;
      return;
    }
    // Motion differs inside the macroblock only between its partitions.
    const int part = q_.info->partition;
    const uint32_t coded = q_.coded;
    if (part == 0 && !coded) return;  // one vector set, no coefficients: no internal edge
    for (int e = t8 ? 2 : 1; e < 4; e += t8 ? 2 : 1) {
      const bool v_motion = part >= 3 || (part == 2 && e == 2);
      const bool h_motion = part >= 3 || (part == 1 && e == 2);
      const uint32_t v_coef = column_bits(coded, e - 1) | column_bits(coded, e);
      const uint32_t h_coef = row_bits(coded, e - 1) | row_bits(coded, e);
      if (v_motion) {
        const int pv[4] = {blk(e - 1, 0), blk(e - 1, 1), blk(e - 1, 2), blk(e - 1, 3)};
        const int qv[4] = {blk(e, 0), blk(e, 1), blk(e, 2), blk(e, 3)};
        if (inter_codes(rec_->bs_v + 4 * e, q_, pv, q_, qv, false, v_coef)) rec_->mask_v |= 1 << e;
      } else if (coef_codes(rec_->bs_v + 4 * e, v_coef)) {
        rec_->mask_v |= 1 << e;
      }
      if (h_motion) {
        const int ph[4] = {blk(0, e - 1), blk(1, e - 1), blk(2, e - 1), blk(3, e - 1)};
        const int qh[4] = {blk(0, e), blk(1, e), blk(2, e), blk(3, e)};
        if (inter_codes(rec_->bs_h + 4 * e, q_, ph, q_, qh, false, h_coef)) rec_->mask_h |= 1 << e;
      } else if (coef_codes(rec_->bs_h + 4 * e, h_coef)) {
        rec_->mask_h |= 1 << e;
      }
    }
  }

  h264_mb_ctx* c_;
  h264_dblock_mb_record* rec_;
  bool mbaff_;
  side q_;
  int set_;
};

template <structure S>
void mb_bs_of(h264_mb_ctx* c) {
  constexpr bool mbaff = S == structure::mbaff_frame || S == structure::mbaff_field;
  mb_bs b(c, mbaff);
  if (!b.start()) return;
  // Top macroblock edge.
  if (b.top_exists()) {
    if constexpr (S == structure::frame) {
      if (const h264_mb_info* n = b.slot(-kRow)) b.top_common(n, true);
    } else if constexpr (S == structure::field) {
      // The previous row of the same field; bS 3 between field macroblocks.
      if (const h264_mb_info* n = b.slot(-2 * kRow)) b.top_common(n, false);
    } else if constexpr (S == structure::mbaff_frame) {
      const h264_mb_info* n = b.slot(-kRow);
      if (n && b.top_mb_of_pair() && (n->flags & H264_MB_FIELD))
        b.top_double(b.slot(-2 * kRow), n);
      else if (n)
        b.top_common(n, true);
    } else {
      // The same parity's macroblock of the pair above, or, above a frame
      // pair, its bottom macroblock.
      const h264_mb_info* n = b.slot(-2 * kRow);
      if (n && (n->flags & H264_MB_FRAME) && (n->flags & H264_MB_PARITY_0)) n = b.slot(-kRow);
      if (n && (n->flags & H264_MB_FRAME)) {
        b.top_field_over_frame(n);
      } else if (n) {
        b.top_common(n, false);
      }
    }
  }
  // Left macroblock edge.
  if (!b.left_exists()) return;
  const h264_mb_info* n = b.slot(-1);
  if (!n) return;
  if constexpr (mbaff) {
    constexpr uint32_t kOther = S == structure::mbaff_frame ? H264_MB_FIELD : H264_MB_FRAME;
    if (n->flags & kOther) {
      // The left pair's top and bottom macroblocks.
      const bool top = b.top_mb_of_pair();
      const h264_mb_info* lt = top ? n : b.slot(-1 - kRow);
      const h264_mb_info* lb = top ? b.slot(-1 + kRow) : n;
      if constexpr (S == structure::mbaff_frame) {
        // Row r of the frame macroblock lies in field macroblock r & 1, in
        // its block row (r >> 3) (+ 2 for the bottom frame macroblock).
        static constexpr int qb[2][4] = {{blk(0, 0), blk(0, 1), blk(0, 2), blk(0, 3)},
                                         {blk(0, 0), blk(0, 1), blk(0, 2), blk(0, 3)}};
        static constexpr int pt[4] = {blk(3, 0), blk(3, 0), blk(3, 1), blk(3, 1)};
        static constexpr int pb[4] = {blk(3, 2), blk(3, 2), blk(3, 3), blk(3, 3)};
        b.left_split(lt, lb, qb, top ? pt : pb);
      } else {
        // Field rows 0-7 lie beside the top frame macroblock, 8-15 beside
        // the bottom one; segments of two rows.
        static constexpr int qb[2][4] = {{blk(0, 0), blk(0, 0), blk(0, 1), blk(0, 1)},
                                         {blk(0, 2), blk(0, 2), blk(0, 3), blk(0, 3)}};
        static constexpr int pb[4] = {blk(3, 0), blk(3, 1), blk(3, 2), blk(3, 3)};
        b.left_split(lt, lb, qb, pb);
      }
      return;
    }
  }
  b.left_common(n);
}

}  // namespace

void h264_dblock_mb_thresholds(h264_mb_ctx* c, int qp, int set) {
  const int key = set * 64 + qp;
  if (c->dblock_qp == key) return;
  c->dblock_qp = static_cast<int16_t>(key);
  const h264_ref_set* s = set_of(c, set);
  const int fa = s->filter_offset_a, fb = s->filter_offset_b;
  const int qc[2] = {h264_chroma_qp_table[qp + s->views[0].chroma_qp_offset],
                     h264_chroma_qp_table[qp + s->views[0].chroma_qp_offset2]};
  uint8_t* idx = c->dblock_index;
  idx[0] = static_cast<uint8_t>(clip_index(qp + fa));
  idx[1] = static_cast<uint8_t>(clip_index(qp + fb));
  for (int p = 0; p < 2; p++) {
    idx[2 + 2 * p] = static_cast<uint8_t>(clip_index(qc[p] + fa));
    idx[3 + 2 * p] = static_cast<uint8_t>(clip_index(qc[p] + fb));
  }
}

void h264_dblock_edge_thresholds(h264_mb_ctx* c, h264_dblock_thr* g, int qp, int qpn, int set) {
  const h264_ref_set* s = set_of(c, set);
  const int fa = s->filter_offset_a, fb = s->filter_offset_b;
  const int av = (qp + qpn + 1) >> 1;
  g->qp = static_cast<uint16_t>(av);
  g->index[0] = static_cast<uint8_t>(clip_index(av + fa));
  g->index[1] = static_cast<uint8_t>(clip_index(av + fb));
  const int ofs[2] = {s->views[0].chroma_qp_offset, s->views[0].chroma_qp_offset2};
  for (int p = 0; p < 2; p++) {
    const int qc =
        (h264_chroma_qp_table[qp + ofs[p]] + h264_chroma_qp_table[qpn + ofs[p]] + 1) >> 1;
    g->index[2 + 2 * p] = static_cast<uint8_t>(clip_index(qc + fa));
    g->index[3 + 2 * p] = static_cast<uint8_t>(clip_index(qc + fb));
  }
}

void h264_dblock_mb_bs_frame(h264_mb_ctx* c) {
  mb_bs_of<structure::frame>(c);
}
void h264_dblock_mb_bs_field(h264_mb_ctx* c) {
  mb_bs_of<structure::field>(c);
}
void h264_dblock_mb_bs_mbaff_frame(h264_mb_ctx* c) {
  mb_bs_of<structure::mbaff_frame>(c);
}
void h264_dblock_mb_bs_mbaff_field(h264_mb_ctx* c) {
  mb_bs_of<structure::mbaff_field>(c);
}
// The idc of each macroblock's own slice decides which neighbours count, so
// the idc-2 drivers are the same routines.
void h264_dblock_mb_bs_frame_idc2(h264_mb_ctx* c) {
  mb_bs_of<structure::frame>(c);
}
void h264_dblock_mb_bs_field_idc2(h264_mb_ctx* c) {
  mb_bs_of<structure::field>(c);
}
void h264_dblock_mb_bs_mbaff_frame_idc2(h264_mb_ctx* c) {
  mb_bs_of<structure::mbaff_frame>(c);
}
void h264_dblock_mb_bs_mbaff_field_idc2(h264_mb_ctx* c) {
  mb_bs_of<structure::mbaff_field>(c);
}
