// A plain CABAC residual writer and reader for tests: residual_block_cabac()
// of clause 7.3.5.3.3 with the binarisation of 9.3.2.3 and the context
// indices of 9.3.3.1.1.9 and 9.3.3.1.3, derived here from the ctxIdxOffset
// and ctxBlockCatOffset values of the shared table files, one engine call
// per bin (bypass bins one at a time). The arithmetic engines are the
// codec's (cabac_enc.h, cabac_dec.h), which their own tests hold against
// the clause 9.3.4 and 9.3.3.2 engines.
//
//   const cabac_oracle::offsets& o = cabac_oracle::ctx_offsets();
//   if (!o.ok) VELA_SKIP_MISSING("shared tables not found");
//   cabac_oracle::write_coded_block_flag(&enc, cat, a, b, 1);
//   cabac_oracle::write_block(&enc, cat, field, levels);  // levels in scan order
//
// ctxBlockCat: 0 Intra16x16 DC, 1 Intra16x16 AC, 2 luma 4x4, 3 chroma DC,
// 4 chroma AC, 5 luma 8x8. A block's levels are coeff_level[0 .. maxNumCoeff
// - 1], for the AC kinds the 15 levels of scan positions 1..15.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "codec/core/cabac_dec.h"
#include "codec/core/cabac_enc.h"
#include "tests/support/table_files.h"

namespace cabac_oracle {

struct offsets {
  bool ok = false;
  int max_num_coeff[6] = {};
  int coded_block_flag[6] = {};  // ctxIdxOffset + ctxBlockCatOffset; cat 5 unused in 4:2:0
  int significant[2][6] = {};    // [field] likewise
  int last[2][6] = {};
  int abs_level[6] = {};
  // Table 9-43 ctxIdxInc by levelListIdx of 8x8 blocks.
  int sig8x8_inc[2][63] = {};  // frame, field
  int last8x8_inc[63] = {};
};

inline offsets load_offsets() {
  offsets o;
  std::vector<std::vector<std::string>> rows, inc;
  if (!vela_test::load_table_words("cabac_ctx_offsets.txt", &rows) ||
      !vela_test::load_table_words("cabac_ctxinc_8x8.txt", &inc))
    return o;
  std::map<std::string, int> off;
  std::map<std::string, std::vector<int>> cat;
  for (const auto& r : rows) {
    if (r[0] == "off") off[r.at(1)] = std::stoi(r.at(3));
    if (r[0] == "cat" || r[0] == "blk")
      for (int c = 0; c < 6; ++c) cat[r.at(1)].push_back(std::stoi(r.at(2 + c)));
  }
  for (int c = 0; c < 6; ++c) {
    const bool c5 = c == 5;
    o.max_num_coeff[c] = cat.at("maxNumCoeff")[c];
    o.coded_block_flag[c] = off.at(c5 ? "coded_block_flag_cat5" : "coded_block_flag_cat0to4") +
                            cat.at("coded_block_flag")[c];
    const int sig_cat = cat.at("significant_coeff_flag")[c];
    const int last_cat = cat.at("last_significant_coeff_flag")[c];
    const char* suffix = c5 ? "_cat5" : "_cat0to4";
    o.significant[0][c] = off.at(std::string("significant_coeff_flag_frame") + suffix) + sig_cat;
    o.significant[1][c] = off.at(std::string("significant_coeff_flag_field") + suffix) + sig_cat;
    o.last[0][c] = off.at(std::string("last_significant_coeff_flag_frame") + suffix) + last_cat;
    o.last[1][c] = off.at(std::string("last_significant_coeff_flag_field") + suffix) + last_cat;
    o.abs_level[c] = off.at(std::string("coeff_abs_level_minus1") + suffix) +
                     cat.at("coeff_abs_level_minus1")[c];
  }
  for (const auto& r : inc) {
    const int i = std::stoi(r.at(0));
    o.sig8x8_inc[0][i] = std::stoi(r.at(1));
    o.sig8x8_inc[1][i] = std::stoi(r.at(2));
    o.last8x8_inc[i] = std::stoi(r.at(3));
  }
  o.ok = true;
  return o;
}

// Loaded once; ok is false when the files are missing.
inline const offsets& ctx_offsets() {
  static const offsets o = load_offsets();
  return o;
}

// ---------------------------------------------------------------- ctxIdx

// coded_block_flag: ctxIdxInc = condTermFlagA + 2 condTermFlagB (9.3.3.1.1.9).
inline int coded_block_flag_ctx(int cat, int cond_a, int cond_b) {
  return ctx_offsets().coded_block_flag[cat] + cond_a + 2 * cond_b;
}

// significant_coeff_flag and last_significant_coeff_flag (9.3.3.1.3): the
// levelListIdx, or Min(levelListIdx / NumC8x8, 2) for chroma DC (NumC8x8 1
// in 4:2:0), or Table 9-43 for 8x8 blocks.
inline int significant_ctx(int cat, bool field, int idx) {
  const offsets& o = ctx_offsets();
  const int inc = cat == 3 ? (idx < 2 ? idx : 2) : cat == 5 ? o.sig8x8_inc[field][idx] : idx;
  return o.significant[field][cat] + inc;
}
inline int last_ctx(int cat, bool field, int idx) {
  const offsets& o = ctx_offsets();
  const int inc = cat == 3 ? (idx < 2 ? idx : 2) : cat == 5 ? o.last8x8_inc[idx] : idx;
  return o.last[field][cat] + inc;
}

// coeff_abs_level_minus1 prefix bin bin_idx after num_gt1 levels above 1 and
// num_eq1 levels of 1 in this block (9.3.3.1.3).
inline int abs_level_ctx(int cat, int bin_idx, int num_gt1, int num_eq1) {
  int inc;
  if (bin_idx == 0) {
    inc = num_gt1 ? 0 : (1 + num_eq1 < 4 ? 1 + num_eq1 : 4);
  } else {
    const int cap = 4 - (cat == 3 ? 1 : 0);
    inc = 5 + (num_gt1 < cap ? num_gt1 : cap);
  }
  return ctx_offsets().abs_level[cat] + inc;
}

// ---------------------------------------------------------------- writer

inline void bypass_bit(h264_entropy_state* s, int bin) {
  h264enc_cabac_encode_bypass(s, 1, static_cast<uint32_t>(bin));
}

inline void write_coded_block_flag(h264_entropy_state* s, int cat, int cond_a, int cond_b,
                                   int flag) {
  h264enc_cabac_encode_decision(s, coded_block_flag_ctx(cat, cond_a, cond_b), flag);
}

// coeff_abs_level_minus1 of a: TU prefix with cMax 14, then for a >= 14 the
// Exp-Golomb suffix of order 0 of a - 14 (UEG0, uCoff 14), in bypass.
inline void write_abs_level(h264_entropy_state* s, int cat, int a, int num_gt1, int num_eq1) {
  const int prefix = a < 14 ? a : 14;
  for (int b = 0; b < prefix; ++b)
    h264enc_cabac_encode_decision(s, abs_level_ctx(cat, b, num_gt1, num_eq1), 1);
  if (prefix < 14) {
    h264enc_cabac_encode_decision(s, abs_level_ctx(cat, prefix, num_gt1, num_eq1), 0);
    return;
  }
  int suf = a - 14, k = 0;
  while (suf >= (1 << k)) {
    bypass_bit(s, 1);
    suf -= 1 << k;
    ++k;
  }
  bypass_bit(s, 0);
  while (k--) bypass_bit(s, (suf >> k) & 1);
}

// The block after its coded_block_flag of 1: at least one level is nonzero.
inline void write_block(h264_entropy_state* s, int cat, bool field, const int* coeff_level) {
  const int max = ctx_offsets().max_num_coeff[cat];
  int num_coeff = max;
  for (int i = 0; i < num_coeff - 1; ++i) {
    const int sig = coeff_level[i] != 0;
    h264enc_cabac_encode_decision(s, significant_ctx(cat, field, i), sig);
    if (!sig) continue;
    int last = 1;
    for (int j = i + 1; j < max; ++j) last &= coeff_level[j] == 0;
    h264enc_cabac_encode_decision(s, last_ctx(cat, field, i), last);
    if (last) num_coeff = i + 1;
  }
  int num_gt1 = 0, num_eq1 = 0;
  for (int i = num_coeff - 1; i >= 0; --i) {
    if (!coeff_level[i]) continue;
    const int a = (coeff_level[i] < 0 ? -coeff_level[i] : coeff_level[i]) - 1;
    write_abs_level(s, cat, a, num_gt1, num_eq1);
    bypass_bit(s, coeff_level[i] < 0);
    num_gt1 += a > 0;
    num_eq1 += a == 0;
  }
}

// ---------------------------------------------------------------- reader

inline int read_coded_block_flag(h264_entropy_state* s, int cat, int cond_a, int cond_b) {
  return h264dec_cabac_decode_decision(s, coded_block_flag_ctx(cat, cond_a, cond_b));
}

inline int read_abs_level(h264_entropy_state* s, int cat, int num_gt1, int num_eq1) {
  int a = 0;
  while (a < 14 && h264dec_cabac_decode_decision(s, abs_level_ctx(cat, a, num_gt1, num_eq1))) ++a;
  if (a < 14) return a;
  int k = 0;
  while (h264dec_cabac_decode_bypass(s, 1)) a += 1 << k++;
  while (k--) a += static_cast<int>(h264dec_cabac_decode_bypass(s, 1)) << k;
  return a;
}

// The block after a coded_block_flag of 1 into coeff_level[0 .. maxNumCoeff - 1].
inline void read_block(h264_entropy_state* s, int cat, bool field, int* coeff_level) {
  const int max = ctx_offsets().max_num_coeff[cat];
  std::vector<int> sig(max, 0);
  int num_coeff = max;
  for (int i = 0; i < num_coeff - 1; ++i) {
    sig[i] = h264dec_cabac_decode_decision(s, significant_ctx(cat, field, i));
    if (sig[i] && h264dec_cabac_decode_decision(s, last_ctx(cat, field, i))) num_coeff = i + 1;
  }
  sig[num_coeff - 1] = 1;
  int num_gt1 = 0, num_eq1 = 0;
  for (int i = 0; i < max; ++i) coeff_level[i] = 0;
  for (int i = num_coeff - 1; i >= 0; --i) {
    if (!sig[i]) continue;
    const int a = read_abs_level(s, cat, num_gt1, num_eq1);
    coeff_level[i] = h264dec_cabac_decode_bypass(s, 1) ? -(a + 1) : a + 1;
    num_gt1 += a > 0;
    num_eq1 += a == 0;
  }
}

}  // namespace cabac_oracle
