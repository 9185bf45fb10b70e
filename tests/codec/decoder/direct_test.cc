// Direct prediction against a plain model of 8.4.1.2 that works in the
// standard's terms: macroblock addresses, Tables 8-6 and 8-8 (mbAddrCol1..7,
// yM, vertMvScale), refIdx in each macroblock's own units and reference
// pictures by frame and parity. The fixture mocks the co-located picture in
// the layout picture start hands over (codec/core/refs.h): store rows of
// information slots, per-slice sets with identity tables, DistScaleFactors.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "codec/core/picture.h"
#include "codec/core/refs.h"
#include "codec/decoder/mb_pred.h"
#include "tests/codec/decoder/mvpred_model.h"
#include "tests/codec/decoder/pred_fixture.h"

namespace {

using namespace pred_test;
using mvpred_model::vec;

constexpr int W = 3;   // PicWidthInMbs
constexpr int FH = 4;  // frame height in macroblocks
constexpr int ROW = H264_MB_INFO_ROW;

enum coding { FRM, AFRM, FLD };

// ------------------------------------------------------------ the model world
struct ref_pic {
  int serial;
  int structure;  // 0 frame, 1 top, 2 bottom
  bool operator==(const ref_pic&) const = default;
};

struct model_mb {
  bool present;  // decoded: its slot is filled
  bool intra;
  bool field;
  bool b_slice;  // its record carries list 1
  int slice;
  int ref[2][4];  // refIdx per 8x8 block in its own units, -1 none
  vec mv[2][16];  // per 4x4 block (8x8-grouped order), its own units
};

struct model_slice {
  // Frame slices: frames; field pictures' slices: fields.
  std::vector<ref_pic> list[2];
};

// The co-located picture: FRM frame macroblocks frm[y][x]; AFRM pairs at
// frm[2k + bottom][x] with pair_field; FLD two fields.
struct model_col {
  coding structure;
  model_mb frm[FH][W];
  bool pair_field[FH / 2][W];
  model_mb fld[2][FH / 2][W];
  std::vector<model_slice> slices[2];  // of the frame ([0]), or of each field
};

// The current macroblock.
struct model_cur {
  coding structure;
  bool field_mb;   // AFRM: a field macroblock; FLD: always
  int parity;      // FLD: the picture's; AFRM: bottom macroblock of the pair
  int x, y;        // FRM: row y; AFRM: pair row y / 2 with parity as bottom; FLD: field row y
  int f0;          // Table 8-6: the field of a pair a frame macroblock takes (POC nearer)
  int col_parity;  // FLD over a decoded field: that field's parity
  std::vector<ref_pic> frames;  // RefPicList0 of the slice (FRM, AFRM)
  std::vector<ref_pic> fields;  // FLD
  std::vector<bool> long_term;  // per refIdxL0 of the macroblock's list
  std::vector<int> dsf;         // per refIdxL0 of the macroblock's list
  bool short_term1;             // RefPicList1[0] is short-term
  bool inference;
  // The macroblock's own list 0: MBAFF field macroblocks alternate the
  // fields of each frame, the same parity first (8.4.2.1).
  std::vector<ref_pic> list0() const {
    if (structure == FLD) return fields;
    if (!field_mb) return frames;
    std::vector<ref_pic> l;
    for (const ref_pic& f : frames) {
      l.push_back({f.serial, 1 + parity});
      l.push_back({f.serial, 2 - parity});
    }
    return l;
  }
  int curr_mb_addr() const {
    if (structure == AFRM) return 2 * ((y / 2) * W + x) + parity;
    return y * W + x;
  }
};

enum scale { ONE_TO_ONE, FRM_TO_FLD, FLD_TO_FRM };

struct model_colblk {
  const model_mb* mb;  // null: not decoded
  int blk;             // 4x4 block of (xCol, yM)
  scale vert;
  int pic;  // which slice list of the col picture (field parity, or 0)
};

// 8.4.1.2.1 for luma location (xCol, yCol) of the current macroblock.
model_colblk col_block(const model_col& col, const model_cur& c, int xCol, int yCol) {
  const int cur = c.curr_mb_addr();
  auto frame_mb = [&](int addr) { return &col.frm[addr / W][addr % W]; };
  auto mbaff_mb = [&](int addr) {
    const int pair = addr / 2;
    return &col.frm[2 * (pair / W) + addr % 2][pair % W];
  };
  auto pair_is_field = [&](int addr) {
    const int pair = addr / 2;
    return col.pair_field[pair / W][pair % W];
  };
  auto field_mb = [&](int f, int addr) { return &col.fld[f][addr / W][addr % W]; };
  auto blk = [](int x, int yM) {
    const int bx = x / 4, by = yM / 4;
    return (bx & 1) + 2 * (by & 1) + 4 * (bx >> 1) + 8 * (by >> 1);
  };
  model_colblk r{};
  int yM = yCol;
  if (c.structure == FLD) {
    if (col.structure == FLD) {
      r.mb = field_mb(c.col_parity, cur);
      r.pic = c.col_parity;
    } else if (col.structure == FRM) {
      const int a = 2 * W * (cur / W) + (cur % W) + W * (yCol / 8);  // mbAddrCol1
      r.mb = frame_mb(a);
      yM = (2 * yCol) % 16;
      r.vert = FRM_TO_FLD;
    } else if (!pair_is_field(2 * cur)) {
      r.mb = mbaff_mb(2 * cur + yCol / 8);  // mbAddrCol2
      yM = (2 * yCol) % 16;
      r.vert = FRM_TO_FLD;
    } else {
      r.mb = mbaff_mb(2 * cur + c.parity);  // mbAddrCol3
    }
  } else if (c.structure == FRM) {
    if (col.structure == FRM) {
      r.mb = frame_mb(cur);
    } else {
      const int a = W * (cur / (2 * W)) + cur % W;  // mbAddrCol4
      r.mb = field_mb(c.f0, a);
      r.pic = c.f0;
      yM = 8 * ((cur / W) % 2) + 4 * (yCol / 8);
      r.vert = FLD_TO_FRM;
    }
  } else if (col.structure == FLD) {
    const int a = cur / 2;  // mbAddrCol5
    if (!c.field_mb) {
      r.mb = field_mb(c.f0, a);
      r.pic = c.f0;
      yM = 8 * (cur % 2) + 4 * (yCol / 8);
      r.vert = FLD_TO_FRM;
    } else {
      r.mb = field_mb(c.parity, a);
      r.pic = c.parity;
    }
  } else if (!c.field_mb) {
    if (!pair_is_field(cur)) {
      r.mb = mbaff_mb(cur);
    } else {
      r.mb = mbaff_mb(2 * (cur / 2) + c.f0);  // mbAddrCol6
      yM = 8 * (cur % 2) + 4 * (yCol / 8);
      r.vert = FLD_TO_FRM;
    }
  } else if (!pair_is_field(cur)) {
    r.mb = mbaff_mb(2 * (cur / 2) + yCol / 8);  // mbAddrCol7
    yM = (2 * yCol) % 16;
    r.vert = FRM_TO_FLD;
  } else {
    r.mb = mbaff_mb(cur);
  }
  if (r.mb && !r.mb->present) r.mb = nullptr;
  r.blk = blk(xCol, yM);
  return r;
}

// mvCol, refIdxCol and the list it came from; intra: refIdxCol -1.
struct col_mv {
  vec mv;
  int ref;
  int list;
};
col_mv col_motion(const model_colblk& b) {
  if (!b.mb || b.mb->intra) return {{0, 0}, -1, 0};
  const int q = b.blk >> 2;
  const int l = b.mb->ref[0][q] < 0 ? 1 : 0;
  return {b.mb->mv[l][b.blk], b.mb->ref[l][q], l};
}

// The picture refIdxCol names in the co-located macroblock's slice.
ref_pic ref_pic_col(const model_col& col, const model_colblk& b, const col_mv& m) {
  const model_slice& s = col.slices[b.pic][b.mb->slice];
  if (col.structure == FLD) return s.list[m.list][m.ref];
  const ref_pic f = s.list[m.list][b.mb->field ? m.ref / 2 : m.ref];
  if (!b.mb->field) return f;
  // An MBAFF field macroblock of parity t (its place in the pair).
  const int t = b.mb - &col.frm[0][0];
  const int parity = (t / W) % 2;
  return {f.serial, 1 + ((m.ref & 1) ? 1 - parity : parity)};
}

// 8.4.1.2 outputs in the macroblock's own units.
struct model_out {
  int ref[2][4];  // -1 list not used
  vec mv[2][16];
  unsigned rest[4];  // 4-bit colZeroFlag masks (spatial)
  bool moves;        // spatial: a predicted vector of a used list is not zero
};

int16_t w16(int v) {
  return static_cast<int16_t>(static_cast<uint16_t>(v));
}

void temporal(const model_col& col, const model_cur& c, int k, model_out* o) {
  const std::vector<ref_pic> l0 = c.list0();
  for (int i = 0; i < 4; i++) {
    const int bx = 2 * (k & 1) + (i & 1), by = (k & 2) + (i >> 1);
    const int xCol = c.inference ? (k & 1) * 12 : 4 * bx;
    const int yCol = c.inference ? (k >> 1) * 12 : 4 * by;
    const model_colblk b = col_block(col, c, xCol, yCol);
    col_mv m = col_motion(b);
    int ref0 = 0;
    if (m.ref >= 0) {
      // MapColToList0, and 0 when no entry names the picture.
      ref_pic want = ref_pic_col(col, b, m);
      if (!c.field_mb) {
        want.structure = 0;
      } else if (b.vert == FRM_TO_FLD) {
        want.structure = 1 + c.parity;
      }
      for (size_t j = 0; j < l0.size(); j++)
        if (l0[j] == want) {
          ref0 = static_cast<int>(j);
          break;
        }
    }
    if (b.vert == FRM_TO_FLD) m.mv.y = static_cast<int16_t>(m.mv.y / 2);
    if (b.vert == FLD_TO_FRM) m.mv.y = w16(m.mv.y * 2);
    vec l0v, l1v;
    if (c.long_term[ref0]) {
      l0v = m.mv;
      l1v = {0, 0};
    } else {
      const int dsf = c.dsf[ref0];
      l0v = {w16((dsf * m.mv.x + 128) >> 8), w16((dsf * m.mv.y + 128) >> 8)};
      l1v = {w16(l0v.x - m.mv.x), w16(l0v.y - m.mv.y)};
    }
    if (i == 0) o->ref[0][k] = ref0;
    o->ref[1][k] = 0;
    o->mv[0][4 * k + i] = l0v;
    o->mv[1][4 * k + i] = l1v;
  }
}

// Spatial: refIdx from the cache's A, B, C (D) as 8.4.1.3.2 gives them in
// field units; the 16x16 prediction; colZeroFlag per 4x4 block.
void spatial(const model_col& col, const model_cur& c, const cache_b& cache, int k, model_out* o) {
  int ref[2];
  vec mv[2];
  for (int l = 0; l < 2; l++) {
    const h264_mb_list_grids* g = l ? &cache.l1 : &cache.l0;
    mvpred_model::model m{g, false};
    const auto a = m.at(-1, 0), b = m.at(0, -1);
    auto cn = m.at(4, -1);
    if (!cn.avail) cn = m.at(-1, -1);
    auto min_pos = [](int x, int y) { return x >= 0 && y >= 0 ? std::min(x, y) : std::max(x, y); };
    const int unit = c.field_mb ? 1 : 2;
    auto idx = [&](int r) { return r < 0 ? -1 : r / unit; };
    ref[l] = min_pos(idx(a.ref), min_pos(idx(b.ref), idx(cn.ref)));
    mv[l] = ref[l] >= 0 ? m.predict(0, 0, 4, 4, 0, ref[l] * unit, false) : vec{0, 0};
    // The cache holds field macroblocks' vertical components doubled.
    if (c.field_mb) mv[l].y = static_cast<int16_t>(mv[l].y / 2);
  }
  const bool direct_zero = ref[0] < 0 && ref[1] < 0;
  if (direct_zero) ref[0] = ref[1] = 0;
  o->moves =
      !direct_zero && ((ref[0] >= 0 && mv[0] != vec{0, 0}) || (ref[1] >= 0 && mv[1] != vec{0, 0}));
  unsigned mask = 0;
  for (int i = 0; i < 4; i++) {
    const int bx = 2 * (k & 1) + (i & 1), by = (k & 2) + (i >> 1);
    const int xCol = c.inference ? (k & 1) * 12 : 4 * bx;
    const int yCol = c.inference ? (k >> 1) * 12 : 4 * by;
    const col_mv m = col_motion(col_block(col, c, xCol, yCol));
    // colZeroFlag, in the co-located macroblock's own units.
    const bool zero =
        c.short_term1 && m.ref == 0 && m.mv.x >= -1 && m.mv.x <= 1 && m.mv.y >= -1 && m.mv.y <= 1;
    if (zero) mask |= 1u << i;
    for (int l = 0; l < 2; l++)
      o->mv[l][4 * k + i] = direct_zero || ref[l] < 0 || (ref[l] == 0 && zero) ? vec{0, 0} : mv[l];
  }
  o->rest[k] = mask;
  for (int l = 0; l < 2; l++) o->ref[l][k] = ref[l];
}

// ------------------------------------------------------------ the fixture
// Stored units of a macroblock: reference 2 x refIdx in frame macroblocks,
// vertical components doubled in field macroblocks.
uint8_t stored_ref(int ref, bool field) {
  return ref < 0 ? 130 : static_cast<uint8_t>(field ? ref : 2 * ref);
}

struct mock {
  // The co-located picture.
  std::vector<h264_mb_info*> words = std::vector<h264_mb_info*>(FH * ROW, nullptr);
  std::vector<std::unique_ptr<h264_mb_info>> p_records;
  std::vector<std::unique_ptr<h264_mb_info_b>> b_records;
  std::unique_ptr<h264_picture> col_pics[2];
  std::vector<std::unique_ptr<h264_ref_set>> col_sets;
  // The current slice.
  std::unique_ptr<h264_ref_set> set{new h264_ref_set()};
  std::unique_ptr<h264_slice_ref_table> tables[3];
};

uint32_t id_of(const ref_pic& r) {
  return static_cast<uint32_t>(r.serial) * 4 + static_cast<uint32_t>(r.structure);
}

// The identity table of one view of a set over its lists (frames for frame
// pictures, fields for field pictures), as picture start fills it.
void fill_ids(h264_ref_set* s, int view, bool field_pic, const std::vector<ref_pic>* lists) {
  for (int l = 0; l < 2; l++)
    for (int v = 0; v < H264_REF_VALUES; v++) {
      uint32_t id = 0;
      if (field_pic) {
        if (v < static_cast<int>(lists[l].size())) id = id_of(lists[l][v]);
      } else if (v / 2 < static_cast<int>(lists[l].size())) {
        const ref_pic f = lists[l][v / 2];
        id = view == 0 ? id_of(f) : id_of({f.serial, 1 + ((v & 1) ? 2 - view : view - 1)});
      }
      s->ids[view][l][v] = id;
    }
}

h264_mb_info* record_of(mock& mk, const model_mb& mb, int set) {
  h264_mb_info* info;
  if (mb.b_slice) {
    mk.b_records.emplace_back(new h264_mb_info_b());
    info = &mk.b_records.back()->base;
  } else {
    mk.p_records.emplace_back(new h264_mb_info());
    info = mk.p_records.back().get();
  }
  info->flags =
      (mb.field ? H264_MB_FIELD : H264_MB_FRAME) | (mb.intra ? H264_MB_INTRA : H264_MB_INTER);
  info->set = static_cast<uint8_t>(set);
  for (int l = 0; l < (mb.b_slice ? 2 : 1); l++) {
    for (int q = 0; q < 4; q++)
      info->ref[l][q] = mb.intra ? 130 : stored_ref(mb.ref[l][q], mb.field);
    h264_mv* mvs = l ? reinterpret_cast<h264_mb_info_b*>(info)->mv1 : info->mv0;
    for (int b = 0; b < 16; b++)
      mvs[b] = {mb.mv[l][b].x, static_cast<int16_t>(mb.field ? 2 * mb.mv[l][b].y : mb.mv[l][b].y)};
  }
  if (!mb.b_slice) info->ref[1][0] = info->ref[1][1] = info->ref[1][2] = info->ref[1][3] = 130;
  return info;
}

void build_mock(mock& mk, const model_col& col, const model_cur& c) {
  // Co-located pictures with a set per slice.
  const int npics = col.structure == FLD ? 2 : 1;
  for (int p = 0; p < npics; p++) {
    mk.col_pics[p].reset(new h264_picture());
    h264_picture* pic = mk.col_pics[p].get();
    const uint32_t bottom = p ? H264_PIC_BOTTOM : 0u;
    pic->flags = col.structure == FLD    ? H264_PIC_FIELD | bottom
                 : col.structure == AFRM ? H264_PIC_FRAME | H264_PIC_MBAFF
                                         : uint32_t{H264_PIC_FRAME};
    for (size_t s = 0; s < col.slices[p].size(); s++) {
      mk.col_sets.emplace_back(new h264_ref_set());
      h264_ref_set* set = mk.col_sets.back().get();
      set->view_count = col.structure == AFRM ? 3 : 1;
      for (int v = 0; v < set->view_count; v++)
        fill_ids(set, v, col.structure == FLD, col.slices[p][s].list);
      pic->sets[s] = set;
    }
    pic->set_count = static_cast<int32_t>(col.slices[p].size());
  }
  // Information slots in store rows.
  for (int y = 0; y < FH; y++)
    for (int x = 0; x < W; x++) {
      const model_mb* mb = nullptr;
      if (col.structure == FLD)
        mb = &col.fld[y & 1][y >> 1][x];
      else
        mb = &col.frm[y][x];
      if (mb->present) mk.words[y * ROW + x] = record_of(mk, *mb, mb->slice);
    }
  // The current set: identities of list 0 per view, one table per view.
  h264_ref_set* set = mk.set.get();
  set->slice_type = 1;
  set->view_count = c.structure == AFRM ? 3 : 1;
  const std::vector<ref_pic> cur_lists[2] = {c.structure == FLD ? c.fields : c.frames, {}};
  for (int v = 0; v < set->view_count; v++) {
    fill_ids(set, v, c.structure == FLD, cur_lists);
    mk.tables[v].reset(new h264_slice_ref_table());
    h264_slice_ref_table* t = mk.tables[v].get();
    t->set = set;
    t->view = v;
    set->tables[v] = t;
    h264_colocated& cl = t->col;
    cl.words = mk.words.data();
    cl.pics[0] = mk.col_pics[0].get();
    cl.pics[1] = npics == 2 ? mk.col_pics[1].get() : mk.col_pics[0].get();
    cl.structure = col.structure == FRM    ? H264_COL_FRAME
                   : col.structure == AFRM ? H264_COL_MBAFF
                                           : H264_COL_FIELDS;
    cl.short_term = c.short_term1;
    if (c.structure == FLD)
      cl.field_row = col.structure == FLD ? c.col_parity : c.parity;
    else
      cl.field_row = v == 0 ? c.f0 : v - 1;
  }
  // DistScaleFactors of the macroblock's view, per stored value.
  const int view = c.structure == AFRM && c.field_mb ? 1 + c.parity : 0;
  h264_slice_ref_table* t = mk.tables[view].get();
  for (int v = 0; v < H264_REF_VALUES; v++) {
    const int i = c.field_mb ? v : v / 2;
    t->dist_scale_factor[v] =
        i < static_cast<int>(c.dsf.size()) ? (c.long_term[i] ? 256 : c.dsf[i]) : 256;
  }
}

// ------------------------------------------------------------ random worlds
ref_pic random_frame(std::mt19937& rng) {
  return {1 + static_cast<int>(rng() % 5), 0};
}
ref_pic random_field(std::mt19937& rng) {
  return {1 + static_cast<int>(rng() % 5), 1 + static_cast<int>(rng() % 2)};
}

void random_mb(std::mt19937& rng, model_mb* mb, bool field, int nslices,
               const std::vector<model_slice>& slices, bool col_fld) {
  mb->present = rng() % 10 != 0;
  mb->intra = rng() % 6 == 0;
  mb->field = field;
  mb->slice = static_cast<int>(rng() % nslices);
  mb->b_slice = !slices[mb->slice].list[1].empty();
  for (int l = 0; l < 2; l++) {
    const int n = static_cast<int>(slices[mb->slice].list[l].size()) * (field && !col_fld ? 2 : 1);
    for (int q = 0; q < 4; q++) {
      int r = n ? static_cast<int>(rng() % (n + 1)) - 1 : -1;
      if (l == 0 && !mb->b_slice && r < 0) r = 0;  // P macroblocks use list 0
      if (rng() % 3 == 0 && n) r = 0;              // reference 0 is what colZero tests
      mb->ref[l][q] = r;
    }
    for (int b = 0; b < 16; b++) {
      const bool small = rng() % 2;
      mb->mv[l][b] = small ? vec{static_cast<int16_t>(static_cast<int>(rng() % 5) - 2),
                                 static_cast<int16_t>(static_cast<int>(rng() % 5) - 2)}
                           : vec{rnd_mv(rng, false), static_cast<int16_t>(rnd_mv(rng, false) / 2)};
    }
  }
  for (int q = 0; q < 4; q++)
    if (mb->ref[0][q] < 0 && mb->ref[1][q] < 0) mb->ref[1][q] = 0;
}

model_slice random_slice(std::mt19937& rng, bool fields, bool b) {
  model_slice s;
  for (int l = 0; l < (b ? 2 : 1); l++) {
    const int n = 1 + static_cast<int>(rng() % 3);
    for (int i = 0; i < n; i++) s.list[l].push_back(fields ? random_field(rng) : random_frame(rng));
  }
  return s;
}

void random_col(std::mt19937& rng, model_col* col, coding structure) {
  col->structure = structure;
  const int npics = structure == FLD ? 2 : 1;
  for (int p = 0; p < npics; p++) {
    const int n = 1 + static_cast<int>(rng() % 2);
    for (int s = 0; s < n; s++)
      col->slices[p].push_back(random_slice(rng, structure == FLD, rng() & 1));
  }
  if (structure == FLD) {
    for (int p = 0; p < 2; p++)
      for (int r = 0; r < FH / 2; r++)
        for (int x = 0; x < W; x++)
          random_mb(rng, &col->fld[p][r][x], true, static_cast<int>(col->slices[p].size()),
                    col->slices[p], true);
    return;
  }
  for (int k = 0; k < FH / 2; k++)
    for (int x = 0; x < W; x++) {
      col->pair_field[k][x] = structure == AFRM && (rng() & 1);
      for (int b = 0; b < 2; b++) {
        model_mb* mb = &col->frm[2 * k + b][x];
        random_mb(rng, mb, col->pair_field[k][x], static_cast<int>(col->slices[0].size()),
                  col->slices[0], false);
        // A pair is decoded as a whole.
        if (b) mb->present = col->frm[2 * k][x].present;
      }
    }
}

struct variant {
  const char* name;
  coding cur;
  int field_mb;  // AFRM: frame (0) or field (1) macroblocks
  coding col;
  bool inference;
};

model_cur random_cur(std::mt19937& rng, const variant& v) {
  model_cur c{};
  c.structure = v.cur;
  c.field_mb = v.cur == FLD || v.field_mb;
  c.parity = static_cast<int>(rng() % 2);
  c.x = static_cast<int>(rng() % W);
  c.y = static_cast<int>(rng() % (v.cur == FLD ? FH / 2 : FH));
  if (v.cur == AFRM) c.y = (c.y & ~1) | c.parity;
  c.f0 = static_cast<int>(rng() % 2);
  c.col_parity = static_cast<int>(rng() % 2);
  const int n = 1 + static_cast<int>(rng() % 4);
  for (int i = 0; i < n; i++) {
    c.frames.push_back(random_frame(rng));
    c.fields.push_back(random_field(rng));
  }
  const size_t len = c.list0().size();
  for (size_t i = 0; i < len; i++) {
    c.long_term.push_back(rng() % 5 == 0);
    c.dsf.push_back(static_cast<int>(rng() % 2048) - 1024);
  }
  c.short_term1 = rng() % 5 != 0;
  c.inference = v.inference;
  return c;
}

// The context and cache of the current macroblock.
void place(mb_env& env, mock& mk, const model_cur& c) {
  h264_mb_ctx* ctx = env.ctx.get();
  h264_mb_record* rec = env.rec.get();
  if (c.structure == FLD) {
    ctx->pic_flags = H264_PIC_FIELD | (c.parity ? uint32_t{H264_PIC_BOTTOM} : 0u);
    rec->fld_x = static_cast<int16_t>(c.x);
    rec->fld_y = static_cast<int16_t>(c.y);
    rec->mb_x = rec->mb_y = -1;
  } else {
    ctx->pic_flags = H264_PIC_FRAME | (c.structure == AFRM ? uint32_t{H264_PIC_MBAFF} : 0u);
    rec->mb_x = rec->fld_x = static_cast<int16_t>(c.x);
    rec->mb_y = static_cast<int16_t>(c.y);
    rec->fld_y = static_cast<int16_t>(c.y / 2);
  }
  env.cache->flags =
      (c.structure == AFRM ? 4 : 0) | (c.structure == FRM ? 1 + (c.y & 1) : 1 + c.parity);
  ctx->ref_table = mk.tables[0].get();
}

void random_border(std::mt19937& rng, cache_b* cache, bool field) {
  for (int l = 0; l < 2; l++) {
    h264_mb_list_grids* g = h264_mb_grids(cache, l);
    auto border = [&](int col, int row) {
      g->ref_grid[row][col] = static_cast<int8_t>(rnd_ref(rng, !field, field ? 4 : 8));
      if (static_cast<uint8_t>(g->ref_grid[row][col]) < 128 && rng() % 4) {
        g->mv_grid[row][col][0] = rnd_mv(rng, false);
        g->mv_grid[row][col][1] = rnd_mv(rng, field);
      }
    };
    for (int i = 0; i <= 5; i++) border(i, 0);
    for (int r = 1; r <= 4; r++) border(0, r);
    g->ref_grid[2][5] = -128;
  }
}

using direct_fn = void (*)(h264_mb_ctx*);
struct direct_fns {
  direct_fn spatial, spatial_sub, temporal, temporal_sub;
};
direct_fns fns_for(const variant& v) {
  const bool field = v.cur == FLD || v.field_mb;
  if (field)
    return {h264dec_direct_spatial_field, h264dec_direct_spatial_sub8x8_field,
            h264dec_direct_temporal_field, h264dec_direct_temporal_sub8x8_field};
  if (v.inference)
    return {h264dec_direct_spatial_frame, h264dec_direct_spatial_sub8x8_frame,
            h264dec_direct_temporal_frame, h264dec_direct_temporal_sub8x8_frame};
  return {h264dec_direct_spatial_4x4, h264dec_direct_spatial_sub8x8_4x4,
          h264dec_direct_temporal_4x4, h264dec_direct_temporal_sub8x8_4x4};
}

uint8_t kind_of(unsigned m) {
  if (m == 0 || m == 15) return 3;
  if (m == 3 || m == 12) return 4;
  if (m == 5 || m == 10) return 5;
  return 6;
}

// Compares the routine's outputs for 8x8 block k with the model's; blocks
// not handled must keep the sentinel.
void check_block(const mb_env& env, const model_out& o, bool field, int k, bool temporal_mode) {
  SCOPED_TRACE("block " + std::to_string(k));
  for (int l = 0; l < 2; l++) {
    const uint8_t want_ref = stored_ref(o.ref[l][k], field);
    EXPECT_EQ(env.info.base.ref[l][k], want_ref) << "list " << l;
    const h264_mb_list_grids* g = l ? &env.cache->l1 : &env.cache->l0;
    for (int i = 0; i < 4; i++) {
      const int x = 2 * (k & 1) + (i & 1), y = (k & 2) + (i >> 1);
      EXPECT_EQ(static_cast<uint8_t>(g->ref_grid[y + 1][x + 1]), want_ref)
          << "cell " << x << "," << y;
      const vec want = {o.mv[l][4 * k + i].x,
                        w16(field ? 2 * o.mv[l][4 * k + i].y : o.mv[l][4 * k + i].y)};
      const h264_mv& got = (l ? env.info.mv1 : env.info.base.mv0)[4 * k + i];
      EXPECT_EQ((vec{got.x, got.y}), want) << "list " << l << " 4x4 " << i;
      EXPECT_EQ(mvpred_model::cell_mv(g, x + 1, y + 1), want) << "list " << l << " cell " << i;
    }
  }
  const uint8_t flags = (o.ref[0][k] >= 0 ? 1 : 0) | (o.ref[1][k] >= 0 ? 2 : 0);
  EXPECT_EQ(env.rec->pred_flags[k], temporal_mode ? 3 : flags);
}

class Direct : public testing::TestWithParam<variant> {};

TEST_P(Direct, EqualsPlainModel) {
  const variant& v = GetParam();
  const direct_fns f = fns_for(v);
  const bool field = v.cur == FLD || v.field_mb;
  for (int seed = 1; seed <= 600; seed++) {
    std::mt19937 rng(seed);
    model_col col{};
    random_col(rng, &col, v.col);
    const model_cur c = random_cur(rng, v);
    for (int mode = 0; mode < 4; mode++) {
      const bool temporal_mode = mode >= 2, sub = mode & 1;
      SCOPED_TRACE("seed " + std::to_string(seed) + (temporal_mode ? " temporal" : " spatial") +
                   (sub ? " sub8x8" : " whole"));
      mock mk;
      build_mock(mk, col, c);
      mb_env env;
      place(env, mk, c);
      random_border(rng, env.cache.get(), field);
      const cache_b border = *env.cache;
      // B_8x8: direct blocks have sub_type 0; the others hold their own data.
      bool direct[4] = {true, true, true, true};
      if (sub)
        for (int k = 0; k < 4; k++) {
          direct[k] = rng() & 1;
          env.rec->sub_type[k] = direct[k] ? 0 : static_cast<uint8_t>(1 + rng() % 12);
        }
      for (int k = 0; k < 4; k++) env.rec->part[k] = env.rec->pred_flags[k] = 0x77;
      h264_mb_ctx* ctx = env.ctx.get();
      (temporal_mode ? (sub ? f.temporal_sub : f.temporal)
                     : (sub ? f.spatial_sub : f.spatial))(ctx);

      model_out o{};
      for (int k = 0; k < 4; k++) {
        if (temporal_mode)
          temporal(col, c, k, &o);
        else
          spatial(col, c, border, k, &o);
      }
      for (int k = 0; k < 4; k++) {
        if (!direct[k]) {
          EXPECT_EQ(env.rec->part[k], 0x77);
          EXPECT_EQ(env.rec->pred_flags[k], 0x77);
          continue;
        }
        check_block(env, o, field, k, temporal_mode);
      }
      // Partition kinds: temporal blocks have one vector with inference, else
      // one per 4x4 block unless the co-located block is intra; spatial
      // kinds follow the rest masks, tested only when a vector of a list
      // with reference 0 could change, and the macroblock moves as one when
      // no block or every block is at rest.
      const bool tested = o.moves && (o.ref[0][0] == 0 || o.ref[1][0] == 0) && c.short_term1;
      unsigned masks[4];
      for (int k = 0; k < 4; k++) masks[k] = tested ? o.rest[k] : 0;
      const bool alike = (masks[0] & masks[1] & masks[2] & masks[3]) == 15 ||
                         (masks[0] | masks[1] | masks[2] | masks[3]) == 0;
      for (int k = 0; k < 4; k++) {
        if (!direct[k]) continue;
        uint8_t want;
        if (temporal_mode) {
          const bool intra = col_motion(col_block(col, c, 8 * (k & 1), 8 * (k >> 1))).ref < 0;
          want = v.inference || intra ? 3 : 6;
        } else if (sub) {
          want = v.inference ? 3 : kind_of(masks[k]);
        } else {
          want = alike ? 0 : v.inference ? 3 : kind_of(masks[k]);
        }
        EXPECT_EQ(env.rec->part[k], want) << "kind of block " << k;
      }
      if (HasFailure()) return;
    }
  }
}

const variant kVariants[] = {
    {"FrameOverFrame", FRM, 0, FRM, true},        {"FrameOverFrame4x4", FRM, 0, FRM, false},
    {"FrameOverFields", FRM, 0, FLD, true},       {"FrameOverFields4x4", FRM, 0, FLD, false},
    {"MbaffFrameOverMbaff", AFRM, 0, AFRM, true}, {"MbaffFieldOverMbaff", AFRM, 1, AFRM, true},
    {"MbaffFrameOverFields", AFRM, 0, FLD, true}, {"MbaffFieldOverFields", AFRM, 1, FLD, true},
    {"FieldOverFields", FLD, 0, FLD, true},       {"FieldOverFrame", FLD, 0, FRM, true},
    {"FieldOverMbaff", FLD, 0, AFRM, true},
};

INSTANTIATE_TEST_SUITE_P(Structures, Direct, testing::ValuesIn(kVariants),
                         [](const auto& i) { return std::string(i.param.name); });

// ------------------------------------------------------------ named cases
// A frame over a frame, three columns and four rows, every co-located
// macroblock inter from list 0 with reference 0 and a still vector, one
// slice; the current macroblock at (1, 1) with list 0 {frame 1, frame 2}
// and no neighbour available.
struct small_world {
  model_col col{};
  model_cur cur{};
  small_world() {
    col.structure = FRM;
    model_slice s;
    s.list[0] = {{1, 0}, {2, 0}};
    s.list[1] = {{3, 0}};
    col.slices[0] = {s};
    for (auto& row : col.frm)
      for (model_mb& mb : row) {
        mb = {};
        mb.present = true;
        mb.b_slice = true;
        for (int q = 0; q < 4; q++) mb.ref[1][q] = -1;
      }
    cur.structure = FRM;
    cur.x = cur.y = 1;
    cur.frames = {{1, 0}, {2, 0}};
    cur.long_term = {false, false, false, false};
    cur.dsf = {128, 64, 0, 0};
    cur.short_term1 = true;
    cur.inference = true;
  }
  model_mb& col_mb() { return col.frm[cur.y][cur.x]; }
};

struct ran {
  mock mk;
  mb_env env;
};

// Runs fn on the world with every neighbour unavailable unless set() fills
// the border.
std::unique_ptr<ran> run_direct(const small_world& w, direct_fn fn,
                                void (*set)(cache_b*) = nullptr) {
  auto r = std::make_unique<ran>();
  build_mock(r->mk, w.col, w.cur);
  place(r->env, r->mk, w.cur);
  for (int l = 0; l < 2; l++) {
    h264_mb_list_grids* g = h264_mb_grids(r->env.cache.get(), l);
    for (int i = 0; i <= 5; i++) g->ref_grid[0][i] = -128;
    for (int j = 1; j <= 4; j++) g->ref_grid[j][0] = -128;
    g->ref_grid[2][5] = -128;
  }
  if (set) set(r->env.cache.get());
  fn(r->env.ctx.get());
  return r;
}

vec mv_of(const ran& r, int l, int b) {
  const h264_mv& m = (l ? r.env.info.mv1 : r.env.info.base.mv0)[b];
  return {m.x, m.y};
}

TEST(DirectNamed, SpatialWithoutNeighboursIsStillFromReferenceZero) {
  small_world w;
  w.col_mb().mv[0][0] = {9, 9};
  const auto r = run_direct(w, h264dec_direct_spatial_frame);
  for (int k = 0; k < 4; k++) {
    EXPECT_EQ(r->env.info.base.ref[0][k], 0);
    EXPECT_EQ(r->env.info.base.ref[1][k], 0);
    EXPECT_EQ(r->env.rec->pred_flags[k], 3);
    EXPECT_EQ(r->env.rec->part[k], 0);
  }
  for (int b = 0; b < 16; b++) EXPECT_EQ(mv_of(*r, 0, b), (vec{0, 0}));
}

TEST(DirectNamed, SpatialTakesTheSmallestReference) {
  small_world w;
  w.col_mb().mv[0][0] = {4, 4};  // moving: no block at rest
  for (int b = 0; b < 16; b++) w.col_mb().mv[0][b] = {4, 4};
  const auto r = run_direct(w, h264dec_direct_spatial_frame, [](cache_b* c) {
    // A intra, B refIdx 1, C refIdx 0 with (5, 7); list 1 nowhere.
    c->l0.ref_grid[1][0] = static_cast<int8_t>(130);
    c->l0.ref_grid[0][1] = 2;
    c->l0.ref_grid[0][5] = 0;
    c->l0.mv_grid[0][5][0] = 5;
    c->l0.mv_grid[0][5][1] = 7;
  });
  for (int k = 0; k < 4; k++) {
    EXPECT_EQ(r->env.info.base.ref[0][k], 0);
    EXPECT_EQ(r->env.info.base.ref[1][k], 130);
    EXPECT_EQ(r->env.rec->pred_flags[k], 1);
  }
  EXPECT_EQ(mv_of(*r, 0, 15), (vec{5, 7}));
}

// colZeroFlag: vector components within -1..1, reference 0, list 1
// short-term. Block 0's co-located corner is still, block 1's moves by 2.
void moving_neighbours(cache_b* c) {
  c->l0.ref_grid[1][0] = 0;
  c->l0.mv_grid[1][0][0] = 3;
  c->l0.mv_grid[1][0][1] = 3;
}
TEST(DirectNamed, RestNeedsComponentsWithinOne) {
  small_world w;
  w.col_mb().mv[0][0] = {1, -1};
  w.col_mb().mv[0][5] = {2, 0};
  w.col_mb().mv[0][10] = {-1, 1};
  w.col_mb().mv[0][15] = {0, -2};
  const auto r = run_direct(w, h264dec_direct_spatial_frame, moving_neighbours);
  EXPECT_EQ(mv_of(*r, 0, 0), (vec{0, 0}));
  EXPECT_EQ(mv_of(*r, 0, 4), (vec{3, 3}));
  EXPECT_EQ(mv_of(*r, 0, 8), (vec{0, 0}));
  EXPECT_EQ(mv_of(*r, 0, 12), (vec{3, 3}));
  for (int k = 0; k < 4; k++) EXPECT_EQ(r->env.rec->part[k], 3);
}

TEST(DirectNamed, LongTermListOneIsNeverAtRest) {
  small_world w;
  w.cur.short_term1 = false;
  const auto r = run_direct(w, h264dec_direct_spatial_frame, moving_neighbours);
  for (int b = 0; b < 16; b++) EXPECT_EQ(mv_of(*r, 0, b), (vec{3, 3}));
  EXPECT_EQ(r->env.rec->part[0], 0);
}

TEST(DirectNamed, TemporalIntraColocatedIsStillFromReferenceZero) {
  small_world w;
  w.col_mb().intra = true;
  const auto r = run_direct(w, h264dec_direct_temporal_frame);
  for (int k = 0; k < 4; k++) {
    EXPECT_EQ(r->env.info.base.ref[0][k], 0);
    EXPECT_EQ(r->env.info.base.ref[1][k], 0);
    EXPECT_EQ(r->env.rec->pred_flags[k], 3);
  }
  for (int b = 0; b < 16; b++) EXPECT_EQ(mv_of(*r, 1, b), (vec{0, 0}));
}

TEST(DirectNamed, MissingColocatedReadsAsIntra) {
  small_world w;
  w.col_mb().present = false;
  w.col_mb().mv[0][0] = {100, 100};
  const auto r = run_direct(w, h264dec_direct_temporal_frame);
  EXPECT_EQ(r->env.rec->pred_flags[0], 3);
  EXPECT_EQ(mv_of(*r, 0, 0), (vec{0, 0}));
  const auto s = run_direct(w, h264dec_direct_spatial_frame, moving_neighbours);
  EXPECT_EQ(mv_of(*s, 0, 0), (vec{3, 3}));  // not at rest
}

// MapColToList0 by identity: the co-located reference's frame wherever it
// stands in list 0, also when its POC is -1; 0 when list 0 lacks it.
TEST(DirectNamed, TemporalMapsTheColocatedReferenceByIdentity) {
  small_world w;
  w.col_mb().ref[0][0] = 1;  // frame 2 in the co-located slice
  w.col_mb().mv[0][0] = {8, -8};
  w.cur.frames = {{5, 0}, {2, 0}};
  {
    const auto r = run_direct(w, h264dec_direct_temporal_frame);
    r->mk.set->lists[0][1].poc = -1;
    EXPECT_EQ(r->env.info.base.ref[0][0], 2);  // refIdxL0 1
    // DistScaleFactor 64 of refIdx 1: (64 x 8 + 128) >> 8 = 2.
    EXPECT_EQ(mv_of(*r, 0, 0), (vec{2, -2}));
    EXPECT_EQ(mv_of(*r, 1, 0), (vec{-6, 6}));
  }
  w.cur.frames = {{5, 0}, {6, 0}};
  const auto r = run_direct(w, h264dec_direct_temporal_frame);
  EXPECT_EQ(r->env.info.base.ref[0][0], 0);
  EXPECT_EQ(mv_of(*r, 0, 0), (vec{4, -4}));  // DistScaleFactor 128 of refIdx 0
}

// Two co-located slices whose lists differ: the same refIdx names
// different frames.
TEST(DirectNamed, ColocatedSlicesWithDifferentLists) {
  small_world w;
  model_slice other;
  other.list[0] = {{2, 0}, {1, 0}};
  w.col.slices[0].push_back(other);
  w.col_mb().slice = 1;  // refIdx 0 is frame 2 there
  const auto r = run_direct(w, h264dec_direct_temporal_frame);
  EXPECT_EQ(r->env.info.base.ref[0][0], 2);
  w.col_mb().slice = 0;
  const auto s = run_direct(w, h264dec_direct_temporal_frame);
  EXPECT_EQ(s->env.info.base.ref[0][0], 0);
}

// ------------------------------------------------------------ workers
// Two workers decode two slices of one picture at once over the same
// co-located picture, whose vectors are equal everywhere, with different
// DistScaleFactors: each worker's cache serves only its own scaling. Then
// one worker takes the other slice after the task set-up's clear.
TEST(DirectWorkers, CachesStayWithTheirWorker) {
  small_world w;
  for (auto& row : w.col.frm)
    for (model_mb& mb : row)
      for (int b = 0; b < 16; b++) mb.mv[0][b] = {40, -24};
  small_world w2 = w;
  w2.cur.dsf = {-300, 900, 0, 0};
  auto expect = [](const small_world& sw) {
    model_out o{};
    for (int k = 0; k < 4; k++) temporal(sw.col, sw.cur, k, &o);
    return o;
  };
  const small_world* worlds[2] = {&w, &w2};
  mock mocks[2];
  build_mock(mocks[0], w.col, w.cur);
  build_mock(mocks[1], w2.col, w2.cur);
  mb_env envs[2];
  std::atomic<int> failures{0};
  auto worker = [&](int i) {
    for (int round = 0; round < 200; round++)
      for (int y = 0; y < FH; y++)
        for (int x = 0; x < W; x++) {
          small_world sw = *worlds[i];
          sw.cur.x = x;
          sw.cur.y = y;
          mb_env& e = envs[i];
          std::memset(static_cast<void*>(e.cache.get()), 0, sizeof(cache_b));
          std::memset(static_cast<void*>(&e.info), 0, sizeof e.info);
          place(e, mocks[i], sw.cur);
          h264dec_direct_temporal_frame(e.ctx.get());
          const model_out o = expect(sw);
          const h264_mv& m = e.info.base.mv0[0];
          if (m.x != o.mv[0][0].x || m.y != o.mv[0][0].y) failures++;
        }
  };
  std::thread t0(worker, 0), t1(worker, 1);
  t0.join();
  t1.join();
  EXPECT_EQ(failures.load(), 0);

  // Worker 0 after worker 1's slice: its cache is cleared first.
  h264dec_direct_cache_clear(envs[0].ctx.get());
  std::memset(static_cast<void*>(envs[0].cache.get()), 0, sizeof(cache_b));
  std::memset(static_cast<void*>(&envs[0].info), 0, sizeof envs[0].info);
  place(envs[0], mocks[1], w2.cur);
  h264dec_direct_temporal_frame(envs[0].ctx.get());
  const model_out o = expect(w2);
  EXPECT_EQ((vec{envs[0].info.base.mv0[0].x, envs[0].info.base.mv0[0].y}), o.mv[0][0]);
}

}  // namespace
