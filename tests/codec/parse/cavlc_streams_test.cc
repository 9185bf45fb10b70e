// Every CAVLC stream of the shared conformance folders through the public
// decoder on the caller's thread: each picture ffprobe counts comes out, and
// a picture comes out only when each of its slices parsed without an error
// and its slices covered each macroblock once (damaged pictures are held
// back). The samples are the conformance suite's to compare.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "tests/codec/decoder/header_streams.h"
#include "tests/h264fmt/peer_util.h"
#include "tests/support/decode_annexb.h"
#include "tests/support/skip.h"
#include "tests/support/x264_streams.h"

namespace {

// "avcv1/NAME" and "frext/NAME" of the streams features.tsv lists with
// cabac=0, or "missing".
std::vector<std::string> cavlc_streams() {
  std::vector<std::string> names;
  for (const char* dir : {"avcv1", "frext"}) {
    const std::string path = std::string(VELA_SHARED_DIR) + "/conformance/" + dir + "/features.tsv";
    std::unique_ptr<FILE, int (*)(FILE*)> f(std::fopen(path.c_str(), "r"), std::fclose);
    char line[1024];
    while (f && std::fgets(line, sizeof line, f.get())) {
      const std::string l(line);
      if (l.find(" cabac=0 ") == std::string::npos) continue;
      names.push_back(std::string(dir) + "/" + l.substr(0, l.find('\t')));
    }
  }
  if (names.empty()) names.push_back("missing");
  return names;
}

class CavlcStreams : public testing::TestWithParam<std::string> {};

TEST_P(CavlcStreams, EveryPictureParsesAndComesOut) {
  const std::string path = std::string(VELA_SHARED_DIR) + "/conformance/" + GetParam();
  const peer::Bytes stream = peer::read_file(path);
  if (stream.empty()) VELA_SKIP_MISSING("conformance stream missing: " << path);
  const int frames = x264_streams::count_frames(path);
  if (frames < 0) VELA_SKIP_MISSING("ffprobe is not installed");
  const decode_annexb::result r = decode_annexb::decode(stream);
  ASSERT_TRUE(r.error.empty()) << r.error;
  EXPECT_EQ(r.pictures.size(), static_cast<size_t>(frames));
}

INSTANTIATE_TEST_SUITE_P(Conformance, CavlcStreams, testing::ValuesIn(cavlc_streams()),
                         [](const auto& i) { return header_streams::test_name(i.param); });

}  // namespace
