/*
 * Runs registered checks once per CPU level the machine has and compares each selected function
 * with a stored reference on reproducible inputs. All steps share one state object: select() or
 * begin_check() makes a function current and reseeds the generator, the fill and compare helpers
 * then work on its behalf, and fail() marks it. It stays current until finish_current() counts it,
 * which happens when another one starts or a report is printed. The reference level has to run
 * first, because select() collects its references there.
 */
#include "tools/checkasm/checkasm.h"

#include <fnmatch.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <utility>

#include "platform/platform.h"

namespace checkasm {
namespace {

struct family {
  const char* name;
  family_fn fn;
  bool final;
};

// Registrars are static objects that may be constructed before main, in no fixed order across
// source files. A function-local static is built on first use, so the list exists whichever
// registrar comes first.
std::vector<family>& families() {
  static std::vector<family> list;
  return list;
}

struct level {
  const char* name;
  uint32_t flags;
};
// The entry with flags 0 must stay first: select() takes references only there, and run() never
// skips it.
constexpr level kLevels[] = {
    {"c", 0},
    {"sse2", VELA_CPU_SSE2},
    {"ssse3", VELA_CPU_SSE2 | VELA_CPU_SSSE3},
};

struct state {
  uint32_t seed = 0;
  std::string func_glob, family_glob;
  bool bench = false, list = false;

  const level* lvl = &kLevels[0];
  const char* family_name = "";
  // Reference version of every name, taken at the reference level.
  std::map<std::string, detail::any_fn> refs;
  // (name, version) pairs tested already.
  std::set<std::pair<std::string, detail::any_fn>> tested;
  // An empty name means no function is open; finish_current() then does nothing.
  std::string cur;
  bool cur_failed = false;
  // Per report group.
  int group_tested = 0, group_failed = 0;
  // Totals.
  int total_tested = 0, total_failed = 0;
  uint64_t rng = 1;
};

state& st() {
  static state s;
  return s;
}

// The seed is mixed into the starting value, so the same seed and name give the same stream
// whatever ran before. Zero is replaced by 1 because the xorshift in rnd() could never leave a
// zero state.
uint64_t hash_name(uint32_t seed, const char* name) {
  uint64_t h = 1469598103934665603ull ^ seed;  // FNV-1a over the name
  for (const char* p = name; *p; ++p) h = (h ^ static_cast<uint8_t>(*p)) * 1099511628211ull;
  return h ? h : 1;
}

// Counts the current function once, however many times fail() was called for it. Clearing the name
// makes a second call harmless.
void finish_current() {
  state& s = st();
  if (s.cur.empty()) return;
  s.group_tested++;
  s.total_tested++;
  if (s.cur_failed) {
    s.group_failed++;
    s.total_failed++;
  }
  s.cur.clear();
  s.cur_failed = false;
}

bool matches(const std::string& glob, const char* name) {
  return glob.empty() || fnmatch(glob.c_str(), name, 0) == 0;
}

// Runs are reproducible by default; --seed=random explores.
constexpr uint32_t kDefaultSeed = 20261226;

// Base 0 lets the prefix choose the radix: 0x10 is 16, and a leading 0 means octal, so 010 is 8.
uint32_t parse_u32(const char* text) {
  return static_cast<uint32_t>(strtoul(text, nullptr, 0));
}

// A kernel that crashes still names itself and the replay command. (Not under
// the sanitizers: their own handlers report better.)
char g_crash_text[512];

// The text was formatted before the kernel ran, so nothing has to be formatted inside the signal
// handler.
[[maybe_unused]] void on_crash(int sig) {
  ssize_t n = write(STDERR_FILENO, g_crash_text, strlen(g_crash_text));
  (void)n;
  // The default action must be back before raise(), or the signal would enter this handler again.
  // The process then still ends with the original signal.
  signal(sig, SIG_DFL);
  raise(sig);
}

constexpr int kCrashSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};
// Indexed in step with kCrashSignals, so each signal gets its own earlier handler back.
[[maybe_unused]] void (*g_previous[std::size(kCrashSignals)])(int);

void install_crash_handlers() {
#ifndef VELA_SANITIZED
  for (size_t i = 0; i < std::size(kCrashSignals); i++)
    g_previous[i] = signal(kCrashSignals[i], on_crash);
#endif
}

void restore_crash_handlers() {
#ifndef VELA_SANITIZED
  for (size_t i = 0; i < std::size(kCrashSignals); i++) signal(kCrashSignals[i], g_previous[i]);
#endif
}

void set_crash_text() {
  state& s = st();
  snprintf(g_crash_text, sizeof g_crash_text,
           "\nCRASH in %s (%s, family %s)\n     replay: checkasm --seed=%" PRIu32
           " --function='%s'\n",
           s.cur.c_str(), s.lvl->name, s.family_name, s.seed, s.cur.c_str());
  // A process killed by a signal does not flush stdio, so results still buffered here would be
  // lost in a crash.
  fflush(stdout);
}

}  // namespace

family_registrar::family_registrar(const char* name, family_fn fn, bool final) {
  families().push_back({name, fn, final});
}

uint32_t cpu_flags() {
  return st().lvl->flags;
}
const char* cpu_name() {
  return st().lvl->name;
}

namespace detail {
// Returns null for a null candidate, a name without reference, a filtered name, a pair tested
// before, and in list mode. Otherwise it makes the name current and returns the version to compare
// with.
any_fn select(any_fn candidate, const char* name, any_fn model) {
  state& s = st();
  if (!candidate) return nullptr;
  // The first candidate seen for a name stays its reference. This must come before the lookup
  // below, which would otherwise report a missing reference.
  if (s.lvl->flags == 0 && !s.refs.count(name)) s.refs[name] = candidate;
  // The model replaces any stored reference and stays in the map, so a later check of the same
  // name without a model is held against it too.
  if (model) s.refs[name] = model;
  auto ref = s.refs.find(name);
  if (ref == s.refs.end()) {
    // A name that appears only above the reference level has no reference.
    finish_current();
    // Made current just long enough for fail() to print the name and finish_current() to count it
    // as tested and failed.
    s.cur = name;
    fail("no reference version at level c");
    finish_current();
    return nullptr;
  }
  if (!matches(s.func_glob, name)) return nullptr;
  // If a name has pointer P at c and still P at sse2, the second insert fails and the entry is
  // skipped; a new pointer Q at ssse3 is tested against P.
  if (!s.tested.insert({name, candidate}).second) return nullptr;
  // Placed after the early returns above: an entry skipped by the filter or as a duplicate leaves
  // the previous function current.
  finish_current();
  if (s.list) {
    printf("  %-40s %s\n", name, s.lvl->name);
    return nullptr;
  }
  s.cur = name;
  s.cur_failed = false;
  // Every version of a name starts from the same generator state, so the sse2 and ssse3 runs begin
  // with the same random draws.
  s.rng = hash_name(s.seed, name);
  set_crash_text();
  return ref->second;
}
}  // namespace detail

// The pointer refers to the shared name string, so it is good only until another function becomes
// current or this one is finished.
const char* current_func() {
  return st().cur.c_str();
}

// Unlike select(), this applies no filter and records no pair, so repeating a name counts as
// another test.
void begin_check(const char* name) {
  state& s = st();
  finish_current();
  s.cur = name;
  s.cur_failed = false;
  s.rng = hash_name(s.seed, name);
  set_crash_text();
}

// The set is ordered by name first, so finding a pointer takes a full scan. Functions left out by
// the --function filter were never inserted and give false.
bool was_tested(const void* fn) {
  for (const auto& t : st().tested)
    if (reinterpret_cast<const void*>(t.second) == fn) return true;
  return false;
}

bool fail(const char* fmt, ...) {
  state& s = st();
  char msg[512];
  va_list ap;
  va_start(ap, fmt);
  vsnprintf(msg, sizeof msg, fmt, ap);
  va_end(ap);
  // The first failure prints the heading and replay command; later ones for the same function add
  // just their message.
  if (!s.cur_failed) {
    printf("FAIL %s (%s, family %s): %s\n", s.cur.c_str(), s.lvl->name, s.family_name, msg);
    printf("     replay: checkasm --seed=%" PRIu32 " --function='%s'\n", s.seed, s.cur.c_str());
  } else {
    printf("     %s\n", msg);
  }
  s.cur_failed = true;
  return false;
}

bool failed() {
  return st().cur_failed;
}

// Closes the last function first so that it is included in the count. With nothing tested since
// the previous report no line appears, so the extra call run() makes after each family is silent
// if the family has already reported.
void report(const char* group) {
  state& s = st();
  finish_current();
  if (s.group_tested > 0 && !s.list) {
    printf(" - %-28s %-6s %3d tested  %s\n", group, s.lvl->name, s.group_tested,
           s.group_failed ? "FAILED" : "OK");
  }
  s.group_tested = s.group_failed = 0;
}

// ------------------------------------------------------------ random inputs
uint32_t rnd() {
  // xorshift64*
  uint64_t& x = st().rng;
  x ^= x >> 12;
  x ^= x << 25;
  x ^= x >> 27;
  // The upper half of the product is returned because the low bits of this generator are its
  // weakest.
  return static_cast<uint32_t>((x * 2685821657736338717ull) >> 32);
}

// Needs lo <= hi. The span counts both ends: for -3 and 3 it is 7, and remainders 0 to 6 map to -3
// to 3. Equal bounds still use up one draw.
int rnd_range(int lo, int hi) {
  uint32_t span = static_cast<uint32_t>(hi - lo) + 1;
  return lo + static_cast<int>(span ? rnd() % span : rnd());
}

const char* pattern_name(int pattern) {
  // The order must match the pattern enum, whose values index this array.
  static const char* const names[] = {"random",    "zero",           "max",
                                      "alternate", "rows-alternate", "near-mid"};
  return pattern >= 0 && pattern < kPatterns ? names[pattern] : "?";
}

namespace {
// The stride counts elements of T, not bytes. Elements past width are not touched, so canaries in
// the row padding survive a fill.
template <class T>
void fill_any(T* p, ptrdiff_t stride, int width, int height, int pattern, int lo, int hi) {
  int zero = (lo <= 0 && hi >= 0) ? 0 : lo;
  int mid = lo + (hi - lo) / 2;
  // For 0 to 255 the middle is 127 and the noise 3, giving 124 to 130. For 0 to 15 the division
  // gives 0, and the minimum of 1 keeps some variation.
  int noise = std::max(1, (hi - lo) / 64);
  for (int y = 0; y < height; y++) {
    for (int x = 0; x < width; x++) {
      int v;
      switch (pattern) {
        case kZero:
          v = zero;
          break;
        case kMax:
          v = hi;
          break;
        case kAlternate:
          // A checkerboard: the top left element is hi, and its right and lower neighbours are lo.
          v = ((x + y) & 1) ? lo : hi;
          break;
        case kRowsAlternate:
          v = (y & 1) ? lo : hi;
          break;
        case kNearMid:
          // In a very narrow range the noise can pass the bounds: with lo = hi = 0 a draw of -1
          // has to come back to 0.
          v = std::clamp(mid + rnd_range(-noise, noise), lo, hi);
          break;
        default:
          v = rnd_range(lo, hi);
          break;
      }
      p[y * stride + x] = static_cast<T>(v);
    }
  }
}
}  // namespace

void fill_u8(uint8_t* p, ptrdiff_t stride, int width, int height, int pattern, int lo, int hi) {
  fill_any(p, stride, width, height, pattern, lo, hi);
}

void fill_s16(int16_t* p, ptrdiff_t stride, int width, int height, int pattern, int lo, int hi) {
  fill_any(p, stride, width, height, pattern, lo, hi);
}

void fill_random_bytes(void* p, size_t n) {
  auto* b = static_cast<uint8_t*>(p);
  for (size_t i = 0; i < n; i++) b[i] = static_cast<uint8_t>(rnd() >> 24);
}

// ------------------------------------------------------------ guarded buffers
guarded_buf::guarded_buf(int width, int height, ptrdiff_t stride, size_t margin)
    : width_(width), height_(height), stride_(stride), margin_((margin + 63) & ~size_t{63}) {
  // The margin was rounded up to a multiple of 64, so 100 becomes 128. The extra 64 bytes cover
  // the alignment shift below, at most 63, and leave a full margin after the data.
  storage_.assign(margin_ * 2 + bytes() + 64, kCanary);
  uintptr_t base = reinterpret_cast<uintptr_t>(storage_.data()) + margin_;
  // This points into storage_, so the vector must not be resized or reallocated afterwards.
  data_ = reinterpret_cast<uint8_t*>((base + 63) & ~uintptr_t{63});
}

void guarded_buf::fill_canary() {
  std::fill(storage_.begin(), storage_.end(), kCanary);
}

// Bytes are copied straight through, row padding included, so rows line up only when both strides
// are equal. The margins are refilled, not copied.
void guarded_buf::copy_from(const guarded_buf& other) {
  fill_canary();
  memcpy(data_, other.data_, std::min(bytes(), other.bytes()));
}

bool guarded_buf::canaries_ok(const char* what, int pad_right) const {
  const uint8_t* lo = storage_.data();
  const uint8_t* hi = storage_.data() + storage_.size();
  // Scans upward from the start of storage, alignment slack included, so the distance reported is
  // that of the farthest changed byte.
  for (const uint8_t* p = lo; p < data_; ++p)
    if (*p != kCanary)
      return fail("%s: wrote before the buffer (%td bytes before its start)", what, data_ - p);
  // With width 16, pad_right 4 and stride 32, columns 20 to 31 are checked. The cap at the stride
  // keeps the allowance from reaching into the next row.
  int limit = std::min<ptrdiff_t>(width_ + pad_right, stride_);
  for (int y = 0; y < height_; y++)
    for (ptrdiff_t x = limit; x < stride_; x++)
      if (data_[y * stride_ + x] != kCanary)
        return fail("%s: wrote row %d, column %td past the width %d", what, y, x, width_);
  for (const uint8_t* p = data_ + bytes(); p < hi; ++p)
    if (*p != kCanary)
      return fail("%s: wrote past the end of the buffer (byte %td after it)", what,
                  p - (data_ + bytes()));
  return true;
}

namespace {
template <class T>
bool compare_any(const char* what, const T* ref, ptrdiff_t rs, const T* got, ptrdiff_t gs, int w,
                 int h, const char* fmt) {
  int first = -1;
  for (int y = 0; y < h && first < 0; y++)
    for (int x = 0; x < w; x++)
      if (ref[y * rs + x] != got[y * gs + x]) {
        first = y;
        break;
      }
  if (first < 0) return true;
  fail("%s differs (%dx%d), from row %d", what, w, h, first);
  // Prints at most four rows from the first mismatch; with h = 16 and first = 14 that is rows 14
  // and 15. Matching elements are left blank in the new rows.
  for (int y = first; y < std::min(h, first + 4); y++) {
    printf("     ref %2d:", y);
    for (int x = 0; x < w; x++) printf(fmt, static_cast<int>(ref[y * rs + x]));
    printf("\n     new %2d:", y);
    for (int x = 0; x < w; x++) {
      T a = ref[y * rs + x], b = got[y * gs + x];
      if (a == b)
        printf(fmt[1] == '4' ? "     " : "   ");
      else
        printf(fmt, static_cast<int>(b));
    }
    printf("\n");
  }
  return false;
}
}  // namespace

bool compare_2d(const char* what, const uint8_t* ref, ptrdiff_t rs, const uint8_t* got,
                ptrdiff_t gs, int w, int h) {
  return compare_any(what, ref, rs, got, gs, w, h, " %02x");
}

bool compare_2d(const char* what, const int16_t* ref, ptrdiff_t rs, const int16_t* got,
                ptrdiff_t gs, int w, int h) {
  return compare_any(what, ref, rs, got, gs, w, h, " %4d");
}

bool compare_int(const char* what, long long ref, long long got) {
  if (ref == got) return true;
  return fail("%s: reference %lld, new %lld", what, ref, got);
}

bool compare_bytes(const char* what, const void* ref, const void* got, size_t n) {
  auto* a = static_cast<const uint8_t*>(ref);
  auto* b = static_cast<const uint8_t*>(got);
  for (size_t i = 0; i < n; i++)
    if (a[i] != b[i])
      return fail("%s: byte %zu of %zu differs (reference %02x, new %02x)", what, i, n, a[i], b[i]);
  return true;
}

// ------------------------------------------------------------ benchmarks
bool bench_enabled() {
  return st().bench;
}

namespace detail {
// A steady clock never runs backwards, so the difference of two readings is a valid duration; a
// single reading means nothing.
double now_ns() {
  using clock = std::chrono::steady_clock;
  return std::chrono::duration<double, std::nano>(clock::now().time_since_epoch()).count();
}

void bench_record(const char* version, double ns_ref, double ns_new, const char* label) {
  // A copy, so that adding the label does not change the current function's name.
  std::string name = st().cur;
  if (label) name = name + " " + label;
  // A factor above 1 means the new version is faster: 100 ns against 25 ns prints x4.00. A time of
  // zero prints x0.00 instead of dividing by it.
  printf("   bench %-40s %-6s %9.1f ns  (reference %9.1f ns, x%.2f)\n", name.c_str(), version,
         ns_new, ns_ref, ns_new > 0 ? ns_ref / ns_new : 0.0);
}
}  // namespace detail

// ------------------------------------------------------------ driver
int run(int argc, char** argv) {
  state& s = st();
  // Clears references, tested pairs and totals from an earlier run in the same process. The
  // registered families live outside this object and remain.
  s = state{};
  s.seed = kDefaultSeed;
  for (int i = 1; i < argc; i++) {
    const char* a = argv[i];
    if (!strncmp(a, "--seed=", 7)) {
      s.seed =
          !strcmp(a + 7, "random")
              ? static_cast<uint32_t>(std::chrono::steady_clock::now().time_since_epoch().count())
              : parse_u32(a + 7);
    } else if (!strncmp(a, "--function=", 11)) {
      s.func_glob = a + 11;
    } else if (!strncmp(a, "--family=", 9)) {
      s.family_glob = a + 9;
    } else if (!strcmp(a, "--bench")) {
      s.bench = true;
    } else if (!strcmp(a, "--list")) {
      s.list = true;
    } else {
      fprintf(stderr, "usage: %s [--seed=N] [--function=GLOB] [--family=GLOB] [--bench] [--list]\n",
              argv[0]);
      return 2;
    }
  }
  // Registration order can vary between builds, so a copy is sorted by name to give a stable run
  // order.
  std::vector<family> fams = families();
  std::sort(fams.begin(), fams.end(),
            [](const family& a, const family& b) { return strcmp(a.name, b.name) < 0; });

  install_crash_handlers();
  uint32_t present = vela_cpu_flags();
  size_t nfam = std::count_if(fams.begin(), fams.end(), [](const family& f) { return !f.final; });
  printf("checkasm: seed %" PRIu32 ", cpu flags 0x%x, %zu families:", s.seed, present, nfam);
  for (const family& f : fams)
    if (!f.final) printf(" %s", f.name);
  printf("\n");
  for (const level& l : kLevels) {
    // A level runs only if the machine has all its flags: with SSE2 but no SSSE3, c and sse2 run
    // and ssse3 is skipped.
    if ((l.flags & present) != l.flags) continue;
    // Must be set before any family runs, since families build their tables from cpu_flags().
    s.lvl = &l;
    for (const family& f : fams) {
      if (f.final) continue;
      if (!matches(s.family_glob, f.name)) continue;
      s.family_name = f.name;
      if (s.list) printf("%s (%s):\n", f.name, l.name);
      f.fn();
      report(f.name);
    }
    // Goes on to the next level without the final checks, because a listed or narrowed run leaves
    // functions untested that a coverage check would miss.
    if (s.list || !s.func_glob.empty() || !s.family_glob.empty()) continue;
    for (const family& f : fams) {
      if (!f.final) continue;
      s.family_name = f.name;
      f.fn();
      report(f.name);
    }
  }
  restore_crash_handlers();
  if (s.list) {
    fflush(stdout);
    return 0;
  }
  // Totals count tested versions, not names: one name tested at c and again at sse2 adds two.
  int rc = s.total_failed ? 1 : 0;
  if (s.total_failed) {
    printf("checkasm: %d of %d functions FAILED (seed %" PRIu32 ")\n", s.total_failed,
           s.total_tested, s.seed);
  } else
    printf("checkasm: all %d functions passed\n", s.total_tested);
  fflush(stdout);
  return rc;
}

}  // namespace checkasm
