// The nine CABAC entries: slice_data() around the macroblock layer
// (mb_skip_flag, mb_field_decoding_flag, mb_type, end_of_slice_flag), the
// neighbour set-up and the dispatch to the type routines of the family.
#include "codec/core/cabac_dec.h"
#include "codec/core/h264_result.h"
#include "codec/core/mb_info.h"
#include "codec/core/picture.h"
#include "codec/core/refs.h"
#include "codec/decoder/mb_pred.h"
#include "codec/decoder/mb_services.h"
#include "codec/decoder/row_adapt.h"
#include "codec/dsp/mb_ctx.h"
#include "codec/parse/cabac_mb.h"
#include "codec/parse/mb_parse.h"

// Indexed by the bins after the terminate bin. Entries of 128 and above need one more bin, and
// entry - 128 is the base of the second lookup: bins 0 1 0 0 read map[4] = 144, then map[16 + bin]
// gives type 5 or 6. Final types stop at 24, so they cannot be taken for links.
const uint8_t h264_cabac_i_mb_type_map[32] = {
    1, 2, 3, 4, 144, 146, 148, 150, 13, 14, 15, 16, 152, 154, 156, 158,
    5, 6, 7, 8, 9,   10,  11,  12,  17, 18, 19, 20, 21,  22,  23,  24,
};
// Indexed by 2 * bin 1 + bin 2. The order is not monotonic: bins 0 1 give type 3 (P_8x8) and bins
// 1 1 give type 1 (16x8).
const uint8_t h264_cabac_p_mb_type_map[4] = {0, 3, 2, 1};
const uint8_t h264_cabac_b_mb_type_map[32] = {
    1,   2,  132, 140, 3,  4,  5,  6,  7,  8,  9,  10, 148, 150, 152, 154,
    156, 23, 11,  22,  12, 13, 14, 15, 16, 17, 18, 19, 20,  21,  0,   0,
};
// Read by b_sub_type in cabac_b.cc; links are marked by 0x80 as in the maps above.
const uint8_t h264_cabac_b_sub_mb_type_map[16] = {1,    2,    0x84, 0x88, 3, 4, 5, 6,
                                                  0x8c, 0x8e, 11,   12,   7, 8, 9, 10};

namespace {

// The values index kIntraCtx, kList1, kSetup and kPairSetup, so the order here and in those tables
// must agree.
enum slice_kind { kI, kP, kB };

inline int bin(h264_mb_ctx* ctx, int ctx_idx) {
  return h264dec_cabac_decode_decision(ctx->entropy, ctx_idx);
}

// Context increment 0..2: one for each of the neighbours A and B whose flag word has the bit. It
// depends on flags_a and flags_b, so the neighbour set-up has to run first.
inline int conds(const h264_mb_cache* c, uint32_t bit) {
  return ((c->flags_a & bit) != 0) + ((c->flags_b & bit) != 0);
}

// The intra mb_type bins after a first bin of 1 (Table 9-36): the
// terminate bin, then the Intra 16x16 tree with the slice kind's contexts
// (9.3.3.1.2: bins 4 and 5 depend on b3). 25 is I_PCM, else 1..24.
struct intra_ctx {
  uint8_t b2, b3, b4[2], b5[2], b6;  // [b3]
};
constexpr intra_ctx kIntraCtx[3] = {
    {6, 7, {9, 8}, {10, 9}, 10},       // I slices: ctxIdxOffset 3
    {18, 19, {20, 19}, {20, 20}, 20},  // P suffix: 17
    {33, 34, {35, 34}, {35, 35}, 35},  // B suffix: 32
};

int intra_type(h264_mb_ctx* ctx, const intra_ctx& k) {
  if (h264dec_cabac_decode_terminate(ctx->entropy)) return 25;
  const int b2 = bin(ctx, k.b2);
  // b3 chooses the contexts of the next two bins, so it must be decoded before them. Each bin is a
  // statement of its own because two calls within one expression could run in either order, and
  // every decode moves the arithmetic decoder on.
  const int b3 = bin(ctx, k.b3);
  const int b4 = bin(ctx, k.b4[b3]);
  const int b5 = bin(ctx, k.b5[b3]);
  int e = h264_cabac_i_mb_type_map[8 * b2 + 4 * b3 + 2 * b4 + b5];
  if (e >= 128) e = h264_cabac_i_mb_type_map[e - 128 + bin(ctx, k.b6)];
  return e;
}

// An intra mb_type of Table 7-11 (0 I_NxN, 1..24 Intra 16x16, 25 I_PCM).
template <bool Field>
int32_t intra(h264_mb_ctx* ctx, int type) {
  if (type == 0) return Field ? h264dec_cabac_mb_i_nxn_field(ctx) : h264dec_cabac_mb_i_nxn(ctx);
  if (type == 25) return Field ? h264dec_cabac_mb_i_pcm_field(ctx) : h264dec_cabac_mb_i_pcm(ctx);
  if (type < 25)
    return Field ? h264dec_cabac_mb_i16x16_field(ctx, type) : h264dec_cabac_mb_i16x16(ctx, type);
  return H264_ERR_INVALID_FORMAT;
}

// An intra macroblock of a P or B slice: the reference cells say intra.
template <bool Field>
int32_t intra_in_inter(h264_mb_ctx* ctx, int type, int lists) {
  // The references are marked even when the intra routine fails; its result is returned
  // afterwards. lists is 1 for P slices and 2 for B slices.
  const int32_t r = intra<Field>(ctx, type);
  h264dec_mb_intra_refs(ctx, lists);
  return r;
}

template <bool Field>
int32_t mb_type_i(h264_mb_ctx* ctx) {
  // A first bin of 0 is I_NxN, with context 3..5 according to how many neighbours are of another
  // type.
  const int type =
      bin(ctx, 3 + conds(ctx->mb_cache, H264_MB_NOT_INXN)) ? intra_type(ctx, kIntraCtx[kI]) : 0;
  return intra<Field>(ctx, type);
}

template <bool Field>
int32_t mb_type_p(h264_mb_ctx* ctx) {
  if (bin(ctx, 14)) {
    const int type = bin(ctx, 17) ? intra_type(ctx, kIntraCtx[kP]) : 0;
    return intra_in_inter<Field>(ctx, type, 1);
  }
  const int b1 = bin(ctx, 15);
  const int type = h264_cabac_p_mb_type_map[2 * b1 + bin(ctx, 16 + b1)];
  return Field ? h264dec_cabac_mb_p_inter_field(ctx, type)
               : h264dec_cabac_mb_p_inter_frame(ctx, type);
}

template <bool Field>
int32_t mb_type_b(h264_mb_ctx* ctx) {
  int type = 0;
  // A first bin of 0 leaves type 0, B_Direct_16x16.
  if (bin(ctx, 27 + conds(ctx->mb_cache, H264_MB_NOT_SKIP_DIRECT))) {
    // 9.3.3.1.2: bin 2 takes ctxIdx 32 after a bin 1 of 0, 31 after 1.
    const int b1 = bin(ctx, 30);
    type = h264_cabac_b_mb_type_map[2 * b1 + bin(ctx, b1 ? 31 : 32)];
    if (type >= 128) {
      const int b3 = bin(ctx, 32);
      const int b4 = bin(ctx, 32);
      type = h264_cabac_b_mb_type_map[type - 128 + 4 * b3 + 2 * b4 + bin(ctx, 32)];
      if (type >= 128) type = h264_cabac_b_mb_type_map[type - 128 + bin(ctx, 32)];
    }
    // 23 is only the intra prefix and never reaches the inter routines; the real type follows in
    // the suffix.
    if (type == 23) {
      const int itype = bin(ctx, 32) ? intra_type(ctx, kIntraCtx[kB]) : 0;
      return intra_in_inter<Field>(ctx, itype, 2);
    }
  }
  return Field ? h264dec_cabac_mb_b_inter_field(ctx, type)
               : h264dec_cabac_mb_b_inter_frame(ctx, type);
}

template <slice_kind S, bool Field>
int32_t mb_type(h264_mb_ctx* ctx) {
  if constexpr (S == kI)
    return mb_type_i<Field>(ctx);
  else if constexpr (S == kP)
    return mb_type_p<Field>(ctx);
  else
    return mb_type_b<Field>(ctx);
}

template <slice_kind S>
inline int skip_flag(h264_mb_ctx* ctx) {
  // Contexts 11..13 in P slices and 24..26 in B slices.
  return bin(ctx, (S == kP ? 11 : 24) + conds(ctx->mb_cache, H264_MB_NOT_SKIP));
}

template <slice_kind S, bool Field>
void skip(h264_mb_ctx* ctx) {
  if constexpr (S == kP)
    Field ? h264dec_cabac_mb_pskip_field(ctx) : h264dec_cabac_mb_pskip_frame(ctx);
  else
    Field ? h264dec_cabac_mb_b_skip_field(ctx) : h264dec_cabac_mb_b_skip_frame(ctx);
}

// end_of_slice_flag, then the data-left test.
int32_t slice_end(h264_mb_ctx* ctx) {
  // Gives 0 only when the flag is 0 and data remains, so a slice that runs out of data ends here
  // even without its end flag.
  if (h264dec_cabac_decode_terminate(ctx->entropy)) return H264_ERR_NO_MORE_DATA;
  return h264dec_cabac_more_data(ctx->entropy) > 0 ? 0 : H264_ERR_NO_MORE_DATA;
}

constexpr uint32_t kList1[3] = {0, 0, H264_MB_LIST1};

using setup_fn = void (*)(h264_mb_ctx*);
constexpr setup_fn kSetup[3][2] = {
    {h264dec_mb_neighbours_frame_i, h264dec_mb_neighbours_field_i},
    {h264dec_mb_neighbours_frame_p, h264dec_mb_neighbours_field_p},
    {h264dec_mb_neighbours_frame_b, h264dec_mb_neighbours_field_b},
};
// MBAFF: [slice][bottom][field].
constexpr setup_fn kPairSetup[3][2][2] = {
    {{h264dec_mbaff_neighbours_i_top_frame, h264dec_mbaff_neighbours_i_top_field},
     {h264dec_mbaff_neighbours_i_bottom_frame, h264dec_mbaff_neighbours_i_bottom_field}},
    {{h264dec_mbaff_neighbours_p_top_frame, h264dec_mbaff_neighbours_p_top_field},
     {h264dec_mbaff_neighbours_p_bottom_frame, h264dec_mbaff_neighbours_p_bottom_field}},
    {{h264dec_mbaff_neighbours_b_top_frame, h264dec_mbaff_neighbours_b_top_field},
     {h264dec_mbaff_neighbours_b_bottom_frame, h264dec_mbaff_neighbours_b_bottom_field}},
};

template <slice_kind S, bool Field>
int32_t single(h264_mb_ctx* ctx) {
  h264_mb_cache* c = ctx->mb_cache;
  // Field macroblocks take the parity bits of the picture. Frame macroblocks get 1 on even rows
  // and 2 on odd rows, so mb_y 5 gives 2.
  const uint32_t parity =
      Field ? ctx->pic_flags & 3u : 1u << (static_cast<unsigned>(ctx->mb_rec->mb_y) & 1);
  // A plain assignment drops whatever the word held before; the set-up and the type routines add
  // their bits to this start value. It must therefore precede both.
  c->flags = parity | kList1[S];
  kSetup[S][Field](ctx);
  if (S != kI && skip_flag<S>(ctx)) {
    skip<S, Field>(ctx);
  } else {
    const int32_t r = mb_type<S, Field>(ctx);
    // After an error the end_of_slice_flag is not read.
    if (r < 0) return r;
  }
  return slice_end(ctx);
}

// ------------------------------------------------------------ MBAFF pairs

template <slice_kind S>
struct pair_parser {
  h264_mb_ctx* ctx;
  h264_mb_record* top;
  h264_mb_record* bottom;

  // Points the context at the macroblock, writes its start word and runs
  // the neighbour set-up of its kind.
  void make_current(h264_mb_record* r, bool field) {
    // The start word and the top or bottom set-up follow the record's place in the pair, not its
    // frame or field kind.
    const bool bot = r == bottom;
    ctx->mb_rec = r;
    ctx->mb_cache = r->cache;
    ctx->mb_info = r->info;
    r->cache->flags = (bot ? H264_MB_START_BOTTOM : H264_MB_START_TOP) | kList1[S];
    kPairSetup[S][bot][field](ctx);
  }
  // B pairs: the plane view of the macroblock's kind before an inter
  // macroblock (frame, top-field or bottom-field macroblocks).
  void load_view(bool field) {
    if constexpr (S == kB) {
      // View 0 is the frame; views 1 and 2 are the fields for the top and bottom macroblock. This
      // reads ctx->mb_rec and ctx->mb_info, so make_current has to come first.
      const h264_kernel_view* views = ctx->pic->sets[ctx->mb_info->set]->views;
      h264dec_rows::load_planes(ctx, views[field ? 1 + (ctx->mb_rec == bottom) : 0]);
    }
  }
  // The flag belongs to the pair, so its context comes from the top's neighbour words even when it
  // is read along with the bottom macroblock.
  int field_flag() { return bin(ctx, 70 + conds(top->cache, H264_MB_FIELD)); }
  void skip_mb(bool field) {
    load_view(field);
    field ? skip<S, true>(ctx) : skip<S, false>(ctx);
  }
  int32_t coded_mb(bool field) {
    if (S == kB) {
      // The view matters to inter types only; intra types ignore it.
      load_view(field);
    }
    return field ? mb_type<S, true>(ctx) : mb_type<S, false>(ctx);
  }
  // The bottom predicts its QP from the top and takes its QP delta context from it. Call this once
  // top->qp and top->dqp are final and before the bottom is parsed.
  void carry() {
    bottom->qp_pred = top->qp;
    bottom->dqp_prev = top->dqp;
  }

  int32_t intra_pair() {
    h264dec_mbaff_pair_flags(top);
    const bool field = field_flag();
    make_current(top, field);
    int32_t r = coded_mb(field);
    if (r < 0) return r;
    carry();
    make_current(bottom, field);
    r = coded_mb(field);
    if (r < 0) return r;
    return slice_end(ctx);
  }

  int32_t inter_pair() {
    h264dec_mbaff_pair_flags(top);
    // The context is set by hand here: make_current needs the field kind, which is coded only
    // after this skip flag. The skip flag relies on the neighbour words left by the pair set-up.
    ctx->mb_rec = top;
    ctx->mb_cache = top->cache;
    ctx->mb_info = top->info;
    const bool top_skip = skip_flag<S>(ctx);
    bool field = false;
    if (!top_skip) {
      field = field_flag();
      make_current(top, field);
      const int32_t r = coded_mb(field);
      // The bottom's skip flag is read next and needs the bottom's neighbours for the kind just
      // decoded.
      make_current(bottom, field);
      if (r < 0) return r;
    } else {
      // The skipped top cannot be predicted yet, as its kind is still unknown. Its QP values are
      // settled now because carry() reads them before skip_mb runs.
      top->qp = top->qp_pred;
      top->dqp = 0;
      h264dec_mbaff_pair_flags_skip(bottom);
      ctx->mb_rec = bottom;
      ctx->mb_cache = bottom->cache;
      ctx->mb_info = bottom->info;
    }
    carry();
    const bool bottom_skip = skip_flag<S>(ctx);
    if (top_skip) {
      // Both skipped: the inferred flag (7.4.4) the pair set-up left in the
      // top's word; else the flag coded with the bottom macroblock.
      field = bottom_skip ? (top->cache->flags & H264_MB_FIELD) != 0 : field_flag();
      // make_current overwrites the top's flag word, so the inferred field bit had to be read
      // before this call. The top is predicted now, and the context then returns to the bottom.
      make_current(top, field);
      skip_mb(field);
      make_current(bottom, field);
    }
    if (bottom_skip) {
      skip_mb(field);
    } else {
      const int32_t r = coded_mb(field);
      if (r < 0) return r;
    }
    // One end_of_slice_flag closes the pair; none is coded between its two macroblocks.
    return slice_end(ctx);
  }
};

template <slice_kind S>
int32_t pair(h264_mb_ctx* ctx, h264_mb_record* top, h264_mb_record* bottom) {
  pair_parser<S> p{ctx, top, bottom};
  return S == kI ? p.intra_pair() : p.inter_pair();
}

}  // namespace

// The single-macroblock entries return 0 when the slice goes on, H264_ERR_NO_MORE_DATA at its end,
// and otherwise the error of the type routine.
int32_t h264dec_cabac_parse_mb_i_frame(h264_mb_ctx* ctx) {
  return single<kI, false>(ctx);
}
int32_t h264dec_cabac_parse_mb_p_frame(h264_mb_ctx* ctx) {
  return single<kP, false>(ctx);
}
int32_t h264dec_cabac_parse_mb_b_frame(h264_mb_ctx* ctx) {
  return single<kB, false>(ctx);
}
int32_t h264dec_cabac_parse_mb_i_field(h264_mb_ctx* ctx) {
  return single<kI, true>(ctx);
}
int32_t h264dec_cabac_parse_mb_p_field(h264_mb_ctx* ctx) {
  return single<kP, true>(ctx);
}
int32_t h264dec_cabac_parse_mb_b_field(h264_mb_ctx* ctx) {
  return single<kB, true>(ctx);
}
// The pair entries parse both macroblocks in one call and leave the context on the bottom one when
// they succeed.
int32_t h264dec_cabac_parse_mb_pair_i(h264_mb_ctx* ctx, h264_mb_record* top,
                                      h264_mb_record* bottom) {
  return pair<kI>(ctx, top, bottom);
}
int32_t h264dec_cabac_parse_mb_pair_p(h264_mb_ctx* ctx, h264_mb_record* top,
                                      h264_mb_record* bottom) {
  return pair<kP>(ctx, top, bottom);
}
int32_t h264dec_cabac_parse_mb_pair_b(h264_mb_ctx* ctx, h264_mb_record* top,
                                      h264_mb_record* bottom) {
  return pair<kB>(ctx, top, bottom);
}
