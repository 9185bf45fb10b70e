// The conformance streams through "h264.format" and "h264.decode": the md5 of
// every frame, cropped, planar 4:2:0, in output order, equals the stream's
// md5.tsv value, on the caller's thread and with 1, 2, 3 and 8 workers. A
// mismatch names the first frame that differs from ffmpeg's framemd5 (where
// ffmpeg is installed).
//
// CTest runs one test per stream: --gtest_filter=Conformance/Decode.Stream/NAME.
#include <dirent.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "tests/h264fmt/peer_util.h"
#include "tests/support/decode_annexb.h"
#include "tests/support/skip.h"

namespace {

struct stream {
  std::string name, path, md5;
};

const std::string kRoot = std::string(VELA_SHARED_DIR) + "/conformance";

// Every row of every set's md5.tsv (name, file, md5).
std::vector<stream> streams() {
  std::vector<stream> out;
  for (const char* set : {"avcv1", "frext"}) {
    std::ifstream tsv(kRoot + "/" + set + "/md5.tsv");
    std::string line;
    while (std::getline(tsv, line)) {
      std::istringstream f(line);
      stream s;
      std::string file;
      if (std::getline(f, s.name, '\t') && std::getline(f, file, '\t') && std::getline(f, s.md5))
        out.push_back({s.name, kRoot + "/" + set + "/" + file, s.md5});
    }
  }
  return out;
}

std::string whole_md5(const decode_annexb::result& r) {
  md5 h;
  for (const decode_annexb::picture& p : r.pictures) h.update(p.i420.data(), p.i420.size());
  return h.hex();
}

// ffmpeg's md5 of each decoded frame, in output order; empty without ffmpeg.
std::vector<std::string> ffmpeg_frame_md5s(const std::string& path) {
  std::vector<std::string> out;
  if (!peer::have_tool("ffmpeg")) return out;
  const std::string cmd = "ffmpeg -nostdin -loglevel error -flags unaligned -i '" + path +
                          "' -pix_fmt yuv420p -f framemd5 - 2>/dev/null";
  std::unique_ptr<FILE, int (*)(FILE*)> p(popen(cmd.c_str(), "r"), pclose);
  char line[512];
  while (p && std::fgets(line, sizeof line, p.get())) {
    std::string s(line);
    if (s.empty() || s[0] == '#') continue;
    const size_t comma = s.rfind(',');
    if (comma == std::string::npos) continue;
    std::string m = s.substr(comma + 1);
    m.erase(0, m.find_first_not_of(' '));
    m.erase(m.find_last_not_of(" \r\n") + 1);
    out.push_back(m);
  }
  return out;
}

// Where our frames part from ffmpeg's, for the failure message.
std::string first_difference(const decode_annexb::result& r, const std::string& path) {
  const std::vector<std::string> ref = ffmpeg_frame_md5s(path);
  if (ref.empty()) return "no per-frame reference (ffmpeg is not installed)";
  std::ostringstream why;
  for (size_t i = 0; i < r.pictures.size() && i < ref.size(); i++)
    if (r.pictures[i].md5 != ref[i]) {
      why << "frame " << i << " (output order) differs from ffmpeg's: " << r.pictures[i].md5
          << " against " << ref[i];
      return why.str();
    }
  why << r.pictures.size() << " frames against ffmpeg's " << ref.size();
  return why.str();
}

class Decode : public ::testing::TestWithParam<stream> {};

TEST_P(Decode, Stream) {
#ifdef VELA_DECODER_MISSING
  GTEST_SKIP() << VELA_DECODER_MISSING;
#endif
  const stream& s = GetParam();
  const std::vector<uint8_t> bytes = peer::read_file(s.path);
  ASSERT_FALSE(bytes.empty()) << "cannot read " << s.path;
  // 0: the caller runs the queue; then worker counts that split the slice
  // loop and the deferred deblocking differently.
  for (int workers : {0, 1, 2, 3, 8}) {
    SCOPED_TRACE("workers " + std::to_string(workers));
    const decode_annexb::result r = decode_annexb::decode(bytes, {.workers = workers});
    ASSERT_TRUE(r.error.empty()) << r.error;
    ASSERT_FALSE(r.pictures.empty());
    const std::string got = whole_md5(r);
    ASSERT_EQ(got, s.md5) << first_difference(r, s.path);
  }
}

std::string name_of(const ::testing::TestParamInfo<stream>& info) {
  return info.param.name;
}

INSTANTIATE_TEST_SUITE_P(Conformance, Decode, ::testing::ValuesIn(streams()), name_of);
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(Decode);

// Registered alone when the folder is missing at configure time.
TEST(Conformance, StreamsArePresent) {
  const std::vector<stream> all = streams();
  if (all.empty()) VELA_SKIP_MISSING("no conformance streams under " << kRoot);
  for (const stream& s : all) EXPECT_FALSE(peer::read_file(s.path).empty()) << s.path;
}

}  // namespace
