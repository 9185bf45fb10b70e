// What the graphs of the example host share: their table entry, option
// parsing with the reasons of refusals, input files, the progress line.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

// Exit codes: success, a failed run (refused input, a mismatch, a file that
// cannot be read or written), a usage error.
constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;

// One option of a graph. take() stores the value (NULL for a flag); false
// refuses it with the reason in *why.
struct host_option {
  const char* name;
  const char* value;  // the value's name in the help ("FILE"), NULL for a flag
  std::string help;
  std::function<bool(const char* value, std::string* why)> take;
};

// A graph of the example host. run() gets the arguments after the graph's
// name and returns an exit code.
struct host_graph {
  const char* name;
  const char* summary;
  std::vector<host_option> (*options)();  // for the help
  std::string (*notes)();                 // more help lines, or NULL
  const char* example;
  int (*run)(int argc, char** argv);
};

// Parses argv against the options (each may come once, in any order) and the
// common ones (-q). kExitOk, or kExitUsage after printing the reason.
int parse_options(const char* graph, int argc, char** argv, const std::vector<host_option>& opts);

// Prints "vela_host: <graph>: <what>" on standard error and returns `code`.
int report(int code, const char* graph, const std::string& what);

// -q was given: no progress line and no summary.
bool host_quiet();

// Value parsers: false with the reason in *why.
bool parse_count(const char* text, long min, long max, long* out, std::string* why);
bool parse_size(const char* text, int* w, int* h, std::string* why);

// An input file, opened for reading: refuses a directory; the size when it
// is a regular file, else -1. NULL with the reason in *why.
std::FILE* open_input(const char* path, int64_t* size, std::string* why);
// The whole file; false with the reason in *why.
bool read_input(const char* path, std::vector<uint8_t>* out, std::string* why);
// An output file, opened for writing; NULL with the reason in *why.
std::FILE* open_output(const char* path, std::string* why);

// The progress line on standard error: at most twice a second and only
// after the first half second, so short runs print none; then a summary.
class progress {
 public:
  progress(const char* graph, const char* unit);
  void update(uint64_t done, uint64_t total);  // total 0: not known
  void finish(uint64_t done, uint64_t bytes);

 private:
  double seconds() const;
  const char* graph_;
  const char* unit_;
  std::chrono::steady_clock::time_point start_, last_;
  bool shown_ = false;
};
