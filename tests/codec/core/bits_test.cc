// Bit reader and writer: Exp-Golomb codes against their definition, the
// data-left test, reads past the end of exactly-sized blocks, the writer's
// word stores and rbsp_trailing_bits.
#include "codec/core/bits.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>

#include "tests/codec/core/bit_oracle.h"

namespace {

using bit_oracle::exact_block;
using bit_oracle::to_bits;
using bit_oracle::to_bytes;

// Bits handed out so far: what was loaded up to cur minus the count bits still unread in the
// cache. With cur 4 bytes past start and 20 bits unread that is 32 - 20 = 12. The subtraction is
// done on integers because the position may run past the end of the block, where pointer
// arithmetic is not defined.
int64_t bits_consumed(const h264_entropy_state& s) {
  return 8 * (reinterpret_cast<intptr_t>(s.cur) - reinterpret_cast<intptr_t>(s.start)) - s.count;
}

h264_entropy_state reader_on(const exact_block& b) {
  h264_entropy_state s{};
  h264dec_bits_init(&s, b.data(), b.n);
  return s;
}

// The writer's output up to cur after finishing, as a bit string.
std::string finished_bits(h264_entropy_state& s) {
  // Bits still in the cache are not in memory before the finish, so it has to come before the
  // string is taken.
  h264enc_bits_finish(&s);
  return to_bits(s.start, 8 * static_cast<size_t>(s.cur - s.start));
}

// ------------------------------------------------------------ ue(v) / se(v)

struct ue_case {
  std::string name;
  std::string bits;  // the code
  uint32_t value;
  int consumed;
};

class UeRead : public testing::TestWithParam<ue_case> {};

// Codes at every branch of the 24-bit peek, read from every bit phase of the
// cache (a junk prefix of 0..40 bits) so refills fall inside the code.
TEST_P(UeRead, DecodesCodeAtEveryCachePhase) {
  const ue_case& c = GetParam();
  for (int junk = 0; junk <= 40; ++junk) {
    // The 1 behind the code matters for zeros24: a reader that went on past the 24 zeros would
    // find it and give another value and length.
    const std::string stream = std::string(junk, '1') + c.bits + "1011";
    exact_block b(to_bytes(stream));
    h264_entropy_state s = reader_on(b);
    for (int i = 0; i < junk; ++i) ASSERT_EQ(h264dec_bits_get(&s, 1), 1u);
    EXPECT_EQ(h264dec_bits_get_ue(&s), c.value) << "junk " << junk;
    EXPECT_EQ(bits_consumed(s), junk + c.consumed) << "junk " << junk;
  }
}

std::vector<ue_case> ue_cases() {
  // The value is 2^n - 1 plus the n suffix bits: eight zeros, a 1 and eight zeros give 255 + 0 in
  // 17 bits. The 24 zeros have no 1 within the peek; the reader answers 0 and consumes those 24
  // bits.
  std::vector<ue_case> v = {
      {"code_1", "1", 0, 1},
      {"code_010", "010", 1, 3},
      {"code_011", "011", 2, 3},
      {"code_00100", "00100", 3, 5},
      {"eight_zeros_255", "00000000100000000", 255, 17},
      {"zeros24", std::string(24, '0'), 0, 24},
  };
  // Every leading-zero count 0..23 with a minimal, maximal and mixed suffix.
  static const char* names[3] = {"min", "max", "mix"};
  for (int lz = 0; lz <= 23; ++lz) {
    // For lz 3 the suffixes are 0, 7 and 0x5A5A5A & 7 = 2, so the values are 7, 14 and 9, in 7
    // bits each. For lz 0 the three coincide in value but keep different test names. The largest
    // suffix of lz 23 gives 2^24 - 2.
    const uint32_t suffixes[3] = {0, (1u << lz) - 1, 0x5A5A5Au & ((1u << lz) - 1)};
    for (int k = 0; k < 3; ++k) {
      const uint32_t value = (1u << lz) - 1 + suffixes[k];
      v.push_back(
          {"lz" + std::to_string(lz) + "_" + names[k], bit_oracle::ue(value), value, 2 * lz + 1});
    }
  }
  return v;
}

INSTANTIATE_TEST_SUITE_P(Codes, UeRead, testing::ValuesIn(ue_cases()),
                         [](const auto& i) { return i.param.name; });

// Odd code numbers k give (k + 1) / 2 and even ones -k / 2, so 255 gives 128 and 256 gives -128.
// The last two rows are the largest codes with 23 leading zeros.
TEST(SeRead, MapsCodeNumbersToAlternatingSigns) {
  const struct {
    uint32_t code;
    int32_t value;
  } cases[] = {{0, 0},
               {1, 1},
               {2, -1},
               {3, 2},
               {4, -2},
               {255, 128},
               {256, -128},
               {(1u << 24) - 2, -((1 << 23) - 1)},
               {(1u << 24) - 3, (1 << 23) - 1}};
  for (const auto& c : cases) {
    exact_block b(to_bytes(bit_oracle::ue(c.code)));
    h264_entropy_state s = reader_on(b);
    EXPECT_EQ(h264dec_bits_get_se(&s), c.value) << "codeNum " << c.code;
  }
}

// ------------------------------------------------------------ data left

struct left_case {
  const char* name;
  std::vector<uint8_t> data;
  int skip;  // bits read first
  // 1 for data left, 0 when no 1 follows the next bit in the last byte, -1 once nothing is unread.
  int expect;
};

class MoreRbspData : public testing::TestWithParam<left_case> {};

TEST_P(MoreRbspData, AnswersAtThisPosition) {
  const left_case& c = GetParam();
  exact_block b(c.data);
  h264_entropy_state s = reader_on(b);
  for (int i = 0; i < c.skip; ++i) h264dec_bits_get(&s, 1);
  EXPECT_EQ(h264dec_bits_more_rbsp_data(&s), c.expect);
}

// 0x05 after 5 bits leaves 101: a 1 follows the next bit, so data is left. 0x04 leaves 100, the
// stop bit with its padding. NineLeft answers 1 because more than 8 bits remain, whatever they
// hold. The 52-bit cases stand 4 bits into the seventh byte, where 0x18 leaves 1000 and 0x1C
// leaves 1100.
INSTANTIATE_TEST_SUITE_P(
    Edges, MoreRbspData,
    testing::Values(
        left_case{"StopBitAlone", {0x80}, 0, 0}, left_case{"BitBeforeStopBit", {0xC0}, 0, 1},
        left_case{"ThreeLeftSetBelow", {0x05}, 5, 1}, left_case{"ThreeLeftStopNext", {0x04}, 5, 0},
        left_case{"LastBitRead", {0x04}, 8, -1}, left_case{"NineLeft", {0x00, 0x80}, 7, 1},
        left_case{"StopInFifthByte", {1, 2, 3, 4, 0x80}, 32, 0},
        left_case{"PartialWordStopBit", {1, 2, 3, 4, 5, 6, 0x18}, 52, 0},
        left_case{"PartialWordBitsLeft", {1, 2, 3, 4, 5, 6, 0x1C}, 52, 1},
        left_case{"EmptyData", {}, 0, -1}, left_case{"EmptyDataRead", {}, 1, -1},
        left_case{"ReadPastEnd", {0x80}, 20, -1}),
    [](const auto& i) { return std::string(i.param.name); });

// ------------------------------------------------------------ past the end

// 40 bits from a 3-byte unit: the 24 data bits, then zeros; the block is
// exactly three bytes, so any load beyond it trips AddressSanitizer.
TEST(ReadPastEnd, ThreeByteUnitGivesZerosAndNegativeDataLeft) {
  exact_block b({0xA5, 0x3C, 0x81});
  h264_entropy_state s = reader_on(b);
  // The bytes A5 3C 81 give the 20 bits A53C8; the next read takes the last 4 data bits, 0001, and
  // 16 zeros, which is 0x10000.
  EXPECT_EQ(h264dec_bits_get(&s, 20), 0xA53C8u);
  EXPECT_EQ(h264dec_bits_get(&s, 20), 0x10000u);
  EXPECT_EQ(h264dec_bits_more_rbsp_data(&s), -1);
  EXPECT_EQ(bits_consumed(s), 40);
}

// Far past the end the position keeps advancing and the data-left count
// stays exact (negative), for every size around a word boundary.
TEST(ReadPastEnd, PositionAdvancesAndNoByteBeyondEndIsRead) {
  for (size_t n = 0; n <= 9; ++n) {
    std::vector<uint8_t> data(n, 0xFF);
    exact_block b(data);
    h264_entropy_state s = reader_on(b);
    uint64_t ones = 0;
    for (int i = 0; i < 100; ++i) ones += __builtin_popcount(h264dec_bits_get(&s, 32));
    EXPECT_EQ(ones, 8 * n) << n;
    EXPECT_EQ(bits_consumed(s), 3200);
    EXPECT_EQ(h264dec_bits_more_rbsp_data(&s), -1);
    // ue(v) past the end reads 24 zeros as 0 and consumes them.
    EXPECT_EQ(h264dec_bits_get_ue(&s), 0u);
    EXPECT_EQ(bits_consumed(s), 3224);
  }
}

// ------------------------------------------------------------ random reads

// Reads of random widths, give-backs and alignments against a bit string,
// with the data-left answer checked after every step. Blocks are exactly
// sized; the seed is printed on failure.
TEST(ReaderRandom, MatchesBitStringAndDataLeftEverywhere) {
  for (uint32_t seed = 1; seed <= 300; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 rng(seed);
    std::vector<uint8_t> data(rng() % 40);
    // About half of the bytes keep at most their top and bottom bit, so that positions with few
    // ones behind them come up often for the data-left test.
    for (auto& x : data) x = static_cast<uint8_t>(rng() & (rng() & 1 ? 0xFF : 0x81));
    const std::string bits = to_bits(data.data(), 8 * data.size());
    const int64_t total = static_cast<int64_t>(bits.size());
    exact_block b(data);
    h264_entropy_state s = reader_on(b);
    int64_t pos = 0;
    while (pos < total + 80) {
      const int op = rng() % 8;
      if (op == 0) {
        h264dec_bits_align(&s);
        pos = (pos + 7) / 8 * 8;
      } else {
        const int n = rng() % 33;
        uint64_t want = 0;
        for (int i = 0; i < n; ++i) want = (want << 1) | (pos + i < total && bits[pos + i] == '1');
        ASSERT_EQ(h264dec_bits_get(&s, n), want) << "n " << n << " at " << pos;
        pos += n;
        if (op == 1 && n > 0) {
          const int back = 1 + rng() % n;
          h264dec_bits_unread(&s, back);
          pos -= back;
        }
      }
      ASSERT_EQ(bits_consumed(s), pos);
      // r counts the unread bits. With more than 8 left the stop bit cannot be next, since in an
      // RBSP it stands in the last byte. Otherwise a 1 behind the bit at pos decides; that bit
      // itself is not looked at, so 1000 and 0000 both give 0.
      const int64_t r = total - pos;
      int want_left;
      if (r > 8)
        want_left = 1;
      else if (r <= 0)
        want_left = -1;
      else
        want_left = bits.find('1', pos + 1) != std::string::npos ? 1 : 0;
      ASSERT_EQ(h264dec_bits_more_rbsp_data(&s), want_left) << "at " << pos << " of " << total;
    }
  }
}

// ------------------------------------------------------------ writer

struct writer_case {
  const char* name;
  void (*write)(h264_entropy_state*);
  std::string bits;  // before rbsp_trailing_bits
};

class WriterCodes : public testing::TestWithParam<writer_case> {};

TEST_P(WriterCodes, AppendsExactlyTheseBits) {
  uint8_t buf[64] = {};
  h264_entropy_state s{};
  h264enc_bits_init(&s, buf, sizeof buf);
  GetParam().write(&s);
  std::string want = GetParam().bits + "1";
  // The outer % 8 keeps a full byte from gaining eight zeros. The first example has 9 bits, 10
  // with the stop bit, and gets 6 zeros.
  want += std::string((8 - want.size() % 8) % 8, '0');
  EXPECT_EQ(finished_bits(s), want);
}

// Two ue cases sit on both sides of a length step: 16382 + 1 has 14 bits and is coded in 13 + 14 =
// 27, 16383 + 1 has 15 and is coded in 14 + 15 = 29. The largest codeNum takes 31 + 32 = 63 bits,
// more than one 32-bit put can carry.
INSTANTIATE_TEST_SUITE_P(
    Examples, WriterCodes,
    testing::Values(writer_case{"Ue0Ue3SeMinus1",
                                [](h264_entropy_state* s) {
                                  h264enc_bits_put_ue(s, 0);
                                  h264enc_bits_put_ue(s, 3);
                                  h264enc_bits_put_se(s, -1);
                                },
                                "1"
                                "00100"
                                "011"},
                    writer_case{"Ue16382Is27Bits",
                                [](h264_entropy_state* s) { h264enc_bits_put_ue(s, 16382); },
                                std::string(13, '0') + "1" + std::string(13, '1')},
                    writer_case{"Ue16383NeedsFourteenZeros",
                                [](h264_entropy_state* s) { h264enc_bits_put_ue(s, 16383); },
                                bit_oracle::ue(16383)},
                    writer_case{"UeLargestCodeNum",
                                [](h264_entropy_state* s) { h264enc_bits_put_ue(s, 0xFFFFFFFEu); },
                                bit_oracle::ue(0xFFFFFFFEu)},
                    writer_case{"UeSkipRunOf2048x2048",
                                [](h264_entropy_state* s) { h264enc_bits_put_ue(s, 16384); },
                                bit_oracle::ue(16384)},
                    writer_case{"SeLargeMagnitudes",
                                [](h264_entropy_state* s) {
                                  h264enc_bits_put_se(s, 8191);
                                  h264enc_bits_put_se(s, -8192);
                                  h264enc_bits_put_se(s, 2147483647);
                                  h264enc_bits_put_se(s, -2147483647);
                                },
                                bit_oracle::se(8191) + bit_oracle::se(-8192) +
                                    bit_oracle::se(2147483647) + bit_oracle::se(-2147483647)},
                    writer_case{"AlignWithOnes",
                                [](h264_entropy_state* s) {
                                  h264enc_bits_put(s, 3, 5);
                                  h264enc_bits_align(s, 1);
                                  // The writer is already on a byte boundary after 101 and five
                                  // ones, so this adds no bit.
                                  h264enc_bits_align(s, 0);
                                },
                                "10111111"}),
    [](const auto& i) { return std::string(i.param.name); });

// Two 32-bit puts after 8 pending bits: the second needs room, so exactly one
// word is stored and 40 bits stay pending.
TEST(WriterWords, SecondWidePutStoresOneWord) {
  uint8_t buf[16] = {};
  h264_entropy_state s{};
  h264enc_bits_init(&s, buf, sizeof buf);
  h264enc_bits_put(&s, 8, 0xAB);
  h264enc_bits_put(&s, 32, 0x01234567);
  EXPECT_EQ(s.cur, buf);
  // This makes 40 + 32 = 72 bits, of which the oldest 32 go to memory and 40 stay. They are stored
  // high byte first, AB 01 23 45, so buf[3] is 0x45.
  h264enc_bits_put(&s, 32, 0x89ABCDEF);
  EXPECT_EQ(s.cur, buf + 4);
  EXPECT_EQ(s.count, 40);
  EXPECT_EQ(buf[0], 0xAB);
  EXPECT_EQ(buf[3], 0x45);
}

struct finish_case {
  const char* name;
  int pending;
  ptrdiff_t advance;  // bytes cur moves in finish
};

class Finish : public testing::TestWithParam<finish_case> {};

// The stop bit and zero padding land right behind the pending bits, and cur
// ends on the last byte that holds any of them.
TEST_P(Finish, AppendsStopBitAndPadsToByte) {
  const finish_case& c = GetParam();
  uint8_t buf[32];
  std::memset(buf, 0x99, sizeof buf);
  h264_entropy_state s{};
  h264enc_bits_init(&s, buf, sizeof buf);
  std::string want;
  for (int i = 0; i < c.pending; ++i) {
    // Gives the pattern 01001 over and over. It repeats after 5 bits and not after 8, so a byte
    // stored in a neighbour's place would not match.
    const uint32_t bit = (i * 7 + 3) % 5 < 2;
    h264enc_bits_put(&s, 1, bit);
    want += bit ? '1' : '0';
  }
  // Taken after the puts, so that advance counts just the bytes of the finish.
  uint8_t* before = s.cur;
  want += "1";
  want += std::string((8 - want.size() % 8) % 8, '0');
  h264enc_bits_finish(&s);
  EXPECT_EQ(s.cur - before, c.advance);
  EXPECT_EQ(s.count, 0);
  EXPECT_EQ(to_bits(buf, 8 * (s.cur - buf)), want);
}

// The stop bit always needs a place, so advance is pending / 8 + 1: 31 bits and the stop bit fill
// 4 bytes, 32 need a fifth. The 9 for SixtyFour also shows that 64 pending bits are held without a
// store.
INSTANTIATE_TEST_SUITE_P(Pending, Finish,
                         testing::Values(finish_case{"Five", 5, 1}, finish_case{"None", 0, 1},
                                         finish_case{"ThirtySeven", 37, 5},
                                         finish_case{"ThirtyOne", 31, 4},
                                         finish_case{"ThirtyTwo", 32, 5},
                                         finish_case{"SixtyFour", 64, 9}),
                         [](const auto& i) { return std::string(i.param.name); });

// Random fixed, ue and se fields against their definitions, then read back.
TEST(WriterRandom, FieldsMatchDefinitionsAndReadBack) {
  for (uint32_t seed = 1; seed <= 200; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 rng(seed);
    std::vector<uint8_t> buf(4096);
    h264_entropy_state w{};
    h264enc_bits_init(&w, buf.data(), buf.size());
    struct field {
      int kind, n;
      uint32_t v;
    };
    std::vector<field> fields;
    std::string want;
    for (int i = 0; i < 200; ++i) {
      field f{static_cast<int>(rng() % 3), 0, 0};
      if (f.kind == 0) {
        f.n = rng() % 33;
        // A shift by 32 is undefined for a 32-bit value, so width 0 gets its own branch.
        f.v = f.n ? static_cast<uint32_t>(rng()) >> (32 - f.n) : 0;
        h264enc_bits_put(&w, f.n, f.v);
        want += bit_oracle::fixed(f.n, f.v);
      } else if (f.kind == 1) {
        f.v = static_cast<uint32_t>(rng()) >> (8 + rng() % 24);
        // 2^24 - 2 is the largest code with 23 leading zeros; one more would need 24, which the
        // reader answers with 0.
        if (f.v > (1u << 24) - 2) f.v = (1u << 24) - 2;
        h264enc_bits_put_ue(&w, f.v);
        want += bit_oracle::ue(f.v);
      } else {
        // At most 23 bits remain, so the code number is at most 2 * (2^23 - 1) = 2^24 - 2 and
        // needs no clamp.
        const int32_t mag = static_cast<int32_t>(rng() >> (9 + rng() % 23));
        const int32_t v = rng() & 1 ? -mag : mag;
        f.v = static_cast<uint32_t>(v);
        h264enc_bits_put_se(&w, v);
        want += bit_oracle::se(v);
      }
      fields.push_back(f);
    }
    h264enc_bits_finish(&w);
    const size_t len = static_cast<size_t>(w.cur - w.start);
    ASSERT_EQ(to_bits(buf.data(), want.size()), want);
    // want has no stop bit, which the length has to include: 15 bits end in 2 bytes, 16 in 3.
    ASSERT_EQ(len, want.size() / 8 + 1);

    exact_block b(std::vector<uint8_t>(buf.begin(), buf.begin() + len));
    h264_entropy_state r = reader_on(b);
    for (const field& f : fields) {
      // A field of width 0 may stand last, where just the stop bit is left and the answer would be
      // 0.
      if (f.kind != 0 || f.n > 0) {
        ASSERT_EQ(h264dec_bits_more_rbsp_data(&r), 1);
      }
      if (f.kind == 0)
        ASSERT_EQ(h264dec_bits_get(&r, f.n), f.v);
      else if (f.kind == 1)
        ASSERT_EQ(h264dec_bits_get_ue(&r), f.v);
      else
        ASSERT_EQ(h264dec_bits_get_se(&r), static_cast<int32_t>(f.v));
    }
    EXPECT_EQ(h264dec_bits_more_rbsp_data(&r), 0);
  }
}

}  // namespace

// ------------------------------------------------------------ bounded writer

// Random fields, then the finish, into every buffer size from 0 to past the
// stream's length: nothing lands at or past end (guard bytes here, an exactly
// sized heap block for AddressSanitizer), write_overflow is set exactly when
// the stream does not fit, and a stream that fits has the unbounded bytes.
TEST(BoundedWriter, StoresNothingPastEndAndFlagsExactlyTheOverflow) {
  constexpr size_t kGuard = 8;
  for (uint32_t seed = 1; seed <= 40; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 rng(seed);
    std::vector<std::pair<int, uint32_t>> puts;
    for (int i = 0, n = rng() % 40; i < n; ++i) {
      const int bits = rng() % 33;
      puts.push_back({bits, bits ? static_cast<uint32_t>(rng()) >> (32 - bits) : 0});
    }
    // Writes the same fields into whatever buffer it is given and checks that cur stays within
    // start and end even after an overflow. The returned state still points into buf.
    auto write = [&](uint8_t* buf, size_t size) {
      h264_entropy_state w{};
      w.write_overflow = 7;  // init clears it
      h264enc_bits_init(&w, buf, size);
      for (const auto& [n, v] : puts) h264enc_bits_put(&w, n, v);
      h264enc_bits_finish(&w);
      EXPECT_TRUE(w.cur >= w.start && w.cur <= w.end);
      return w;
    };
    std::vector<uint8_t> ref(4096);
    const h264_entropy_state full = write(ref.data(), ref.size());
    ASSERT_EQ(full.write_overflow, 0u);
    const size_t len = static_cast<size_t>(full.cur - full.start);
    // Five bytes beyond the length leave room for a whole extra 32-bit word, so the sizes cover
    // the change from no room to room for a word store at the end.
    for (size_t size = 0; size <= len + 5; ++size) {
      SCOPED_TRACE("size " + std::to_string(size));
      std::vector<uint8_t> buf(size + kGuard, 0xEE);
      const h264_entropy_state w = write(buf.data(), size);
      for (size_t i = size; i < buf.size(); ++i) ASSERT_EQ(buf[i], 0xEE) << "byte " << i;
      ASSERT_EQ(w.write_overflow != 0, size < len);
      if (size >= len) {
        ASSERT_EQ(static_cast<size_t>(w.cur - w.start), len);
        ASSERT_TRUE(std::equal(ref.begin(), ref.begin() + len, buf.begin()));
      }
      std::unique_ptr<uint8_t[]> exact(new uint8_t[size]);
      write(exact.get(), size);
    }
  }
}

TEST(BoundedWriter, OverflowStaysSetAndEitherInitClearsIt) {
  uint8_t buf[8];
  h264_entropy_state s{};
  h264enc_bits_init(&s, buf, 3);
  // The writer is told of 3 bytes, less than one word. 32 + 32 = 64 bits stay pending; the next 8
  // force a store that finds no room.
  h264enc_bits_put(&s, 32, 0x12345678);
  h264enc_bits_put(&s, 32, 0x9abcdef0);
  h264enc_bits_put(&s, 8, 0x11);  // the first word cannot be stored
  EXPECT_EQ(s.write_overflow, 1u);
  EXPECT_EQ(s.cur, buf);
  h264enc_bits_finish(&s);  // 5 bytes pending: still no room
  EXPECT_EQ(s.write_overflow, 1u);
  h264enc_bits_init(&s, buf, 3);
  // 16 bits, the stop bit and 7 zeros make 24 bits, which fill the 3 bytes exactly.
  h264enc_bits_put(&s, 16, 0xabcd);
  h264enc_bits_finish(&s);
  EXPECT_EQ(s.write_overflow, 0u);
  EXPECT_EQ(s.cur - s.start, 3);
  // Set by hand, so that the clearing seen below comes from the reader's init.
  s.write_overflow = 1;
  h264dec_bits_init(&s, buf, 3);
  EXPECT_EQ(s.write_overflow, 0u);
}
