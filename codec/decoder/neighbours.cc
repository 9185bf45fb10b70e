// Neighbour set-up: the flag words and grid edges of the neighbouring
// macroblocks of the same slice, copied into the current macroblock's cache
// through the slice job's neighbour rows (a null entry is a neighbour that is
// not available: another slice, or outside the picture).
#include "codec/core/picture.h"
#include "codec/decoder/mb_pred.h"
#include "codec/decoder/mb_pred_internal.h"
#include "codec/dsp/mb_ctx.h"

using namespace h264_pred;

namespace {

using cache = h264_mb_cache;
using grids = h264_mb_list_grids;

constexpr int ROW = H264_NBR_ROW;
constexpr int8_t MODE_NA = -128;

const grids* grids_of(const cache* c, int l) {
  return h264_mb_grids(const_cast<cache*>(c), l);
}

// How a value taken from a neighbour of the other kind changes (6.4.12.2 with
// 8.4.1.3.2): a frame macroblock makes a field reference even (refIdx >> 1
// in field units; 128 and 130 stay), a field macroblock halves a frame
// vertical component toward zero, kept in frame units.
struct conv {
  uint8_t ref_mask;
  bool halve;
};
constexpr conv SAME{0xff, false};
constexpr conv TO_FRAME{0xfe, false};
constexpr conv TO_FIELD{0xff, true};

uint32_t conv_mv(uint32_t v, conv k) {
  return k.halve ? mv_pack(mv_x(v), mv_y(v) / 2 * 2) : v;
}
uint8_t conv_ref(uint8_t v, conv k) {
  return v & k.ref_mask;
}
// The reference value of the 8x8 block of s that covers 4x4 row sr of its
// right column: its bottom-right cell, where quadrants 1 and 3 keep it.
uint8_t right_ref(const grids* s, int sr) {
  return ref_get(s, c6(4, sr < 2 ? 2 : 4));
}

// ------------------------------------------------------------ left column
// Luma 4x4 row r (0..3) of column 0 from 4x4 row sr of s's column 4.
void left_luma(cache* c, int r, const cache* s, int sr) {
  c->coef_grid[r + 1][0] = s->coef_grid[sr + 1][4];
  c->mode_grid[r + 1][0] = s->mode_grid[sr + 1][4];
}
// Row r (0..1) of the chroma and 8x8 grids from row sr of s's column 2.
void left_half(cache* c, int r, const cache* s, int sr) {
  c->cb_grid[r + 1][0] = s->cb_grid[sr + 1][2];
  c->cr_grid[r + 1][0] = s->cr_grid[sr + 1][2];
  c->ctx8_grid[r + 1][0] = s->ctx8_grid[sr + 1][2];
}
template <int Lists>
void left_motion(cache* c, int r, const cache* s, int sr, conv k) {
  for (int l = 0; l < Lists; l++) {
    grids* g = h264_mb_grids(c, l);
    const grids* sg = grids_of(s, l);
    ref_set(g, c6(0, r + 1), conv_ref(right_ref(sg, sr), k));
    mvd_set(g, c5(0, r + 1), conv_mv(mvd_get(sg, c5(4, sr + 1)), k));
    mv_set(g, c6(0, r + 1), conv_mv(mv_get(sg, c6(4, sr + 1)), k));
  }
}
template <int Lists>
void left_na(cache* c) {
  for (int r = 1; r <= 4; r++) {
    c->coef_grid[r][0] = REF_NA;
    c->mode_grid[r][0] = MODE_NA;
    for (int l = 0; l < Lists; l++) ref_set(h264_mb_grids(c, l), c6(0, r), REF_NA);
  }
  for (int r = 1; r <= 2; r++) c->cb_grid[r][0] = c->cr_grid[r][0] = REF_NA;
}

// ------------------------------------------------------------ top row, C, D
template <int Lists>
void top_copy(cache* c, const cache* s, conv k) {
  for (int x = 1; x <= 4; x++) {
    c->coef_grid[0][x] = s->coef_grid[4][x];
    c->mode_grid[0][x] = s->mode_grid[4][x];
  }
  for (int x = 1; x <= 2; x++) {
    c->cb_grid[0][x] = s->cb_grid[2][x];
    c->cr_grid[0][x] = s->cr_grid[2][x];
    c->ctx8_grid[0][x] = s->ctx8_grid[2][x];
  }
  for (int l = 0; l < Lists; l++) {
    grids* g = h264_mb_grids(c, l);
    const grids* sg = grids_of(s, l);
    const uint8_t r2 = conv_ref(ref_get(sg, c6(2, 4)), k), r3 = conv_ref(ref_get(sg, c6(4, 4)), k);
    ref_set(g, c6(1, 0), r2);
    ref_set(g, c6(2, 0), r2);
    ref_set(g, c6(3, 0), r3);
    ref_set(g, c6(4, 0), r3);
    for (int x = 1; x <= 4; x++) {
      mvd_set(g, c5(x, 0), conv_mv(mvd_get(sg, c5(x, 4)), k));
      mv_set(g, c6(x, 0), conv_mv(mv_get(sg, c6(x, 4)), k));
    }
  }
}
template <int Lists>
void top_na(cache* c) {
  for (int x = 1; x <= 4; x++) {
    c->coef_grid[0][x] = REF_NA;
    c->mode_grid[0][x] = MODE_NA;
    for (int l = 0; l < Lists; l++) ref_set(h264_mb_grids(c, l), c6(x, 0), REF_NA);
  }
  for (int x = 1; x <= 2; x++) c->cb_grid[0][x] = c->cr_grid[0][x] = REF_NA;
}
// C: block 0 of the bottom 4x4 row of s; nullptr when not available.
template <int Lists>
void c_copy(cache* c, const cache* s, conv k) {
  for (int l = 0; l < Lists; l++) {
    grids* g = h264_mb_grids(c, l);
    if (!s) {
      ref_set(g, c6(5, 0), REF_NA);
      continue;
    }
    const grids* sg = grids_of(s, l);
    ref_set(g, c6(5, 0), conv_ref(ref_get(sg, c6(2, 4)), k));
    mv_set(g, c6(5, 0), conv_mv(mv_get(sg, c6(1, 4)), k));
  }
}
// D: block 3 of 4x4 row sr of s; nullptr when not available.
template <int Lists>
void d_copy(cache* c, const cache* s, int sr, conv k) {
  for (int l = 0; l < Lists; l++) {
    grids* g = h264_mb_grids(c, l);
    if (!s) {
      ref_set(g, c6(0, 0), REF_NA);
      continue;
    }
    const grids* sg = grids_of(s, l);
    ref_set(g, c6(0, 0), conv_ref(right_ref(sg, sr), k));
    mv_set(g, c6(0, 0), conv_mv(mv_get(sg, c6(4, sr + 1)), k));
  }
}
// The block right of the upper half is never decoded yet.
template <int Lists>
void right_na(cache* c) {
  for (int l = 0; l < Lists; l++) ref_set(h264_mb_grids(c, l), c6(5, 2), REF_NA);
}

// ------------------------------------------------------------ frame and field
template <int Lists, bool Field>
void setup(h264_mb_ctx* ctx) {
  const h264_mb_record* rec = ctx->mb_rec;
  cache* c = ctx->mb_cache;
  h264_mb_cache* const* e = rec->nbr_slot;
  const cache* a = e[-1];
  const cache* b = e[-ROW];
  const cache* cn = e[1 - ROW];
  const cache* d = e[-1 - ROW];
  const int x = Field ? rec->fld_x : rec->mb_x;
  const int y = Field ? rec->fld_y : rec->mb_y;
  uint32_t flags = c->flags;
  if (a) {
    flags |= H264_MB_LEFT_AVAIL | H264_MB_LEFT_IN_PIC;
    c->flags_a = a->flags;
    for (int r = 0; r < 4; r++) left_luma(c, r, a, r);
    for (int r = 0; r < 2; r++) left_half(c, r, a, r);
    for (int r = 0; r < 4; r++) left_motion<Lists>(c, r, a, r, SAME);
  } else {
    if (x > 0) flags |= H264_MB_LEFT_IN_PIC;
    left_na<Lists>(c);
  }
  if (b) {
    flags |= H264_MB_TOP_AVAIL | H264_MB_TOP_IN_PIC;
    c->flags_b = b->flags;
    top_copy<Lists>(c, b, SAME);
  } else {
    if (y > 0) flags |= H264_MB_TOP_IN_PIC;
    top_na<Lists>(c);
  }
  c->flags = flags;
  if (cn) c->flags_c = cn->flags;
  if (d) c->flags_d = d->flags;
  if constexpr (Lists > 0) {
    c_copy<Lists>(c, cn, SAME);
    d_copy<Lists>(c, d, 3, SAME);
    right_na<Lists>(c);
    c->mbaff_subst = 0;
  }
}

// ------------------------------------------------------------ MBAFF
bool field_pair(const cache* top) {
  return top && (top->flags & H264_MB_FIELD);
}

// One macroblock of an MBAFF pair. Table 6-4 for the cells the frame set-up
// fills: each cell stands for the sample left of (top: above) the first row
// (column) of its block; the summary per current kind and position:
// - left column, 4x4 rows: same kind as A: the macroblock of A at the same
//   position, rows 0-3; a frame macroblock beside field pair A: A top, rows
//   2 x bottom + (0, 0, 1, 1); a field macroblock beside frame pair A: A top
//   rows 0, 2 then A bottom rows 0, 2;
// - top row: frame top: B bottom; field top: B top if B is a field pair,
//   else B bottom; frame bottom: the pair's top; field bottom: B bottom;
// - C and D like the top row (D: A's for a frame bottom macroblock, C none).
template <int Lists, bool Bottom, bool Field>
void mbaff_setup(h264_mb_ctx* ctx) {
  const h264_mb_record* rec = ctx->mb_rec;
  cache* c = ctx->mb_cache;
  h264_mb_cache* const* e = rec->nbr_slot;
  // Pairs A, B, C, D: [0] top, [1] bottom macroblock.
  const int up = Bottom ? 3 * ROW : 2 * ROW;  // E to the previous top row
  const cache* at = e[Bottom ? -1 - ROW : -1];
  const cache* ab = e[Bottom ? -1 : ROW - 1];
  const cache* bt = e[-up];
  const cache* bb = e[ROW - up];
  const cache* ct = e[1 - up];
  const cache* cb = e[1 + ROW - up];
  const cache* dt = e[-1 - up];
  const cache* db = e[-1 + ROW - up];
  const cache* own = Bottom ? e[-ROW] : nullptr;
  const bool a_ok = at != nullptr;
  const bool a_field = field_pair(at);
  const int x = Field ? rec->fld_x : rec->mb_x;
  const int y = Field ? rec->fld_y : rec->mb_y;
  const conv other = Field ? TO_FIELD : TO_FRAME;
  uint32_t flags = c->flags;

  // Left column.
  if (a_ok) {
    flags |= H264_MB_LEFT_AVAIL | H264_MB_LEFT_IN_PIC;
    const cache* same = Bottom ? ab : at;
    if (a_field == Field) {
      c->flags_a = c->flags_a2 = same->flags;
      for (int r = 0; r < 4; r++) left_luma(c, r, same, r);
      for (int r = 0; r < 2; r++) left_half(c, r, same, r);
      for (int r = 0; r < 4; r++) left_motion<Lists>(c, r, same, r, SAME);
    } else if (!Field) {
      // Frame macroblock, field pair A: even pair rows are A top's.
      c->flags_a = at->flags;
      c->flags_a2 = ab->flags;
      for (int r = 0; r < 4; r++) left_luma(c, r, at, 2 * Bottom + (r >> 1));
      for (int r = 0; r < 2; r++) left_half(c, r, at, Bottom);
      for (int r = 0; r < 4; r++) left_motion<Lists>(c, r, at, 2 * Bottom + (r >> 1), other);
    } else {
      // Field macroblock, frame pair A: the upper half of the field is A top.
      c->flags_a = at->flags;
      c->flags_a2 = ab->flags;
      for (int r = 0; r < 4; r++) left_luma(c, r, r < 2 ? at : ab, 2 * (r & 1));
      for (int r = 0; r < 2; r++) left_half(c, r, r ? ab : at, 0);
      for (int r = 0; r < 4; r++) left_motion<Lists>(c, r, r < 2 ? at : ab, 2 * (r & 1), other);
    }
  } else {
    if (x > 0) flags |= H264_MB_LEFT_IN_PIC;
    left_na<Lists>(c);
  }

  // Top row.
  const cache* top;
  conv top_conv = other;
  if (!Bottom && !Field) {
    top = bb;
  } else if (!Bottom) {
    top = field_pair(bt) ? bt : bb;
  } else if (!Field) {
    top = own;
    top_conv = SAME;
  } else {
    top = bb;
  }
  if (top) {
    flags |= H264_MB_TOP_AVAIL | H264_MB_TOP_IN_PIC;
    c->flags_b = top->flags;
    top_copy<Lists>(c, top, top_conv);
  } else {
    if (y > 0) flags |= H264_MB_TOP_IN_PIC;
    top_na<Lists>(c);
  }
  c->flags = flags;

  // C and D.
  const cache* cs = Bottom && !Field ? nullptr : !Bottom && Field && field_pair(ct) ? ct : cb;
  const cache* ds;
  int d_row = 3;
  conv d_conv = other;
  if (Bottom && !Field) {
    ds = a_field ? ab : at;
    d_row = a_field ? 1 : 3;
    d_conv = a_field ? TO_FRAME : SAME;
  } else {
    ds = !Bottom && Field && field_pair(dt) ? dt : db;
  }
  if (cs) c->flags_c = cs->flags;
  if (ds) c->flags_d = ds->flags;
  if constexpr (Lists > 0) {
    c_copy<Lists>(c, cs, other);
    d_copy<Lists>(c, ds, d_row, d_conv);
    right_na<Lists>(c);
    // The D neighbours of the lower 8x4 halves of blocks 0 and 2 and of the
    // lower 16x8 partition, samples (-1, 3), (-1, 11), (-1, 7), when the
    // left pair is of the other kind (cells 11, 23, 29).
    c->mbaff_subst = a_ok && a_field != Field;
    if (c->mbaff_subst) {
      // Field beside frame: A top row 1, A bottom row 1, A top row 3; frame
      // beside field: rows 0, 1, 0 of A bottom, 2 further for the bottom one.
      const cache* src[3] = {Field ? at : ab, ab, Field ? at : ab};
      const int rows[3] = {Field ? 1 : 2 * Bottom, Field ? 1 : 2 * Bottom + 1,
                           Field ? 3 : 2 * Bottom};
      const int cells[3] = {c6(5, 1), c6(5, 3), c6(5, 4)};
      for (int l = 0; l < Lists; l++) {
        grids* g = h264_mb_grids(c, l);
        for (int i = 0; i < 3; i++) {
          const grids* sg = grids_of(src[i], l);
          ref_set(g, cells[i], conv_ref(right_ref(sg, rows[i]), other));
          mv_set(g, cells[i], conv_mv(mv_get(sg, c6(4, rows[i] + 1)), other));
        }
      }
    }
  }
}

}  // namespace

void h264dec_mb_neighbours_frame_i(h264_mb_ctx* ctx) {
  setup<0, false>(ctx);
}
void h264dec_mb_neighbours_frame_p(h264_mb_ctx* ctx) {
  setup<1, false>(ctx);
}
void h264dec_mb_neighbours_frame_b(h264_mb_ctx* ctx) {
  setup<2, false>(ctx);
}
void h264dec_mb_neighbours_field_i(h264_mb_ctx* ctx) {
  setup<0, true>(ctx);
}
void h264dec_mb_neighbours_field_p(h264_mb_ctx* ctx) {
  setup<1, true>(ctx);
}
void h264dec_mb_neighbours_field_b(h264_mb_ctx* ctx) {
  setup<2, true>(ctx);
}

void h264dec_mbaff_neighbours_i_top_frame(h264_mb_ctx* ctx) {
  mbaff_setup<0, false, false>(ctx);
}
void h264dec_mbaff_neighbours_i_top_field(h264_mb_ctx* ctx) {
  mbaff_setup<0, false, true>(ctx);
}
void h264dec_mbaff_neighbours_i_bottom_frame(h264_mb_ctx* ctx) {
  mbaff_setup<0, true, false>(ctx);
}
void h264dec_mbaff_neighbours_i_bottom_field(h264_mb_ctx* ctx) {
  mbaff_setup<0, true, true>(ctx);
}
void h264dec_mbaff_neighbours_p_top_frame(h264_mb_ctx* ctx) {
  mbaff_setup<1, false, false>(ctx);
}
void h264dec_mbaff_neighbours_p_top_field(h264_mb_ctx* ctx) {
  mbaff_setup<1, false, true>(ctx);
}
void h264dec_mbaff_neighbours_p_bottom_frame(h264_mb_ctx* ctx) {
  mbaff_setup<1, true, false>(ctx);
}
void h264dec_mbaff_neighbours_p_bottom_field(h264_mb_ctx* ctx) {
  mbaff_setup<1, true, true>(ctx);
}
void h264dec_mbaff_neighbours_b_top_frame(h264_mb_ctx* ctx) {
  mbaff_setup<2, false, false>(ctx);
}
void h264dec_mbaff_neighbours_b_top_field(h264_mb_ctx* ctx) {
  mbaff_setup<2, false, true>(ctx);
}
void h264dec_mbaff_neighbours_b_bottom_frame(h264_mb_ctx* ctx) {
  mbaff_setup<2, true, false>(ctx);
}
void h264dec_mbaff_neighbours_b_bottom_field(h264_mb_ctx* ctx) {
  mbaff_setup<2, true, true>(ctx);
}

// 7.4.4: a pair whose field decoding flag is not yet known infers it from
// the left pair, else from the pair above, else frame.
void h264dec_mbaff_pair_flags(h264_mb_record* top) {
  h264_mb_cache* c = top->cache;
  h264_mb_cache* const* e = top->nbr_slot;
  const cache* at = e[-1];
  const cache* bt = e[-2 * ROW];
  const cache* bb = e[-ROW];
  if (at) {
    c->flags = c->flags_a = at->flags;
    if (bt) c->flags_b = field_pair(at) && field_pair(bt) ? bt->flags : bb->flags;
  } else if (bt) {
    c->flags = c->flags_b = field_pair(bt) ? bt->flags : bb->flags;
  }
}

void h264dec_mbaff_pair_flags_skip(h264_mb_record* bottom) {
  h264_mb_cache* c = bottom->cache;
  h264_mb_cache* const* e = bottom->nbr_slot;
  const cache* at = e[-1 - ROW];
  const cache* ab = e[-1];
  const cache* bb = e[-2 * ROW];
  const cache* own = e[-ROW];
  const bool field = at ? field_pair(at) : (own->flags & H264_MB_FIELD) != 0;
  if (at) c->flags_a = ab->flags;
  if (field && bb) c->flags_b = bb->flags;
}
