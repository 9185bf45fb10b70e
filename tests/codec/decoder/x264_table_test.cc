// The shared x264 streams through "h264.format" and "h264.decode", frame by
// frame against x264's own reconstruction (--dump-yuv) and ffmpeg's decode,
// on the caller's thread and with 1, 2, 3 and 8 workers; the lossless case
// also equals its source. The streams outside 8-bit 4:2:0 give no picture.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/h264fmt/peer_util.h"
#include "tests/support/decode_annexb.h"
#include "tests/support/peer_frames.h"
#include "tests/support/skip.h"
#include "tests/support/x264_streams.h"

namespace {

using bytes = std::vector<uint8_t>;

// The frames of a Y4M file, each without its FRAME line.
bytes y4m_frames(const bytes& y4m, size_t frame_size) {
  bytes out;
  size_t i = 0;
  auto skip_line = [&] {
    while (i < y4m.size() && y4m[i] != '\n') i++;
    i++;
  };
  skip_line();  // the stream header
  while (i < y4m.size()) {
    skip_line();  // FRAME
    if (i + frame_size > y4m.size()) break;
    out.insert(out.end(), y4m.begin() + static_cast<ptrdiff_t>(i),
               y4m.begin() + static_cast<ptrdiff_t>(i + frame_size));
    i += frame_size;
  }
  return out;
}

class X264 : public ::testing::TestWithParam<x264_streams::stream_case> {};

TEST_P(X264, EqualsX264AndFfmpeg) {
  const x264_streams::stream_case& c = GetParam();
  const x264_streams::stream s = x264_streams::get(c.name);
  if (!s.why.empty()) VELA_SKIP_MISSING(s.why);
  std::string why;
  const std::string recon_path = x264_streams::reconstruction(c.name, &why);
  if (recon_path.empty()) VELA_SKIP_MISSING(why);
  if (!peer::have_tool("ffmpeg")) VELA_SKIP_MISSING("ffmpeg is not installed");
  const bytes recon = peer::read_file(recon_path);
  const bytes ff = peer_frames::ffmpeg_decode(s.path);
  ASSERT_FALSE(ff.empty()) << "ffmpeg could not decode " << s.path;
  for (int workers : {0, 1, 2, 3, 8}) {
    SCOPED_TRACE("workers " + std::to_string(workers));
    const decode_annexb::result r = decode_annexb::decode(s.bytes, {.workers = workers});
    ASSERT_TRUE(r.error.empty()) << r.error;
    ASSERT_EQ(peer_frames::compare(r, recon, "x264"), "");
    ASSERT_EQ(peer_frames::compare(r, ff, "ffmpeg"), "");
    if (std::string(c.args) == "--qp 0") {
      const std::string src = x264_streams::detail::source(&why, c.size);
      ASSERT_FALSE(src.empty()) << why;
      ASSERT_EQ(peer_frames::compare(r, y4m_frames(peer::read_file(src), r.pictures[0].i420.size()),
                                     "source"),
                "");
    }
  }
}

std::vector<x264_streams::stream_case> cases(bool decodable) {
  std::vector<x264_streams::stream_case> v;
  for (const x264_streams::stream_case& c : x264_streams::kCases)
    if (c.decodable == decodable) v.push_back(c);
  return v;
}

std::string name_of(const ::testing::TestParamInfo<x264_streams::stream_case>& info) {
  return info.param.name;
}

INSTANTIATE_TEST_SUITE_P(Table, X264, ::testing::ValuesIn(cases(true)), name_of);

// A reference picture of the four-slice stream loses its last slice. With
// "h264dec.oput_error" 1 it still comes out, deblocked where it was decoded:
// above the lost slice (less the rows its top edge would filter) it equals
// the clean decode, on one worker (deblocked afterwards, in place) and on
// eight (in loop, then the rest afterwards).
TEST(X264Damaged, LastSliceLostPictureIsDeblocked) {
  const x264_streams::stream s = x264_streams::get("FourSlices");
  if (!s.why.empty()) VELA_SKIP_MISSING(s.why);
  std::vector<bytes> units = decode_annexb::split_units(s.bytes);
  // The third P picture with nal_ref_idc set: its four slices.
  std::vector<size_t> slices;
  for (size_t i = 0; i < units.size(); i++) {
    size_t h = 0;
    while (h < units[i].size() && units[i][h] == 0) h++;
    const uint8_t nal = units[i][h + 1];
    if ((nal & 0x1f) == 1 && (nal & 0x60)) slices.push_back(i);
  }
  ASSERT_GE(slices.size(), 12u);
  const size_t first = slices[8], lost = slices[11];
  bytes damaged;
  for (size_t i = 0; i < units.size(); i++)
    if (i != lost) damaged.insert(damaged.end(), units[i].begin(), units[i].end());
  // first_mb_in_slice of the lost slice: ue(v) right after the header byte.
  const bytes& u = units[lost];
  size_t h = 0;
  while (u[h] == 0) h++;
  size_t bit = 8 * (h + 2);
  auto next = [&] {
    const uint32_t b = (u[bit / 8] >> (7 - bit % 8)) & 1;
    bit++;
    return b;
  };
  int zeros = 0;
  while (!next()) zeros++;
  uint32_t v = 0;
  for (int i = 0; i < zeros; i++) v = v << 1 | next();
  const int first_mb = static_cast<int>((1u << zeros) - 1 + v);
  const int w = x264_streams::kWidth, hgt = x264_streams::kHeight;
  const int luma_rows = first_mb / (w / 16) * 16 - 3, chroma_rows = luma_rows / 2 - 1;

  const decode_annexb::result clean = decode_annexb::decode(s.bytes);
  const decode_annexb::picture* want = nullptr;
  for (const decode_annexb::picture& p : clean.pictures)
    if (p.time_stamp == first) want = &p;
  ASSERT_TRUE(want);
  std::vector<decode_annexb::result> runs;
  for (int workers : {1, 8}) {
    SCOPED_TRACE("workers " + std::to_string(workers));
    runs.push_back(decode_annexb::decode(damaged, {.workers = workers, .oput_error = 1}));
    const decode_annexb::result& r = runs.back();
    const decode_annexb::picture* got = nullptr;
    for (const decode_annexb::picture& p : r.pictures)
      if (p.time_stamp == first) got = &p;
    ASSERT_TRUE(got) << "the damaged picture did not come out";
    for (int y = 0; y < luma_rows; y++)
      ASSERT_TRUE(std::equal(got->i420.begin() + y * w, got->i420.begin() + (y + 1) * w,
                             want->i420.begin() + y * w))
          << "luma row " << y;
    for (int c = 0; c < 2; c++)
      for (int y = 0; y < chroma_rows; y++) {
        const size_t at = static_cast<size_t>(w * hgt + c * (w / 2) * (hgt / 2) + y * (w / 2));
        ASSERT_TRUE(std::equal(got->i420.begin() + at, got->i420.begin() + at + w / 2,
                               want->i420.begin() + at))
            << (c ? "Cr" : "Cb") << " row " << y;
      }
  }
  // The lost macroblocks are undefined but the same however the picture was
  // decoded, so every picture, the later ones predicting from that region
  // included, is the same on both worker counts.
  ASSERT_EQ(runs[0].pictures.size(), runs[1].pictures.size());
  for (size_t i = 0; i < runs[0].pictures.size(); i++) {
    const decode_annexb::picture &a = runs[0].pictures[i], &b = runs[1].pictures[i];
    ASSERT_EQ(a.time_stamp, b.time_stamp) << "picture " << i;
    const auto at = std::mismatch(a.i420.begin(), a.i420.end(), b.i420.begin(), b.i420.end());
    ASSERT_TRUE(at.first == a.i420.end() && at.second == b.i420.end())
        << "picture " << i << " (time stamp " << a.time_stamp << ") differs at byte "
        << (at.first - a.i420.begin()) << ": " << int{*at.first} << " on 1 worker, "
        << int{*at.second} << " on 8";
  }
}

class X264Refused : public ::testing::TestWithParam<x264_streams::stream_case> {};

// 4:2:2, 4:4:4, 10-bit and monochrome streams give no picture.
TEST_P(X264Refused, GivesNoPicture) {
  const x264_streams::stream s = x264_streams::get(GetParam().name);
  if (!s.why.empty()) VELA_SKIP_MISSING(s.why);
  for (int workers : {0, 2}) {
    const decode_annexb::result r = decode_annexb::decode(s.bytes, {.workers = workers});
    ASSERT_TRUE(r.error.empty()) << r.error;
    EXPECT_TRUE(r.pictures.empty())
        << r.pictures.size() << " pictures with " << workers << " workers";
  }
}

INSTANTIATE_TEST_SUITE_P(Table, X264Refused, ::testing::ValuesIn(cases(false)), name_of);

}  // namespace
