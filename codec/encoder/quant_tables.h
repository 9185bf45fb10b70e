// Forward quantisation rows of the encoder, built once at module start.
//
// Both tables use one 8-entry layout: the first two rows of a 4x4 block in
// raster order, positions (0,0) (0,1) (0,2) (0,3) (1,0) (1,1) (1,2) (1,3),
// whose factor classes are m0 m1 m0 m1 / m1 m2 m1 m2 (m0 both coordinates
// even, m1 one odd, m2 both odd); rows 2 and 3 of a block repeat rows 0-1.
#pragma once

#include <cstdint>

// Forward factors by QP % 6: m0, m1, m2.
extern const uint16_t h264enc_mf_table[6][3];

// Row QP % 6: [m0, m1, m0, m1, m1, m2, m1, m2].
alignas(16) extern int16_t h264enc_quant_multipliers[6][8];

// Row QP (0-51): the intra half (rounding 10922) then the inter half (5461).
// Entry t is the largest coefficient magnitude that still quantises to level
// 0 at that position: level = (|c| m + (f << QP / 6)) >> (15 + QP / 6) is
// nonzero exactly when |c| > t.
alignas(16) extern int16_t h264enc_quant_thresholds[52][16];

// Fills both tables, once per process; later calls leave them as they are.
void h264enc_quant_tables_init();
