// A plain CABAC syntax writer for tests: one engine call per bin on the
// codec's encoding engine, the binarisations of 9.3.2 written out, and
// context indices that the test derives itself: ctxIdxOffset and
// ctxBlockCatOffset read from ../shared/h264-tables/cabac_ctx_offsets.txt,
// the 8x8 increments from cabac_ctxinc_8x8.txt, the increments of 9.3.3.1
// supplied by the caller. Every bin is traced, so a test can name the first
// one a reader got wrong.
#pragma once

#include <array>
#include <cstdint>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "codec/core/bits.h"
#include "codec/core/cabac_enc.h"

namespace cabac_oracle {

// The offsets of Tables 9-34 and 9-40 and the increments of Table 9-43.
struct tables {
  std::map<std::string, int> offset;              // "off" records: element -> ctxIdxOffset
  std::map<std::string, std::array<int, 6>> cat;  // "cat" records: element -> by ctxBlockCat
  std::array<int, 6> max_coeff{};                 // "blk" record
  int sig8x8[2][63] = {};                         // [field] significant_coeff_flag
  int last8x8[63] = {};

  // False when a file is missing.
  bool load(const std::string& dir) {
    std::ifstream off(dir + "/cabac_ctx_offsets.txt");
    std::ifstream inc(dir + "/cabac_ctxinc_8x8.txt");
    if (!off || !inc) return false;
    std::string line;
    while (std::getline(off, line)) {
      if (line.empty() || line[0] == '#') continue;
      std::istringstream ss(line);
      std::string rec, name;
      ss >> rec >> name;
      if (rec == "off") {
        std::string slices;
        int first = 0;
        ss >> slices >> first;
        offset[name] = first;
      } else if (rec == "cat" || rec == "blk") {
        std::array<int, 6> v{};
        for (int& x : v) ss >> x;
        if (rec == "cat")
          cat[name] = v;
        else
          max_coeff = v;
      }
    }
    int rows = 0;
    while (std::getline(inc, line)) {
      if (line.empty() || line[0] == '#') continue;
      std::istringstream ss(line);
      int idx, f, fl, l;
      ss >> idx >> f >> fl >> l;
      if (idx < 0 || idx >= 63) return false;
      sig8x8[0][idx] = f;
      sig8x8[1][idx] = fl;
      last8x8[idx] = l;
      rows++;
    }
    return rows == 63;
  }
  int off(const std::string& element) const { return offset.at(element); }
  // ctxIdxOffset + ctxBlockCatOffset of a residual element (cat 0..4 or 5).
  int block(const std::string& element, int cat_, bool field) const {
    const char* kind = field ? "field" : "frame";
    if (element == "coded_block_flag")
      return off("coded_block_flag_cat0to4") + cat.at(element)[cat_];
    if (element == "coeff_abs_level_minus1")
      return cat_ == 5 ? off("coeff_abs_level_minus1_cat5")
                       : off("coeff_abs_level_minus1_cat0to4") + cat.at(element)[cat_];
    const std::string base = element + "_" + kind;
    return cat_ == 5 ? off(base + "_cat5") : off(base + "_cat0to4") + cat.at(element)[cat_];
  }
};

// One traced bin: 0..459 a context, -1 bypass, -2 terminate.
struct bin {
  int ctx;
  int value;
  const char* what;
};

class writer {
 public:
  // Slice data of an I slice (intra 1) or of cabac_init_idc idc, at SliceQPY qp.
  writer(int intra, int idc, int qp) : buf_(1 << 22) {
    h264enc_bits_init(&s_, buf_.data(), buf_.size());
    h264enc_cabac_start(&s_, intra, idc, qp);
  }
  void decision(int ctx, int b, const char* what) {
    h264enc_cabac_encode_decision(&s_, ctx, b);
    trace.push_back({ctx, b, what});
  }
  void bypass(int b, const char* what) {
    h264enc_cabac_encode_bypass(&s_, 1, static_cast<uint32_t>(b));
    trace.push_back({-1, b, what});
  }
  void terminate(int b, const char* what) {
    if (b)
      h264enc_cabac_encode_terminate(&s_, 1);
    else
      h264enc_cabac_encode_end_of_slice(&s_, 0);
    trace.push_back({-2, b, what});
  }
  // pcm_alignment_zero_bits and the samples after a terminate bin of 1; the
  // engine has restarted.
  void pcm(const uint8_t* samples, int n) {
    h264enc_bits_align(&s_, 0);
    for (int i = 0; i < n; i++) h264enc_bits_put(&s_, 8, samples[i]);
  }
  // end_of_slice_flag 0 between macroblocks.
  void more() { terminate(0, "end_of_slice_flag"); }
  // end_of_slice_flag 1 and the trailing bits; the RBSP bytes, ending as
  // the flush of 9.3.4.5 ends them: its last written bit is the
  // rbsp_stop_one_bit. (The engine writes that bit's computed value and
  // seven zeros before a stop bit of its own; the decoder never reads them.)
  std::vector<uint8_t> finish() {
    h264enc_cabac_encode_end_of_slice(&s_, 1);
    trace.push_back({-2, 1, "end_of_slice_flag"});
    h264enc_bits_finish(&s_);
    std::vector<uint8_t> out(buf_.data(), s_.cur);
    size_t stop = out.size() * 8;
    auto bit = [&](size_t i) { return (out[i / 8] >> (7 - i % 8)) & 1; };
    while (stop && !bit(stop - 1)) stop--;
    stop--;  // the engine's stop bit; the standard's lies 8 bits before it
    const size_t bits = stop - 7;
    std::vector<uint8_t> std_out((bits + 7) / 8, 0);
    for (size_t i = 0; i + 1 < bits; i++)
      if (bit(i)) std_out[i / 8] |= static_cast<uint8_t>(0x80 >> (i % 8));
    std_out[(bits - 1) / 8] |= static_cast<uint8_t>(0x80 >> ((bits - 1) % 8));
    return std_out;
  }

  // ---------------------------------------------------------- binarisations
  // Unary (9.3.2.2) of v with at most cmax bins (truncated when cmax >= 0):
  // bin i has ctx(i).
  template <typename Ctx>
  void unary(uint32_t v, int cmax, Ctx ctx, const char* what) {
    for (uint32_t i = 0; i < v; i++) decision(ctx(static_cast<int>(i)), 1, what);
    if (cmax < 0 || static_cast<int>(v) < cmax) decision(ctx(static_cast<int>(v)), 0, what);
  }
  // k-th order Exp-Golomb suffix in bypass bins (9.3.2.3).
  void exp_golomb(uint32_t v, int k, const char* what) {
    while (v >= (1u << k)) {
      bypass(1, what);
      v -= 1u << k;
      k++;
    }
    bypass(0, what);
    while (k--) bypass((v >> k) & 1, what);
  }
  // UEGk of 9.3.2.3: TU prefix of min(|v|, ucoff) with ctx(i), suffix, sign.
  template <typename Ctx>
  void ueg(int32_t v, int k, int ucoff, bool sign, Ctx ctx, const char* what) {
    const uint32_t a = static_cast<uint32_t>(v < 0 ? -static_cast<int64_t>(v) : v);
    unary(a < static_cast<uint32_t>(ucoff) ? a : ucoff, ucoff, ctx, what);
    if (a >= static_cast<uint32_t>(ucoff)) exp_golomb(a - ucoff, k, what);
    if (sign && a) bypass(v < 0, "sign");
  }

  std::vector<bin> trace;

 private:
  std::vector<uint8_t> buf_;
  h264_entropy_state s_;
};

// residual_block_cabac of ctxBlockCat cat (7.3.5.3.3): levels in coding
// order (coeffLevel[0..n-1] of the block's levelListIdx). cbf_inc is the
// coded_block_flag ctxIdxInc (9.3.3.1.1.9), or -1 for a block without the
// flag (8x8 luma). Returns the coded_block_flag.
inline int write_block(writer& w, const tables& t, int cat, bool field, const int32_t* level, int n,
                       int cbf_inc) {
  int last = -1;
  for (int i = 0; i < n; i++)
    if (level[i]) last = i;
  if (cbf_inc >= 0)
    w.decision(t.block("coded_block_flag", cat, field) + cbf_inc, last >= 0, "coded_block_flag");
  if (last < 0) return 0;
  const int sig = t.block("significant_coeff_flag", cat, field);
  const int lst = t.block("last_significant_coeff_flag", cat, field);
  for (int i = 0; i < n - 1; i++) {
    // 9.3.3.1.3: levelListIdx, chroma DC (4:2:0, NumC8x8 1) min(i, 2), 8x8
    // from Table 9-43.
    const int si = cat == 5 ? t.sig8x8[field][i] : cat == 3 ? (i < 2 ? i : 2) : i;
    const int li = cat == 5 ? t.last8x8[i] : cat == 3 ? (i < 2 ? i : 2) : i;
    w.decision(sig + si, level[i] != 0, "significant_coeff_flag");
    if (level[i]) {
      w.decision(lst + li, i == last, "last_significant_coeff_flag");
      if (i == last) break;
    }
  }
  const int abs = t.block("coeff_abs_level_minus1", cat, field);
  int gt1 = 0, eq1 = 0;
  for (int i = last; i >= 0; i--) {
    if (!level[i]) continue;
    const int64_t a = level[i] < 0 ? -static_cast<int64_t>(level[i]) : level[i];
    const uint32_t m1 = static_cast<uint32_t>(a - 1);
    // 9.3.3.1.3: bin 0 by the levels so far, the other prefix bins by gt1.
    const int first = gt1 != 0 ? 0 : (1 + eq1 < 4 ? 1 + eq1 : 4);
    const int rest = 5 + (gt1 < 4 - (cat == 3) ? gt1 : 4 - (cat == 3));
    w.unary(
        m1 < 14 ? m1 : 14, 14, [&](int b) { return abs + (b == 0 ? first : rest); },
        "coeff_abs_level_minus1");
    if (m1 >= 14) w.exp_golomb(m1 - 14, 0, "coeff_abs_level_minus1 suffix");
    w.bypass(level[i] < 0, "coeff_sign_flag");
    if (m1 == 0)
      eq1++;
    else
      gt1++;
  }
  return 1;
}

}  // namespace cabac_oracle
