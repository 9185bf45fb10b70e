// CABAC arithmetic decoding engine (clause 9.3.3.2) on an h264_entropy_state.
//
// Instead of a 9-bit codIOffset fed one bit per renormalisation, the engine
// keeps a 64-bit window `low` of bits taken from the bit reader and a signed
// count c (`cabac_count`) of window bits below the offset: codIOffset is
// low >> c, renormalising by k bits is c -= k, and the window takes 32 bits
// at a time from the reader once c runs short. c may be negative (down to -6
// after a decision, -9 after a start): the offset then still lacks -c bits.
#pragma once

#include "codec/core/bits.h"
#include "codec/core/cabac_init.h"
#include "codec/core/cabac_tables.h"

// The engine's registers: codIRange, the window and its count. A hot loop
// holds them in a local (h264dec_cabac_load .. h264dec_cabac_save) so that
// they stay in machine registers; through the state record every bin would
// store them again, as its context byte store may alias them.
struct h264dec_cabac_regs {
  uint64_t low;
  uint32_t range;
  int32_t count;
};

inline h264dec_cabac_regs h264dec_cabac_load(const h264_entropy_state* s) {
  return {s->low, s->range, s->cabac_count};
}
inline void h264dec_cabac_save(h264_entropy_state* s, const h264dec_cabac_regs& r) {
  s->low = r.low;
  s->range = r.range;
  s->cabac_count = r.count;
}

// Takes 32 more bits into the window from the reader of s. Only the first
// refill after a start can find the offset at or above range: its nine bits
// were 510 or 511, which no valid stream holds. The offset is then held at
// range - 1 so that every later bin stays within its width and the window
// within its bound.
[[gnu::always_inline]] inline void h264dec_cabac_refill(h264_entropy_state* s,
                                                        h264dec_cabac_regs& r) {
  r.low = (r.low << 32) + h264dec_bits_get(s, 32);
  r.count += 32;
  if (__builtin_expect((r.low >> r.count) >= r.range, 0)) {
    const uint64_t below = r.low & ((uint64_t{1} << r.count) - 1);
    r.low = (static_cast<uint64_t>(r.range - 1) << r.count) | below;
  }
}

// Starts the engine for a slice whose header the reader of s has just read:
// contexts for (intra, cabac_init_idc, qp) as h264_cabac_init_contexts takes
// them, the reader aligned (cabac_alignment_one_bit is not checked), range 510.
// The first decision takes its nine offset bits from the reader.
inline void h264dec_cabac_start(h264_entropy_state* s, int intra, int cabac_init_idc, int qp) {
  h264_cabac_init_contexts(s, intra, cabac_init_idc, qp);
  h264dec_bits_align(s);
  s->range = 510;
  s->low = 0;
  s->cabac_count = -9;
  s->outstanding = 0;
}

// One context-coded bin of ctxIdx (0..459) on the registers r; contexts and
// reader in s.
[[gnu::always_inline]] inline int h264dec_cabac_decision(h264_entropy_state* s,
                                                         h264dec_cabac_regs& r, int ctx_idx) {
  if (r.count < 0) h264dec_cabac_refill(s, r);
  const unsigned st = s->contexts[ctx_idx];
  const uint32_t lps = h264_cabac_range_lps[st][(r.range >> 6) & 3];
  const uint32_t mps = r.range - lps;
  const uint32_t offset = static_cast<uint32_t>(r.low >> r.count);
  if (mps > offset) {
    s->contexts[ctx_idx] = h264_cabac_next_mps[st];
    const int shift = mps < 256;
    r.range = mps << shift;
    r.count -= shift;
    return static_cast<int>(st & 1);
  }
  r.low -= static_cast<uint64_t>(mps) << r.count;
  s->contexts[ctx_idx] = h264_cabac_next_lps[st];
  const int shift = h264_cabac_renorm_shift[lps];
  r.range = lps << shift;
  r.count -= shift;
  return static_cast<int>(1 - (st & 1));
}

// n bypass bins (1 <= n <= 16) on the registers r as an n-bit number, first
// bin most significant. The window holds (codIOffset << n) + the n bins, so
// the number is a quotient by codIRange; one bin needs only a compare.
[[gnu::always_inline]] inline uint32_t h264dec_cabac_bypass(h264_entropy_state* s,
                                                            h264dec_cabac_regs& r, int n) {
  if (r.count < n) h264dec_cabac_refill(s, r);
  r.count -= n;
  const uint32_t v = static_cast<uint32_t>(r.low >> r.count);
  if (n == 1) {
    const uint32_t bin = v >= r.range;
    r.low -= static_cast<uint64_t>(r.range & (0u - bin)) << r.count;
    return bin;
  }
  const uint32_t q = v / r.range;
  r.low -= static_cast<uint64_t>(q * r.range) << r.count;
  return q;
}

// The same on the registers in s.
inline int h264dec_cabac_decode_decision(h264_entropy_state* s, int ctx_idx) {
  h264dec_cabac_regs r = h264dec_cabac_load(s);
  const int bin = h264dec_cabac_decision(s, r, ctx_idx);
  h264dec_cabac_save(s, r);
  return bin;
}
inline uint32_t h264dec_cabac_decode_bypass(h264_entropy_state* s, int n) {
  h264dec_cabac_regs r = h264dec_cabac_load(s);
  const uint32_t v = h264dec_cabac_bypass(s, r, n);
  h264dec_cabac_save(s, r);
  return v;
}

// A terminate bin (end_of_slice_flag, the I_PCM bin of mb_type). A 1 hands
// the window's unused bits back to the reader, which then stands right after
// the offset's last bit (clause 9.3.1.2 restarts from there), and restarts
// the engine. With the data already used up it answers 1 and changes nothing.
inline int h264dec_cabac_decode_terminate(h264_entropy_state* s) {
  if (s->cabac_count < 0) {
    if (h264dec_bits_more_rbsp_data(s) < 0) return 1;
    h264dec_cabac_regs r = h264dec_cabac_load(s);
    h264dec_cabac_refill(s, r);
    h264dec_cabac_save(s, r);
  }
  const uint32_t offset = static_cast<uint32_t>(s->low >> s->cabac_count);
  const uint32_t range2 = s->range - 2;
  if (offset >= range2) {
    h264dec_bits_unread(s, s->cabac_count);
    s->range = 510;
    s->low = 0;
    s->cabac_count = -9;
    return 1;
  }
  if (range2 >= 256) {
    s->range = range2;
  } else {
    s->range = range2 << 1;
    s->cabac_count -= 1;
  }
  return 0;
}

// Data-left test after an end_of_slice_flag of 0, counting the offset's nine
// bits and the window's unused bits as unread: 1 when another macroblock
// follows, 0 or -1 when the slice data ends.
inline int h264dec_cabac_more_data(const h264_entropy_state* s) {
  return h264_bits_detail::more_data(
      s, 8 * h264_bits_detail::bytes_left(s) + s->count + s->cabac_count + 9);
}
