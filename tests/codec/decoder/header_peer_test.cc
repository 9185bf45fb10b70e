// Every SPS, PPS and slice header of the conformance streams and of x264
// streams parses, and its fields equal what ffmpeg's trace_headers filter
// prints for the same unit.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/codec/decoder/header_streams.h"
#include "tests/codec/decoder/header_trace.h"
#include "tests/codec/decoder/parse_fixture.h"
#include "tests/h264fmt/peer_util.h"
#include "tests/support/skip.h"

namespace parse_test {
namespace {

using header_fields::fields;
using header_fields::of;
using header_fields::trace;
using header_fields::traced_unit;
using header_fields::unescape;

// The fields every unit of a kind carries (SPS, PPS, slice header). Each must
// be among ours and in the trace; the fields the syntax carries on conditions
// come from of() and must be in the trace as well, but for the few of our own
// that the trace names otherwise.
const std::vector<std::string> kAlways[3] = {
    {"profile_idc", "constraint_set0_flag", "constraint_set1_flag", "constraint_set2_flag",
     "constraint_set3_flag", "level_idc", "seq_parameter_set_id", "log2_max_frame_num_minus4",
     "pic_order_cnt_type", "max_num_ref_frames", "gaps_in_frame_num_allowed_flag",
     "pic_width_in_mbs_minus1", "pic_height_in_map_units_minus1", "frame_mbs_only_flag",
     "frame_cropping_flag", "vui_parameters_present_flag"},
    {"pic_parameter_set_id", "seq_parameter_set_id", "entropy_coding_mode_flag",
     "bottom_field_pic_order_in_frame_present_flag", "num_slice_groups_minus1",
     "num_ref_idx_l0_default_active_minus1", "num_ref_idx_l1_default_active_minus1",
     "weighted_pred_flag", "weighted_bipred_idc", "pic_init_qp_minus26", "pic_init_qs_minus26",
     "chroma_qp_index_offset", "deblocking_filter_control_present_flag",
     "constrained_intra_pred_flag", "redundant_pic_cnt_present_flag"},
    {"first_mb_in_slice", "pic_parameter_set_id", "frame_num", "slice_qp_delta"},
};

// Base of the two suites below, one per source of streams. The units of a stream are parsed in one
// ctx, so its parameter sets are known to the slices that follow.
class HeaderPeer : public ParseTest {
 protected:
  // Parses every unit of the stream and compares it with the trace; counts
  // what was compared.
  void check_stream(const std::vector<uint8_t>& stream, const std::string& file) {
    std::string why;
    // trace() reads the file while stream holds its bytes, so both arguments must be the same
    // data.
    std::vector<traced_unit> traced = trace(file, &why);
    ASSERT_TRUE(why.empty()) << why;
    std::vector<traced_unit> wanted;
    // Both sides keep only slices (1, 5), SPSs (7) and PPSs (8), so the n-th unit kept below pairs
    // with the n-th one kept here. Changing one filter without the other would shift the later
    // pairs.
    for (traced_unit& t : traced)
      if (t.type == 1 || t.type == 5 || t.type == 7 || t.type == 8) wanted.push_back(std::move(t));
    size_t next = 0;
    int counts[3] = {0, 0, 0};
    for (const std::vector<uint8_t>& escaped : peer::annexb_units(stream)) {
      const int type = peer::nal_type(escaped);
      if (type != 1 && type != 5 && type != 7 && type != 8) continue;
      ASSERT_LT(next, wanted.size()) << "ffmpeg traced fewer units";
      const traced_unit& t = wanted[next++];
      ASSERT_EQ(t.type, type) << "unit " << next;
      // Drops emulation prevention bytes, so 00 00 03 01 becomes 00 00 01, before the reader gets
      // the data. The NAL header must be parsed next: it comes first and gives the type and
      // nal_ref_idc that of() tests.
      const std::vector<uint8_t> rbsp = unescape(escaped);
      h264_nal_unit* u = h264_nal_unit_get(ctx);
      ASSERT_NE(u, nullptr);
      h264dec_unit_reader_init(u, rbsp.data(), rbsp.size());
      ASSERT_EQ(h264dec_parse_nal_header(u), 0);
      fields ours;
      int32_t r = 0;
      if (type == 7) {
        r = h264dec_parse_sps(u);
        if (r == 0) {
          // Looks the set up by the id the trace printed, so the lookup also depends on our parser
          // having read the same id. of() copies the values, so ours does not need s after this
          // block.
          sps_ref s(h264_sps_find(ctx, static_cast<int>(t.values.at("seq_parameter_set_id")[0])));
          ours = of(s.p);
        }
      } else if (type == 8) {
        r = h264dec_parse_pps(u);
        if (r == 0) {
          pps_ref p(h264_pps_find(ctx, static_cast<int>(t.values.at("pic_parameter_set_id")[0])));
          ours = of(p.p);
        }
      } else {
        r = h264dec_parse_slice_header(u, nullptr);
        if (r >= 0) ours = of(u, u->slice_header);
      }
      const int kind = type == 7 ? 0 : type == 8 ? 1 : 2;
      // A refused unit ends the check of this stream, since later slices may depend on the
      // parameter set it carried. A positive result for an SPS or PPS is not refused, but leaves
      // ours empty, which the kAlways loop then reports.
      if (r < 0) {
        ADD_FAILURE() << file << ": unit " << next << " (type " << type << ") refused with " << r;
        h264_nal_unit_put(u);
        return;
      }
      counts[kind]++;
      const std::string where =
          file + ": unit " + std::to_string(next) + " (type " + std::to_string(type) + ")";
      // The loop after this one visits only names that of() produced, so a field it left out would
      // go unnoticed there; this one catches that for the unconditional fields. An extra
      // conditional field in the trace is not reported.
      for (const std::string& name : kAlways[kind]) {
        EXPECT_TRUE(ours.count(name)) << where << ": we give no " << name;
        EXPECT_TRUE(t.values.count(name)) << where << ": the trace lacks " << name;
      }
      for (const auto& [name, values] : ours) {
        if (!header_fields::traced_under_its_name(name)) continue;
        auto it = t.values.find(name);
        ASSERT_NE(it, t.values.end()) << where << ": the trace lacks " << name;
        // Compares whole lists, so a repeated element must match in number, order and value.
        ASSERT_EQ(values, it->second) << where << ": " << name;
      }
      if (kind == 2) {
        ASSERT_TRUE(t.values.count("slice_type"));
        EXPECT_EQ(t.values.at("slice_type")[0] % 5, u->slice_header->slice_type);
      }
      h264_nal_unit_put(u);
    }
    EXPECT_EQ(next, wanted.size()) << "ffmpeg traced more units";
    // Keeps a stream from passing with nothing compared: at least one SPS, one PPS and one slice
    // must have been parsed.
    EXPECT_GT(counts[0], 0);
    EXPECT_GT(counts[1], 0);
    EXPECT_GT(counts[2], 0);
  }
};

class ConformanceHeaders : public HeaderPeer, public ::testing::WithParamInterface<std::string> {};

TEST_P(ConformanceHeaders, MatchFfmpegTrace) {
  if (!peer::have_tool("ffmpeg")) VELA_SKIP_MISSING("ffmpeg is not installed");
  const std::string file = std::string(VELA_SHARED_DIR) + "/conformance/" + GetParam();
  const std::vector<uint8_t> stream = peer::read_file(file);
  if (stream.empty()) VELA_SKIP_MISSING("conformance stream missing: " << file);
  check_stream(stream, file);
}

// GoogleTest takes only letters, digits and underscores in these names, so test_name turns a name
// like avcv1/a.264 into avcv1_a_264.
INSTANTIATE_TEST_SUITE_P(Streams, ConformanceHeaders,
                         ::testing::ValuesIn(header_streams::conformance_streams()),
                         [](const auto& info) { return header_streams::test_name(info.param); });

using header_streams::kX264;
using header_streams::x264_case;

class X264Headers : public HeaderPeer, public ::testing::WithParamInterface<x264_case> {};

TEST_P(X264Headers, MatchFfmpegTrace) {
  if (!peer::have_tool("ffmpeg")) VELA_SKIP_MISSING("ffmpeg is not installed");
  if (!peer::have_tool("x264")) VELA_SKIP_MISSING("x264 is not installed");
  peer::TempDir dir;
  const peer::Bytes stream = header_streams::encode(dir, GetParam());
  // Both tools are known to be present by now, so an empty result is a failure, not a skip.
  ASSERT_FALSE(stream.empty()) << GetParam().args;
  // The name has to be the one encode() writes to, since ffmpeg reads the file and not the bytes
  // in stream.
  check_stream(stream, dir.file("out.264"));
}

INSTANTIATE_TEST_SUITE_P(Encoders, X264Headers, ::testing::ValuesIn(kX264),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace parse_test
