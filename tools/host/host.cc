/*
 * Shared plumbing for the command-line graphs: parses options against a table, checks numbers and
 * sizes, opens files, and writes errors and progress to stderr. Helpers describe a failure in *why
 * and return false or null; the caller hands that text to report, which returns the code it was
 * given so that it can end a function in one statement. The quiet flag set by -q silences progress
 * but not errors, so options have to be parsed before progress is shown.
 */
#include "host.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <set>

namespace {

bool g_quiet = false;

}  // namespace

int report(int code, const char* graph, const std::string& what) {
  std::fprintf(stderr, "vela_host: %s%s%s\n", graph ? graph : "", graph ? ": " : "", what.c_str());
  if (code == kExitUsage) std::fprintf(stderr, "Try 'vela_host --help'.\n");
  return code;
}

bool host_quiet() {
  return g_quiet;
}

// Parsing starts at argv[0], so the caller passes only the arguments after the program and graph
// names. Callers test the result as a condition, which relies on kExitOk being zero.
int parse_options(const char* graph, int argc, char** argv, const std::vector<host_option>& opts) {
  std::set<std::string> seen;
  for (int i = 0; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "-q") {
      g_quiet = true;
      continue;
    }
    const host_option* opt = nullptr;
    for (const host_option& o : opts)
      if (arg == o.name) opt = &o;
    if (!opt) return report(kExitUsage, graph, "unknown option '" + arg + "'");
    if (!seen.insert(arg).second) return report(kExitUsage, graph, arg + " is given twice");
    const char* value = nullptr;
    if (opt->value) {
      if (i + 1 >= argc)
        return report(kExitUsage, graph, arg + " needs a value (" + opt->value + ")");
      // The next argument is taken whatever it looks like: "-o -q" names a file "-q" and does not
      // set quiet.
      value = argv[++i];
    }
    std::string why;
    // Values are applied as they are met, so options before a bad one have already taken effect.
    if (!opt->take(value, &why))
      return report(kExitUsage, graph, arg + " " + (value ? value : "") + ": " + why);
  }
  return kExitOk;
}

bool parse_count(const char* text, long min, long max, long* out, std::string* why) {
  // strtol sets errno only on failure, so an old ERANGE would otherwise be mistaken for an
  // overflow.
  errno = 0;
  char* end = nullptr;
  const long v = std::strtol(text, &end, 10);
  // strtol itself skips leading spaces and accepts a plus sign; the last test refuses " 5" and
  // "+5". For "12x", end stops at the x and the text is refused.
  if (!*text || *end || errno == ERANGE || (*text != '-' && (*text < '0' || *text > '9'))) {
    *why = "not a whole number";
    return false;
  }
  if (v < min || v > max) {
    *why = "outside " + std::to_string(min) + ".." + std::to_string(max);
    return false;
  }
  *out = v;
  return true;
}

bool parse_size(const char* text, int* w, int* h, std::string* why) {
  const char* x = std::strchr(text, 'x');
  // "1920x1080" splits into "1920" and "1080". Without an x both parts are empty, and a second x
  // stays in hs; the digit test refuses either.
  const std::string ws = x ? std::string(text, x) : "", hs = x ? x + 1 : "";
  long wv, hv;
  std::string ignored;
  // Digits only: no signs, spaces or suffixes.
  const bool digits = !ws.empty() && !hs.empty() &&
                      ws.find_first_not_of("0123456789") == std::string::npos &&
                      hs.find_first_not_of("0123456789") == std::string::npos;
  // The limit of 2^30 keeps both values within int. Zero passes, and the outputs are written only
  // when both halves are valid.
  if (!digits || !parse_count(ws.c_str(), 0, 1L << 30, &wv, &ignored) ||
      !parse_count(hs.c_str(), 0, 1L << 30, &hv, &ignored)) {
    *why = "not a size WIDTHxHEIGHT";
    return false;
  }
  *w = static_cast<int>(wv);
  *h = static_cast<int>(hv);
  return true;
}

std::FILE* open_input(const char* path, int64_t* size, std::string* why) {
  std::FILE* f = std::fopen(path, "rb");
  if (!f) {
    *why = std::string("cannot open ") + path + ": " + std::strerror(errno);
    return nullptr;
  }
  struct stat st;
  // Opening a directory for reading can succeed and fail only at the first read, so it is turned
  // into EISDIR here. For pipes and devices *size becomes -1, as their length is not known in
  // advance.
  const int err = fstat(fileno(f), &st) != 0 ? errno : S_ISDIR(st.st_mode) ? EISDIR : 0;
  if (err) {
    *why = std::string("cannot read ") + path + ": " + std::strerror(err);
    std::fclose(f);
    return nullptr;
  }
  *size = S_ISREG(st.st_mode) ? static_cast<int64_t>(st.st_size) : -1;
  return f;
}

bool read_input(const char* path, std::vector<uint8_t>* out, std::string* why) {
  int64_t size;
  std::FILE* f = open_input(path, &size, why);
  if (!f) return false;
  uint8_t buf[65536];
  // Reads until fread returns nothing, without relying on size, so pipes work too. Bytes are
  // appended to *out, and those read before an error stay there.
  for (size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;)
    out->insert(out->end(), buf, buf + n);
  const bool ok = !std::ferror(f);
  if (!ok) *why = std::string("cannot read ") + path + ": " + std::strerror(errno);
  std::fclose(f);
  return ok;
}

std::FILE* open_output(const char* path, std::string* why) {
  std::FILE* f = std::fopen(path, "wb");
  if (!f) *why = std::string("cannot open ") + path + " for writing: " + std::strerror(errno);
  return f;
}

progress::progress(const char* graph, const char* unit)
    : graph_(graph), unit_(unit), start_(std::chrono::steady_clock::now()), last_(start_) {}

double progress::seconds() const {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
}

void progress::update(uint64_t done, uint64_t total) {
  if (g_quiet) return;
  const auto now = std::chrono::steady_clock::now();
  // At most one line per half second; last_ begins at the start time, so short runs print no
  // interim line.
  if (now - last_ < std::chrono::milliseconds(500)) return;
  last_ = now;
  const double s = seconds();
  // On a terminal the line is redrawn in place, and the escape sequence clears what a longer one
  // left behind. Elsewhere, as in a log, each update is a line of its own.
  const bool tty = isatty(fileno(stderr));
  std::fprintf(stderr, "%svela_host: %s: %llu", tty ? "\r" : "", graph_,
               static_cast<unsigned long long>(done));
  if (total) std::fprintf(stderr, " of %llu", static_cast<unsigned long long>(total));
  std::fprintf(stderr, " %s, %.0f %s/s%s", unit_, s > 0 ? done / s : 0.0, unit_,
               tty ? "\033[K" : "\n");
  // Tells finish whether an unfinished line has to be wiped before the summary.
  shown_ = tty;
}

void progress::finish(uint64_t done, uint64_t bytes) {
  if (g_quiet) return;
  const double s = seconds();
  std::fprintf(stderr, "%svela_host: %s: %llu %s, %llu bytes in %.2f s (%.0f %s/s)\n",
               shown_ ? "\r\033[K" : "", graph_, static_cast<unsigned long long>(done), unit_,
               static_cast<unsigned long long>(bytes), s, s > 0 ? done / s : 0.0, unit_);
}
