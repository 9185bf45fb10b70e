// CABAC engines against the bit-serial engines of clauses 9.3.3.2 and 9.3.4:
// the encoder's bits against the standard's, each decoder on each encoder's
// stream, and the engine edge cases.
#include <gtest/gtest.h>

#include <random>

#include "codec/core/bits.h"
#include "codec/core/cabac_dec.h"
#include "codec/core/cabac_enc.h"
#include "tests/codec/core/bit_oracle.h"

namespace {

using bit_oracle::exact_block;
using bit_oracle::to_bits;
using bit_oracle::to_bytes;

enum op_kind { kDecision, kBypass, kTerminate0, kEndOfSlice0, kPcm };

struct op {
  op_kind kind;
  int ctx_or_n;    // ctxIdx, bypass bin count or PCM byte count
  uint32_t value;  // bin, bypass bins, first PCM byte
};

// A slice: header fields, the context set-up and the bins, with the bit
// string the standard's encoder makes of them.
struct slice_program {
  std::vector<op> ops;
  struct field {
    int bits;  // 1..32 for u(n), 0 for ue(v), -1 for se(v)
    uint32_t value;
  };
  std::vector<field> header;
  std::string header_bits;  // with cabac_alignment_one_bits
  int intra = 0, idc = 0, qp = 26;
  std::string standard_bits;    // through its rbsp_stop_one_bit and alignment
  size_t standard_payload = 0;  // bits before the standard's final flush bit
};

uint8_t pcm_byte(const op& o, int i) {
  return static_cast<uint8_t>(o.value + 37 * i);
}

// Builds a program while running it through the standard's encoder, so that
// segments can aim at its state: long MPS and LPS runs, bypass runs of 1..16,
// and bypass sequences that leave the code value just below a multiple of
// 256 (a long run of ones) and then carry into it.
slice_program make_program(uint32_t seed, int segments) {
  std::mt19937 rng(seed);
  slice_program p;
  p.intra = rng() % 2;
  p.idc = rng() % 3;
  p.qp = rng() % 52;
  for (int i = 0, n = rng() % 12; i < n; ++i) {
    const int kind = rng() % 3;
    if (kind == 0) {
      const int bits = 1 + rng() % 32;
      const uint32_t v = static_cast<uint32_t>(rng()) >> (32 - bits);
      p.header.push_back({bits, v});
      p.header_bits += bit_oracle::fixed(bits, v);
    } else if (kind == 1) {
      const uint32_t v = static_cast<uint32_t>(rng()) >> (9 + rng() % 23);
      p.header.push_back({0, v});
      p.header_bits += bit_oracle::ue(v);
    } else {
      const int32_t v = static_cast<int32_t>(rng()) >> (9 + rng() % 23);
      p.header.push_back({-1, static_cast<uint32_t>(v)});
      p.header_bits += bit_oracle::se(v);
    }
  }
  p.header_bits += std::string((8 - p.header_bits.size() % 8) % 8, '1');

  bit_oracle::ref_encoder e;
  h264_entropy_state init{};
  h264_cabac_init_contexts(&init, p.intra, p.idc, p.qp);
  for (int i = 0; i < 460; ++i) e.ctx[i] = bit_oracle::from_byte(init.contexts[i]);

  auto decision = [&](int ctx, int bin) {
    p.ops.push_back({kDecision, ctx, static_cast<uint32_t>(bin)});
    e.decision(ctx, bin);
  };
  auto bypass_bits = [&](const std::vector<int>& bins) {
    for (size_t i = 0; i < bins.size();) {
      const int n = std::min<int>(1 + rng() % 16, static_cast<int>(bins.size() - i));
      uint32_t v = 0;
      for (int j = 0; j < n; ++j) {
        v = (v << 1) | bins[i + j];
        e.bypass(bins[i + j]);
      }
      p.ops.push_back({kBypass, n, v});
      i += n;
    }
  };
  auto some_ctx = [&]() { return static_cast<int>(rng() % 2 ? rng() % 24 : rng() % 460); };

  for (int seg = 0; seg < segments; ++seg) {
    switch (rng() % 9) {
      case 0:  // even odds: frequent straddles and short carries
        for (int i = 0, n = 50 + rng() % 400; i < n; ++i) decision(some_ctx(), rng() & 1);
        break;
      case 1: {  // skewed towards the MPS
        for (int i = 0, n = 50 + rng() % 400; i < n; ++i) {
          const int c = some_ctx();
          decision(c, rng() % 20 ? e.ctx[c].mps : 1 - e.ctx[c].mps);
        }
        break;
      }
      case 2: {  // a long MPS run on one context
        const int c = some_ctx();
        for (int i = 0, n = 500 + rng() % 2500; i < n; ++i) decision(c, e.ctx[c].mps);
        break;
      }
      case 3: {  // an LPS run: the code value climbs to the top of the interval
        const int c = some_ctx();
        for (int i = 0, n = 20 + rng() % 200; i < n; ++i) decision(c, 1 - e.ctx[c].mps);
        break;
      }
      case 4: {  // bypass runs, sometimes all ones or all zeros
        std::vector<int> bins(10 + rng() % 300);
        const int mode = rng() % 3;
        for (auto& b : bins) b = mode == 2 ? rng() & 1 : mode;
        bypass_bits(bins);
        break;
      }
      case 5: {  // bins r / range after low reach just below a multiple of 256
        const uint32_t r = 256 - (e.low & 255);
        std::vector<int> bins(40 + rng() % 400);
        uint32_t rem = r;
        for (auto& b : bins) {
          rem <<= 1;
          b = rem >= e.range;
          if (b) rem -= e.range;
        }
        bypass_bits(bins);
        // Then push the code value over the boundary.
        if (rng() % 2) {
          bypass_bits({1, 1});
        } else {
          const int c = some_ctx();
          decision(c, 1 - e.ctx[c].mps);
        }
        break;
      }
      case 6:
        p.ops.push_back({kTerminate0, 0, 0});
        e.terminate(0);
        break;
      case 7:
        p.ops.push_back({kEndOfSlice0, 0, 0});
        e.terminate(0);
        break;
      case 8: {  // I_PCM: terminate 1, flush, zero padding, samples, restart
        const op o{kPcm, 1 + static_cast<int>(rng() % 24), static_cast<uint32_t>(rng() & 255)};
        p.ops.push_back(o);
        e.terminate(1);
        e.out += std::string((8 - (p.header_bits.size() + e.out.size()) % 8) % 8, '0');
        for (int i = 0; i < o.ctx_or_n; ++i) e.out += bit_oracle::fixed(8, pcm_byte(o, i));
        e.init_engine();
        break;
      }
    }
  }
  e.terminate(1);  // end_of_slice_flag 1 with the standard's flush
  p.standard_payload = p.header_bits.size() + e.out.size() - 1;
  p.standard_bits = p.header_bits + e.out;
  p.standard_bits += std::string((8 - p.standard_bits.size() % 8) % 8, '0');
  return p;
}

std::vector<uint8_t> encode(const slice_program& p) {
  std::vector<uint8_t> buf(p.standard_bits.size() / 8 + 64);
  h264_entropy_state s{};
  h264enc_bits_init(&s, buf.data(), buf.size());
  for (const auto& f : p.header) {
    if (f.bits > 0)
      h264enc_bits_put(&s, f.bits, f.value);
    else if (f.bits == 0)
      h264enc_bits_put_ue(&s, f.value);
    else
      h264enc_bits_put_se(&s, static_cast<int32_t>(f.value));
  }
  h264enc_bits_align(&s, 1);
  h264enc_cabac_start(&s, p.intra, p.idc, p.qp);
  for (const op& o : p.ops) {
    switch (o.kind) {
      case kDecision:
        h264enc_cabac_encode_decision(&s, o.ctx_or_n, static_cast<int>(o.value));
        break;
      case kBypass:
        h264enc_cabac_encode_bypass(&s, o.ctx_or_n, o.value);
        break;
      case kTerminate0:
        h264enc_cabac_encode_terminate(&s, 0);
        break;
      case kEndOfSlice0:
        h264enc_cabac_encode_end_of_slice(&s, 0);
        break;
      case kPcm:
        h264enc_cabac_encode_terminate(&s, 1);
        h264enc_bits_align(&s, 0);
        for (int i = 0; i < o.ctx_or_n; ++i) h264enc_bits_put(&s, 8, pcm_byte(o, i));
        break;
    }
  }
  h264enc_cabac_encode_end_of_slice(&s, 1);
  h264enc_bits_finish(&s);
  buf.resize(static_cast<size_t>(s.cur - s.start));
  return buf;
}

// Decodes p from data with the engine under test; "" when every bin matches.
std::string decode_ours(const slice_program& p, const std::vector<uint8_t>& data) {
  exact_block b(data);
  h264_entropy_state s{};
  h264dec_bits_init(&s, b.data(), b.n);
  for (const auto& f : p.header) {
    const uint32_t v = f.bits > 0    ? h264dec_bits_get(&s, f.bits)
                       : f.bits == 0 ? h264dec_bits_get_ue(&s)
                                     : static_cast<uint32_t>(h264dec_bits_get_se(&s));
    if (v != f.value) return "header field";
  }
  h264dec_cabac_start(&s, p.intra, p.idc, p.qp);
  for (size_t i = 0; i < p.ops.size(); ++i) {
    const op& o = p.ops[i];
    const std::string at = " at op " + std::to_string(i);
    switch (o.kind) {
      case kDecision:
        if (h264dec_cabac_decode_decision(&s, o.ctx_or_n) != static_cast<int>(o.value))
          return "decision" + at;
        break;
      case kBypass:
        if (h264dec_cabac_decode_bypass(&s, o.ctx_or_n) != o.value) return "bypass" + at;
        break;
      case kTerminate0:
        if (h264dec_cabac_decode_terminate(&s) != 0) return "terminate" + at;
        break;
      case kEndOfSlice0:
        if (h264dec_cabac_decode_terminate(&s) != 0) return "end_of_slice_flag" + at;
        if (h264dec_cabac_more_data(&s) != 1) return "more data" + at;
        break;
      case kPcm:
        if (h264dec_cabac_decode_terminate(&s) != 1) return "pcm terminate" + at;
        h264dec_bits_align(&s);
        for (int j = 0; j < o.ctx_or_n; ++j)
          if (h264dec_bits_get(&s, 8) != pcm_byte(o, j)) return "pcm sample" + at;
        break;
    }
  }
  if (h264dec_cabac_decode_terminate(&s) != 1) return "last end_of_slice_flag";
  return "";
}

std::string decode_standard(const slice_program& p, const std::vector<uint8_t>& data) {
  bit_oracle::ref_decoder d;
  d.data = data;
  d.pos = p.header_bits.size();
  h264_entropy_state init{};
  h264_cabac_init_contexts(&init, p.intra, p.idc, p.qp);
  for (int i = 0; i < 460; ++i) d.ctx[i] = bit_oracle::from_byte(init.contexts[i]);
  d.init_engine();
  for (size_t i = 0; i < p.ops.size(); ++i) {
    const op& o = p.ops[i];
    const std::string at = " at op " + std::to_string(i);
    switch (o.kind) {
      case kDecision:
        if (d.decision(o.ctx_or_n) != static_cast<int>(o.value)) return "decision" + at;
        break;
      case kBypass: {
        uint32_t v = 0;
        for (int j = 0; j < o.ctx_or_n; ++j) v = (v << 1) | d.bypass();
        if (v != o.value) return "bypass" + at;
        break;
      }
      case kTerminate0:
      case kEndOfSlice0:
        if (d.terminate() != 0) return "terminate" + at;
        break;
      case kPcm:
        if (d.terminate() != 1) return "pcm terminate" + at;
        d.pos = (d.pos + 7) / 8 * 8;
        for (int j = 0; j < o.ctx_or_n; ++j) {
          uint32_t v = 0;
          for (int k = 0; k < 8; ++k) v = (v << 1) | d.read_bit();
          if (v != pcm_byte(o, j)) return "pcm sample" + at;
        }
        d.init_engine();
        break;
    }
  }
  if (d.terminate() != 1) return "last end_of_slice_flag";
  return "";
}

// The encoder writes the standard's bits; where the standard's flush ends
// with its final bit forced to 1 as the stop bit, ours writes that bit as
// computed, seven zeros, then the stop bit.
void expect_standard_bits(const slice_program& p, const std::vector<uint8_t>& ours) {
  const std::string got = to_bits(ours.data(), 8 * ours.size());
  const size_t n = p.standard_payload;
  ASSERT_GE(got.size(), n + 9);
  for (size_t i = 0; i < n; ++i)
    ASSERT_EQ(got[i], p.standard_bits[i]) << "first difference at bit " << i << " of " << n;
  EXPECT_EQ(got.substr(n + 1, 8), "00000001");
  EXPECT_EQ(got.size(), (n + 9 + 7) / 8 * 8);
  EXPECT_EQ(got.find('1', n + 9), std::string::npos);
}

class EngineAgainstStandard : public testing::TestWithParam<uint32_t> {};

TEST_P(EngineAgainstStandard, BitsAndBinsMatchBothWays) {
  const uint32_t seed = GetParam();
  SCOPED_TRACE("seed " + std::to_string(seed));
  const slice_program p = make_program(seed, 60);
  const std::vector<uint8_t> ours = encode(p);
  expect_standard_bits(p, ours);
  const std::vector<uint8_t> standard = to_bytes(p.standard_bits);
  EXPECT_EQ(decode_ours(p, ours), "");
  EXPECT_EQ(decode_ours(p, standard), "");
  EXPECT_EQ(decode_standard(p, ours), "");
}

INSTANTIATE_TEST_SUITE_P(Seeds, EngineAgainstStandard, testing::Range(1u, 61u));

// Random bytes through both decoders with the same program of reads: every
// bin, every range and the reader position after a terminate bin of 1 agree.
TEST(DecoderAgainstStandard, RandomBytes) {
  for (uint32_t seed = 1; seed <= 200; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 rng(seed);
    std::vector<uint8_t> data(1 + rng() % 600);
    for (auto& x : data) x = static_cast<uint8_t>(rng());
    data[0] &= 0x7F;  // a valid first offset (below 510)
    exact_block b(data);
    h264_entropy_state s{};
    h264dec_bits_init(&s, b.data(), b.n);
    const int qp = rng() % 52, intra = rng() % 2, idc = rng() % 3;
    h264dec_cabac_start(&s, intra, idc, qp);
    bit_oracle::ref_decoder d;
    d.data = data;
    for (int i = 0; i < 460; ++i) d.ctx[i] = bit_oracle::from_byte(s.contexts[i]);
    d.init_engine();
    while (d.pos < 8 * data.size() + 64) {
      const int kind = rng() % 16;
      if (kind < 10) {
        const int c = rng() % 32;
        ASSERT_EQ(h264dec_cabac_decode_decision(&s, c), d.decision(c)) << "bit " << d.pos;
      } else if (kind < 15) {
        const int n = 1 + rng() % 16;
        uint32_t v = 0;
        for (int j = 0; j < n; ++j) v = (v << 1) | d.bypass();
        ASSERT_EQ(h264dec_cabac_decode_bypass(&s, n), v) << "bit " << d.pos;
      } else {
        const int bin = h264dec_cabac_decode_terminate(&s);
        ASSERT_EQ(bin, d.terminate()) << "bit " << d.pos;
        if (bin) {
          const int64_t consumed = 8 * (s.cur - s.start) - s.count;
          ASSERT_EQ(consumed, static_cast<int64_t>(d.pos));
          d.init_engine();
          if (d.offset >= 510) break;  // not a valid stream from here on
        }
      }
      ASSERT_EQ(s.range, d.range);
    }
  }
}

// ------------------------------------------------------------ encoder cases

// The only bin of the slice, end_of_slice_flag 1: the standard's flush would
// write 111111101; ours writes 1111111000000000 and then the stop bit.
TEST(EncoderFlush, SingleEndOfSliceFlag) {
  uint8_t buf[16] = {};
  h264_entropy_state s{};
  h264enc_bits_init(&s, buf, sizeof buf);
  h264enc_cabac_start(&s, 1, 0, 26);
  h264enc_cabac_encode_end_of_slice(&s, 1);
  h264enc_bits_finish(&s);
  EXPECT_EQ(to_bits(buf, 8 * (s.cur - buf)),
            "1111111000000000"
            "10000000");
  // The decoder reads it back as one end_of_slice_flag of 1.
  h264_entropy_state d{};
  h264dec_bits_init(&d, buf, s.cur - buf);
  h264dec_cabac_start(&d, 1, 0, 26);
  EXPECT_EQ(h264dec_cabac_decode_terminate(&d), 1);
}

struct outstanding_case {
  const char* name;
  uint32_t n, b;
};

class PutOutstanding : public testing::TestWithParam<outstanding_case> {};

TEST_P(PutOutstanding, WritesBitThenComplements) {
  const outstanding_case& c = GetParam();
  std::vector<uint8_t> buf(64);
  h264_entropy_state s{};
  h264enc_bits_init(&s, buf.data(), buf.size());
  h264enc_bits_put(&s, 3, 5);  // a phase that is not word aligned
  h264enc_cabac_put_outstanding(&s, c.n, c.b);
  const std::string want =
      "101" + std::string(1, c.b ? '1' : '0') + std::string(c.n, c.b ? '0' : '1');
  h264enc_bits_finish(&s);
  EXPECT_EQ(to_bits(buf.data(), want.size()), want);
  EXPECT_EQ(static_cast<size_t>(s.cur - s.start), want.size() / 8 + 1);
}

INSTANTIATE_TEST_SUITE_P(
    Runs, PutOutstanding,
    testing::Values(outstanding_case{"Seventy_Carry0", 70, 0},
                    outstanding_case{"Seventy_Carry1", 70, 1}, outstanding_case{"None", 0, 1},
                    outstanding_case{"ThirtyOne", 31, 0}, outstanding_case{"ThirtyTwo", 32, 1},
                    outstanding_case{"SixtyFour", 64, 0}, outstanding_case{"Long", 300, 1}),
    [](const auto& i) { return std::string(i.param.name); });

// 16 bypass bins with 32 shifts held: 32 + 16 > 47, so the engine settles
// first and the 16 oldest bits reach the writer.
TEST(EncoderBypass, SixteenBinsWithThirtyTwoHeldSettleFirst) {
  uint8_t buf[32] = {};
  h264_entropy_state s{};
  h264enc_bits_init(&s, buf, sizeof buf);
  h264enc_cabac_start(&s, 1, 0, 26);
  s.cabac_count = 32;
  s.low = (uint64_t{0xA5C3} << 25) | (uint64_t{0x1234} << 9) | 0x55;
  s.range = 300;
  h264enc_cabac_encode_bypass(&s, 16, 0xFFFF);
  EXPECT_EQ(s.count, 16);
  EXPECT_EQ(s.cache & 0xFFFF, 0xA5C3u);
  EXPECT_EQ(s.cabac_count, 32);
  EXPECT_EQ(s.low, ((uint64_t{0x1234} << 9 | 0x55) << 16) + uint64_t{0xFFFF} * 300);
}

// ------------------------------------------------------------ decoder cases

uint8_t init_state(int ctx) {
  h264_entropy_state s{};
  h264_cabac_init_contexts(&s, 1, 0, 26);
  return s.contexts[ctx];
}

// The first decision of a slice pulls 32 bits and takes the first nine as
// the offset; 23 window bits stay for renormalisation.
TEST(DecoderStart, FirstDecisionPullsOneWord) {
  exact_block b({0x12, 0x34, 0x56, 0x78, 0x9A});
  h264_entropy_state s{};
  h264dec_bits_init(&s, b.data(), b.n);
  h264dec_cabac_start(&s, 1, 0, 26);
  const int before = s.cabac_count;
  h264dec_cabac_decode_decision(&s, 3);
  EXPECT_EQ(before, -9);
  EXPECT_EQ(s.cur, b.data() + 4);
  // Offset 0x12 << 1 | 0 = 36 of 510: far below rMPS, an MPS without shift.
  EXPECT_EQ(s.cabac_count, 23);
  EXPECT_EQ(s.range, 510u - h264_cabac_range_lps[init_state(3)][3]);
}

struct state_case {
  const char* name;
  std::vector<uint8_t> data;
  int read_first;  // reader bits consumed before
  uint64_t low;
  int cabac_count;
  uint32_t range;
  int expect_bin;
  int expect_count;  // cabac count afterwards
};

class DecoderTerminate : public testing::TestWithParam<state_case> {};

TEST_P(DecoderTerminate, FromThisState) {
  const state_case& c = GetParam();
  exact_block b(c.data);
  h264_entropy_state s{};
  h264dec_bits_init(&s, b.data(), b.n);
  for (int i = 0; i < c.read_first; ++i) h264dec_bits_get(&s, 1);
  s.low = c.low;
  s.cabac_count = c.cabac_count;
  s.range = c.range;
  const h264_entropy_state before = s;
  EXPECT_EQ(h264dec_cabac_decode_terminate(&s), c.expect_bin);
  EXPECT_EQ(s.cabac_count, c.expect_count);
  if (c.expect_bin && c.expect_count == c.cabac_count) {
    EXPECT_EQ(std::memcmp(&before, &s, sizeof s), 0) << "state changed";
  }
}

INSTANTIATE_TEST_SUITE_P(
    Edges, DecoderTerminate,
    testing::Values(
        // Offset short of a bit, data used up: 1 without touching anything.
        state_case{"DataUsedUp", {0x80}, 8, 100, -1, 400, 1, -1},
        // Next reader bit is the stop bit: refill anyway, the bin is 0.
        state_case{"AtStopBitStillDecodes", {0x80}, 0, 100, -1, 400, 0, 31},
        // Refill brings the range to 256..510 after range - 2 < 256.
        state_case{"ZeroWithShift", {0x00, 0x00, 0x00, 0x00}, 0, 5, 3, 257, 0, 2},
        // Offset at range - 2: a 1, the window goes back to the reader.
        state_case{"OneRestarts", {0xFF}, 0, uint64_t{398} << 5, 5, 400, 1, -9}),
    [](const auto& i) { return std::string(i.param.name); });

// After a terminate bin of 1 the reader stands right after the offset's last
// bit, whatever the window held.
TEST(DecoderTerminate, OneGivesWindowBitsBack) {
  exact_block b({0xFF, 0xFF, 0xAB, 0xCD, 0xEF, 0x01});
  h264_entropy_state s{};
  h264dec_bits_init(&s, b.data(), b.n);
  h264dec_cabac_start(&s, 1, 0, 26);
  s.range = 300;  // offset 0x1FF >= 298
  EXPECT_EQ(h264dec_cabac_decode_terminate(&s), 1);
  EXPECT_EQ(8 * (s.cur - s.start) - s.count, 9);
  EXPECT_EQ(h264dec_bits_get(&s, 15), 0x7FABu);
  EXPECT_EQ(s.range, 510u);
  EXPECT_EQ(s.cabac_count, -9);
}

// First offset bits of 510 or 511 (no valid stream has them): every bin
// keeps its width and the window stays bounded, whatever follows.
TEST(DecoderCorrupt, OffsetAtOrAboveRangeStaysBounded) {
  for (uint8_t second : {0x00, 0x7F, 0x80, 0xFF}) {
    std::vector<uint8_t> data(256, 0xFF);
    data[1] = second;
    exact_block b(data);
    h264_entropy_state s{};
    h264dec_bits_init(&s, b.data(), b.n);
    h264dec_cabac_start(&s, 0, 0, 26);
    std::mt19937 rng(second);
    for (int i = 0; i < 4000; ++i) {
      if (i % 3 == 0) {
        const int n = 1 + rng() % 16;
        ASSERT_LT(h264dec_cabac_decode_bypass(&s, n), 1u << n) << i;
      } else {
        const int bin = h264dec_cabac_decode_decision(&s, static_cast<int>(rng() % 460));
        ASSERT_TRUE(bin == 0 || bin == 1) << i;
      }
      ASSERT_GE(s.cabac_count, -6);
      const int c = s.cabac_count;
      ASSERT_LT(c >= 0 ? s.low >> c : s.low << -c, s.range) << i;
      ASSERT_TRUE(s.range >= 256 && s.range <= 510);
    }
  }
}

// The data-left count after an end_of_slice_flag of 0 takes the offset's
// nine bits and the window's c unused bits as unread. Two bytes, both words
// loaded (the reader stands 16 bits past the end): r = c + 9 - 16.
TEST(DecoderMoreData, CountsOffsetAndWindowBits) {
  const struct {
    int c;
    int expect;
  } cases[] = {{-2, -1}, {6, -1}, {7, -1}, {8, 0}, {14, 0}, {15, 0}, {16, 1}, {20, 1}};
  for (const auto& k : cases) {
    exact_block b({0xAB, 0x80});
    h264_entropy_state s{};
    h264dec_bits_init(&s, b.data(), b.n);
    h264dec_bits_get(&s, 32);
    s.cabac_count = k.c;
    EXPECT_EQ(h264dec_cabac_more_data(&s), k.expect) << "c " << k.c;
  }
  // The stop bit with data bits in front of it in the same byte.
  exact_block b({0xAB, 0x90});
  h264_entropy_state s{};
  h264dec_bits_init(&s, b.data(), b.n);
  h264dec_bits_get(&s, 32);
  s.cabac_count = 15;  // r = 8: the whole last byte 1001 0000 is unread
  EXPECT_EQ(h264dec_cabac_more_data(&s), 1);
  s.cabac_count = 11;  // r = 4: 0000 left, nothing set
  EXPECT_EQ(h264dec_cabac_more_data(&s), 0);
  s.cabac_count = 12;  // r = 5: 10000, the stop bit next
  EXPECT_EQ(h264dec_cabac_more_data(&s), 0);
  s.cabac_count = 13;  // r = 6: 010000, a data bit before the stop bit
  EXPECT_EQ(h264dec_cabac_more_data(&s), 1);
}

// n bins with only n - 1 window bits refill exactly once.
TEST(DecoderBypass, RefillsWhenOneBitShort) {
  for (int n = 1; n <= 16; ++n) {
    exact_block b({0x00, 0x00, 0x00, 0x00, 0x11, 0x22, 0x33, 0x44, 0x55});
    h264_entropy_state s{};
    h264dec_bits_init(&s, b.data(), b.n);
    h264dec_bits_get(&s, 32);
    s.range = 510;
    s.low = 0;
    s.cabac_count = n - 1;
    h264dec_cabac_decode_bypass(&s, n);
    EXPECT_EQ(s.cur, b.data() + 8) << n;
    EXPECT_EQ(s.cabac_count, 31) << n;
  }
}

}  // namespace
