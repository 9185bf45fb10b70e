// Direct-mode prediction (8.4.1.2): spatial from the neighbour cache,
// temporal from the co-located block of RefPicList1[0], whose information
// picture start lays out in the slice's reference table (codec/core/refs.h).
#include <cstring>

#include "codec/core/mb_info.h"
#include "codec/core/picture.h"
#include "codec/core/refs.h"
#include "codec/decoder/mb_pred.h"
#include "codec/decoder/mb_pred_internal.h"
#include "codec/decoder/mvpred_internal.h"
#include "codec/dsp/mb_ctx.h"

using namespace h264_pred;

static_assert(H264_DIRECT_CACHE_VIEWS == H264_REF_VIEWS &&
                  H264_DIRECT_CACHE_VALUES == H264_REF_VALUES,
              "one temporal cache entry per view and list-0 value");

namespace {

using grids = h264_mb_list_grids;
constexpr int ROW = H264_MB_INFO_ROW;

// 4x4 block index (8x8-grouped order) of block column x, row y.
constexpr int blk_index(int x, int y) {
  return (x & 1) + 2 * (y & 1) + 4 * (x >> 1) + 8 * (y >> 1);
}

// The current macroblock as direct prediction sees it.
struct cur_mb {
  const h264_slice_ref_table* table;  // the view of its kind and parity
  int view;
  bool field;
  int parity;  // field macroblocks: 0 top, 1 bottom
  int x;
  int y;         // frame macroblocks: frame row (MBAFF: 2 x pair row + bottom)
  int pair_row;  // P: y >> 1 for frame macroblocks, the field row for field pictures
};

template <bool Field>
cur_mb current(const h264_mb_ctx* ctx) {
  const h264_mb_record* rec = ctx->mb_rec;
  cur_mb m{};
  m.field = Field;
  m.parity = (ctx->mb_cache->flags & H264_MB_PARITY_1) ? 1 : 0;
  const bool mbaff = ctx->pic_flags & H264_PIC_MBAFF;
  m.view = Field && mbaff ? 1 + m.parity : 0;
  m.table = ctx->ref_table->set->tables[m.view];
  if (ctx->pic_flags & H264_PIC_FIELD) {
    m.x = rec->fld_x;
    m.pair_row = rec->fld_y;
  } else {
    m.x = rec->mb_x;
    m.y = rec->mb_y;
    m.pair_row = m.y >> 1;
  }
  return m;
}

// The co-located block of 4x4 block (bx, by) of the current macroblock
// (8.4.1.2.1, Tables 8-6 and 8-8 as refs.h lays out the store rows).
struct col_blk {
  const h264_mb_info* info;  // null: intra or never decoded
  int blk;                   // its 4x4 block, 8x8-grouped order
  int row;                   // its store row Y
  bool field;                // a field macroblock (vertical components doubled)
};

col_blk locate(const cur_mb& m, int bx, int by) {
  const h264_colocated& col = m.table->col;
  col_blk c{};
  if (!col.words) return c;
  const int p2 = 2 * m.pair_row;
  switch (col.structure) {
    case H264_COL_FRAME:
      break;
    case H264_COL_FIELDS:
      c.field = true;
      break;
    case H264_COL_MBAFF: {
      const h264_mb_info* top = col.words[p2 * ROW + m.x];
      if (!top) return c;
      c.field = top->flags & H264_MB_FIELD;
      break;
    }
    default:
      return c;
  }
  int cy;
  if (!m.field) {
    if (!c.field) {
      c.row = m.y;  // One_To_One
      cy = by;
    } else {
      c.row = p2 + col.field_row;  // Fld_To_Frm: 8 x (y % 2) + 4 x (yCol / 8)
      cy = 2 * (m.y & 1) + (by >> 1);
    }
  } else if (!c.field) {
    c.row = p2 + (by >> 1);  // Frm_To_Fld: (2 x yCol) % 16
    cy = (2 * by) & 3;
  } else {
    c.row = p2 + col.field_row;
    cy = by;
  }
  c.info = col.words[c.row * ROW + m.x];
  c.blk = blk_index(bx, cy);
  return c;
}

// The motion of a co-located block: list 0 when it has a reference there,
// else list 1 (8.4.1.2.1); a reference of 128 or more for an intra or
// missing block. A P-slice record has no list-1 vectors: its list-1 bytes
// are all 130.
struct col_vec {
  int list;
  uint8_t ref;
  uint32_t mv;
};
col_vec col_vector(const col_blk& c) {
  col_vec r{0, REF_NONE, 0};
  if (!c.info) return r;
  r.ref = c.info->ref[0][c.blk >> 2];
  if (r.ref >= 128) {
    r.list = 1;
    r.ref = c.info->ref[1][c.blk >> 2];
  }
  if (r.ref < 128) r.mv = info_mv_get(info_mvs(c.info, r.list), c.blk);
  return r;
}

// colZeroFlag (8.4.1.2.2): reference index 0 and both components within
// -1..1 in the co-located macroblock's own units.
bool at_rest(const col_blk& c) {
  const col_vec v = col_vector(c);
  if (v.ref != 0) return false;
  const int vx = mv_x(v.mv), vy = mv_y(v.mv);
  const int lim = c.field ? 2 : 1;
  return vx >= -1 && vx <= 1 && vy >= -lim && vy <= lim;
}

// ------------------------------------------------------------ writes
// Reference value v of list l for 8x8 block k: the four cells and the side
// record (zero is what both hold already).
void write_ref(h264_mb_ctx* ctx, int l, int k, uint8_t v) {
  if (!v) return;
  grids* g = h264_mb_grids(ctx->mb_cache, l);
  const int t = blk6(2 * (k & 1), k & 2);
  ref_set(g, t, v);
  ref_set(g, t + 1, v);
  ref_set(g, t + 6, v);
  ref_set(g, t + 7, v);
  ctx->mb_info->ref[l][k] = v;
}
// Vector v of list l for 4x4 block b.
void write_mv(h264_mb_ctx* ctx, int l, int b, uint32_t v) {
  if (!v) return;
  mv_set(h264_mb_grids(ctx->mb_cache, l), blk6_of(b), v);
  info_mv_set(info_mvs(ctx->mb_info, l), b, v);
}

// Partition kind of an 8x8 block from its rest mask (bit i: 4x4 block i):
// one vector, two 8x4 halves, two 4x8 halves, or four.
uint8_t kind_of_mask(unsigned mask) {
  switch (mask) {
    case 0:
    case 15:
      return 3;
    case 3:
    case 12:
      return 4;
    case 5:
    case 10:
      return 5;
    default:
      return 6;
  }
}

// ------------------------------------------------------------ spatial
struct spatial_pred {
  uint8_t ref[2];  // 130 for a list not used
  uint32_t mv[2];
  uint8_t flags;  // pred_flags
  bool test;      // colZeroFlag can change a vector
};

spatial_pred spatial_refs(h264_mb_ctx* ctx, const cur_mb& m) {
  spatial_pred s{};
  for (int l = 0; l < 2; l++) {
    const grids* g = h264_mb_grids(ctx->mb_cache, l);
    const uint8_t ra = ref_get(g, blk6(-1, 0)), rb = ref_get(g, blk6(0, -1));
    uint8_t rc = ref_get(g, c6(5, 0));
    if (rc == REF_NA) rc = ref_get(g, c6(0, 0));
    // MinPositive over the field-unit values: 128 and 130 are the negatives.
    uint8_t r = ra < rb ? ra : rb;
    r = r < rc ? r : rc;
    if (r < 128) {
      s.ref[l] = r;
      s.mv[l] = predict_16x16(g, r);
      s.flags |= 1 << l;
    } else {
      s.ref[l] = REF_NONE;
    }
  }
  if (!s.flags) {
    // Both lists with reference 0 and zero motion.
    s.ref[0] = s.ref[1] = 0;
    s.flags = 3;
    return s;
  }
  s.test = (s.mv[0] | s.mv[1]) && (s.ref[0] == 0 || s.ref[1] == 0) && m.table->col.short_term;
  return s;
}

// Block k with rest mask `mask` (bit i: 4x4 block i of k).
void spatial_block(h264_mb_ctx* ctx, const spatial_pred& s, int k, unsigned mask) {
  for (int l = 0; l < 2; l++) {
    if (!(s.flags & (1 << l))) {
      write_ref(ctx, l, k, REF_NONE);
      continue;
    }
    write_ref(ctx, l, k, s.ref[l]);
    for (int i = 0; i < 4; i++) {
      const bool zero = s.ref[l] == 0 && (mask >> i & 1);
      write_mv(ctx, l, 4 * k + i, zero ? 0 : s.mv[l]);
    }
  }
  ctx->mb_rec->pred_flags[k] = s.flags;
}

// colZeroFlag of 8x8 block blk with direct_8x8_inference_flag: its corner
// 4x4 block stands for all four (luma4x4BlkIdx = 5 x mbPartIdx).
int h264dec_col_zero_frame(const cur_mb& m, int blk) {
  return at_rest(locate(m, 3 * (blk & 1), 3 * (blk >> 1)));
}
// The same for a field macroblock; locate reads its kind from m.
int h264dec_col_zero_field(const cur_mb& m, int blk) {
  return h264dec_col_zero_frame(m, blk);
}
// Without inference: bit i for 4x4 block i of blk.
unsigned h264dec_col_zero_4x4(const cur_mb& m, int blk) {
  const int x0 = 2 * (blk & 1), y0 = blk & 2;
  unsigned mask = 0;
  for (int i = 0; i < 4; i++)
    if (at_rest(locate(m, x0 + (i & 1), y0 + (i >> 1)))) mask |= 1u << i;
  return mask;
}

// Rest mask of 8x8 block k, one bit per 4x4 block.
template <bool Field, bool Inference>
unsigned rest_mask(const cur_mb& m, int k) {
  if (!Inference) return h264dec_col_zero_4x4(m, k);
  return (Field ? h264dec_col_zero_field(m, k) : h264dec_col_zero_frame(m, k)) ? 15 : 0;
}

template <bool Field, bool Inference>
void spatial_mb(h264_mb_ctx* ctx) {
  const cur_mb m = current<Field>(ctx);
  const spatial_pred s = spatial_refs(ctx, m);
  unsigned masks[4] = {};
  if (s.test)
    for (int k = 0; k < 4; k++) masks[k] = rest_mask<Field, Inference>(m, k);
  const bool alike = (masks[0] & masks[1] & masks[2] & masks[3]) == 15 ||
                     (masks[0] | masks[1] | masks[2] | masks[3]) == 0;
  for (int k = 0; k < 4; k++) {
    spatial_block(ctx, s, k, masks[k]);
    ctx->mb_rec->part[k] = alike ? 0 : Inference ? 3 : kind_of_mask(masks[k]);
  }
}

template <bool Field, bool Inference>
void spatial_sub(h264_mb_ctx* ctx) {
  const cur_mb m = current<Field>(ctx);
  const spatial_pred s = spatial_refs(ctx, m);
  h264_mb_record* rec = ctx->mb_rec;
  for (int k = 0; k < 4; k++) {
    if (rec->sub_type[k]) continue;
    const unsigned mask = s.test ? rest_mask<Field, Inference>(m, k) : 0;
    spatial_block(ctx, s, k, mask);
    rec->part[k] = Inference ? 3 : kind_of_mask(mask);
  }
}

// ------------------------------------------------------------ temporal
// The co-located block's motion: the list-0 vector, else the list-1 one, and
// the identity of the reference it names in the set of the slice that coded
// it (0 when unknown).
struct col_motion {
  bool intra;
  uint32_t mv;
  uint32_t id;
};

col_motion col_motion_of(const cur_mb& m, const col_blk& c) {
  const col_vec v = col_vector(c);
  col_motion r{true, 0, 0};
  if (v.ref >= 128) return r;
  r.intra = false;
  r.mv = v.mv;
  const h264_colocated& col = m.table->col;
  const h264_picture* pic = col.pics[c.row & 1];
  if (!pic || c.info->set >= pic->set_count || v.ref >= H264_REF_VALUES) return r;
  const h264_ref_set* set = pic->sets[c.info->set];
  // A field macroblock of an MBAFF frame was coded in the view of its parity.
  const int view = c.field && col.structure == H264_COL_MBAFF ? 1 + (c.row & 1) : 0;
  if (set && view < set->view_count) r.id = set->ids[view][v.list][v.ref];
  return r;
}

// MapColToList0 (8.4.1.2.3): the lowest list-0 value naming refPicCol as the
// current macroblock sees it: the frame for frame macroblocks, the field of
// its own parity for a field macroblock over a frame macroblock, else the
// field itself. 0 when no entry names it.
uint8_t map_to_list0(const cur_mb& m, const col_blk& c, uint32_t id) {
  if (!id) return 0;
  uint32_t want = id;
  if (!m.field)
    want = h264_ref_id_frame(id);
  else if (!c.field)
    want = h264_ref_id_field(id, m.parity);
  const uint32_t* ids = m.table->set->ids[m.view][0];
  const int step = m.field ? 1 : 2;
  for (int v = 0; v < H264_REF_VALUES; v += step)
    if (ids[v] == want) return static_cast<uint8_t>(v);
  return 0;
}

int16_t wrap16(int32_t v) {
  return static_cast<int16_t>(static_cast<uint16_t>(v));
}

// mvL0 = (DistScaleFactor x mvCol + 128) >> 8, mvL1 = mvL0 - mvCol, through
// the worker's cache of the last vector scaled for this value. A field
// macroblock scales its field units: half the stored vertical component.
const h264_direct_cache_entry& scaled(h264_mb_ctx* ctx, const cur_mb& m, uint8_t v, uint32_t mv) {
  h264_direct_cache_entry& e = ctx->direct_cache[m.view][v];
  uint32_t key;
  std::memcpy(&key, e.col, 4);
  if (key == mv) return e;
  const int32_t dsf = m.table->dist_scale_factor[v];
  const int32_t cx = mv_x(mv), cy = m.field ? mv_y(mv) / 2 : mv_y(mv);
  const int32_t l0x = (dsf * cx + 128) >> 8, l0y = (dsf * cy + 128) >> 8;
  const int32_t scale = m.field ? 2 : 1;
  std::memcpy(e.col, &mv, 4);
  e.l0[0] = wrap16(l0x);
  e.l0[1] = wrap16(scale * l0y);
  e.l1[0] = wrap16(l0x - cx);
  e.l1[1] = wrap16(scale * (l0y - cy));
  return e;
}

// Block k of a temporal macroblock; Per4x4 gives each 4x4 block its own
// co-located block (direct_8x8_inference_flag 0), else the corner block
// stands for all four. Returns the block's partition kind.
template <bool Per4x4>
uint8_t temporal_block(h264_mb_ctx* ctx, const cur_mb& m, int k) {
  const int x0 = 2 * (k & 1), y0 = k & 2;
  ctx->mb_rec->pred_flags[k] = 3;
  // The reference is per 8x8 block: the four 4x4 blocks share their
  // co-located 8x8 block.
  const col_blk c0 = Per4x4 ? locate(m, x0, y0) : locate(m, 3 * (k & 1), 3 * (k >> 1));
  const col_motion cm0 = col_motion_of(m, c0);
  if (cm0.intra) return 3;  // reference 0 in both lists, zero vectors
  const uint8_t v = map_to_list0(m, c0, cm0.id);
  write_ref(ctx, 0, k, v);
  for (int i = 0; i < 4; i++) {
    uint32_t mv = cm0.mv;
    if (Per4x4 && i) {
      const col_motion cm = col_motion_of(m, locate(m, x0 + (i & 1), y0 + (i >> 1)));
      mv = cm.intra ? 0 : cm.mv;
    }
    const h264_direct_cache_entry& e = scaled(ctx, m, v, mv);
    uint32_t l0, l1;
    std::memcpy(&l0, e.l0, 4);
    std::memcpy(&l1, e.l1, 4);
    write_mv(ctx, 0, 4 * k + i, l0);
    write_mv(ctx, 1, 4 * k + i, l1);
  }
  return Per4x4 ? 6 : 3;
}

template <bool Field, bool Per4x4>
void temporal_mb(h264_mb_ctx* ctx) {
  const cur_mb m = current<Field>(ctx);
  for (int k = 0; k < 4; k++) ctx->mb_rec->part[k] = temporal_block<Per4x4>(ctx, m, k);
}

template <bool Field, bool Per4x4>
void temporal_sub(h264_mb_ctx* ctx) {
  const cur_mb m = current<Field>(ctx);
  h264_mb_record* rec = ctx->mb_rec;
  for (int k = 0; k < 4; k++)
    if (!rec->sub_type[k]) rec->part[k] = temporal_block<Per4x4>(ctx, m, k);
}

}  // namespace

void h264dec_direct_spatial_frame(h264_mb_ctx* ctx) {
  spatial_mb<false, true>(ctx);
}
void h264dec_direct_spatial_field(h264_mb_ctx* ctx) {
  spatial_mb<true, true>(ctx);
}
void h264dec_direct_spatial_4x4(h264_mb_ctx* ctx) {
  spatial_mb<false, false>(ctx);
}
void h264dec_direct_spatial_sub8x8_frame(h264_mb_ctx* ctx) {
  spatial_sub<false, true>(ctx);
}
void h264dec_direct_spatial_sub8x8_field(h264_mb_ctx* ctx) {
  spatial_sub<true, true>(ctx);
}
void h264dec_direct_spatial_sub8x8_4x4(h264_mb_ctx* ctx) {
  spatial_sub<false, false>(ctx);
}
void h264dec_direct_temporal_frame(h264_mb_ctx* ctx) {
  temporal_mb<false, false>(ctx);
}
void h264dec_direct_temporal_field(h264_mb_ctx* ctx) {
  temporal_mb<true, false>(ctx);
}
void h264dec_direct_temporal_4x4(h264_mb_ctx* ctx) {
  temporal_mb<false, true>(ctx);
}
void h264dec_direct_temporal_sub8x8_frame(h264_mb_ctx* ctx) {
  temporal_sub<false, false>(ctx);
}
void h264dec_direct_temporal_sub8x8_field(h264_mb_ctx* ctx) {
  temporal_sub<true, false>(ctx);
}
void h264dec_direct_temporal_sub8x8_4x4(h264_mb_ctx* ctx) {
  temporal_sub<false, true>(ctx);
}

void h264dec_direct_cache_clear(h264_mb_ctx* ctx) {
  std::memset(ctx->direct_cache, 0, sizeof ctx->direct_cache);
}
