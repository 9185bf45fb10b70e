// The codec's entropy state: a big-endian bit reader with a 64-bit cache, a
// bit writer with a 64-bit accumulator, Exp-Golomb ue(v)/se(v) on both sides,
// and the fields the CABAC engines (cabac_dec.h, cabac_enc.h) run on.
//
// A slice keeps its state in an h264_entropy_state record between macroblock
// loops and header parses; code that runs a loop copies the record into a
// local, works on the local through these inline operations and copies it
// back. None of the operations fails: the reader's end of data shows only as
// zero bits and through the data-left test; the writer never stores at or
// past end, and a store that does not fit sets write_overflow instead, which
// its caller tests after a macroblock or a header.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>

inline constexpr int kH264NumContexts = 460;

struct h264_entropy_state {
  // Reader: the RBSP bytes [start, end); cur is the next 32-bit word to load
  // and runs on past end once the data is used up (the reader never touches
  // memory at or beyond end). Writer: the output buffer [start, end); cur is
  // where the next 32-bit word is stored. The reader never writes through
  // these pointers.
  uint8_t* start;
  uint8_t* end;
  uint8_t* cur;
  // CAVLC mb_skip_run: remaining (reader, -1 when a new one must be read) or
  // pending (writer).
  int32_t skip_run;
  // Reader: unread bits are the low `count` bits, next bit at count - 1; the
  // bits above were read and stay there (0 <= count <= 63).
  // Writer: pending bits are the low `count` bits, oldest first (0..64).
  uint64_t cache;
  int32_t count;
  // CABAC codIRange (256..510 between operations).
  uint32_t range;
  // Decoder: the offset window (codIOffset is low >> cabac_count).
  // Encoder: the low register with the bits it still holds.
  uint64_t low;
  // Decoder: window bits below the offset (-9..47). Encoder: renormalisation
  // shifts held in low (0..47).
  int32_t cabac_count;
  // Encoder: the outstanding-bit count; unused by the decoder.
  uint32_t outstanding;
  // Writer: set by a store that did not fit before end (nothing is stored
  // then) and kept until the next init; everything written after it is lost.
  uint32_t write_overflow;
  // One state byte per ctxIdx: 2 * pStateIdx + valMPS.
  uint8_t contexts[kH264NumContexts];
};

// (p << 4) | (7 - p) for x in 1..255, p the position of the highest set bit;
// entry 0 is 8. The low nibble counts the leading zeros of x as a byte.
extern const std::array<uint8_t, 256> h264_lead_zero_table;
// floor(log2 i) for i in 1..16383; entry 0 is 0.
extern const std::array<uint8_t, 16384> h264_log2_table;

namespace h264_bits_detail {
inline intptr_t bytes_left(const h264_entropy_state* s) {
  // cur may stand beyond end, so compare addresses, not pointers.
  return static_cast<intptr_t>(reinterpret_cast<uintptr_t>(s->end) -
                               reinterpret_cast<uintptr_t>(s->cur));
}
inline void advance(uint8_t*& p, uintptr_t n) {
  p = reinterpret_cast<uint8_t*>(reinterpret_cast<uintptr_t>(p) + n);
}
inline uint32_t load_be32(const uint8_t* p) {
  uint32_t w;
  std::memcpy(&w, p, 4);
  return __builtin_bswap32(w);
}
inline void store_be32(uint8_t* p, uint32_t w) {
  w = __builtin_bswap32(w);
  std::memcpy(p, &w, 4);
}
// Data-left answer for r unconsumed bits, shared by the bit reader and the
// CABAC decoder (which counts its window too).
inline int more_data(const h264_entropy_state* s, intptr_t r) {
  if (r > 8) return 1;
  if (r <= 0) return -1;
  // The last r bits of the last byte remain; the next one is the stop bit
  // exactly when nothing below it is set.
  const unsigned below = ((1u << r) - 1) >> 1;
  return (s->end[-1] & below) != 0 ? 1 : 0;
}
}  // namespace h264_bits_detail

// ------------------------------------------------------------------ reader

// Sets s up to read the size bytes at data: cache and count empty, skip run
// -1. The data is borrowed; it must stay valid while s reads it. Nothing past
// data + size is ever read.
inline void h264dec_bits_init(h264_entropy_state* s, const uint8_t* data, size_t size) {
  s->start = const_cast<uint8_t*>(data);
  s->end = s->start + size;
  s->cur = s->start;
  s->skip_run = -1;
  s->cache = 0;
  s->count = 0;
  s->write_overflow = 0;
}

// Loads the next big-endian word into the low 32 bits of the cache. Bytes at
// or beyond end read as zero; cur advances by 4 regardless.
inline void h264dec_bits_refill(h264_entropy_state* s) {
  const intptr_t left = h264_bits_detail::bytes_left(s);
  uint32_t w;
  if (left >= 4) {
    w = h264_bits_detail::load_be32(s->cur);
  } else {
    w = 0;
    for (intptr_t i = 0; i < left; ++i) w |= uint32_t{s->cur[i]} << (24 - 8 * i);
  }
  s->cache = (s->cache << 32) | w;
  h264_bits_detail::advance(s->cur, 4);
  s->count += 32;
}

// The next n bits (0 <= n <= 32), first bit most significant.
inline uint32_t h264dec_bits_get(h264_entropy_state* s, int n) {
  if (s->count < n) h264dec_bits_refill(s);
  s->count -= n;
  return static_cast<uint32_t>((s->cache >> s->count) & ((uint64_t{1} << n) - 1));
}

// Gives back the last n bits read; n never exceeds the bits of the last read.
inline void h264dec_bits_unread(h264_entropy_state* s, int n) {
  s->count += n;
}

// Skips to the next byte boundary; the skipped bits are not checked.
inline void h264dec_bits_align(h264_entropy_state* s) {
  s->count &= ~7;
}

// more_rbsp_data(): 1 while syntax follows, 0 when the next bit is the
// rbsp_stop_one_bit of the last byte, -1 once the data is used up or overrun.
inline int h264dec_bits_more_rbsp_data(const h264_entropy_state* s) {
  return h264_bits_detail::more_data(s, 8 * h264_bits_detail::bytes_left(s) + s->count);
}

// ue(v) codeNum. Codes of up to 23 leading zeros are read (up to 2^24 - 2);
// 24 zero bits read as 0 and are consumed. One 24-bit peek resolves every
// code of up to 11 leading zeros; longer ones read their suffix after it.
inline uint32_t h264dec_bits_get_ue(h264_entropy_state* s) {
  const uint32_t v = h264dec_bits_get(s, 24);
  if (__builtin_expect(v == 0, 0)) return 0;
  const int lz = __builtin_clz(v) - 8;  // 0..23
  if (lz < 12) {
    h264dec_bits_unread(s, 23 - 2 * lz);
    return (v >> (23 - 2 * lz)) - 1;
  }
  h264dec_bits_unread(s, 23 - lz);
  return (1u << lz) + h264dec_bits_get(s, lz) - 1;
}

// se(v): codeNum k maps to (k + 1) / 2 for odd k, -(k / 2) for even k.
inline int32_t h264dec_bits_get_se(h264_entropy_state* s) {
  const uint32_t k = h264dec_bits_get_ue(s);
  const int32_t neg = static_cast<int32_t>(k & 1) - 1;  // -1 for even k
  return (static_cast<int32_t>((k + 1) >> 1) ^ neg) - neg;
}

// ------------------------------------------------------------------ writer

// Sets s up to write into the size bytes at buf; nothing is stored outside
// them.
inline void h264enc_bits_init(h264_entropy_state* s, uint8_t* buf, size_t size) {
  s->start = buf;
  s->end = buf + size;
  s->cur = buf;
  s->skip_run = 0;
  s->cache = 0;
  s->count = 0;
  s->write_overflow = 0;
}

// Stores the oldest 32 pending bits at cur, or, when fewer than 4 bytes are
// left before end, drops them and sets write_overflow (cur stays).
inline void h264enc_bits_flush_word(h264_entropy_state* s) {
  s->count -= 32;
  if (__builtin_expect(s->end - s->cur < 4, 0)) {
    s->write_overflow = 1;
    return;
  }
  h264_bits_detail::store_be32(s->cur, static_cast<uint32_t>(s->cache >> s->count));
  s->cur += 4;
}

// Appends the low n bits of value (0 <= n <= 32). value carries no bits above
// bit n - 1; nothing masks it.
inline void h264enc_bits_put(h264_entropy_state* s, int n, uint32_t value) {
  if (s->count + n > 64) h264enc_bits_flush_word(s);
  s->cache = (s->cache << n) | value;
  s->count += n;
}

// ue(v) for every codeNum 0..2^32 - 2.
inline void h264enc_bits_put_ue(h264_entropy_state* s, uint32_t v) {
  if (v == 0) {
    h264enc_bits_put(s, 1, 1);
  } else if (v <= 2) {
    h264enc_bits_put(s, 3, v + 1);
  } else if (v < 16383) {
    const int lz = h264_log2_table[v + 1];
    h264enc_bits_put(s, 2 * lz + 1, v + 1);
  } else {
    // 14..31 leading zeros: the zeros, then the value bits.
    const int lz = 31 - __builtin_clz(v + 1);
    h264enc_bits_put(s, lz, 0);
    h264enc_bits_put(s, lz + 1, v + 1);
  }
}

// se(v) for -(2^31 - 1)..2^31 - 1.
inline void h264enc_bits_put_se(h264_entropy_state* s, int32_t v) {
  if (v == 0) {
    h264enc_bits_put(s, 1, 1);
  } else if (v == 1) {
    h264enc_bits_put(s, 3, 2);
  } else if (v == -1) {
    h264enc_bits_put(s, 3, 3);
  } else {
    const uint32_t code =
        v > 0 ? 2 * static_cast<uint32_t>(v) - 1 : 0u - 2 * static_cast<uint32_t>(v);
    h264enc_bits_put_ue(s, code);
  }
}

// Pads the pending bits to a byte boundary with copies of bit (0 or 1).
inline void h264enc_bits_align(h264_entropy_state* s, uint32_t bit) {
  const int n = (8 - (s->count & 7)) & 7;
  h264enc_bits_put(s, n, bit ? (1u << n) - 1 : 0);
}

// rbsp_trailing_bits, then everything pending goes out. Afterwards
// cur - start is the RBSP length (when write_overflow is clear) and count is
// 0. Only the 1 to 4 final bytes are stored, all or, when they do not fit
// before end, none.
inline void h264enc_bits_finish(h264_entropy_state* s) {
  while (s->count >= 32) h264enc_bits_flush_word(s);
  const int z = (7 - s->count) & 7;
  const int bits = s->count + 1 + z;  // 8..32
  const uint32_t w = static_cast<uint32_t>((((s->cache << 1) | 1) << z) << (32 - bits));
  const int n = bits / 8;
  s->count = 0;
  if (s->end - s->cur < n) {
    s->write_overflow = 1;
    return;
  }
  for (int i = 0; i < n; ++i) s->cur[i] = static_cast<uint8_t>(w >> (24 - 8 * i));
  s->cur += n;
}
