// The residual writers of both entropy modes on inter macroblocks whose
// levels come from Laplacian residuals through the 4x4 core transform and a
// dead-zone quantiser at QP 20, 28 and 36: Mbit/s and coded blocks/s. Then
// the bit writer's bounded store against the same writer without the end
// test, the cost of that one compare per 32-bit store.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <random>
#include <vector>

#include "codec/core/bits.h"
#include "codec/core/cabac_enc.h"
#include "codec/core/mb_info.h"
#include "codec/core/slice_parts.h"
#include "codec/dsp/mb_ctx.h"
#include "codec/dsp/tables.h"
#include "codec/write/residual.h"
#include "codec/write/residual_walk.h"

namespace {

constexpr int kMbs = 396;  // one CIF picture

// Quantiser multipliers by QP % 6 for positions (even, even), (odd, odd)
// and the rest.
constexpr int kMf[6][3] = {{13107, 5243, 8066}, {11916, 4660, 7490}, {10082, 4194, 6554},
                           {9362, 3647, 5825},  {8192, 3355, 5243},  {7282, 2893, 4559}};

int mf(int qp, int u, int v) {
  // The transform's even rows have squared norm 4 and its odd rows 10, so the scale depends on the
  // parity of both indices. QP 28 at (1, 0) picks row 4, class 2: 5243.
  const int cls = (u & 1) == 0 && (v & 1) == 0 ? 0 : (u & 1) && (v & 1) ? 1 : 2;
  return kMf[qp % 6][cls];
}

// Rounds with a sixth of a step instead of half, which widens the zero bin, and works on the
// magnitude so that both signs behave alike. At QP 28 (qbits 19, mult 8192) w = 50 gives 496981 >>
// 19 = 0 and w = 54 gives 529749 >> 19 = 1.
int quant(int w, int mult, int qbits) {
  const int a = (std::abs(w) * mult + (1 << qbits) / 6) >> qbits;
  return w < 0 ? -a : a;
}

// W = Cf X Cf^T of a 4x4 residual, W[u][v] for horizontal frequency u.
void forward4x4(const int x[4][4], int w[4][4]) {
  static constexpr int cf[4][4] = {{1, 1, 1, 1}, {2, 1, -1, -2}, {1, -1, -1, 1}, {1, -2, 2, -1}};
  int t[4][4];
  for (int i = 0; i < 4; ++i)  // vertical frequency i, column j
    for (int j = 0; j < 4; ++j) {
      t[i][j] = 0;
      for (int k = 0; k < 4; ++k) t[i][j] += cf[i][k] * x[k][j];
    }
  // The second pass swaps the indices: t has the vertical frequency first, w the horizontal one.
  for (int v = 0; v < 4; ++v)
    for (int u = 0; u < 4; ++u) {
      w[u][v] = 0;
      for (int k = 0; k < 4; ++k) w[u][v] += t[v][k] * cf[u][k];
    }
}

// The pattern word of a block in the transposed layout, frame zig-zag.
uint32_t pattern_of(const int16_t* area, bool ac) {
  uint32_t word = 0;
  // Each level adds one to the count in the upper half and sets its own scan bit in the lower
  // half, so the bits never collide. Levels at scan 0 and 2 give 0x2A000. With ac the scan starts
  // at 1 and leaves out the DC.
  for (int s = ac; s < 16; ++s)
    if (area[h264enc_scan_4x4_frame[s]]) word += (1u << 16) + (1u << (15 - s));
  return word;
}

// Both modes share the records but need their own caches, since the left-neighbour cells hold
// counts for one and flags for the other.
struct macroblocks {
  std::vector<h264_mb_record> recs = std::vector<h264_mb_record>(kMbs);
  std::vector<h264_mb_cache> cavlc = std::vector<h264_mb_cache>(kMbs);
  std::vector<h264_mb_cache> cabac = std::vector<h264_mb_cache>(kMbs);
  int64_t coded_blocks = 0;
};

// One picture of inter macroblocks at qp; each macroblock's left neighbour
// is the one before it and its top one is unavailable.
const macroblocks& picture(int qp) {
  // Pictures are built on first use and kept, so the returned reference stays valid; qp indexes
  // the array unchecked and must be 0..51.
  static std::unique_ptr<macroblocks> cache[52];
  if (cache[qp]) return *cache[qp];
  auto m = std::make_unique<macroblocks>();
  std::mt19937 rng(qp);
  std::exponential_distribution<double> expo(1.0);
  auto sample = [&](double sigma) {
    // A Laplacian of standard deviation sigma has an exponential magnitude of mean sigma /
    // sqrt(2); a further draw supplies the sign.
    const double e = expo(rng) * sigma / std::sqrt(2.0);
    return static_cast<int>(std::lround(rng() & 1 ? e : -e));
  };
  const int qbits = 15 + qp / 6;
  for (int i = 0; i < kMbs; ++i) {
    h264_mb_record& r = m->recs[i];
    uint32_t flags = H264_MB_DECODED | H264_MB_INTER;
    for (int b = 0; b < 16; ++b) {
      int x[4][4], w[4][4];
      for (auto& row : x)
        for (int& v : row) v = sample(16.0);
      forward4x4(x, w);
      int16_t* area = r.coef_y + h264_block_offsets[H264_BLK_LUMA4X4_16 + b];
      for (int u = 0; u < 4; ++u)
        for (int v = 0; v < 4; ++v)
          area[16 * u + v] = static_cast<int16_t>(quant(w[u][v], mf(qp, u, v), qbits));
      r.sig_y[b] = pattern_of(area, false);
      if (r.sig_y[b]) {
        r.cbf_y |= 1u << b;
        // Four consecutive blocks share one 8x8 flag: b = 6 sets 0x20000.
        flags |= 0x10000u << (b / 4);
        ++m->coded_blocks;
      }
    }
    for (int comp = 0; comp < 2; ++comp) {
      int dc[4];
      for (int b = 0; b < 4; ++b) {
        int x[4][4], w[4][4];
        for (auto& row : x)
          for (int& v : row) v = sample(8.0);
        forward4x4(x, w);
        // The DC is kept unquantised for the Hadamard step below; its place in the block is stored
        // as 0.
        dc[b] = w[0][0];
        const int i = 4 * comp + b;
        int16_t* area = r.coef_c + h264_block_offsets[H264_BLK_CHROMA4X4_16 + i];
        for (int u = 0; u < 4; ++u)
          for (int v = 0; v < 4; ++v)
            area[16 * u + v] =
                u | v ? static_cast<int16_t>(quant(w[u][v], mf(qp, u, v), qbits)) : 0;
        r.sig_c[i] = pattern_of(area, true);
        if (r.sig_c[i]) {
          r.cbf_c |= 1u << i;
          // AC levels raise the DC flag too, because the timing loop calls the chroma writers on
          // that flag alone.
          flags |= H264_MB_CHROMA_AC | H264_MB_CHROMA_DC;
        }
      }
      // 2x2 Hadamard of the block DCs (8.5.11), quantised one bit coarser.
      const int f[4] = {dc[0] + dc[1] + dc[2] + dc[3], dc[0] - dc[1] + dc[2] - dc[3],
                        dc[0] + dc[1] - dc[2] - dc[3], dc[0] - dc[1] - dc[2] + dc[3]};
      int16_t* c = comp ? r.dc_cr : r.dc_cb;
      uint16_t mask = 0;
      for (int k = 0; k < 4; ++k) {
        c[k] = static_cast<int16_t>(quant(f[k], kMf[qp % 6][0], qbits + 1));
        mask |= static_cast<uint16_t>((c[k] != 0) << k);
      }
      (comp ? r.sig_dc_cr : r.sig_dc_cb) = mask;
      if (mask) {
        // Bits 8 and 9 mark the Cb and Cr DC blocks, above the eight AC bits.
        r.cbf_c |= 0x100u << comp;
        flags |= H264_MB_CHROMA_DC;
        ++m->coded_blocks;
      }
    }
    if (flags & H264_MB_CHROMA_AC)
      for (int k = 0; k < 8; ++k) m->coded_blocks += r.cbf_c >> k & 1;
    for (int mode = 0; mode < 2; ++mode) {
      h264_mb_cache& c = (mode ? m->cabac : m->cavlc)[i];
      c = h264_mb_cache{};
      c.flags = flags;
      // The fill has to come first: the walks then zero the cells they are handed and the left
      // column is overwritten from macroblock 1 on, which leaves 128 for unavailable neighbours.
      std::fill(&c.coef_grid[0][0], &c.coef_grid[0][0] + 25, uint8_t{128});
      std::fill(&c.cb_grid[0][0], &c.cb_grid[0][0] + 9, uint8_t{128});
      std::fill(&c.cr_grid[0][0], &c.cr_grid[0][0] + 9, uint8_t{128});
      h264enc_each_luma_block(
          &r, &c, 15, [](uint8_t* cell, int, bool, const int16_t*, uint32_t) { *cell = 0; });
      h264enc_each_chroma_ac_block(
          &r, &c, [](uint8_t* cell, int, bool, const int16_t*, uint32_t) { *cell = 0; });
      if (i == 0) continue;
      // The left neighbour's right column: its counts (CAVLC) or coded flags.
      const h264_mb_record& l = m->recs[i - 1];
      const uint32_t lf = (mode ? m->cabac : m->cavlc)[i - 1].flags;
      auto cell = [&](uint32_t word, bool coded_8x8) -> uint8_t {
        if (!coded_8x8) return 0;
        // A word of 0x2A000 becomes 1 for CABAC and 2, its level count, for CAVLC.
        return static_cast<uint8_t>(mode ? word != 0 : word >> 16);
      };
      for (int row = 0; row < 4; ++row) {
        // Rows 0..3 give blocks 5, 7, 13 and 15, which lie in 8x8 blocks 1, 1, 3 and 3.
        const int b = 4 * (2 * (row / 2) + 1) + 2 * (row % 2) + 1;  // column 3
        c.coef_grid[row + 1][0] = cell(l.sig_y[b], lf >> (16 + b / 4) & 1);
      }
      for (int row = 0; row < 2; ++row) {
        c.cb_grid[row + 1][0] = cell(l.sig_c[2 * row + 1], lf & H264_MB_CHROMA_AC);
        c.cr_grid[row + 1][0] = cell(l.sig_c[4 + 2 * row + 1], lf & H264_MB_CHROMA_AC);
      }
      c.flags_a = lf | (mode && (l.cbf_c & 0x100) ? H264_MB_CBF_DC_CB : 0u) |
                  (mode && (l.cbf_c & 0x200) ? H264_MB_CBF_DC_CR : 0u);
    }
  }
  cache[qp] = std::move(m);
  return *cache[qp];
}

void BM_ResidualWrite(benchmark::State& state) {
  const bool cabac = state.range(0) != 0;
  const int qp = static_cast<int>(state.range(1));
  const macroblocks& pic = picture(qp);
  // The context takes a mutable cache pointer, so each run works on a copy and the shared picture
  // keeps its caches as built.
  std::vector<h264_mb_cache> caches = cabac ? pic.cabac : pic.cavlc;
  std::vector<uint8_t> out(1 << 22);
  std::unique_ptr<h264_mb_ctx> ctx(new h264_mb_ctx());
  h264_entropy_state es{};
  ctx->entropy = &es;
  int64_t bits = 0;
  for (auto _ : state) {
    h264enc_bits_init(&es, out.data(), out.size());
    // The bit writer's init leaves range, low and outstanding alone, so the CABAC engine needs its
    // own start in every iteration.
    if (cabac) h264enc_cabac_start(&es, 0, 0, qp);
    for (int i = 0; i < kMbs; ++i) {
      ctx->mb_rec = const_cast<h264_mb_record*>(&pic.recs[i]);
      ctx->mb_cache = &caches[i];
      const bool chroma = caches[i].flags & H264_MB_CHROMA_DC;
      if (cabac) {
        h264enc_cabac_write_luma4x4_inter_frame(ctx.get());
        if (chroma) h264enc_cabac_write_chroma_inter_frame(ctx.get());
      } else {
        h264enc_cavlc_write_luma4x4_frame(ctx.get());
        if (chroma) h264enc_cavlc_write_chroma_frame(ctx.get());
      }
    }
    // The slice must end before the finish, which appends the trailing bits and empties the
    // accumulator; anything put later would land behind them.
    if (cabac) h264enc_cabac_encode_end_of_slice(&es, 1);
    h264enc_bits_finish(&es);
    bits += 8 * (es.cur - es.start);
    benchmark::DoNotOptimize(out.data());
  }
  if (es.write_overflow) state.SkipWithError("output buffer too small");
  state.counters["Mbit/s"] =
      benchmark::Counter(static_cast<double>(bits) / 1e6, benchmark::Counter::kIsRate);
  state.counters["blocks/s"] = benchmark::Counter(
      static_cast<double>(pic.coded_blocks * state.iterations()), benchmark::Counter::kIsRate);
  state.counters["bits/MB"] = static_cast<double>(bits) / (kMbs * state.iterations());
  state.SetLabel(cabac ? "CABAC" : "CAVLC");
}
BENCHMARK(BM_ResidualWrite)
    ->ArgsProduct({{0, 1}, {20, 28, 36}})
    ->ArgNames({"cabac", "qp"})
    ->Unit(benchmark::kMicrosecond);

// The writer's put as it is, and the same without the end test before each
// 32-bit store.
struct unbounded {
  static void put(h264_entropy_state* s, int n, uint32_t value) {
    // Makes room when n more bits would exceed the 64-bit accumulator; n may be at most 32, as one
    // store frees just 32 bits. With count 50 and n 20, bits 49..18 are stored, 18 stay pending
    // and count ends at 38.
    if (s->count + n > 64) {
      s->count -= 32;
      h264_bits_detail::store_be32(s->cur, static_cast<uint32_t>(s->cache >> s->count));
      s->cur += 4;
    }
    s->cache = (s->cache << n) | value;
    s->count += n;
  }
};
struct bounded {
  static void put(h264_entropy_state* s, int n, uint32_t value) { h264enc_bits_put(s, n, value); }
};

constexpr int kCodes = 1 << 20;

// Code words shaped like CAVLC's: mostly short, some up to 24 bits.
const std::vector<std::pair<uint8_t, uint32_t>>& code_words() {
  static const auto words = [] {
    std::mt19937 rng(11);
    std::geometric_distribution<int> geo(0.25);
    std::vector<std::pair<uint8_t, uint32_t>> w(kCodes);
    for (auto& [n, v] : w) {
      n = static_cast<uint8_t>(1 + std::min(geo(rng), 23));
      // The writer does not mask its value, so a bit above n - 1 would be ORed into the codes
      // still pending.
      v = static_cast<uint32_t>(rng()) & ((1u << n) - 1);
    }
    return w;
  }();
  return words;
}

template <class Writer>
void BM_BitsPut(benchmark::State& state) {
  const auto& words = code_words();
  // No code exceeds 24 bits, so three bytes per code bound the output; the unbounded writer relies
  // on this size.
  std::vector<uint8_t> out(kCodes * 3 + 64);
  int64_t bits = 0;
  for (auto _ : state) {
    h264_entropy_state s{};
    h264enc_bits_init(&s, out.data(), out.size());
    for (const auto& [n, v] : words) Writer::put(&s, n, v);
    // No finish runs here, so the bits still pending in the accumulator are added to those stored.
    bits += 8 * (s.cur - s.start) + s.count;
    benchmark::DoNotOptimize(s.cur);
  }
  state.SetItemsProcessed(state.iterations() * kCodes);
  state.counters["Mbit/s"] =
      benchmark::Counter(static_cast<double>(bits) / 1e6, benchmark::Counter::kIsRate);
}
BENCHMARK_TEMPLATE(BM_BitsPut, bounded);
BENCHMARK_TEMPLATE(BM_BitsPut, unbounded);

}  // namespace

// Defines main, so it has to stand outside the unnamed namespace.
BENCHMARK_MAIN();
