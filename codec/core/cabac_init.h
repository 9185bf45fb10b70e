// CABAC context initialisation (clause 9.3.1.1) and the 8x8 significance
// context table.
#pragma once

#include <cstdint>

#include "codec/core/bits.h"

// Fills the 460 context state bytes of s for a slice. intra is non-zero for I
// and SI slices (their own column); otherwise cabac_init_idc (0..2) selects
// the column. qp is SliceQPY, 0..51 (callers guarantee the range).
void h264_cabac_init_contexts(h264_entropy_state* s, int intra, int cabac_init_idc, int qp);

// Context indices of significant_coeff_flag and last_significant_coeff_flag
// of 8x8 blocks, by position in the 8x8 scan: [0] frame coded, [1] field
// coded; each entry {significance ctxIdx, last ctxIdx}. Position 63 holds the
// increment-0 values and is never consulted.
extern int16_t h264_cabac_ctx8x8_table[2][64][2];

// Fills h264_cabac_ctx8x8_table; the same values on every call. Returns 0.
int h264_cabac_build_ctx8x8_table();
