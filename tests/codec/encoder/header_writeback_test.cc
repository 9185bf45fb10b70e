// Real headers written back: every SPS, PPS and slice header of the
// conformance streams and of x264 streams, parsed, written with the header
// writers and parsed again, gives an equal record and the same RBSP bits
// (slice headers up to their data). Two coded forms have no single writing:
// a slice_type coded as 5-9 (the record keeps it modulo 5) and a scaling
// list whose repeated tail the writer ends early.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "tests/codec/decoder/header_streams.h"
#include "tests/codec/decoder/header_trace.h"
#include "tests/codec/encoder/header_fixture.h"
#include "tests/support/skip.h"

namespace header_test {
namespace {

using header_fields::of;
using header_fields::unescape;

// The bit at index i of a byte string.
int bit_at(const bytes& b, size_t i) {
  // Bits count from the most significant end, in the order they are written: index 10 is byte 1
  // shifted right by 5. The caller keeps i within the string.
  return (b[i / 8] >> (7 - i % 8)) & 1;
}

bool same_bits(const bytes& a, const bytes& b, size_t n) {
  // Too short a string is a mismatch, which also keeps bit_at inside both buffers.
  if (a.size() * 8 < n || b.size() * 8 < n) return false;
  for (size_t i = 0; i < n; ++i)
    if (bit_at(a, i) != bit_at(b, i)) return false;
  return true;
}

bool same_bits_at(const bytes& a, size_t at_a, const bytes& b, size_t at_b, size_t n) {
  if (a.size() * 8 < at_a + n || b.size() * 8 < at_b + n) return false;
  for (size_t i = 0; i < n; ++i)
    if (bit_at(a, at_a + i) != bit_at(b, at_b + i)) return false;
  return true;
}

// Where a slice header's slice_type code lies, in bits from the unit's start.
struct code_span {
  size_t begin, end;
  uint32_t value;
};
code_span type_code(const bytes& unit) {
  h264_entropy_state bs;
  h264dec_bits_init(&bs, unit.data(), unit.size());
  // Bytes fetched so far minus the bits still waiting in the cache: 8 bytes fetched with 47 bits
  // left is position 17.
  auto pos = [&bs] { return 8 * static_cast<size_t>(bs.cur - bs.start) - bs.count; };
  // Skips a one-byte NAL header and then first_mb_in_slice. This fits types 1 and 5, the ones
  // check_stream passes in.
  h264dec_bits_get(&bs, 8);
  h264dec_bits_get_ue(&bs);
  const size_t begin = pos();
  const uint32_t value = h264dec_bits_get_ue(&bs);
  return {begin, pos(), value};
}

// Bits a parsed unit's reader consumed.
size_t bits_read(const h264_nal_unit* u) {
  // Must count from the same origin as type_code, since check_stream subtracts positions of one
  // from the other.
  return 8 * static_cast<size_t>(u->bit_pos - u->payload) - static_cast<size_t>(u->bit_count);
}

bool has_scaling(const h264_scaling_matrix& m) {
  // The matrix flag alone isn't enough to excuse a difference: with no list present there is no
  // tail to shorten.
  for (uint8_t p : m.present)
    if (p) return true;
  return false;
}

// Originals are parsed in `dec` and rewritten units in `again`. The separate context makes a
// rewritten slice resolve its parameter sets to the rewritten ones, so an error in them can't hide
// behind the originals.
class WriteBack : public HeaderTest {
 protected:
  void SetUp() override {
    HeaderTest::SetUp();
    again = make_ctx(H264_KIND_DECODER);
  }
  void TearDown() override {
    // The units parsed in `again` go back first.
    for (h264_nal_unit* u : units_) h264_nal_unit_put(u);
    // Emptied so that the base TearDown doesn't put the same units a second time.
    units_.clear();
    h264_ctx_destroy(again);
    HeaderTest::TearDown();
  }

  // Meant for use right after an SPS was parsed, while it is the list's tail. The cast needs the
  // list link to be the first member, and the result is borrowed: unlike one from h264_sps_find it
  // isn't released.
  static h264_sps* newest_sps(h264_ctx* c) {
    return reinterpret_cast<h264_sps*>(c->sps_stored.tail);
  }
  static h264_pps* newest_pps(h264_ctx* c) {
    return reinterpret_cast<h264_pps*>(c->pps_stored.tail);
  }

  void check_stream(const bytes& stream, const std::string& name) {
    int counts[3] = {0, 0, 0}, exact[3] = {0, 0, 0};
    int unit_index = 0;
    for (const bytes& escaped : peer::annexb_units(stream)) {
      // Counted before the type filter, so the number in a message is the unit's place in the
      // stream, from 1.
      ++unit_index;
      const int type = peer::nal_type(escaped);
      if (type != 1 && type != 5 && type != 7 && type != 8) continue;
      const bytes rbsp = unescape(escaped);
      const std::string where = name + " unit " + std::to_string(unit_index);
      h264_nal_unit* u = nullptr;
      const int32_t r = parse(rbsp, &u);
      ASSERT_GE(r, 0) << where;
      bytes written;
      const int kind = type == 7 ? 0 : type == 8 ? 1 : 2;
      h264_nal_unit* v = nullptr;
      if (kind == 0) {
        const h264_sps* s = newest_sps(dec);
        // The original nal_ref_idc is kept so that the header byte matches too. No finish here,
        // since h264enc_write_sps ends the RBSP itself.
        written = write_unit(
            u->nal_ref_idc, 7, [s](h264_entropy_state* bs) { h264enc_write_sps(bs, s); }, false);
        ASSERT_EQ(parse(written, &v, again), 0) << where;
        EXPECT_EQ(of(newest_sps(again)), of(s)) << where;
        EXPECT_EQ(more_data(v), 0) << where;
        const bool same = written == rbsp;
        if (!same) {
          EXPECT_TRUE(s->seq_scaling_matrix_present_flag && has_scaling(s->scaling) &&
                      written.size() <= rbsp.size())
              << where << ": bits differ";
        }
        exact[kind] += same;
      } else if (kind == 1) {
        const h264_pps* p = newest_pps(dec);
        written = write_unit(
            u->nal_ref_idc, 8, [p](h264_entropy_state* bs) { h264enc_write_pps(bs, p); }, false);
        ASSERT_EQ(parse(written, &v, again), 0) << where;
        EXPECT_EQ(of(newest_pps(again)), of(p)) << where;
        EXPECT_EQ(more_data(v), 0) << where;
        const bool same = written == rbsp;
        if (!same) {
          // An early end can only shorten the unit, so a longer rewrite fails even when lists are
          // present.
          EXPECT_TRUE(p->pic_scaling_matrix_present_flag && has_scaling(p->scaling) &&
                      written.size() <= rbsp.size())
              << where << ": bits differ";
        }
        exact[kind] += same;
      } else {
        const h264_slice_header* sh = u->slice_header;
        const size_t header_bits = bits_read(u);
        // Finishing puts the stop bit straight after the header, which is what lets more_data(v)
        // give 0 below even where the original went on with slice data.
        written = write_unit(u->nal_ref_idc, u->nal_unit_type,
                             [u](h264_entropy_state* bs) { h264enc_write_slice_header(bs, u); });
        ASSERT_GE(parse(written, &v, again), 0) << where;
        EXPECT_EQ(of(v, v->slice_header), of(u, sh)) << where;
        EXPECT_EQ(more_data(v), 0) << where;
        EXPECT_EQ(of(v->slice_header->pps), of(sh->pps)) << where;
        // A slice_type coded as 5-9 comes back as 0-4: compare around that
        // code (the second ue(v) after the NAL header).
        const code_span ours = type_code(written), theirs = type_code(rbsp);
        const size_t our_bits = bits_read(v);
        // A P slice coded as 5 takes five bits (00110) and comes back as 0 in one bit (1), so the
        // total lengths differ by 4. The bits after the code must still agree in number and value.
        EXPECT_EQ(our_bits - ours.end, header_bits - theirs.end) << where;
        EXPECT_TRUE(same_bits(written, rbsp, ours.begin) &&
                    same_bits_at(written, ours.end, rbsp, theirs.end, header_bits - theirs.end))
            << where << ": bits differ";
        const bool same = our_bits == header_bits && same_bits(written, rbsp, header_bits);
        EXPECT_TRUE(same || theirs.value > 4) << where;
        exact[kind] += same;
      }
      counts[kind]++;
    }
    // A stream without one of the three kinds would otherwise pass with nothing of that kind
    // compared.
    EXPECT_GT(counts[0], 0) << name;
    EXPECT_GT(counts[1], 0) << name;
    EXPECT_GT(counts[2], 0) << name;
    std::printf("%s: %d SPS (%d exact), %d PPS (%d exact), %d slices (%d exact)\n", name.c_str(),
                counts[0], exact[0], counts[1], exact[1], counts[2], exact[2]);
  }

  h264_ctx* again = nullptr;
};

class ConformanceWriteBack : public WriteBack, public ::testing::WithParamInterface<std::string> {};

TEST_P(ConformanceWriteBack, SameRecordsAndBits) {
  const std::string file = std::string(VELA_SHARED_DIR) + "/conformance/" + GetParam();
  const bytes stream = peer::read_file(file);
  // An empty result counts as a missing stream and skips the test.
  if (stream.empty()) VELA_SKIP_MISSING("conformance stream missing: " << file);
  check_stream(stream, GetParam());
}

INSTANTIATE_TEST_SUITE_P(Streams, ConformanceWriteBack,
                         ::testing::ValuesIn(header_streams::conformance_streams()),
                         [](const auto& info) { return header_streams::test_name(info.param); });

class X264WriteBack : public WriteBack,
                      public ::testing::WithParamInterface<header_streams::x264_case> {};

TEST_P(X264WriteBack, SameRecordsAndBits) {
  if (!peer::have_tool("x264")) VELA_SKIP_MISSING("x264 is not installed");
  peer::TempDir dir;
  const bytes stream = header_streams::encode(dir, GetParam());
  // With x264 installed, no output is a failure and not a reason to skip.
  ASSERT_FALSE(stream.empty()) << GetParam().args;
  check_stream(stream, GetParam().name);
}

INSTANTIATE_TEST_SUITE_P(Encoders, X264WriteBack, ::testing::ValuesIn(header_streams::kX264),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace header_test
