// The 96 partition routines from one template over the plane, the
// macroblock kind (frame or field), the variant and the shape.
#include "codec/recon/mc_part.h"

#include <algorithm>
#include <cstdint>

#include "codec/core/geometry.h"
#include "codec/core/picture.h"
#include "codec/core/refs.h"
#include "codec/core/slice_parts.h"
#include "codec/dsp/dsp.h"
#include "codec/dsp/mb_ctx.h"

namespace {

enum class variant { p_ref0, p_refidx, p_weighted, b_ref0, b_refidx, b_weighted };
enum class shape { p16x16, p16x8, p8x16, p8x8 };

constexpr bool is_b(variant v) {
  return v >= variant::b_ref0;
}
constexpr bool is_weighted(variant v) {
  return v == variant::p_weighted || v == variant::b_weighted;
}
constexpr bool is_indexed(variant v) {
  return v != variant::p_ref0 && v != variant::b_ref0;
}

constexpr int kRow = 32;  // bytes per prediction-buffer row

// The range a block's integer position is clamped into. A block whose reads
// all lie beyond one edge of the reference reads that edge's samples only,
// wherever it is; kSlack keeps the taps of a block at the bound outside too
// (luma reads 2 before and 3 after its width, chroma 1 after). The largest
// block is 16 luma (8 chroma) samples wide, so every bound stays far inside
// the row tables (1024 luma frame rows, 512 luma field and chroma frame
// rows, 256 chroma field rows) and the column maps (1024 / 512).
constexpr int kSlack = 8;

struct reach {
  int lo;
  int x_hi;
  int y_hi;
};

template <bool Chroma, bool Field>
reach reach_of(const h264_mb_ctx* ctx) {
  const h264_mb_geometry* g = ctx->pic->job->geometry;
  constexpr int unit = Chroma ? 8 : 16;
  return {-(unit + kSlack), unit * g->mb_width + kSlack,
          (Field ? unit / 2 : unit) * g->mb_height + kSlack};
}

// One block of `size` (kernel size index) at (bx, by) of the plane with
// vector mv into dst. Field macroblocks keep vertical components in frame
// units: the field value is my >> 1 (8.4.1.4 adds chroma_dy to it).
template <bool Chroma, bool Field>
inline void predict(h264_mb_ctx* ctx, const reach& r, h264_ref_planes* ref, int size, int bx,
                    int by, const int16_t* mv, uint8_t* dst) {
  const int mx = mv[0], my = mv[1];
  ctx->ref = ref;
  ctx->pred = dst;
  if constexpr (!Chroma) {
    const int x = bx + (mx >> 2);
    const int y = by + (Field ? my >> 3 : my >> 2);
    const int dy = (Field ? my >> 1 : my) & 3;
    ctx->ref_x = static_cast<int16_t>(std::clamp(x, r.lo, r.x_hi));
    ctx->ref_y = static_cast<int16_t>(std::clamp(y, r.lo, r.y_hi));
    h264_dsp_funcs.mc_luma[16 * size + (mx & 3) + 4 * dy](ctx);
  } else {
    const int cy = Field ? (my >> 1) + ref->chroma_dy : my;
    ctx->ref_x = static_cast<int16_t>(std::clamp(bx + (mx >> 3), r.lo, r.x_hi));
    ctx->ref_y = static_cast<int16_t>(std::clamp(by + (cy >> 3), r.lo, r.y_hi));
    ctx->frac_x = static_cast<int16_t>(mx & 7);
    ctx->frac_y = static_cast<int16_t>(cy & 7);
    h264_dsp_funcs.mc_chroma[size](ctx);
  }
}

// The (weight, offset) pairs of an entry into wp: slot 0 for list 0 or a
// single list, slot 1 for list 1 of a bi-predicted block.
template <bool Chroma>
inline void load_pair(h264_mb_ctx* ctx, const h264_ref_planes* e, int slot) {
  int16_t* wp = ctx->wp + 2 * slot;
  if constexpr (Chroma) {
    wp[0] = e->weight_cb;
    wp[1] = e->offset_cb;
    wp[4] = e->weight_cr;
    wp[5] = e->offset_cr;
  } else {
    wp[0] = e->weight_y;
    wp[1] = e->offset_y;
  }
}

// 8.4.3: implicit weights of both lists, offsets 0, the same for chroma.
template <bool Chroma>
inline void load_implicit(h264_mb_ctx* ctx, h264_implicit_weight w) {
  for (int c = 0; c < (Chroma ? 2 : 1); c++) {
    int16_t* wp = ctx->wp + 4 * c;
    wp[0] = w.w0;
    wp[1] = 0;
    wp[2] = w.w1;
    wp[3] = 0;
  }
}

// A block of a partition or quadrant: its luma offset inside it, its kernel
// size and the cell of its vector, relative to the unit's first cell.
struct blk {
  uint8_t x, y;
  uint8_t size;
  uint8_t col, row;
};

// A partition (16x16, 16x8, 8x16) or an 8x8 quadrant: luma offset (ox, oy)
// in the macroblock, its combining size (0..3), its list flags, the cell of
// its references and the cell its blocks' cells count from.
struct unit_desc {
  int ox, oy;
  int combine;
  uint8_t lists;
  int ref_col, ref_row;
  int base_col, base_row;
  const blk* blocks;
  int count;
};

template <bool Chroma, bool Field, variant V>
void mc_unit(h264_mb_ctx* ctx, const reach& r, const unit_desc& u, bool implicit) {
  constexpr int sh = Chroma ? 1 : 0;
  uint8_t* const place = ctx->scratch_pred + (u.oy >> sh) * kRow + (u.ox >> sh);
  const int px = ctx->pos_x + (u.ox >> sh), py = ctx->pos_y + (u.oy >> sh);
  h264_mb_cache* const cache = ctx->mb_cache;
  h264_slice_ref_table* const table = ctx->ref_table;
  const int k = (Chroma ? 4 : 0) + u.combine;
  auto value = [&](int l) {
    return static_cast<uint8_t>(h264_mb_grids(cache, l)->ref_grid[u.ref_row][u.ref_col]);
  };
  auto entry = [&](int l, uint8_t v) -> h264_ref_planes* {
    if constexpr (V == variant::p_ref0) return ctx->ref;
    if constexpr (!is_indexed(V)) return &table->planes[H264_REF_VALUES * l];
    return &table->planes[H264_REF_VALUES * l + v];
  };
  auto run = [&](int l, h264_ref_planes* e, uint8_t* dst) {
    const h264_mb_list_grids* g = h264_mb_grids(cache, l);
    for (int i = 0; i < u.count; i++) {
      const blk& b = u.blocks[i];
      const int ofs = (b.y >> sh) * kRow + (b.x >> sh);
      predict<Chroma, Field>(ctx, r, e, b.size, px + (b.x >> sh), py + (b.y >> sh),
                             g->mv_grid[u.base_row + b.row][u.base_col + b.col], dst + ofs);
    }
  };

  if constexpr (!is_b(V)) {
    h264_ref_planes* e = entry(0, is_indexed(V) ? value(0) : 0);
    run(0, e, place);
    if constexpr (is_weighted(V)) {
      load_pair<Chroma>(ctx, e, 0);
      ctx->pred = place;
      h264_dsp_funcs.weight[k](ctx);
    }
  } else {
    const bool l0 = u.lists & 1, l1 = u.lists & 2;
    const uint8_t v0 = is_indexed(V) && l0 ? value(0) : 0;
    const uint8_t v1 = is_indexed(V) && l1 ? value(1) : 0;
    h264_ref_planes* single = nullptr;
    if (l0) {
      single = entry(0, v0);
      run(0, single, place);
    }
    if (l1) {
      h264_ref_planes* e1 = entry(1, v1);
      if (l0) {
        // Bi-prediction: list 1 at pred2 (offsets inside the unit), then
        // one combining call over the whole unit.
        run(1, e1, ctx->pred2);
        ctx->pred = place;
        if constexpr (is_weighted(V)) {
          if (implicit) {
            load_implicit<Chroma>(ctx, table->implicit[v0][v1]);
          } else {
            load_pair<Chroma>(ctx, single, 0);
            load_pair<Chroma>(ctx, e1, 1);
          }
          h264_dsp_funcs.biweight[k](ctx);
        } else {
          h264_dsp_funcs.avg[k](ctx);
        }
        return;
      }
      single = e1;
      run(1, e1, place);
    }
    // One list: explicit sets weight it; implicit weights are for two.
    if constexpr (is_weighted(V)) {
      if (single && !implicit) {
        load_pair<Chroma>(ctx, single, 0);
        ctx->pred = place;
        h264_dsp_funcs.weight[k](ctx);
      }
    }
  }
}

// Sub-blocks of a quadrant by sub-macroblock shape 3..6, in decoding order;
// cells relative to the quadrant's top-left cell. An 8x8 block and each
// half of an 8x4 or 4x8 block read their bottom-right (8x4 upper half:
// top-right, 4x8 left half: bottom-left) cell.
constexpr blk kSub8x8[1] = {{0, 0, 3, 1, 1}};
constexpr blk kSub8x4[2] = {{0, 0, 4, 1, 0}, {0, 4, 4, 1, 1}};
constexpr blk kSub4x8[2] = {{0, 0, 5, 0, 1}, {4, 0, 5, 1, 1}};
constexpr blk kSub4x4[4] = {{0, 0, 6, 0, 0}, {4, 0, 6, 1, 0}, {0, 4, 6, 0, 1}, {4, 4, 6, 1, 1}};
struct sub_shape {
  const blk* blocks;
  int count;
};
constexpr sub_shape kSubShapes[4] = {{kSub8x8, 1}, {kSub8x4, 2}, {kSub4x8, 2}, {kSub4x4, 4}};

constexpr blk kWhole[1] = {{0, 0, 0, 0, 0}};
constexpr blk kHalf16x8[1] = {{0, 0, 1, 0, 0}};
constexpr blk kHalf8x16[1] = {{0, 0, 2, 0, 0}};

template <bool Chroma, bool Field, variant V, shape S>
void mc(h264_mb_ctx* ctx) {
  const reach r = reach_of<Chroma, Field>(ctx);
  const h264_mb_record* rec = ctx->mb_rec;
  const uint8_t* lists = rec->pred_flags;
  bool implicit = false;
  if constexpr (V == variant::b_weighted)
    implicit = ctx->ref_table->set->weight_mode == H264_WEIGHTS_IMPLICIT;
  if constexpr (S == shape::p16x16) {
    mc_unit<Chroma, Field, V>(ctx, r, {0, 0, 0, lists[0], 4, 4, 4, 4, kWhole, 1}, implicit);
  } else if constexpr (S == shape::p16x8) {
    mc_unit<Chroma, Field, V>(ctx, r, {0, 0, 1, lists[0], 4, 2, 4, 2, kHalf16x8, 1}, implicit);
    mc_unit<Chroma, Field, V>(ctx, r, {0, 8, 1, lists[2], 4, 4, 4, 4, kHalf16x8, 1}, implicit);
  } else if constexpr (S == shape::p8x16) {
    mc_unit<Chroma, Field, V>(ctx, r, {0, 0, 2, lists[0], 2, 4, 2, 4, kHalf8x16, 1}, implicit);
    mc_unit<Chroma, Field, V>(ctx, r, {8, 0, 2, lists[1], 4, 4, 4, 4, kHalf8x16, 1}, implicit);
  } else {
    constexpr int sh = Chroma ? 1 : 0;
    for (int q = 0; q < 4; q++) {
      const int ox = 8 * (q & 1), oy = 8 * (q >> 1);
      ctx->blk_x = static_cast<int16_t>(ctx->pos_x + (ox >> sh));
      ctx->blk_y = static_cast<int16_t>(ctx->pos_y + (oy >> sh));
      const unsigned kind = rec->part[q] - 3u;
      const sub_shape& sub = kSubShapes[kind < 4 ? kind : 0];
      const int c = 1 + 2 * (q & 1), rw = 1 + 2 * (q >> 1);
      mc_unit<Chroma, Field, V>(ctx, r, {ox, oy, 3, lists[q], c + 1, rw + 1, c, rw, sub.blocks, sub.count},
                                implicit);
    }
  }
}

}  // namespace

#define H264_MC_SHAPES(prefix, C, F, V)                    \
  void prefix##_16x16(h264_mb_ctx* ctx) {                  \
    mc<C, F, V, shape::p16x16>(ctx);                       \
  }                                                        \
  void prefix##_16x8(h264_mb_ctx* ctx) {                   \
    mc<C, F, V, shape::p16x8>(ctx);                        \
  }                                                        \
  void prefix##_8x16(h264_mb_ctx* ctx) {                   \
    mc<C, F, V, shape::p8x16>(ctx);                        \
  }                                                        \
  void prefix##_8x8(h264_mb_ctx* ctx) {                    \
    mc<C, F, V, shape::p8x8>(ctx);                         \
  }
#define H264_MC_VARIANTS(prefix, C, F)                           \
  H264_MC_SHAPES(prefix##_p_ref0, C, F, variant::p_ref0)         \
  H264_MC_SHAPES(prefix##_p_refidx, C, F, variant::p_refidx)     \
  H264_MC_SHAPES(prefix##_p_weighted, C, F, variant::p_weighted) \
  H264_MC_SHAPES(prefix##_b_ref0, C, F, variant::b_ref0)         \
  H264_MC_SHAPES(prefix##_b_refidx, C, F, variant::b_refidx)     \
  H264_MC_SHAPES(prefix##_b_weighted, C, F, variant::b_weighted)

H264_MC_VARIANTS(h264_mc_luma, false, false)
H264_MC_VARIANTS(h264_mc_chroma, true, false)
H264_MC_VARIANTS(h264dec_mc_field_luma, false, true)
H264_MC_VARIANTS(h264dec_mc_field_chroma, true, true)

#undef H264_MC_VARIANTS
#undef H264_MC_SHAPES
