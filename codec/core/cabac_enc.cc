#include "codec/core/cabac_enc.h"

#include <cassert>

namespace {

// Writes the low n bits of v (n < 64) in at most two writer calls.
inline void put_wide(h264_entropy_state* s, int n, uint64_t v) {
  v &= (uint64_t{1} << n) - 1;
  if (n > 32) {
    h264enc_bits_put(s, n - 32, static_cast<uint32_t>(v >> 32));
    n = 32;
  }
  h264enc_bits_put(s, n, static_cast<uint32_t>(v & ((uint64_t{1} << n) - 1)));
}

// Writes the outstanding pattern with the carry bit above the k pending bits,
// which is cleared.
inline void resolve_outstanding(h264_entropy_state* s) {
  const int carry_pos = 9 + s->cabac_count;
  const uint32_t carry = static_cast<uint32_t>(s->low >> carry_pos) & 1;
  s->low &= ~(uint64_t{1} << carry_pos);
  h264enc_cabac_put_outstanding(s, s->outstanding, carry);
  s->outstanding = 0;
}

// Without an outstanding pattern nothing lies in front of the pending bits
// that a carry could reach: the interval bound keeps the carry bit clear.
void assert_no_carry(const h264_entropy_state* s) {
  assert(s->outstanding || !((s->low >> (9 + s->cabac_count)) & 1));
  (void)s;
}

}  // namespace

void h264enc_cabac_put_outstanding(h264_entropy_state* s, uint32_t n, uint32_t b) {
  if (n < 32) {
    // b, then n copies of 1 - b, in one write of n + 1 bits.
    const uint32_t ones = (1u << n) - 1;
    h264enc_bits_put(s, static_cast<int>(n) + 1, b ? ones + 1 : ones);
    return;
  }
  h264enc_bits_put(s, 1, b);
  const uint32_t fill = b ? 0 : 0xFFFFFFFFu;
  for (uint32_t i = n / 32; i; --i) h264enc_bits_put(s, 32, fill);
  const int rest = static_cast<int>(n % 32);
  h264enc_bits_put(s, rest, rest ? fill >> (32 - rest) : 0);
}

void h264enc_cabac_renorm_output(h264_entropy_state* s) {
  const int k = s->cabac_count;
  assert_no_carry(s);
  const uint32_t recent = static_cast<uint32_t>(s->low >> 9) & 0xFFFF;
  if (recent != 0xFFFF) {
    // A zero among the 16 most recent pending bits stops every later carry,
    // so the older ones are final.
    if (s->outstanding) resolve_outstanding(s);
    h264enc_bits_put(s, k - 16, static_cast<uint32_t>(s->low >> 25));
    s->low &= (uint64_t{1} << 25) - 1;
    s->cabac_count = 16;
    return;
  }
  // Length of the run of ones from bit 9 upwards (at least 16).
  const uint64_t above = ~(s->low >> 9);
  const int e = above ? __builtin_ctzll(above) : 64;
  if (e >= k) {
    // Only an existing pattern grows this way, and no carry has reached it.
    assert(s->outstanding && !((s->low >> (9 + k)) & 1));
    s->outstanding += static_cast<uint32_t>(k);
  } else {
    if (s->outstanding) resolve_outstanding(s);
    // The bits above the zero that ends the run are final; that zero and the
    // run become the new outstanding pattern.
    const int n = k - e - 1;
    h264enc_bits_put(s, n, static_cast<uint32_t>(s->low >> (10 + e)) & ((1u << n) - 1));
    s->outstanding = static_cast<uint32_t>(e);
  }
  s->low &= 0x1FF;
  s->cabac_count = 0;
}

void h264enc_cabac_flush(h264_entropy_state* s) {
  assert_no_carry(s);
  if (s->outstanding) resolve_outstanding(s);
  put_wide(s, s->cabac_count + 9, s->low);
  s->low = 0;
  s->cabac_count = 0;
}

void h264enc_cabac_flush_pcm(h264_entropy_state* s) {
  assert_no_carry(s);
  if (s->outstanding) resolve_outstanding(s);
  // Positions 8 + k down to 7, the last forced to 1.
  put_wide(s, s->cabac_count + 2, (s->low >> 7) | 1);
  s->low = 0;
  s->cabac_count = 0;
  s->outstanding = 0;
  s->range = 510;
}
