// The CAVLC parser entries: slice_data() around one macroblock or MBAFF pair
// (7.3.4): mb_skip_run, mb_field_decoding_flag, mb_type and its dispatch,
// P_Skip and B_Skip, I_PCM, and the end of the slice.
#include <cstdint>

#include "codec/core/bits.h"
#include "codec/core/h264_result.h"
#include "codec/core/picture.h"
#include "codec/decoder/mb_pred.h"
#include "codec/decoder/mb_services.h"
#include "codec/dsp/mb_ctx.h"
#include "codec/parse/cavlc.h"
#include "codec/parse/cavlc_vlc.h"
#include "codec/parse/mb_parse.h"

namespace {

// The values index kSetup and kMbaffSetup and are also template arguments, so the order here must
// match the rows of both tables.
enum slice_kind { I = 0, P = 1, B = 2 };

using setup_fn = void (*)(h264_mb_ctx*);

// Neighbour set-ups: [slice kind][field], and MBAFF [slice kind][bottom][field].
constexpr setup_fn kSetup[3][2] = {
    {h264dec_mb_neighbours_frame_i, h264dec_mb_neighbours_field_i},
    {h264dec_mb_neighbours_frame_p, h264dec_mb_neighbours_field_p},
    {h264dec_mb_neighbours_frame_b, h264dec_mb_neighbours_field_b},
};
constexpr setup_fn kMbaffSetup[3][2][2] = {
    {{h264dec_mbaff_neighbours_i_top_frame, h264dec_mbaff_neighbours_i_top_field},
     {h264dec_mbaff_neighbours_i_bottom_frame, h264dec_mbaff_neighbours_i_bottom_field}},
    {{h264dec_mbaff_neighbours_p_top_frame, h264dec_mbaff_neighbours_p_top_field},
     {h264dec_mbaff_neighbours_p_bottom_frame, h264dec_mbaff_neighbours_p_bottom_field}},
    {{h264dec_mbaff_neighbours_b_top_frame, h264dec_mbaff_neighbours_b_top_field},
     {h264dec_mbaff_neighbours_b_bottom_frame, h264dec_mbaff_neighbours_b_bottom_field}},
};

// Number of reference lists a slice kind uses; the skip tail and the intra reference step take it
// as their argument.
constexpr int lists_of(int kind) {
  return kind == B ? 2 : kind == P ? 1 : 0;
}
// Start bits for the flag word: B slices carry H264_MB_LIST1 from the outset, before the neighbour
// set-up runs.
constexpr uint32_t kind_bits(int kind) {
  return kind == B ? uint32_t{H264_MB_LIST1} : 0;
}

// The readers of one family, by mb_type value.
template <bool Field>
struct readers;
// Maps the names used by the templates below to the frame readers, so that coded() and intra() are
// written once for both families.
template <>
struct readers<false> {
  static int32_t i4x4(h264_mb_ctx* c) { return h264dec_cavlc_mb_i4x4_frame(c); }
  static int32_t i8x8(h264_mb_ctx* c) { return h264dec_cavlc_mb_i8x8_frame(c); }
  static int32_t i16(h264_mb_ctx* c, int u) { return h264dec_cavlc_mb_i16x16_frame(c, u); }
  // The caller has limited t to 0..4, so default stands for 4, the 8x8 type whose reference
  // indices are not transmitted.
  static int32_t p(h264_mb_ctx* c, uint32_t t) {
    switch (t) {
      case 0:
        return h264dec_cavlc_mb_p16x16_frame(c);
      case 1:
        return h264dec_cavlc_mb_p16x8_frame(c);
      case 2:
        return h264dec_cavlc_mb_p8x16_frame(c);
      case 3:
        return h264dec_cavlc_mb_p8x8_frame(c);
      default:
        return h264dec_cavlc_mb_p8x8ref0_frame(c);
    }
  }
  static int32_t b_direct(h264_mb_ctx* c) { return h264dec_cavlc_mb_b_direct_frame(c); }
  static int32_t b16x16(h264_mb_ctx* c, int l) { return h264dec_cavlc_mb_b16x16_frame(c, l); }
  static int32_t b16x8(h264_mb_ctx* c, int l0, int l1) {
    return h264dec_cavlc_mb_b16x8_frame(c, l0, l1);
  }
  static int32_t b8x16(h264_mb_ctx* c, int l0, int l1) {
    return h264dec_cavlc_mb_b8x16_frame(c, l0, l1);
  }
  static int32_t b8x8(h264_mb_ctx* c) { return h264dec_cavlc_mb_b8x8_frame(c); }
  static void direct(h264_mb_ctx* c) { h264dec_cavlc_direct_frame(c); }
};
template <>
struct readers<true> {
  static int32_t i4x4(h264_mb_ctx* c) { return h264dec_cavlc_mb_i4x4_field(c); }
  static int32_t i8x8(h264_mb_ctx* c) { return h264dec_cavlc_mb_i8x8_field(c); }
  static int32_t i16(h264_mb_ctx* c, int u) { return h264dec_cavlc_mb_i16x16_field(c, u); }
  static int32_t p(h264_mb_ctx* c, uint32_t t) {
    switch (t) {
      case 0:
        return h264dec_cavlc_mb_p16x16_field(c);
      case 1:
        return h264dec_cavlc_mb_p16x8_field(c);
      case 2:
        return h264dec_cavlc_mb_p8x16_field(c);
      case 3:
        return h264dec_cavlc_mb_p8x8_field(c);
      default:
        return h264dec_cavlc_mb_p8x8ref0_field(c);
    }
  }
  static int32_t b_direct(h264_mb_ctx* c) { return h264dec_cavlc_mb_b_direct_field(c); }
  static int32_t b16x16(h264_mb_ctx* c, int l) { return h264dec_cavlc_mb_b16x16_field(c, l); }
  static int32_t b16x8(h264_mb_ctx* c, int l0, int l1) {
    return h264dec_cavlc_mb_b16x8_field(c, l0, l1);
  }
  static int32_t b8x16(h264_mb_ctx* c, int l0, int l1) {
    return h264dec_cavlc_mb_b8x16_field(c, l0, l1);
  }
  static int32_t b8x8(h264_mb_ctx* c) { return h264dec_cavlc_mb_b8x8_field(c); }
  static void direct(h264_mb_ctx* c) { h264dec_cavlc_direct_field(c); }
};

// ------------------------------------------------------------ intra types
template <bool Field>
int32_t intra_pcm(h264_mb_ctx* ctx) {
  // I_PCM carries raw samples instead of prediction and residual. It uses its own tail, so intra()
  // returns directly from here without running h264dec_mb_intra_tail.
  h264_mb_record* rec = ctx->mb_rec;
  if (!h264dec_mb_read_pcm_samples(ctx)) return H264_ERR_INVALID_STREAM;
  // There is no mb_qp_delta in I_PCM, so the predicted QP stands.
  rec->qp = rec->qp_pred;
  ctx->mb_cache->flags |= h264_mb_type_word(H264_MB_TYPE_PCM, Field);
  h264dec_mb_clear_masks(rec);
  rec->intra_kind = H264_INTRA_PCM;
  h264dec_mb_pcm_tail(ctx);
  return H264_OK;
}

// The intra types by their I-slice mb_type 0..25 (Table 7-11).
template <bool Field>
int32_t intra(h264_mb_ctx* ctx, uint32_t t) {
  int32_t r;
  if (t == 0) {
    // transform_size_8x8_flag is in the stream only when the picture enables the 8x8 transform;
    // the && keeps the bit unread otherwise.
    const bool t8x8 =
        (ctx->pic_flags & H264_PIC_TRANSFORM_8X8) && h264dec_bits_get(ctx->entropy, 1);
    r = t8x8 ? readers<Field>::i8x8(ctx) : readers<Field>::i4x4(ctx);
  } else if (t <= 24) {
    // mb_type 1..24 becomes u = 0..23, which the reader splits into prediction mode and coded
    // block pattern.
    r = readers<Field>::i16(ctx, static_cast<int>(t) - 1);
  } else {
    return intra_pcm<Field>(ctx);
  }
  // Runs whatever r is; the reader's result is passed on afterwards.
  h264dec_mb_intra_tail(ctx);
  return r;
}

// ------------------------------------------------------------ skipped types
template <int Kind, bool Field>
void skipped(h264_mb_ctx* ctx) {
  // A skipped macroblock has no syntax of its own: P motion comes from the skip predictor and B
  // motion from the direct predictor, before the type word and the tail.
  if (Kind == P)
    h264dec_mv_p_skip(ctx);
  else
    readers<Field>::direct(ctx);
  ctx->mb_cache->flags |= h264_mb_type_word(H264_MB_TYPE_SKIP, Field);
  h264dec_mb_skip_tail(ctx, lists_of(Kind));
}

// mb_skip_run: true when this macroblock is skipped. A run is read when none
// is pending; a run that ends gives the macroblock after it without a new
// read (a coded macroblock follows every run that is not the slice's last).
bool skip(h264_entropy_state* s) {
  // A negative skip_run means that no run is pending. Example with a run of 2: the calls leave 1,
  // then 0 (both skipped), then -1, which reports a coded macroblock; the next call reads again.
  if (s->skip_run < 0) {
    const uint32_t run = h264dec_bits_get_ue(s);  // at most 2^24 - 2
    // skip_run stays negative here, so the macroblock after this coded one reads a run of its own.
    if (!run) return false;
    s->skip_run = static_cast<int32_t>(run);
  }
  return --s->skip_run >= 0;
}

// ------------------------------------------------------------ mb_type
template <int Kind, bool Field>
int32_t coded(h264_mb_ctx* ctx) {
  uint32_t t = h264dec_bits_get_ue(ctx->entropy);
  if (Kind == P) {
    if (t <= 4) {
      const int32_t r = readers<Field>::p(ctx, t);
      h264dec_mb_inter_tail(ctx, 1);
      return r;
    }
    t -= 5;
  } else if (Kind == B) {
    if (t <= 22) {
      // Types 4 to 21 alternate in shape: even values are 16x8, odd values 8x16. The list codes of
      // both partitions come from h264_b_mb_lists.
      int32_t r;
      if (t == 0)
        r = readers<Field>::b_direct(ctx);
      else if (t <= 3)
        r = readers<Field>::b16x16(ctx, h264_b_mb_lists[t][0]);
      else if (t <= 21)
        r = t & 1 ? readers<Field>::b8x16(ctx, h264_b_mb_lists[t][0], h264_b_mb_lists[t][1])
                  : readers<Field>::b16x8(ctx, h264_b_mb_lists[t][0], h264_b_mb_lists[t][1]);
      else
        r = readers<Field>::b8x8(ctx);
      h264dec_mb_inter_tail(ctx, 2);
      return r;
    }
    t -= 23;
  }
  // Also catches values that were too large before the subtraction, since t was above 4 or 22 when
  // it was reduced and cannot have wrapped.
  if (t > 25) return H264_ERR_INVALID_FORMAT;
  const int32_t r = intra<Field>(ctx, t);
  if (Kind != I) h264dec_mb_intra_refs(ctx, lists_of(Kind));
  return r;
}

// more_rbsp_data(): the slice goes on while syntax follows, and in P and B
// slices while skipped macroblocks of a final run remain.
template <int Kind>
int32_t end_test(const h264_entropy_state* s) {
  // After the last coded syntax a final run may still cover several macroblocks. The slice then
  // goes on until skip_run reaches 0, although no data is left.
  if (h264dec_bits_more_rbsp_data(s) > 0) return H264_OK;
  if (Kind != I && s->skip_run > 0) return H264_OK;
  return H264_ERR_NO_MORE_DATA;
}

// ------------------------------------------------------------ frame and field
template <int Kind, bool Field>
int32_t parse_mb(h264_mb_ctx* ctx) {
  h264_mb_cache* c = ctx->mb_cache;
  // Assigned, not ORed, so nothing from the cell's previous use survives. A frame macroblock
  // starts with 1 in even rows and 2 in odd rows; a field macroblock takes the low two bits of
  // pic_flags.
  c->flags = (Field ? ctx->pic_flags & 3 : 1u << (ctx->mb_rec->mb_y & 1)) | kind_bits(Kind);
  // Must precede all parsing: the readers predict modes, motion and coefficient counts from the
  // neighbour data.
  kSetup[Kind][Field](ctx);
  if (Kind != I && skip(ctx->entropy)) {
    skipped<Kind, Field>(ctx);
  } else {
    const int32_t r = coded<Kind, Field>(ctx);
    // A failed macroblock is reported as it is, without testing for the end of the slice.
    if (r < 0) return r;
  }
  return end_test<Kind>(ctx->entropy);
}

// ------------------------------------------------------------ MBAFF pairs
void make_current(h264_mb_ctx* ctx, h264_mb_record* rec, uint32_t start) {
  // Readers find the macroblock only through ctx, so all three pointers must move together when
  // the pair goes from top to bottom.
  ctx->mb_rec = rec;
  ctx->mb_cache = rec->cache;
  ctx->mb_info = rec->info;
  rec->cache->flags = start;
}

template <int Kind>
void mbaff_setup(h264_mb_ctx* ctx, bool bottom, bool field) {
  kMbaffSetup[Kind][bottom][field](ctx);
}

// The field kind must be known by now, because it selects both the neighbour set-up and the family
// of readers.
template <int Kind>
int32_t pair_coded(h264_mb_ctx* ctx, h264_mb_record* rec, bool bottom, bool field) {
  make_current(ctx, rec, (bottom ? H264_MB_START_BOTTOM : H264_MB_START_TOP) | kind_bits(Kind));
  mbaff_setup<Kind>(ctx, bottom, field);
  return field ? coded<Kind, true>(ctx) : coded<Kind, false>(ctx);
}

// Consumes no syntax itself, which is what allows parse_pair to run it for the top macroblock
// after having looked at the bottom's skip state.
template <int Kind>
void pair_skipped(h264_mb_ctx* ctx, h264_mb_record* rec, bool bottom, bool field) {
  make_current(ctx, rec, (bottom ? H264_MB_START_BOTTOM : H264_MB_START_TOP) | kind_bits(Kind));
  mbaff_setup<Kind>(ctx, bottom, field);
  if (field)
    skipped<Kind, true>(ctx);
  else
    skipped<Kind, false>(ctx);
}

// 7.4.4: a pair without mb_field_decoding_flag takes the left pair's kind,
// else the kind of the pair above, else frame.
bool inferred_field(const h264_mb_record* top) {
  // A null slot is an unavailable neighbour. The left pair decides whenever it exists, even if it
  // is a frame pair and the one above is field; with neither, the answer is false.
  h264_mb_cache* const* e = top->nbr_slot;
  const h264_mb_cache* left = e[-1];
  const h264_mb_cache* above = e[-H264_NBR_ROW];
  const h264_mb_cache* from = left ? left : above;
  return from && (from->flags & H264_MB_FIELD);
}

template <int Kind>
int32_t parse_pair(h264_mb_ctx* ctx, h264_mb_record* top, h264_mb_record* bottom) {
  h264_entropy_state* s = ctx->entropy;
  if (Kind == I) {
    const bool field = h264dec_bits_get(s, 1);
    int32_t r = pair_coded<Kind>(ctx, top, false, field);
    if (r < 0) return r;
    // QP prediction follows decoding order, so the bottom can only get its prediction once the
    // top's mb_qp_delta has been applied.
    bottom->qp_pred = top->qp;
    r = pair_coded<Kind>(ctx, bottom, true, field);
    if (r < 0) return r;
    return end_test<Kind>(s);
  }
  // The top macroblock's skip, then (when coded) its kind and syntax; a
  // skipped top waits for the kind the bottom may bring.
  const bool top_skipped = skip(s);
  bool field = false;
  if (!top_skipped) {
    // The flag is sent once per pair, ahead of the first coded macroblock. When the top is coded,
    // the bottom reuses this value whether it is skipped or not.
    field = h264dec_bits_get(s, 1);
    const int32_t r = pair_coded<Kind>(ctx, top, false, field);
    if (r < 0) return r;
  } else {
    // Set already here because the bottom's prediction is taken from it before the top is
    // processed.
    top->qp = top->qp_pred;
  }
  bottom->qp_pred = top->qp;
  // If the top was skipped, its run is still pending or just used up, so this call reads no bits
  // and the field flag is the next syntax.
  const bool bottom_skipped = skip(s);
  if (top_skipped) {
    // With both skipped no flag exists and the kind is inferred. With only the top skipped, the
    // flag sent for the bottom also governs the top, which is why its motion had to wait.
    field = bottom_skipped ? inferred_field(top) : h264dec_bits_get(s, 1);
    pair_skipped<Kind>(ctx, top, false, field);
  }
  if (bottom_skipped) {
    // Without mb_qp_delta the bottom ends with the top's QP.
    bottom->qp = bottom->qp_pred;
    pair_skipped<Kind>(ctx, bottom, true, field);
  } else {
    const int32_t r = pair_coded<Kind>(ctx, bottom, true, field);
    if (r < 0) return r;
  }
  // Tested once per pair: a slice of an MBAFF frame holds whole pairs.
  return end_test<Kind>(s);
}

}  // namespace

int32_t h264dec_cavlc_parse_mb_i_frame(h264_mb_ctx* ctx) {
  return parse_mb<I, false>(ctx);
}
int32_t h264dec_cavlc_parse_mb_p_frame(h264_mb_ctx* ctx) {
  return parse_mb<P, false>(ctx);
}
int32_t h264dec_cavlc_parse_mb_b_frame(h264_mb_ctx* ctx) {
  return parse_mb<B, false>(ctx);
}
int32_t h264dec_cavlc_parse_mb_i_field(h264_mb_ctx* ctx) {
  return parse_mb<I, true>(ctx);
}
int32_t h264dec_cavlc_parse_mb_p_field(h264_mb_ctx* ctx) {
  return parse_mb<P, true>(ctx);
}
int32_t h264dec_cavlc_parse_mb_b_field(h264_mb_ctx* ctx) {
  return parse_mb<B, true>(ctx);
}
int32_t h264dec_cavlc_parse_mb_pair_i(h264_mb_ctx* ctx, h264_mb_record* top,
                                      h264_mb_record* bottom) {
  return parse_pair<I>(ctx, top, bottom);
}
int32_t h264dec_cavlc_parse_mb_pair_p(h264_mb_ctx* ctx, h264_mb_record* top,
                                      h264_mb_record* bottom) {
  return parse_pair<P>(ctx, top, bottom);
}
int32_t h264dec_cavlc_parse_mb_pair_b(h264_mb_ctx* ctx, h264_mb_record* top,
                                      h264_mb_record* bottom) {
  return parse_pair<B>(ctx, top, bottom);
}
