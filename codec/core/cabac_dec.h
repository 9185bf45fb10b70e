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

// Takes 32 more bits into the window. Only the first refill after a start
// can find the offset at or above range: its nine bits were 510 or 511, which
// no valid stream holds. The offset is then held at range - 1 so that every
// later bin stays within its width and the window within its bound.
inline void h264dec_cabac_refill(h264_entropy_state* s) {
  s->low = (s->low << 32) + h264dec_bits_get(s, 32);
  s->cabac_count += 32;
  if (__builtin_expect((s->low >> s->cabac_count) >= s->range, 0)) {
    const uint64_t below = s->low & ((uint64_t{1} << s->cabac_count) - 1);
    s->low = (static_cast<uint64_t>(s->range - 1) << s->cabac_count) | below;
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

// One context-coded bin of ctxIdx (0..459).
inline int h264dec_cabac_decode_decision(h264_entropy_state* s, int ctx_idx) {
  if (s->cabac_count < 0) h264dec_cabac_refill(s);
  const unsigned st = s->contexts[ctx_idx];
  const uint32_t lps = h264_cabac_range_lps[st][(s->range >> 6) & 3];
  const uint32_t mps = s->range - lps;
  const uint32_t offset = static_cast<uint32_t>(s->low >> s->cabac_count);
  if (mps > offset) {
    s->contexts[ctx_idx] = h264_cabac_next_mps[st];
    const int shift = mps < 256;
    s->range = mps << shift;
    s->cabac_count -= shift;
    return static_cast<int>(st & 1);
  }
  s->low -= static_cast<uint64_t>(mps) << s->cabac_count;
  s->contexts[ctx_idx] = h264_cabac_next_lps[st];
  const int shift = h264_cabac_renorm_shift[lps];
  s->range = lps << shift;
  s->cabac_count -= shift;
  return static_cast<int>(1 - (st & 1));
}

// n bypass bins (1 <= n <= 16) as an n-bit number, first bin most significant.
inline uint32_t h264dec_cabac_decode_bypass(h264_entropy_state* s, int n) {
  if (s->cabac_count < n) h264dec_cabac_refill(s);
  s->cabac_count -= n;
  const uint32_t v = static_cast<uint32_t>(s->low >> s->cabac_count);
  const uint32_t q = v / s->range;
  s->low -= static_cast<uint64_t>(q * s->range) << s->cabac_count;
  return q;
}

// A terminate bin (end_of_slice_flag, the I_PCM bin of mb_type). A 1 hands
// the window's unused bits back to the reader, which then stands right after
// the offset's last bit (clause 9.3.1.2 restarts from there), and restarts
// the engine. With the data already used up it answers 1 and changes nothing.
inline int h264dec_cabac_decode_terminate(h264_entropy_state* s) {
  if (s->cabac_count < 0) {
    if (h264dec_bits_more_rbsp_data(s) < 0) return 1;
    h264dec_cabac_refill(s);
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
