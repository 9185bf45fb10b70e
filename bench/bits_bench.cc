// Decoded CABAC bins per second and Exp-Golomb codes per second.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "codec/core/bits.h"
#include "codec/core/cabac_dec.h"
#include "codec/core/cabac_enc.h"

namespace {

// Streams hold no bin count, so the loops that write bins and the loops that read them must share
// this bound.
constexpr int kBins = 1 << 20;

// Bins shaped like residual data: most contexts strongly skewed, some near
// even odds, a bypass bin now and then.
struct cabac_stream {
  // Non-empty bytes also mark a cache entry as built.
  std::vector<uint8_t> bytes;
  // Both arrays are indexed by bin number, so a bypass bin still gets a context entry, which the
  // decode loop skips.
  std::vector<uint16_t> ctx;
  std::vector<uint8_t> bypass;  // 1 where the bin is a bypass bin
};

// Built on the first call for each flag, then handed out by reference from static storage. The
// decode benchmark with arg 0 and the encode benchmark share the entry without bypass bins.
const cabac_stream& stream(bool with_bypass) {
  static cabac_stream cache[2];
  cabac_stream& c = cache[with_bypass];
  if (!c.bytes.empty()) return c;
  std::mt19937 rng(7);
  // Half a byte per bin is room for four bits each, plus 4096 bytes: 528,384 in all.
  std::vector<uint8_t> out(kBins / 2 + 4096);
  h264_entropy_state s{};
  h264enc_bits_init(&s, out.data(), out.size());
  // Readers must start with the same three arguments, or their contexts begin in other states and
  // the bins decode differently.
  h264enc_cabac_start(&s, 0, 0, 28);
  for (int i = 0; i < kBins; ++i) {
    // Without bypass the generator is not drawn here, so the two streams differ in all their bins,
    // not just in the bypass ones.
    const bool byp = with_bypass && rng() % 8 == 0;
    const int ctx = static_cast<int>(rng() % 64) + 105;
    c.ctx.push_back(static_cast<uint16_t>(ctx));
    c.bypass.push_back(byp);
    if (byp) {
      h264enc_cabac_encode_bypass(&s, 1, rng() & 1);
    } else {
      // Read before the encode call, which may adapt the context and flip this bit.
      const int mps = s.contexts[ctx] & 1;
      // Contexts run from 105 to 168. The first 16 get even odds; the other 48 take the more
      // probable value nine times in ten.
      const int bin = ctx < 121 ? static_cast<int>(rng() & 1) : (rng() % 10 ? mps : 1 - mps);
      h264enc_cabac_encode_decision(&s, ctx, bin);
    }
  }
  // The end-of-slice bin and the flush must both come before s.cur is read as the end of the data.
  h264enc_cabac_encode_end_of_slice(&s, 1);
  h264enc_bits_finish(&s);
  c.bytes.assign(out.data(), s.cur);
  return c;
}

void BM_CabacDecodeDecision(benchmark::State& state) {
  const cabac_stream& c = stream(state.range(0) != 0);
  for (auto _ : state) {
    // Decoding moves the read position and adapts the contexts, so each pass starts from a fresh
    // state.
    h264_entropy_state s{};
    h264dec_bits_init(&s, c.bytes.data(), c.bytes.size());
    h264dec_cabac_start(&s, 0, 0, 28);
    uint32_t sum = 0;
    // The arithmetic code does not say which kind of bin or context comes next. The recorded
    // arrays replay the encoder's choices; one mismatch would derail the bins after it.
    for (int i = 0; i < kBins; ++i)
      sum += c.bypass[i] ? h264dec_cabac_decode_bypass(&s, 1)
                         : static_cast<uint32_t>(h264dec_cabac_decode_decision(&s, c.ctx[i]));
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * kBins);
  state.SetLabel("bins");
}
BENCHMARK(BM_CabacDecodeDecision)->Arg(0)->Arg(1)->ArgName("bypass");

void BM_CabacDecodeBypass8(benchmark::State& state) {
  std::mt19937 rng(3);
  // Bypass bins cost about one bit each, so eight fill a byte: 131,072 bytes plus slack.
  std::vector<uint8_t> out(kBins / 8 + 4096);
  h264_entropy_state w{};
  h264enc_bits_init(&w, out.data(), out.size());
  h264enc_cabac_start(&w, 1, 0, 26);
  for (int i = 0; i < kBins / 8; ++i) h264enc_cabac_encode_bypass(&w, 8, rng() & 255);
  h264enc_cabac_encode_end_of_slice(&w, 1);
  h264enc_bits_finish(&w);
  const size_t len = static_cast<size_t>(w.cur - w.start);
  for (auto _ : state) {
    h264_entropy_state s{};
    h264dec_bits_init(&s, out.data(), len);
    h264dec_cabac_start(&s, 1, 0, 26);
    uint32_t sum = 0;
    for (int i = 0; i < kBins / 8; ++i) sum += h264dec_cabac_decode_bypass(&s, 8);
    benchmark::DoNotOptimize(sum);
  }
  // 131,072 calls of eight bins each make kBins, so the rate compares directly with the decision
  // benchmark.
  state.SetItemsProcessed(state.iterations() * kBins);
  state.SetLabel("bins");
}
BENCHMARK(BM_CabacDecodeBypass8);

constexpr int kCodes = 1 << 20;

// Code numbers as header and CAVLC data carry them: mostly small.
std::vector<uint8_t> ue_stream(bool sign) {
  std::mt19937 rng(5);
  std::geometric_distribution<int> geo(0.3);
  // Four bytes per code always suffice: the cap of 4000 gives at most 23 bits unsigned, and 25
  // bits signed, where -4000 maps to code number 8000.
  std::vector<uint8_t> out(kCodes * 4 + 64);
  h264_entropy_state w{};
  h264enc_bits_init(&w, out.data(), out.size());
  for (int i = 0; i < kCodes; ++i) {
    const int v = std::min(geo(rng), 4000);
    if (sign)
      h264enc_bits_put_se(&w, rng() & 1 ? -v : v);
    else
      h264enc_bits_put_ue(&w, static_cast<uint32_t>(v));
  }
  h264enc_bits_finish(&w);
  out.resize(static_cast<size_t>(w.cur - w.start));
  return out;
}

void BM_ExpGolombRead(benchmark::State& state) {
  const bool sign = state.range(0) != 0;
  // Made before the timed loop, so only reading is measured.
  const std::vector<uint8_t> data = ue_stream(sign);
  for (auto _ : state) {
    h264_entropy_state s{};
    h264dec_bits_init(&s, data.data(), data.size());
    uint32_t sum = 0;
    if (sign)
      for (int i = 0; i < kCodes; ++i) sum += static_cast<uint32_t>(h264dec_bits_get_se(&s));
    else
      for (int i = 0; i < kCodes; ++i) sum += h264dec_bits_get_ue(&s);
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * kCodes);
  state.SetLabel(sign ? "se(v) codes" : "ue(v) codes");
}
BENCHMARK(BM_ExpGolombRead)->Arg(0)->Arg(1)->ArgName("signed");

void BM_CabacEncodeDecision(benchmark::State& state) {
  const cabac_stream& c = stream(false);
  // The cache keeps no bin values, so they are recovered by one untimed decode. That works with
  // decision calls alone because stream(false) holds no bypass bins.
  std::vector<uint8_t> bins(kBins);
  {
    h264_entropy_state s{};
    h264dec_bits_init(&s, c.bytes.data(), c.bytes.size());
    h264dec_cabac_start(&s, 0, 0, 28);
    for (int i = 0; i < kBins; ++i)
      bins[i] = static_cast<uint8_t>(h264dec_cabac_decode_decision(&s, c.ctx[i]));
  }
  // The same bins, contexts and start arguments give the cached stream's length again, so its size
  // plus slack is enough.
  std::vector<uint8_t> out(c.bytes.size() + 4096);
  for (auto _ : state) {
    h264_entropy_state s{};
    h264enc_bits_init(&s, out.data(), out.size());
    h264enc_cabac_start(&s, 0, 0, 28);
    for (int i = 0; i < kBins; ++i) h264enc_cabac_encode_decision(&s, c.ctx[i], bins[i]);
    h264enc_cabac_encode_end_of_slice(&s, 1);
    h264enc_bits_finish(&s);
    benchmark::DoNotOptimize(s.cur);
  }
  state.SetItemsProcessed(state.iterations() * kBins);
  state.SetLabel("bins");
}
BENCHMARK(BM_CabacEncodeDecision);

}  // namespace

BENCHMARK_MAIN();
