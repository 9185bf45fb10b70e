// Process-wide read-only CABAC tables shared by both engines and the context
// initialisation. The engine tables are indexed by the context state byte
// s = 2 * pStateIdx + valMPS.
#pragma once

#include <array>
#include <cstdint>

// Row s is row pStateIdx of rangeTabLPS (Table 9-44), by qCodIRangeIdx.
extern const std::array<std::array<uint8_t, 4>, 128> h264_cabac_range_lps;
// State byte after an LPS: transIdxLPS, with valMPS switched in pStateIdx 0.
extern const std::array<uint8_t, 128> h264_cabac_next_lps;
// State byte after an MPS: transIdxMPS, valMPS kept.
extern const std::array<uint8_t, 128> h264_cabac_next_mps;
// 8 - floor(log2 x) for x in 1..255: the left shift that brings x to
// 256..510. Entry 0 is 9 and never used.
extern const std::array<uint8_t, 256> h264_cabac_renorm_shift;

// (m, n) per ctxIdx 0..459; columns cabac_init_idc 0, 1, 2, then I and SI
// slices; each pair m then n.
extern const int16_t h264_cabac_mn_table[460][4][2];

// Table 9-43 ctxIdxInc by levelListIdx 0..62 for 8x8 blocks: significance
// in frame and in field coded blocks, and last significance (both).
extern const uint8_t h264_cabac_sig8x8_frame_inc[63];
extern const uint8_t h264_cabac_sig8x8_field_inc[63];
extern const uint8_t h264_cabac_last8x8_inc[63];
