// The whole decoder on arbitrary bytes, through the public interface as a
// host drives it. Byte 0 chooses the configuration, byte 1 a parameter of
// the cut; the rest is an Annex B stream.
//   bits 0-1  workers: 0 (the caller's thread runs the queue), 1, 2 or 8
//   bit 2     "h264dec.reorder"
//   bit 3     "h264dec.oput_error"
//   bits 4-5  the cut: 0 one Annex B buffer per unit into "h264.format";
//             1 Annex B buffers of 2..9 units each (byte 1), cut by the
//             format instance; 2 unescaped NAL units straight into the
//             decoder; 3 RTP payloads made by an "h264.format" packetiser
//             (payload size and a packet lost every Nth from byte 1), with
//             the loss word set after a lost packet
//   bit 6     no end-of-stream unit: the graph is torn down with pictures held
//   bit 7     both settings flip halfway through (vela_modify_inst)
// Every visible sample of every picture is read.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "tools/host/decode_run.h"
#include "vela/h264fmt.h"
#include "vela/vela.h"
#include "vela/vela_flow.h"

namespace {

constexpr int kWorkers[4] = {0, 1, 2, 8};

// One runtime object and one queue per worker count, kept across inputs:
// starting and stopping eight workers for every input would dominate.
struct runtime {
  vela_module* module = nullptr;
  vela_task_queue* queues[4] = {};
  runtime() {
    module = vela_create_module(nullptr, nullptr);
    if (!module || vela_all_module_init(module) != VELA_OK) std::abort();
    for (int i = 0; i < 4; i++) {
      queues[i] = vela_create_task_queue(module, nullptr, nullptr);
      if (!queues[i]) std::abort();
      for (int w = 0; w < kWorkers[i]; w++)
        if (!vela_create_thread(queues[i], -1, 0, nullptr, nullptr)) std::abort();
    }
  }
};

runtime& rt() {
  static runtime* r = new runtime;
  return *r;
}

// 7.4.1: the NAL unit without its start code and emulation-prevention bytes.
std::vector<uint8_t> unescape(const uint8_t* p, size_t n) {
  size_t i = 0;
  while (i < n && p[i] == 0) i++;
  if (i < n) i++;  // the 01 of the start code
  std::vector<uint8_t> out;
  int zeros = 0;
  for (; i < n; i++) {
    if (zeros >= 2 && p[i] == 3) {
      zeros = 0;
      continue;
    }
    zeros = p[i] == 0 ? zeros + 1 : 0;
    out.push_back(p[i]);
  }
  return out;
}

// The packets "h264.format" makes of each unit, with their words.
struct packet {
  std::vector<uint8_t> bytes;
  vela_nal_info info;
  uint32_t time_stamp;
};

std::vector<packet> packetise(const uint8_t* s, const std::vector<byte_span>& units,
                              int payload_size) {
  runtime& r = rt();
  vela_params* p = vela_create_params(r.module);
  vela_set_param_int(p, H264FMT_KEY_SUB_TYPE, VELA_H264_RTP);
  vela_set_param_int(p, H264FMT_KEY_PAYLOAD_SIZE, payload_size);
  vela_inst* pack = vela_create_inst_sync("h264.format", r.queues[0], p);
  vela_release_params(p);
  std::vector<packet> out;
  if (!pack) return out;
  for (size_t k = 0; k < units.size(); k++) {
    vela_data* d =
        vela_create_data(r.module, sizeof(vela_nal_info), 0, static_cast<int>(units[k].size));
    if (!d) continue;
    d->type = VELA_DATA_H264;
    d->sub_type = VELA_H264_ANNEXB;
    d->time_stamp = static_cast<uint32_t>(k);
    static_cast<vela_nal_info*>(d->info)->last_unit = 1;
    std::copy(s + units[k].offset, s + units[k].offset + units[k].size, d->payload);
    vela_chl_iput_data(pack, nullptr, d);
    vela_release_data(d);
    while (vela_data* o = vela_chl_sync_oput_data(pack, nullptr)) {
      out.push_back({std::vector<uint8_t>(o->payload, o->payload + o->payload_len),
                     *static_cast<const vela_nal_info*>(o->info), o->time_stamp});
      vela_release_data(o);
    }
  }
  vela_destroy_inst(pack);
  return out;
}

volatile uint8_t g_sink;

void read_picture(const vela_data* pic) {
  const auto& f = *static_cast<const vela_frame_info*>(pic->info);
  const visible_size v = visible_size_of(f);
  const auto* planes = reinterpret_cast<const vela_yuv420_planes*>(pic->payload);
  if (v.width <= 0 || v.height <= 0 || f.width % 16 || f.height % 16 || !planes->y || !planes->u ||
      !planes->v)
    __builtin_trap();
  uint8_t sum = 0;
  for_each_visible_row(pic, [&](const uint8_t* row, size_t n) {
    for (size_t i = 0; i < n; i++) sum ^= row[i];
  });
  g_sink = sum;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const uint8_t config = data[0], param = data[1];
  const uint8_t* s = data + 2;
  const size_t n = size - 2;
  const int cut = config >> 4 & 3;
  runtime& r = rt();
  decode_settings settings;
  settings.reorder = config >> 2 & 1;
  settings.oput_error = config >> 3 & 1;
  settings.direct = cut == 2;
  decode_graph g(r.module, r.queues[config & 3], settings);
  if (!g.error().empty()) std::abort();

  const std::vector<byte_span> units = annexb_units(s, n);
  const decode_graph::picture_fn on_picture = read_picture;
  std::vector<packet> packets;
  size_t pushes = units.size();
  if (cut == 1) pushes = (units.size() + (param & 7) + 1) / ((param & 7) + 2);
  if (cut == 3) {
    packets = packetise(s, units, H264FMT_PAYLOAD_SIZE_MIN + (param & 15) * 80);
    pushes = packets.size();
  }
  const int lost_every = param >> 4;  // 0: none lost
  bool after_loss = false;
  for (size_t i = 0; i < pushes; i++) {
    if (config & 0x80 && i == pushes / 2) g.modify(!settings.reorder, !settings.oput_error);
    const vela_nal_info none{};
    switch (cut) {
      case 0:
        g.push(s + units[i].offset, units[i].size, VELA_H264_ANNEXB, static_cast<uint32_t>(i), none,
               on_picture);
        break;
      case 1: {
        const size_t per = (param & 7) + 2, first = i * per;
        const size_t last = std::min(units.size(), first + per) - 1;
        const size_t from = units[first].offset;
        g.push(s + from, units[last].offset + units[last].size - from, VELA_H264_ANNEXB,
               static_cast<uint32_t>(i), none, on_picture);
        break;
      }
      case 2: {
        const std::vector<uint8_t> u = unescape(s + units[i].offset, units[i].size);
        g.push(u.data(), u.size(), VELA_H264_NAL, static_cast<uint32_t>(i), none, on_picture);
        break;
      }
      default: {
        packet& pk = packets[i];
        if (lost_every && i % lost_every == static_cast<size_t>(lost_every) - 1) {
          after_loss = true;
          break;
        }
        pk.info.loss = after_loss;
        after_loss = false;
        g.push(pk.bytes.data(), pk.bytes.size(), VELA_H264_RTP, pk.time_stamp, pk.info, on_picture);
      }
    }
  }
  g.finish(!(config & 0x40), on_picture);
  return 0;
}
