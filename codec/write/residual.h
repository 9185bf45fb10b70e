// The residual() writers of both entropy modes (H.264 7.3.5.3): block writers
// that code one block from the work context's block descriptor, and drivers
// that walk a macroblock's blocks in the standard's order with their
// coded_block_flag contexts (CABAC) or nC (CAVLC).
//
// Inputs: the levels, pattern words and coded-block masks of ctx->mb_rec, and
// ctx->mb_cache with its neighbour cells and flag words filled in; output:
// the bit writer (and, in CABAC, the arithmetic coder) of ctx->entropy, the
// macroblock's own count or coded_block_flag cells, and its DC flag bits.
// Pattern words hold the significance mask in bits 15 - s for scan position
// s, TotalCoeff in the high half; chroma DC masks hold bit i for c[i]. The
// writers trust the record and check no space: the bit writer's
// write_overflow flag tells the slice loop that a macroblock did not fit.
//
// The frame drivers serve frame macroblocks; each *_field twin differs only
// in its scans and CABAC block kinds.
#pragma once

#include <array>
#include <cstdint>

#include "codec/dsp/quant.h"

struct h264_mb_ctx;
struct h264_entropy_state;

// ------------------------------------------------------------ scans
// Entries index a block's levels: 16u + v in the 16-wide level images for
// horizontal frequency u and vertical frequency v, 4u + v in the DC array.
namespace h264enc_scan_detail {
constexpr std::array<uint8_t, 16> widen(const uint8_t (&scan)[16]) {
  std::array<uint8_t, 16> w{};
  for (int i = 0; i < 16; ++i) w[i] = static_cast<uint8_t>((scan[i] >> 2) * 16 + (scan[i] & 3));
  return w;
}
}  // namespace h264enc_scan_detail
inline constexpr std::array<uint8_t, 16> h264enc_scan_4x4_frame =
    h264enc_scan_detail::widen(h264_scan4x4_frame);
inline constexpr std::array<uint8_t, 16> h264enc_scan_4x4_field =
    h264enc_scan_detail::widen(h264_scan4x4_field);
inline constexpr const uint8_t* h264enc_scan_dc_frame = h264_scan4x4_frame;
inline constexpr const uint8_t* h264enc_scan_dc_field = h264_scan4x4_field;

// ------------------------------------------------------------ CABAC
// First ctxIdx of significant_coeff_flag, last_significant_coeff_flag and
// coeff_abs_level_minus1 (Table 9-34 ctxIdxOffset + Table 9-40
// ctxBlockCatOffset) for block kind 2 ctxBlockCat + field.
extern const int16_t h264enc_cabac_block_kinds[12][3];

// The block writers code the significance map and levels of the block the
// descriptor ctx->cabac_block names (its mask is not empty); the drivers
// write coded_block_flag and call them.
void h264enc_cabac_write_block(h264_mb_ctx* ctx);     // 16 levels
void h264enc_cabac_write_block_ac(h264_mb_ctx* ctx);  // scan positions 1..15
void h264enc_cabac_write_chroma_dc(h264_mb_ctx* ctx);

void h264enc_cabac_write_i16x16_luma_frame(h264_mb_ctx* ctx);
void h264enc_cabac_write_luma4x4_intra_frame(h264_mb_ctx* ctx);
void h264enc_cabac_write_luma4x4_inter_frame(h264_mb_ctx* ctx);
// Callers call the chroma drivers only when the chroma coded_block_pattern
// is not 0.
void h264enc_cabac_write_chroma_intra_frame(h264_mb_ctx* ctx);
void h264enc_cabac_write_chroma_inter_frame(h264_mb_ctx* ctx);
void h264enc_cabac_write_i16x16_luma_field(h264_mb_ctx* ctx);
void h264enc_cabac_write_luma4x4_intra_field(h264_mb_ctx* ctx);
void h264enc_cabac_write_luma4x4_inter_field(h264_mb_ctx* ctx);
void h264enc_cabac_write_chroma_intra_field(h264_mb_ctx* ctx);
void h264enc_cabac_write_chroma_inter_field(h264_mb_ctx* ctx);

// ------------------------------------------------------------ CAVLC
// residual_block_cavlc of the block ctx->cavlc_block names: TotalCoeff 1..16
// (…_ac: 1..15, scan positions 1..15; chroma DC: mask not 0, nC -1).
void h264enc_cavlc_write_block(h264_mb_ctx* ctx);
void h264enc_cavlc_write_block_ac(h264_mb_ctx* ctx);
void h264enc_cavlc_write_chroma_dc(h264_mb_ctx* ctx);
// coeff_token of TotalCoeff 0 at the descriptor's nC.
void h264enc_cavlc_write_empty_block(h264_mb_ctx* ctx);
// One level_prefix / level_suffix pair of levelCode (0..65535) in level
// state 0..7 (cavlc_tables.h); returns the next state.
int h264enc_cavlc_write_level(h264_entropy_state* s, uint32_t level_code, int state);

// Callers call the chroma drivers only when the chroma coded_block_pattern
// is not 0.
void h264enc_cavlc_write_i16x16_luma_frame(h264_mb_ctx* ctx);
void h264enc_cavlc_write_luma4x4_frame(h264_mb_ctx* ctx);
void h264enc_cavlc_write_chroma_frame(h264_mb_ctx* ctx);
void h264enc_cavlc_write_i16x16_luma_field(h264_mb_ctx* ctx);
void h264enc_cavlc_write_luma4x4_field(h264_mb_ctx* ctx);
void h264enc_cavlc_write_chroma_field(h264_mb_ctx* ctx);
