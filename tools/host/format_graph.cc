#include "format_graph.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <vector>

#include "vela/h264fmt.h"
#include "vela/vela.h"

namespace {

using Bytes = std::vector<uint8_t>;

bool read_file(const char* path, Bytes* out) {
  FILE* f = std::fopen(path, "rb");
  if (!f) return false;
  uint8_t buf[65536];
  for (size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;)
    out->insert(out->end(), buf, buf + n);
  std::fclose(f);
  return true;
}

// A small stream for the run without arguments: parameter sets, then one
// large and several small pictures of pseudo-random bytes with zero runs, so
// that packets of every kind and escaped bytes come up. It is H.264 in form
// (NAL headers, escaping), not a decodable picture.
Bytes builtin_stream() {
  Bytes s;
  uint32_t seed = 2014;
  auto unit = [&](uint8_t header, size_t size) {
    s.insert(s.end(), {0, 0, 0, 1, header});
    Bytes rbsp;
    for (size_t i = 1; i < size; ++i) {
      seed = seed * 1664525u + 1013904223u;
      rbsp.push_back((seed >> 24) < 48 ? 0 : static_cast<uint8_t>(seed >> 16));
    }
    rbsp.push_back(0x80);  // rbsp_stop_one_bit
    int zeros = 0;
    for (uint8_t b : rbsp) {  // emulation prevention, H.264 7.4.1
      if (zeros == 2 && b <= 3) {
        s.push_back(3);
        zeros = 0;
      }
      s.push_back(b);
      zeros = b == 0 ? zeros + 1 : 0;
    }
  };
  unit(0x67, 12);  // sequence parameter set
  unit(0x68, 5);   // picture parameter set
  for (int pic = 0; pic < 8; ++pic) {
    if (pic % 4 == 0)
      unit(0x65, 6000);  // IDR slice
    else
      unit(0x41, 300 + 250 * pic);  // non-IDR slice
  }
  return s;
}

// The units of an Annex B stream (escaped, without start codes and without
// the zeros before the next start code).
std::vector<Bytes> units_of(const Bytes& s) {
  std::vector<Bytes> units;
  size_t start = SIZE_MAX;
  for (size_t i = 2; i <= s.size(); ++i) {
    const bool sc = i < s.size() && s[i] == 1 && s[i - 1] == 0 && s[i - 2] == 0;
    if (!sc && i < s.size()) continue;
    if (start != SIZE_MAX) {
      size_t end = sc ? i - 2 : s.size();
      while (end > start && s[end - 1] == 0) --end;
      if (end > start) units.emplace_back(s.begin() + start, s.begin() + end);
    }
    start = i + 1;
  }
  return units;
}

struct Counts {
  std::map<int, int> units;  // by NAL unit type
  int single = 0, fu_start = 0, fu_middle = 0, fu_end = 0, other = 0;
  int largest = 0;
};

void count_packet(vela_inst*, vela_chl*, vela_data* data, void* user) {
  auto* c = static_cast<Counts*>(user);
  if (data->payload_len < 1) return;
  const int type = data->payload[0] & 0x1F;
  if (data->payload_len > c->largest) c->largest = data->payload_len;
  if (type < 24)
    ++c->single;
  else if (type != 28 || data->payload_len < 2)
    ++c->other;
  else if (data->payload[1] & 0x80)
    ++c->fu_start;
  else if (data->payload[1] & 0x40)
    ++c->fu_end;
  else
    ++c->fu_middle;
}

void count_unit(vela_inst*, vela_chl*, vela_data* data, void* user) {
  if (data->payload_len >= 1) ++static_cast<Counts*>(user)->units[data->payload[0] & 0x1F];
}

void print_units(const char* what, const std::map<int, int>& units) {
  int total = 0;
  for (const auto& [t, n] : units) total += n;
  std::printf("%-9s %6d NAL units:", what, total);
  for (const auto& [t, n] : units) std::printf("  type %d: %d", t, n);
  std::printf("\n");
}

vela_inst* make_inst(vela_task_queue* q, vela_params* p, int target, bool sync, vela_oput_cb cb,
                     void* user) {
  vela_set_param_int(p, H264FMT_KEY_SUB_TYPE, target);
  if (sync) return vela_create_inst_sync("h264.format", q, p);
  return vela_create_inst_ex("h264.format", q, p, cb, nullptr, user);
}

}  // namespace

int run_format_graph(const char* in_path, const char* out_path, int payload_size) {
  Bytes stream;
  if (!in_path) {
    stream = builtin_stream();
  } else if (!read_file(in_path, &stream)) {
    std::fprintf(stderr, "vela_host: cannot read %s\n", in_path);
    return 1;
  }
  const std::vector<Bytes> units = units_of(stream);

  vela_module* m = vela_create_module(nullptr, nullptr);
  if (!m) return 1;
  int status = 1;
  Counts rtp, nal;
  Bytes out;
  std::vector<Bytes> got;
  vela_task_queue* q = nullptr;
  vela_params* p = nullptr;
  vela_inst *pack = nullptr, *unpack = nullptr, *join = nullptr;
  do {
    if (h264fmt_module_init(m) != 0 || !(q = vela_create_task_queue(m, nullptr, nullptr)) ||
        !(p = vela_create_params(m))) {
      break;
    }
    vela_set_param_int(p, H264FMT_KEY_PAYLOAD_SIZE, payload_size);
    pack = make_inst(q, p, VELA_H264_RTP, false, count_packet, &rtp);
    unpack = make_inst(q, p, VELA_H264_NAL, false, count_unit, &nal);
    join = make_inst(q, p, VELA_H264_ANNEXB, true, nullptr, nullptr);
    if (!pack || !unpack || !join || vela_chl_link(pack, nullptr, unpack, nullptr) != 0 ||
        vela_chl_link(unpack, nullptr, join, nullptr) != 0) {
      break;
    }
    // One Annex B buffer per NAL unit, as a live source hands them over; the
    // queue has no worker threads, so collecting runs the graph here.
    uint32_t ts = 0;
    for (const Bytes& u : units) {
      vela_data* d = vela_create_data(m, sizeof(vela_nal_info), 0, static_cast<int>(u.size() + 4));
      if (!d) break;
      d->type = VELA_DATA_H264;
      d->sub_type = VELA_H264_ANNEXB;
      d->time_stamp = ts;
      const int type = u[0] & 0x1F;
      if (type == 1 || type == 5) {
        static_cast<vela_nal_info*>(d->info)->last_unit = 1;
        static_cast<vela_nal_info*>(d->info)->key_frame = type == 5;
        ts += 40;
      }
      std::memcpy(d->payload, "\0\0\0\1", 4);
      std::memcpy(d->payload + 4, u.data(), u.size());
      const int r = vela_chl_iput_data(pack, nullptr, d);
      vela_release_data(d);
      if (r != 0) {
        std::fprintf(stderr, "vela_host: input refused: %d (%s)\n", r, vela_get_err_desc(m, r));
        break;
      }
      while (vela_data* o = vela_chl_sync_oput_data(join, nullptr)) {
        out.insert(out.end(), o->payload, o->payload + o->payload_len);
        got.emplace_back(o->payload + 4, o->payload + o->payload_len);
        vela_release_data(o);
      }
    }
    status = got == units ? 0 : 1;
  } while (false);

  std::map<int, int> in_units;
  for (const Bytes& u : units) ++in_units[u[0] & 0x1F];
  std::printf(
      "graph: Annex B -> h264.format(RTP, payload size %d) -> h264.format(NAL) -> "
      "h264.format(Annex B)\n",
      payload_size);
  print_units("input", in_units);
  std::printf(
      "%-9s %6d packets: single NAL %d, FU-A %d (start %d, middle %d, end %d), largest %d bytes\n",
      "rtp", rtp.single + rtp.fu_start + rtp.fu_middle + rtp.fu_end + rtp.other, rtp.single,
      rtp.fu_start + rtp.fu_middle + rtp.fu_end, rtp.fu_start, rtp.fu_middle, rtp.fu_end,
      rtp.largest);
  print_units("nal", nal.units);
  std::printf("%-9s %6zu NAL units, %zu bytes: %s\n", "output", got.size(), out.size(),
              status == 0 ? "identical to the input" : "DIFFERENT from the input");
  if (out_path) {
    FILE* f = std::fopen(out_path, "wb");
    if (!f || std::fwrite(out.data(), 1, out.size(), f) != out.size()) {
      std::fprintf(stderr, "vela_host: cannot write %s\n", out_path);
      status = 1;
    }
    if (f) std::fclose(f);
  }
  if (p) vela_release_params(p);
  vela_destroy_module(m);
  return status;
}
