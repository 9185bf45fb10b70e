// The kernel checker: every SIMD version of a kernel runs beside its reference
// on the same inputs, and every output byte is compared.
//
// A kernel family lives in its own file, tools/checkasm/check_<family>.cc, and
// registers one function with CHECKASM_FAMILY. The driver runs that function
// once per CPU level present (reference, SSE2, SSSE3; VELA_CPU_MASK lowers
// what is present), always starting with the reference level. The family
// builds its table for cpu_flags() and asks check_func() about every entry;
// check_func() answers with the reference version when the entry must be
// tested now (a function pointer is tested once under a name, at the lowest
// level that installs it), else nullptr:
//
//   CHECKASM_FAMILY(avg) {
//     h264_dsp_table t;
//     h264_dsp_build(&t, checkasm::cpu_flags(), nullptr);
//     for (int i = 0; i < 8; i++) {
//       if (auto* ref = checkasm::check_func(t.avg[i], "avg_%s", kNames[i])) {
//         for (int pattern = 0; pattern < checkasm::kPatterns; pattern++) {
//           ... fill the inputs of both calls from checkasm::rnd() ...
//           ref(ctx_ref); t.avg[i](ctx_new);
//           if (!checkasm::compare_2d(...)) break;
//         }
//         checkasm::bench(ref, t.avg[i], bench_args...);
//       }
//     }
//     checkasm::report("avg");
//   }
//
// Inputs: rnd() is reseeded for every tested function from the run's seed and
// the function's name, so a failure replays with --seed=S --function=NAME no
// matter what else runs. fill() draws a buffer in one of kPatterns patterns:
// random, all zero, all maximum, alternating extremes (which maximise sums and
// overflow 16-bit intermediates), rows of extremes, and small noise around
// the middle. Fill int16 inputs with the bounds the family's legal domain
// gives; versions may differ outside it.
//
// Outputs: a guarded_buf is filled with 0x99 around its data (and in its row
// padding); canaries_ok() says whether a call wrote outside what it may
// write. compare_2d() compares only the bytes a kernel defines and prints the
// first rows that differ. fail() records a failure of the current function
// with a message; every failure prints the seed and the replay command.
//
// Helpers: tools/checkasm/codec.h has the codec's forms (a pair of work
// contexts with write marks and 0x99 rings, reference pictures with clamping
// row tables and column offsets, check_dsp_func that skips placeholders, and
// the coverage check that fails a real table entry no family tested);
// tools/checkasm/frame.h has the frame-level forms of slots 0-3 (twin frame
// jobs and raw input frames).
//
// Command line: --seed=N (decimal or 0x hex; "random" picks one; the default
// is fixed so that CI runs are reproducible), --function=GLOB (matches the
// names given to check_func; * and ? work), --family=GLOB, --bench (time every
// tested version against the reference after it passed), --list (names only).
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

namespace checkasm {

// ------------------------------------------------------------ registration
using family_fn = void (*)();

struct family_registrar {
  family_registrar(const char* name, family_fn fn, bool final = false);
};

#define CHECKASM_FAMILY(name)                                                                   \
  static void checkasm_family_##name();                                                         \
  static ::checkasm::family_registrar checkasm_registrar_##name(#name, checkasm_family_##name); \
  static void checkasm_family_##name()

// A check that runs after all families of each level (coverage checks). It
// is skipped when --function or --family narrows the run.
#define CHECKASM_FINAL(name)                                           \
  static void checkasm_final_##name();                                 \
  static ::checkasm::family_registrar checkasm_final_registrar_##name( \
      #name, checkasm_final_##name, true);                             \
  static void checkasm_final_##name()

// Runs the checker; returns the process exit code (0 when every check passed).
int run(int argc, char** argv);

// ------------------------------------------------------------ CPU levels
// Flags of the level being run (VELA_CPU_* bits): pass them to table builders.
uint32_t cpu_flags();
// Name of the level being run: "c", "sse2", "ssse3".
const char* cpu_name();

// ------------------------------------------------------------ selection
namespace detail {
using any_fn = void (*)();
any_fn select(any_fn candidate, const char* name, any_fn model);
}  // namespace detail

// Returns the reference version of the function called `name` (printf-style)
// when `candidate` must be tested now, else nullptr. At the reference level
// the candidate is its own reference: it is still run twice and its canaries
// checked, which catches out-of-bounds writes and unstable results.
template <class R, class... A>
inline auto check_func(R (*candidate)(A...), const char* fmt, ...) -> R (*)(A...) {
  char name[128];
  va_list ap;
  va_start(ap, fmt);
  vsnprintf(name, sizeof name, fmt, ap);
  va_end(ap);
  auto sel = detail::select(reinterpret_cast<detail::any_fn>(candidate), name, nullptr);
  return reinterpret_cast<R (*)(A...)>(sel);
}

// The same for a version that differs from the reference by design: it is
// held against `model`, a scalar model of its own formula, instead of the
// reference version. Returns `model` when `candidate` must be tested now.
template <class R, class... A>
inline auto check_func_model(R (*candidate)(A...), R (*model)(A...), const char* fmt, ...)
    -> R (*)(A...) {
  char name[128];
  va_list ap;
  va_start(ap, fmt);
  vsnprintf(name, sizeof name, fmt, ap);
  va_end(ap);
  auto sel = detail::select(reinterpret_cast<detail::any_fn>(candidate), name,
                            reinterpret_cast<detail::any_fn>(model));
  return reinterpret_cast<R (*)(A...)>(sel);
}

// Name of the function being tested (set by the last check_func that
// returned non-null).
const char* current_func();

// Starts a named check that is not a table entry (coverage, table
// invariants), so that fail() and report() can name it.
void begin_check(const char* name);

// True when fn was tested under some name (at this level or below).
bool was_tested(const void* fn);

// Records a failure of the current function; prints the message, the level,
// the seed and the replay command. Returns false, so `return fail(...)` and
// `ok = fail(...)` read naturally.
bool fail(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
// True when the current function has failed already (families may stop early).
bool failed();

// Prints one line for the functions of `group` tested since the last report:
// their count and OK or FAILED. Call it at the end of each family (or group).
void report(const char* group);

// ------------------------------------------------------------ random inputs
// Deterministic generator, reseeded per tested function.
uint32_t rnd();
// Uniform in [lo, hi] (inclusive).
int rnd_range(int lo, int hi);

// Input patterns for fill(); a family loops over all of them.
enum pattern : int {
  kRandom = 0,     // uniform over [lo, hi]
  kZero,           // all lo (or 0 when 0 lies in [lo, hi])
  kMax,            // all hi
  kAlternate,      // lo, hi, lo, hi, ...: the worst case for sums and filters
  kRowsAlternate,  // rows of hi and rows of lo
  kNearMid,        // small noise around the middle of [lo, hi]
  kPatterns
};
const char* pattern_name(int pattern);

// Fills n bytes laid out as rows of `width` values `stride` apart (pass
// width = stride = n for flat buffers) in the given pattern.
void fill_u8(uint8_t* p, ptrdiff_t stride, int width, int height, int pattern, int lo = 0,
             int hi = 255);
void fill_s16(int16_t* p, ptrdiff_t stride, int width, int height, int pattern, int lo, int hi);
// Random bytes over a whole area (scratch, contexts).
void fill_random_bytes(void* p, size_t n);

// ------------------------------------------------------------ guarded buffers
constexpr uint8_t kCanary = 0x99;

// A 2-D byte area of `height` rows of `stride` bytes, 64-byte aligned, with
// `margin` bytes of 0x99 before and after it. Bytes of each row past `width`
// are canaries too. The data starts on a 64-byte boundary.
class guarded_buf {
 public:
  guarded_buf(int width, int height, ptrdiff_t stride, size_t margin = 256);
  guarded_buf(const guarded_buf&) = delete;
  guarded_buf& operator=(const guarded_buf&) = delete;

  uint8_t* data() { return data_; }
  const uint8_t* data() const { return data_; }
  uint8_t* row(int y) { return data_ + y * stride_; }
  ptrdiff_t stride() const { return stride_; }
  int width() const { return width_; }
  int height() const { return height_; }
  size_t bytes() const { return static_cast<size_t>(stride_) * height_; }

  // Every byte, margins included, to 0x99.
  void fill_canary();
  // Copies data and canaries from another buffer of the same shape.
  void copy_from(const guarded_buf& other);
  // True when every byte outside [0, width + pad_right) x [0, height) of the
  // data area and every margin byte is still 0x99; reports a failure naming
  // `what` otherwise.
  bool canaries_ok(const char* what, int pad_right = 0) const;

 private:
  std::vector<uint8_t> storage_;
  uint8_t* data_;
  int width_, height_;
  ptrdiff_t stride_;
  size_t margin_;
};

// Compares w x h elements of two 2-D areas (strides in elements); on a
// mismatch records a failure naming `what`, prints the first differing rows
// of both and returns false.
bool compare_2d(const char* what, const uint8_t* ref, ptrdiff_t ref_stride, const uint8_t* got,
                ptrdiff_t got_stride, int w, int h);
bool compare_2d(const char* what, const int16_t* ref, ptrdiff_t ref_stride, const int16_t* got,
                ptrdiff_t got_stride, int w, int h);
// Compares two values (results of cost kernels and the like).
bool compare_int(const char* what, long long ref, long long got);
// Compares n bytes; a mismatch names the first differing offset.
bool compare_bytes(const char* what, const void* ref, const void* got, size_t n);

// ------------------------------------------------------------ benchmarks
bool bench_enabled();
namespace detail {
void bench_record(const char* version, double ns_ref, double ns_new, const char* label = nullptr);
double now_ns();
}  // namespace detail

// With --bench, after the current function passed: times `ref` and `cand`
// on the same arguments and prints ns per call and the speed-up, the line
// tagged with `label` when it is not null (one function timed in several
// states). Kernels that work in place are fine: only their time is measured.
template <class R, class... A, class... B>
inline void bench_as(const char* label, R (*ref)(A...), R (*cand)(A...), B&&... args) {
  if (!bench_enabled() || failed()) return;
  auto time = [&](R (*fn)(A...)) {
    int n = 64;
    for (;;) {
      double t0 = detail::now_ns();
      for (int i = 0; i < n; i++) fn(args...);
      double t = detail::now_ns() - t0;
      if (t > 2e6 || n >= (1 << 22)) return t / n;
      n *= 4;
    }
  };
  double a = time(ref), b = time(cand);
  detail::bench_record(cpu_name(), a, b, label);
}

template <class R, class... A, class... B>
inline void bench(R (*ref)(A...), R (*cand)(A...), B&&... args) {
  bench_as(nullptr, ref, cand, args...);
}

}  // namespace checkasm
