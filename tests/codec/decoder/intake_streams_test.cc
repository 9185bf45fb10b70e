// Whole streams through task 0, picture start, the reference lists and
// marking, with the stand-in slice handlers: every conformance stream and
// the shared x264 streams come out with as many frames as ffprobe decodes,
// no unit refused, no picture damaged, no "dec_error", on a caller-driven
// queue and on 1 and 8 workers, ending with an end-of-stream unit. The x264
// streams outside 8-bit 4:2:0 have their SPS refused and yield nothing.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/codec/decoder/header_streams.h"
#include "tests/codec/decoder/intake_fixture.h"
#include "tests/support/skip.h"
#include "tests/support/x264_streams.h"

namespace intake_test {
namespace {

struct StreamCase {
  std::string name;  // conformance "avcv1/NAME", or an x264 case
  bool x264;
  int workers;
};

void PrintTo(const StreamCase& c, std::ostream* os) {
  *os << c.name << " on " << c.workers << " workers";
}

// The stream's bytes and ffprobe's frame count, or why the test skips.
std::string load(const StreamCase& c, bytes* out, int* frames) {
  std::string path;
  if (c.x264) {
    x264_streams::stream s = x264_streams::get(c.name);
    if (!s.why.empty()) return s.why;
    *out = std::move(s.bytes);
    path = s.path;
  } else {
    path = std::string(VELA_SHARED_DIR) + "/conformance/" + c.name;
    *out = peer::read_file(path);
    if (out->empty()) return "conformance stream missing: " + path;
  }
  *frames = x264_streams::count_frames(path);
  return *frames < 0 ? "ffprobe is not installed" : "";
}

class Streams : public ::testing::TestWithParam<StreamCase> {};

TEST_P(Streams, EveryFrameComesOutUndamaged) {
  const StreamCase& c = GetParam();
  bytes stream;
  int frames = 0;
  if (const std::string why = load(c, &stream, &frames); !why.empty()) VELA_SKIP_MISSING(why);
  dec_test::HarnessOptions o;
  o.workers = c.workers;
  o.keep_outputs = false;
  Decoder d(o);
  for (const planned& u : plan_stream(stream)) d.feed(u.rbsp, u.mbs);
  d.feed(end_of_stream());
  ASSERT_TRUE(d.settle());
  ASSERT_TRUE(dec_test::wait_for([&] { return d.h.output_count() >= static_cast<size_t>(frames); }))
      << d.h.output_count() << " of " << frames << " frames";
  EXPECT_EQ(d.last_error(), 0);
  EXPECT_EQ(d.damaged(), 0);
  EXPECT_EQ(d.h.dec_errors(), 0);
  EXPECT_EQ(d.h.output_count(), static_cast<size_t>(frames));
}

std::vector<StreamCase> stream_cases() {
  std::vector<StreamCase> v;
  for (int w : {0, 1, 8}) {
    for (const std::string& n : header_streams::conformance_streams()) v.push_back({n, false, w});
    for (const x264_streams::stream_case& x : x264_streams::kCases)
      if (x.decodable) v.push_back({x.name, true, w});
  }
  return v;
}

INSTANTIATE_TEST_SUITE_P(All, Streams, ::testing::ValuesIn(stream_cases()), [](const auto& info) {
  return header_streams::test_name(info.param.name) + "_" + std::to_string(info.param.workers) +
         "w";
});

class RealHandlers : public ::testing::TestWithParam<StreamCase> {};

// The same streams through the decoder's own slice handlers: with
// "h264dec.oput_error" 1 every picture comes out, decoded as far as the
// slice loops get.
TEST_P(RealHandlers, EveryPictureComesOutWithOputError) {
  const StreamCase& c = GetParam();
  bytes stream;
  int frames = 0;
  if (const std::string why = load(c, &stream, &frames); !why.empty()) VELA_SKIP_MISSING(why);
  dec_test::HarnessOptions o = options(1);
  o.workers = c.workers;
  o.keep_outputs = false;
  Decoder d(o, false);
  for (const bytes& u : stream_units(stream)) d.feed(u);
  d.feed(end_of_stream());
  ASSERT_TRUE(d.settle());
  ASSERT_TRUE(dec_test::wait_for([&] { return d.h.output_count() >= static_cast<size_t>(frames); }))
      << d.h.output_count() << " of " << frames << " frames";
  EXPECT_EQ(d.h.output_count(), static_cast<size_t>(frames));
}

#if defined(__SANITIZE_THREAD__)
constexpr bool kThreadSanitizer = true;
#elif defined(__has_feature)
constexpr bool kThreadSanitizer = __has_feature(thread_sanitizer);
#else
constexpr bool kThreadSanitizer = false;
#endif

// Under ThreadSanitizer a whole CAVLC stream decodes in 10 to 20 s: the
// threaded runs there take the x264 streams and two short conformance
// streams, and the caller-driven runs (one thread) are left out.
bool sanitizer_share(const std::string& name, int workers) {
  return workers > 0 && (name == "avcv1/BA1_Sony_D.jsv" || name == "avcv1/BASQP1_Sony_C.jsv");
}

std::vector<StreamCase> real_cases() {
  std::vector<StreamCase> v;
  for (int w : {0, 2}) {
    if (kThreadSanitizer && w == 0) continue;
    for (const std::string& n : header_streams::conformance_streams())
      if (!kThreadSanitizer || sanitizer_share(n, w)) v.push_back({n, false, w});
    for (const x264_streams::stream_case& x : x264_streams::kCases)
      if (x.decodable) v.push_back({x.name, true, w});
  }
  return v;
}

INSTANTIATE_TEST_SUITE_P(All, RealHandlers, ::testing::ValuesIn(real_cases()),
                         [](const auto& info) {
                           return header_streams::test_name(info.param.name) + "_" +
                                  std::to_string(info.param.workers) + "w";
                         });

class RefusedFormats : public ::testing::TestWithParam<x264_streams::stream_case> {};

// 4:2:2, 4:4:4, 10-bit and monochrome: the SPS is refused as not supported,
// and nothing comes out.
TEST_P(RefusedFormats, SpsRefusedNothingDecoded) {
  const x264_streams::stream s = x264_streams::get(GetParam().name);
  if (!s.why.empty()) VELA_SKIP_MISSING(s.why);
  Decoder d;
  int sps = 0;
  for (const bytes& u : stream_units(s.bytes)) {
    d.feed(u);
    d.drive();
    if (!u.empty() && (u[0] & 0x1F) == 7) {
      EXPECT_EQ(d.last_error(), H264_ERR_NOT_SUPPORT_FORMAT);
      sps++;
    }
  }
  d.feed(end_of_stream());
  d.drive();
  EXPECT_GT(sps, 0);
  EXPECT_EQ(d.h.output_count(), 0u);
  EXPECT_TRUE(d.log().empty()) << "a picture started";
}

std::vector<x264_streams::stream_case> refused_cases() {
  std::vector<x264_streams::stream_case> v;
  for (const x264_streams::stream_case& x : x264_streams::kCases)
    if (!x.decodable) v.push_back(x);
  return v;
}

INSTANTIATE_TEST_SUITE_P(X264, RefusedFormats, ::testing::ValuesIn(refused_cases()),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace intake_test
