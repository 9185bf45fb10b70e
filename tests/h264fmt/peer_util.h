// Helpers of the peer tests: temporary folders, running the peer tools,
// test clips, NAL unit lists of Annex B streams and RFC 4571 framed RTP.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace peer {

using Bytes = std::vector<uint8_t>;

inline bool have_tool(const std::string& name) {
  return std::system(("command -v " + name + " >/dev/null 2>&1").c_str()) == 0;
}

// Runs a shell command with its output kept in `log`; true on exit code 0.
inline bool run(const std::string& cmd, const std::string& log) {
  return std::system((cmd + " >" + log + " 2>&1").c_str()) == 0;
}

inline Bytes read_file(const std::string& path) {
  Bytes bytes;
  if (FILE* f = std::fopen(path.c_str(), "rb")) {
    uint8_t buf[65536];
    for (size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;)
      bytes.insert(bytes.end(), buf, buf + n);
    std::fclose(f);
  }
  return bytes;
}

inline bool write_file(const std::string& path, const Bytes& bytes) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  return std::fclose(f) == 0 && ok;
}

class TempDir {
 public:
  TempDir() {
    char tmpl[] = "/tmp/vela_h264fmt_XXXXXX";
    if (mkdtemp(tmpl)) path_ = tmpl;
  }
  ~TempDir() {
    if (!path_.empty()) std::system(("rm -rf " + path_).c_str());
  }
  const std::string& path() const { return path_; }
  std::string file(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// A YUV4MPEG2 clip: a moving gradient with a textured box and fixed noise,
// so that intra pictures are large enough to need fragmentation.
inline bool write_clip(const std::string& path, int width, int height, int frames) {
  std::string header = "YUV4MPEG2 W" + std::to_string(width) + " H" + std::to_string(height) +
                       " F25:1 Ip A1:1 C420jpeg\n";
  Bytes out(header.begin(), header.end());
  uint32_t seed = 12345;
  for (int f = 0; f < frames; ++f) {
    const std::string fh = "FRAME\n";
    out.insert(out.end(), fh.begin(), fh.end());
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) {
        seed = seed * 1103515245u + 12345u;
        const bool box = x >= 40 + 4 * f && x < 140 + 4 * f && y >= 60 && y < 160;
        int v = (x + y + 3 * f) & 0xFF;
        if (box) v = ((x ^ y) & 8) ? 220 : 30;
        v += static_cast<int>((seed >> 16) & 15) - 8;
        out.push_back(static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v));
      }
    }
    for (int p = 0; p < 2; ++p) {
      for (int y = 0; y < height / 2; ++y) {
        for (int x = 0; x < width / 2; ++x)
          out.push_back(static_cast<uint8_t>(128 + ((x + p * y + f) & 31) - 16));
      }
    }
  }
  return write_file(path, out);
}

// The NAL units of an Annex B stream, escaped as they stand, without start
// codes and without the zero bytes in front of the next start code.
inline std::vector<Bytes> annexb_units(const Bytes& s) {
  std::vector<size_t> starts;  // offsets just past each 00 00 01
  for (size_t i = 2; i < s.size(); ++i) {
    if (s[i] == 1 && s[i - 1] == 0 && s[i - 2] == 0) starts.push_back(i + 1);
  }
  std::vector<Bytes> units;
  for (size_t k = 0; k < starts.size(); ++k) {
    size_t end = k + 1 < starts.size() ? starts[k + 1] - 3 : s.size();
    while (end > starts[k] && s[end - 1] == 0) --end;
    if (end > starts[k]) units.emplace_back(s.begin() + starts[k], s.begin() + end);
  }
  return units;
}

inline int nal_type(const Bytes& unit) {
  return unit.empty() ? -1 : unit[0] & 0x1F;
}

inline std::vector<Bytes> without_aud(std::vector<Bytes> units) {
  std::vector<Bytes> out;
  for (auto& u : units) {
    if (nal_type(u) != 9) out.push_back(std::move(u));
  }
  return out;
}

// Groups units into access units: a new one starts at a non-VCL unit of
// types 6 to 9 after a slice, or at a slice with first_mb_in_slice 0 (its
// ue(v) begins with a 1 bit) after a slice.
inline std::vector<std::vector<Bytes>> access_units(const std::vector<Bytes>& units) {
  std::vector<std::vector<Bytes>> aus;
  bool after_slice = true;
  for (const Bytes& u : units) {
    const int t = nal_type(u);
    const bool slice = t == 1 || t == 5;
    const bool starts =
        aus.empty() ||
        (after_slice && ((t >= 6 && t <= 9) || (slice && u.size() > 1 && (u[1] & 0x80))));
    if (starts) aus.emplace_back();
    aus.back().push_back(u);
    if (slice)
      after_slice = true;
    else if (t >= 6 && t <= 9)
      after_slice = false;
  }
  return aus;
}

struct RtpPacket {
  Bytes payload;
  bool marker;
  uint32_t timestamp;
};

// RTP packets framed as in RFC 4571 (a 16-bit length before each), their
// headers (CSRCs, extension, padding) removed. False on a malformed file.
inline bool read_rtp_stream(const Bytes& s, std::vector<RtpPacket>* out) {
  size_t i = 0;
  while (i < s.size()) {
    if (s.size() - i < 2) return false;
    const size_t n = size_t{s[i]} << 8 | s[i + 1];
    i += 2;
    if (n < 12 || s.size() - i < n) return false;
    const uint8_t* p = s.data() + i;
    size_t head = 12 + 4 * size_t(p[0] & 15);
    size_t tail = 0;
    if (p[0] & 0x10) {
      if (n < head + 4) return false;
      head += 4 + 4 * (size_t{p[head + 2]} << 8 | p[head + 3]);
    }
    if (p[0] & 0x20) tail = p[n - 1];
    if (n < head + tail) return false;
    out->push_back({Bytes(p + head, p + n - tail), (p[1] & 0x80) != 0,
                    uint32_t(p[4]) << 24 | uint32_t(p[5]) << 16 | uint32_t(p[6]) << 8 | p[7]});
    i += n;
  }
  return true;
}

// Wraps payloads into RTP packets (payload type 96, sequence numbers from 1)
// and frames them as in RFC 4571.
inline Bytes write_rtp_stream(const std::vector<RtpPacket>& packets) {
  Bytes s;
  uint16_t seq = 1;
  for (const RtpPacket& pk : packets) {
    const size_t n = 12 + pk.payload.size();
    s.push_back(uint8_t(n >> 8));
    s.push_back(uint8_t(n));
    const uint32_t ts = pk.timestamp;
    const uint8_t h[12] = {0x80,
                           uint8_t((pk.marker ? 0x80 : 0) | 96),
                           uint8_t(seq >> 8),
                           uint8_t(seq),
                           uint8_t(ts >> 24),
                           uint8_t(ts >> 16),
                           uint8_t(ts >> 8),
                           uint8_t(ts),
                           0x12,
                           0x34,
                           0x56,
                           0x78};
    s.insert(s.end(), h, h + 12);
    s.insert(s.end(), pk.payload.begin(), pk.payload.end());
    ++seq;
  }
  return s;
}

}  // namespace peer
