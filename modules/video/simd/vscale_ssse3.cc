// SSSE3 plane scaler: the SSE2 passes with the row filters summing byte
// pairs by multiply-adds, the same values; scalers come from the SSE2 builder.
#include "modules/video/simd/vscale_passes.h"

void ssse3_vscale_plane_scale(vscale_plane_scaler* s, const uint8_t* src, uint8_t* dst) {
  scale_plane(s, src, dst);
}
