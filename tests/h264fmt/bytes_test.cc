// Byte-level tables for emulation prevention, start codes, the RTP cutter
// and the STAP-A walker.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <random>
#include <vector>

#include "modules/h264fmt/annexb.h"
#include "modules/h264fmt/rtp.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Sizes the output from h264fmt_escaped_size and appends eight guard bytes of 0x99, so one call
// checks both that the predicted size equals the returned one and that nothing lands behind it.
// The guard is cut off before the result is returned.
Bytes escape(const Bytes& in) {
  Bytes out(h264fmt_escaped_size(in.size(), in.data()) + 8, 0x99);
  const size_t n = h264fmt_escape(out.data(), in.data(), in.size());
  EXPECT_EQ(n + 8, out.size());
  for (size_t i = n; i < out.size(); ++i) EXPECT_EQ(0x99, out[i]) << "escape wrote past its size";
  out.resize(n);
  return out;
}

struct EscapeCase {
  const char* name;
  Bytes nal;
  Bytes escaped;
};

class Escape : public ::testing::TestWithParam<EscapeCase> {};

TEST_P(Escape, WritesThreeByteExactlyWhereNeeded) {
  const EscapeCase& c = GetParam();
  EXPECT_EQ(c.escaped, escape(c.nal));
}

// The zero counter restarts after each inserted 03. SixZeros shows it: 00 00, then 03, 00 00, then
// 03, 00 00. The last pair gets no 03 because no byte follows it, which is also why
// TrailingZerosKept is unchanged. A following byte of 0 to 3 needs the escape, while 4 and above
// do not.
INSTANTIATE_TEST_SUITE_P(
    Vectors, Escape,
    ::testing::Values(
        EscapeCase{"StartCodeInside", {0x65, 0, 0, 1, 0x88}, {0x65, 0, 0, 3, 1, 0x88}},
        EscapeCase{"FourZeros", {0, 0, 0, 0}, {0, 0, 3, 0, 0}},
        EscapeCase{"TrailingZerosKept", {0x67, 0, 0}, {0x67, 0, 0}},
        EscapeCase{"ThreeIsEscaped", {0x41, 0, 0, 3}, {0x41, 0, 0, 3, 3}},
        EscapeCase{"TwoIsEscaped", {0x41, 0, 0, 2, 0}, {0x41, 0, 0, 3, 2, 0}},
        EscapeCase{"FourIsNot", {0x41, 0, 0, 4, 0, 0, 0xFF}, {0x41, 0, 0, 4, 0, 0, 0xFF}},
        EscapeCase{"SixZeros", {0, 0, 0, 0, 0, 0}, {0, 0, 3, 0, 0, 3, 0, 0}},
        EscapeCase{"SingleZeroRuns", {0, 1, 0, 1, 0, 0}, {0, 1, 0, 1, 0, 0}},
        EscapeCase{"CountResetsAfterEscape", {0, 0, 1, 0, 1}, {0, 0, 3, 1, 0, 1}},
        EscapeCase{"Empty", {}, {}}),
    [](const auto& info) { return std::string(info.param.name); });

// `consumed` counts input bytes, dropped 03 bytes included, so it can exceed the size of `out`.
// When the walk stops early, it is the index of the first zero of the pattern that stopped it.
struct UnescapeCase {
  const char* name;
  Bytes in;
  Bytes out;
  size_t consumed;
};

class Unescape : public ::testing::TestWithParam<UnescapeCase> {};

TEST_P(Unescape, StopsAtStartCodeZerosAndDropsThreeBytes) {
  const UnescapeCase& c = GetParam();
  // Room for the input, four bytes of zero padding and eight guard bytes. The padding follows the
  // written data, not the end of the buffer, so a short result leaves a stretch between the two
  // that is not checked.
  Bytes dst(c.in.size() + 4 + 8, 0x99);
  // A value no case expects, so the test fails if the call returns without storing a length, even
  // for empty input.
  size_t written = 12345;
  const size_t consumed = h264fmt_unescape(c.in.size(), c.in.data(), dst.data(), &written);
  EXPECT_EQ(c.consumed, consumed);
  // Has to be fatal: the next line builds an iterator from `written`, which would be out of range
  // if the length were wrong.
  ASSERT_EQ(c.out.size(), written);
  EXPECT_EQ(c.out, Bytes(dst.begin(), dst.begin() + written));
  for (size_t i = written; i < written + 4; ++i) EXPECT_EQ(0, dst[i]) << "no zero pad at " << i;
  for (size_t i = c.in.size() + 4; i < dst.size(); ++i) EXPECT_EQ(0x99, dst[i]) << "overrun";
}

// In CabacZeroWordAtEnd the final 03 is dropped though nothing follows it: four bytes consumed,
// three written. In TrailingZeroBeforeStartCode the input 65 00 00 00 01 stops at index 1, so the
// extra zero belongs to neither unit. ZerosAtEndKept differs because the input simply ends after
// its zeros.
INSTANTIATE_TEST_SUITE_P(
    Vectors, Unescape,
    ::testing::Values(
        UnescapeCase{"EscapedStartCode", {0x65, 0, 0, 3, 1}, {0x65, 0, 0, 1}, 5},
        UnescapeCase{"StartCodeEnds", {0x65, 0, 0, 1, 0x68}, {0x65}, 1},
        UnescapeCase{"TrailingZeroBeforeStartCode", {0x65, 0, 0, 0, 1}, {0x65}, 1},
        UnescapeCase{"InvalidZeroZeroTwo", {0x65, 0xAA, 0, 0, 2, 0x77}, {0x65, 0xAA}, 2},
        UnescapeCase{"CabacZeroWordAtEnd", {0x65, 0, 0, 3}, {0x65, 0, 0}, 4},
        UnescapeCase{"ZerosAtEndKept", {0x65, 0, 0}, {0x65, 0, 0}, 3},
        UnescapeCase{
            "FourAfterZerosCopied", {0x65, 0, 0, 4, 0, 0, 3, 0}, {0x65, 0, 0, 4, 0, 0, 0}, 8},
        UnescapeCase{"ChainedEscapes", {0, 0, 3, 0, 0, 3, 0}, {0, 0, 0, 0, 0}, 7},
        UnescapeCase{"StartsWithStartCode", {0, 0, 1, 0x65}, {}, 0},
        UnescapeCase{"Empty", {}, {}, 0}),
    [](const auto& info) { return std::string(info.param.name); });

// escape and unescape must agree on every input, not only on the vectors;
// zero-heavy random data reaches every state of both counters.
TEST(EscapeRoundTrip, UnescapeInvertsEscapeOnZeroHeavyData) {
  // The fixed seed makes a failing iteration number reproducible.
  std::mt19937 rng(1234);
  for (int iter = 0; iter < 2000; ++iter) {
    Bytes nal(rng() % 64);
    for (auto& b : nal) {
      const unsigned r = rng() % 8;
      // Draws 0 to 3 give zero, 4 to 6 give 0, 1 and 2, and 7 gives an arbitrary byte. About five
      // bytes in eight are therefore zero, and the small values that need escaping often follow a
      // zero run.
      b = r < 4 ? 0 : r < 7 ? static_cast<uint8_t>(r - 4) : static_cast<uint8_t>(rng());
    }
    const Bytes esc = escape(nal);
    h264fmt_start_code sc;
    EXPECT_FALSE(h264fmt_find_start_code(esc.data(), esc.size(), &sc))
        << "start code left in escaped data";
    Bytes back(esc.size() + 4);
    size_t written = 0;
    // Consuming the whole escaped buffer shows that the walk never took escaped data for a start
    // code or an invalid sequence and stopped early.
    EXPECT_EQ(esc.size(), h264fmt_unescape(esc.size(), esc.data(), back.data(), &written));
    back.resize(written);
    ASSERT_EQ(nal, back) << "iteration " << iter;
  }
}

// `zeros` is the index where the zero run begins and `end` the index just past the 01. For 07 00
// 00 00 01 09 these are 1 and 5, so the unit before ends at `zeros` and the next one begins at
// `end`.
struct StartCodeCase {
  const char* name;
  Bytes in;
  bool found;
  size_t zeros, end;
};

class StartCode : public ::testing::TestWithParam<StartCodeCase> {};

TEST_P(StartCode, FindsFirstZeroRunAndItsEnd) {
  const StartCodeCase& c = GetParam();
  h264fmt_start_code sc{99, 99};
  ASSERT_EQ(c.found, h264fmt_find_start_code(c.in.data(), c.in.size(), &sc));
  if (c.found) {
    EXPECT_EQ(c.zeros, sc.zeros);
    EXPECT_EQ(c.end, sc.end);
  }
}

// LongZeroRun reports the start of the entire run, not the last two zeros, so surplus zeros do not
// stick to the preceding unit. In SecondOneCounts the single zero before the first 01 is too short
// a run, and the search has to carry on to index 2.
INSTANTIATE_TEST_SUITE_P(
    Vectors, StartCode,
    ::testing::Values(StartCodeCase{"ThreeByte", {0, 0, 1}, true, 0, 3},
                      StartCodeCase{"FourByteAfterData", {7, 0, 0, 0, 1, 9}, true, 1, 5},
                      StartCodeCase{"LongZeroRun", {7, 0, 0, 0, 0, 0, 1}, true, 1, 7},
                      StartCodeCase{"OneZeroIsNot", {7, 0, 1, 0, 1}, false, 0, 0},
                      StartCodeCase{"EscapedIsNot", {0, 0, 3, 1}, false, 0, 0},
                      StartCodeCase{"OneAtStart", {1, 0, 0}, false, 0, 0},
                      StartCodeCase{"TooShort", {0, 1}, false, 0, 0},
                      StartCodeCase{"SecondOneCounts", {0, 1, 0, 0, 1}, true, 2, 5}),
    [](const auto& info) { return std::string(info.param.name); });

// A `length` of 0 means that the input does not begin with a start code.
struct LeadCase {
  const char* name;
  Bytes in;
  size_t length;
};

class LeadingStartCode : public ::testing::TestWithParam<LeadCase> {};

TEST_P(LeadingStartCode, OnlyAtTheVeryStart) {
  const Bytes& in = GetParam().in;
  // Exact-size block: the zero run at the end must not be read past.
  std::unique_ptr<uint8_t[]> block(new uint8_t[in.size() + (in.empty() ? 1 : 0)]);
  std::copy(in.begin(), in.end(), block.get());
  EXPECT_EQ(GetParam().length, h264fmt_leading_start_code(block.get(), in.size()));
}

// ZerosOnly and Empty are the cases where a scan for the closing 01 reaches the end of the block
// without finding it.
INSTANTIATE_TEST_SUITE_P(
    Vectors, LeadingStartCode,
    ::testing::Values(LeadCase{"ThreeByte", {0, 0, 1, 0x65}, 3},
                      LeadCase{"FourByte", {0, 0, 0, 1}, 4}, LeadCase{"OneZero", {0, 1, 0x65}, 0},
                      LeadCase{"Later", {0x65, 0, 0, 1}, 0}, LeadCase{"ZerosOnly", {0, 0, 0}, 0},
                      LeadCase{"ZerosThenTwo", {0, 0, 2, 1}, 0}, LeadCase{"Empty", {}, 0}),
    [](const auto& info) { return std::string(info.param.name); });

// --- RTP cutter ---------------------------------------------------------

struct Packet {
  Bytes bytes;
  bool last;
};

// Drives the cutter in the order it expects: begin once, then ask for the next size, provide that
// much room and write. A size of 0 ends the loop, and a failed begin gives an empty list, which
// the callers treat as input without a unit to send.
std::vector<Packet> cut_all(const Bytes& in, size_t limit) {
  std::vector<Packet> out;
  h264fmt_rtp_cut cut;
  if (!h264fmt_cut_begin(&cut, limit, in.data(), in.size())) return out;
  for (size_t n; (n = h264fmt_cut_next_size(&cut)) != 0;) {
    EXPECT_LE(n, limit);
    Bytes p(n + 8, 0x99);
    const bool last = h264fmt_cut_write(&cut, p.data());
    for (size_t i = n; i < p.size(); ++i) EXPECT_EQ(0x99, p[i]) << "packet overrun";
    p.resize(n);
    out.push_back({p, last});
    if (last) {
      // Once a packet has been marked as last, the cutter must have nothing more to offer,
      // otherwise the marker would sit in the middle of the output.
      EXPECT_EQ(0u, h264fmt_cut_next_size(&cut)) << "packets after the last one";
    }
  }
  return out;
}

// Needs a length of at least 1 for the header byte. The filler steps by 7 modulo 256, so two zeros
// never stand next to each other and no start code can appear inside the unit: i = 73 gives 512,
// stored as 0, between 249 and 7.
Bytes unit_of(size_t length, uint8_t header) {
  Bytes u(length);
  u[0] = header;
  for (size_t i = 1; i < length; ++i) u[i] = static_cast<uint8_t>(i * 7 + 1);
  return u;
}

// `sizes` holds full packet sizes, with the two FU bytes counted in. `indicator` and `fu_headers`
// are not looked at when the unit fits into one packet.
struct SizeCase {
  const char* name;
  size_t unit_length;
  uint8_t header;
  size_t limit;
  std::vector<size_t> sizes;
  uint8_t indicator;  // FU indicator, when fragmented
  std::vector<uint8_t> fu_headers;
};

class CutSizes : public ::testing::TestWithParam<SizeCase> {};

TEST_P(CutSizes, PacketsFillTheLimitAndRebuildTheUnit) {
  const SizeCase& c = GetParam();
  const Bytes unit = unit_of(c.unit_length, c.header);
  Bytes in = {0, 0, 0, 1};
  in.insert(in.end(), unit.begin(), unit.end());
  const auto packets = cut_all(in, c.limit);
  // Fatal, because the loops below index the expected vectors by packet number.
  ASSERT_EQ(c.sizes.size(), packets.size());
  for (size_t i = 0; i < packets.size(); ++i) {
    EXPECT_EQ(c.sizes[i], packets[i].bytes.size()) << "packet " << i;
    EXPECT_EQ(i + 1 == packets.size(), packets[i].last) << "marker on packet " << i;
  }
  if (packets.size() == 1) {
    EXPECT_EQ(unit, packets[0].bytes);
    return;
  }
  Bytes rebuilt;
  for (size_t i = 0; i < packets.size(); ++i) {
    EXPECT_EQ(c.indicator, packets[i].bytes[0]) << "FU indicator " << i;
    EXPECT_EQ(c.fu_headers[i], packets[i].bytes[1]) << "FU header " << i;
    // The unit header is not sent as such in fragments. Its top three bits come from the FU
    // indicator and its type from the FU header: 0x7C and 0x85 give 0x60 | 0x05 = 0x65.
    if (i == 0)
      rebuilt.push_back(
          static_cast<uint8_t>((packets[i].bytes[0] & 0xE0) | (packets[i].bytes[1] & 0x1F)));
    rebuilt.insert(rebuilt.end(), packets[i].bytes.begin() + 2, packets[i].bytes.end());
  }
  EXPECT_EQ(unit, rebuilt);
}

// A fragment carries limit - 2 bytes, and the unit's own header byte is left out of the fragmented
// data. For 3000 bytes at limit 1384, 2999 remain: 1382 + 1382 + 235, hence a last packet of 237.
// In the FU headers 0x80 marks the start and 0x40 the end, so a middle fragment of type 5 is 0x05.
INSTANTIATE_TEST_SUITE_P(
    Limits, CutSizes,
    ::testing::Values(
        SizeCase{"AtLimitSingle", 1384, 0x65, 1384, {1384}, 0, {}},
        SizeCase{"OneOverLimit", 1385, 0x65, 1384, {1384, 4}, 0x7C, {0x85, 0x45}},
        SizeCase{"ThreeFragments", 3000, 0x65, 1384, {1384, 1384, 237}, 0x7C, {0x85, 0x05, 0x45}},
        SizeCase{
            "LastFragmentExactlyFull", 1383 + 1382, 0x41, 1384, {1384, 1384}, 0x5C, {0x81, 0x41}},
        SizeCase{"LastFragmentOneOver",
                 1383 + 1383,
                 0x41,
                 1384,
                 {1384, 1384, 3},
                 0x5C,
                 {0x81, 0x01, 0x41}},
        SizeCase{"ForbiddenBitKept", 2000, 0xE1, 1384, {1384, 619}, 0xFC, {0x81, 0x41}},
        SizeCase{"SmallestLimit", 241, 0x06, 240, {240, 4}, 0x1C, {0x86, 0x46}},
        SizeCase{"OneByteUnit", 1, 0x0A, 240, {1}, 0, {}}),
    [](const auto& info) { return std::string(info.param.name); });

struct CutCase {
  const char* name;
  Bytes in;
  std::vector<Bytes> packets;  // the last carries the marker
};

class CutUnits : public ::testing::TestWithParam<CutCase> {};

TEST_P(CutUnits, CutsAtStartCodesAndMarksOnlyTheLastPacket) {
  const CutCase& c = GetParam();
  // Every expected unit here is far below 240 bytes, so packets correspond to whole units and
  // fragmentation plays no part.
  const auto packets = cut_all(c.in, 240);
  ASSERT_EQ(c.packets.size(), packets.size());
  for (size_t i = 0; i < packets.size(); ++i) {
    EXPECT_EQ(c.packets[i], packets[i].bytes) << "packet " << i;
    EXPECT_EQ(i + 1 == packets.size(), packets[i].last) << "marker on packet " << i;
  }
}

// Skipped units must not take the marker with them. In AggregateTypesSkipped a unit of type 28
// follows 41 05, yet 41 05 is marked, so the cutter has to know that nothing sendable follows
// before it writes a packet. Zeros ahead of a start code are dropped, whereas zeros at the end of
// the input stay in the last unit.
INSTANTIATE_TEST_SUITE_P(
    Inputs, CutUnits,
    ::testing::Values(
        CutCase{"ThreeByteStartCode", {0, 0, 1, 0x65, 0x88}, {{0x65, 0x88}}},
        CutCase{"NoStartCodeIsOneUnit", {0x65, 0x88, 0x99}, {{0x65, 0x88, 0x99}}},
        CutCase{"SeveralUnits",
                {0, 0, 0, 1, 0x67, 0xAA, 0, 0, 1, 0x68, 0xBB, 0, 0, 0, 1, 0x65, 0xCC},
                {{0x67, 0xAA}, {0x68, 0xBB}, {0x65, 0xCC}}},
        CutCase{"ZerosBeforeStartCodeNotCarried",
                {0, 0, 0, 1, 0x67, 0xAA, 0, 0, 0, 0, 0, 1, 0x68},
                {{0x67, 0xAA}, {0x68}}},
        CutCase{
            "EscapedBytesNotCut", {0, 0, 0, 1, 0x65, 0, 0, 3, 1, 0x44}, {{0x65, 0, 0, 3, 1, 0x44}}},
        CutCase{"AggregateTypesSkipped",
                {0, 0, 1, 0x78, 1, 2, 0, 0, 1, 0x41, 5, 0, 0, 1, 0x7C, 9},
                {{0x41, 5}}},
        CutCase{"EmptyUnitsSkipped", {0, 0, 1, 0, 0, 1, 0x09, 0xF0, 0, 0, 1}, {{0x09, 0xF0}}},
        CutCase{"OneUnitTrailingZerosAsSent", {0, 0, 0, 1, 0x65, 0x11, 0, 0}, {{0x65, 0x11, 0, 0}}},
        CutCase{"StartCodeOnly", {0, 0, 0, 1}, {}},
        CutCase{"AggregateOnly", {0, 0, 0, 1, 0x18, 0, 1, 0x41}, {}}, CutCase{"Empty", {}, {}}),
    [](const auto& info) { return std::string(info.param.name); });

// A unit cut from a several-unit input and then fragmented keeps the marker
// for the very last fragment of the last unit.
TEST(CutUnits, FragmentedMiddleUnitCarriesNoMarker) {
  Bytes in = {0, 0, 0, 1};
  // Without its header byte the unit has 599 bytes, which fill two fragments of 238 and leave 123
  // for a third.
  const Bytes big = unit_of(600, 0x65);
  in.insert(in.end(), big.begin(), big.end());
  in.insert(in.end(), {0, 0, 0, 1, 0x41, 0x77});
  const auto packets = cut_all(in, 240);
  ASSERT_EQ(4u, packets.size());  // 240 + 240 + 124, then the small unit
  // 0x45 is the end bit plus type 5: the end of a unit and the marker are separate signals, and
  // only the end of the whole input sets the marker.
  EXPECT_EQ(0x45, packets[2].bytes[1]);
  EXPECT_FALSE(packets[2].last);
  EXPECT_EQ((Bytes{0x41, 0x77}), packets[3].bytes);
  EXPECT_TRUE(packets[3].last);
}

// --- STAP-A walker ------------------------------------------------------

struct StapCase {
  const char* name;
  Bytes payload;
  std::vector<Bytes> units;
};

class StapWalk : public ::testing::TestWithParam<StapCase> {};

TEST_P(StapWalk, ReadsOnlySizesThatFit) {
  const StapCase& c = GetParam();
  // Exactly sized block, so a read past the payload shows under ASan.
  std::unique_ptr<uint8_t[]> block(new uint8_t[c.payload.size()]);
  std::copy(c.payload.begin(), c.payload.end(), block.get());
  std::vector<Bytes> units;
  // Starts behind the one-byte STAP-A header; the walker advances the cursor itself from there.
  size_t cursor = 1;
  h264fmt_span u;
  while (h264fmt_stap_next_unit(block.get(), c.payload.size(), &cursor, &u)) {
    units.emplace_back(u.bytes, u.bytes + u.length);
    // Stops the test if the walker returns units without advancing, which would otherwise loop
    // forever.
    ASSERT_LE(units.size(), c.payload.size());
  }
  EXPECT_EQ(c.units, units);
  EXPECT_FALSE(h264fmt_stap_next_unit(block.get(), c.payload.size(), &cursor, &u))
      << "walk restarts";
}

// Each unit is preceded by a two-byte size, high byte first. In SizeOverruns the second size
// claims nine bytes while two remain, so the walk ends there but the unit already returned stands.
// A size of zero is stepped over and does not end the walk.
INSTANTIATE_TEST_SUITE_P(
    Payloads, StapWalk,
    ::testing::Values(StapCase{"TwoUnits",
                               {0x18, 0, 2, 0x67, 0x42, 0, 2, 0x68, 0xCE},
                               {{0x67, 0x42}, {0x68, 0xCE}}},
                      StapCase{"OneByteSizeLeft", {0x18, 0, 1, 0x09, 0}, {{0x09}}},
                      StapCase{"SizeOverruns", {0x18, 0, 1, 0x09, 0, 9, 0x41, 0x42}, {{0x09}}},
                      StapCase{"FirstSizeOverruns", {0x18, 0xFF, 0xFF, 1}, {}},
                      StapCase{"ZeroSizeSkipped", {0x18, 0, 0, 0, 1, 0x41, 0, 0}, {{0x41}}},
                      StapCase{"HeaderOnly", {0x18}, {}}, StapCase{"HalfSize", {0x18, 0}, {}},
                      StapCase{"UnitFillsToEnd", {0x18, 0, 3, 1, 2, 3}, {{1, 2, 3}}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
