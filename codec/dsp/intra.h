// Intra prediction of one block from the reconstructed, not yet deblocked
// samples around it (H.264 clause 8.3), for slots 6-32 of the kernel table.
// Neighbours are read through the context's row tables: sample (x, y) is
// rows[y] + x. Availability: mb_avail (16x16 and chroma) bit 0 left (chroma
// DC: its upper half), bit 1 top, bit 4 lower half of the chroma left column;
// blk_avail (8x8 and 4x4) bit 0 left, 1 top, 2 top-right, 3 top-left. The
// caller calls a mode only when the samples it needs are available; DC and
// the top-right substitutes handle the partial cases.
#pragma once

#include "codec/dsp/dsp.h"

h264_intra_pred_fn intra16x16_v_c, intra16x16_h, intra16x16_dc, intra16x16_plane;
h264_intra_pred_fn intra8x8_v, intra8x8_h, intra8x8_dc, intra8x8_ddl, intra8x8_ddr, intra8x8_vr,
    intra8x8_hd, intra8x8_vl, intra8x8_hu;
h264_intra_pred_fn intra4x4_v, intra4x4_h, intra4x4_dc, intra4x4_ddl, intra4x4_ddr, intra4x4_vr,
    intra4x4_hd, intra4x4_vl, intra4x4_hu;
// All nine 4x4 predictions into scratch (12 rows of 32 bytes), mode m at the
// 4x4 block m of the 8x8-grouped order; missing neighbours are substituted
// (left, top and top-left by 128, top-right by the sample above column 3).
h264_intra_pred_fn intra4x4_all;
h264_intra_pred_fn intra_chroma_dc, intra_chroma_h, intra_chroma_v, intra_chroma_plane;

h264_intra_pred_fn sse2_intra16x16_v;
