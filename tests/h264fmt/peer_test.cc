// Interop with independent tools: x264 streams through Annex B -> RTP ->
// NAL -> Annex B; GStreamer's RTP payloader read by our depacketiser; our
// RTP payloads read by GStreamer's depayloader. Skipped where a tool is
// missing.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "peer_graph.h"
#include "peer_util.h"
#include "../support/skip.h"

namespace {

using peer::Bytes;

// x264_args is pasted into a shell command as it stands.
struct Stream {
  const char* name;
  const char* x264_args;
};

// The first two streams must contain units too large for one packet, so that FU-A is used. The
// third caps slices at 1200 bytes, below the packet limit of 1384, and is exempt from that check.
const Stream kStreams[] = {
    {"BaselineCavlc", "--profile baseline --preset fast --qp 20 --keyint 12"},
    {"MainCabacBFrames",
     "--profile main --preset fast --qp 20 --bframes 3 --b-adapt 0 --keyint 12"},
    {"SliceMax1200", "--profile main --preset fast --qp 20 --slice-max-size 1200 --keyint 12"},
};

// Makes the x264 stream once per name.
const Bytes& x264_stream(const Stream& s, std::string* why) {
  // References into a map stay valid when entries are added later, so callers may keep the
  // returned one. An entry is made even if encoding fails, so a failed encode isn't tried again;
  // callers recognise it by its empty bytes.
  static std::map<std::string, Bytes> made;
  auto it = made.find(s.name);
  if (it != made.end()) return it->second;
  // Static, so the directory and the clip, which is written once, serve all streams.
  static peer::TempDir dir;
  const std::string clip = dir.file("clip.y4m");
  static bool clip_made = peer::write_clip(clip, 352, 288, 24);
  Bytes& out = made[s.name];
  const std::string file = dir.file(std::string(s.name) + ".264");
  if (!clip_made) {
    *why = "cannot write the test clip";
  } else if (!peer::run("x264 --quiet --threads 1 " + std::string(s.x264_args) + " -o " + file +
                            " " + clip,
                        dir.file("x264.log"))) {
    const Bytes log = peer::read_file(dir.file("x264.log"));
    *why = "x264 failed: " + std::string(log.begin(), log.end());
  } else {
    out = peer::read_file(file);
  }
  return out;
}

// Flattens the outputs into units for comparison with the source. An output with no unit or with
// several is reported, but its units are still added, so the later comparison shows the difference
// too.
std::vector<Bytes> payloads_without_start_code(const std::vector<chain::Buf>& bufs) {
  std::vector<Bytes> units;
  for (const chain::Buf& b : bufs) {
    std::vector<Bytes> u = peer::annexb_units(b.bytes);
    EXPECT_EQ(1u, u.size()) << "an Annex B output holds " << u.size() << " units";
    units.insert(units.end(), u.begin(), u.end());
  }
  return units;
}

// Access units as Annex B buffers, one per access unit or one per NAL unit;
// the last buffer of an access unit carries the marker.
std::vector<chain::Buf> annexb_inputs(const std::vector<Bytes>& units, bool per_unit) {
  // Time stamps step by 40 per access unit, and its buffers share one value. With per_unit an
  // access unit of three units gives three buffers with last_unit 0, 0, 1; without it, one buffer
  // with last_unit 1.
  std::vector<chain::Buf> in;
  uint32_t ts = 0;
  for (const auto& au : peer::access_units(units)) {
    chain::Buf b{VELA_H264_ANNEXB, {}, {}, ts};
    for (size_t i = 0; i < au.size(); ++i) {
      b.bytes.insert(b.bytes.end(), {0, 0, 0, 1});
      b.bytes.insert(b.bytes.end(), au[i].begin(), au[i].end());
      if (per_unit || i + 1 == au.size()) {
        b.info.last_unit = i + 1 == au.size();
        in.push_back(b);
        b.bytes.clear();
      }
    }
    ts += 40;
  }
  return in;
}

// The flag selects the input shape: true for a buffer per unit, false for a buffer per access
// unit.
class X264 : public ::testing::TestWithParam<std::tuple<Stream, bool>> {};

TEST_P(X264, AnnexBToRtpToNalToAnnexBKeepsEveryUnit) {
  if (!peer::have_tool("x264")) VELA_SKIP_MISSING("x264 is not installed");
  std::string why;
  const Bytes& stream = x264_stream(std::get<0>(GetParam()), &why);
  ASSERT_FALSE(stream.empty()) << why;
  const std::vector<Bytes> units = peer::annexb_units(stream);
  ASSERT_GT(units.size(), 20u);

  // Three instances in a row. The NAL stage removes the escaping and the Annex B stage has to put
  // it back, so equality with the source covers both directions as well as splitting and joining.
  chain::Graph g({VELA_H264_RTP, VELA_H264_NAL, VELA_H264_ANNEXB}, 1400);
  const std::vector<chain::Buf> in = annexb_inputs(units, std::get<1>(GetParam()));
  const std::vector<chain::Buf> out = g.run(in);
  EXPECT_EQ(units, payloads_without_start_code(out));
  size_t large = 0;
  // 1384 is the payload size 1400 less 16; a unit above it can't travel in one packet.
  for (const Bytes& u : units) large += u.size() > 1384;
  if (std::string(std::get<0>(GetParam()).name) != "SliceMax1200") {
    EXPECT_GT(large, 0u) << "no unit needed FU-A";
  }
  // Markers: one per access unit, on its last unit.
  size_t markers = 0;
  // Adds up the flags, so a marker lost on the way, or repeated on several units of one access
  // unit, changes the total.
  for (const chain::Buf& b : out) markers += b.info.last_unit;
  EXPECT_EQ(peer::access_units(units).size(), markers);
}

INSTANTIATE_TEST_SUITE_P(Streams, X264,
                         ::testing::Combine(::testing::ValuesIn(kStreams), ::testing::Bool()),
                         [](const auto& info) {
                           return std::string(std::get<0>(info.param).name) +
                                  (std::get<1>(info.param) ? "PerUnit" : "PerAccessUnit");
                         });

// Looks for the programs first and then for the plugins, which may be packaged separately. Joining
// the queries with && makes one absent plugin enough to skip.
bool have_gstreamer() {
  return peer::have_tool("gst-launch-1.0") && peer::have_tool("gst-inspect-1.0") &&
         peer::run(
             "gst-inspect-1.0 rtph264pay && gst-inspect-1.0 rtph264depay && gst-inspect-1.0 "
             "rtpstreampay &&"
             " gst-inspect-1.0 h264parse",
             "/dev/null");
}

// The string is the payloader's aggregate-mode, pasted into the pipeline.
class GstPay : public ::testing::TestWithParam<std::tuple<Stream, const char*>> {};

TEST_P(GstPay, DepacketisedToThePayloadersUnits) {
  if (!peer::have_tool("x264")) VELA_SKIP_MISSING("x264 is not installed");
  if (!have_gstreamer())
    VELA_SKIP_MISSING("gst-launch-1.0 with rtph264pay/rtpstreampay/h264parse is not installed");
  std::string why;
  const Bytes& stream = x264_stream(std::get<0>(GetParam()), &why);
  ASSERT_FALSE(stream.empty()) << why;
  peer::TempDir dir;
  ASSERT_TRUE(peer::write_file(dir.file("in.264"), stream));
  // rtpstreampay puts a length before each packet, so packet boundaries survive in a plain file.
  // The mtu of 1200 makes the payloader fragment larger units.
  const std::string cmd =
      "gst-launch-1.0 -q filesrc location=" + dir.file("in.264") +
      " ! h264parse ! rtph264pay mtu=1200 aggregate-mode=" + std::get<1>(GetParam()) +
      " ! rtpstreampay ! filesink location=" + dir.file("out.rtp");
  ASSERT_TRUE(peer::run(cmd, dir.file("gst.log"))) << cmd;
  std::vector<peer::RtpPacket> packets;
  ASSERT_TRUE(peer::read_rtp_stream(peer::read_file(dir.file("out.rtp")), &packets));
  std::vector<chain::Buf> in;
  size_t kinds[32] = {};
  for (const auto& p : packets) {
    // RTP video time runs at 90 kHz, so dividing by 90 gives milliseconds. The RTP marker bit
    // becomes last_unit.
    chain::Buf b{VELA_H264_RTP, p.payload, {}, p.timestamp / 90};
    b.info.last_unit = p.marker;
    // The low five bits are the unit type, at most 31, so the index stays inside the array. Type
    // 24 is STAP-A, which the zero-latency mode must produce for its case to test anything.
    if (!p.payload.empty()) ++kinds[p.payload[0] & 31];
    in.push_back(b);
  }
  if (std::string(std::get<1>(GetParam())) == "zero-latency") {
    EXPECT_GT(kinds[24], 0u) << "no STAP-A written";
  }
  chain::Graph g({VELA_H264_ANNEXB}, 1400);
  // Access unit delimiters are left out on both sides, so a tool that adds or drops them doesn't
  // cause a mismatch.
  EXPECT_EQ(peer::without_aud(peer::annexb_units(stream)),
            peer::without_aud(payloads_without_start_code(g.run(in))));
}

INSTANTIATE_TEST_SUITE_P(Streams, GstPay,
                         ::testing::Combine(::testing::ValuesIn(kStreams),
                                            ::testing::Values("none", "zero-latency")),
                         [](const auto& info) {
                           // Test names can't contain the hyphen of "zero-latency", so the modes
                           // are mapped to plain words.
                           std::string mode = std::get<1>(info.param);
                           return std::string(std::get<0>(info.param).name) +
                                  (mode == "none" ? "Single" : "StapA");
                         });

class GstDepay : public ::testing::TestWithParam<Stream> {};

TEST_P(GstDepay, OurPayloadsReadBackToTheSourceUnits) {
  if (!peer::have_tool("x264")) VELA_SKIP_MISSING("x264 is not installed");
  if (!have_gstreamer())
    VELA_SKIP_MISSING("gst-launch-1.0 with rtph264depay/rtpstreamdepay/h264parse is not installed");
  std::string why;
  const Bytes& stream = x264_stream(GetParam(), &why);
  ASSERT_FALSE(stream.empty()) << why;
  const std::vector<Bytes> units = peer::annexb_units(stream);
  // A payload size of 1200 gives a packet limit of 1184, checked on each packet below.
  chain::Graph g({VELA_H264_RTP}, 1200);
  std::vector<peer::RtpPacket> packets;
  for (const chain::Buf& b : g.run(annexb_inputs(units, false))) {
    EXPECT_LE(b.bytes.size(), 1184u);
    // Milliseconds back to the 90 kHz clock: a step of 40 becomes 3600.
    packets.push_back({b.bytes, b.info.last_unit != 0, b.time_stamp * 90});
  }
  peer::TempDir dir;
  ASSERT_TRUE(peer::write_file(dir.file("in.rtp"), peer::write_rtp_stream(packets)));
  // A plain file carries no format information, so the pipeline spells out media, clock rate,
  // encoding and payload type. The quotes keep each description one shell word. The output is
  // asked for as a byte stream, which annexb_units() can split.
  const std::string cmd =
      "gst-launch-1.0 -q filesrc location=" + dir.file("in.rtp") +
      " ! 'application/x-rtp-stream,media=video,clock-rate=90000,encoding-name=H264,payload=96'"
      " ! rtpstreamdepay ! rtph264depay ! h264parse"
      " ! 'video/x-h264,stream-format=byte-stream,alignment=nal' ! filesink location=" +
      dir.file("out.264");
  ASSERT_TRUE(peer::run(cmd, dir.file("gst.log"))) << cmd;
  EXPECT_EQ(peer::without_aud(units),
            peer::without_aud(peer::annexb_units(peer::read_file(dir.file("out.264")))));
}

INSTANTIATE_TEST_SUITE_P(Streams, GstDepay, ::testing::ValuesIn(kStreams),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
