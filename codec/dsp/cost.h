// Cost metrics of the encoder (slots 319-336): SATD, SAD and activity of the
// source macroblock (16-byte rows) against predictions (32-byte rows).
// Every version returns the full total, also above 65,535. satd_16x16_split
// also stores the quadrant sums in me_cache, satd_16x16_quads in quad_cost
// and quad_costs; satd_intra4x4_all writes its nine costs to i4x4_cost and
// returns 0.
#pragma once

#include "codec/dsp/dsp.h"

h264_cost_fn satd_16x16_split_c, satd_16x16_c, satd_16x8_c, satd_8x16_c, satd_8x8_c,
    satd_chroma_8x8_c, satd_16x16_quads_c, satd_intra4x4_all_c;
h264_cost_fn sad_16x16_c, sad_8x8_c, activity_16x16_c;

h264_cost_fn sse2_satd_16x16_split, sse2_satd_16x16, sse2_satd_16x8, sse2_satd_8x16, sse2_satd_8x8,
    sse2_satd_chroma_8x8, sse2_satd_16x16_quads, sse2_satd_intra4x4_all;
h264_cost_fn sse2_sad_16x16, sse2_sad_8x8, sse2_activity_16x16;

h264_cost_fn ssse3_satd_16x16_split, ssse3_satd_16x16, ssse3_satd_16x8, ssse3_satd_8x16,
    ssse3_satd_8x8, ssse3_satd_chroma_8x8, ssse3_satd_16x16_quads, ssse3_satd_intra4x4_all;
