// Seeded corruptions of the conformance streams and of the short-GOP x264
// streams through the whole decoder: bit flips in the first bytes of a unit
// (its header) and anywhere in slice data, units cut short, the stream cut
// short, units dropped. The decoder must neither crash nor hang (the
// sanitizer builds and CTest's timeout watch that), and in the x264
// streams, which repeat their parameter sets at every IDR, every picture
// from the first IDR after the last corruption equals the clean decode.
//
// VELA_SWEEP_CASES (default 2) sets the corruptions per stream; the full
// sweep (CTest label sweep) runs a few hundred. VELA_SWEEP_WORKERS (default
// 0, the caller's thread) sets the worker threads.
#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "tests/codec/decoder/header_streams.h"
#include "tests/h264fmt/peer_util.h"
#include "tests/support/decode_annexb.h"
#include "tests/support/skip.h"
#include "tests/support/x264_streams.h"

namespace {

using bytes = std::vector<uint8_t>;
using units = std::vector<bytes>;

int env_int(const char* name, int fallback) {
  const char* v = std::getenv(name);
  return v && *v ? std::atoi(v) : fallback;
}

// The NAL unit type of a start-code delimited unit.
int type_of(const bytes& u) {
  size_t i = 0;
  while (i < u.size() && u[i] == 0) i++;
  return i + 1 < u.size() ? u[i + 1] & 0x1f : -1;
}
size_t header_of(const bytes& u) {  // offset of the NAL header byte
  size_t i = 0;
  while (i < u.size() && u[i] == 0) i++;
  return i + 1;
}

struct corrupted {
  units stream;
  std::string what;
  // Index (in the corrupted stream) of the first unit after the last damage,
  // and how many units fewer than the clean stream it has before it; -1
  // when the damage reaches the end.
  long clean_from = -1;
  long shift = 0;
};

// One to three corruptions of a stream, from the seed.
corrupted corrupt(const units& clean, uint32_t seed) {
  std::mt19937 rng(seed);
  auto pick = [&](size_t n) { return static_cast<size_t>(rng() % n); };
  corrupted c;
  c.stream = clean;
  long last = -1;  // the last damaged unit, in clean indices
  long dropped = 0;
  const int n = 1 + static_cast<int>(rng() % 3);
  std::vector<bool> gone(clean.size(), false);
  for (int k = 0; k < n; k++) {
    const size_t u = pick(clean.size());
    bytes& b = c.stream[u];
    const size_t h = header_of(b);
    if (gone[u] || h >= b.size()) continue;
    switch (rng() % 5) {
      case 0: {  // a bit of the header byte or the next 7 bytes
        const size_t at = h - 1 + pick(std::min<size_t>(8, b.size() - h + 1));
        b[at] ^= static_cast<uint8_t>(1u << (rng() % 8));
        c.what += " flip head of " + std::to_string(u);
        break;
      }
      case 1: {  // a bit anywhere after the header byte
        const size_t at = h + pick(b.size() - h);
        b[at] ^= static_cast<uint8_t>(1u << (rng() % 8));
        c.what += " flip in " + std::to_string(u);
        break;
      }
      case 2:  // the unit cut short
        b.resize(h + pick(b.size() - h));
        c.what += " cut " + std::to_string(u);
        break;
      case 3:  // the stream cut short inside this unit
        b.resize(h + pick(b.size() - h));
        for (size_t v = u + 1; v < clean.size(); v++) gone[v] = true;
        c.what += " end at " + std::to_string(u);
        last = static_cast<long>(clean.size());
        break;
      default:
        gone[u] = true;
        c.what += " drop " + std::to_string(u);
        break;
    }
    last = std::max(last, static_cast<long>(u));
  }
  units out;
  for (size_t u = 0; u < clean.size(); u++) {
    if (gone[u]) {
      if (static_cast<long>(u) < last) dropped++;
      continue;
    }
    out.push_back(c.stream[u]);
  }
  c.stream = std::move(out);
  // Decoding recovers at the first SPS after the damage that starts an IDR
  // access unit (x264 repeats its parameter sets there).
  for (size_t u = static_cast<size_t>(last + 1);
       last < static_cast<long>(clean.size()) && u < clean.size(); u++)
    if (type_of(clean[u]) == 7) {
      size_t v = u;
      while (v < clean.size() &&
             (type_of(clean[v]) == 7 || type_of(clean[v]) == 8 || type_of(clean[v]) == 6))
        v++;
      if (v < clean.size() && type_of(clean[v]) == 5) {
        c.clean_from = static_cast<long>(u) - dropped;
        c.shift = dropped;
        break;
      }
    }
  return c;
}

bytes join(const units& us) {
  bytes b;
  for (const bytes& u : us) b.insert(b.end(), u.begin(), u.end());
  return b;
}

struct sweep_case {
  std::string name;  // conformance "avcv1/NAME", or an x264 case
  bool x264;
};

void PrintTo(const sweep_case& c, std::ostream* os) {
  *os << c.name;
}

class Sweep : public ::testing::TestWithParam<sweep_case> {};

TEST_P(Sweep, NoCrashAndRecoveryAtIdr) {
  const sweep_case& sc = GetParam();
  bytes stream;
  if (sc.x264) {
    const x264_streams::stream s = x264_streams::get(sc.name);
    if (!s.why.empty()) VELA_SKIP_MISSING(s.why);
    stream = s.bytes;
  } else {
    stream = peer::read_file(std::string(VELA_SHARED_DIR) + "/conformance/" + sc.name);
    if (stream.empty()) VELA_SKIP_MISSING("conformance stream missing: " << sc.name);
  }
  const int cases = env_int("VELA_SWEEP_CASES", 2);
  const int workers = env_int("VELA_SWEEP_WORKERS", 0);
  const units clean_units = decode_annexb::split_units(stream);
  ASSERT_FALSE(clean_units.empty());
  decode_annexb::result clean;
  if (sc.x264) {
    clean = decode_annexb::decode(stream, {.workers = workers});
    ASSERT_FALSE(clean.pictures.empty());
  }
  uint32_t base = 2166136261u;
  for (char ch : sc.name) base = (base ^ static_cast<uint8_t>(ch)) * 16777619u;
  int compared = 0;
  for (int k = 0; k < cases; k++) {
    const uint32_t seed = base + static_cast<uint32_t>(k);
    const corrupted c = corrupt(clean_units, seed);
    SCOPED_TRACE("seed " + std::to_string(seed) + ":" + c.what);
    const bytes damaged = join(c.stream);
    // A flip that makes or breaks a start code moves the unit indices.
    const bool same_cut = decode_annexb::split_units(damaged).size() == c.stream.size();
    // Damaged pictures are dropped or, every other case, output.
    {
      const int oput_error = k & 1;
      const decode_annexb::result r =
          decode_annexb::decode(damaged, {.workers = workers, .oput_error = oput_error});
      if (!sc.x264 || c.clean_from < 0 || !same_cut) continue;
      // Every clean picture whose first slice lies past the recovery point,
      // in order, is in the damaged decode too.
      std::vector<std::string> want, got;
      for (const decode_annexb::picture& p : clean.pictures)
        if (static_cast<long>(p.time_stamp) >= c.clean_from + c.shift) want.push_back(p.md5);
      for (const decode_annexb::picture& p : r.pictures)
        if (static_cast<long>(p.time_stamp) >= c.clean_from) got.push_back(p.md5);
      ASSERT_EQ(got, want) << "oput_error " << oput_error << ", recovery at unit " << c.clean_from;
      compared += !want.empty();
    }
  }
  // Most corruptions leave an IDR after them: the comparison must have run.
  if (sc.x264 && cases >= 8) {
    EXPECT_GT(compared, cases / 4);
  }
}

std::vector<sweep_case> sweep_cases() {
  std::vector<sweep_case> v;
  for (const std::string& n : header_streams::conformance_streams()) v.push_back({n, false});
  for (const char* n : {"Keyint10Baseline", "Keyint10BFrames", "Keyint10Mbaff"})
    v.push_back({n, true});
  return v;
}

INSTANTIATE_TEST_SUITE_P(All, Sweep, ::testing::ValuesIn(sweep_cases()), [](const auto& info) {
  return header_streams::test_name(info.param.name);
});

}  // namespace
