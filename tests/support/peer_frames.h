// Frame-by-frame checks of our decode against a peer's: ffmpeg's decode of a
// stream file as planar 4:2:0, and the first frame where ours differ from
// such a reference (ffmpeg's, x264's reconstruction, a source clip).
//
//   const bytes ff = peer_frames::ffmpeg_decode(path);  // empty on failure
//   EXPECT_EQ(peer_frames::compare(r, ff), "");  // r: decode_annexb::result
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/h264fmt/peer_util.h"
#include "tests/support/decode_annexb.h"
#include "tests/support/x264_streams.h"

namespace peer_frames {

// ffmpeg's decode of a stream file as planar 4:2:0, cropped; empty on failure.
inline std::vector<uint8_t> ffmpeg_decode(const std::string& path) {
  const std::string out = x264_streams::detail::private_name(path + ".ffmpeg.yuv");
  const std::string cmd = "ffmpeg -nostdin -loglevel error -y -flags unaligned -i '" + path +
                          "' -f rawvideo -pix_fmt yuv420p '" + out + "' >/dev/null 2>&1";
  std::vector<uint8_t> b;
  if (std::system(cmd.c_str()) == 0) b = peer::read_file(out);
  std::remove(out.c_str());
  return b;
}

// The first frame of ours that differs from the reference `what` gave, or ""
// when all frames are equal and as many.
inline std::string compare(const decode_annexb::result& r, const std::vector<uint8_t>& ref,
                           const char* what = "ffmpeg") {
  if (r.pictures.empty()) return "no picture";
  const size_t fs = r.pictures[0].i420.size();
  if (fs == 0) return "an empty picture";
  auto count = [&] {
    return std::to_string(r.pictures.size()) + " frames against " + what + "'s " +
           std::to_string(ref.size() / fs);
  };
  for (size_t i = 0; i < r.pictures.size(); i++) {
    const std::vector<uint8_t>& p = r.pictures[i].i420;
    if ((i + 1) * fs > ref.size()) return count();
    if (p.size() != fs ||
        !std::equal(p.begin(), p.end(), ref.begin() + static_cast<ptrdiff_t>(i * fs)))
      return "frame " + std::to_string(i) + " differs from " + what + "'s";
  }
  if (r.pictures.size() * fs != ref.size()) return count();
  return "";
}

}  // namespace peer_frames
