// CABAC arithmetic encoding engine (clause 9.3.4) on an h264_entropy_state.
//
// The low register L (`low`) grows in 64 bits instead of emitting a bit per
// renormalisation. From the top, L holds a carry bit at position 9 + k, the k
// pending output bits (8 + k down to 9) and the nine bits arithmetic still
// changes; k is `cabac_count` (0..47). When `outstanding` (out) is non-zero,
// a 0 followed by out ones waits in front of the pending bits, which a carry
// turns into a 1 and out zeros. Settled bits go to the bit writer of the same
// state in batches.
#pragma once

#include "codec/core/bits.h"
#include "codec/core/cabac_init.h"
#include "codec/core/cabac_tables.h"

// Writes bit b, then n copies of 1 - b.
void h264enc_cabac_put_outstanding(h264_entropy_state* s, uint32_t n, uint32_t b);
// Hands the bits that no carry can change any more to the bit writer; called
// when k > 40 (or k + n > 47 before n bypass bins).
void h264enc_cabac_renorm_output(h264_entropy_state* s);
// End-of-slice flush after an end_of_slice_flag of 1: every bit of L goes
// out, the standard's final bit with its computed value and seven zeros
// behind it; h264enc_bits_finish then writes the rbsp_stop_one_bit.
void h264enc_cabac_flush(h264_entropy_state* s);
// The flush of clause 9.3.4.5 before I_PCM samples, then the engine restarts.
void h264enc_cabac_flush_pcm(h264_entropy_state* s);

// Starts the engine for a slice: contexts for (intra, cabac_init_idc, qp) as
// h264_cabac_init_contexts takes them, then the engine registers. The caller
// has padded the writer to a byte boundary (cabac_alignment_one_bit).
inline void h264enc_cabac_start(h264_entropy_state* s, int intra, int cabac_init_idc, int qp) {
  h264_cabac_init_contexts(s, intra, cabac_init_idc, qp);
  s->low = 0;
  s->cabac_count = 0;
  s->range = 510;
  s->outstanding = 0;
}

// One context-coded bin of ctxIdx (0..459); bin is 0 or 1.
inline void h264enc_cabac_encode_decision(h264_entropy_state* s, int ctx_idx, int bin) {
  if (s->cabac_count > 40) h264enc_cabac_renorm_output(s);
  const unsigned st = s->contexts[ctx_idx];
  const uint32_t lps = h264_cabac_range_lps[st][(s->range >> 6) & 3];
  const uint32_t mps = s->range - lps;
  int shift;
  if (static_cast<unsigned>(bin) != (st & 1)) {
    s->contexts[ctx_idx] = h264_cabac_next_lps[st];
    shift = h264_cabac_renorm_shift[lps];
    s->low += mps;
    s->range = lps << shift;
  } else {
    s->contexts[ctx_idx] = h264_cabac_next_mps[st];
    shift = mps < 256;
    s->range = mps << shift;
  }
  s->cabac_count += shift;
  s->low <<= shift;
}

// n bypass bins (1 <= n <= 16): the bits of value, most significant first.
inline void h264enc_cabac_encode_bypass(h264_entropy_state* s, int n, uint32_t value) {
  if (s->cabac_count + n > 47) h264enc_cabac_renorm_output(s);
  s->low = (s->low << n) + static_cast<uint64_t>(value) * s->range;
  s->cabac_count += n;
}

// The terminate bin of mb_type; a 1 announces I_PCM: the engine flushes and
// restarts, and the caller pads the writer with zero bits to a byte boundary
// before the samples.
inline void h264enc_cabac_encode_terminate(h264_entropy_state* s, int bin) {
  if (s->cabac_count > 40) h264enc_cabac_renorm_output(s);
  s->range -= 2;
  if (!bin) {
    if (s->range < 256) {
      s->range <<= 1;
      s->cabac_count += 1;
      s->low <<= 1;
    }
    return;
  }
  s->low += s->range;
  s->cabac_count += 7;
  s->low <<= 7;
  h264enc_cabac_flush_pcm(s);
}

// end_of_slice_flag: a 0 is a terminate bin of 0; a 1 ends the slice data
// with the end-of-slice flush. After a 1 the caller finishes the writer
// (h264enc_bits_finish).
inline void h264enc_cabac_encode_end_of_slice(h264_entropy_state* s, int last) {
  if (!last) {
    h264enc_cabac_encode_terminate(s, 0);
    return;
  }
  if (s->cabac_count > 40) h264enc_cabac_renorm_output(s);
  s->low += s->range - 2;
  s->cabac_count += 7;
  s->low <<= 7;
  h264enc_cabac_flush(s);
}
