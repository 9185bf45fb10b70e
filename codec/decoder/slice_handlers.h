// The decoder's slice-kind handlers. Task 0 folds every choice about a slice
// into one index (mode + 3 kind + 27 entropy + 54 field + 108 mbaff), and
// the handler at that index passes a fixed set of routines to one slice
// loop, so that no per-macroblock code tests the slice's properties.
//
// The routines each term selects stand in the small tables below: the row
// parse driver by entropy coding, structure and slice type, the inter
// adaptors by structure, slice type and variant, and so on. A routine is
// bound into every handler that uses it by its cell here. The handler
// template takes its two loops as a parameter, so a test can run each
// handler against recording loops.
#pragma once

#include <array>
#include <cstdint>

#include "codec/core/stages.h"
#include "codec/decoder/slice_loop.h"
#include "codec/recon/dblock_rows.h"

// Terms of the slice-kind index.
struct h264dec_slice_terms {
  int mode;     // 0 in loop (idc 0), 1 not in loop, 2 in loop (idc 2)
  int kind;     // 0 I; 1 P, 2 B with one reference; 4, 5 with indices; 7, 8 weighted
  int entropy;  // 1 CABAC
  int field;    // 1 field picture
  int mbaff;    // 1 MBAFF frame
  constexpr int type() const { return kind % 3; }     // 0 I (also kinds 3, 6), 1 P, 2 B
  constexpr int variant() const { return kind / 3; }  // 0 ref0, 1 refidx, 2 weighted
  constexpr int structure() const { return mbaff ? 2 : field; }
};

constexpr h264dec_slice_terms h264dec_slice_terms_of(int index) {
  return {index % 3, index / 3 % 9, index / 27 % 2, index / 54 % 2, index / 108};
}

// What a handler passes to its loop: seven routines, and for the modes that
// deblock inside task 1 three more (null otherwise).
struct h264dec_slice_routines {
  h264dec_row_parse_fn parse;
  h264_row_fn resid_luma, resid_chroma;
  h264_row_fn inter_luma, inter_chroma;
  h264_row_fn intra_luma, intra_chroma;
  h264_row_fn bs, dblock_luma, dblock_chroma;
};

namespace h264dec_handlers {

constexpr h264_row_fn kNoop = static_cast<h264_row_fn>(h264_noop);

// [entropy][structure][type I, P, B]
constexpr h264dec_row_parse_fn kParse[2][3][3] = {
    {{h264dec_row_parse_cavlc_frame_i, h264dec_row_parse_cavlc_frame_p,
      h264dec_row_parse_cavlc_frame_b},
     {h264dec_row_parse_cavlc_field_i, h264dec_row_parse_cavlc_field_p,
      h264dec_row_parse_cavlc_field_b},
     {h264dec_row_parse_cavlc_mbaff_i, h264dec_row_parse_cavlc_mbaff_p,
      h264dec_row_parse_cavlc_mbaff_b}},
    {{h264dec_row_parse_cabac_frame_i, h264dec_row_parse_cabac_frame_p,
      h264dec_row_parse_cabac_frame_b},
     {h264dec_row_parse_cabac_field_i, h264dec_row_parse_cabac_field_p,
      h264dec_row_parse_cabac_field_b},
     {h264dec_row_parse_cabac_mbaff_i, h264dec_row_parse_cabac_mbaff_p,
      h264dec_row_parse_cabac_mbaff_b}},
};

// [structure][luma, chroma]; field pictures use the frame residual adaptors.
constexpr h264_row_fn kResidual[3][2] = {
    {h264dec_row_residual_luma, h264dec_row_residual_chroma},
    {h264dec_row_residual_luma, h264dec_row_residual_chroma},
    {h264dec_row_residual_luma_mbaff, h264dec_row_residual_chroma_mbaff},
};

constexpr h264_row_fn kIntra[3][2] = {
    {h264dec_row_intra_luma, h264dec_row_intra_chroma},
    {h264dec_row_intra_luma_field, h264dec_row_intra_chroma_field},
    {h264dec_row_intra_luma_mbaff, h264dec_row_intra_chroma_mbaff},
};

// [structure][P, B][ref0, refidx, weighted][luma, chroma]
constexpr h264_row_fn kInter[3][2][3][2] = {
    {{{h264dec_row_inter_p_ref0_luma, h264dec_row_inter_p_ref0_chroma},
      {h264dec_row_inter_p_refidx_luma, h264dec_row_inter_p_refidx_chroma},
      {h264dec_row_inter_p_weighted_luma, h264dec_row_inter_p_weighted_chroma}},
     {{h264dec_row_inter_b_ref0_luma, h264dec_row_inter_b_ref0_chroma},
      {h264dec_row_inter_b_refidx_luma, h264dec_row_inter_b_refidx_chroma},
      {h264dec_row_inter_b_weighted_luma, h264dec_row_inter_b_weighted_chroma}}},
    {{{h264dec_row_inter_field_p_ref0_luma, h264dec_row_inter_field_p_ref0_chroma},
      {h264dec_row_inter_field_p_refidx_luma, h264dec_row_inter_field_p_refidx_chroma},
      {h264dec_row_inter_field_p_weighted_luma, h264dec_row_inter_field_p_weighted_chroma}},
     {{h264dec_row_inter_field_b_ref0_luma, h264dec_row_inter_field_b_ref0_chroma},
      {h264dec_row_inter_field_b_refidx_luma, h264dec_row_inter_field_b_refidx_chroma},
      {h264dec_row_inter_field_b_weighted_luma, h264dec_row_inter_field_b_weighted_chroma}}},
    {{{h264dec_row_inter_mbaff_p_ref0_luma, h264dec_row_inter_mbaff_p_ref0_chroma},
      {h264dec_row_inter_mbaff_p_refidx_luma, h264dec_row_inter_mbaff_p_refidx_chroma},
      {h264dec_row_inter_mbaff_p_weighted_luma, h264dec_row_inter_mbaff_p_weighted_chroma}},
     {{h264dec_row_inter_mbaff_b_ref0_luma, h264dec_row_inter_mbaff_b_ref0_chroma},
      {h264dec_row_inter_mbaff_b_refidx_luma, h264dec_row_inter_mbaff_b_refidx_chroma},
      {h264dec_row_inter_mbaff_b_weighted_luma, h264dec_row_inter_mbaff_b_weighted_chroma}}},
};

// [structure][mode 0, mode 2]
constexpr h264_row_fn kBs[3][2] = {
    {h264_dblock_row_bs_frame, h264_dblock_row_bs_frame_idc2},
    {h264_dblock_row_bs_field, h264_dblock_row_bs_field_idc2},
    {h264_dblock_row_bs_mbaff, h264_dblock_row_bs_mbaff_idc2},
};

// [structure][luma, chroma], the same for modes 0 and 2.
constexpr h264_row_fn kFilter[3][2] = {
    {h264_dblock_row_luma_frame, h264_dblock_row_chroma_frame},
    {h264_dblock_row_luma_field, h264_dblock_row_chroma_field},
    {h264_dblock_row_luma_mbaff, h264_dblock_row_chroma_mbaff},
};

constexpr h264dec_slice_routines routines_of(int index) {
  const h264dec_slice_terms t = h264dec_slice_terms_of(index);
  const int s = t.structure();
  h264dec_slice_routines r{};
  r.parse = kParse[t.entropy][s][t.type()];
  r.resid_luma = kResidual[s][0];
  r.resid_chroma = kResidual[s][1];
  r.inter_luma = t.type() ? kInter[s][t.type() - 1][t.variant()][0] : kNoop;
  r.inter_chroma = t.type() ? kInter[s][t.type() - 1][t.variant()][1] : kNoop;
  r.intra_luma = kIntra[s][0];
  r.intra_chroma = kIntra[s][1];
  if (t.mode != 1) {
    r.bs = kBs[s][t.mode / 2];
    r.dblock_luma = kFilter[s][0];
    r.dblock_chroma = kFilter[s][1];
  }
  return r;
}

// The slice loops the production handlers call.
struct loops {
  static constexpr auto plain = h264dec_slice_loop;
  static constexpr auto dblock = h264dec_slice_loop_dblock;
};

}  // namespace h264dec_handlers

// The routines the handler at index passes to its loop.
constexpr h264dec_slice_routines h264dec_slice_routines_of(int index) {
  return h264dec_handlers::routines_of(index);
}

// Entries of kinds 3 and 6 (never produced) hold the I handler of their
// mode, entropy coding and structure.
constexpr int h264dec_slice_handler_index(int index) {
  const int kind = index / 3 % 9;
  return kind % 3 == 0 ? index - 3 * kind : index;
}

// The handler of one index: its one loop call.
template <int Index, class Loops = h264dec_handlers::loops>
void h264dec_slice_handler(h264_slice_job* job, h264_mb_ctx* ctx) {
  constexpr h264dec_slice_routines r = h264dec_slice_routines_of(Index);
  if constexpr (h264dec_slice_terms_of(Index).mode == 1)
    Loops::plain(job, ctx, r.parse, r.resid_luma, r.resid_chroma, r.inter_luma, r.inter_chroma,
                 r.intra_luma, r.intra_chroma);
  else
    Loops::dblock(job, ctx, r.parse, r.resid_luma, r.resid_chroma, r.inter_luma, r.inter_chroma,
                  r.intra_luma, r.intra_chroma, r.bs, r.dblock_luma, r.dblock_chroma);
}

// The 162 entries over 126 handlers, for any loops.
template <class Loops, int... I>
constexpr std::array<h264_slice_handler, sizeof...(I)> h264dec_slice_handler_table(
    std::integer_sequence<int, I...>) {
  return {&h264dec_slice_handler<h264dec_slice_handler_index(I), Loops>...};
}
