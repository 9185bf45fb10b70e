// The encoder's headers as ffmpeg's trace_headers filter reads them: header-
// only Annex B streams of builder output trace without errors, and every
// traced field equals the record the unit was written from.
#include "tests/codec/decoder/header_trace.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "modules/h264fmt/annexb.h"
#include "tests/codec/encoder/header_fixture.h"
#include "tests/h264fmt/peer_util.h"
#include "tests/support/skip.h"

namespace header_test {
namespace {

using header_fields::of;
using header_fields::trace;
using header_fields::traced_unit;

// Each row of kSequences runs as a test of its own, so a row starts from fresh contexts and
// default settings.
class Trace : public HeaderTest, public ::testing::WithParamInterface<sequence_case> {};

TEST_P(Trace, FieldsEqualTheRecords) {
  if (!peer::have_tool("ffmpeg")) VELA_SKIP_MISSING("ffmpeg is not installed");
  const sequence_case& c = GetParam();
  apply(c);
  // Two IDR periods make 2 * (2 + 2 + 4) = 16 units, or 20 when bi_frms adds two B pictures to
  // each period.
  std::vector<built_unit> units = build_sequence(c.width, c.height, 2);
  ASSERT_FALSE(units.empty());
  // trace_headers fails a slice unit that ends with its header: give each
  // one byte of slice data.
  bytes stream;
  for (built_unit& u : units) {
    if (!u.sps && !u.pps) {
      // The picture type comes back from the NAL header, the reverse of kind_of: type 5 is I, type
      // 1 with nal_ref_idc 2 is P and with 0 is B. The record and first macroblock stay the same,
      // so only the 0xFF byte before the trailing bits is new.
      u.rbsp = slice_unit(u.nal.slice_header,
                          u.nal.nal_unit_type == 5 ? H264ENC_PIC_I
                          : u.nal.nal_ref_idc      ? H264ENC_PIC_P
                                                   : H264ENC_PIC_B,
                          u.nal.first_mb_in_slice, 1);
    }
    const uint8_t start[] = {0, 0, 0, 1};
    stream.insert(stream.end(), start, start + 4);
    // Escaping keeps start codes out of the payload: bytes 00 00 01 go out as 00 00 03 01. The
    // buffer is cut to the length h264fmt_escape returns before it joins the stream.
    bytes escaped(h264fmt_escaped_size(u.rbsp.size(), u.rbsp.data()));
    escaped.resize(h264fmt_escape(escaped.data(), u.rbsp.data(), u.rbsp.size()));
    stream.insert(stream.end(), escaped.begin(), escaped.end());
  }
  peer::TempDir dir;
  const std::string file = dir.file("headers.h264");
  ASSERT_TRUE(peer::write_file(file, stream));
  std::string why;
  std::vector<std::string> errors;
  const std::vector<traced_unit> traced = trace(file, &why, &errors);
  ASSERT_TRUE(why.empty()) << why;
  for (const std::string& e : errors) ADD_FAILURE() << "ffmpeg: " << e;
  // Units are paired by index below, so one missing or extra unit would shift the comparisons
  // after it.
  ASSERT_EQ(traced.size(), units.size());
  for (size_t i = 0; i < units.size(); ++i) {
    const built_unit& u = units[i];
    const traced_unit& t = traced[i];
    ASSERT_EQ(t.type, u.nal.nal_unit_type) << "unit " << i;
    const header_fields::fields ours = u.sps   ? of(u.sps)
                                       : u.pps ? of(u.pps)
                                               : of(&u.nal, u.nal.slice_header);
    for (const auto& [name, values] : ours) {
      if (!header_fields::traced_under_its_name(name)) continue;
      auto it = t.values.find(name);
      if (it == t.values.end()) {
        ADD_FAILURE() << "the trace lacks " << name << " of unit " << i << " (type " << t.type
                      << ")";
        continue;
      }
      EXPECT_EQ(values, it->second) << name << " of unit " << i << " (type " << t.type << ")";
    }
    // These two are looked up by hand, whatever the name filter above lets through. at() throws on
    // an absent name, hence the presence check first.
    if (!u.sps && !u.pps) {
      ASSERT_TRUE(t.values.count("slice_type"));
      EXPECT_EQ(t.values.at("slice_type")[0], u.nal.slice_header->slice_type);
      ASSERT_TRUE(t.values.count("nal_ref_idc"));
      EXPECT_EQ(t.values.at("nal_ref_idc")[0], u.nal.nal_ref_idc);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Builder, Trace, ::testing::ValuesIn(kSequences),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace header_test
