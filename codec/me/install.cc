/*
 * Registers the motion-search functions in two passes, the portable set first so that each slot is
 * filled on any CPU, then the SSE2 set for the same slots.
 */
#include "codec/me/me.h"
#include "codec/me/simd/qpel_sse2.h"
#include "platform/platform.h"

void h264_me_install(h264_dsp_table* t, uint32_t flags, h264_dsp_version* v) {
  constexpr h264_dsp_version C = H264_DSP_REF;
  h264_dsp_filler f(t, v);
  f.put_all(t->me_interp, h264_me_interp_c, C);
  f.put(&t->me_zero, me_zero_16x16_c, C);
  f.put_all(t->me_try,
            {me_try_16x16_c, me_try_8x8_sub_c, me_try_16x8_c, me_try_8x16_c, me_try_8x8_c,
             me_try_8x4_c, me_try_4x8_c, me_try_4x4_c},
            C);
  if (!(flags & VELA_CPU_SSE2)) return;
  constexpr h264_dsp_version S2 = H264_DSP_SSE2;
  f.put_all(t->me_interp, h264_me_interp_sse2, S2);
  f.put(&t->me_zero, sse2_me_zero_16x16, S2);
  // Keep this in the portable list's shape order: a slot's position selects its block shape.
  f.put_all(t->me_try,
            {sse2_me_try_16x16, sse2_me_try_8x8_sub, sse2_me_try_16x8, sse2_me_try_8x16,
             sse2_me_try_8x8, sse2_me_try_8x4, sse2_me_try_4x8, sse2_me_try_4x4},
            S2);
}
