// The units ffmpeg's trace_headers filter prints for a stream, with their
// fields by name.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "tests/codec/decoder/header_fields.h"

namespace header_fields {

struct traced_unit {
  int type = -1;
  fields values;
};

// The units ffmpeg traces, in stream order, from the first packet on (the
// extradata section repeats the first parameter sets).
// Lines in which the filter reports an error go to *errors when it is given
// (ffmpeg's decoder also runs on the stream; its complaints are not the
// filter's).
inline std::vector<traced_unit> trace(const std::string& file, std::string* why,
                                      std::vector<std::string>* errors = nullptr) {
  std::vector<traced_unit> units;
  const std::string cmd = "ffmpeg -hide_banner -nostdin -i '" + file +
                          "' -c:v copy -bsf:v trace_headers -f null - 2>&1";
  std::unique_ptr<FILE, int (*)(FILE*)> p(popen(cmd.c_str(), "r"), pclose);
  if (!p) {
    *why = "cannot run ffmpeg";
    return units;
  }
  bool packets = false;
  char buf[4096];
  while (std::fgets(buf, sizeof buf, p.get())) {
    if (std::strstr(buf, "] Packet: ")) packets = true;
    if (errors && std::strstr(buf, "[trace_headers @ ") &&
        (std::strstr(buf, "rror") || std::strstr(buf, "nvalid") || std::strstr(buf, "ailed") ||
         std::strstr(buf, "out of range")))
      errors->push_back(buf);
    const char* body = std::strstr(buf, "[trace_headers @ ");
    body = body ? std::strstr(body, "] ") : nullptr;
    if (!packets || !body) continue;
    // "<bit position> <name> <bits> = <value>"
    std::istringstream in(body + 2);
    long pos;
    std::string name, bits, eq;
    int64_t v;
    if (!(in >> pos >> name >> bits >> eq >> v) || eq != "=" ||
        bits.find_first_not_of("01") != std::string::npos)
      continue;
    if (name == "forbidden_zero_bit") units.emplace_back();
    if (units.empty()) continue;
    if (name == "nal_unit_type" && units.back().type < 0) units.back().type = static_cast<int>(v);
    units.back().values[name].push_back(v);
  }
  return units;
}

inline std::vector<uint8_t> unescape(const std::vector<uint8_t>& nal) {
  std::vector<uint8_t> out;
  out.reserve(nal.size());
  int zeros = 0;
  for (uint8_t b : nal) {
    if (zeros >= 2 && b == 3) {
      zeros = 0;
      continue;
    }
    zeros = b == 0 ? zeros + 1 : 0;
    out.push_back(b);
  }
  return out;
}

}  // namespace header_fields
