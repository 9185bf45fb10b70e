// The conversions of the stream formatting module on data buffers: escaping
// a NAL unit into Annex B, splitting Annex B into NAL units, RTP packetising
// and depacketising. Each begin/next pair hands out new buffers, one per
// call, each owned by the caller (one reference), until it gives NULL.
#pragma once

#include <cstddef>
#include <cstdint>

#include "modules/h264fmt/rtp.h"
#include "vela/vela.h"

// Every buffer this module makes has these areas.
constexpr int h264fmt_info_size = 24;
constexpr int h264fmt_extra_size = 256;

static_assert(sizeof(vela_nal_info) == 24, "vela_nal_info is six 32-bit words");

// Annex B splitter: the input being split.
struct h264fmt_splitter {
  vela_data* held;   // reference, or NULL
  vela_data* ahead;  // the unit after the one handed out last, or NULL
  const uint8_t* pos;
  size_t remaining;
  uint32_t time_stamp;
  int32_t marker;
};

// RTP packetiser: the input being cut into packets.
struct h264fmt_packetiser {
  h264fmt_rtp_cut cut;  // packet limit, fragmentation state, read position
  vela_data* held;      // reference, or NULL
  uint32_t time_stamp;
  int32_t info[4];  // marker, key frame, reference, picture order count
};

// One packet of the depacketiser's list; the module owns the node, the node
// owns one reference to the packet.
struct h264fmt_packet_node {
  h264fmt_packet_node* next;
  vela_data* data;
};

// RTP depacketiser: the packets of the unit being rebuilt.
struct h264fmt_depacketiser {
  h264fmt_packet_node* head;
  h264fmt_packet_node* tail;
  int32_t count;
  size_t total;        // bytes of the NAL unit the listed FU-A fragments make
  size_t stap_cursor;  // offset in the listed STAP-A packet; 0 before its first unit
  uint32_t time_stamp;
  int32_t marker;
  // Allocator of the nodes: the instance's queue pair.
  vela_alloc_fn alloc_fn;
  vela_free_fn free_fn;
};

// The info words of a buffer, zero where its info area is too small for them.
vela_nal_info h264fmt_read_info(const vela_data* data);

// NAL unit -> Annex B: 00 00 00 01 and the escaped unit, with the input's
// whole info area. NULL for an empty input or without memory.
vela_data* h264fmt_nal_to_annexb(const vela_data* input, vela_module* module);

vela_data* h264fmt_new_nal_data(size_t size, vela_module* module, const h264fmt_splitter* splitter,
                                int32_t marker);
vela_data* h264fmt_annexb_split_begin(vela_data* input, h264fmt_splitter* splitter,
                                      vela_module* module);
vela_data* h264fmt_annexb_split_next(h264fmt_splitter* splitter, vela_module* module);
void h264fmt_annexb_split_reset(h264fmt_splitter* splitter);

vela_data* h264fmt_new_rtp_data(vela_module* module, const h264fmt_packetiser* packetiser,
                                int32_t marker, size_t length);
vela_data* h264fmt_rtp_pack_begin(vela_data* input, vela_module* module,
                                  h264fmt_packetiser* packetiser);
vela_data* h264fmt_rtp_pack_next(h264fmt_packetiser* packetiser, vela_module* module);
void h264fmt_rtp_pack_reset(h264fmt_packetiser* packetiser);

vela_data* h264fmt_new_annexb_data(const uint8_t* bytes, size_t size, vela_module* module,
                                   const h264fmt_depacketiser* depacketiser, int32_t marker);
vela_data* h264fmt_rtp_unpack_begin(h264fmt_depacketiser* depacketiser, vela_data* input,
                                    vela_module* module);
vela_data* h264fmt_rtp_unpack_next(h264fmt_depacketiser* depacketiser, vela_module* module);
void h264fmt_rtp_unpack_reset(h264fmt_depacketiser* depacketiser);
