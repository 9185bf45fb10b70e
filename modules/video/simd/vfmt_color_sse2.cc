// SSE2 colour kernels: the bottom-up layouts with the SSE2 formula (its
// arithmetic differs from the reference tables by design, see vfmt_color.h),
// the top-down layouts with the reference tables' arithmetic.
#include <mutex>

#include "modules/video/simd/vfmt_color_simd.h"

alignas(16) int16_t sse2_bgr2yuv_factor[7][8];
alignas(16) int16_t sse2_yuv2bgr_factor[5][8];

namespace {

void fill_factors() {
  auto set = [](int16_t* v, int lo, int hi) {
    for (int i = 0; i < 4; ++i)
      v[i] = static_cast<int16_t>(lo), v[i + 4] = static_cast<int16_t>(hi);
  };
  set(sse2_bgr2yuv_factor[0], 29, 29);     // B to Y
  set(sse2_bgr2yuv_factor[1], 150, 150);   // G to Y
  set(sse2_bgr2yuv_factor[2], 77, 77);     // R to Y
  set(sse2_bgr2yuv_factor[3], 128, -21);   // B to U, B to V
  set(sse2_bgr2yuv_factor[4], -85, -107);  // G to U, G to V
  set(sse2_bgr2yuv_factor[5], -43, 128);   // R to U, R to V
  set(sse2_bgr2yuv_factor[6], 128, 128);   // chroma offset
  set(sse2_yuv2bgr_factor[0], 128, 128);   // chroma offset
  set(sse2_yuv2bgr_factor[1], 113, 0);     // U to B, V to B
  set(sse2_yuv2bgr_factor[2], -22, -46);   // U to G, V to G
  set(sse2_yuv2bgr_factor[3], 0, 90);      // U to R, V to R
  set(sse2_yuv2bgr_factor[4], -1, -1);     // alpha bytes of 32-bit output
}

}  // namespace

void vfmt_init_sse2_factors() {
  static std::once_flag once;
  std::call_once(once, fill_factors);
}

void sse2_vfmt_bgr2yuv_bgr32_up(const vfmt_frame* in, const vfmt_frame* out) {
  formula_to_yuv<Px::kBgr32>(in, out);
}
void sse2_vfmt_bgr2yuv_bgr24_up(const vfmt_frame* in, const vfmt_frame* out) {
  formula_to_yuv<Px::kBgr24>(in, out);
}
void sse2_vfmt_bgr2yuv_rgb565_up(const vfmt_frame* in, const vfmt_frame* out) {
  formula_to_yuv<Px::kRgb565>(in, out);
}
void sse2_vfmt_yuv2bgr_bgr32_up(const vfmt_frame* in, const vfmt_frame* out) {
  formula_to_rgb<Px::kBgr32>(in, out);
}
void sse2_vfmt_yuv2bgr_bgr24_up(const vfmt_frame* in, const vfmt_frame* out) {
  formula_to_rgb<Px::kBgr24>(in, out);
}
void sse2_vfmt_yuv2bgr_rgb565_up(const vfmt_frame* in, const vfmt_frame* out) {
  formula_to_rgb<Px::kRgb565>(in, out);
}
void sse2_vfmt_bgr2yuv_rgb32(const vfmt_frame* in, const vfmt_frame* out) {
  table_to_yuv<Px::kRgb32>(in, out);
}
void sse2_vfmt_bgr2yuv_rgb24(const vfmt_frame* in, const vfmt_frame* out) {
  table_to_yuv<Px::kRgb24>(in, out);
}
void sse2_vfmt_bgr2yuv_rgb565(const vfmt_frame* in, const vfmt_frame* out) {
  table_to_yuv<Px::kRgb565>(in, out);
}
void sse2_vfmt_yuv2bgr_rgb32(const vfmt_frame* in, const vfmt_frame* out) {
  table_to_rgb<Px::kRgb32>(in, out);
}
void sse2_vfmt_yuv2bgr_rgb24(const vfmt_frame* in, const vfmt_frame* out) {
  table_to_rgb<Px::kRgb24>(in, out);
}
void sse2_vfmt_yuv2bgr_rgb565(const vfmt_frame* in, const vfmt_frame* out) {
  table_to_rgb<Px::kRgb565>(in, out);
}
