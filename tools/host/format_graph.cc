#include "format_graph.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <set>
#include <vector>

#include "vela/h264fmt.h"
#include "vela/vela.h"

namespace {

using Bytes = std::vector<uint8_t>;

constexpr const char* kName = "format";

// Bits of an RBSP, most significant first.
struct bit_writer {
  Bytes bytes;
  int used = 8;
  void put(uint32_t v, int n) {
    for (int i = n - 1; i >= 0; --i) {
      if (used == 8) bytes.push_back(0), used = 0;
      bytes.back() |= static_cast<uint8_t>(((v >> i) & 1) << (7 - used++));
    }
  }
  void put_ue(uint32_t v) {  // 9.1: Exp-Golomb code of v
    int len = 0;
    while ((v + 1) >> (len + 1)) ++len;
    put(0, len);
    put(v + 1, len + 1);
  }
};

// A small stream for the run without -i: parameter sets, then eight pictures
// of one to three slices each, every slice starting with its
// first_mb_in_slice and going on with pseudo-random bytes with zero runs, so
// that packets of every kind and escaped bytes come up. It is H.264 in form
// (NAL headers, slice starts, escaping), not a decodable picture.
Bytes builtin_stream() {
  Bytes s;
  uint32_t seed = 2014;
  auto unit = [&](uint8_t header, int first_mb, size_t size) {
    s.insert(s.end(), {0, 0, 0, 1, header});
    bit_writer rbsp;
    if (first_mb >= 0) {
      rbsp.put_ue(static_cast<uint32_t>(first_mb));
      rbsp.put(seed >> 8, 8 - rbsp.used);  // the rest of the byte, so that bytes follow
    }
    while (rbsp.bytes.size() + 1 < size) {
      seed = seed * 1664525u + 1013904223u;
      rbsp.put((seed >> 24) < 48 ? 0 : (seed >> 16) & 0xFF, 8);
    }
    rbsp.put(0x80, 8);  // rbsp_stop_one_bit
    int zeros = 0;
    for (uint8_t b : rbsp.bytes) {  // emulation prevention, 7.4.1
      if (zeros == 2 && b <= 3) {
        s.push_back(3);
        zeros = 0;
      }
      s.push_back(b);
      zeros = b == 0 ? zeros + 1 : 0;
    }
  };
  unit(0x67, -1, 12);  // sequence parameter set
  unit(0x68, -1, 5);   // picture parameter set
  for (int pic = 0; pic < 8; ++pic) {
    const bool idr = pic % 4 == 0;
    const int slices = idr ? 1 : 1 + pic % 3;
    const size_t size = idr ? 6000 : 300 + 250 * pic;
    for (int k = 0; k < slices; ++k) unit(idr ? 0x65 : 0x41, 33 * k, size / slices);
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

// first_mb_in_slice of a slice unit (the first ue(v) after the header), or
// -1 when the unit is too short to hold it.
long first_mb_in_slice(const Bytes& u) {
  Bytes rbsp;
  int zeros = 0;
  for (size_t i = 1; i < u.size() && rbsp.size() < 8; ++i) {  // 7.4.1: drop 00 00 03's 03
    if (zeros == 2 && u[i] == 3) {
      zeros = 0;
      continue;
    }
    rbsp.push_back(u[i]);
    zeros = u[i] == 0 ? zeros + 1 : 0;
  }
  size_t bit = 0;
  auto get = [&]() { return (rbsp[bit / 8] >> (7 - bit % 8)) & 1; };
  int lz = 0;
  for (; bit < rbsp.size() * 8 && !get(); ++bit) ++lz;
  if (bit + lz >= rbsp.size() * 8 || lz > 31) return -1;
  ++bit;
  uint64_t v = 0;
  for (int i = 0; i < lz; ++i, ++bit) v = v << 1 | get();
  return static_cast<long>((uint64_t{1} << lz) - 1 + v);
}

// Whether each unit begins an access unit (7.4.1.2.3): after a VCL unit,
// an access unit delimiter, SPS, PPS, SEI or a unit of type 14..18 starts
// the next one, and so does the first slice of the next primary picture,
// recognised here by first_mb_in_slice 0.
std::vector<bool> access_unit_starts(const std::vector<Bytes>& units) {
  std::vector<bool> starts(units.size(), false);
  bool vcl_seen = false;
  for (size_t i = 0; i < units.size(); ++i) {
    const int type = units[i][0] & 0x1F;
    const bool vcl = type >= 1 && type <= 5;
    const bool non_vcl_start = (type >= 6 && type <= 9) || (type >= 14 && type <= 18);
    const bool new_picture =
        (type == 1 || type == 2 || type == 5) && first_mb_in_slice(units[i]) == 0;
    if (i == 0 || (vcl_seen && (non_vcl_start || new_picture))) {
      starts[i] = true;
      vcl_seen = false;
    }
    vcl_seen |= vcl;
  }
  return starts;
}

struct Counts {
  std::map<int, int> units;  // by NAL unit type
  int single = 0, fu_start = 0, fu_middle = 0, fu_end = 0, other = 0;
  int largest = 0, markers = 0;
  std::set<uint32_t> stamps;
};

void count_packet(vela_inst*, vela_chl*, vela_data* data, void* user) {
  auto* c = static_cast<Counts*>(user);
  if (data->payload_len < 1) return;
  const int type = data->payload[0] & 0x1F;
  if (data->payload_len > c->largest) c->largest = data->payload_len;
  if (data->info && static_cast<const vela_nal_info*>(data->info)->last_unit) ++c->markers;
  c->stamps.insert(data->time_stamp);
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

const char* g_in = nullptr;
const char* g_out = nullptr;
long g_payload = H264FMT_PAYLOAD_SIZE_DEFAULT;

std::vector<host_option> options() {
  return {
      {"-i", "FILE", "Annex B input (default: a small built-in stream)",
       [](const char* v, std::string*) { return (g_in = v) != nullptr; }},
      {"-o", "FILE", "write the Annex B output to FILE",
       [](const char* v, std::string*) { return (g_out = v) != nullptr; }},
      {"-p", "BYTES",
       "largest RTP payload, " + std::to_string(H264FMT_PAYLOAD_SIZE_MIN) + ".." +
           std::to_string(H264FMT_PAYLOAD_SIZE_MAX) + " (default " +
           std::to_string(H264FMT_PAYLOAD_SIZE_DEFAULT) + ")",
       [](const char* v, std::string* why) {
         return parse_count(v, H264FMT_PAYLOAD_SIZE_MIN, H264FMT_PAYLOAD_SIZE_MAX, &g_payload, why);
       }},
  };
}

int run(int argc, char** argv) {
  if (const int r = parse_options(kName, argc, argv, options())) return r;
  Bytes stream;
  std::string why;
  if (!g_in)
    stream = builtin_stream();
  else if (!read_input(g_in, &stream, &why))
    return report(kExitFailed, kName, why);
  if (stream.empty())
    return report(kExitFailed, kName, std::string(g_in) + " is empty: nothing to convert");
  const std::vector<Bytes> units = units_of(stream);
  if (units.empty())
    return report(kExitFailed, kName,
                  std::string(g_in) +
                      " holds no NAL unit behind a start code (00 00 01): nothing to convert");
  std::FILE* out_file = nullptr;
  if (g_out && !(out_file = open_output(g_out, &why))) return report(kExitFailed, kName, why);
  const std::vector<bool> au_start = access_unit_starts(units);

  vela_module* m = vela_create_module(nullptr, nullptr);
  if (!m) return report(kExitFailed, kName, "cannot create the runtime object");
  int status = kExitFailed;
  Counts rtp, nal;
  Bytes out;
  std::map<std::string, int> refused;  // by the module's error text
  vela_task_queue* q = nullptr;
  vela_params* p = nullptr;
  vela_inst *pack = nullptr, *unpack = nullptr, *join = nullptr;
  progress prog(kName, "units");
  size_t pictures = 0;
  do {
    if (h264fmt_module_init(m) != 0 || !(q = vela_create_task_queue(m, nullptr, nullptr)) ||
        !(p = vela_create_params(m))) {
      report(kExitFailed, kName, "cannot set up the graph");
      break;
    }
    vela_set_param_int(p, H264FMT_KEY_PAYLOAD_SIZE, static_cast<int>(g_payload));
    pack = make_inst(q, p, VELA_H264_RTP, false, count_packet, &rtp);
    unpack = make_inst(q, p, VELA_H264_NAL, false, count_unit, &nal);
    join = make_inst(q, p, VELA_H264_ANNEXB, true, nullptr, nullptr);
    if (!pack || !unpack || !join || vela_chl_link(pack, nullptr, unpack, nullptr) != 0 ||
        vela_chl_link(unpack, nullptr, join, nullptr) != 0) {
      report(kExitFailed, kName, "cannot set up the graph");
      break;
    }
    // One Annex B buffer per NAL unit, as a live source hands them over, all
    // units of an access unit with its time stamp and the last with the
    // marker; the queue has no worker threads, so collecting runs the graph here.
    uint32_t ts = 0;
    for (size_t i = 0; i < units.size(); ++i) {
      const Bytes& u = units[i];
      if (au_start[i] && i > 0) ts += 40;
      pictures += au_start[i];
      vela_data* d = vela_create_data(m, sizeof(vela_nal_info), 0, static_cast<int>(u.size() + 4));
      if (!d) {
        ++refused["no memory for the input buffer"];
        continue;
      }
      d->type = VELA_DATA_H264;
      d->sub_type = VELA_H264_ANNEXB;
      d->time_stamp = ts;
      auto* info = static_cast<vela_nal_info*>(d->info);
      info->last_unit = i + 1 == units.size() || au_start[i + 1];
      info->key_frame = (u[0] & 0x1F) == 5;
      std::memcpy(d->payload, "\0\0\0\1", 4);
      std::memcpy(d->payload + 4, u.data(), u.size());
      const int r = vela_chl_iput_data(pack, nullptr, d);
      vela_release_data(d);
      if (r != 0) ++refused[vela_get_err_desc(m, r)];
      while (vela_data* o = vela_chl_sync_oput_data(join, nullptr)) {
        out.insert(out.end(), o->payload, o->payload + o->payload_len);
        vela_release_data(o);
      }
      prog.update(i + 1, units.size());
    }
    status = kExitOk;
  } while (false);
  prog.finish(units.size(), stream.size());

  // The input with every start code written as the module writes it.
  Bytes normalised;
  for (const Bytes& u : units) {
    normalised.insert(normalised.end(), {0, 0, 0, 1});
    normalised.insert(normalised.end(), u.begin(), u.end());
  }
  std::map<int, int> in_units;
  for (const Bytes& u : units) ++in_units[u[0] & 0x1F];
  std::printf(
      "graph: Annex B -> h264.format(RTP, payload size %ld) -> h264.format(NAL) -> "
      "h264.format(Annex B)\n",
      g_payload);
  print_units("input", in_units);
  std::printf("%-9s %6zu access units\n", "", pictures);
  std::printf(
      "%-9s %6d packets: single NAL %d, FU-A %d (start %d, middle %d, end %d), largest %d bytes, "
      "markers %d, time stamps %zu\n",
      "rtp", rtp.single + rtp.fu_start + rtp.fu_middle + rtp.fu_end + rtp.other, rtp.single,
      rtp.fu_start + rtp.fu_middle + rtp.fu_end, rtp.fu_start, rtp.fu_middle, rtp.fu_end,
      rtp.largest, rtp.markers, rtp.stamps.size());
  print_units("nal", nal.units);
  for (const auto& [text, n] : refused) {
    report(kExitFailed, kName, std::to_string(n) + " units refused: " + text);
    status = kExitFailed;
  }
  const char* verdict;
  if (out == stream) {
    verdict = "identical to the input byte for byte";
  } else if (out == normalised) {
    verdict =
        "identical to the input byte for byte once its start codes are written as 00 00 00 01";
  } else {
    verdict = "DIFFERENT from the input, even with its start codes written as 00 00 00 01";
    status = kExitFailed;
  }
  std::printf("%-9s %6zu bytes: %s\n", "output", out.size(), verdict);
  if (out_file) {
    const bool ok = std::fwrite(out.data(), 1, out.size(), out_file) == out.size();
    if (std::fclose(out_file) != 0 || !ok)
      status = report(kExitFailed, kName, std::string("cannot write ") + g_out);
  }
  if (p) vela_release_params(p);
  vela_destroy_module(m);
  return status;
}

}  // namespace

const host_graph kFormatGraph = {
    kName,
    "Annex B -> h264.format (RTP) -> h264.format (NAL units) -> h264.format (Annex B)",
    options,
    [] {
      return std::string(
          "The output must equal the input byte for byte once its start codes are written\n"
          "as 00 00 00 01. Each access unit gets one time stamp and a marker on its last\n"
          "unit; the counts of units, packets, markers and time stamps are printed.");
    },
    "vela_host format -i clip.264 -o out.264 -p 1200",
    run,
};
