// Byte-level RTP payload work (RFC 6184): cutting escaped NAL units into
// single NAL unit and FU-A packets, and walking STAP-A payloads.
#pragma once

#include <cstddef>
#include <cstdint>

struct h264fmt_span {
  const uint8_t* bytes;
  size_t length;
};

enum : uint8_t {
  H264FMT_RTP_STAP_A = 24,
  H264FMT_RTP_FU_A = 28,
  H264FMT_FU_S = 0x80,
  H264FMT_FU_E = 0x40,
};

// Largest NAL unit the FU-A reassembly keeps. The largest legal unit, an
// I_PCM picture of 128x128 macroblocks, stays below it.
constexpr size_t h264fmt_fu_limit = 8u << 20;
// Most fragments the reassembly holds for one unit: as many as RTP sequence
// numbers can order. Empty fragments add no bytes, so the byte limit alone
// would not bound them. The largest unit in our smallest packets needs 35k.
constexpr int32_t h264fmt_fu_max_fragments = 65536;

// The packetiser's cursor over one Annex B input: the unit being sent, the
// unit after it and what follows. Units are cut at start codes and sent
// escaped, as they stand.
struct h264fmt_rtp_cut {
  size_t limit;        // largest packet
  int fragmenting;     // 1 while the current unit goes out as FU-A
  uint8_t nal_header;  // header byte of the fragmented unit
  h264fmt_span unit;   // bytes of the current unit not yet sent
  h264fmt_span next;   // the next unit to send; length 0: none
  h264fmt_span rest;   // the input behind `next`
};

// Takes the next unit the packetiser can send out of *rest: empty units and
// units of type 24..31 are passed over. Returns false when none is left.
bool h264fmt_next_unit(h264fmt_span* rest, h264fmt_span* unit);

// Starts cutting `bytes`; a leading start code is skipped. Returns false
// when the input holds nothing to send.
bool h264fmt_cut_begin(h264fmt_rtp_cut* cut, size_t limit, const uint8_t* bytes, size_t length);

// Size of the next packet, 0 when the input is done.
size_t h264fmt_cut_next_size(const h264fmt_rtp_cut* cut);

// Writes the next packet (h264fmt_cut_next_size() bytes) to `out` and
// advances. Returns true on the input's last packet, the one that carries
// the picture marker.
bool h264fmt_cut_write(h264fmt_rtp_cut* cut, uint8_t* out);

// Drops the rest of the input.
void h264fmt_cut_reset(h264fmt_rtp_cut* cut);

// Walks a STAP-A payload: reads the unit whose 16-bit size stands at
// *cursor (1 for the first) and moves the cursor past it. A size is read
// only while two bytes remain; zero-size units are skipped; a size larger
// than what remains ends the packet. Returns false at the end.
bool h264fmt_stap_next_unit(const uint8_t* payload, size_t length, size_t* cursor,
                            h264fmt_span* unit);
