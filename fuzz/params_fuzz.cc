// Parameter sets driven by arbitrary operations, checked against a plain map
// and against the C library's strtoll for the integer reading.
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>

#include "runtime/runtime.h"

namespace {

// The integer reading as the C library does it: strtoll, then the int range.
bool model_int(const std::string& text, int* out) {
  const char* s = text.c_str();
  // strtoll also skips white space and takes a sign, but reads "0x" only in
  // base 0/16; base 10 stops at the x like "%d".
  char* end = nullptr;
  errno = 0;
  const long long v = std::strtoll(s, &end, 10);
  if (end == s) return false;
  if (errno == ERANGE || v < INT_MIN || v > INT_MAX) return false;
  *out = int(v);
  return true;
}

std::string take(const uint8_t*& p, const uint8_t* end) {
  if (p == end) return {};
  size_t n = *p++ % 16;
  if (size_t(end - p) < n) n = size_t(end - p);
  std::string s;
  for (size_t i = 0; i < n; ++i) s += p[i] ? char(p[i]) : ' ';
  p += n;
  return s;
}

void check(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  vela_module* m = vela_create_module(nullptr, nullptr);
  vela_params* p = vela_create_params(m);
  std::map<std::string, std::string> model;
  const uint8_t* cur = data;
  const uint8_t* end = data + size;
  while (cur < end) {
    const uint8_t op = *cur++ % 4;
    const std::string key = take(cur, end);
    if (op == 0) {
      const std::string value = take(cur, end);
      check(vela_set_param_str(p, key.c_str(), value.c_str()) == VELA_OK);
      model[key] = value;
    } else if (op == 1) {
      int v = 0;
      for (int i = 0; i < 4 && cur < end; ++i) v = v << 8 | *cur++;
      check(vela_set_param_int(p, key.c_str(), v) == VELA_OK);
      model[key] = std::to_string(v);
    } else if (op == 2) {
      const char* out = nullptr;
      const int r = vela_get_param_str(p, key.c_str(), &out, "dflt");
      auto it = model.find(key);
      check(it == model.end() ? r == VELA_ERR_PARAMS_NOT_EXIST && std::strcmp(out, "dflt") == 0
                              : r == VELA_OK && it->second == out);
    } else {
      int out = 0;
      const int r = vela_get_param_int(p, key.c_str(), &out, -77);
      auto it = model.find(key);
      int expect = 0;
      if (it == model.end()) check(r == VELA_ERR_PARAMS_NOT_EXIST && out == -77);
      else if (model_int(it->second, &expect)) check(r == VELA_OK && out == expect);
      else check(r == VELA_ERR_PARAMS && out == -77);
    }
  }
  check(p->entries.count == int32_t(model.size()));
  vela_release_params(p);
  vela_destroy_module(m);
  return 0;
}
