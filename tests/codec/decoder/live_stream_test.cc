// What a live host sees of the decoder on x264 streams, through the
// decoder's own slice handlers: how many frames it holds while units arrive
// one access unit at a time, the code a stream outside 8-bit 4:2:0 leaves,
// and how often "dec_error" leaves while a stream keeps losing pictures.
// Caller-driven and on two workers; with workers every wait is bounded.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

#include "tests/codec/decoder/intake_fixture.h"
#include "tests/support/skip.h"
#include "tests/support/x264_streams.h"

namespace intake_test {
namespace {

int type_of(const bytes& u) {
  return u.empty() ? -1 : u[0] & 0x1F;
}
bool is_slice(const bytes& u) {
  return type_of(u) == 1 || type_of(u) == 5;
}

// The units of a frame-coded stream grouped into access units (7.4.1.2.3):
// one begins at a parameter set, SEI or delimiter after a slice, or at a
// slice with first_mb_in_slice 0 (ue(v) 0 is a lone 1 bit) after a slice.
std::vector<std::vector<bytes>> access_units(const bytes& annexb) {
  std::vector<std::vector<bytes>> aus;
  bool after_slice = true;
  for (bytes& u : stream_units(annexb)) {
    const bool starts = is_slice(u) ? u.size() > 1 && (u[1] & 0x80) : true;
    if (after_slice && starts) aus.emplace_back();
    after_slice = is_slice(u);
    aus.back().push_back(std::move(u));
  }
  return aus;
}

// Waits (bounded) until the decoder has taken every unit and runs nothing.
// An incomplete picture may stay open for slices still to come.
bool quiet(Decoder& d) {
  if (d.h.q->thread_count.load() <= 1) return d.settle();  // the caller drives
  return dec_test::wait_for([&] {
    return vela_fifo_count(&d.h.ctx->input) == 0 && !d.h.ctx->held_nal.load() &&
           vela_inst_is_idle(d.h.inst) == 0;
  });
}

// Waits (bounded) until the decoder has delivered at least n frames.
bool delivered(Decoder& d, size_t n) {
  d.settle();
  return dec_test::wait_for([&] { return d.h.output_count() >= n; });
}

// ------------------------------------------------------------ latency

struct LatencyCase {
  const char* stream;
  size_t depth;  // frames the stream's max_num_reorder_frames lets wait
  int workers;
};

void PrintTo(const LatencyCase& c, std::ostream* os) {
  *os << c.stream << " on " << c.workers << " workers";
}

class Latency : public ::testing::TestWithParam<LatencyCase> {};

// After access unit k has gone in, frame k - depth has come out, and no
// more than k + 1 frames: the decoder holds at most depth frames.
TEST_P(Latency, HoldsNoMoreThanTheReorderDepth) {
  const LatencyCase& c = GetParam();
  const x264_streams::stream s = x264_streams::get(c.stream);
  if (!s.why.empty()) VELA_SKIP_MISSING(s.why);
  dec_test::HarnessOptions o = options(0, 1);
  o.workers = c.workers;
  o.keep_outputs = false;
  Decoder d(o, false);
  const std::vector<std::vector<bytes>> aus = access_units(s.bytes);
  ASSERT_EQ(aus.size(), static_cast<size_t>(x264_streams::kFrames));
  size_t most_held = 0;
  for (size_t k = 0; k < aus.size(); k++) {
    for (const bytes& u : aus[k]) d.feed(u);
    const size_t due = k + 1 > c.depth ? k + 1 - c.depth : 0;
    ASSERT_TRUE(delivered(d, due)) << d.h.output_count() << " frames after unit " << k;
    ASSERT_LE(d.h.output_count(), k + 1) << "after unit " << k;
    most_held = std::max(most_held, k + 1 - d.h.output_count());
  }
  EXPECT_EQ(most_held, c.depth) << "the pyramid reorders: its depth is reached";
  d.feed(end_of_stream());
  ASSERT_TRUE(delivered(d, aus.size()));
  EXPECT_EQ(d.h.output_count(), aus.size());
  EXPECT_EQ(d.last_error(), 0);
}

// ZeroLatencyFourThreads: no B frames, max_num_reorder_frames 0, four
// slices a picture. MainWithBFrames: --b-pyramid normal, depth 2.
INSTANTIATE_TEST_SUITE_P(X264, Latency,
                         ::testing::Values(LatencyCase{"ZeroLatencyFourThreads", 0, 0},
                                           LatencyCase{"ZeroLatencyFourThreads", 0, 2},
                                           LatencyCase{"MainWithBFrames", 2, 0},
                                           LatencyCase{"MainWithBFrames", 2, 2}),
                         [](const auto& info) {
                           return std::string(info.param.stream) + "_" +
                                  std::to_string(info.param.workers) + "w";
                         });

// ------------------------------------------------------------ refusals

struct RefusalCase {
  const char* stream;
  int workers;
  int oput_error;
};

void PrintTo(const RefusalCase& c, std::ostream* os) {
  *os << c.stream << " on " << c.workers << " workers, oput_error " << c.oput_error;
}

class Refusal : public ::testing::TestWithParam<RefusalCase> {};

// 4:2:2, 4:4:4, 10-bit and monochrome streams: every SPS leaves
// H264_ERR_NOT_SUPPORT_FORMAT (-1999995), and no picture comes out, not
// even with damaged pictures delivered.
TEST_P(Refusal, NotSupportedAndNoPicture) {
  const RefusalCase& c = GetParam();
  const x264_streams::stream s = x264_streams::get(c.stream);
  if (!s.why.empty()) VELA_SKIP_MISSING(s.why);
  dec_test::HarnessOptions o = options(c.oput_error, 1);
  o.workers = c.workers;
  Decoder d(o, false);
  int sps = 0;
  for (const bytes& u : stream_units(s.bytes)) {
    d.feed(u);
    if (type_of(u) != 7) continue;
    ASSERT_TRUE(d.settle());
    EXPECT_EQ(d.last_error(), -1999995) << "SPS " << sps;
    sps++;
  }
  d.feed(end_of_stream());
  ASSERT_TRUE(d.settle());
  EXPECT_GT(sps, 0);
  EXPECT_EQ(d.h.output_count(), 0u);
  EXPECT_TRUE(d.log().empty()) << "a picture started";
}

std::vector<RefusalCase> refusal_cases() {
  std::vector<RefusalCase> v;
  for (const x264_streams::stream_case& x : x264_streams::kCases)
    if (!x.decodable)
      for (int w : {0, 2})
        for (int e : {0, 1}) v.push_back({x.name, w, e});
  return v;
}

INSTANTIATE_TEST_SUITE_P(X264, Refusal, ::testing::ValuesIn(refusal_cases()), [](const auto& info) {
  return std::string(info.param.stream) + "_" + std::to_string(info.param.workers) + "w_e" +
         std::to_string(info.param.oput_error);
});

// ------------------------------------------------------------ dec_error rate

// The clock of the "dec_error" rule.
std::atomic<uint32_t> g_now{0};
uint32_t test_clock() {
  return g_now.load();
}

struct RateCase {
  int workers;
  int oput_error;
};

class DecErrorRate : public ::testing::TestWithParam<RateCase> {};

// One IDR picture, then P pictures of which every third is dropped (a
// frame_num gap: a lost reference) and every third has a bit flipped in its
// slice data, one access unit each 20 ms. Problems come every 40 ms or
// sooner; "dec_error" leaves at once, then never twice within 100 ms.
TEST_P(DecErrorRate, AtMostOncePer100ms) {
  const RateCase& c = GetParam();
  const x264_streams::stream s = x264_streams::get("Baseline");
  if (!s.why.empty()) VELA_SKIP_MISSING(s.why);
  dec_test::HarnessOptions o = options(c.oput_error, 1);
  o.workers = c.workers;
  o.keep_outputs = false;
  Decoder d(o, false);
  d.h.ctx->dec_tick = test_clock;
  g_now = 1000;
  h264dec_intake_init(d.h.ctx);
  const std::vector<std::vector<bytes>> aus = access_units(s.bytes);
  ASSERT_GT(aus.size(), 20u);
  std::vector<uint32_t> ticks;  // when each event left
  uint32_t first_problem = 0;
  for (size_t k = 0; k < aus.size(); k++) {
    g_now = 1000 + static_cast<uint32_t>(k) * 20;
    const bool drop = k % 3 == 1, flip = k % 3 == 2 && k > 0;
    if (drop && !first_problem) first_problem = g_now;
    if (drop) continue;
    for (bytes u : aus[k]) {
      if (flip && is_slice(u)) u[u.size() / 2] ^= 0x10;
      d.feed(u);
    }
    const int before = static_cast<int>(ticks.size());
    ASSERT_TRUE(quiet(d));
    const int events = d.h.dec_errors() - before;
    ASSERT_LE(events, 1) << "at " << g_now;
    if (events == 1) ticks.push_back(g_now);
  }
  ASSERT_GE(ticks.size(), 3u);
  EXPECT_LE(ticks[0], first_problem + 20) << "the first problem is reported at once";
  for (size_t i = 1; i < ticks.size(); i++)
    EXPECT_GE(ticks[i] - ticks[i - 1], 100u) << "events at " << ticks[i - 1] << " and " << ticks[i];
  // A lost reference comes every 60 ms: the next event follows within that.
  EXPECT_LE(ticks.back() - ticks.front(), 160u * (ticks.size() - 1));
}

INSTANTIATE_TEST_SUITE_P(X264, DecErrorRate,
                         ::testing::Values(RateCase{0, 0}, RateCase{0, 1}, RateCase{2, 0},
                                           RateCase{2, 1}),
                         [](const auto& info) {
                           return std::to_string(info.param.workers) + "w_e" +
                                  std::to_string(info.param.oput_error);
                         });

}  // namespace
}  // namespace intake_test
