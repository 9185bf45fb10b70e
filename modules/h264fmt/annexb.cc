/*
 * Adds and removes the 03 bytes that keep start codes out of NAL unit data, and finds start codes
 * in byte spans. The escaping and unescaping loops share one shape: memchr jumps over runs without
 * a zero, and a count of the zeros just passed, at most two, decides what the next byte means.
 * Nothing is kept between calls.
 */
#include "modules/h264fmt/annexb.h"

#include <cstring>

namespace {

// Offset of the first zero byte at or after `from`, or `length`.
inline size_t next_zero(const uint8_t* bytes, size_t from, size_t length) {
  const void* hit = std::memchr(bytes + from, 0, length - from);
  return hit ? static_cast<size_t>(static_cast<const uint8_t*>(hit) - bytes) : length;
}

}  // namespace

size_t h264fmt_escaped_size(size_t length, const uint8_t* bytes) {
  size_t out = 0;
  size_t i = 0;
  int zeros = 0;
  while (i < length) {
    const uint8_t b = bytes[i];
    if (zeros == 2) {
      // The count restarts after an inserted 03, so four zeros become 00 00 03 00 00, five bytes.
      // h264fmt_escape must keep the same rule, since its destination is sized from this result.
      if (b <= 3) ++out;
      zeros = 0;
    }
    if (b != 0) {
      const size_t j = next_zero(bytes, i, length);
      out += j - i;
      i = j;
      zeros = 0;
    } else {
      ++out;
      ++i;
      ++zeros;
    }
  }
  return out;
}

size_t h264fmt_escape(uint8_t* destination, const uint8_t* source, size_t length) {
  size_t o = 0;
  size_t i = 0;
  int zeros = 0;
  while (i < length) {
    const uint8_t b = source[i];
    if (zeros == 2) {
      if (b <= 3) destination[o++] = 3;
      zeros = 0;
    }
    if (b != 0) {
      const size_t j = next_zero(source, i, length);
      std::memcpy(destination + o, source + i, j - i);
      o += j - i;
      i = j;
      zeros = 0;
    } else {
      destination[o++] = 0;
      ++i;
      ++zeros;
    }
  }
  return o;
}

size_t h264fmt_unescape(size_t length, const uint8_t* source, uint8_t* destination,
                        size_t* written) {
  size_t o = 0;
  size_t i = 0;
  int zeros = 0;
  while (i < length) {
    const uint8_t b = source[i];
    if (zeros == 2 && b <= 3) {
      if (b == 3) {  // emulation_prevention_three_byte
        ++i;
        zeros = 0;
        continue;
      }
      // 00 00 0x with x < 3 opens a start code: give the two zeros back.
      o -= 2;
      // Rewinding the input as well lets the caller's next search find the start code whole: for
      // 09 10 00 00 01, two bytes are written and two consumed.
      i -= 2;
      break;
    }
    if (b != 0) {
      const size_t j = next_zero(source, i, length);
      std::memcpy(destination + o, source + i, j - i);
      o += j - i;
      i = j;
      zeros = 0;
    } else {
      destination[o++] = 0;
      ++i;
      ++zeros;
    }
  }
  std::memset(destination + o, 0, 4);
  *written = o;
  return i;
}

size_t h264fmt_leading_start_code(const uint8_t* bytes, size_t length) {
  size_t zeros = 0;
  while (zeros < length && bytes[zeros] == 0) ++zeros;
  return zeros >= 2 && zeros < length && bytes[zeros] == 1 ? zeros + 1 : 0;
}

bool h264fmt_find_start_code(const uint8_t* bytes, size_t length, h264fmt_start_code* found) {
  // A 01 before offset 2 cannot have two zeros in front, and starting here keeps one - 2 from
  // wrapping below zero.
  size_t from = 2;
  while (from < length) {
    const void* hit = std::memchr(bytes + from, 1, length - from);
    if (!hit) return false;
    const size_t one = static_cast<size_t>(static_cast<const uint8_t*>(hit) - bytes);
    if (bytes[one - 1] == 0 && bytes[one - 2] == 0) {
      size_t z = one - 2;
      while (z > 0 && bytes[z - 1] == 0) --z;
      found->zeros = z;
      found->end = one + 1;
      return true;
    }
    from = one + 1;
  }
  return false;
}
