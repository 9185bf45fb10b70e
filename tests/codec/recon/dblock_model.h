// A plain model of the H.264 loop filter (clause 8.7) over a whole picture,
// written from the standard's text rather than from the decoder's records:
// macroblocks in address order, each line's bS from 8.7.2.1 for the
// macroblocks and 4x4 blocks that hold its p0 and q0, thresholds from
// 8.7.2.2, the filters of 8.7.2.3 and 8.7.2.4 with alpha', beta' and tC0
// from the shared table file. Vectors are kept in their own units (field
// macroblocks: quarter field samples) and reference pictures by name.
//
// Beside it, a fixture that turns a model picture into what the decoder
// hands the loop filter: h264_mb_info records (vertical vectors of field
// macroblocks doubled, list 1 only in B-slice records, P-slice records of
// the list-0 size), the information store's slots, one reference set per
// slice with its identities, settings and chroma offsets, the picture's
// three plane views over sample planes with the shifted origin's margins.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "codec/core/codec_kernels.h"
#include "codec/core/geometry.h"
#include "codec/core/mb_info.h"
#include "codec/core/picture.h"
#include "codec/core/refs.h"
#include "codec/core/stages.h"
#include "codec/dsp/dsp.h"
#include "codec/dsp/mb_ctx.h"
#include "codec/dsp/tables.h"
#include "codec/recon/dblock_rows.h"

namespace dblock_model {

// ------------------------------------------------------------ tables
struct std_tables {
  int alpha[52], beta[52], tc0[52][3], qpc[52];
};
// Table 8-16, 8-17 and 8-15 read from the shared files; null without them.
inline const std_tables* tables() {
  static std::unique_ptr<std_tables> t = [] {
    auto r = std::make_unique<std_tables>();
    const std::string dir = std::string(VELA_SHARED_DIR) + "/h264-tables/";
    std::ifstream in(dir + "deblock_alpha_beta_tc0.txt"), cq(dir + "chroma_qp.txt");
    if (!in || !cq) return std::unique_ptr<std_tables>();
    std::string line;
    int rows = 0;
    while (std::getline(in, line)) {
      if (line.empty() || line[0] == '#') continue;
      std::istringstream ls(line);
      int i;
      ls >> i >> r->alpha[i] >> r->beta[i] >> r->tc0[i][0] >> r->tc0[i][1] >> r->tc0[i][2];
      rows++;
    }
    int qrows = 0;
    while (std::getline(cq, line)) {
      if (line.empty() || line[0] == '#') continue;
      std::istringstream ls(line);
      int i;
      ls >> i >> r->qpc[i];
      qrows++;
    }
    return rows == 52 && qrows == 52 ? std::move(r) : std::unique_ptr<std_tables>();
  }();
  return t.get();
}

inline int clip3(int lo, int hi, int v) {
  return v < lo ? lo : v > hi ? hi : v;
}

// 8.7.2.3 / 8.7.2.4 on one line v[0..7] = p3 .. q3, bS 1..4.
inline void filter_line(int* v, int bs, bool chroma, int index_a, int index_b) {
  const std_tables& t = *tables();
  const int alpha = t.alpha[index_a], beta = t.beta[index_b];
  const int p3 = v[0], p2 = v[1], p1 = v[2], p0 = v[3], q0 = v[4], q1 = v[5], q2 = v[6], q3 = v[7];
  if (!(std::abs(p0 - q0) < alpha && std::abs(p1 - p0) < beta && std::abs(q1 - q0) < beta)) return;
  const bool ap = std::abs(p2 - p0) < beta, aq = std::abs(q2 - q0) < beta;
  if (bs < 4) {
    const int tc0 = t.tc0[index_a][bs - 1];
    const int tc = chroma ? tc0 + 1 : tc0 + ap + aq;
    const int delta = clip3(-tc, tc, (((q0 - p0) << 2) + (p1 - q1) + 4) >> 3);
    v[3] = clip3(0, 255, p0 + delta);
    v[4] = clip3(0, 255, q0 - delta);
    if (!chroma && ap) v[2] = p1 + clip3(-tc0, tc0, (p2 + ((p0 + q0 + 1) >> 1) - (p1 << 1)) >> 1);
    if (!chroma && aq) v[5] = q1 + clip3(-tc0, tc0, (q2 + ((p0 + q0 + 1) >> 1) - (q1 << 1)) >> 1);
    return;
  }
  const bool near = std::abs(p0 - q0) < ((alpha >> 2) + 2);
  if (!chroma && ap && near) {
    v[3] = (p2 + 2 * p1 + 2 * p0 + 2 * q0 + q1 + 4) >> 3;
    v[2] = (p2 + p1 + p0 + q0 + 2) >> 2;
    v[1] = (2 * p3 + 3 * p2 + p1 + p0 + q0 + 4) >> 3;
  } else {
    v[3] = (2 * p1 + p0 + q1 + 2) >> 2;
  }
  if (!chroma && aq && near) {
    v[4] = (p1 + 2 * p0 + 2 * q0 + 2 * q1 + q2 + 4) >> 3;
    v[5] = (p0 + q0 + q1 + q2 + 2) >> 2;
    v[6] = (2 * q3 + 3 * q2 + q1 + q0 + p0 + 4) >> 3;
  } else {
    v[4] = (2 * q1 + q0 + p1 + 2) >> 2;
  }
}

// ------------------------------------------------------------ the picture
enum structure { kFrame = 0, kField = 1, kMbaff = 2 };

constexpr uint8_t kUnused = 130;

struct slice {
  int idc = 0;
  int off_a = 0, off_b = 0;  // FilterOffsetA, FilterOffsetB
  int cqp[2] = {0, 0};       // chroma_qp_index_offset, second_chroma_qp_index_offset
  bool b = false;            // a B slice: its records carry list 1
  // The picture named by each stored reference value, per view and list.
  uint32_t pic[3][2][32] = {};
};

struct mb {
  bool decoded = true;
  bool intra = false;
  bool field = false;  // MBAFF field macroblock (field pictures: every one)
  bool t8 = false;     // transform_size_8x8_flag
  int qp = 26;
  int slice = 0;
  int partition = 0;   // 0 16x16, 1 16x8, 2 8x16, 3 8x8 and below
  uint16_t coded = 0;  // coded 4x4 blocks, decoding order (t8: all four of a quadrant)
  uint8_t ref[2][4] = {{kUnused, kUnused, kUnused, kUnused}, {kUnused, kUnused, kUnused, kUnused}};
  int16_t mv[2][16][2] = {};  // per 4x4 block in decoding order; field units for field MBs
};

inline constexpr int blk(int x, int y) {
  return (y >> 1) * 8 + (x >> 1) * 4 + (y & 1) * 2 + (x & 1);
}

struct picture {
  int w = 0, h = 0;  // macroblocks; MBAFF: frame rows (even); field: rows of the field
  structure st = kFrame;
  std::vector<mb> mbs;  // address order (MBAFF: pair by pair, top first)
  std::vector<slice> slices;

  mb& at(int addr) { return mbs[addr]; }
  const mb& at(int addr) const { return mbs[addr]; }
  int count() const { return w * h; }
  // Frame macroblock units of address a: column, and for MBAFF pair row and
  // bottom flag; frame and field pictures: row.
  int col(int a) const { return st == kMbaff ? (a / 2) % w : a % w; }
  int row(int a) const { return st == kMbaff ? (a / 2) / w : a / w; }
  int bottom(int a) const { return st == kMbaff ? a & 1 : 0; }
  int addr_of(int x, int r, int b) const { return st == kMbaff ? 2 * (r * w + x) + b : r * w + x; }
  bool field_mb(int a) const { return st == kField || (st == kMbaff && at(a).field); }
  // Luma plane row of row i (0..15) of macroblock a.
  int luma_row(int a, int i) const {
    if (st != kMbaff) return 16 * row(a) + i;
    return at(a).field ? 32 * row(a) + bottom(a) + 2 * i : 32 * row(a) + 16 * bottom(a) + i;
  }
  int chroma_row(int a, int i) const {
    if (st != kMbaff) return 8 * row(a) + i;
    return at(a).field ? 16 * row(a) + bottom(a) + 2 * i : 16 * row(a) + 8 * bottom(a) + i;
  }
  // The macroblock holding luma plane row y of column x, and the row inside it.
  int mb_at_row(int x, int y, int* i) const {
    if (st != kMbaff) {
      *i = y % 16;
      return addr_of(x, y / 16, 0);
    }
    const int r = y / 32, off = y % 32;
    const int top = addr_of(x, r, 0);
    if (at(top).field) {
      *i = off / 2;
      return top + (off & 1);
    }
    *i = off % 16;
    return top + off / 16;
  }
  // The macroblock that holds sample row y, column x of a plane (0 luma).
  int mb_of_sample(int plane, int x, int y) const {
    const int size = plane ? 8 : 16;
    if (st != kMbaff) return addr_of(x / size, y / size, 0);
    const int r = y / (2 * size), off = y % (2 * size);
    const int top = addr_of(x / size, r, 0);
    return top + (at(top).field ? off & 1 : off / size);
  }
  // Same slice and decoded: the neighbour is available to macroblock a.
  bool avail(int a, int n) const { return at(n).decoded && at(n).slice == at(a).slice; }
};

// ------------------------------------------------------------ 8.7.2.1
struct motion {
  int n = 0;
  uint32_t pic[2] = {};
  int mv[2][2] = {};
};
inline motion motion_of(const picture& p, int a, int b) {
  const mb& m = p.at(a);
  const slice& s = p.slices[m.slice];
  const int view = p.st == kMbaff && m.field ? 1 + p.bottom(a) : 0;
  motion r;
  for (int l = 0; l < 2; l++) {
    const uint8_t ref = m.ref[l][b >> 2];
    if (ref == kUnused || (l == 1 && !s.b)) continue;
    r.pic[r.n] = s.pic[view][l][ref];
    // In quarter frame samples: field vectors count twice vertically.
    r.mv[r.n][0] = m.mv[l][b][0];
    r.mv[r.n][1] = p.field_mb(a) ? 2 * m.mv[l][b][1] : m.mv[l][b][1];
    r.n++;
  }
  return r;
}
inline bool mv_far(const int* a, const int* b) {
  return std::abs(a[0] - b[0]) >= 4 || std::abs(a[1] - b[1]) >= 4;
}
// The three motion conditions of bS 1 (mixedModeEdgeFlag 0).
inline bool motion_differs(const motion& p, const motion& q) {
  if (p.n != q.n) return true;
  if (p.n == 0) return false;
  if (p.n == 1) return p.pic[0] != q.pic[0] || mv_far(p.mv[0], q.mv[0]);
  // Two vectors: the same two pictures, in any list order.
  const bool same_set = (p.pic[0] == q.pic[0] && p.pic[1] == q.pic[1]) ||
                        (p.pic[0] == q.pic[1] && p.pic[1] == q.pic[0]);
  if (!same_set) return true;
  if (p.pic[0] != p.pic[1]) {
    // Each of P's vectors against Q's vector for the same picture.
    for (int i = 0; i < 2; i++) {
      const int j = q.pic[0] == p.pic[i] ? 0 : 1;
      if (mv_far(p.mv[i], q.mv[j])) return true;
    }
    return false;
  }
  const bool straight = mv_far(p.mv[0], q.mv[0]) || mv_far(p.mv[1], q.mv[1]);
  const bool crossed = mv_far(p.mv[0], q.mv[1]) || mv_far(p.mv[1], q.mv[0]);
  return straight && crossed;
}

inline bool coded(const mb& m, int b) {
  if (m.t8) return (m.coded >> (b & ~3)) & 15 ? true : false;
  return (m.coded >> b) & 1;
}

// bS of a line whose p0 lies in block pb of macroblock pa and q0 in block qb
// of qa.
inline int bs_of(const picture& p, int pa, int pb, int qa, int qb, bool vertical, bool mb_edge) {
  const mb& P = p.at(pa);
  const mb& Q = p.at(qa);
  const bool mixed = p.st == kMbaff && P.field != Q.field;
  const bool both_frame = !p.field_mb(pa) && !p.field_mb(qa);
  const bool intra = P.intra || Q.intra;
  if (mb_edge && intra && both_frame) return 4;
  if (mb_edge && intra && (p.st != kFrame) && vertical) return 4;
  if (intra && (!mixed || !vertical)) return 3;
  if (coded(P, pb) || coded(Q, qb)) return 2;
  if (mixed) return 1;
  return motion_differs(motion_of(p, pa, pb), motion_of(p, qa, qb)) ? 1 : 0;
}

// ------------------------------------------------------------ 8.7.1 and 8.7.2
struct planes {
  int luma_w = 0, luma_h = 0;
  std::vector<int> y, cb, cr;  // the picture's samples (a field picture: its field)
  int& Y(int x, int r) { return y[r * luma_w + x]; }
  int& C(int pl, int x, int r) { return (pl ? cr : cb)[r * (luma_w / 2) + x]; }
};

struct line_ref {
  int* s[8];
};

inline int index_of(int qpav, int off) {
  return clip3(0, 51, qpav + off);
}

// Filters one line of 8 (luma) or 4 (chroma) samples.
inline void filter(line_ref& l, int bs, bool chroma, int ia, int ib) {
  if (!bs) return;
  int v[8];
  for (int k = 0; k < 8; k++) v[k] = l.s[k] ? *l.s[k] : 0;
  filter_line(v, bs, chroma, ia, ib);
  for (int k = 0; k < 8; k++)
    if (l.s[k]) *l.s[k] = v[k];
}

// The whole picture through the loop filter in macroblock address order.
inline void deblock(const picture& p, planes& pl) {
  const std_tables& t = *tables();
  for (int a = 0; a < p.count(); a++) {
    const mb& Q = p.at(a);
    if (!Q.decoded) continue;
    const slice& s = p.slices[Q.slice];
    if (s.idc == 1) continue;
    const int x = p.col(a), r = p.row(a), b = p.bottom(a);
    const bool mbaff = p.st == kMbaff;
    // filterLeftMbEdgeFlag and filterTopMbEdgeFlag (8.7.1), an undecoded
    // neighbour counting as absent.
    bool left = x > 0;
    if (left) {
      const int n = p.addr_of(x - 1, r, 0);
      left = p.at(n).decoded && (s.idc != 2 || p.avail(a, n));
    }
    int top_n = -1;  // the neighbour that decides availability
    if (!mbaff) {
      if (r > 0) top_n = p.addr_of(x, r - 1, 0);
    } else if (!Q.field && b == 1) {
      top_n = a - 1;
    } else if (r > 0) {
      top_n = p.addr_of(x, r - 1, 1);
    }
    const bool top = top_n >= 0 && p.at(top_n).decoded && (s.idc != 2 || p.avail(a, top_n));
    auto qp_idx = [&](int pa, bool chroma, int plane, int* ia, int* ib) {
      int av;
      if (!chroma) {
        av = (p.at(pa).qp + Q.qp + 1) >> 1;
      } else {
        const int o = s.cqp[plane];
        av = (t.qpc[clip3(0, 51, p.at(pa).qp + o)] + t.qpc[clip3(0, 51, Q.qp + o)] + 1) >> 1;
      }
      *ia = index_of(av, s.off_a);
      *ib = index_of(av, s.off_b);
    };
    // ---- vertical edges, luma then chroma
    for (int chroma = 0; chroma < 2; chroma++) {
      const int size = chroma ? 8 : 16;
      const int planes_n = chroma ? 2 : 1;
      for (int xe = 0; xe < size; xe += 4) {
        if (xe == 0 && !left) continue;
        if (!chroma && Q.t8 && (xe == 4 || xe == 12)) continue;
        for (int plane = 0; plane < planes_n; plane++) {
          for (int i = 0; i < size; i++) {
            // The luma line whose bS the line takes: the same row for luma;
            // for chroma the luma row of the same field.
            int li = 2 * i;
            if (chroma && mbaff && !Q.field) li = 4 * (i >> 1) + (i & 1);
            const int ly = p.luma_row(a, chroma ? li : i);
            const int lx = 16 * x + (chroma ? 2 * xe : xe);
            int pa = a, pi = chroma ? li : i;
            if (xe == 0) pa = p.mb_at_row(x - 1, ly, &pi);
            const int pb = blk(xe == 0 ? 3 : ((lx - 1) % 16) / 4, pi / 4);
            const int qb = blk((lx % 16) / 4, (chroma ? li : i) / 4);
            const int bs = bs_of(p, pa, pb, a, qb, true, xe == 0);
            int ia, ib;
            qp_idx(pa, chroma, plane, &ia, &ib);
            line_ref l{};
            const int cy = chroma ? p.chroma_row(a, i) : ly;
            const int cx = (chroma ? 8 : 16) * x + xe;
            for (int k = -4; k < 4; k++) {
              if (chroma && (k < -2 || k > 1)) continue;
              l.s[k + 4] = chroma ? &pl.C(plane, cx + k, cy) : &pl.Y(cx + k, cy);
            }
            filter(l, bs, chroma, ia, ib);
          }
        }
      }
      // ---- horizontal edges
      for (int ye = 0; ye < size; ye += 4) {
        if (ye == 0 && !top) continue;
        if (!chroma && Q.t8 && (ye == 4 || ye == 12)) continue;
        // A frame macroblock (top of its pair) under a field pair: twice,
        // the even rows against the top field, the odd rows against the
        // bottom one (fieldModeInFrameFilteringFlag 1).
        const bool twice = ye == 0 && mbaff && !Q.field && b == 0 && p.at(a - 2 * p.w).field;
        // Rows step by 2 in MBAFF field macroblocks and in both passes.
        const int step = (mbaff && Q.field) || twice ? 2 : 1;
        auto row_of = [&](int i) { return chroma ? p.chroma_row(a, i) : p.luma_row(a, i); };
        for (int pass = 0; pass < (twice ? 2 : 1); pass++) {
          int qrow[4], prow[4];
          for (int i = 0; i < 4; i++) {
            qrow[i] = twice ? row_of(pass + 2 * i) : row_of(ye + i);
            prow[i] = ye == 0 ? qrow[0] - step * (i + 1) : row_of(ye - 1 - i);
          }
          // bS from the luma edge that the line follows (chroma edge 4 is
          // luma edge 8), in the same field.
          const int lye = chroma ? 2 * ye : ye;
          int pa = a, pi = lye - 1;
          if (lye == 0) {
            const int lq = twice ? p.luma_row(a, pass) : p.luma_row(a, 0);
            pa = p.mb_at_row(x, lq - step, &pi);
          }
          for (int plane = 0; plane < planes_n; plane++) {
            int ia, ib;
            qp_idx(pa, chroma, plane, &ia, &ib);
            for (int k = 0; k < size; k++) {
              const int lk = chroma ? 2 * k : k;
              const int bs =
                  bs_of(p, pa, blk(lk / 4, pi / 4), a, blk(lk / 4, lye / 4), false, lye == 0);
              line_ref l{};
              const int cx = size * x + k;
              for (int i = 0; i < 4; i++) {
                if (chroma && i > 1) continue;
                l.s[3 - i] = chroma ? &pl.C(plane, cx, prow[i]) : &pl.Y(cx, prow[i]);
                l.s[4 + i] = chroma ? &pl.C(plane, cx, qrow[i]) : &pl.Y(cx, qrow[i]);
              }
              filter(l, bs, chroma, ia, ib);
            }
          }
        }
      }
    }
  }
}

// ------------------------------------------------------------ random pictures
struct rng {
  uint32_t s;
  explicit rng(uint32_t seed) : s(seed * 2654435761u + 1) {}
  uint32_t next() {
    s ^= s << 13;
    s ^= s >> 17;
    s ^= s << 5;
    return s;
  }
  int range(int lo, int hi) {
    return lo + static_cast<int>(next() % static_cast<uint32_t>(hi - lo + 1));
  }
  bool chance(int percent) { return range(0, 99) < percent; }
};

struct options {
  int slices = 3;
  int idc1_percent = 15, idc2_percent = 35;
  int undecoded_percent = 0;
  int intra_percent = 20;
  bool b_slices = true;
};

// Vectors near the 4-quarter-sample bound (2 for field vectors).
inline int16_t near_mv(rng& g, int16_t base) {
  static const int steps[] = {0, 0, 1, -1, 2, -2, 3, -3, 4, -4, 5, 8};
  return static_cast<int16_t>(base + steps[g.range(0, 11)]);
}

inline void random_motion(rng& g, const slice& s, mb& m) {
  // Partitions and the quadrants they cover; per quadrant the lists, refs
  // and a sub-shape (8x8, 8x4, 4x8, 4x4) when the partition is 8x8.
  static const int groups[3][4] = {{0, 0, 0, 0}, {0, 0, 1, 1}, {0, 1, 0, 1}};
  const int16_t base[2] = {static_cast<int16_t>(g.range(-6, 6)),
                           static_cast<int16_t>(g.range(-6, 6))};
  int lists[4], refs[4][2];
  int16_t qmv[4][2][2];
  for (int q = 0; q < 4; q++) {
    const int src = m.partition < 3 ? groups[m.partition][q] : q;
    if (src < q && m.partition < 3) {
      // The same partition as an earlier quadrant.
      int first = 0;
      while (groups[m.partition][first] != src) first++;
      lists[q] = lists[first];
      memcpy(refs[q], refs[first], sizeof refs[q]);
      memcpy(qmv[q], qmv[first], sizeof qmv[q]);
      continue;
    }
    lists[q] = s.b ? g.range(1, 3) : 1;
    for (int l = 0; l < 2; l++) {
      refs[q][l] = m.field ? g.range(0, 7) : 2 * g.range(0, 3);
      for (int c = 0; c < 2; c++) qmv[q][l][c] = near_mv(g, base[c]);
    }
  }
  for (int q = 0; q < 4; q++) {
    const int shape = m.partition == 3 ? g.range(0, 3) : 0;
    for (int l = 0; l < 2; l++) {
      m.ref[l][q] = (lists[q] >> l) & 1 ? static_cast<uint8_t>(refs[q][l]) : kUnused;
      int16_t sub[4][2];
      for (int k = 0; k < 4; k++)
        for (int c = 0; c < 2; c++) sub[k][c] = near_mv(g, qmv[q][l][c]);
      for (int k = 0; k < 4; k++) {
        // Sub-partition of block k (raster in the quadrant).
        const int part = shape == 0 ? 0 : shape == 1 ? k >> 1 : shape == 2 ? k & 1 : k;
        const int16_t* v = shape == 0 ? qmv[q][l] : sub[part];
        if (!((lists[q] >> l) & 1)) v = base;  // a list without a reference keeps noise
        m.mv[l][4 * q + k][0] = v[0];
        m.mv[l][4 * q + k][1] = v[1];
      }
    }
  }
}

inline picture random_picture(structure st, int w, int h, uint32_t seed, const options& o = {}) {
  rng g(seed);
  picture p;
  p.w = w;
  p.h = h;
  p.st = st;
  p.mbs.resize(static_cast<size_t>(w) * h);
  p.slices.resize(static_cast<size_t>(o.slices));
  for (slice& s : p.slices) {
    const int r = g.range(0, 99);
    s.idc = r < o.idc1_percent ? 1 : r < o.idc1_percent + o.idc2_percent ? 2 : 0;
    s.off_a = 2 * g.range(-6, 6);
    s.off_b = 2 * g.range(-6, 6);
    s.cqp[0] = g.range(-12, 12);
    s.cqp[1] = g.chance(50) ? s.cqp[0] : g.range(-12, 12);
    s.b = o.b_slices && g.chance(60);
    // A few pictures under many values: one picture at several indices,
    // and in both lists.
    for (int v = 0; v < 3; v++)
      for (int l = 0; l < 2; l++)
        for (int k = 0; k < 32; k++) s.pic[v][l][k] = static_cast<uint32_t>(4 * g.range(1, 4) + v);
  }
  // Slices cover runs of addresses (MBAFF: of pairs).
  const int units = st == kMbaff ? p.count() / 2 : p.count();
  std::vector<int> slice_of(static_cast<size_t>(units));
  int cur = 0;
  for (int u = 0; u < units; u++) {
    if (u > 0 && cur + 1 < o.slices && g.chance(100 * o.slices / units + 5)) cur++;
    slice_of[static_cast<size_t>(u)] = cur;
  }
  for (int u = 0; u < units; u++) {
    const bool decoded = !g.chance(o.undecoded_percent);
    const bool field = st == kField || (st == kMbaff && g.chance(50));
    const int n = st == kMbaff ? 2 : 1;
    for (int b = 0; b < n; b++) {
      mb& m = p.mbs[static_cast<size_t>(n * u + b)];
      m.decoded = decoded;
      m.field = field;
      m.slice = slice_of[static_cast<size_t>(u)];
      const slice& s = p.slices[static_cast<size_t>(m.slice)];
      m.intra = g.chance(o.intra_percent);
      m.t8 = g.chance(30);
      m.qp = g.chance(60) ? 30 : g.range(0, 51);
      if (m.intra) continue;
      m.partition = g.range(0, 3);
      m.coded = static_cast<uint16_t>(g.next() & g.next());
      if (m.t8)
        for (int q = 0; q < 4; q++)
          if ((m.coded >> (4 * q)) & 15) m.coded = static_cast<uint16_t>(m.coded | (15 << (4 * q)));
      random_motion(g, s, m);
    }
  }
  return p;
}

// ------------------------------------------------------------ the decoder's view
// Sample planes with the shifted origin's margins (2 rows above, 32 luma and
// 16 chroma columns to the left) and room beyond the right and bottom.
struct sample_planes {
  int width = 0, height = 0;  // luma samples of the frame
  ptrdiff_t stride_y = 0, stride_c = 0;
  std::vector<uint8_t> mem[3];
  ptrdiff_t offset[3] = {};  // of each plane's origin in mem (a copy keeps it)
  static constexpr int kTop = 4, kLeftY = 32, kLeftC = 16;

  uint8_t* origin(int pl) { return mem[pl].data() + offset[pl]; }
  const uint8_t* origin(int pl) const { return mem[pl].data() + offset[pl]; }
  ptrdiff_t stride(int pl) const { return pl ? stride_c : stride_y; }
  int plane_height(int pl) const { return pl ? height / 2 : height; }

  void init(int w, int h, rng& g) {
    width = w;
    height = h;
    stride_y = w + 64;
    stride_c = w / 2 + 32;
    for (int pl = 0; pl < 3; pl++) {
      const ptrdiff_t st = stride(pl);
      const int rows = plane_height(pl) + kTop + 4;
      mem[pl].assign(static_cast<size_t>(st * rows + 64), 0);
      // Luma rows 16-byte aligned, as in a frame store.
      const auto base = reinterpret_cast<uintptr_t>(mem[pl].data());
      const ptrdiff_t align = static_cast<ptrdiff_t>(((base + 63) & ~uintptr_t{63}) - base);
      offset[pl] = align + kTop * st + (pl ? kLeftC : kLeftY);
    }
    // Smooth samples with steps, so that many lines pass the thresholds.
    for (int pl = 0; pl < 3; pl++) {
      const int pw = pl ? w / 2 : w;
      const ptrdiff_t st = stride(pl);
      int level = 128;
      for (int y = 0; y < plane_height(pl); y++)
        for (int x = 0; x < pw; x++) {
          if (g.chance(8)) level = clip3(0, 255, level + g.range(-40, 40));
          origin(pl)[y * st + x] = static_cast<uint8_t>(clip3(0, 255, level + g.range(-3, 3)));
        }
    }
  }
};

class fixture {
 public:
  // The model picture p over a frame whose field is `parity` (field
  // pictures).
  fixture(const picture& p, uint32_t seed, int parity = 0)
      : mp_(p), parity_(parity), pic_(new h264_picture()), ctx_(new h264_mb_ctx()) {
    rng g(seed ^ 0x5bd1e995u);
    const int frame_h = p.st == kField ? 32 * p.h : 16 * p.h;
    planes_.init(16 * p.w, frame_h, g);
    before_ = planes_;
    build_views();
    build_sets();
    build_store();
  }

  h264_picture* pic() { return pic_.get(); }
  h264_mb_ctx* ctx() { return ctx_.get(); }
  sample_planes& samples() { return planes_; }

  // Deferred pass with one caller through row driver `index` after an
  // in-loop prefix of `prefix` macroblocks.
  void run_deferred(int index, int prefix = 0) {
    pic_->mb_in_loop.store(prefix);
    h264_dblock_pipeline_reset(pic_.get());
    load_ctx(ctx_.get());
    h264_dblock_row_drivers[static_cast<size_t>(index)](pic_.get(), ctx_.get());
  }
  // The worker context as task 2 prepares it.
  void load_ctx(h264_mb_ctx* c) {
    h264_mb_ctx_load_view(c, &pic_->views[0]);
    c->dblock_qp = -1;
  }

  // The in-loop adaptors over the first n macroblocks, in row jobs of 16.
  template <class Bs, class Luma, class Chroma>
  void run_in_loop(int n, Bs bs, Luma luma, Chroma chroma) {
    load_ctx(ctx_.get());
    std::vector<h264_mb_record> recs(H264_SLICE_ROW_MBS);
    h264_mb_row_job row{};
    row.recs = recs.data();
    for (int a = 0; a < n;) {
      int count = 0;
      for (; a < n && count < H264_SLICE_ROW_MBS; a++) {
        if (!mp_.at(a).decoded) continue;
        head(&recs[static_cast<size_t>(count++)], a);
      }
      row.count = count;
      if (!count) continue;
      bs(&row, ctx_.get());
      luma(&row, ctx_.get());
      chroma(&row, ctx_.get());
    }
  }

  // The model's planes of the picture (a field picture: its field).
  planes model_input() const { return extract(before_, 0, 0); }
  // The decoder's result, at the shifted origin or in place.
  planes output(bool shifted) const { return extract(planes_, shifted ? 16 : 0, shifted ? 2 : 0); }
  // True when nothing outside the picture (in place: also the other field)
  // changed.
  bool rest_untouched(bool shifted) const;

  // Fills the head of a record as the row drivers do.
  void head(h264_mb_record* r, int a) const {
    const int x = mp_.col(a), row = mp_.row(a), b = mp_.bottom(a);
    r->info = infos_[static_cast<size_t>(a)];
    r->cache = nullptr;
    r->nbr_slot = nullptr;
    if (mp_.st == kFrame) {
      r->mb_x = static_cast<int16_t>(x);
      r->mb_y = static_cast<int16_t>(row);
      r->store_index = row * H264_MB_INFO_ROW + x;
    } else if (mp_.st == kField) {
      r->fld_x = static_cast<int16_t>(x);
      r->fld_y = static_cast<int16_t>(row);
      r->store_index = row * 2 * H264_MB_INFO_ROW + x;
    } else {
      r->mb_x = static_cast<int16_t>(x);
      r->mb_y = static_cast<int16_t>(2 * row + b);
      r->fld_x = static_cast<int16_t>(x);
      r->fld_y = static_cast<int16_t>(row);
      r->store_index = (2 * row + b) * H264_MB_INFO_ROW + x;
    }
    r->store_slot = pic_->info_words + r->store_index;
  }

 private:
  planes extract(const sample_planes& sp, int dx, int dy) const {
    planes out;
    out.luma_w = 16 * mp_.w;
    out.luma_h = 16 * mp_.h;
    out.y.resize(static_cast<size_t>(out.luma_w * out.luma_h));
    out.cb.resize(out.y.size() / 4);
    out.cr.resize(out.y.size() / 4);
    for (int pl = 0; pl < 3; pl++) {
      const int pw = pl ? out.luma_w / 2 : out.luma_w, ph = pl ? out.luma_h / 2 : out.luma_h;
      const int sx = pl ? dx / 2 : dx;
      for (int y = 0; y < ph; y++) {
        const int fy = plane_row(y) - dy;
        for (int x = 0; x < pw; x++) {
          const int v = sp.origin(pl)[fy * sp.stride(pl) + x - sx];
          (pl == 0 ? out.y : pl == 1 ? out.cb : out.cr)[static_cast<size_t>(y * pw + x)] = v;
        }
      }
    }
    return out;
  }
  // Frame row of picture row y (a field picture's rows are one parity).
  int plane_row(int y) const { return mp_.st == kField ? 2 * y + parity_ : y; }

  void build_views();
  void build_sets();
  void build_store();

  const picture& mp_;
  int parity_;
  std::unique_ptr<h264_picture> pic_;
  std::unique_ptr<h264_mb_ctx> ctx_;
  sample_planes planes_, before_;
  std::vector<uint8_t*> rows_[3][3];  // view, plane
  std::vector<std::unique_ptr<h264_ref_set>> sets_;
  std::vector<std::unique_ptr<uint8_t[]>> info_mem_;
  std::vector<h264_mb_info*> infos_;
  std::vector<h264_mb_info*> words_;
  std::vector<h264_mb_pos> mb_pos_, pair_pos_;
  std::vector<std::vector<h264_dblock_mb_record>> dblock_areas_;
};

inline void fixture::build_views() {
  const bool mbaff = mp_.st == kMbaff;
  const int frame_rows = planes_.height;
  for (int v = 0; v < 3; v++) {
    // View 0: the frame, or a field picture's field; views 1, 2: the fields.
    const int q = mp_.st == kField ? (v ? v - 1 : parity_) : v - 1;
    const int step = q < 0 ? 1 : 2;
    for (int pl = 0; pl < 3; pl++) {
      const int rows = (pl ? frame_rows / 2 : frame_rows) / step;
      auto& t = rows_[v][pl];
      t.resize(static_cast<size_t>(rows));
      for (int i = 0; i < rows; i++)
        t[static_cast<size_t>(i)] =
            planes_.origin(pl) + (step * i + (q < 0 ? 0 : q)) * planes_.stride(pl);
    }
    h264_kernel_view& k = pic_->views[v];
    k = h264_kernel_view{};
    k.pic = pic_.get();
    k.pic_flags = mp_.st == kField ? H264_PIC_FIELD : mbaff ? H264_PIC_MBAFF : H264_PIC_FRAME;
    k.rows_y = rows_[v][0].data();
    k.rows_cb = rows_[v][1].data();
    k.rows_cr = rows_[v][2].data();
    k.stride_y = static_cast<int32_t>(planes_.stride_y * step);
    k.stride_c = static_cast<int32_t>(planes_.stride_c * step);
  }
  pic_->flags = pic_->views[0].pic_flags;
}

inline void fixture::build_sets() {
  for (size_t i = 0; i < mp_.slices.size(); i++) {
    const slice& s = mp_.slices[i];
    auto set = std::make_unique<h264_ref_set>();
    set->index = static_cast<uint8_t>(i);
    set->slice_type = s.b ? 1 : 0;
    set->deblock_idc = static_cast<uint8_t>(s.idc);
    set->filter_offset_a = static_cast<int8_t>(s.off_a);
    set->filter_offset_b = static_cast<int8_t>(s.off_b);
    set->view_count = mp_.st == kMbaff ? 3 : 1;
    for (auto& k : set->views) {
      k.chroma_qp_offset = static_cast<int8_t>(s.cqp[0]);
      k.chroma_qp_offset2 = static_cast<int8_t>(s.cqp[1]);
    }
    memcpy(set->ids, s.pic, sizeof set->ids);
    pic_->sets[i] = set.get();
    sets_.push_back(std::move(set));
  }
  pic_->set_count = static_cast<int32_t>(mp_.slices.size());
}

inline void fixture::build_store() {
  const bool mbaff = mp_.st == kMbaff;
  const int store_rows = (mp_.st == kFrame ? mp_.h : 2 * mp_.h) + 2;
  words_.assign(static_cast<size_t>(store_rows + 2) * H264_MB_INFO_ROW, nullptr);
  h264_mb_info** base = words_.data() + 2 * H264_MB_INFO_ROW;  // two zero guard rows
  pic_->info_words = base + (mp_.st == kField ? parity_ * H264_MB_INFO_ROW : 0);
  infos_.assign(static_cast<size_t>(mp_.count()), nullptr);
  for (int a = 0; a < mp_.count(); a++) {
    const mb& m = mp_.at(a);
    const slice& s = mp_.slices[static_cast<size_t>(m.slice)];
    // B-slice records carry list 1; P-slice records are of the list-0 size.
    const size_t size = s.b ? sizeof(h264_mb_info_b) : sizeof(h264_mb_info);
    info_mem_.emplace_back(new uint8_t[size]());
    auto* info = reinterpret_cast<h264_mb_info*>(info_mem_.back().get());
    infos_[static_cast<size_t>(a)] = info;
    const int x = mp_.col(a), r = mp_.row(a), b = mp_.bottom(a);
    uint32_t f = m.field || mp_.st == kField ? H264_MB_FIELD : H264_MB_FRAME;
    if (mp_.st == kFrame) f |= r & 1 ? H264_MB_PARITY_1 : H264_MB_PARITY_0;
    if (mp_.st == kField) f |= parity_ ? H264_MB_PARITY_1 : H264_MB_PARITY_0;
    if (mbaff) f |= b ? H264_MB_PARITY_1 : H264_MB_PARITY_0;
    f |= m.intra ? H264_MB_INTRA : H264_MB_INTER;
    if (m.t8) f |= H264_MB_8X8;
    if (s.b) f |= H264_MB_LIST1;
    // Neighbours: in the picture, and available (same slice, decoded).
    if (x > 0) {
      f |= H264_MB_LEFT_IN_PIC;
      if (mp_.avail(a, mp_.addr_of(x - 1, r, 0))) f |= H264_MB_LEFT_AVAIL;
    }
    if (mbaff && !m.field && b == 1) {
      f |= H264_MB_TOP_IN_PIC | H264_MB_TOP_AVAIL;
    } else if (r > 0) {
      f |= H264_MB_TOP_IN_PIC;
      if (mp_.avail(a, mp_.addr_of(x, r - 1, mbaff ? 1 : 0))) f |= H264_MB_TOP_AVAIL;
    }
    info->flags = f;
    info->qp = static_cast<uint8_t>(m.qp);
    info->set = static_cast<uint8_t>(m.slice);
    if (!m.intra) {
      info->partition = static_cast<uint8_t>(m.partition);
      info->coded_mask = m.coded;
      memcpy(info->ref[0], m.ref[0], 4);
      // A P-slice record's list-1 bytes are never read.
      if (s.b)
        memcpy(info->ref[1], m.ref[1], 4);
      else
        memset(info->ref[1], 7, 4);
      const bool field = m.field || mp_.st == kField;
      for (int k = 0; k < 16; k++) {
        info->mv0[k] = {m.mv[0][k][0], static_cast<int16_t>(m.mv[0][k][1] * (field ? 2 : 1))};
        if (s.b)
          reinterpret_cast<h264_mb_info_b*>(info)->mv1[k] = {
              m.mv[1][k][0], static_cast<int16_t>(m.mv[1][k][1] * (field ? 2 : 1))};
      }
    } else {
      memset(info->ref, kUnused, sizeof info->ref);
    }
    if (!m.decoded) continue;
    const int store_row = mp_.st == kFrame ? r : mp_.st == kField ? 2 * r : 2 * r + b;
    pic_->info_words[store_row * H264_MB_INFO_ROW + x] = info;
  }
  // Positions in decoding order, as the geometry lists them.
  for (int a = 0; a < mp_.count(); a++) {
    const int x = mp_.col(a), r = mp_.row(a), b = mp_.bottom(a);
    mb_pos_.push_back({static_cast<int16_t>(x), static_cast<int16_t>(mbaff ? 2 * r + b : r)});
    if (!mbaff || b == 0) pair_pos_.push_back({static_cast<int16_t>(x), static_cast<int16_t>(r)});
  }
  pic_->mb_pos = mb_pos_.data();
  pic_->pair_pos = pair_pos_.data();
  pic_->mb_total = mp_.count();
  for (int i = 0; i < H264_PIC_DBLOCK_JOBS; i++) {
    dblock_areas_.emplace_back(H264_SLICE_ROW_MBS);
    pic_->dblock_jobs[i].dblock_recs = dblock_areas_.back().data();
  }
}

inline bool fixture::rest_untouched(bool shifted) const {
  // Every sample outside the picture's own rectangle (shifted or not) and,
  // for a field picture, every sample of the other field.
  for (int pl = 0; pl < 3; pl++) {
    const ptrdiff_t st = planes_.stride(pl);
    const int left = pl ? sample_planes::kLeftC : sample_planes::kLeftY;
    const int pw = pl ? 8 * mp_.w : 16 * mp_.w;
    const int ph = pl ? 8 * mp_.h : 16 * mp_.h;
    const int dx = shifted ? (pl ? 8 : 16) : 0, dy = shifted ? 2 : 0;
    for (int fy = -sample_planes::kTop; fy < planes_.plane_height(pl) + 4; fy++)
      for (ptrdiff_t fx = -left; fx < st - left; fx++) {
        const int y = fy + dy;
        bool inside = fx + dx >= 0 && fx + dx < pw;
        if (mp_.st == kField)
          inside = inside && ((y - parity_) & 1) == 0 && y - parity_ >= 0 && (y - parity_) / 2 < ph;
        else
          inside = inside && y >= 0 && y < ph;
        if (inside) continue;
        if (planes_.origin(pl)[fy * st + fx] != before_.origin(pl)[fy * st + fx]) {
          ADD_FAILURE() << "plane " << pl << " changed at column " << fx << ", row " << fy;
          return false;
        }
      }
  }
  return true;
}

}  // namespace dblock_model
