/*
 * Converts H.264 buffers between bare NAL units, Annex B and RTP packets, copying the bytes into
 * new buffers. The splitter, the packetiser and the depacketiser share one pattern: a begin call
 * takes an input and returns the first output, if there is one, and next calls return the rest
 * until NULL. The first two hold a reference to the one input they read from. The depacketiser
 * queues references to packets instead, because a fragmented unit can span many inputs.
 */
#include "modules/h264fmt/convert.h"

#include <climits>
#include <cstring>

#include "modules/h264fmt/annexb.h"

namespace {

constexpr uint8_t kStartCode[4] = {0, 0, 0, 1};

// The payload as a span; a negative length or a missing payload reads as empty.
h264fmt_span payload_of(const vela_data* d) {
  if (!d->payload || d->payload_len <= 0) return {d->payload, 0};
  return {d->payload, static_cast<size_t>(d->payload_len)};
}

// A new H.264 buffer with the module's areas, or NULL.
vela_data* new_h264(vela_module* module, int sub_type, uint32_t time_stamp, size_t payload) {
  if (payload > static_cast<size_t>(INT_MAX)) return nullptr;
  vela_data* d =
      vela_create_data(module, h264fmt_info_size, h264fmt_extra_size, static_cast<int>(payload));
  if (!d) return nullptr;
  d->type = VELA_DATA_H264;
  d->sub_type = sub_type;
  d->time_stamp = time_stamp;
  return d;
}

vela_nal_info* info_of(vela_data* d) {
  return static_cast<vela_nal_info*>(d->info);
}

// Skips a leading start code of a unit taken from an RTP payload.
h264fmt_span strip_start_code(h264fmt_span unit) {
  const size_t n = h264fmt_leading_start_code(unit.bytes, unit.length);
  return {unit.bytes + n, unit.length - n};
}

}  // namespace

// Copies no more than the smaller of the two sizes into a zeroed struct, so the words a short or
// absent info area lacks read as 0.
vela_nal_info h264fmt_read_info(const vela_data* data) {
  vela_nal_info info{};
  if (data->info && data->info_size > 0) {
    const size_t n = static_cast<size_t>(data->info_size) < sizeof info
                         ? static_cast<size_t>(data->info_size)
                         : sizeof info;
    std::memcpy(&info, data->info, n);
  }
  return info;
}

// ---------------------------------------------------------------- Annex B

vela_data* h264fmt_nal_to_annexb(const vela_data* input, vela_module* module) {
  const h264fmt_span in = payload_of(input);
  if (in.length == 0) return nullptr;
  // Measuring first gives a buffer of the exact size: 65 00 00 01 escapes to 65 00 00 03 01, so
  // the payload is 4 + 5 = 9 bytes.
  const size_t escaped = h264fmt_escaped_size(in.length, in.bytes);
  if (escaped > static_cast<size_t>(INT_MAX) - 4) return nullptr;
  vela_data* out = new_h264(module, VELA_H264_ANNEXB, input->time_stamp, 4 + escaped);
  if (!out) return nullptr;
  std::memcpy(out->payload, kStartCode, 4);
  h264fmt_escape(out->payload + 4, in.bytes, in.length);
  *info_of(out) = h264fmt_read_info(input);
  return out;
}

vela_data* h264fmt_new_nal_data(size_t size, vela_module* module, const h264fmt_splitter* splitter,
                                int32_t marker) {
  vela_data* d = new_h264(module, VELA_H264_NAL, splitter->time_stamp, size);
  if (d) info_of(d)->last_unit = marker;
  return d;
}

// Also drops a unit prepared in ahead but not yet handed out. With remaining at 0, take_unit does
// not read pos, which may dangle once held is released.
void h264fmt_annexb_split_reset(h264fmt_splitter* sp) {
  if (sp->held) vela_release_data(sp->held);
  if (sp->ahead) vela_release_data(sp->ahead);
  sp->held = nullptr;
  sp->ahead = nullptr;
  sp->remaining = 0;
}

namespace {

// The next NAL unit of the held input with its marker word still 0, or NULL
// at its end (or without memory). A start code followed by nothing but the
// zeros of another (or by 00 00 02 garbage) gives no unit: an empty buffer
// would have no header byte.
vela_data* take_unit(h264fmt_splitter* sp, vela_module* module) {
  while (sp->remaining > 0) {
    h264fmt_start_code sc;
    if (!h264fmt_find_start_code(sp->pos, sp->remaining, &sc)) break;
    sp->pos += sc.end;
    sp->remaining -= sc.end;
    if (sp->remaining == 0) break;
    h264fmt_start_code next;
    // The span includes the next start code, so h264fmt_unescape meets its zeros, stops and gives
    // them back, leaving pos in front of it for the next round. In 00 00 01 09 10 00 00 01 65 the
    // first span is the five bytes 09 10 00 00 01, of which two are consumed.
    const size_t size =
        h264fmt_find_start_code(sp->pos, sp->remaining, &next) ? next.end : sp->remaining;
    vela_data* out = h264fmt_new_nal_data(size, module, sp, 0);
    // Running out of memory ends the input as its real end would: the units behind are lost, and a
    // unit already waiting takes the marker.
    if (!out) break;
    size_t written = 0;
    const size_t consumed = h264fmt_unescape(size, sp->pos, out->payload, &written);
    out->payload_len = static_cast<int32_t>(written);
    sp->pos += consumed;
    sp->remaining -= consumed;
    if (written > 0) return out;
    vela_release_data(out);
  }
  sp->remaining = 0;
  return nullptr;
}

}  // namespace

vela_data* h264fmt_annexb_split_begin(vela_data* input, h264fmt_splitter* sp, vela_module* module) {
  h264fmt_annexb_split_reset(sp);
  const h264fmt_span in = payload_of(input);
  if (in.length < 4) return nullptr;
  // pos points into this payload, so the reference has to last until the final unit has been cut;
  // h264fmt_annexb_split_reset gives it back.
  vela_addref_data(input);
  sp->held = input;
  sp->pos = in.bytes;
  sp->remaining = in.length;
  sp->time_stamp = input->time_stamp;
  sp->marker = h264fmt_read_info(input).last_unit;
  sp->ahead = take_unit(sp, module);
  return h264fmt_annexb_split_next(sp, module);
}

// Each unit is handed out once the one behind it is known, so that the
// input's marker lands on the last unit actually given.
vela_data* h264fmt_annexb_split_next(h264fmt_splitter* sp, vela_module* module) {
  vela_data* out = sp->ahead;
  sp->ahead = nullptr;
  if (!out) {
    h264fmt_annexb_split_reset(sp);
    return nullptr;
  }
  sp->ahead = take_unit(sp, module);
  static_cast<vela_nal_info*>(out->info)->last_unit = sp->ahead ? 0 : sp->marker;
  if (!sp->ahead) h264fmt_annexb_split_reset(sp);
  return out;
}

// ---------------------------------------------------------------- RTP packetiser

vela_data* h264fmt_new_rtp_data(vela_module* module, const h264fmt_packetiser* pk, int32_t marker,
                                size_t length) {
  vela_data* d = new_h264(module, VELA_H264_RTP, pk->time_stamp, length);
  if (!d) return nullptr;
  vela_nal_info* info = info_of(d);
  info->last_unit = marker;
  info->key_frame = pk->info[1];
  info->ref_flag = pk->info[2];
  info->poc = pk->info[3];
  return d;
}

void h264fmt_rtp_pack_reset(h264fmt_packetiser* pk) {
  if (pk->held) vela_release_data(pk->held);
  pk->held = nullptr;
  h264fmt_cut_reset(&pk->cut);
}

vela_data* h264fmt_rtp_pack_begin(vela_data* input, vela_module* module, h264fmt_packetiser* pk) {
  h264fmt_rtp_pack_reset(pk);
  const h264fmt_span in = payload_of(input);
  // The limit is read back after the reset, so h264fmt_cut_reset has to leave it in place. The
  // reference is taken only once the cut has accepted the payload, so a refusal leaves nothing to
  // release.
  if (!h264fmt_cut_begin(&pk->cut, pk->cut.limit, in.bytes, in.length)) return nullptr;
  vela_addref_data(input);
  pk->held = input;
  pk->time_stamp = input->time_stamp;
  const vela_nal_info info = h264fmt_read_info(input);
  pk->info[0] = info.last_unit;
  pk->info[1] = info.key_frame;
  pk->info[2] = info.ref_flag;
  pk->info[3] = info.poc;
  return h264fmt_rtp_pack_next(pk, module);
}

vela_data* h264fmt_rtp_pack_next(h264fmt_packetiser* pk, vela_module* module) {
  const size_t size = h264fmt_cut_next_size(&pk->cut);
  if (size == 0 || !pk->held) {
    h264fmt_rtp_pack_reset(pk);
    return nullptr;
  }
  vela_data* out = h264fmt_new_rtp_data(module, pk, 0, size);
  if (!out) {
    h264fmt_rtp_pack_reset(pk);
    return nullptr;
  }
  // A packet starts with marker 0 and takes the input's marker only when h264fmt_cut_write returns
  // true.
  if (h264fmt_cut_write(&pk->cut, out->payload)) info_of(out)->last_unit = pk->info[0];
  if (h264fmt_cut_next_size(&pk->cut) == 0) h264fmt_rtp_pack_reset(pk);
  return out;
}

// ---------------------------------------------------------------- RTP depacketiser

namespace {

uint8_t packet_type(const vela_data* d) {
  return d->payload[0] & 0x1F;
}

bool append(h264fmt_depacketiser* dp, vela_data* packet) {
  auto* node = static_cast<h264fmt_packet_node*>(dp->alloc_fn(sizeof(h264fmt_packet_node)));
  if (!node) return false;
  // The node is allocated first, so a failure leaves no extra reference behind; pop_head drops the
  // one taken here.
  vela_addref_data(packet);
  node->next = nullptr;
  node->data = packet;
  if (dp->tail)
    dp->tail->next = node;
  else
    dp->head = node;
  dp->tail = node;
  ++dp->count;
  return true;
}

// Appends an FU-A fragment unless the unit would outgrow h264fmt_fu_limit
// or h264fmt_fu_max_fragments; a unit that does is dropped whole, and its
// later fragments with it.
bool append_fragment(h264fmt_depacketiser* dp, vela_data* packet) {
  // Each fragment loses its two FU bytes, and the first adds one for the rebuilt NAL header:
  // fragments of 1402, 1402 and 102 bytes give 1401 + 1400 + 100 = 2901. The subtraction needs at
  // least two payload bytes, which h264fmt_rtp_unpack_begin checks.
  const size_t add = static_cast<size_t>(packet->payload_len) - 2 + (dp->head ? 0 : 1);
  if (dp->total + add > h264fmt_fu_limit || dp->count >= h264fmt_fu_max_fragments ||
      !append(dp, packet)) {
    h264fmt_rtp_unpack_reset(dp);
    return false;
  }
  dp->total += add;
  return true;
}

void pop_head(h264fmt_depacketiser* dp) {
  h264fmt_packet_node* node = dp->head;
  dp->head = node->next;
  if (!dp->head) dp->tail = nullptr;
  --dp->count;
  vela_release_data(node->data);
  dp->free_fn(node);
  // The cursor belongs to the packet just removed; left in place, it would start the next STAP-A
  // in the middle.
  dp->stap_cursor = 0;
  if (!dp->head) dp->total = 0;
}

// The next STAP-A unit that is not empty once a start code before it is
// removed.
bool stap_unit(h264fmt_span packet, size_t* cursor, h264fmt_span* unit) {
  while (h264fmt_stap_next_unit(packet.bytes, packet.length, cursor, unit)) {
    *unit = strip_start_code(*unit);
    if (unit->length) return true;
  }
  return false;
}

bool fu_complete(const h264fmt_depacketiser* dp) {
  return dp->tail && (dp->tail->data->payload[1] & H264FMT_FU_E);
}

}  // namespace

vela_data* h264fmt_new_annexb_data(const uint8_t* bytes, size_t size, vela_module* module,
                                   const h264fmt_depacketiser* dp, int32_t marker) {
  if (size > static_cast<size_t>(INT_MAX) - 4) return nullptr;
  vela_data* d = new_h264(module, VELA_H264_ANNEXB, dp->time_stamp, 4 + size);
  if (!d) return nullptr;
  std::memcpy(d->payload, kStartCode, 4);
  // With bytes NULL the space behind the start code is left for the caller to fill, as the FU-A
  // path does. Nothing is escaped here, because RTP carries NAL units with their emulation
  // prevention bytes already in.
  if (bytes) std::memcpy(d->payload + 4, bytes, size);
  info_of(d)->last_unit = marker;
  return d;
}

void h264fmt_rtp_unpack_reset(h264fmt_depacketiser* dp) {
  while (dp->head) pop_head(dp);
  dp->total = 0;
  dp->stap_cursor = 0;
}

vela_data* h264fmt_rtp_unpack_begin(h264fmt_depacketiser* dp, vela_data* input,
                                    vela_module* module) {
  const h264fmt_span in = payload_of(input);
  if (in.length == 0) return nullptr;
  const uint8_t type = in.bytes[0] & 0x1F;
  // One byte is a whole single NAL unit packet (end of sequence, end of
  // stream); an aggregate or a fragment needs two.
  if (in.length < 2 && type >= H264FMT_RTP_STAP_A) return nullptr;
  const vela_nal_info info = h264fmt_read_info(input);
  // Each further fragment overwrites these two, so a fragmented unit goes out with the time stamp
  // and marker of its last fragment.
  dp->time_stamp = input->time_stamp;
  dp->marker = info.last_unit;
  const uint8_t fu = in.length >= 2 ? in.bytes[1] : 0;
  if (dp->head) {
    // A queued unit goes on only with a fragment that has no start bit and reports no loss.
    // Anything else discards the queue, including STAP-A units not fetched yet, and is then judged
    // as a fresh packet.
    if (type == H264FMT_RTP_FU_A && !(fu & H264FMT_FU_S) && info.loss == 0) {
      if (!append_fragment(dp, input)) return nullptr;
      return (fu & H264FMT_FU_E) ? h264fmt_rtp_unpack_next(dp, module) : nullptr;
    }
    h264fmt_rtp_unpack_reset(dp);  // the unfinished unit is lost
  }
  if (type <= H264FMT_RTP_STAP_A) {
    if (!append(dp, input)) return nullptr;
    return h264fmt_rtp_unpack_next(dp, module);
  }
  if (type == H264FMT_RTP_FU_A && (fu & H264FMT_FU_S)) {
    if (!append_fragment(dp, input)) return nullptr;
    return (fu & H264FMT_FU_E) ? h264fmt_rtp_unpack_next(dp, module) : nullptr;
  }
  return nullptr;  // STAP-B, MTAP, FU-B, reserved, or a fragment after a loss
}

vela_data* h264fmt_rtp_unpack_next(h264fmt_depacketiser* dp, vela_module* module) {
  while (dp->head) {
    vela_data* packet = dp->head->data;
    const h264fmt_span in = payload_of(packet);
    const uint8_t type = packet_type(packet);

    if (type < H264FMT_RTP_STAP_A) {
      const h264fmt_span unit = strip_start_code(in);
      vela_data* out =
          unit.length ? h264fmt_new_annexb_data(unit.bytes, unit.length, module, dp, dp->marker)
                      : nullptr;
      // Tells a lack of memory from a unit that was empty and is just skipped. out holds its own
      // copy, so the packet that unit points into can be released next.
      const bool failed = unit.length && !out;
      pop_head(dp);
      if (failed) h264fmt_rtp_unpack_reset(dp);
      if (out || failed) return out;
      continue;
    }

    if (type == H264FMT_RTP_STAP_A) {
      // A stored 0 means the packet is untouched; its units start at offset 1, behind the STAP-A
      // header byte.
      size_t cursor = dp->stap_cursor ? dp->stap_cursor : 1;
      h264fmt_span unit;
      if (!stap_unit(in, &cursor, &unit)) {
        pop_head(dp);
        continue;
      }
      // The marker goes on the last unit this packet actually yields.
      size_t ahead = cursor;
      h264fmt_span after;
      // Looks ahead on a copy of the cursor, so the real one stays just behind the unit being
      // returned. With units A, B and an empty one, B counts as last.
      const bool last = !stap_unit(in, &ahead, &after);
      dp->stap_cursor = cursor;
      vela_data* out =
          h264fmt_new_annexb_data(unit.bytes, unit.length, module, dp, last ? dp->marker : 0);
      if (!out) {
        h264fmt_rtp_unpack_reset(dp);
        return nullptr;
      }
      if (last) pop_head(dp);
      return out;
    }

    // FU-A: only a complete unit is rebuilt.
    if (!fu_complete(dp)) return nullptr;
    // The top three bits come from the FU indicator and the unit type from the FU header: 7C 85
    // gives 60 | 05 = 65.
    const uint8_t header = static_cast<uint8_t>((in.bytes[0] & 0xE0) | (in.bytes[1] & 0x1F));
    vela_data* out = h264fmt_new_annexb_data(nullptr, dp->total, module, dp, dp->marker);
    if (out) {
      uint8_t* w = out->payload + 4;
      *w++ = header;
      for (h264fmt_packet_node* n = dp->head; n; n = n->next) {
        const size_t len = static_cast<size_t>(n->data->payload_len) - 2;
        std::memcpy(w, n->data->payload + 2, len);
        w += len;
      }
    }
    // The fragments are dropped even when there was no memory for the unit, so the next packet
    // meets an empty queue.
    h264fmt_rtp_unpack_reset(dp);
    return out;
  }
  return nullptr;
}
