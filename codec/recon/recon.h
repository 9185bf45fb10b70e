// Decoder macroblock reconstruction: residual decoding into the record, intra
// prediction and reconstruction, and inter prediction (codec/recon/mc_part.h)
// with its reconstruction, one macroblock per call.
//
// Every routine takes the worker's context with mb_rec and mb_cache set and
// returns nothing. The slice loop orders them: a macroblock's residual
// routines finish before its inter or intra routines, and every sample an
// intra prediction reads is reconstructed and not yet deblocked. Frame
// macroblocks sit at (mb_x, mb_y), field macroblocks at (fld_x, fld_y) of
// the context's plane view, which the caller sets (field pictures: the
// field's rows; MBAFF field pairs: the pair's field rows, switched with
// ref_table).
#pragma once

#include <array>
#include <cstdint>

struct h264_mb_ctx;

// ------------------------------------------------------------ residual
// Dequantises and inverse-transforms the coded luma blocks in place into
// coef_y; adds the macroblock's QP to qp_sum, coded or not. With
// qpprime_y_zero_transform_bypass_flag at QP 0 the residual is the levels
// themselves (8.5.12 with TransformBypassModeFlag), accumulated along the
// prediction direction where 8.5.15 says so.
void h264dec_residual_luma(h264_mb_ctx* ctx);
// The same for the chroma blocks into coef_c, at QPc of Table 8-15.
void h264dec_residual_chroma(h264_mb_ctx* ctx);

// ------------------------------------------------------------ intra
void h264dec_recon_intra_luma(h264_mb_ctx* ctx);
void h264dec_recon_intra_chroma(h264_mb_ctx* ctx);
void h264dec_recon_intra_luma_field(h264_mb_ctx* ctx);
void h264dec_recon_intra_chroma_field(h264_mb_ctx* ctx);

// ------------------------------------------------------------ inter
// Motion compensation of every partition from the context's ref_table (P
// one-reference routines: from ctx->ref), then prediction plus residual into
// the picture, or the prediction alone when the record codes no block of the
// plane (an inter record's images may then be stale).
void h264dec_recon_inter_p_ref0_luma(h264_mb_ctx* ctx);
void h264dec_recon_inter_p_ref0_chroma(h264_mb_ctx* ctx);
void h264dec_recon_inter_p_refidx_luma(h264_mb_ctx* ctx);
void h264dec_recon_inter_p_refidx_chroma(h264_mb_ctx* ctx);
void h264dec_recon_inter_p_weighted_luma(h264_mb_ctx* ctx);
void h264dec_recon_inter_p_weighted_chroma(h264_mb_ctx* ctx);
void h264dec_recon_inter_b_ref0_luma(h264_mb_ctx* ctx);
void h264dec_recon_inter_b_ref0_chroma(h264_mb_ctx* ctx);
void h264dec_recon_inter_b_refidx_luma(h264_mb_ctx* ctx);
void h264dec_recon_inter_b_refidx_chroma(h264_mb_ctx* ctx);
void h264dec_recon_inter_b_weighted_luma(h264_mb_ctx* ctx);
void h264dec_recon_inter_b_weighted_chroma(h264_mb_ctx* ctx);
void h264dec_recon_inter_field_p_ref0_luma(h264_mb_ctx* ctx);
void h264dec_recon_inter_field_p_ref0_chroma(h264_mb_ctx* ctx);
void h264dec_recon_inter_field_p_refidx_luma(h264_mb_ctx* ctx);
void h264dec_recon_inter_field_p_refidx_chroma(h264_mb_ctx* ctx);
void h264dec_recon_inter_field_p_weighted_luma(h264_mb_ctx* ctx);
void h264dec_recon_inter_field_p_weighted_chroma(h264_mb_ctx* ctx);
void h264dec_recon_inter_field_b_ref0_luma(h264_mb_ctx* ctx);
void h264dec_recon_inter_field_b_ref0_chroma(h264_mb_ctx* ctx);
void h264dec_recon_inter_field_b_refidx_luma(h264_mb_ctx* ctx);
void h264dec_recon_inter_field_b_refidx_chroma(h264_mb_ctx* ctx);
void h264dec_recon_inter_field_b_weighted_luma(h264_mb_ctx* ctx);
void h264dec_recon_inter_field_b_weighted_chroma(h264_mb_ctx* ctx);

// ------------------------------------------------------------ block availability
// blk_avail of each 4x4 (8x8) block in decoding order for every value of
// intra_avail (bit 0 left rows 0-7, 1 top, 2 top-right, 3 top-left, 4 left
// rows 8-15): bit 0 left, 1 top, 2 top-right, 3 top-left. A neighbouring
// sample is available when it lies in an earlier block of the macroblock,
// or in a neighbouring macroblock whose bit is set; never to the right of
// the macroblock or in a later block.
namespace h264_recon_detail {
// Decoding index of the 4x4 block holding sample (x, y) of the macroblock.
constexpr int blk4x4_index(int x, int y) {
  return 8 * (y >> 3) + 4 * (x >> 3) + 2 * ((y >> 2) & 1) + ((x >> 2) & 1);
}
// Whether sample (x, y), relative to the macroblock, is available to the
// block of size n at (bx, by); `order` is the block's decoding index in
// units of n x n blocks.
constexpr bool sample_avail(int avail, int n, int order, int x, int y) {
  if (x >= 16) return y < 0 && (avail & 4);
  if (y < 0) return x < 0 ? (avail & 8) : (avail & 2);
  if (x < 0) return avail & (y < 8 ? 1 : 16);
  const int idx = blk4x4_index(x, y);
  return (n == 4 ? idx : idx >> 2) < order;
}
template <int N, int Count>
constexpr std::array<std::array<uint8_t, Count>, 32> blk_avail_table() {
  std::array<std::array<uint8_t, Count>, 32> t{};
  for (int a = 0; a < 32; a++)
    for (int i = 0; i < Count; i++) {
      const int bx = N == 4 ? 4 * (i & 1) + 8 * ((i >> 2) & 1) : 8 * (i & 1);
      const int by = N == 4 ? 4 * ((i >> 1) & 1) + 8 * (i >> 3) : 8 * (i >> 1);
      t[a][i] = static_cast<uint8_t>((sample_avail(a, N, i, bx - 1, by) ? 1 : 0) |
                                     (sample_avail(a, N, i, bx, by - 1) ? 2 : 0) |
                                     (sample_avail(a, N, i, bx + N, by - 1) ? 4 : 0) |
                                     (sample_avail(a, N, i, bx - 1, by - 1) ? 8 : 0));
    }
  return t;
}
}  // namespace h264_recon_detail

inline constexpr std::array<std::array<uint8_t, 16>, 32> h264_blk4x4_avail =
    h264_recon_detail::blk_avail_table<4, 16>();
inline constexpr std::array<std::array<uint8_t, 4>, 32> h264_blk8x8_avail =
    h264_recon_detail::blk_avail_table<8, 4>();
