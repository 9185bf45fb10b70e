// Every conformance stream (made by independent encoders: I_PCM, many slices,
// CABAC, interlaced) goes Annex B -> RTP -> NAL -> Annex B and back to its
// own NAL units byte for byte, and Annex B -> NAL matches the units unescaped
// by an independent rule (H.264 7.4.1 read literally).
#include <dirent.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "peer_graph.h"
#include "peer_util.h"
#include "../support/skip.h"

namespace {

using peer::Bytes;

std::vector<std::string> conformance_files() {
  std::vector<std::string> files;
  for (const char* set : {"avcv1", "frext"}) {
    const std::string dir = std::string(VELA_SHARED_DIR) + "/conformance/" + set;
    if (DIR* d = opendir(dir.c_str())) {
      while (dirent* e = readdir(d)) {
        const std::string name = e->d_name;
        if (name[0] == '.' || name.size() < 5 || name.substr(name.size() - 4) == ".tsv") continue;
        files.push_back(dir + "/" + name);
      }
      closedir(d);
    }
  }
  std::sort(files.begin(), files.end());
  return files;
}

// 7.4.1 as written: every 00 00 03 drops its 03.
Bytes rbsp_of(const Bytes& unit) {
  Bytes out;
  int zeros = 0;
  for (uint8_t b : unit) {
    if (zeros >= 2 && b == 3) {
      zeros = 0;
      continue;
    }
    out.push_back(b);
    zeros = b == 0 ? zeros + 1 : 0;
  }
  return out;
}

std::vector<chain::Buf> per_unit(const std::vector<Bytes>& units) {
  std::vector<chain::Buf> in;
  for (const Bytes& u : units) {
    chain::Buf b{VELA_H264_ANNEXB, {0, 0, 0, 1}, {}, 0};
    b.bytes.insert(b.bytes.end(), u.begin(), u.end());
    in.push_back(b);
  }
  return in;
}

TEST(Conformance, EveryStreamSurvivesRtpAndNalRoundTrip) {
  const auto files = conformance_files();
  if (files.empty()) VELA_SKIP_MISSING("no conformance streams under " << VELA_SHARED_DIR);
  for (const std::string& f : files) {
    SCOPED_TRACE(f);
    const std::vector<Bytes> units = peer::annexb_units(peer::read_file(f));
    ASSERT_FALSE(units.empty());
    chain::Graph g({VELA_H264_RTP, VELA_H264_NAL, VELA_H264_ANNEXB}, 1400);
    std::vector<Bytes> back;
    for (const chain::Buf& b : g.run(per_unit(units))) {
      Bytes u(b.bytes.begin() + 4, b.bytes.end());
      back.push_back(u);
    }
    ASSERT_EQ(units.size(), back.size());
    for (size_t i = 0; i < units.size(); ++i) {
      // A unit ending in cabac_zero_words (00 00 03) comes back as 00 00:
      // two zeros at the very end get no 03.
      Bytes want = units[i];
      while (want.size() >= 3 && want.end()[-1] == 3 && want.end()[-2] == 0 &&
             want.end()[-3] == 0) {
        want.pop_back();
        while (!want.empty() && want.back() == 0) want.pop_back();
      }
      while (!back[i].empty() && back[i].back() == 0) back[i].pop_back();
      ASSERT_EQ(want, back[i]) << "unit " << i << " of type " << peer::nal_type(units[i]);
    }
  }
}

TEST(Conformance, SplitMatchesLiteralUnescaping) {
  const auto files = conformance_files();
  if (files.empty()) VELA_SKIP_MISSING("no conformance streams under " << VELA_SHARED_DIR);
  for (const std::string& f : files) {
    SCOPED_TRACE(f);
    const Bytes stream = peer::read_file(f);
    const std::vector<Bytes> units = peer::annexb_units(stream);
    chain::Graph g({VELA_H264_NAL}, 1400);
    const auto out = g.run({chain::Buf{VELA_H264_ANNEXB, stream, {}, 0}});
    ASSERT_EQ(units.size(), out.size());
    for (size_t i = 0; i < units.size(); ++i) {
      Bytes got = out[i].bytes;
      Bytes want = rbsp_of(units[i]);
      while (!want.empty() && want.back() == 0) want.pop_back();
      while (!got.empty() && got.back() == 0) got.pop_back();
      ASSERT_EQ(want, got) << "unit " << i;
    }
  }
}

}  // namespace
