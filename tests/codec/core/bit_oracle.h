// Test oracles written straight from the H.264 text, one bit at a time: bit
// strings, Exp-Golomb codes by definition, and the arithmetic decoder and
// encoder of clauses 9.3.3.2 and 9.3.4 with a 9-bit codIOffset and a 10-bit
// codILow. The engines under test share only the CABAC tables, which
// cabac_tables_test holds against the shared data files.
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "codec/core/cabac_tables.h"

namespace bit_oracle {

// "0101..." -> bytes, zero-padded to a whole byte.
inline std::vector<uint8_t> to_bytes(const std::string& bits) {
  std::vector<uint8_t> out((bits.size() + 7) / 8, 0);
  for (size_t i = 0; i < bits.size(); ++i)
    if (bits[i] == '1') out[i / 8] |= static_cast<uint8_t>(0x80 >> (i % 8));
  return out;
}

inline std::string to_bits(const uint8_t* data, size_t nbits) {
  std::string s;
  for (size_t i = 0; i < nbits; ++i) s += (data[i / 8] >> (7 - i % 8)) & 1 ? '1' : '0';
  return s;
}

inline std::string fixed(int n, uint64_t v) {
  std::string s;
  for (int i = n - 1; i >= 0; --i) s += (v >> i) & 1 ? '1' : '0';
  return s;
}

// ue(v) by clause 9.1: leadingZeroBits zeros, a one, then the suffix.
inline std::string ue(uint64_t code) {
  const uint64_t x = code + 1;
  int lz = 0;
  while ((x >> (lz + 1)) != 0) ++lz;
  return std::string(lz, '0') + fixed(lz + 1, x);
}

inline std::string se(int64_t v) {
  return ue(v > 0 ? 2 * v - 1 : -2 * v);
}

// A block of exactly n bytes on the heap, so that AddressSanitizer sees any
// read past its end.
struct exact_block {
  std::unique_ptr<uint8_t[]> p;
  size_t n;
  explicit exact_block(const std::vector<uint8_t>& v)
      : p(new uint8_t[v.size() ? v.size() : 1]), n(v.size()) {
    if (n) std::memcpy(p.get(), v.data(), n);
  }
  const uint8_t* data() const { return p.get(); }
};

struct ctx_state {
  int p = 0;    // pStateIdx
  int mps = 0;  // valMPS
};

inline ctx_state from_byte(uint8_t b) {
  return {b >> 1, b & 1};
}
inline int trans_lps(int p) {
  return h264_cabac_next_lps[2 * p] >> 1;
}
inline int trans_mps(int p) {
  return h264_cabac_next_mps[2 * p] >> 1;
}
inline int range_lps(int p, uint32_t range) {
  return h264_cabac_range_lps[2 * p][(range >> 6) & 3];
}

// Clause 9.3.3.2: codIOffset fed bit by bit; bits past the data read as 0.
struct ref_decoder {
  std::vector<uint8_t> data;
  size_t pos = 0;  // bit position
  uint32_t range = 0, offset = 0;
  ctx_state ctx[460];

  int read_bit() {
    const int b = pos / 8 < data.size() ? (data[pos / 8] >> (7 - pos % 8)) & 1 : 0;
    ++pos;
    return b;
  }
  void init_engine() {
    range = 510;
    offset = 0;
    for (int i = 0; i < 9; ++i) offset = (offset << 1) | read_bit();
  }
  void renorm() {
    while (range < 256) {
      range <<= 1;
      offset = (offset << 1) | read_bit();
    }
  }
  int decision(int i) {
    ctx_state& c = ctx[i];
    const uint32_t lps = range_lps(c.p, range);
    range -= lps;
    int bin;
    if (offset >= range) {
      bin = 1 - c.mps;
      offset -= range;
      range = lps;
      if (c.p == 0) c.mps = 1 - c.mps;
      c.p = trans_lps(c.p);
    } else {
      bin = c.mps;
      c.p = trans_mps(c.p);
    }
    renorm();
    return bin;
  }
  int bypass() {
    offset = (offset << 1) | read_bit();
    if (offset >= range) {
      offset -= range;
      return 1;
    }
    return 0;
  }
  int terminate() {
    range -= 2;
    if (offset >= range) return 1;  // no renormalisation; pos is after the last offset bit
    renorm();
    return 0;
  }
};

// Clause 9.3.4: codILow of 10 bits, PutBit with firstBitFlag and
// bitsOutstanding; the output as a bit string.
struct ref_encoder {
  std::string out;
  uint32_t low = 0, range = 510, outstanding = 0;
  bool first = true;
  ctx_state ctx[460];

  void init_engine() {
    low = 0;
    range = 510;
    outstanding = 0;
    first = true;
  }
  void put_bit(int b) {
    if (first)
      first = false;
    else
      out += b ? '1' : '0';
    for (; outstanding; --outstanding) out += b ? '0' : '1';
  }
  void renorm() {
    while (range < 256) {
      if (low < 256) {
        put_bit(0);
      } else if (low >= 512) {
        low -= 512;
        put_bit(1);
      } else {
        low -= 256;
        ++outstanding;
      }
      range <<= 1;
      low <<= 1;
    }
  }
  void decision(int i, int bin) {
    ctx_state& c = ctx[i];
    const uint32_t lps = range_lps(c.p, range);
    range -= lps;
    if (bin != c.mps) {
      low += range;
      range = lps;
      if (c.p == 0) c.mps = 1 - c.mps;
      c.p = trans_lps(c.p);
    } else {
      c.p = trans_mps(c.p);
    }
    renorm();
  }
  void bypass(int bin) {
    low <<= 1;
    if (bin) low += range;
    if (low >= 1024) {
      put_bit(1);
      low -= 1024;
    } else if (low < 512) {
      put_bit(0);
    } else {
      low -= 512;
      ++outstanding;
    }
  }
  // EncodeTerminate; a 1 is followed by EncodeFlush, whose last bit is the
  // rbsp_stop_one_bit at the end of a slice.
  void terminate(int bin) {
    range -= 2;
    if (bin) {
      low += range;
      range = 2;
      renorm();
      put_bit((low >> 9) & 1);
      out += fixed(2, ((low >> 7) & 3) | 1);
    } else {
      renorm();
    }
  }
};

}  // namespace bit_oracle
