/*
 * Cuts Annex B input into RTP payloads and reads the units back out of STAP-A payloads. A cut runs
 * from h264fmt_cut_begin through pairs of size and write calls, with the size asked first because
 * writing moves the cursor. The cursor stays one unit ahead, which is how the last packet is
 * recognised. Spans point into the caller's input, which must outlive the cut.
 */
#include "modules/h264fmt/rtp.h"

#include <algorithm>
#include <cstring>

#include "modules/h264fmt/annexb.h"

bool h264fmt_next_unit(h264fmt_span* rest, h264fmt_span* unit) {
  while (rest->length > 0) {
    h264fmt_start_code sc;
    h264fmt_span cand = *rest;
    if (h264fmt_find_start_code(rest->bytes, rest->length, &sc)) {
      // The unit ends where the zeros of the next start code begin: 65 AA 00 00 01 41 gives the
      // unit 65 AA and leaves 41 in *rest.
      cand.length = sc.zeros;
      rest->bytes += sc.end;
      rest->length -= sc.end;
    } else {
      rest->bytes += rest->length;
      rest->length = 0;
    }
    // Types 24 and up would be read by a receiver as RTP aggregation or fragmentation packets
    // rather than as units.
    if (cand.length > 0 && (cand.bytes[0] & 0x1F) < H264FMT_RTP_STAP_A) {
      *unit = cand;
      return true;
    }
  }
  return false;
}

bool h264fmt_cut_begin(h264fmt_rtp_cut* cut, size_t limit, const uint8_t* bytes, size_t length) {
  cut->limit = limit;
  cut->fragmenting = 0;
  cut->nal_header = 0;
  cut->unit = {bytes, 0};
  cut->next = {bytes, 0};
  cut->rest = {bytes, length};
  const size_t lead = h264fmt_leading_start_code(bytes, length);
  cut->rest.bytes += lead;
  cut->rest.length -= lead;
  if (!h264fmt_next_unit(&cut->rest, &cut->unit)) return false;
  if (!h264fmt_next_unit(&cut->rest, &cut->next)) cut->next.length = 0;
  return true;
}

size_t h264fmt_cut_next_size(const h264fmt_rtp_cut* cut) {
  const size_t left = cut->unit.length;
  const size_t limit = cut->limit;
  if (left == 0) return 0;
  if (!cut->fragmenting) return left <= limit ? left : limit;  // single, or first FU-A
  return std::min(limit - 2, left) + 2;
}

bool h264fmt_cut_write(h264fmt_rtp_cut* cut, uint8_t* out) {
  h264fmt_span& u = cut->unit;
  const size_t limit = cut->limit;
  bool unit_done;
  if (!cut->fragmenting && u.length <= limit) {
    std::memcpy(out, u.bytes, u.length);
    u.bytes += u.length;
    u.length = 0;
    unit_done = true;
  } else if (!cut->fragmenting) {
    // First fragment: the header byte moves into the FU indicator and header.
    const uint8_t h = u.bytes[0];
    // The first fragment uses up limit - 1 unit bytes, the header among them, and fills the
    // packet. With limit 240, a unit of 500 goes out as packets of 240, 240 and 25 bytes. At least
    // two bytes remain after the first, so S and E never meet in one packet.
    const size_t b = limit - 1;
    cut->fragmenting = 1;
    cut->nal_header = h;
    out[0] = static_cast<uint8_t>((h & 0xE0) | H264FMT_RTP_FU_A);
    out[1] = static_cast<uint8_t>(H264FMT_FU_S | (h & 0x1F));
    std::memcpy(out + 2, u.bytes + 1, b - 1);
    u.bytes += b;
    u.length -= b;
    unit_done = false;
  } else {
    const uint8_t h = cut->nal_header;
    const bool last = u.length <= limit - 2;
    const size_t b = last ? u.length : limit - 2;
    out[0] = static_cast<uint8_t>((h & 0xE0) | H264FMT_RTP_FU_A);
    out[1] = static_cast<uint8_t>((last ? H264FMT_FU_E : 0) | (h & 0x1F));
    std::memcpy(out + 2, u.bytes, b);
    u.bytes += b;
    u.length -= b;
    if (last) cut->fragmenting = 0;
    unit_done = last;
  }
  if (!unit_done) return false;
  if (cut->next.length == 0) return true;
  cut->unit = cut->next;
  // Looking ahead here passes over unsendable units at the end, so they cannot hide which packet
  // is last.
  if (!h264fmt_next_unit(&cut->rest, &cut->next)) cut->next.length = 0;
  return false;
}

void h264fmt_cut_reset(h264fmt_rtp_cut* cut) {
  cut->fragmenting = 0;
  cut->unit.length = 0;
  cut->next.length = 0;
  cut->rest.length = 0;
}

bool h264fmt_stap_next_unit(const uint8_t* payload, size_t length, size_t* cursor,
                            h264fmt_span* unit) {
  size_t at = *cursor;
  while (at < length && length - at >= 2) {
    // From cursor 1, the payload 78 00 02 67 42 00 00 00 01 68 gives 67 42 and cursor 5, then
    // skips the zero size and gives 68 with cursor 10.
    const size_t size = (size_t{payload[at]} << 8) | payload[at + 1];
    at += 2;
    if (size > length - at) break;
    if (size == 0) continue;
    unit->bytes = payload + at;
    unit->length = size;
    *cursor = at + size;
    return true;
  }
  *cursor = length;
  return false;
}
