// Byte-level Annex B work: emulation prevention (H.264 7.4.1) and start codes.
// These functions see only byte spans; the buffer side lives in the module.
#pragma once

#include <cstddef>
#include <cstdint>

// Length of `bytes` after emulation prevention.
size_t h264fmt_escaped_size(size_t length, const uint8_t* bytes);

// Writes the escaped form of `source` to `destination`, which holds at least
// h264fmt_escaped_size() bytes; returns the number written.
size_t h264fmt_escape(uint8_t* destination, const uint8_t* source, size_t length);

// Removes emulation-prevention bytes from `source` until the zeros of a start
// code (00 00 followed by 00, 01 or 02) or the end. Writes four zero bytes
// behind the last byte written, so `destination` holds length + 4 bytes.
// Stores the bytes written in *written and returns the bytes consumed.
size_t h264fmt_unescape(size_t length, const uint8_t* source, uint8_t* destination,
                        size_t* written);

// A start code found in a span: `zeros` is the offset of its first zero byte,
// `end` the offset just past its 01.
struct h264fmt_start_code {
  size_t zeros;
  size_t end;
};

// Length of the start code (two or more zeros, then 01) that `bytes` begins
// with, or 0 when it begins with none.
size_t h264fmt_leading_start_code(const uint8_t* bytes, size_t length);

// Finds the first start code (two or more zeros, then 01) in [0, length).
bool h264fmt_find_start_code(const uint8_t* bytes, size_t length, h264fmt_start_code* found);
