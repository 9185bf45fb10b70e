// The macroblock parsing contract shared by the CABAC and CAVLC parsers:
// the type words, the pieces every type routine ends with, and the rules of
// the record's residual area.
//
// An entry (codec/decoder/mb_services.h) writes the macroblock's start word
// into the cache's flags (parity; 0x4 in MBAFF pairs; H264_MB_LIST1 in B
// slices), runs the neighbour set-up, reads the skip and type syntax and
// calls a type routine. The type routine ORs its type word and its coded-block
// bits into the flags, writes the record, cache and side-record fields of its
// type and ends with one of the tails below. What reconstruction, deblocking
// and later macroblocks may read:
// - flags and the side record: final after the tail;
// - qp: the macroblock's QP (qp_pred when it has no mb_qp_delta); the side
//   record's qp is 0 for I_PCM (its deblocking QP);
// - residual area (sig_* .. coef_c): every macroblock that reads residual
//   clears it first (h264dec_mb_clear_residual) and then writes the coded
//   blocks only, so the images and DC arrays hold zeros outside the coded
//   blocks; an inter macroblock without residual clears only cbf_y and cbf_c
//   (its images are stale and must not be read); I_PCM holds its samples;
// - grids: coef_grid / cb_grid / cr_grid hold CAVLC total_coeff or CABAC
//   coded_block_flag (16 on the edges of I_PCM); mode_grid the intra modes
//   (2 on the edges of Intra 16x16 and I_PCM, inter_intra_mode on those of
//   inter macroblocks); ref_grid 130 in the quadrant cells of intra
//   macroblocks of P and B slices. Zero references, differences and vectors
//   are never written: the zeroed cache holds them.
#pragma once

#include <cstdint>

#include "codec/core/mb_info.h"
#include "codec/core/slice_parts.h"

struct h264_mb_ctx;

// Type words of frame macroblocks; h264_mb_type_word gives the field form.
constexpr uint32_t H264_MB_TYPE_I4X4 = 0x6a80;
constexpr uint32_t H264_MB_TYPE_I8X8 = 0x406a80;
constexpr uint32_t H264_MB_TYPE_I16X16 = 0xfa80;  // with h264_mb_i16_cbp_flags
constexpr uint32_t H264_MB_TYPE_PCM = 0x3f7a80;
constexpr uint32_t H264_MB_TYPE_INTER = 0x7c80;  // P and B 16x16, 16x8, 8x16, 8x8
constexpr uint32_t H264_MB_TYPE_B_DIRECT = 0x3c80;
constexpr uint32_t H264_MB_TYPE_SKIP = 0x3480;  // P_Skip, B_Skip

constexpr uint32_t h264_mb_type_word(uint32_t frame_word, bool field) {
  return field ? (frame_word & ~uint32_t{H264_MB_FRAME}) | H264_MB_FIELD : frame_word;
}

// Coded-block bits of Intra 16x16 by (mb_type - 1) >> 2 of Table 7-11 (I
// slices, mb_type 1..24): chroma 0, 1, 2 with luma 0, then with luma 15.
inline constexpr uint32_t h264_mb_i16_cbp_flags[6] = {0,       0x100000, 0x300000,
                                                      0xf0000, 0x1f0000, 0x3f0000};

// intra_kind of the record.
enum : uint8_t {
  H264_INTRA_4X4 = 0,
  H264_INTRA_8X8 = 1,
  H264_INTRA_16X16 = 2,
  H264_INTRA_PCM = 4,
};

// Start words of the entries: frame macroblocks 1 on even and 2 on odd
// rows, field pictures the parity, MBAFF pairs 5 (top) and 6 (bottom).
constexpr uint32_t H264_MB_START_TOP = H264_MB_PARITY_0 | H264_MB_MBAFF;
constexpr uint32_t H264_MB_START_BOTTOM = H264_MB_PARITY_1 | H264_MB_MBAFF;

// ------------------------------------------------------------ residual area
// Zeroes the residual area of the record: the encoder's words, both masks,
// the three DC arrays and both coefficient images.
void h264dec_mb_clear_residual(h264_mb_record* rec);
// An inter macroblock without residual.
inline void h264dec_mb_clear_masks(h264_mb_record* rec) {
  rec->cbf_y = 0;
  rec->cbf_c = 0;
}

// ------------------------------------------------------------ QP
// qp := (qp_pred + mb_qp_delta + 52) % 52 (7.4.5); mb_qp_delta, taken whole
// as decoded, must lie in -26..25, else H264_ERR_INVALID_FORMAT (qp not
// written).
int32_t h264dec_mb_qp_delta(h264_mb_record* rec, int32_t mb_qp_delta);

// ------------------------------------------------------------ tails
// intra_avail from the neighbours' flag words: bit 0 left (rows 0-7 of the
// left column), 1 top, 2 top-right, 3 top-left, 4 left (rows 8-15). A
// neighbour counts when its word is not 0, and under constrained_intra_pred
// only when it is intra. An MBAFF field macroblock reads rows 0-7 from
// flags_a and rows 8-15 from flags_a2; an MBAFF frame macroblock beside a
// field pair touches both left macroblocks in each half, so both bits need
// both words.
uint8_t h264dec_mb_intra_avail(const h264_mb_cache* c, uint32_t pic_flags);

// Writes v into the right column and the bottom row of mode_grid.
void h264dec_mb_mode_edges(h264_mb_cache* c, int8_t v);

// I_NxN and Intra 16x16: the side record's flags, qp and eight reference
// bytes (130), the record's intra_avail, and for Intra 16x16 (flag 0x8000)
// 2 on the mode-grid edges.
void h264dec_mb_intra_tail(h264_mb_ctx* ctx);

// I_PCM, after the samples and the record's qp, masks and intra_kind: the
// side record's flags and reference bytes, 16 on the edges of the three
// count grids and 2 on those of mode_grid. The side record's qp stays 0.
void h264dec_mb_pcm_tail(h264_mb_ctx* ctx);

// The entries of P and B slices after an intra type (whatever its result):
// 130 into the quadrant cells (4x4 blocks (1,1), (3,1), (1,3), (3,3)) of the
// ref_grid of each of `lists` lists.
void h264dec_mb_intra_refs(h264_mb_ctx* ctx, int lists);

// P and B types (lists 1 in P slices, 2 in B slices), also after a failed
// read: the side record's flags, qp, partition (the record's part[0]) and
// coded_mask (cbf_y bits 0-15); inter_intra_mode on the mode-grid edges; in
// P slices 130 into the side record's list-1 bytes.
void h264dec_mb_inter_tail(h264_mb_ctx* ctx, int lists);

// P_Skip and B_Skip after their motion: qp := qp_pred, both masks 0, then
// the inter tail (coded_mask 0; B_Skip's partition as direct left it).
void h264dec_mb_skip_tail(h264_mb_ctx* ctx, int lists);

// ------------------------------------------------------------ I_PCM samples
// Skips to the byte boundary and reads the 256 luma and 2 x 64 chroma
// samples into coef_y (row r: the first 16 bytes of image row r) and coef_c
// (row r: Cb bytes 0-7, Cr bytes 8-15). false when the reader has passed the
// end of the data after a sample row.
bool h264dec_mb_read_pcm_samples(h264_mb_ctx* ctx);
