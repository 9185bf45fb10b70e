// Motion search, SSE2 leaves: the sixteen strip kernels of
// h264_qpel_filter_funcs, each held against a scalar model of its own
// formula (the h16 plane keeps b1 + 16), and the three averages, held
// against mc_avg_w16/w8/w4. Strip kernels see every strip count, 1..32 rows,
// random samples, rows of 0 and 255 and the six-tap extremes; the centre
// kernels also every combination of -2,534 and 10,726 over their six rows
// and random values of their domain. Sources and destinations are allocated
// alone at the size a kernel may touch (so the sanitizer run proves the
// reads), destinations with 0x99 around the rows and strips written.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "codec/dsp/mc.h"
#include "codec/me/simd/qpel_sse2.h"
#include "platform/platform.h"
#include "tools/checkasm/check_me.h"
#include "tools/checkasm/codec.h"

namespace {

using checkasm::rnd;
using checkasm::rnd_range;

const checkasm_me_leaves* g_leaves = nullptr;

constexpr int kMin16 = -2534, kMax16 = 10726;  // h16 values: b1 + 16

int tap6(int a, int b, int c, int d, int e, int f) {
  return a - 5 * b + 20 * c + 20 * d - 5 * e + f;
}
uint8_t clip(int v) {
  return static_cast<uint8_t>(std::clamp(v, 0, 255));
}

// Scalar models of the kernels' formulas, over N strips.
template <int Kind, int N>
void strip_model(const void* src, void* dst, int rows) {
  constexpr int cols = 8 * N;
  for (int r = 0; r < rows; r++)
    for (int x = 0; x < cols; x++) {
      if constexpr (Kind == 0) {  // vertical: byte rows from y - 2
        const uint8_t* p = static_cast<const uint8_t*>(src) + 32 * r + x;
        static_cast<uint8_t*>(dst)[32 * r + x] =
            clip((tap6(p[0], p[32], p[64], p[96], p[128], p[160]) + 16) >> 5);
      } else if constexpr (Kind == 1) {  // horizontal: bytes from x - 2, kept + 16
        const uint8_t* p = static_cast<const uint8_t*>(src) + 32 * r + x;
        static_cast<int16_t*>(dst)[32 * r + x] =
            static_cast<int16_t>(tap6(p[0], p[1], p[2], p[3], p[4], p[5]) + 16);
      } else if constexpr (Kind == 2) {  // centre: (A - 5B + 20C) >> 10 of biased rows
        const int16_t* p = static_cast<const int16_t*>(src) + 32 * r + x;
        const int A = p[0] + p[160], B = p[32] + p[128], C = p[64] + p[96];
        static_cast<uint8_t*>(dst)[32 * r + x] = clip((A - 5 * B + 20 * C) >> 10);
      } else {  // pack: h16 >> 5
        const int16_t* p = static_cast<const int16_t*>(src) + 32 * r + x;
        static_cast<uint8_t*>(dst)[32 * r + x] = clip(p[0] >> 5);
      }
    }
}

template <int K, int N>
constexpr h264_qpel_strip_fn* model_of() {
  return strip_model<K, N>;
}
h264_qpel_strip_fn* const kModels[16] = {
    model_of<0, 1>(), model_of<0, 2>(), model_of<0, 3>(), model_of<0, 4>(),
    model_of<1, 1>(), model_of<1, 2>(), model_of<1, 3>(), model_of<1, 4>(),
    model_of<2, 1>(), model_of<2, 2>(), model_of<2, 3>(), model_of<2, 4>(),
    model_of<3, 1>(), model_of<3, 2>(), model_of<3, 3>(), model_of<3, 4>(),
};
constexpr const char* kKindNames[4] = {"filter_v", "filter_h16", "filter_hv", "pack16"};

// Source patterns.
enum source : int { kRandomSamples, kRowsOfExtremes, kTapMax, kTapMin, kCombos, kRandomDomain };

// One call of a strip kernel and its model on fresh buffers: `rows` rows,
// strips from column x. Returns false after a failure.
bool strip_call(h264_qpel_strip_fn* fn, h264_qpel_strip_fn* model, int kind, int n, int x, int rows,
                int pattern, int combo_base) {
  // What the kernel may read: vertical and centre rows + 5 rows, the others
  // `rows` rows; the horizontal one also two columns before and three after
  // each strip, so its rows sit between a window's pads (16 bytes before the
  // first, 32 after the last).
  const bool bytes_in = kind <= 1, wide_rows = kind == 0 || kind == 2;
  const int src_rows = wide_rows ? rows + 5 : rows;
  const int row_bytes = bytes_in ? 32 : 64;
  const size_t before = kind == 1 ? 16 : 0, after = kind == 1 ? 32 : 0;
  const size_t src_size = before + static_cast<size_t>(src_rows) * row_bytes + after;
  std::unique_ptr<uint8_t[]> src(new uint8_t[src_size]);
  checkasm::fill_random_bytes(src.get(), src_size);
  uint8_t* s8 = src.get() + before;
  auto* s16 = reinterpret_cast<int16_t*>(src.get());
  for (int r = 0; r < src_rows; r++)
    for (int c = 0; c < 32; c++) {
      // The filter axis runs down the rows (vertical, centre) or along them.
      const int t = wide_rows ? r : c + 2 - x;
      int v;
      switch (pattern) {
        case kRowsOfExtremes:
          v = r & 1 ? 0 : 255;
          break;
        case kTapMax:  // 255, 0, 255, 255, 0, 255 around every output
          v = (t % 3 + 3) % 3 == 1 ? 0 : 255;
          break;
        case kTapMin:
          v = (t % 3 + 3) % 3 == 1 ? 255 : 0;
          break;
        default:
          v = rnd() & 255;
          break;
      }
      if (bytes_in) {
        s8[r * 32 + c] = static_cast<uint8_t>(v);
        continue;
      }
      int h;
      if (pattern == kCombos)
        h = ((combo_base + c - x) >> (r % 6)) & 1 ? kMax16 : kMin16;
      else if (pattern == kRandomDomain || pattern == kRandomSamples)
        h = rnd_range(kMin16, kMax16);
      else
        h = v == 255 ? kMax16 : kMin16;
      s16[r * 32 + c] = static_cast<int16_t>(h);
    }
  const int out_bytes = kind == 1 ? 64 : 32;
  const size_t dst_size = static_cast<size_t>(rows) * out_bytes;
  checkasm::guarded_buf d0(out_bytes, rows, out_bytes), d1(out_bytes, rows, out_bytes);
  d0.fill_canary();
  d1.fill_canary();
  const int elem = kind == 1 ? 2 : 1;
  const void* sp = bytes_in ? static_cast<const void*>(s8 + x - (kind == 1 ? 2 : 0))
                            : static_cast<const void*>(s16 + x);
  model(sp, d0.data() + x * elem, rows);
  fn(sp, d1.data() + x * elem, rows);
  for (size_t i = 0; i < dst_size; i++) {
    const int col = static_cast<int>(i % out_bytes) / elem;
    const bool written = col >= x && col < x + 8 * n;
    if (!written && d1.data()[i] != checkasm::kCanary)
      return checkasm::fail("wrote row %zu, column %d outside its strips (x %d, %d rows)",
                            i / out_bytes, col, x, rows);
  }
  const bool same =
      kind == 1 ? checkasm::compare_2d("h16", reinterpret_cast<int16_t*>(d0.data()) + x, 32,
                                       reinterpret_cast<int16_t*>(d1.data()) + x, 32, 8 * n, rows)
                : checkasm::compare_2d("plane", d0.data() + x, 32, d1.data() + x, 32, 8 * n, rows);
  if (!same || !d1.canaries_ok("destination"))
    return checkasm::fail("x %d, %d rows, pattern %d", x, rows, pattern);
  return true;
}

void check_strips(const checkasm_me_leaves& leaves) {
  for (int kind = 0; kind < 4; kind++)
    for (int n = 1; n <= 4; n++) {
      h264_qpel_strip_fn* fn = leaves.strips[kind * 4 + n - 1];
      auto* model = checkasm::check_func_model(fn, kModels[kind * 4 + n - 1], "sse2_qpel_%s_s%d",
                                               kKindNames[kind], n);
      if (!model) continue;
      bool ok = true;
      for (int rows = 1; rows <= 32 && ok; rows++) {
        const int x = 8 * rnd_range(0, 4 - n);
        const int patterns[4] = {kRandomSamples, kRowsOfExtremes, kTapMax, kTapMin};
        for (int p : patterns) ok = ok && strip_call(fn, model, kind, n, x, rows, p, 0);
        if (kind == 2) ok = ok && strip_call(fn, model, kind, n, x, rows, kRandomDomain, 0);
      }
      // Every combination of the two extremes over the six rows, one per column.
      if (kind == 2)
        for (int base = 0; base < 64 && ok; base += 8 * n)
          ok = strip_call(fn, model, kind, n, 8 * (4 - n), 1, kCombos, base) &&
               strip_call(fn, model, kind, n, 0, 6, kCombos, base);
      if (ok) {
        // Timing on a window's planes.
        alignas(16) static uint8_t full[16 + 32 * 32 + 32];
        alignas(16) static int16_t h16[38][32];
        alignas(16) static uint8_t out[32 * 32 * 2];
        checkasm::fill_random_bytes(full, sizeof full);
        for (auto& row : h16)
          for (int16_t& v : row) v = static_cast<int16_t>(rnd_range(kMin16, kMax16));
        const void* src = kind <= 1 ? static_cast<const void*>(full + 16 + 64 + 8)
                                    : static_cast<const void*>(&h16[2][0]);
        checkasm::bench(model, fn, src, static_cast<void*>(out), 16);
      }
    }
  checkasm::report("me_strips");
}

using avg_fn = void(const uint8_t*, const uint8_t*, uint8_t*, int);

void check_averages(const checkasm_me_leaves& leaves) {
  static avg_fn* const refs[3] = {mc_avg_w16, mc_avg_w8, mc_avg_w4};
  static const int widths[3] = {16, 8, 4};
  for (int k = 0; k < 3; k++) {
    auto* model =
        checkasm::check_func_model(leaves.avg[k], refs[k], "sse2_qpel_avg_w%d", widths[k]);
    if (!model) continue;
    const int w = widths[k];
    struct pair {
      int a, b, want;  // -1: random
    };
    static const pair pairs[] = {
        {-1, -1, -1}, {0, 1, 1}, {255, 0, 128}, {255, 255, 255}, {1, 0, 1}};
    for (int rows : {4, 8, 16})
      for (const pair& pr : pairs) {
        // Blocks that end their allocation: the last row holds w bytes.
        const size_t n = static_cast<size_t>(32) * (rows - 1) + w;
        std::unique_ptr<uint8_t[]> a(new uint8_t[n]), b(new uint8_t[n]);
        checkasm::fill_random_bytes(a.get(), n);
        checkasm::fill_random_bytes(b.get(), n);
        if (pr.a >= 0)
          for (int r = 0; r < rows; r++) {
            memset(a.get() + 32 * r, pr.a, w);
            memset(b.get() + 32 * r, pr.b, w);
          }
        checkasm::guarded_buf d0(w, rows, 32), d1(w, rows, 32);
        d0.fill_canary();
        d1.fill_canary();
        model(a.get(), b.get(), d0.data(), rows);
        leaves.avg[k](a.get(), b.get(), d1.data(), rows);
        if (!checkasm::compare_2d("average", d0.data(), 32, d1.data(), 32, w, rows) ||
            !d1.canaries_ok("average")) {
          checkasm::fail("%d rows, operands %d and %d", rows, pr.a, pr.b);
          break;
        }
        if (pr.want >= 0 && d1.data()[0] != pr.want) {
          checkasm::fail("(%d + %d + 1) >> 1 gave %d", pr.a, pr.b, d1.data()[0]);
          break;
        }
      }
    alignas(16) static uint8_t a[16 * 32], b[16 * 32], d[16 * 32];
    checkasm::bench(model, leaves.avg[k], static_cast<const uint8_t*>(a),
                    static_cast<const uint8_t*>(b), static_cast<uint8_t*>(d), 16);
  }
  checkasm::report("me_averages");
}

}  // namespace

checkasm_me_leaves checkasm_me_library_leaves() {
  checkasm_me_leaves l;
  for (int i = 0; i < 16; i++) l.strips[i] = h264_qpel_filter_funcs[i];
  l.avg[0] = sse2_qpel_avg_w16;
  l.avg[1] = sse2_qpel_avg_w8;
  l.avg[2] = sse2_qpel_avg_w4;
  return l;
}

void checkasm_me_set_leaves(const checkasm_me_leaves* leaves) {
  g_leaves = leaves;
}

// The SSE2 leaves exist only above the reference level.
CHECKASM_FAMILY(me_leaves) {
  if (!(checkasm::cpu_flags() & VELA_CPU_SSE2)) return;
  const checkasm_me_leaves leaves = g_leaves ? *g_leaves : checkasm_me_library_leaves();
  check_strips(leaves);
  check_averages(leaves);
}
