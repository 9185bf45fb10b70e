// Plane scaler sizes and strides from the first bytes, samples from the rest.
// Both versions run on a source that ends at its last sample and into a
// destination fenced by sentinels; their results may differ only as far as
// their roundings of the halvings and of the two filter passes allow. The
// SSSE3 entry must give the SSE2 bytes.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "modules/video/vscale_plane.h"
#include "platform/platform.h"

namespace {

void* fuzz_alloc(void*, size_t size) {
  void* p = std::aligned_alloc(64, (size + 63) & ~size_t{63});
  if (p) std::memset(p, 0, size);
  return p;
}

int pick(const uint8_t*& p, const uint8_t* end, int lo, int hi) {
  int v = 0;
  for (int i = 0; i < 2; ++i) v = v * 256 + (p < end ? *p++ : 0);
  return lo + v % (hi - lo + 1);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const uint8_t* p = data;
  const uint8_t* end = data + size;
  // Small sizes keep runs fast; large factors come from the 8..1024 range.
  const int sw = pick(p, end, 8, 1024), sh = pick(p, end, 8, 512);
  int dw = pick(p, end, 8, 1024), dh = pick(p, end, 8, 512);
  // Often an exact ratio in one or both directions, which run fused.
  const int ratio = pick(p, end, 0, 15);
  if (ratio & 1) dw = ratio & 4 ? 2 * sw : std::max(8, sw / 2);
  if (ratio & 2) dh = ratio & 8 ? 2 * sh : std::max(8, sh / 2);
  const int ss = sw + pick(p, end, 0, 40), ds = dw + 16;
  std::vector<uint8_t> src(static_cast<size_t>(ss) * (sh - 1) + sw);
  for (size_t i = 0; i < src.size(); ++i)
    src[i] = p < end ? p[i % static_cast<size_t>(end - p)] : uint8_t(i * 37);
  std::vector<uint8_t> out[2];
  for (int v = 0; v < 2; ++v) {
    vscale_plane_scaler* s =
        v ? sse2_vscale_plane_build(fuzz_alloc, nullptr, sw, sh, dw, dh, ss, ds)
          : vscale_plane_build_c(fuzz_alloc, nullptr, sw, sh, dw, dh, ss, ds);
    if (!s) std::abort();
    out[v].assign(static_cast<size_t>(ds) * (dh + 2), 0x99);
    (v ? sse2_vscale_plane_scale : vscale_plane_scale)(s, src.data(), out[v].data());
    if (v && (vela_cpu_flags() & VELA_CPU_SSSE3)) {
      // The SSSE3 entry gives the SSE2 bytes.
      std::vector<uint8_t> again(out[v].size(), 0x99);
      ssse3_vscale_plane_scale(s, src.data(), again.data());
      if (again != out[v]) std::abort();
    }
    std::free(s);
  }
  int fx, fy, e, g;
  vscale_decimation(sw, dw, &fx, &e);
  vscale_decimation(sh, dh, &fy, &g);
  int levels = 0;
  for (int f = fx * fy; f > 1; f >>= 1) ++levels;
  // Each halving widens a difference by at most one level; each filter pass
  // by its absolute weight sum (at most 80/64) plus one for the rounding.
  const int bound = (25 * levels + 36 + 15) / 16 + 1;
  for (int y = 0; y < dh + 2; ++y)
    for (int x = 0; x < ds; ++x) {
      const size_t at = static_cast<size_t>(y) * ds + x;
      if (x >= dw || y >= dh) {
        if (out[0][at] != 0x99 || out[1][at] != 0x99) std::abort();
      } else if (std::abs(out[0][at] - out[1][at]) > bound) {
        std::abort();
      }
    }
  return 0;
}
