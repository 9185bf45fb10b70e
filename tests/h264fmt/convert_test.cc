// The buffer conversions on their own: splitter, escaper, packetiser and
// depacketiser, fed with buffers whose payload is a separately allocated
// block of exactly the payload's length, so any over-read shows under ASan.
#include "modules/h264fmt/convert.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "runtime/runtime.h"

namespace {

using Bytes = std::vector<uint8_t>;

// One output buffer reduced to what the tables compare: its payload and the last_unit word of its
// info area.
struct Out {
  Bytes bytes;
  int32_t marker;
  bool operator==(const Out&) const = default;
};

// Lets gtest print mismatches readably. The cast to int is needed because a uint8_t would be
// streamed as a character, and std::dec undoes the hex mode for the marker and for whatever is
// printed next.
std::ostream& operator<<(std::ostream& os, const Out& o) {
  os << "{";
  for (uint8_t b : o.bytes) os << std::hex << int(b) << " ";
  return os << std::dec << "m" << o.marker << "}";
}

// Holds one module and the state of all three stateful converters for the length of a test. The
// helpers feed an input through a begin/next pair until it returns null, and check each output on
// the way.
class Convert : public ::testing::Test {
 protected:
  void SetUp() override {
    module_ = vela_create_module(nullptr, nullptr);
    ASSERT_NE(nullptr, module_);
    dp_.alloc_fn = std::malloc;
    dp_.free_fn = std::free;
  }
  void TearDown() override {
    // The converters are reset before the count is read, since an input or pending fragments they
    // still hold would otherwise show up as leaks. The module has to outlive them and goes last.
    h264fmt_annexb_split_reset(&sp_);
    h264fmt_rtp_pack_reset(&pk_);
    h264fmt_rtp_unpack_reset(&dp_);
    EXPECT_EQ(0, module_->data.count) << "buffers leaked";
    vela_destroy_module(module_);
  }

  // An input whose payload is an exact-size block owned by the fixture.
  vela_data* input(int sub_type, const Bytes& bytes, vela_nal_info info = {}) {
    // The 24 bytes are the six 32-bit words of vela_nal_info. No payload is requested, because the
    // pointer is set below to a block that belongs to the fixture.
    vela_data* d = vela_create_data(module_, 24, 0, 0);
    d->type = VELA_DATA_H264;
    d->sub_type = sub_type;
    // An arbitrary value that take() expects on every output, so a conversion that fails to pass
    // the time stamp on is noticed.
    d->time_stamp = 777;
    *static_cast<vela_nal_info*>(d->info) = info;
    blocks_.emplace_back(new uint8_t[bytes.size()]);
    std::copy(bytes.begin(), bytes.end(), blocks_.back().get());
    // Empty inputs get a null payload, so the conversions also meet a null pointer with length 0.
    d->payload = bytes.empty() ? nullptr : blocks_.back().get();
    d->payload_len = static_cast<int32_t>(bytes.size());
    return d;
  }

  // Takes over `d`, checks the areas every output has, returns its content.
  Out take(vela_data* d, int sub_type) {
    EXPECT_EQ(VELA_DATA_H264, d->type);
    EXPECT_EQ(sub_type, d->sub_type);
    EXPECT_EQ(777u, d->time_stamp);
    EXPECT_EQ(24, d->info_size);
    EXPECT_EQ(256, d->extra_size);
    // Info and payload are copied out before the buffer is released, so tests can inspect
    // last_info_ after the call. It describes only the most recent output.
    last_info_ = *static_cast<vela_nal_info*>(d->info);
    Out o{Bytes(d->payload, d->payload + d->payload_len), last_info_.last_unit};
    vela_release_data(d);
    return o;
  }

  std::vector<Out> split(const Bytes& in, int32_t marker) {
    // The words besides the marker are set to non-zero values on purpose: the checks below would
    // prove nothing about clearing key_frame, poc and loss if the input had zeros there.
    vela_data* d = input(VELA_H264_ANNEXB, in, {marker, 1, 1, 5, 1, 30});
    std::vector<Out> outs;
    for (vela_data* o = h264fmt_annexb_split_begin(d, &sp_, module_); o;
         o = h264fmt_annexb_split_next(&sp_, module_)) {
      outs.push_back(take(o, VELA_H264_NAL));
      EXPECT_EQ(0, last_info_.key_frame);
      EXPECT_EQ(0, last_info_.poc);
      EXPECT_EQ(0, last_info_.loss);
    }
    // Running the loop until null is what makes the splitter let go of its input. Leaving it early
    // would keep the input held until the reset in TearDown.
    EXPECT_EQ(nullptr, sp_.held) << "split input still held";
    vela_release_data(d);
    return outs;
  }

  // One RTP payload in; the Annex B buffers out, start code removed.
  std::vector<Out> unpack(const Bytes& in, int32_t marker, int32_t loss) {
    // dp_ keeps its state between calls, so a fragmented unit can be fed one payload at a time.
    // Each input is released at the end of its call, so pending fragments must survive the
    // caller's release.
    vela_data* d = input(VELA_H264_RTP, in, {marker, 0, 0, 0, loss, 0});
    std::vector<Out> outs;
    for (vela_data* o = h264fmt_rtp_unpack_begin(&dp_, d, module_); o;
         o = h264fmt_rtp_unpack_next(&dp_, module_)) {
      Out x = take(o, VELA_H264_ANNEXB);
      EXPECT_EQ((Bytes{0, 0, 0, 1}), Bytes(x.bytes.begin(), x.bytes.begin() + 4));
      x.bytes.erase(x.bytes.begin(), x.bytes.begin() + 4);
      outs.push_back(x);
    }
    vela_release_data(d);
    return outs;
  }

  vela_module* module_ = nullptr;
  h264fmt_splitter sp_{};
  h264fmt_packetiser pk_{};
  h264fmt_depacketiser dp_{};
  vela_nal_info last_info_{};
  // Owns the input payloads until the fixture is destroyed, which is after TearDown has reset the
  // converters.
  std::vector<std::unique_ptr<uint8_t[]>> blocks_;
};

// ---------------------------------------------------------------- splitting

struct SplitCase {
  const char* name;
  Bytes in;
  std::vector<Out> out;  // input marker is 1
};

// Convert already derives from testing::Test, so the parameter comes in through
// WithParamInterface; TestWithParam would bring in a second Test base.
class Split : public Convert, public ::testing::WithParamInterface<SplitCase> {};

TEST_P(Split, CutsUnescapesAndMarksOnlyTheLastUnit) {
  EXPECT_EQ(GetParam().out, split(GetParam().in, 1));
}

// In MarkerOnLastUnitGiven only empty units follow 67 AA, so the marker must already be on that
// unit. In InvalidZeroZeroTwoEndsUnit the 00 00 02 closes the unit and 55 66 are discarded up to
// the next start code. CabacZeroWordsKeepZeros loses both 03 bytes but keeps all four zeros.
INSTANTIATE_TEST_SUITE_P(
    Vectors, Split,
    ::testing::Values(
        SplitCase{"TwoUnits",
                  {0, 0, 0, 1, 0x67, 0xAA, 0, 0, 1, 0x68, 0xBB},
                  {{{0x67, 0xAA}, 0}, {{0x68, 0xBB}, 1}}},
        SplitCase{"EscapeRemoved", {0, 0, 1, 0x65, 0, 0, 3, 1}, {{{0x65, 0, 0, 1}, 1}}},
        SplitCase{"LeadingGarbageDropped", {0x12, 0x34, 0, 0, 1, 0x41, 0x99}, {{{0x41, 0x99}, 1}}},
        SplitCase{"NoStartCode", {0x12, 0x34, 0x56, 0x78}, {}},
        SplitCase{"ThreeBytes", {0, 0, 1}, {}},
        SplitCase{"InvalidZeroZeroTwoEndsUnit",
                  {0, 0, 1, 0x41, 0xAA, 0, 0, 2, 0x55, 0x66, 0, 0, 1, 0x42},
                  {{{0x41, 0xAA}, 0}, {{0x42}, 1}}},
        SplitCase{"TrailingZerosNotCarried",
                  {0, 0, 1, 0x67, 0xAA, 0, 0, 0, 0, 1, 0x68},
                  {{{0x67, 0xAA}, 0}, {{0x68}, 1}}},
        SplitCase{
            "StartCodeAtEndKeepsMarker", {0, 0, 0, 1, 0x67, 0xAA, 0, 0, 1}, {{{0x67, 0xAA}, 1}}},
        SplitCase{"TrailingZerosAtEnd", {0, 0, 0, 1, 0x67, 0xAA, 0, 0, 0, 0}, {{{0x67, 0xAA}, 1}}},
        SplitCase{
            "EmptyUnitsSkipped", {0, 0, 1, 0, 0, 1, 0, 0, 0, 1, 0x09, 0x10}, {{{0x09, 0x10}, 1}}},
        SplitCase{"MarkerOnLastUnitGiven",
                  {0, 0, 1, 0x67, 0xAA, 0, 0, 1, 0, 0, 1, 0, 0, 2, 7},
                  {{{0x67, 0xAA}, 1}}},
        SplitCase{"CabacZeroWordsKeepZeros",
                  {0, 0, 1, 0x65, 0x80, 0, 0, 3, 0, 0, 3},
                  {{{0x65, 0x80, 0, 0, 0, 0}, 1}}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Convert, EscapingCopiesAllSixInfoWords) {
  const vela_nal_info info{1, 1, 1, 42, 1, 31};
  vela_data* d = input(VELA_H264_NAL, {0x65, 0, 0, 1, 0x88}, info);
  vela_data* o = h264fmt_nal_to_annexb(d, module_);
  ASSERT_NE(nullptr, o);
  EXPECT_EQ((Out{{0, 0, 0, 1, 0x65, 0, 0, 3, 1, 0x88}, 1}), take(o, VELA_H264_ANNEXB));
  // Compares all 24 bytes at once, in contrast to splitting and packetising, which clear some of
  // these words.
  EXPECT_EQ(0, std::memcmp(&info, &last_info_, sizeof info));
  vela_release_data(d);
  // Input without payload gives no output buffer at all, not one with a bare start code.
  vela_data* empty = input(VELA_H264_NAL, {});
  EXPECT_EQ(nullptr, h264fmt_nal_to_annexb(empty, module_));
  vela_release_data(empty);
}

// A host buffer without an info area must not be read past its end.
TEST_F(Convert, InputWithoutInfoAreaReadsAsZero) {
  // An info size of 0 leaves no words to copy. The output must still have its full 24-byte area,
  // which take() checks, with zeros in it.
  vela_data* d = vela_create_data(module_, 0, 0, 0);
  d->type = VELA_DATA_H264;
  d->time_stamp = 777;
  blocks_.emplace_back(new uint8_t[5]{0x65, 0, 0, 1, 0x88});
  d->payload = blocks_.back().get();
  d->payload_len = 5;
  vela_data* o = h264fmt_nal_to_annexb(d, module_);
  ASSERT_NE(nullptr, o);
  take(o, VELA_H264_ANNEXB);
  EXPECT_EQ(0, last_info_.last_unit);
  EXPECT_EQ(0, last_info_.avg_qp);
  vela_release_data(d);
}

// ---------------------------------------------------------------- packetising

TEST_F(Convert, PacketsCarryKeyRefPocAndTheMarkerOnlyAtTheEnd) {
  // The packet limit lives in the embedded cutter and is set directly here, since pk_ starts out
  // zeroed.
  pk_.cut.limit = 240;
  Bytes in = {0, 0, 0, 1, 0x67, 0x42, 0, 0, 1};
  // Setting the lowest bit keeps every filler byte non-zero, so no start code can arise inside the
  // 500-byte unit.
  for (int i = 0; i < 500; ++i) in.push_back(static_cast<uint8_t>(i | 1));
  // Index 9 is the first byte after the second start code (4 + 2 + 3 bytes come before it), so
  // this becomes the unit's header.
  in[9] = 0x65;
  vela_data* d = input(VELA_H264_ANNEXB, in, {1, 1, 1, 9, 1, 33});
  std::vector<Out> outs;
  for (vela_data* o = h264fmt_rtp_pack_begin(d, module_, &pk_); o;
       o = h264fmt_rtp_pack_next(&pk_, module_)) {
    outs.push_back(take(o, VELA_H264_RTP));
    // Key frame, reference flag and poc are repeated on every packet, while loss and avg_qp are
    // cleared although the input sets them to 1 and 33.
    EXPECT_EQ(1, last_info_.key_frame);
    EXPECT_EQ(1, last_info_.ref_flag);
    EXPECT_EQ(9, last_info_.poc);
    EXPECT_EQ(0, last_info_.loss);
    EXPECT_EQ(0, last_info_.avg_qp);
  }
  EXPECT_EQ(nullptr, pk_.held);
  ASSERT_EQ(4u, outs.size());  // 67 42, then 500 bytes as 240 + 240 + 24
  EXPECT_EQ((Out{{0x67, 0x42}, 0}), outs[0]);
  EXPECT_EQ(0, outs[1].marker);
  EXPECT_EQ(0, outs[2].marker);
  EXPECT_EQ(1, outs[3].marker);
  EXPECT_EQ(0x45, outs[3].bytes[1]);
  vela_release_data(d);
}

// ---------------------------------------------------------------- depacketising

struct Rtp {
  // One received payload. A non-zero `loss` says that something went missing before it, which
  // costs any unit still being collected.
  Bytes bytes;
  int32_t marker;
  int32_t loss;
};

struct UnpackCase {
  const char* name;
  std::vector<Rtp> in;
  std::vector<Out> out;  // all outputs of all inputs, in order
};

class Unpack : public Convert, public ::testing::WithParamInterface<UnpackCase> {};

// All payloads of a case go through the same dp_ in order, so what one leaves pending affects the
// next.
TEST_P(Unpack, RebuildsUnitsAndDropsWhatWasLost) {
  std::vector<Out> outs;
  for (const Rtp& r : GetParam().in) {
    for (Out& o : unpack(r.bytes, r.marker, r.loss)) outs.push_back(o);
  }
  EXPECT_EQ(GetParam().out, outs);
}

// What happens to a pending unit depends on the payload that interrupts it. An empty payload or a
// lone 0x7C is ignored, and the unit is completed later as 65 01 03. The single byte 0x0A is a
// whole unit of its own, so it is output, the pending one is dropped, and the later end fragment
// finds nothing to finish. A new start fragment likewise replaces the old one.
INSTANTIATE_TEST_SUITE_P(
    Payloads, Unpack,
    ::testing::Values(
        UnpackCase{"SingleNal", {{{0x65, 0x88, 0x84}, 1, 0}}, {{{0x65, 0x88, 0x84}, 1}}},
        UnpackCase{
            "SingleNalStartCodeRemoved", {{{0, 0, 1, 0x41, 0x9A}, 1, 0}}, {{{0x41, 0x9A}, 1}}},
        UnpackCase{"StapA",
                   {{{0x18, 0, 2, 0x67, 0x42, 0, 2, 0x68, 0xCE}, 1, 0}},
                   {{{0x67, 0x42}, 0}, {{0x68, 0xCE}, 1}}},
        UnpackCase{"StapAZeroSizeSkippedMarkerOnLastOut",
                   {{{0x18, 0, 2, 0x67, 0x42, 0, 0, 0, 1, 0x68, 0, 0}, 1, 0}},
                   {{{0x67, 0x42}, 0}, {{0x68}, 1}}},
        UnpackCase{"StapAStartCodeOnlyUnitSkipped",
                   {{{0x18, 0, 2, 0x67, 0x42, 0, 3, 0, 0, 1}, 1, 0}},
                   {{{0x67, 0x42}, 1}}},
        UnpackCase{
            "StapATruncatedSize", {{{0x18, 0, 2, 0x67, 0x42, 0}, 1, 0}}, {{{0x67, 0x42}, 1}}},
        UnpackCase{"StapASizeOverruns", {{{0x18, 0, 1, 0x09, 0, 9, 0x41}, 1, 0}}, {{{0x09}, 1}}},
        UnpackCase{"StapAFirstSizeOverruns", {{{0x18, 0xFF, 0xFF, 0x41}, 1, 0}}, {}},
        UnpackCase{"StapAHeaderOnly", {{{0x18, 0}, 1, 0}}, {}},
        UnpackCase{
            "FuAThree",
            {{{0x7C, 0x85, 1, 2}, 0, 0}, {{0x7C, 0x05, 3}, 0, 0}, {{0x7C, 0x45, 4, 5}, 1, 0}},
            {{{0x65, 1, 2, 3, 4, 5}, 1}}},
        UnpackCase{"FuAStartAndEndInOne", {{{0xFC, 0xC1, 7}, 1, 0}}, {{{0xE1, 7}, 1}}},
        UnpackCase{
            "FuAHeaderBytesOnly", {{{0x5C, 0x81}, 0, 0}, {{0x5C, 0x41}, 1, 0}}, {{{0x41}, 1}}},
        UnpackCase{"FuAMiddleLost",
                   {{{0x7C, 0x85, 1}, 0, 0}, {{0x7C, 0x05, 2}, 0, 1}, {{0x7C, 0x45, 3}, 1, 0}},
                   {}},
        UnpackCase{"FuAEndLost",
                   {{{0x7C, 0x85, 1}, 0, 0}, {{0x7C, 0x45, 3}, 1, 1}, {{0x41, 9}, 1, 0}},
                   {{{0x41, 9}, 1}}},
        UnpackCase{"FuAWithoutStart", {{{0x7C, 0x05, 2}, 0, 0}, {{0x7C, 0x45, 3}, 1, 0}}, {}},
        UnpackCase{"FuAInterruptedBySingle",
                   {{{0x7C, 0x85, 1}, 0, 0}, {{0x41, 9}, 1, 0}, {{0x7C, 0x45, 3}, 1, 0}},
                   {{{0x41, 9}, 1}}},
        UnpackCase{"FuARestartedByNewStart",
                   {{{0x7C, 0x85, 1}, 0, 0}, {{0x5C, 0x81, 2}, 0, 0}, {{0x5C, 0x41, 3}, 1, 0}},
                   {{{0x41, 2, 3}, 1}}},
        UnpackCase{"AggregatesNotReadGiveNothing",
                   {{{0x19, 0, 0, 0, 2, 0x41, 1}, 1, 0},
                    {{0x1A, 0, 0, 0}, 1, 0},
                    {{0x1B, 0, 0, 0}, 1, 0},
                    {{0x1D, 0x85, 0, 0, 1}, 1, 0},
                    {{0x1E, 1}, 1, 0},
                    {{0x1F, 1}, 1, 0}},
                   {}},
        UnpackCase{"TinyPayloadsIgnored",
                   {{{}, 1, 0}, {{0x18}, 1, 0}, {{0x7C}, 1, 0}, {{0x1F}, 1, 0}},
                   {}},
        UnpackCase{"OneByteNalKept", {{{0x0A}, 1, 0}, {{0x0B}, 0, 0}}, {{{0x0A}, 1}, {{0x0B}, 0}}},
        UnpackCase{"TinyPayloadKeepsPendingUnit",
                   {{{0x7C, 0x85, 1}, 0, 0}, {{}, 1, 0}, {{0x7C}, 1, 0}, {{0x7C, 0x45, 3}, 1, 0}},
                   {{{0x65, 1, 3}, 1}}},
        UnpackCase{"OneByteNalEndsPendingUnit",
                   {{{0x7C, 0x85, 1}, 0, 0}, {{0x0A}, 1, 0}, {{0x7C, 0x45, 3}, 1, 0}},
                   {{{0x0A}, 1}}}),
    [](const auto& info) { return std::string(info.param.name); });

// Fragments without an end bit must not grow memory without bound: past the
// limit the unit is dropped, and so are its later fragments.
TEST_F(Convert, EndlessFuAIsBounded) {
  // Two FU bytes and 1400 bytes of data, the figure max_nodes is computed with.
  Bytes mid(1402, 0x55);
  mid[0] = 0x7C;
  mid[1] = 0x05;
  EXPECT_TRUE(unpack({0x7C, 0x85, 1}, 0, 0).empty());
  // The fragments of 1400 bytes that fit under the limit, plus two to cover the start fragment and
  // rounding. The loop runs 100 rounds longer, so the drop must happen within it.
  const int32_t max_nodes = static_cast<int32_t>(h264fmt_fu_limit / 1400) + 2;
  bool dropped = false;
  for (int i = 0; i < max_nodes + 100; ++i) {
    EXPECT_TRUE(unpack(mid, 0, 0).empty());
    ASSERT_LE(dp_.count, max_nodes);
    ASSERT_LE(dp_.total, h264fmt_fu_limit);
    // The start fragment is already pending, so the count can reach 0 only when the unit is
    // discarded.
    if (dp_.count == 0) dropped = true;
  }
  EXPECT_TRUE(dropped);
  EXPECT_EQ(0, dp_.count) << "fragments after the drop were kept";
  EXPECT_TRUE(unpack({0x7C, 0x45, 3}, 1, 0).empty());
  // The next unit is rebuilt as usual.
  EXPECT_EQ((std::vector<Out>{{{0x65, 7, 8}, 1}}),
            (unpack({0x7C, 0x85, 7}, 0, 0), unpack({0x7C, 0x45, 8}, 1, 0)));
}

// Fragments without data add no bytes; their number is bounded too.
TEST_F(Convert, EndlessEmptyFuAFragmentsAreBounded) {
  EXPECT_TRUE(unpack({0x7C, 0x85, 1}, 0, 0).empty());
  bool dropped = false;
  for (int i = 0; i < h264fmt_fu_max_fragments + 10; ++i) {
    // Two bytes are just the FU indicator and header, so the byte limit does not help here and the
    // fragment count has to stop the growth.
    EXPECT_TRUE(unpack({0x7C, 0x05}, 0, 0).empty());
    ASSERT_LE(dp_.count, h264fmt_fu_max_fragments);
    dropped |= dp_.count == 0;
  }
  EXPECT_TRUE(dropped);
  EXPECT_EQ(0, dp_.count);
}

// A unit just under the limit is still rebuilt whole.
TEST_F(Convert, FuAUpToTheLimitIsKept) {
  const size_t chunk = 60000;
  // The 1 taken off is the unit header, which is rebuilt from the FU bytes and counts towards the
  // size. With a limit of 150001, for example, this gives 2 whole chunks and leaves 30000 bytes
  // for the end fragment.
  const size_t fragments = (h264fmt_fu_limit - 1) / chunk;  // whole chunks that fit
  Bytes frag(chunk + 2, 0x11);
  frag[0] = 0x7C;
  frag[1] = 0x85;
  EXPECT_TRUE(unpack(frag, 0, 0).empty());
  frag[1] = 0x05;
  for (size_t i = 1; i < fragments; ++i) EXPECT_TRUE(unpack(frag, 0, 0).empty());
  // The rest of the data plus two FU bytes, so that header, chunks and rest add up to exactly
  // h264fmt_fu_limit.
  Bytes end(h264fmt_fu_limit - 1 - fragments * chunk + 2, 0x22);
  end[0] = 0x7C;
  end[1] = 0x45;
  const auto outs = unpack(end, 1, 0);
  ASSERT_EQ(1u, outs.size());
  EXPECT_EQ(h264fmt_fu_limit, outs[0].bytes.size());
  EXPECT_EQ(0x65, outs[0].bytes[0]);
}

// Random payloads of every type: no crash, no over-read, nothing leaked.
TEST_F(Convert, HostilePayloadsAreSafe) {
  std::mt19937 rng(99);
  for (int i = 0; i < 20000; ++i) {
    Bytes p(rng() % 24);
    for (auto& b : p) b = static_cast<uint8_t>(rng() % 4 == 0 ? 0 : rng());
    // Keeps the top three bits and forces the type into 24 to 31, so the runs go to aggregates,
    // fragments and unassigned types rather than plain units: 0x65 with a draw of 4 becomes 0x7C.
    if (!p.empty()) p[0] = static_cast<uint8_t>((p[0] & 0xE0) | (24 + rng() % 8));
    // dp_ is not reset between rounds, so random fragments also meet whatever earlier rounds left
    // pending. About one payload in eight reports a loss.
    unpack(p, static_cast<int32_t>(rng() % 2), static_cast<int32_t>(rng() % 8 == 0));
    split(p, 1);
  }
}

}  // namespace
