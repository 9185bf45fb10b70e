// Residual drivers of both entropy modes on hand-filled records and caches:
// the bits against a model that walks residual() (7.3.5.3) in the standard's
// block order and derives nC (9.2.1) and coded_block_flag's condTermFlagN
// (9.3.3.1.1.9) from descriptions of the neighbouring macroblocks, written
// through the plain test-side writers; then the cells, flag bits and context
// bits the drivers leave in the cache; and what they write read back through
// the decoder's residual readers of both modes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "codec/core/cabac_dec.h"
#include "codec/core/cabac_enc.h"
#include "codec/core/mb_info.h"
#include "codec/parse/cabac_residual.h"
#include "codec/parse/cavlc.h"
#include "codec/parse/mb_parse.h"
#include "codec/write/residual.h"
#include "tests/codec/write/residual_fixture.h"
#include "tests/support/cabac_oracle.h"
#include "tests/support/cavlc_oracle.h"
#include "tests/support/skip.h"

namespace {

using namespace write_test;

enum mb_kind { kUnavail, kSkip, kPcm, kIntraNxN, kInter, kI16Ac, kI16NoAc, kMbKinds };
const char* const kMbNames[kMbKinds] = {"Unavail", "Skip",  "Pcm",    "IntraNxN",
                                        "Inter",   "I16Ac", "I16NoAc"};

// A macroblock as residual() sees it: its kind, coded_block_pattern and the
// levels of its blocks (scan order).
struct mb_desc {
  mb_kind kind = kUnavail;
  int cbp_luma = 0, cbp_chroma = 0;
  std::vector<int> luma[16];  // 16 levels, or the 15 AC levels of Intra16x16
  std::vector<int> dc_y;
  std::vector<int> chroma_dc[2];
  std::vector<int> chroma_ac[8];

  bool intra() const { return kind == kIntraNxN || kind == kI16Ac || kind == kI16NoAc; }
  bool i16() const { return kind == kI16Ac || kind == kI16NoAc; }
  bool coded_kind() const { return kind >= kIntraNxN; }
};

int nonzero(const std::vector<int>& l) {
  int n = 0;
  for (int v : l) n += v != 0;
  return n;
}

// Random levels for every block the pattern carries; some blocks empty. The
// level mix is one of the first `mixes` of random_levels.
mb_desc random_mb(std::mt19937& rng, mb_kind kind, int mixes = 3) {
  mb_desc m;
  m.kind = kind;
  if (!m.coded_kind()) return m;
  m.cbp_luma = kind == kI16Ac ? 15 : kind == kI16NoAc ? 0 : static_cast<int>(rng() % 16);
  m.cbp_chroma = static_cast<int>(rng() % 3);
  const int mix = static_cast<int>(rng() % mixes);
  auto maybe = [&](int n) {
    return rng() % 3 ? random_levels(rng, n, mix) : std::vector<int>(n, 0);
  };
  for (int b = 0; b < 16; ++b)
    m.luma[b] = m.cbp_luma >> (b / 4) & 1 ? maybe(m.i16() ? 15 : 16)
                                          : std::vector<int>(m.i16() ? 15 : 16, 0);
  m.dc_y = m.i16() ? maybe(16) : std::vector<int>(16, 0);
  for (int c = 0; c < 2; ++c) m.chroma_dc[c] = m.cbp_chroma ? maybe(4) : std::vector<int>(4, 0);
  for (int b = 0; b < 8; ++b)
    m.chroma_ac[b] = m.cbp_chroma == 2 ? maybe(15) : std::vector<int>(15, 0);
  return m;
}

// luma4x4BlkIdx of the 4x4 block at column c, row r (6.4.3).
int luma_index(int c, int r) {
  return 4 * (2 * (r / 2) + c / 2) + 2 * (r % 2) + c % 2;
}

// What a neighbour's block is to nC (9.2.1): -1 not available, else nN.
int cavlc_n(const mb_desc& m, bool chroma, int blk) {
  switch (m.kind) {
    case kUnavail:
      return -1;
    case kSkip:
      return 0;
    case kPcm:
      return 16;
    default:
      if (chroma) return m.cbp_chroma == 2 ? nonzero(m.chroma_ac[blk]) : 0;
      return m.cbp_luma >> (blk / 4) & 1 ? nonzero(m.luma[blk]) : 0;
  }
}

int nc_of(int na, int nb) {
  if (na >= 0 && nb >= 0) return (na + nb + 1) >> 1;
  if (na >= 0) return na;
  if (nb >= 0) return nb;
  return 0;
}

// condTermFlagN of a block of the neighbour (9.3.3.1.1.9); cat 0 and 3 the
// DC blocks (blk: the component), cat 4 chroma AC, else luma.
int cond_term(const mb_desc& n, bool cur_intra, int cat, int blk) {
  if (n.kind == kUnavail) return cur_intra;
  if (n.kind == kPcm) return 1;
  if (n.kind == kSkip) return 0;
  switch (cat) {
    case 0:
      return n.i16() && nonzero(n.dc_y) > 0;
    case 3:
      return n.cbp_chroma != 0 && nonzero(n.chroma_dc[blk]) > 0;
    case 4:
      return n.cbp_chroma == 2 && nonzero(n.chroma_ac[blk]) > 0;
    default:
      return (n.cbp_luma >> (blk / 4) & 1) && nonzero(n.luma[blk]) > 0;
  }
}

// The neighbour cells and flag words as the neighbour set-up leaves them:
// 128 for an unavailable neighbour, 0 for a skipped one, an I_PCM one as
// fully coded (CAVLC 16, CABAC 1 and every DC bit).
void fill_neighbours(h264_mb_cache* c, const mb_desc& left, const mb_desc& top, bool cabac) {
  auto cell = [&](const mb_desc& m, bool chroma, int blk) -> uint8_t {
    const int n = cavlc_n(m, chroma, blk);
    if (n < 0) return 128;
    return static_cast<uint8_t>(cabac ? n > 0 : n);
  };
  auto word = [&](const mb_desc& m) -> uint32_t {
    if (m.kind == kUnavail) return 0;
    uint32_t f = H264_MB_DECODED | (m.intra() || m.kind == kPcm ? H264_MB_INTRA : H264_MB_INTER);
    if (m.kind == kPcm) return f | H264_MB_CBF_DC_Y | H264_MB_CBF_DC_CB | H264_MB_CBF_DC_CR;
    if (!cabac || m.kind == kSkip) return f;
    if (m.i16() && nonzero(m.dc_y)) f |= H264_MB_CBF_DC_Y;
    if (m.cbp_chroma && nonzero(m.chroma_dc[0])) f |= H264_MB_CBF_DC_CB;
    if (m.cbp_chroma && nonzero(m.chroma_dc[1])) f |= H264_MB_CBF_DC_CR;
    return f;
  };
  c->flags_a = word(left);
  c->flags_b = word(top);
  for (int r = 0; r < 4; ++r) c->coef_grid[r + 1][0] = cell(left, false, luma_index(3, r));
  for (int x = 0; x < 4; ++x) c->coef_grid[0][x + 1] = cell(top, false, luma_index(x, 3));
  for (int i = 0; i < 2; ++i) {
    c->cb_grid[i + 1][0] = cell(left, true, 2 * i + 1);
    c->cr_grid[i + 1][0] = cell(left, true, 4 + 2 * i + 1);
    c->cb_grid[0][i + 1] = cell(top, true, 2 + i);
    c->cr_grid[0][i + 1] = cell(top, true, 4 + 2 + i);
  }
}

// The current macroblock into the record and its own flag word.
void fill_current(writer_ctx& w, const mb_desc& m, bool field) {
  h264_mb_record& r = *w.rec;
  h264_mb_cache& c = *w.cache;
  r.cbf_y = r.cbf_c = 0;
  for (int b = 0; b < 16; ++b) {
    place_4x4(r.coef_y + luma_offset(b), m.luma[b], m.i16(), field);
    r.sig_y[b] = pattern(m.luma[b], m.i16());
    if (nonzero(m.luma[b])) r.cbf_y |= 1u << b;
  }
  place_dc(r.dc_y, m.dc_y, field);
  r.sig_dc_y = pattern(m.dc_y, false);
  if (nonzero(m.dc_y)) r.cbf_y |= 0x10000;
  for (int comp = 0; comp < 2; ++comp) {
    int16_t* dc = comp ? r.dc_cr : r.dc_cb;
    uint16_t mask = 0;
    for (int i = 0; i < 4; ++i) {
      dc[i] = static_cast<int16_t>(m.chroma_dc[comp][i]);
      mask |= static_cast<uint16_t>((m.chroma_dc[comp][i] != 0) << i);
    }
    (comp ? r.sig_dc_cr : r.sig_dc_cb) = mask;
    if (mask) r.cbf_c |= 0x100u << comp;
  }
  for (int i = 0; i < 8; ++i) {
    place_4x4(r.coef_c + chroma_offset(i / 4, i % 4), m.chroma_ac[i], true, field);
    r.sig_c[i] = pattern(m.chroma_ac[i], true);
    if (nonzero(m.chroma_ac[i])) r.cbf_c |= 1u << i;
  }
  c.flags = static_cast<uint32_t>(m.cbp_luma) << 16 | (m.cbp_chroma ? H264_MB_CHROMA_DC : 0u) |
            (m.cbp_chroma == 2 ? H264_MB_CHROMA_AC : 0u) | (m.i16() ? H264_MB_I16X16 : 0u) |
            (m.intra() ? H264_MB_INTRA : H264_MB_INTER);
}

// ------------------------------------------------------------ the models

// residual() in CAVLC: the bits of 7.3.5.3 with nC of 9.2.1.
std::string cavlc_model(const mb_desc& m, const mb_desc& left, const mb_desc& top) {
  std::string bits;
  auto own_luma = [&](int blk) { return m.cbp_luma >> (blk / 4) & 1 ? nonzero(m.luma[blk]) : 0; };
  auto luma_nc = [&](int blk) {
    int c = 0, r = 0;
    while (luma_index(c, r) != blk) c = c == 3 ? (++r, 0) : c + 1;
    const int na = c ? own_luma(luma_index(c - 1, r)) : cavlc_n(left, false, luma_index(3, r));
    const int nb = r ? own_luma(luma_index(c, r - 1)) : cavlc_n(top, false, luma_index(c, 3));
    return nc_of(na, nb);
  };
  auto block = [&](const std::vector<int>& l, int nc) {
    bits += cavlc_oracle::block(l.data(), static_cast<int>(l.size()), nc);
  };
  if (m.i16()) {
    block(m.dc_y, luma_nc(0));
    if (m.cbp_luma)
      for (int b = 0; b < 16; ++b) block(m.luma[b], luma_nc(b));
  } else {
    for (int b = 0; b < 16; ++b)
      if (m.cbp_luma >> (b / 4) & 1) block(m.luma[b], luma_nc(b));
  }
  if (m.cbp_chroma)
    for (int comp = 0; comp < 2; ++comp) block(m.chroma_dc[comp], -1);
  if (m.cbp_chroma == 2)
    for (int comp = 0; comp < 2; ++comp)
      for (int b = 0; b < 4; ++b) {
        const int c = b % 2, r = b / 2, base = 4 * comp;
        const int na =
            c ? nonzero(m.chroma_ac[base + b - 1]) : cavlc_n(left, true, base + 2 * r + 1);
        const int nb = r ? nonzero(m.chroma_ac[base + b - 2]) : cavlc_n(top, true, base + 2 + c);
        block(m.chroma_ac[base + b], nc_of(na, nb));
      }
  return bits;
}

// residual() in CABAC through the per-bin writer.
void cabac_model(h264_entropy_state* s, const mb_desc& m, const mb_desc& left, const mb_desc& top,
                 bool field) {
  const bool intra = m.intra();
  auto own = [&](int cat, int blk) {
    if (cat == 4) return m.cbp_chroma == 2 && nonzero(m.chroma_ac[blk]) > 0;
    return (m.cbp_luma >> (blk / 4) & 1) && nonzero(m.luma[blk]) > 0;
  };
  auto flag_and_block = [&](int cat, int a, int b, const std::vector<int>& l) {
    const int coded = nonzero(l) > 0;
    cabac_oracle::write_coded_block_flag(s, cat, a, b, coded);
    if (coded) cabac_oracle::write_block(s, cat, field, l.data());
  };
  auto luma = [&](int cat, int blk) {
    int c = 0, r = 0;
    while (luma_index(c, r) != blk) c = c == 3 ? (++r, 0) : c + 1;
    const int a =
        c ? own(cat, luma_index(c - 1, r)) : cond_term(left, intra, cat, luma_index(3, r));
    const int b = r ? own(cat, luma_index(c, r - 1)) : cond_term(top, intra, cat, luma_index(c, 3));
    flag_and_block(cat, a, b, m.luma[blk]);
  };
  if (m.i16()) {
    flag_and_block(0, cond_term(left, true, 0, 0), cond_term(top, true, 0, 0), m.dc_y);
    if (m.cbp_luma)
      for (int b = 0; b < 16; ++b) luma(1, b);
  } else {
    for (int b = 0; b < 16; ++b)
      if (m.cbp_luma >> (b / 4) & 1) luma(2, b);
  }
  if (m.cbp_chroma)
    for (int comp = 0; comp < 2; ++comp)
      flag_and_block(3, cond_term(left, intra, 3, comp), cond_term(top, intra, 3, comp),
                     m.chroma_dc[comp]);
  if (m.cbp_chroma == 2)
    for (int comp = 0; comp < 2; ++comp)
      for (int b = 0; b < 4; ++b) {
        const int c = b % 2, r = b / 2, base = 4 * comp;
        const int a = c ? own(4, base + b - 1) : cond_term(left, intra, 4, base + 2 * r + 1);
        const int bb = r ? own(4, base + b - 2) : cond_term(top, intra, 4, base + 2 + c);
        flag_and_block(4, a, bb, m.chroma_ac[base + b]);
      }
}

// ------------------------------------------------------------ the drivers

void run_cavlc(h264_mb_ctx* ctx, const mb_desc& m, bool field) {
  if (m.i16())
    (field ? h264enc_cavlc_write_i16x16_luma_field : h264enc_cavlc_write_i16x16_luma_frame)(ctx);
  else
    (field ? h264enc_cavlc_write_luma4x4_field : h264enc_cavlc_write_luma4x4_frame)(ctx);
  if (m.cbp_chroma)
    (field ? h264enc_cavlc_write_chroma_field : h264enc_cavlc_write_chroma_frame)(ctx);
}

void run_cabac(h264_mb_ctx* ctx, const mb_desc& m, bool field) {
  if (m.i16())
    (field ? h264enc_cabac_write_i16x16_luma_field : h264enc_cabac_write_i16x16_luma_frame)(ctx);
  else if (m.intra())
    (field ? h264enc_cabac_write_luma4x4_intra_field
           : h264enc_cabac_write_luma4x4_intra_frame)(ctx);
  else
    (field ? h264enc_cabac_write_luma4x4_inter_field
           : h264enc_cabac_write_luma4x4_inter_frame)(ctx);
  if (!m.cbp_chroma) return;
  if (m.intra())
    (field ? h264enc_cabac_write_chroma_intra_field : h264enc_cabac_write_chroma_intra_frame)(ctx);
  else
    (field ? h264enc_cabac_write_chroma_inter_field : h264enc_cabac_write_chroma_inter_frame)(ctx);
}

// The macroblock's own cells after writing: CAVLC counts, CABAC
// coded_block_flags, of the blocks written; the DC flag bits and the
// Intra16x16-without-AC context bits.
void expect_own_state(const h264_mb_cache& c, const mb_desc& m, bool cabac) {
  for (int r = 0; r < 4; ++r)
    for (int x = 0; x < 4; ++x) {
      const int b = luma_index(x, r);
      const int n = m.cbp_luma >> (b / 4) & 1 ? nonzero(m.luma[b]) : 0;
      EXPECT_EQ(c.coef_grid[r + 1][x + 1], cabac ? n > 0 : n) << "luma block " << b;
    }
  for (int comp = 0; comp < 2; ++comp)
    for (int b = 0; b < 4; ++b) {
      const int n = m.cbp_chroma == 2 ? nonzero(m.chroma_ac[4 * comp + b]) : 0;
      const uint8_t* grid = comp ? &c.cr_grid[0][0] : &c.cb_grid[0][0];
      const uint8_t got = grid[3 * (b / 2 + 1) + b % 2 + 1];
      EXPECT_EQ(got, cabac ? n > 0 : n) << "chroma " << comp << " block " << b;
    }
  if (!cabac) return;
  EXPECT_EQ((c.flags & H264_MB_CBF_DC_Y) != 0, m.i16() && nonzero(m.dc_y) > 0);
  EXPECT_EQ((c.flags & H264_MB_CBF_DC_CB) != 0, m.cbp_chroma && nonzero(m.chroma_dc[0]) > 0);
  EXPECT_EQ((c.flags & H264_MB_CBF_DC_CR) != 0, m.cbp_chroma && nonzero(m.chroma_dc[1]) > 0);
  const uint8_t bit = m.kind == kI16NoAc;
  EXPECT_EQ(c.ctx8_grid[1][1], 0);
  EXPECT_EQ(c.ctx8_grid[1][2], bit);
  EXPECT_EQ(c.ctx8_grid[2][1], bit);
  EXPECT_EQ(c.ctx8_grid[2][2], bit);
}

struct driver_case {
  mb_kind cur, left, top;
};

class Drivers : public testing::TestWithParam<driver_case> {
 protected:
  void SetUp() override {
    if (!cavlc_oracle::words().ok || !cabac_oracle::ctx_offsets().ok || !scan_tables().ok)
      VELA_SKIP_MISSING("shared tables not found under " << VELA_SHARED_DIR);
  }
};

// Macroblocks of the case's kinds, frame and field in turn, each in a fresh
// context with its neighbours' cells and words filled in for the mode.
template <class Fn>
void each_macroblock(const driver_case& p, uint32_t seed, bool cabac, Fn fn, int mixes = 3) {
  std::mt19937 rng(seed + 100 * p.cur + 10 * p.left + p.top);
  for (int i = 0; i < 24; ++i) {
    SCOPED_TRACE("macroblock " + std::to_string(i));
    const bool field = i % 2;
    const mb_desc cur = random_mb(rng, p.cur, mixes), left = random_mb(rng, p.left),
                  top = random_mb(rng, p.top);
    writer_ctx w;
    fill_neighbours(w.cache.get(), left, top, cabac);
    fill_current(w, cur, field);
    fn(w, cur, left, top, field, rng);
    if (testing::Test::HasFatalFailure()) return;
  }
}

TEST_P(Drivers, CavlcBlockOrderAndNc) {
  each_macroblock(GetParam(), 0, false,
                  [](writer_ctx& w, const mb_desc& cur, const mb_desc& left, const mb_desc& top,
                     bool field, std::mt19937&) {
                    run_cavlc(w.ctx.get(), cur, field);
                    ASSERT_EQ(w.finished(), finished_bytes(cavlc_model(cur, left, top)));
                    expect_own_state(*w.cache, cur, false);
                  });
}

TEST_P(Drivers, CabacBlockOrderAndCodedBlockFlagContexts) {
  each_macroblock(GetParam(), 1000, true,
                  [](writer_ctx& w, const mb_desc& cur, const mb_desc& left, const mb_desc& top,
                     bool field, std::mt19937& rng) {
                    std::vector<uint8_t> ref_buf(1 << 16);
                    h264_entropy_state ref{};
                    h264enc_bits_init(&ref, ref_buf.data(), ref_buf.size());
                    const int qp = static_cast<int>(rng() % 52);
                    h264enc_cabac_start(&w.es, cur.intra(), 1, qp);
                    h264enc_cabac_start(&ref, cur.intra(), 1, qp);
                    run_cabac(w.ctx.get(), cur, field);
                    cabac_model(&ref, cur, left, top, field);
                    ASSERT_EQ(std::memcmp(w.es.contexts, ref.contexts, sizeof ref.contexts), 0);
                    h264enc_cabac_encode_end_of_slice(&w.es, 1);
                    h264enc_cabac_encode_end_of_slice(&ref, 1);
                    h264enc_bits_finish(&ref);
                    ASSERT_EQ(w.finished(), std::vector<uint8_t>(ref_buf.data(), ref.cur));
                    expect_own_state(*w.cache, cur, true);
                  });
}

std::vector<driver_case> driver_cases() {
  std::vector<driver_case> v;
  for (mb_kind cur : {kIntraNxN, kInter, kI16Ac, kI16NoAc})
    for (int l = 0; l < kMbKinds; ++l)
      for (int t = 0; t < kMbKinds; ++t)
        v.push_back({cur, static_cast<mb_kind>(l), static_cast<mb_kind>(t)});
  return v;
}

INSTANTIATE_TEST_SUITE_P(Neighbours, Drivers, testing::ValuesIn(driver_cases()), [](const auto& i) {
  return std::string(kMbNames[i.param.cur]) + "Left" + kMbNames[i.param.left] + "Top" +
         kMbNames[i.param.top];
});

// Levels and coded masks of a record read back against those written.
void expect_same_levels(const h264_mb_record& want, const h264_mb_record& got) {
  EXPECT_EQ(got.cbf_y, want.cbf_y);
  EXPECT_EQ(got.cbf_c, want.cbf_c);
  EXPECT_EQ(std::memcmp(got.coef_y, want.coef_y, sizeof got.coef_y), 0);
  EXPECT_EQ(std::memcmp(got.coef_c, want.coef_c, sizeof got.coef_c), 0);
  EXPECT_EQ(std::memcmp(got.dc_y, want.dc_y, sizeof got.dc_y), 0);
  EXPECT_EQ(std::memcmp(got.dc_cb, want.dc_cb, sizeof got.dc_cb), 0);
  EXPECT_EQ(std::memcmp(got.dc_cr, want.dc_cr, sizeof got.dc_cr), 0);
}

// The residual a reader left in r against the one the writer read from w:
// levels, coded masks, the macroblock's own count or coded_block_flag cells;
// in CABAC also the DC flag bits and the context bits of Intra16x16 without
// AC.
void expect_same_residual(const writer_ctx& w, const writer_ctx& r, bool cabac) {
  expect_same_levels(*w.rec, *r.rec);
  EXPECT_EQ(std::memcmp(r.cache->coef_grid, w.cache->coef_grid, sizeof r.cache->coef_grid), 0);
  EXPECT_EQ(std::memcmp(r.cache->cb_grid, w.cache->cb_grid, sizeof r.cache->cb_grid), 0);
  EXPECT_EQ(std::memcmp(r.cache->cr_grid, w.cache->cr_grid, sizeof r.cache->cr_grid), 0);
  if (!cabac) return;
  EXPECT_EQ(r.cache->flags, w.cache->flags);
  EXPECT_EQ(std::memcmp(r.cache->ctx8_grid, w.cache->ctx8_grid, sizeof r.cache->ctx8_grid), 0);
}

// A reader's context for the macroblock: the same neighbour cells and flag
// word as the writer had, the residual area cleared as the parsers clear it.
void reader_for(writer_ctx& r, const mb_desc& cur, const mb_desc& left, const mb_desc& top,
                bool field, bool cabac) {
  fill_neighbours(r.cache.get(), left, top, cabac);
  fill_current(r, cur, field);  // the flag word; the levels go again
  h264dec_mb_clear_residual(r.rec.get());
}

// residual() of the macroblock through the decoder's CABAC composites.
void read_cabac(h264_mb_ctx* ctx, const mb_desc& m, bool field) {
  if (m.i16())
    (field ? h264dec_cabac_luma_i16x16_field : h264dec_cabac_luma_i16x16)(ctx);
  else if (m.intra())
    (field ? h264dec_cabac_luma_4x4_intra_field : h264dec_cabac_luma_4x4_intra)(ctx);
  else
    (field ? h264dec_cabac_luma_4x4_inter_field : h264dec_cabac_luma_4x4_inter)(ctx);
  if (!m.cbp_chroma) return;
  if (m.intra())
    (field ? h264dec_cabac_chroma_intra_field : h264dec_cabac_chroma_intra)(ctx);
  else
    (field ? h264dec_cabac_chroma_inter_field : h264dec_cabac_chroma_inter)(ctx);
}

// Macroblocks written by the CAVLC drivers parse back through the
// decoder's residual walkers, from the same neighbour cells, to the same
// levels, counts and coded-block bits, and use up the data exactly. The
// level mixes reach the int16 extremes, so the level_prefix 16 and up form
// goes through the reader too.
TEST_P(Drivers, CavlcParsesBackThroughTheResidualReaders) {
  each_macroblock(
      GetParam(), 2000, false,
      [](writer_ctx& w, const mb_desc& cur, const mb_desc& left, const mb_desc& top, bool field,
         std::mt19937&) {
        run_cavlc(w.ctx.get(), cur, field);
        const std::vector<uint8_t> bytes = w.finished();

        writer_ctx r;
        reader_for(r, cur, left, top, field, false);
        h264dec_bits_init(&r.es, bytes.data(), bytes.size());
        h264_mb_ctx* ctx = r.ctx.get();
        if (cur.i16())
          (field ? h264dec_cavlc_residual_i16x16_field : h264dec_cavlc_residual_i16x16_frame)(ctx);
        else
          (field ? h264dec_cavlc_residual_luma4x4_field
                 : h264dec_cavlc_residual_luma4x4_frame)(ctx);
        if (cur.cbp_chroma)
          (field ? h264dec_cavlc_residual_chroma_field : h264dec_cavlc_residual_chroma_frame)(ctx);
        EXPECT_EQ(h264dec_bits_more_rbsp_data(&r.es), 0);
        expect_same_residual(w, r, false);
      },
      4);
}

// Macroblocks written by the CABAC drivers, in a slice of random type,
// cabac_init_idc and QP, decode through the CABAC residual composites from
// the same neighbour cells and flag words to the same levels, coded masks,
// cells and DC bits, with every context state equal to the writer's after
// it, and the slice ending right there (end_of_slice_flag 1 and the
// trailing bits). The level mixes reach the int16 extremes, so the UEG0
// suffix runs up to its largest order, 14.
TEST_P(Drivers, CabacParsesBackThroughTheResidualReaders) {
  each_macroblock(
      GetParam(), 3000, true,
      [](writer_ctx& w, const mb_desc& cur, const mb_desc& left, const mb_desc& top, bool field,
         std::mt19937& rng) {
        const int slice_intra = cur.intra() && rng() % 2;
        const int idc = static_cast<int>(rng() % 3), qp = static_cast<int>(rng() % 52);
        h264enc_cabac_start(&w.es, slice_intra, idc, qp);
        run_cabac(w.ctx.get(), cur, field);
        h264enc_cabac_encode_end_of_slice(&w.es, 1);
        const std::vector<uint8_t> bytes = w.finished();

        writer_ctx r;
        reader_for(r, cur, left, top, field, true);
        h264dec_bits_init(&r.es, bytes.data(), bytes.size());
        h264dec_cabac_start(&r.es, slice_intra, idc, qp);
        read_cabac(r.ctx.get(), cur, field);
        EXPECT_EQ(std::memcmp(r.es.contexts, w.es.contexts, sizeof w.es.contexts), 0);
        EXPECT_EQ(h264dec_cabac_decode_terminate(&r.es), 1) << "the slice does not end here";
        // The flush's seven zeros behind the offset's last bit, then the
        // rbsp_stop_one_bit.
        EXPECT_EQ(h264dec_bits_get(&r.es, 7), 0u);
        EXPECT_EQ(h264dec_bits_more_rbsp_data(&r.es), 0);
        expect_same_residual(w, r, true);
      },
      4);
}

// An Intra16x16 macroblock with luma pattern 0 and a coded DC block leaves
// its count cells at 0 in both modes.
TEST(DriverCells, Intra16x16WithoutAcLeavesCountsAtZero) {
  if (!cavlc_oracle::words().ok || !scan_tables().ok) VELA_SKIP_MISSING("shared tables not found");
  std::mt19937 rng(5);
  mb_desc m = random_mb(rng, kI16NoAc);
  m.dc_y = std::vector<int>(16, 9);
  for (int cabac = 0; cabac < 2; ++cabac) {
    writer_ctx w;
    fill_neighbours(w.cache.get(), random_mb(rng, kI16Ac), random_mb(rng, kIntraNxN), cabac);
    fill_current(w, m, false);
    if (cabac) {
      h264enc_cabac_start(&w.es, 1, 0, 30);
      h264enc_cabac_write_i16x16_luma_frame(w.ctx.get());
    } else {
      h264enc_cavlc_write_i16x16_luma_frame(w.ctx.get());
    }
    for (int r = 1; r < 5; ++r)
      for (int x = 1; x < 5; ++x) EXPECT_EQ(w.cache->coef_grid[r][x], 0) << cabac;
  }
}

// nC from the count cells left of and above block 0 (128: not available),
// seen through the coeff_token class of an Intra16x16 DC block without AC.
// Pairs whose rounding or whose treatment of a missing neighbour would move
// nC into another class.
struct nc_case {
  uint8_t left, top;
  int nc;
};

class CavlcNc : public testing::TestWithParam<nc_case> {};

TEST_P(CavlcNc, FromTheNeighbourCells) {
  if (!cavlc_oracle::words().ok || !scan_tables().ok) VELA_SKIP_MISSING("shared tables not found");
  const nc_case& c = GetParam();
  mb_desc m;
  m.kind = kI16NoAc;
  for (auto& l : m.luma) l.assign(15, 0);
  m.dc_y = {3, 0, -1, 1, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  for (auto& l : m.chroma_dc) l.assign(4, 0);
  for (auto& l : m.chroma_ac) l.assign(15, 0);
  for (const std::vector<int>& dc : {m.dc_y, std::vector<int>(16, 0)}) {
    m.dc_y = dc;
    writer_ctx w;
    fill_current(w, m, false);
    w.cache->coef_grid[1][0] = c.left;
    w.cache->coef_grid[0][1] = c.top;
    h264enc_cavlc_write_i16x16_luma_frame(w.ctx.get());
    EXPECT_EQ(w.finished(), finished_bytes(cavlc_oracle::block(dc.data(), 16, c.nc)))
        << "coded " << nonzero(dc);
  }
}

INSTANTIATE_TEST_SUITE_P(Pairs, CavlcNc,
                         testing::Values(nc_case{2, 3, 3}, nc_case{1, 2, 2}, nc_case{3, 4, 4},
                                         nc_case{7, 8, 8}, nc_case{0, 7, 4}, nc_case{128, 5, 5},
                                         nc_case{5, 128, 5}, nc_case{128, 4, 4}, nc_case{8, 128, 8},
                                         nc_case{128, 128, 0}, nc_case{128, 0, 0},
                                         nc_case{16, 16, 16}),
                         [](const auto& i) {
                           return "Left" + std::to_string(i.param.left) + "Top" +
                                  std::to_string(i.param.top);
                         });

// ------------------------------------------------------------ bounded writer

// Writes a few macroblocks and ends the slice into size bytes at buf; the
// writer's state after its finish.
h264_entropy_state write_slice(const std::vector<mb_desc>& mbs, const std::vector<mb_desc>& nbrs,
                               bool cabac, uint8_t* buf, size_t size) {
  writer_ctx w(0);
  h264enc_bits_init(&w.es, buf, size);
  if (cabac) h264enc_cabac_start(&w.es, 0, 2, 20);
  for (size_t i = 0; i < mbs.size(); ++i) {
    *w.cache = h264_mb_cache{};
    fill_neighbours(w.cache.get(), nbrs[2 * i], nbrs[2 * i + 1], cabac);
    fill_current(w, mbs[i], false);
    if (cabac)
      run_cabac(w.ctx.get(), mbs[i], false);
    else
      run_cavlc(w.ctx.get(), mbs[i], false);
  }
  if (cabac) h264enc_cabac_encode_end_of_slice(&w.es, 1);
  h264enc_bits_finish(&w.es);
  return w.es;
}

// Macroblocks and the finish into every buffer size from 0 to past their
// length: nothing lands at or past end (guard bytes here, exactly sized heap
// blocks under AddressSanitizer), the overflow flag is set exactly when the
// data does not fit, and data that fits equals the unbounded writer's.
TEST(BoundedWriter, MacroblocksNeverPassEndAndFlagExactlyTheOverflow) {
  if (!scan_tables().ok) VELA_SKIP_MISSING("shared tables not found under " << VELA_SHARED_DIR);
  constexpr size_t kGuard = 16;
  for (int seed = 0; seed < 12; ++seed) {
    const bool cabac = seed % 2;
    SCOPED_TRACE(std::string(cabac ? "CABAC" : "CAVLC") + " seed " + std::to_string(seed));
    std::mt19937 rng(seed);
    std::vector<mb_desc> mbs, nbrs;
    for (int i = 0, n = 1 + seed % 3; i < n; ++i) {
      mbs.push_back(random_mb(rng, static_cast<mb_kind>(kIntraNxN + rng() % 4)));
      nbrs.push_back(random_mb(rng, static_cast<mb_kind>(rng() % kMbKinds)));
      nbrs.push_back(random_mb(rng, static_cast<mb_kind>(rng() % kMbKinds)));
    }
    std::vector<uint8_t> ref(1 << 16);
    const h264_entropy_state full = write_slice(mbs, nbrs, cabac, ref.data(), ref.size());
    ASSERT_EQ(full.write_overflow, 0u);
    const size_t len = static_cast<size_t>(full.cur - full.start);
    for (size_t size = 0; size <= len + 5; ++size) {
      SCOPED_TRACE("size " + std::to_string(size));
      std::vector<uint8_t> buf(size + kGuard, 0x5A);
      const h264_entropy_state s = write_slice(mbs, nbrs, cabac, buf.data(), size);
      for (size_t i = size; i < buf.size(); ++i) ASSERT_EQ(buf[i], 0x5A) << "byte " << i;
      ASSERT_EQ(s.write_overflow != 0, size < len);
      ASSERT_LE(s.cur, s.end);
      if (size >= len) {
        ASSERT_EQ(static_cast<size_t>(s.cur - s.start), len);
        ASSERT_TRUE(std::equal(ref.begin(), ref.begin() + len, buf.begin()));
      }
      std::unique_ptr<uint8_t[]> exact(new uint8_t[size]);
      write_slice(mbs, nbrs, cabac, exact.get(), size);
    }
  }
}

// A slice of several CABAC macroblocks, the context states carried from one
// to the next, decodes macroblock by macroblock with one engine to the
// levels, masks and own cells written, and ends with the last one.
TEST(CabacSlice, ParsesBackMacroblockByMacroblock) {
  if (!scan_tables().ok) VELA_SKIP_MISSING("shared tables not found under " << VELA_SHARED_DIR);
  for (int seed = 0; seed < 8; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 rng(400 + seed);
    std::vector<mb_desc> mbs, nbrs;
    for (int i = 0; i < 6; ++i) {
      mbs.push_back(random_mb(rng, static_cast<mb_kind>(kIntraNxN + rng() % 4), 4));
      nbrs.push_back(random_mb(rng, static_cast<mb_kind>(rng() % kMbKinds)));
      nbrs.push_back(random_mb(rng, static_cast<mb_kind>(rng() % kMbKinds)));
    }
    std::vector<uint8_t> buf(1 << 16);
    const h264_entropy_state w = write_slice(mbs, nbrs, true, buf.data(), buf.size());
    ASSERT_EQ(w.write_overflow, 0u);
    h264_entropy_state d{};
    h264dec_bits_init(&d, buf.data(), static_cast<size_t>(w.cur - w.start));
    h264dec_cabac_start(&d, 0, 2, 20);  // as write_slice starts its engine
    for (size_t i = 0; i < mbs.size(); ++i) {
      SCOPED_TRACE("macroblock " + std::to_string(i));
      writer_ctx r(0), want(0);
      r.ctx->entropy = &d;
      reader_for(r, mbs[i], nbrs[2 * i], nbrs[2 * i + 1], false, true);
      read_cabac(r.ctx.get(), mbs[i], false);
      fill_current(want, mbs[i], false);
      expect_same_levels(*want.rec, *r.rec);
      expect_own_state(*r.cache, mbs[i], true);
    }
    EXPECT_EQ(h264dec_cabac_decode_terminate(&d), 1);
  }
}

}  // namespace
