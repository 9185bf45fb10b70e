// The residual coders (slots 264-274). Every version gives the reference's
// levels, words and coded bits and its reconstructed residual; the checker
// compares exactly those outputs (the DC scratch, levels under clear bits
// and place (0, 0) of DC-carrying blocks are left open) on residuals in
// -255..255 at every QP, and asserts that the inputs it draws keep every
// scaled value and inverse-transform sum inside 16 bits.
#include <cstdlib>
#include <cstring>
#include <type_traits>

#include "codec/core/dequant.h"
#include "codec/core/slice_parts.h"
#include "codec/dsp/quant.h"
#include "codec/dsp/tables.h"
#include "codec/encoder/quant_tables.h"
#include "tools/checkasm/codec.h"

namespace {

// Runs each residual coder beside its reference on identical random macroblock state and compares
// what the two leave behind. The family body hands every table entry to check_one, which walks all
// QPs and residual patterns and calls run_case once with flat and once with default matrices.
// run_case fills a context pair and two records, calls both versions, then asks in_domain whether
// the reference's levels stayed in range before compare_outputs looks at the results. The quadrant
// kind has its own function type and is judged by its returned mask alone. The quantiser tables
// must be initialised before any of this runs.
enum kind { kQuadrant, kIntra16, kIntraChroma, kInterLuma, kInterChroma, kIntra4x4 };

// Level-scale blocks: flat lists, and the default lists (not flat).
struct dq_blocks {
  alignas(16) int16_t flat[H264_DQ_ENTRIES];
  alignas(16) int16_t dflt[H264_DQ_ENTRIES];
  dq_blocks() {
    uint8_t w4[6][16], w8[2][64];
    memset(w4, 16, sizeof w4);
    memset(w8, 16, sizeof w8);
    h264_dequant_fill(flat, w4, w8);
    // Lists 0 to 2 take the first default table and lists 3 to 5 the second, so the Cb and Cr
    // lists of one prediction type are identical; in_domain relies on that.
    for (int i = 0; i < 6; i++) memcpy(w4[i], h264_default_scaling4x4[i < 3 ? 0 : 1], 16);
    for (int j = 0; j < 2; j++) memcpy(w8[j], h264_default_scaling8x8[j], 64);
    h264_dequant_fill(dflt, w4, w8);
  }
};
const dq_blocks& dq() {
  // Built on the first call and kept until the process ends, so pointers into its tables stay
  // valid in every context that holds them.
  static const dq_blocks* b = new dq_blocks;
  return *b;
}

// Structured residuals beyond checkasm's patterns.
enum extra_pattern : int {
  // Numbering continues after the shared patterns, so fill_resid can tell the two groups apart
  // with one comparison and a loop up to kAllPatterns visits both.
  kFlat = checkasm::kPatterns,  // one value everywhere
  kSingle,                      // one sample
  kSparse,                      // a few small samples: +-1 levels at scattered scan places
  kOneBlock,                    // one 4x4 block only
  kOneQuadrant,                 // one 8x8 quadrant only
  kAllPatterns
};

// Writes only the top-left w x h corner of a residual whose rows are always 16 samples apart.
// Samples outside the corner keep what they held before.
void fill_resid(int16_t* r, int w, int h, int pattern) {
  if (pattern < checkasm::kPatterns) {
    checkasm::fill_s16(r, 16, w, h, pattern, -255, 255);
    return;
  }
  // The sparse patterns below write just a few samples, so the rest of the corner has to be
  // cleared first.
  for (int y = 0; y < h; y++)
    for (int x = 0; x < w; x++) r[16 * y + x] = 0;
  switch (pattern) {
    case kFlat: {
      const int v = checkasm::rnd_range(-255, 255);
      for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) r[16 * y + x] = static_cast<int16_t>(v);
      break;
    }
    case kSingle:
      r[16 * checkasm::rnd_range(0, h - 1) + checkasm::rnd_range(0, w - 1)] =
          static_cast<int16_t>(checkasm::rnd_range(-255, 255));
      break;
    case kSparse:
      // Two draws may hit the same place, where the later one wins, and a drawn value may be 0, so
      // fewer than n samples can end up nonzero.
      for (int n = checkasm::rnd_range(1, 4); n > 0; n--)
        r[16 * checkasm::rnd_range(0, h - 1) + checkasm::rnd_range(0, w - 1)] =
            static_cast<int16_t>(checkasm::rnd_range(-40, 40));
      break;
    case kOneBlock:
    case kOneQuadrant: {
      // A 4x4 residual has no 8x8 quadrant: with size 8, w / size would be 0 and the range for bx
      // would end at -1. For a 16x8 chroma residual a quadrant gives bx 0 or 8 and by 0.
      const int size = pattern == kOneBlock || w < 8 ? 4 : 8;
      const int bx = checkasm::rnd_range(0, w / size - 1) * size;
      const int by = checkasm::rnd_range(0, h / size - 1) * size;
      for (int y = 0; y < size; y++)
        for (int x = 0; x < size; x++)
          r[16 * (by + y) + bx + x] = static_cast<int16_t>(checkasm::rnd_range(-255, 255));
      break;
    }
  }
}

bool fits16(int64_t v) {
  return v >= -32768 && v <= 32767;
}

// The inverse transform of a scaled block in 32 bits: false when an
// intermediate or the final sum plus 32 leaves 16 bits.
bool idct_in_range(const int64_t d[16]) {
  // The sums are kept in 64 bits so that a value past 16 bits is seen instead of wrapping.
  int64_t g[4][4];
  bool ok = true;
  auto pass = [&](const int64_t in[4], int64_t out[4]) {
    const int64_t e0 = in[0] + in[2], e1 = in[0] - in[2];
    const int64_t e2 = (in[1] >> 1) - in[3], e3 = in[1] + (in[3] >> 1);
    out[0] = e0 + e3;
    out[1] = e1 + e2;
    out[2] = e1 - e2;
    out[3] = e0 - e3;
    // Adding 32 is the rounding step before the final shift: 32740 fits by itself, but 32772 does
    // not. Both passes get this test, so the first is held to a slightly tighter limit.
    for (int k = 0; k < 4; k++)
      ok &= fits16(e0) && fits16(e1) && fits16(e2) && fits16(e3) && fits16(out[k]) &&
            fits16(out[k] + 32);
  };
  for (int v = 0; v < 4; v++) {
    const int64_t in[4] = {d[v], d[4 + v], d[8 + v], d[12 + v]};
    int64_t o[4];
    pass(in, o);
    for (int x = 0; x < 4; x++) g[x][v] = o[x];
  }
  for (int x = 0; x < 4; x++) {
    int64_t o[4];
    pass(g[x], o);
  }
  return ok;
}

// Scales one AC level, or any intra 4x4 or inter luma level. The scale e includes the list weight,
// 16 when flat, which the shift by 4 takes out. With c = 3, e = 160 and q = 0 the result is (480 +
// 8) >> 4 = 30; with q = 6 it is 480 << 2 = 1920. Below q = 4 the shift goes right and needs the
// rounding term.
int64_t scale4(int c, int e, int q) {
  const int64_t p = static_cast<int64_t>(c) * e;
  return q >= 4 ? p << (q - 4) : (p + (1 << (3 - q))) >> (4 - q);
}

// Recomputes the reconstruction of the reference record in 64 bits and
// fails when the drawn input left the 16-bit domain.
bool in_domain(kind k, const h264_mb_ctx* c, const h264_mb_record* rec) {
  const bool chroma = k == kIntraChroma || k == kInterChroma;
  const bool dc_kind = k == kIntra16 || chroma;
  // The Cb shift and matrix stand for both chroma components. That holds because run_case gives Cb
  // and Cr the same QP and their lists are equal; separate chroma QPs would need a second set
  // here.
  const int q = chroma ? c->qp_per_cb : c->qp_per_y;
  const int16_t* e =
      chroma ? c->enc_params.dequant_c + (k == kIntraChroma ? H264_DQ_INTRA_CB : H264_DQ_INTER_CB)
             : c->enc_params.dequant_y + (k == kInterLuma ? H264_DQ_INTER_Y : H264_DQ_INTRA_Y);
  const int nblk = k == kIntra4x4 ? 1 : chroma ? 8 : 16;
  int64_t dcs[16] = {};
  if (k == kIntra16 && (rec->cbf_y >> 16 & 1)) {
    // 8.5.10 bounds the inverse Hadamard values to 16 bits.
    for (int by = 0; by < 4; by++)
      for (int bx = 0; bx < 4; bx++) {
        static const int h[4][4] = {{1, 1, 1, 1}, {1, 1, -1, -1}, {1, -1, -1, 1}, {1, -1, 1, -1}};
        int64_t f = 0;
        // u pairs with the horizontal block position and steps through dc_y by 4, so the DC levels
        // are read with horizontal frequency in the major index.
        for (int u = 0; u < 4; u++)
          for (int v = 0; v < 4; v++) f += h[bx][u] * h[by][v] * rec->dc_y[4 * u + v];
        if (!fits16(f)) return false;
        const int64_t p = f * e[0];
        // DC scaling shifts two bits further down than scale4. With f = 10, e[0] = 160 and q = 0
        // it gives (1600 + 32) >> 6 = 25.
        dcs[by * 4 + bx] = q >= 6 ? p << (q - 6) : (p + (1 << (5 - q))) >> (6 - q);
        if (!fits16(dcs[by * 4 + bx]) || !fits16(dcs[by * 4 + bx] + 32)) return false;
      }
  }
  // Bits 8 and 9 flag the Cb and Cr DC levels. One set bit is enough to transform both components;
  // entries 0 to 3 of dcs are Cb, 4 to 7 Cr.
  if (chroma && (rec->cbf_c & 0x300)) {
    for (int cc = 0; cc < 2; cc++) {
      const int16_t* l = cc ? rec->dc_cr : rec->dc_cb;
      const int64_t f[4] = {l[0] + l[1] + l[2] + l[3], l[0] - l[1] + l[2] - l[3],
                            l[0] + l[1] - l[2] - l[3], l[0] - l[1] - l[2] + l[3]};
      for (int i = 0; i < 4; i++) {
        if (!fits16(f[i])) return false;
        // Chroma DC has no rounding term: f = 4, e[0] = 160 and q = 1 give (640 << 1) >> 5 = 40.
        dcs[4 * cc + i] = ((f[i] * e[0]) << q) >> 5;
        if (!fits16(dcs[4 * cc + i])) return false;
      }
    }
  }
  for (int b = 0; b < nblk; b++) {
    const int i = k == kIntra4x4 ? (c->blk_idx & 15) : b;
    const bool coded = chroma ? (rec->cbf_c >> i & 1) : (rec->cbf_y >> i & 1);
    // Levels under a clear bit are not defined, so they must not feed the range test.
    if (!coded) continue;
    const int16_t* lv = chroma ? rec->coef_c + h264_block_offsets[H264_BLK_CHROMA4X4_16 + i]
                               : rec->coef_y + h264_block_offsets[H264_BLK_LUMA4X4_16 + i];
    int64_t d[16] = {};
    for (int p = dc_kind ? 1 : 0; p < 16; p++) {
      // Levels sit in rows 16 apart while the scale list is packed 4 to a row; p = 6 reads lv[18]
      // and e[6].
      d[p] = scale4(lv[(p >> 2) * 16 + (p & 3)], e[p], q);
      if (!fits16(d[p])) return false;
    }
    if (dc_kind) d[0] = dcs[b];
    if (!idct_in_range(d)) return false;
  }
  return true;
}

// Compares the outputs a kind defines.
bool compare_outputs(kind k, checkasm::mb_ctx_pair& p, const h264_mb_record* a,
                     const h264_mb_record* b) {
  bool ok = true;
  const bool chroma = k == kIntraChroma || k == kInterChroma;
  if (chroma) {
    ok &= checkasm::compare_int("cbf_c", a->cbf_c, b->cbf_c);
    // The loop below picks blocks by the reference's bits, so it makes sense only once both sides
    // agree on them.
    if (!ok) return false;
    for (int i = 0; i < 8; i++) {
      if (!(a->cbf_c >> i & 1)) continue;
      ok &= checkasm::compare_int("sig_c", a->sig_c[i], b->sig_c[i]);
      const int off = h264_block_offsets[H264_BLK_CHROMA4X4_16 + i];
      int16_t la[16], lb[16];
      for (int y = 0; y < 4; y++)
        for (int x = 0; x < 4; x++) {
          la[4 * y + x] = a->coef_c[off + 16 * y + x];
          lb[4 * y + x] = b->coef_c[off + 16 * y + x];
        }
      // The block was copied out so that place (0, 0), whose DC travels in dc_cb or dc_cr, can be
      // blanked on both sides without altering the records.
      la[0] = lb[0] = 0;
      ok &= checkasm::compare_2d("coef_c", la, 4, lb, 4, 4, 4);
    }
    if (a->cbf_c >> 8 & 1) ok &= checkasm::compare_int("sig_dc_cb", a->sig_dc_cb, b->sig_dc_cb);
    if (a->cbf_c >> 9 & 1) ok &= checkasm::compare_int("sig_dc_cr", a->sig_dc_cr, b->sig_dc_cr);
    ok &= checkasm::compare_2d("dc_cb", a->dc_cb, 4, b->dc_cb, 4, 4, 1);
    ok &= checkasm::compare_2d("dc_cr", a->dc_cr, 4, b->dc_cr, 4, 4, 1);
    ok &= p.compare_2d("resid_y", p.ref()->resid_y, 16, 8, 32);
    return ok;
  }
  ok &= checkasm::compare_int("cbf_y", a->cbf_y, b->cbf_y);
  if (!ok) return false;
  // For the intra 4x4 kind this also visits blocks whose bits were set beforehand. Both records
  // began as the same bytes, so a difference there means a coder wrote outside its own block.
  for (int i = 0; i < 16; i++) {
    if (!(a->cbf_y >> i & 1)) continue;
    ok &= checkasm::compare_int("sig_y", a->sig_y[i], b->sig_y[i]);
    const int off = h264_block_offsets[H264_BLK_LUMA4X4_16 + i];
    int16_t la[16], lb[16];
    for (int y = 0; y < 4; y++)
      for (int x = 0; x < 4; x++) {
        la[4 * y + x] = a->coef_y[off + 16 * y + x];
        lb[4 * y + x] = b->coef_y[off + 16 * y + x];
      }
    if (k == kIntra16) la[0] = lb[0] = 0;
    ok &= checkasm::compare_2d("coef_y", la, 4, lb, 4, 4, 4);
  }
  if (k == kIntra16) {
    if (a->cbf_y >> 16 & 1) ok &= checkasm::compare_int("sig_dc_y", a->sig_dc_y, b->sig_dc_y);
    ok &= checkasm::compare_2d("dc_y", a->dc_y, 4, b->dc_y, 4, 4, 4);
  }
  if (k == kIntra4x4)
    ok &= p.compare_2d("resid_y", p.ref()->resid_y, 4, 4, 32);
  else
    ok &= p.compare_2d("resid_y", p.ref()->resid_y, 16, 16, 32);
  return ok;
}

struct records {
  h264_mb_record* r[2];
  records() {
    for (auto*& x : r) x = static_cast<h264_mb_record*>(std::aligned_alloc(64, sizeof *x));
  }
  ~records() {
    for (auto* x : r) std::free(x);
  }
};

// One case: QP, pattern, matrices; returns false after a failure.
template <class F>
bool run_case(kind k, F* ref, F* cand, int qp, int qpc, int pattern, bool flat) {
  checkasm::mb_ctx_pair p;
  static records recs;
  p.randomize();
  // Both records start from the same random bytes, so a later difference can come only from the
  // two coders.
  checkasm::fill_random_bytes(recs.r[0], sizeof(h264_mb_record));
  memcpy(recs.r[1], recs.r[0], sizeof(h264_mb_record));
  const int16_t* block = flat ? dq().flat : dq().dflt;
  const int blk = checkasm::rnd_range(0, 15);
  // The bit of the block under test starts clear, so if it is set afterwards the coder set it; the
  // other random bits must survive.
  const uint32_t pre_cbf = checkasm::rnd() & 0xffff & ~(1u << blk);
  int i = 0;
  p.setup([&](h264_mb_ctx* c) {
    // recs.r[0] is used as the reference's record from here on, which depends on setup visiting
    // the reference context first.
    c->mb_rec = recs.r[i++];
    c->mb_rec->cbf_y = pre_cbf;  // the intra 4x4 coder accumulates
    // A QP is split into a shift and a table row: 26 gives 26 / 6 = 4 and 26 % 6 = 2. The
    // thresholds are indexed by the whole QP instead.
    c->qp_per_y = qp / 6;
    c->qp_per_cb = c->qp_per_cr = qpc / 6;
    c->blk_idx = blk;
    c->enc_params.quant_thr_y = h264enc_quant_thresholds[qp];
    c->enc_params.quant_thr_c = h264enc_quant_thresholds[qpc];
    c->enc_params.quant_mf_y = h264enc_quant_multipliers[qp % 6];
    c->enc_params.quant_mf_c = h264enc_quant_multipliers[qpc % 6];
    c->enc_params.dequant_y = h264_dq_4x4(block, false, qp % 6, 0);
    c->enc_params.dequant_c = h264_dq_4x4(block, false, qpc % 6, 0);
    c->zero_thr = h264enc_quant_thresholds[qp] + 8;
  });
  const bool chroma = k == kIntraChroma || k == kInterChroma;
  h264_mb_ctx* rc = p.ref();
  fill_resid(rc->resid_y, k == kIntra4x4 ? 4 : 16, k == kIntra4x4 ? 4 : chroma ? 8 : 16, pattern);
  // Full rows are copied, including the random samples outside the filled corner, so both versions
  // see the same 16x16 area.
  for (int y = 0; y < 16; y++) memcpy(p.in_cand(rc->resid_y + 16 * y), rc->resid_y + 16 * y, 32);
  // Taken after the last input is written and before either call, so untouched() judges the
  // functions and not the preparation.
  p.snapshot();
  p.may_write(rc->resid_y, sizeof rc->resid_y);
  p.may_write(rc->coef_tmp, sizeof rc->coef_tmp);
  // The mask type returns a value and the coders do not, so the branch is chosen at compile time
  // and each instantiation contains just the calls that fit it.
  if constexpr (std::is_same_v<F, h264_tq_mask_fn>) {
    const int a = ref(p.ref()), b = cand(p.cand());
    return checkasm::compare_int("quadrant mask", a, b) && p.untouched();
  } else {
    ref(p.ref());
    cand(p.cand());
    // The flat matrices of the encoder keep every residual of -255..255 in
    // the domain; the default lists at low QP may leave it, and such draws
    // are not compared.
    if (!in_domain(k, p.ref(), recs.r[0])) {
      if (flat)
        return checkasm::fail("drawn residual left the 16-bit domain (QP %d, pattern %d)", qp,
                              pattern);
      return p.untouched();
    }
    if (!compare_outputs(k, p, recs.r[0], recs.r[1])) {
      checkasm::fail("QP %d, chroma QP %d, pattern %d, %s matrices", qp, qpc, pattern,
                     flat ? "flat" : "default");
      return false;
    }
    return p.untouched();
  }
}

template <class F>
void check_one(kind k, F* entry, const char* name) {
  F* ref = checkasm::check_dsp_func(entry, "%s", name);
  if (!ref) return;
  for (int qp = 0; qp < 52; qp++)
    for (int pattern = 0; pattern < kAllPatterns; pattern++) {
      // Luma QP is swept in full while chroma QP is drawn at random, so the chroma kinds meet
      // random QPs. Both matrix runs share the draw.
      const int qpc = checkasm::rnd_range(0, 51);
      if (!run_case(k, ref, entry, qp, qpc, pattern, true)) return;
      if (!run_case(k, ref, entry, qp, qpc, pattern, false)) return;
    }
  if (checkasm::bench_enabled()) {
    checkasm::mb_ctx_pair p;
    static records recs;
    p.randomize();
    p.setup([&](h264_mb_ctx* c) {
      c->mb_rec = recs.r[0];
      c->qp_per_y = c->qp_per_cb = 4;
      c->blk_idx = 0;
      // The settings describe QP 26 throughout: shift 4 above, multiplier and scale row 2 below.
      c->enc_params.quant_thr_y = c->enc_params.quant_thr_c = h264enc_quant_thresholds[26];
      c->enc_params.quant_mf_y = c->enc_params.quant_mf_c = h264enc_quant_multipliers[2];
      c->enc_params.dequant_y = c->enc_params.dequant_c = h264_dq_4x4(dq().flat, false, 2, 0);
      c->zero_thr = h264enc_quant_thresholds[26] + 8;
    });
    // Coders overwrite the residual with its reconstruction, which keeps
    // the work per call alike from one call to the next.
    checkasm::fill_s16(p.ref()->resid_y, 16, 16, 16, checkasm::kRandom, -40, 40);
    checkasm::bench(ref, entry, p.ref());
  }
}

}  // namespace

CHECKASM_FAMILY(quant) {
  // run_case and the benchmark read the threshold and multiplier tables, so this has to precede
  // every check_one call.
  h264enc_quant_tables_init();
  const h264_dsp_table& t = checkasm::dsp_table_for_level();
  check_one(kQuadrant, t.tq_quadrant_mask, "tq_quadrant_mask");
  // The order must match tq_frame and tq_field, because s selects the kind, the function and the
  // slot name together.
  static const kind kinds[5] = {kIntra16, kIntraChroma, kInterLuma, kInterChroma, kIntra4x4};
  for (int s = 0; s < 5; s++) {
    check_one(kinds[s], t.tq_frame[s], h264_dsp_slot_name(H264_DSP_TQ_FRAME + s));
    check_one(kinds[s], t.tq_field[s], h264_dsp_slot_name(H264_DSP_TQ_FIELD + s));
  }
  checkasm::report("quant");
}
