// A plain CABAC syntax writer for the parser tests: one engine call per bin
// on the codec's encoding engine, the binarisations of 9.3.2 written out,
// ctxIdxOffset of every syntax element read from the shared
// cabac_ctx_offsets.txt, residual blocks through the shared residual oracle
// (tests/support/cabac_oracle.h). The increments of 9.3.3.1 are the
// caller's.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "codec/core/bits.h"
#include "codec/core/cabac_enc.h"
#include "tests/support/cabac_oracle.h"
#include "tests/support/table_files.h"

namespace cabac_test {

// ctxIdxOffset by syntax element name ("off" records of Table 9-34).
struct element_offsets {
  bool ok = false;
  std::map<std::string, int> off;
  int operator()(const std::string& element) const { return off.at(element); }
};

inline const element_offsets& offsets() {
  static const element_offsets o = [] {
    element_offsets e;
    std::vector<std::vector<std::string>> rows;
    if (!vela_test::load_table_words("cabac_ctx_offsets.txt", &rows)) return e;
    for (const auto& r : rows)
      if (r[0] == "off") e.off[r.at(1)] = std::stoi(r.at(3));
    e.ok = cabac_oracle::ctx_offsets().ok;
    return e;
  }();
  return o;
}

class writer {
 public:
  // Slice data of an I slice (intra 1) or of cabac_init_idc idc, at SliceQPY qp.
  writer(int intra, int idc, int qp) : buf_(1 << 22) {
    h264enc_bits_init(&s_, buf_.data(), buf_.size());
    h264enc_cabac_start(&s_, intra, idc, qp);
  }
  h264_entropy_state* state() { return &s_; }

  void decision(int ctx, int b) { h264enc_cabac_encode_decision(&s_, ctx, b); }
  void bypass(int b) { h264enc_cabac_encode_bypass(&s_, 1, static_cast<uint32_t>(b)); }
  // The terminate bin of mb_type (1: I_PCM follows, the engine flushes).
  void terminate(int b) {
    if (b)
      h264enc_cabac_encode_terminate(&s_, 1);
    else
      h264enc_cabac_encode_end_of_slice(&s_, 0);
  }
  // pcm_alignment_zero_bits and the samples after a terminate bin of 1.
  void pcm(const uint8_t* samples, int n) {
    h264enc_bits_align(&s_, 0);
    for (int i = 0; i < n; i++) h264enc_bits_put(&s_, 8, samples[i]);
  }
  // end_of_slice_flag 0 between macroblocks.
  void more() { terminate(0); }
  // end_of_slice_flag 1 and the trailing bits; the RBSP bytes, ending as
  // the flush of 9.3.4.5 ends them: its last written bit is the
  // rbsp_stop_one_bit. (The engine writes that bit's computed value and
  // seven zeros before a stop bit of its own; no decoder reads them.)
  std::vector<uint8_t> finish() {
    h264enc_cabac_encode_end_of_slice(&s_, 1);
    h264enc_bits_finish(&s_);
    std::vector<uint8_t> out(buf_.data(), s_.cur);
    auto bit = [&](size_t i) { return (out[i / 8] >> (7 - i % 8)) & 1; };
    size_t stop = out.size() * 8;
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
  // Unary (9.3.2.2) of v, truncated at cmax when cmax >= 0; bin i has
  // context ctx(i).
  template <typename Ctx>
  void unary(uint32_t v, int cmax, Ctx ctx) {
    for (uint32_t i = 0; i < v; i++) decision(ctx(static_cast<int>(i)), 1);
    if (cmax < 0 || static_cast<int>(v) < cmax) decision(ctx(static_cast<int>(v)), 0);
  }
  // k-th order Exp-Golomb suffix in bypass bins (9.3.2.3).
  void exp_golomb(uint32_t v, int k) {
    while (v >= (1u << k)) {
      bypass(1);
      v -= 1u << k;
      k++;
    }
    bypass(0);
    while (k--) bypass((v >> k) & 1);
  }
  // UEGk (9.3.2.3): TU prefix of min(|v|, ucoff) with ctx(i), suffix, sign.
  template <typename Ctx>
  void ueg(int32_t v, int k, int ucoff, bool sign, Ctx ctx) {
    const uint32_t a = static_cast<uint32_t>(v < 0 ? -static_cast<int64_t>(v) : v);
    unary(a < static_cast<uint32_t>(ucoff) ? a : ucoff, ucoff, ctx);
    if (a >= static_cast<uint32_t>(ucoff)) exp_golomb(a - ucoff, k);
    if (sign && a) bypass(v < 0);
  }

  // residual_block_cabac of ctxBlockCat cat: coded_block_flag with
  // ctxIdxInc cbf_inc (cbf_inc -1: none, 8x8 luma), then the block when a
  // level is not 0. Returns the coded_block_flag.
  int block(int cat, bool field, const int32_t* level, int n, int cbf_inc) {
    std::vector<int> l(level, level + n);
    bool any = false;
    for (int v : l) any |= v != 0;
    if (cbf_inc >= 0) decision(cabac_oracle::ctx_offsets().coded_block_flag[cat] + cbf_inc, any);
    if (any) cabac_oracle::write_block(&s_, cat, field, l.data());
    return any;
  }

 private:
  std::vector<uint8_t> buf_;
  h264_entropy_state s_;
};

}  // namespace cabac_test
