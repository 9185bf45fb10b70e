/*
 * Builds the process-wide kernel table in layers: the reference kernels fill it first, then SSE2
 * and SSSE3 kernels overwrite slots as the CPU flags permit. A slot that a later layer leaves
 * alone keeps the pointer from the layer below, so the installers must run in that order. The
 * whole fill runs behind a once flag, so callers go through vfmt_init_once before they read the
 * table.
 */
#include <mutex>

#include "modules/video/vfmt_color.h"
#include "modules/video/vfmt_kernels.h"
#include "modules/video/vfmt_pack.h"
#include "platform/platform.h"

vfmt_func_table vfmt_convert_funcs;

void vfmt_install_c(vfmt_func_table* t) {
  vfmt_init_color_tables();
  t->copy_plane = vfmt_copy_plane_c;
  // The plane copy has its own signature and field, and this entry stays null so that slot numbers
  // index the array directly: layout 5 to layout 0 is slot 5 - 2 = 3, layout 0 to layout 5 is slot
  // 5 + 11 = 16.
  t->convert[0] = nullptr;
  t->convert[1] = vfmt_nv12_to_yuv420_c;
  t->convert[2] = vfmt_nv21_to_yuv420_c;
  t->convert[3] = vfmt_yuy2_to_yuv420_c;
  t->convert[4] = vfmt_yvyu_to_yuv420_c;
  t->convert[5] = vfmt_uyvy_to_yuv420_c;
  t->convert[6] = vfmt_bgr2yuv_bgr32_up_c;
  t->convert[7] = vfmt_bgr2yuv_bgr24_up_c;
  t->convert[8] = vfmt_bgr2yuv_rgb565_up_c;
  t->convert[9] = vfmt_bgr2yuv_rgb32_c;
  t->convert[10] = vfmt_bgr2yuv_rgb24_c;
  t->convert[11] = vfmt_bgr2yuv_rgb565_c;
  t->convert[12] = vfmt_yuv420_to_i420_c;
  t->convert[13] = vfmt_yuv420_to_yv12_c;
  t->convert[14] = vfmt_yuv420_to_nv12_c;
  t->convert[15] = vfmt_yuv420_to_nv21_c;
  t->convert[16] = vfmt_yuv420_to_yuy2_c;
  t->convert[17] = vfmt_yuv420_to_yvyu_c;
  t->convert[18] = vfmt_yuv420_to_uyvy_c;
  t->convert[19] = vfmt_yuv2bgr_bgr32_up_c;
  t->convert[20] = vfmt_yuv2bgr_bgr24_up_c;
  t->convert[21] = vfmt_yuv2bgr_rgb565_up_c;
  t->convert[22] = vfmt_yuv2bgr_rgb32_c;
  t->convert[23] = vfmt_yuv2bgr_rgb24_c;
  t->convert[24] = vfmt_yuv2bgr_rgb565_c;
  vfmt_install_repack_c(t);
}

void vfmt_install_sse2(vfmt_func_table* t) {
  vfmt_init_sse2_factors();
  t->copy_plane = sse2_vfmt_copy_plane;
  t->convert[1] = sse2_vfmt_nv12_to_yuv420;
  t->convert[2] = sse2_vfmt_nv21_to_yuv420;
  t->convert[3] = sse2_vfmt_yuy2_to_yuv420;
  t->convert[4] = sse2_vfmt_yvyu_to_yuv420;
  t->convert[5] = sse2_vfmt_uyvy_to_yuv420;
  t->convert[6] = sse2_vfmt_bgr2yuv_bgr32_up;
  t->convert[7] = sse2_vfmt_bgr2yuv_bgr24_up;
  t->convert[8] = sse2_vfmt_bgr2yuv_rgb565_up;
  t->convert[9] = sse2_vfmt_bgr2yuv_rgb32;
  t->convert[10] = sse2_vfmt_bgr2yuv_rgb24;
  t->convert[11] = sse2_vfmt_bgr2yuv_rgb565;
  t->convert[12] = sse2_vfmt_yuv420_to_i420;
  t->convert[13] = sse2_vfmt_yuv420_to_yv12;
  t->convert[14] = sse2_vfmt_yuv420_to_nv12;
  t->convert[15] = sse2_vfmt_yuv420_to_nv21;
  t->convert[16] = sse2_vfmt_yuv420_to_yuy2;
  t->convert[17] = sse2_vfmt_yuv420_to_yvyu;
  t->convert[18] = sse2_vfmt_yuv420_to_uyvy;
  t->convert[19] = sse2_vfmt_yuv2bgr_bgr32_up;
  t->convert[20] = sse2_vfmt_yuv2bgr_bgr24_up;
  t->convert[21] = sse2_vfmt_yuv2bgr_rgb565_up;
  vfmt_install_repack_sse2(t);
  t->convert[22] = sse2_vfmt_yuv2bgr_rgb32;
  t->convert[23] = sse2_vfmt_yuv2bgr_rgb24;
  t->convert[24] = sse2_vfmt_yuv2bgr_rgb565;
}

// Where SSSE3 moves bytes or sums faster; each gives the SSE2 version's bytes.
void vfmt_install_ssse3(vfmt_func_table* t) {
  // Only six slots change here; the others, and the whole repack table, stay as the SSE2 layer
  // left them.
  t->convert[6] = ssse3_vfmt_bgr2yuv_bgr32_up;
  t->convert[7] = ssse3_vfmt_bgr2yuv_bgr24_up;
  t->convert[9] = ssse3_vfmt_bgr2yuv_rgb32;
  t->convert[10] = ssse3_vfmt_bgr2yuv_rgb24;
  t->convert[20] = ssse3_vfmt_yuv2bgr_bgr24_up;
  t->convert[23] = ssse3_vfmt_yuv2bgr_rgb24;
}

void vfmt_fill_funcs(vfmt_func_table* t, uint32_t flags) {
  vfmt_install_c(t);
  // Without SSE2 the fill ends here even if the SSSE3 flag is set, because the SSSE3 layer is
  // partial and builds on the SSE2 one.
  if (!(flags & VELA_CPU_SSE2)) return;
  vfmt_install_sse2(t);
  if (!(flags & VELA_CPU_SSSE3)) return;
  vfmt_install_ssse3(t);
}

void vfmt_init_once() {
  static std::once_flag once;
  // Returning from call_once also makes the writes visible to the calling thread, so the table can
  // then be read without a lock.
  std::call_once(once, [] { vfmt_fill_funcs(&vfmt_convert_funcs, vela_cpu_flags()); });
}
