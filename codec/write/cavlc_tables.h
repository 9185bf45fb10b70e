// The CAVLC residual writers' code tables, built at compile time from the
// code words of codec/core/cavlc_tables.h in the layouts the block writers
// index. Masks are significance masks, bit 15 - p for scan position p.
//
// Level states 0..7 stand for suffixLength: state 1 is suffixLength 0,
// state 0 suffixLength 1 at the start of a block with TotalCoeff above 10 and
// TrailingOnes below 3, states 2..7 suffixLength 1..6.
#pragma once

#include <array>
#include <cstdint>

// nC 0..16 to its coeff_token class; chroma DC (nC -1) is class 4.
extern const std::array<uint8_t, 17> h264enc_cavlc_nc_class;
// coeff_token of TotalCoeff 0 by class: code << 8 | length.
extern const std::array<uint16_t, 5> h264enc_cavlc_empty_codes;
// coeff_token of TotalCoeff 1..16 at (class 16 + TotalCoeff) 4 + TrailingOnes:
// code << 8 | length. The TotalCoeff-16 row of a class lies where the
// TotalCoeff-0 row of the next would; class 4 fills rows 1..4.
constexpr int H264ENC_CAVLC_TOKEN_CODES = (4 * 16 + 5) * 4;
extern const std::array<uint16_t, H264ENC_CAVLC_TOKEN_CODES> h264enc_cavlc_token_codes;
// Set positions as nibbles, the highest first: pos_lo by the mask's low byte
// (positions 15..8), pos_hi by its high byte (positions 7..0).
extern const std::array<uint32_t, 256> h264enc_cavlc_pos_lo;
extern const std::array<uint32_t, 256> h264enc_cavlc_pos_hi;
// By (mask & 0x7F) 16 + TotalCoeff (0..15; 2048 for TotalCoeff 16): bits 0-2
// the carry (lowest set position among 9..15 minus 9, 7 for none), bits 3-7
// a code length (0..24), bits 8-31 total_zeros and the run_before codes of
// the coefficients at positions 9..15 but the lowest.
constexpr int H264ENC_CAVLC_RUN_HEAD = 128 * 16 + 1;
extern const std::array<uint32_t, H264ENC_CAVLC_RUN_HEAD> h264enc_cavlc_run_head;
// By carry 512 + (mask >> 7): bits 0-7 four times the set positions among
// 7..0, bits 8-15 a code length (0..13), bits 16-31 the rest of the
// total_zeros and run_before sequence (carry 7: total_zeros too).
extern const std::array<uint32_t, 8 * 512> h264enc_cavlc_run_tail;
// By the 4-bit chroma DC mask (bit i for c[i]): bits 0-7 TotalCoeff, bits
// 8-15 the set positions as 2-bit fields, the highest first, bits 16-23 a
// code length, bits 24-31 total_zeros (Table 9-9) and the run_before codes.
extern const std::array<uint32_t, 16> h264enc_cavlc_chroma_dc_runs;
// By levelCode (0..255) 8 + state: bits 0-3 the next state, bits 4-11
// level_prefix + 1, bits 12-15 the suffix length, bits 16-31 level_suffix.
extern const std::array<uint32_t, 256 * 8> h264enc_cavlc_level_codes;
