// SSSE3 colour kernels, the same bytes as the SSE2 ones: byte shuffles for
// 24- and 32-bit pixels, multiply-adds for the SSE2 formula's colour sums and
// the rounding multiply-high for the table terms. The RGB565 kernels and the
// 32-bit stores gain nothing from SSSE3; the SSE2 versions serve there.
#include "modules/video/simd/vfmt_color_simd.h"

void ssse3_vfmt_bgr2yuv_bgr32_up(const vfmt_frame* in, const vfmt_frame* out) {
  formula_to_yuv<Px::kBgr32>(in, out);
}
void ssse3_vfmt_bgr2yuv_bgr24_up(const vfmt_frame* in, const vfmt_frame* out) {
  formula_to_yuv<Px::kBgr24>(in, out);
}
void ssse3_vfmt_yuv2bgr_bgr24_up(const vfmt_frame* in, const vfmt_frame* out) {
  formula_to_rgb<Px::kBgr24>(in, out);
}
void ssse3_vfmt_bgr2yuv_rgb32(const vfmt_frame* in, const vfmt_frame* out) {
  table_to_yuv<Px::kRgb32>(in, out);
}
void ssse3_vfmt_bgr2yuv_rgb24(const vfmt_frame* in, const vfmt_frame* out) {
  table_to_yuv<Px::kRgb24>(in, out);
}
void ssse3_vfmt_yuv2bgr_rgb24(const vfmt_frame* in, const vfmt_frame* out) {
  table_to_rgb<Px::kRgb24>(in, out);
}
