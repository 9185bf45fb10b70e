// What the macroblock parsers call of the front end: the neighbour set-up
// that fills a macroblock's h264_mb_cache before it is parsed, and the
// motion-vector, intra-mode and direct-mode derivations that turn parsed
// syntax into modes, references and vectors.
//
// Every routine takes the worker's context with mb_rec, mb_cache and mb_info
// set; the cache and the side record start zeroed, and a zero reference or
// vector is never stored (a zero cell means "reference 0" or "no motion"
// only because of that). Units of the cache and the side record: reference
// values in field units (2 x refIdx in a frame macroblock, refIdx in a field
// macroblock), 128 for a neighbour that is not available, 130 for a block
// without a reference in that list; vertical vector and difference
// components of field macroblocks in frame units (doubled). Vectors are kept
// exact in 16 bits and never clamped: sums wrap to 16 bits.
#pragma once

#include <cstdint>

struct h264_mb_ctx;
struct h264_mb_record;

// ------------------------------------------------------------ neighbour set-up
// Frame and field pictures (8.3.1.2 / 6.4.11 with the neighbour rows of the
// slice job): copies the flag words and grid edges of A, B, C and D, 128 into
// the edges of unavailable neighbours, and ORs the availability bits into
// flags (which already holds the parity bits). The field forms test the
// picture edges with fld_x and fld_y.
void h264dec_mb_neighbours_frame_i(h264_mb_ctx* ctx);
void h264dec_mb_neighbours_frame_p(h264_mb_ctx* ctx);
void h264dec_mb_neighbours_frame_b(h264_mb_ctx* ctx);
void h264dec_mb_neighbours_field_i(h264_mb_ctx* ctx);
void h264dec_mb_neighbours_field_p(h264_mb_ctx* ctx);
void h264dec_mb_neighbours_field_b(h264_mb_ctx* ctx);

// MBAFF frames, per macroblock of a pair once its kind is known: each cell
// from the macroblock and row that 6.4.12.2 (Table 6-4) names, converted into
// the current macroblock's units; the P and B forms also place the D
// neighbours of the lower 8x4 halves of blocks 0 and 2 and of the lower 16x8
// partition in cells 11, 23 and 29 when the left pair is of the other kind
// (mbaff_subst).
void h264dec_mbaff_neighbours_i_top_frame(h264_mb_ctx* ctx);
void h264dec_mbaff_neighbours_i_top_field(h264_mb_ctx* ctx);
void h264dec_mbaff_neighbours_i_bottom_frame(h264_mb_ctx* ctx);
void h264dec_mbaff_neighbours_i_bottom_field(h264_mb_ctx* ctx);
void h264dec_mbaff_neighbours_p_top_frame(h264_mb_ctx* ctx);
void h264dec_mbaff_neighbours_p_top_field(h264_mb_ctx* ctx);
void h264dec_mbaff_neighbours_p_bottom_frame(h264_mb_ctx* ctx);
void h264dec_mbaff_neighbours_p_bottom_field(h264_mb_ctx* ctx);
void h264dec_mbaff_neighbours_b_top_frame(h264_mb_ctx* ctx);
void h264dec_mbaff_neighbours_b_top_field(h264_mb_ctx* ctx);
void h264dec_mbaff_neighbours_b_bottom_frame(h264_mb_ctx* ctx);
void h264dec_mbaff_neighbours_b_bottom_field(h264_mb_ctx* ctx);

// CABAC pairs, before the field decoding flag is known. For the top record:
// flags_a, flags_b and the macroblock's own flags (whose 0x100 bit is then
// the inferred mb_field_decoding_flag, 7.4.4). For the bottom record after a
// skipped top macroblock: flags_a and, for an inferred field pair, flags_b.
void h264dec_mbaff_pair_flags(h264_mb_record* top);
void h264dec_mbaff_pair_flags_skip(h264_mb_record* bottom);

// ------------------------------------------------------------ motion vectors
// 8.4.1.3 for one partition (the sub-macroblock forms: all parts of 8x8
// block blk in order) and list: prediction from the cache, plus the
// difference at the partition's last 4x4 cell of mvd_grid, stored into
// mv_grid and the side record's vectors (8x8-grouped block order).
void h264dec_mvpred_l0_16x16(h264_mb_ctx* ctx);
void h264dec_mvpred_l0_16x8_top(h264_mb_ctx* ctx);
void h264dec_mvpred_l0_16x8_bottom(h264_mb_ctx* ctx);
void h264dec_mvpred_l0_8x16_left(h264_mb_ctx* ctx);
void h264dec_mvpred_l0_8x16_right(h264_mb_ctx* ctx);
void h264dec_mvpred_l0_8x8(h264_mb_ctx* ctx, int blk);
void h264dec_mvpred_l0_8x4(h264_mb_ctx* ctx, int blk);
void h264dec_mvpred_l0_4x8(h264_mb_ctx* ctx, int blk);
void h264dec_mvpred_l0_4x4(h264_mb_ctx* ctx, int blk);
void h264dec_mvpred_l1_16x16(h264_mb_ctx* ctx);
void h264dec_mvpred_l1_16x8_top(h264_mb_ctx* ctx);
void h264dec_mvpred_l1_16x8_bottom(h264_mb_ctx* ctx);
void h264dec_mvpred_l1_8x16_left(h264_mb_ctx* ctx);
void h264dec_mvpred_l1_8x16_right(h264_mb_ctx* ctx);
void h264dec_mvpred_l1_8x8(h264_mb_ctx* ctx, int blk);
void h264dec_mvpred_l1_8x4(h264_mb_ctx* ctx, int blk);
void h264dec_mvpred_l1_4x8(h264_mb_ctx* ctx, int blk);
void h264dec_mvpred_l1_4x4(h264_mb_ctx* ctx, int blk);
// P_Skip (8.4.1.1): clears the record's partition bytes and stores the
// list-0 vector of the whole macroblock.
void h264dec_mv_p_skip(h264_mb_ctx* ctx);

// ------------------------------------------------------------ intra modes
// Intra4x4PredMode (8.3.1.1) of the 16 blocks, Intra8x8PredMode (8.3.2.1) of
// the four blocks, from the record's prev_flag and rem_mode into mode_grid.
void h264dec_intra_modes_4x4(h264_mb_ctx* ctx);
void h264dec_intra_modes_8x8(h264_mb_ctx* ctx);

// ------------------------------------------------------------ direct
// 8.4.1.2 for B_Skip and B_Direct_16x16 (whole macroblock) and for the 8x8
// blocks of a B_8x8 whose sub_type is 0 (sub8x8): references and vectors of
// both lists into the cache and the side record, and the record's part and
// pred_flags bytes of those blocks. The frame forms serve frame macroblocks
// with direct_8x8_inference_flag 1, the 4x4 forms frame macroblocks without
// it, the field forms every field macroblock. The co-located data and the
// DistScaleFactors come from the reference table of the set's view of the
// macroblock's kind (MBAFF: 1 + parity for field macroblocks).
void h264dec_direct_spatial_frame(h264_mb_ctx* ctx);
void h264dec_direct_spatial_field(h264_mb_ctx* ctx);
void h264dec_direct_spatial_4x4(h264_mb_ctx* ctx);
void h264dec_direct_spatial_sub8x8_frame(h264_mb_ctx* ctx);
void h264dec_direct_spatial_sub8x8_field(h264_mb_ctx* ctx);
void h264dec_direct_spatial_sub8x8_4x4(h264_mb_ctx* ctx);
void h264dec_direct_temporal_frame(h264_mb_ctx* ctx);
void h264dec_direct_temporal_field(h264_mb_ctx* ctx);
void h264dec_direct_temporal_4x4(h264_mb_ctx* ctx);
void h264dec_direct_temporal_sub8x8_frame(h264_mb_ctx* ctx);
void h264dec_direct_temporal_sub8x8_field(h264_mb_ctx* ctx);
void h264dec_direct_temporal_sub8x8_4x4(h264_mb_ctx* ctx);

// Empties the worker's temporal-direct cache (h264_mb_ctx::direct_cache).
// Task 1 calls it when a worker takes a slice: a cached scaling belongs to
// one reference table, and tables are pooled and reused by later slices.
void h264dec_direct_cache_clear(h264_mb_ctx* ctx);
