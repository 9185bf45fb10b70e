// The x264 streams the header tests read: small clips coded with settings
// that reach most of the header syntax x264 writes.
#pragma once

#include <ostream>
#include <string>

#include "tests/h264fmt/peer_util.h"

namespace x264_streams {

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

}  // namespace x264_streams
