// x264 streams shared by the decoder tests. Every case codes one fixed
// source, ffmpeg's testsrc2 pattern at 352x288 (or the case's own size), 30
// frames, with its own x264 settings. A stream is made the first time a test asks for it and kept
// in the build folder (test_streams/), so every later test and run of that build reads the same
// bytes; its file name carries a hash of the settings, so a changed case is made afresh. Concurrent
// tests may ask at once: each writes a private file and renames it into place.
//
//   const x264_streams::stream s = x264_streams::get("SliceMaxSize");
//   if (!s.why.empty()) VELA_SKIP_MISSING(s.why);   // a tool is missing
//   ... s.path, s.bytes (Annex B) ...
//   const std::string other = x264_streams::store_beside(s, rewritten, "tag");
//   const int frames = x264_streams::count_frames(s.path);  // ffprobe
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "tests/h264fmt/peer_util.h"

namespace x264_streams {

constexpr int kWidth = 352;
constexpr int kHeight = 288;
constexpr int kFrames = 30;

struct stream_case {
  const char* name;
  const char* args;  // x264 options besides the input and output
  // False for streams the decoder refuses (chroma format, bit depth).
  bool decodable;
  const char* size = nullptr;  // the source's size when not 352x288
};

// The header parser's set, then B pyramids with weighted B prediction,
// temporal direct prediction and size-limited slices, short GOPs, default
// bi-prediction, CAVLC slices, then the four formats outside 8-bit 4:2:0.
inline const stream_case kCases[] = {
    {"Baseline", "--profile baseline --ref 3", true},
    {"MainWithBFrames", "--profile main --bframes 3 --b-pyramid normal", true},
    {"High8x8WithJvtMatrices", "--profile high --8x8dct --cqm jvt", true},
    {"MbaffInterlaced", "--interlaced --bframes 2", true},
    {"FourSlices", "--slices 4 --bframes 1", true},
    {"WeightedP", "--weightp 2 --ref 4 --bframes 0", true},
    {"EightRefs", "--ref 8 --bframes 2 --b-pyramid strict", true},
    {"CavlcMain", "--no-cabac --bframes 2 --weightb", true},
    {"PyramidWeightedB", "--bframes 3 --b-pyramid normal --weightb --ref 4", true},
    {"TemporalDirect", "--bframes 3 --direct temporal --ref 3", true},
    {"SliceMaxSize", "--slice-max-size 1200 --bframes 2", true},
    {"MainWeightedB", "--profile main --bframes 3 --weightb", true},
    {"MbaffConstrainedIntra", "--interlaced --constrained-intra", true},
    {"ConstrainedIntra", "--constrained-intra", true},
    {"IntraRefresh", "--intra-refresh", true},
    {"Cropped1278x718", "", true, "1278x718"},
    {"ZeroLatencyFourThreads", "--tune zerolatency --threads 4", true},
    {"Lossless", "--qp 0", true},
    // Short GOPs for the corruption sweeps: decoding recovers at every IDR.
    {"Keyint10Baseline", "--profile baseline --keyint 10", true},
    {"Keyint10BFrames", "--keyint 10 --bframes 2 --weightb", true},
    {"Keyint10Mbaff", "--keyint 10 --interlaced --slices 2", true},
    // Default bi-prediction (weighted_bipred_idc 0), for explicit B weights
    // written in afterwards.
    {"BPyramidDefaultBipred", "--bframes 3 --b-pyramid normal --no-weightb --ref 3", true},
    {"CavlcDefaultBipred", "--no-cabac --bframes 2 --no-weightb --ref 2", true},
    // CAVLC slices for deblocking parameters written per slice afterwards.
    {"CavlcFourSlices", "--no-cabac --slices 4 --bframes 1", true},
    {"Chroma422", "--output-csp i422", false},
    {"Chroma444", "--output-csp i444", false},
    {"Depth10", "--output-depth 10", false},
    {"Monochrome", "--output-csp i400", false},
};

inline const stream_case* find_case(const std::string& name) {
  for (const stream_case& c : kCases)
    if (name == c.name) return &c;
  return nullptr;
}

struct stream {
  std::string path;
  std::vector<uint8_t> bytes;
  std::string why;  // set when the stream could not be had
};

namespace detail {

inline bool exists(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && st.st_size > 0;
}

inline std::string hash_hex(const std::string& s) {
  uint64_t h = 1469598103934665603ull;  // FNV-1a
  for (unsigned char c : s) h = (h ^ c) * 1099511628211ull;
  char buf[17];
  std::snprintf(buf, sizeof buf, "%016llx", static_cast<unsigned long long>(h));
  return buf;
}

inline std::string folder() {
  const std::string dir = std::string(VELA_BUILD_DIR) + "/test_streams";
  mkdir(dir.c_str(), 0755);
  return dir;
}

// Runs cmd writing tmp, then renames tmp to path. False on failure.
inline bool make(const std::string& cmd, const std::string& tmp, const std::string& path) {
  const bool ok = std::system((cmd + " >/dev/null 2>&1").c_str()) == 0 && exists(tmp);
  if (ok) return std::rename(tmp.c_str(), path.c_str()) == 0;
  std::remove(tmp.c_str());
  return false;
}

// A name of this process's own beside path, with path's extension (which
// the tools read the format from).
inline std::string private_name(const std::string& path) {
  const size_t dot = path.rfind('.');
  return path.substr(0, dot) + ".tmp" + std::to_string(getpid()) + path.substr(dot);
}

inline std::string source_spec(const char* size = nullptr) {
  return std::string("testsrc2=size=") + (size ? size : "352x288") + ":rate=25";
}

// The source clip of a size, made once.
inline std::string source(std::string* why, const char* size = nullptr) {
  const std::string path = folder() + "/source-" + hash_hex(source_spec(size)) + ".y4m";
  if (exists(path)) return path;
  if (!peer::have_tool("ffmpeg")) {
    *why = "ffmpeg is not installed";
    return "";
  }
  const std::string tmp = private_name(path);
  const std::string cmd = std::string("ffmpeg -nostdin -loglevel error -y -f lavfi -i ") +
                          source_spec(size) + " -frames:v " + std::to_string(kFrames) +
                          " -pix_fmt yuv420p " + tmp;
  if (!make(cmd, tmp, path)) *why = "ffmpeg could not make the source clip";
  return exists(path) ? path : "";
}

}  // namespace detail

// The stream of the named case, made when missing.
inline stream get(const std::string& name) {
  stream s;
  const stream_case* c = find_case(name);
  if (!c) {
    s.why = "no x264 case " + name;
    return s;
  }
  const std::string src = detail::source(&s.why, c->size);
  if (src.empty()) return s;
  const std::string path = detail::folder() + "/" + c->name + "-" +
                           detail::hash_hex(std::string(c->args) + detail::source_spec(c->size)) +
                           ".264";
  if (!detail::exists(path)) {
    if (!peer::have_tool("x264")) {
      s.why = "x264 is not installed";
      return s;
    }
    const std::string tmp = detail::private_name(path);
    const std::string cmd =
        "x264 --quiet --threads 1 " + std::string(c->args) + " -o " + tmp + " " + src;
    if (!detail::make(cmd, tmp, path)) {
      s.why = std::string("x264 failed: ") + c->args;
      return s;
    }
  }
  s.path = path;
  s.bytes = peer::read_file(path);
  if (s.bytes.empty()) s.why = "cannot read " + path;
  return s;
}

// A stream made from `s`, kept in the build folder beside it under a name
// of its own (`tag`); the path, or empty when it cannot be written.
inline std::string store_beside(const stream& s, const std::vector<uint8_t>& b, const char* tag) {
  const std::string path = s.path.substr(0, s.path.rfind('.')) + "." + tag + ".264";
  const std::string tmp = detail::private_name(path);
  if (!peer::write_file(tmp, b) || std::rename(tmp.c_str(), path.c_str()) != 0) return "";
  return path;
}

// x264's own reconstruction of the named case (--dump-yuv, planar 4:2:0 in
// output order), made when missing; empty with why set when it cannot be.
inline std::string reconstruction(const std::string& name, std::string* why) {
  const stream_case* c = find_case(name);
  if (!c) {
    *why = "no x264 case " + name;
    return "";
  }
  const std::string src = detail::source(why, c->size);
  if (src.empty()) return "";
  const std::string base = detail::folder() + "/" + c->name + "-" +
                           detail::hash_hex(std::string(c->args) + detail::source_spec(c->size));
  const std::string path = base + ".recon.yuv";
  if (detail::exists(path)) return path;
  if (!peer::have_tool("x264")) {
    *why = "x264 is not installed";
    return "";
  }
  const std::string tmp = detail::private_name(path);
  const std::string out = detail::private_name(base + ".264");
  const std::string cmd = "x264 --quiet --threads 1 " + std::string(c->args) + " --dump-yuv " +
                          tmp + " -o " + out + " " + src;
  const bool ok = detail::make(cmd, tmp, path);
  std::remove(out.c_str());
  if (!ok) *why = std::string("x264 failed: ") + c->args;
  return ok ? path : "";
}

// The frames ffprobe decodes from a stream (-count_frames), or -1 when
// ffprobe is missing or fails.
inline int count_frames(const std::string& path) {
  if (!peer::have_tool("ffprobe")) return -1;
  const std::string cmd =
      "ffprobe -v error -f h264 -count_frames -select_streams v:0 -show_entries "
      "stream=nb_read_frames "
      "-of csv=p=0 '" +
      path + "' 2>/dev/null";
  std::unique_ptr<FILE, int (*)(FILE*)> p(popen(cmd.c_str(), "r"), pclose);
  char buf[64] = {};
  if (!p || !std::fgets(buf, sizeof buf, p.get())) return -1;
  char* end = nullptr;
  const long n = std::strtol(buf, &end, 10);
  return end == buf ? -1 : static_cast<int>(n);
}

}  // namespace x264_streams
