// SSE2 plane scaler: the builder, which picks the plan of each scaler, and
// the scaling entry (vscale_passes.h).
#include "modules/video/simd/vscale_passes.h"

namespace {

// With phase 0 at every inner position the weights are (0, 64, 0, 0) and
// both roundings give the base sample itself: the pass only picks samples.
bool phase0_only(const int16_t (*w)[4], int n) {
  for (int i = 1; i < n - 1; ++i)
    if (w[i][1] != 64) return false;
  return true;
}

// A pick pass is a permutation that keeps nearly every index in place: it
// can ride on the other pass when every index it moves takes one that stays.
bool picks_foldable(const int32_t* pos, int n) {
  for (int i = 0; i < n; ++i) {
    const int k = picked(pos, i, n);
    if (k != i && (k > i || picked(pos, k, n) != k)) return false;
  }
  return true;
}

// The columns of an exact 2x horizontal upscale that pair up, k in [lo, hi):
// the longest run of bases k = (i - 1) / 2 with phase 4 on odd and 12 on even
// columns. False when fewer than eight pairs do.
bool double_pairs(const vscale_plane_scaler* s, int* lo, int* hi) {
  const int dw = s->dst_width;
  auto fits = [&](int k) {
    const int i = 2 * k + 1;
    return i + 1 < dw - 1 && s->x_pos[i] == k && s->x_pos[i + 1] == k &&
           std::memcmp(s->x_weights[i], vscale_filter_weights[4], sizeof s->x_weights[i]) == 0 &&
           std::memcmp(s->x_weights[i + 1], vscale_filter_weights[12], sizeof s->x_weights[i]) == 0;
  };
  int best = 0, best_lo = 0;
  for (int k = 0; 2 * k + 2 < dw - 1;) {
    if (!fits(k)) {
      ++k;
      continue;
    }
    int e = k;
    while (2 * e + 2 < dw - 1 && fits(e)) ++e;
    if (e - k > best) best = e - k, best_lo = k;
    k = e;
  }
  *lo = best_lo;
  *hi = best_lo + best;
  return best >= 8;
}

void widen_weights(const int16_t (*w)[4], int n, __m128i* out) {
  for (int i = 0; i < n; ++i) {
    out[3 * i] = _mm_set1_epi16(w[i][0]);
    out[3 * i + 1] = _mm_set1_epi16(w[i][1]);
    out[3 * i + 2] = _mm_set1_epi16(w[i][2]);
  }
}

}  // namespace

vscale_plane_scaler* sse2_vscale_plane_build(vscale_alloc_fn alloc, void* user, int sw, int sh,
                                             int dw, int dh, int src_stride, int dst_stride) {
  // The eight-sample blocks need eight samples in every direction.
  if (sw < 8 || sh < 8 || dw < 8 || dh < 8) return nullptr;
  vscale_plane_scaler* s =
      vscale_plane_build(alloc, user, sw, sh, dw, dh, src_stride, dst_stride, true);
  if (!s) return nullptr;
  widen_weights(s->x_weights, dw, static_cast<__m128i*>(s->x_weights8));
  widen_weights(s->y_weights, dh, static_cast<__m128i*>(s->y_weights8));
  s->h_pick = phase0_only(s->x_weights, dw);
  s->v_pick = phase0_only(s->y_weights, dh);
  const int unit = s->h_first ? s->inter_stride : s->first_stride;
  for (int j = 0; j < dh; ++j) s->y_row[j] = s->y_pos[j] / unit;
  const bool h_fold = s->h_pick && picks_foldable(s->x_pos, dw);
  const bool v_fold = s->v_pick && picks_foldable(s->y_row, dh);
  int run = 0;
  while (run < dw && picked(s->x_pos, run, dw) == run) ++run;
  s->pick_run = run;
  if (h_fold && v_fold) {
    s->fused = s->x_factor <= 2 && s->y_factor <= 2 ? VSCALE_HALF : VSCALE_PICKS;
  } else if (s->x_factor == 1 && s->y_factor == 1 && dw == 2 * sw && dh == 2 * sh && s->h_first &&
             double_pairs(s, &s->pair_lo, &s->pair_hi)) {
    s->fused = VSCALE_DOUBLE;
  } else if (v_fold) {
    s->fused = VSCALE_ROW_PICKS;
  } else if (h_fold) {
    s->fused = VSCALE_COLUMN_PICKS;
  }
  return s;
}

void sse2_vscale_plane_scale(vscale_plane_scaler* s, const uint8_t* src, uint8_t* dst) {
  scale_plane(s, src, dst);
}
