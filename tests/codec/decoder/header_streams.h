// The streams the header tests read: the conformance streams by name, and
// small x264 clips coded with settings that reach most of the header syntax
// x264 writes.
#pragma once

#include <cctype>
#include <cstdio>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "tests/h264fmt/peer_util.h"

namespace header_streams {

// "avcv1/NAME" and "frext/NAME" for every stream of the shared folder, or
// "missing" when there is none (its test then skips).
inline std::vector<std::string> conformance_streams() {
  std::vector<std::string> names;
  for (const char* dir : {"avcv1", "frext"}) {
    const std::string path = std::string(VELA_SHARED_DIR) + "/conformance/" + dir;
    std::unique_ptr<FILE, int (*)(FILE*)> p(popen(("ls '" + path + "' 2>/dev/null").c_str(), "r"),
                                            pclose);
    char buf[512];
    while (p && std::fgets(buf, sizeof buf, p.get())) {
      std::string n(buf);
      while (!n.empty() && (n.back() == '\n' || n.back() == '\r')) n.pop_back();
      if (n.size() > 4 && n.substr(n.size() - 4) != ".tsv" && n != "README.md")
        names.push_back(std::string(dir) + "/" + n);
    }
  }
  if (names.empty()) names.push_back("missing");
  return names;
}

// A test name for a stream name.
inline std::string test_name(std::string n) {
  for (char& c : n)
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  return n;
}

struct x264_case {
  const char* name;
  const char* args;
};

inline void PrintTo(const x264_case& c, std::ostream* os) {
  *os << c.name;
}

inline const x264_case kX264[] = {
    {"Baseline", "--profile baseline --ref 3"},
    {"MainWithBFrames", "--profile main --bframes 3 --b-pyramid normal"},
    {"High8x8WithJvtMatrices", "--profile high --8x8dct --cqm jvt"},
    {"MbaffInterlaced", "--interlaced --bframes 2"},
    {"FourSlices", "--slices 4 --bframes 1"},
    {"WeightedP", "--weightp 2 --ref 4 --bframes 0"},
    {"EightRefs", "--ref 8 --bframes 2 --b-pyramid strict"},
    {"CavlcMain", "--no-cabac --bframes 2 --weightb"},
};

// Codes the case's clip (352 x 288, 12 frames) into dir; the Annex B bytes,
// or none when x264 failed.
inline peer::Bytes encode(const peer::TempDir& dir, const x264_case& c) {
  const std::string clip = dir.file("clip.y4m");
  const std::string out = dir.file("out.264");
  if (!peer::write_clip(clip, 352, 288, 12)) return {};
  if (!peer::run("x264 --quiet --threads 1 " + std::string(c.args) + " -o " + out + " " + clip,
                 dir.file("x264.log")))
    return {};
  return peer::read_file(out);
}

}  // namespace header_streams
