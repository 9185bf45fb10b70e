// Whole CAVLC streams without the loop filter through "h264.format" and
// "h264.decode": every picture, in output order, equals x264's own
// reconstruction (--dump-yuv) and ffmpeg's decode, on 1, 2 and 8 workers;
// a lossless stream (--qp 0, transform bypass) gives back its source frames.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "tests/h264fmt/peer_util.h"
#include "tests/support/decode_annexb.h"
#include "tests/support/skip.h"
#include "tests/support/x264_streams.h"

namespace {

using bytes = std::vector<uint8_t>;

constexpr size_t kFrameSize = x264_streams::kWidth * x264_streams::kHeight * 3 / 2;

// Every case is CAVLC without deblocking: the loop filter is not there yet.
#define CAVLC "--no-cabac --no-deblock "
const x264_streams::stream_case kCases[] = {
    {"CavlcBaseline", CAVLC "--profile baseline", true},
    {"CavlcFourSlices", CAVLC "--slices 4", true},
    {"CavlcFourRefs", CAVLC "--ref 4 --bframes 0", true},
    {"CavlcWeightedP", CAVLC "--weightp 2 --ref 3 --bframes 0", true},
    {"CavlcWeightedB", CAVLC "--bframes 3 --weightb --b-pyramid normal", true},
    {"CavlcTemporalDirect", CAVLC "--bframes 3 --direct temporal", true},
    {"Cavlc8x8Jvt", CAVLC "--8x8dct --cqm jvt", true},
    {"CavlcInterlaced", CAVLC "--interlaced --bframes 2", true},
    {"CavlcInterlacedConstrainedIntra", CAVLC "--interlaced --constrained-intra", true},
};
const x264_streams::stream_case kLossless = {"CavlcLossless", CAVLC "--qp 0", true};
#undef CAVLC

namespace xd = x264_streams::detail;

struct coded {
  std::string path, dump;  // the stream, and x264's reconstruction (I420)
  bytes data;
  std::string why;  // set when they could not be had
};

// A case's stream and x264's reconstruction (--dump-yuv) from one run, kept
// in the shared streams' folder.
coded encode(const x264_streams::stream_case& c) {
  coded s;
  const std::string src = xd::source(&s.why);
  if (src.empty()) return s;
  s.path = xd::folder() + "/" + c.name + "-" +
           xd::hash_hex(std::string(c.args) + xd::source_spec()) + ".264";
  s.dump = s.path + ".yuv";
  if (!xd::exists(s.path) || !xd::exists(s.dump)) {
    if (!peer::have_tool("x264")) {
      s.why = "x264 is not installed";
      return s;
    }
    const std::string tmp = xd::private_name(s.path), tmp_dump = tmp + ".yuv";
    const std::string cmd = "x264 --quiet --threads 1 " + std::string(c.args) + " --dump-yuv " +
                            tmp_dump + " -o " + tmp + " " + src;
    // The dump goes into place first: a stream that exists has its dump.
    if (!xd::make(cmd, tmp, tmp + ".264") || std::rename(tmp_dump.c_str(), s.dump.c_str()) != 0 ||
        std::rename((tmp + ".264").c_str(), s.path.c_str()) != 0) {
      std::remove(tmp_dump.c_str());
      s.why = std::string("x264 failed: ") + c.args;
      return s;
    }
  }
  s.data = peer::read_file(s.path);
  if (s.data.empty()) s.why = "cannot read " + s.path;
  return s;
}

// Consecutive frames of an I420 file, or of a y4m file (its FRAME headers
// skipped).
std::vector<bytes> frames_of(const std::string& path) {
  const bytes b = peer::read_file(path);
  std::vector<bytes> out;
  size_t at = 0;
  const bool y4m = path.size() > 4 && path.compare(path.size() - 4, 4, ".y4m") == 0;
  if (y4m) {
    while (at < b.size() && b[at] != '\n') at++;
    at++;
  }
  while (at < b.size()) {
    if (y4m) {
      while (at < b.size() && b[at] != '\n') at++;
      at++;
    }
    if (at + kFrameSize > b.size()) break;
    out.emplace_back(b.begin() + static_cast<ptrdiff_t>(at),
                     b.begin() + static_cast<ptrdiff_t>(at + kFrameSize));
    at += kFrameSize;
  }
  return out;
}

// ffmpeg's decode of a stream as I420 frames in output order, kept beside it.
std::string ffmpeg_decode(const std::string& stream, std::string* why) {
  const std::string path = stream + ".ffmpeg.yuv";
  if (xd::exists(path)) return path;
  if (!peer::have_tool("ffmpeg")) {
    *why = "ffmpeg is not installed";
    return "";
  }
  const std::string tmp = xd::private_name(path);
  const std::string cmd = "ffmpeg -nostdin -loglevel error -y -f h264 -i " + stream +
                          " -f rawvideo -pix_fmt yuv420p -fps_mode passthrough " + tmp;
  if (!xd::make(cmd, tmp, path)) *why = "ffmpeg could not decode " + stream;
  return xd::exists(path) ? path : "";
}

// Where two frames first differ, as plane (x, y).
std::string first_difference(const bytes& got, const bytes& want) {
  const int w = x264_streams::kWidth, h = x264_streams::kHeight;
  for (size_t i = 0; i < got.size() && i < want.size(); i++) {
    if (got[i] == want[i]) continue;
    const size_t luma = static_cast<size_t>(w) * h;
    const char* plane = i < luma ? "Y" : i < luma * 5 / 4 ? "U" : "V";
    const size_t off = i < luma ? i : (i - luma) % (luma / 4);
    const int pw = i < luma ? w : w / 2;
    return std::string(plane) + " (" + std::to_string(off % pw) + ", " + std::to_string(off / pw) +
           ") " + std::to_string(got[i]) + " for " + std::to_string(want[i]);
  }
  return got.size() == want.size() ? "nothing" : "the size";
}

// Decoded pictures against reference frames, frame by frame.
void expect_frames(const decode_annexb::result& r, const std::vector<bytes>& want,
                   const char* peer_name) {
  ASSERT_EQ(r.pictures.size(), want.size()) << "pictures against " << peer_name;
  for (size_t i = 0; i < want.size(); i++) {
    const decode_annexb::picture& p = r.pictures[i];
    ASSERT_EQ(p.width, x264_streams::kWidth);
    ASSERT_EQ(p.height, x264_streams::kHeight);
    EXPECT_TRUE(p.i420 == want[i]) << "frame " << i << " differs from " << peer_name << " at "
                                   << first_difference(p.i420, want[i]);
  }
}

struct decode_case {
  x264_streams::stream_case stream;
  int workers;
};

void PrintTo(const decode_case& c, std::ostream* os) {
  *os << c.stream.name << " on " << c.workers << " workers";
}

class X264Decode : public testing::TestWithParam<decode_case> {};

TEST_P(X264Decode, EqualsTheEncodersReconstructionAndFfmpeg) {
  const decode_case& c = GetParam();
  const coded s = encode(c.stream);
  if (!s.why.empty()) VELA_SKIP_MISSING(s.why);
  std::string why;
  const std::string ff = ffmpeg_decode(s.path, &why);
  if (ff.empty()) VELA_SKIP_MISSING(why);
  const std::vector<bytes> dump = frames_of(s.dump);
  ASSERT_EQ(dump.size(), static_cast<size_t>(x264_streams::kFrames));
  decode_annexb::options o;
  o.workers = c.workers;
  const decode_annexb::result r = decode_annexb::decode(s.data, o);
  ASSERT_TRUE(r.error.empty()) << r.error;
  expect_frames(r, dump, "x264's reconstruction");
  expect_frames(r, frames_of(ff), "ffmpeg");
}

std::vector<decode_case> decode_cases() {
  std::vector<decode_case> v;
  for (const x264_streams::stream_case& s : kCases)
    for (int workers : {1, 2, 8}) v.push_back({s, workers});
  return v;
}

INSTANTIATE_TEST_SUITE_P(Streams, X264Decode, testing::ValuesIn(decode_cases()), [](const auto& i) {
  return std::string(i.param.stream.name) + "_" + std::to_string(i.param.workers) + "_workers";
});

TEST(X264Lossless, DecodesToTheSourceFrames) {
  const coded s = encode(kLossless);
  if (!s.why.empty()) VELA_SKIP_MISSING(s.why);
  std::string why;
  const std::string src = xd::source(&why);
  if (src.empty()) VELA_SKIP_MISSING(why);
  const std::vector<bytes> source = frames_of(src);
  ASSERT_EQ(source.size(), static_cast<size_t>(x264_streams::kFrames));
  for (int workers : {1, 8}) {
    SCOPED_TRACE(std::to_string(workers) + " workers");
    decode_annexb::options o;
    o.workers = workers;
    const decode_annexb::result r = decode_annexb::decode(s.data, o);
    ASSERT_TRUE(r.error.empty()) << r.error;
    expect_frames(r, source, "the source");
  }
}

}  // namespace
