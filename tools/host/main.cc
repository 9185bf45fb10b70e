// vela_host: the example host. Runs one of its graphs on files or on
// built-in data; `vela_host --help` lists them with their options.
//
//   vela_host [GRAPH [OPTIONS]] [-q]
//
// Without a graph it lists the module types and runs the format and raw
// graphs on their built-in data, which needs nothing outside the build.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "decode_graph.h"
#include "format_graph.h"
#include "host.h"
#include "raw_graph.h"
#include "vela/vela.h"

namespace {

// vela_all_module_init registers these in this order; the order fixes the
// error bases 2,000,000, 4,000,000, ...
constexpr const char* kTypes[] = {"h264.encode", "h264.decode", "h264.format", "video.format",
                                  "video.scale"};

std::vector<host_option> no_options() {
  return {};
}

// "types": the version and every registered type with its error band (the
// codes vela_get_err_desc answers with that type's texts).
int run_types(int argc, char** argv) {
  if (const int r = parse_options("types", argc, argv, no_options())) return r;
  vela_module* m = vela_create_module(nullptr, nullptr);
  if (!m) return report(kExitFailed, "types", "cannot create the runtime object");
  const int r = vela_all_module_init(m);
  std::printf("%s\n", vela_get_version());
  int status = kExitOk;
  if (r != VELA_OK)
    status =
        report(kExitFailed, "types",
               "module registration: " + std::to_string(r) + " (" + vela_get_err_desc(m, r) + ")");
  std::printf("registered module types:\n");
  int base = 2000000;
  for (const char* name : kTypes) {
    // A type answers the codes -(base + 999999) .. -base; a type that did not
    // register leaves them unknown.
    const bool known = std::strcmp(vela_get_err_desc(m, -(base + 999999)), "unknown error.") != 0;
    std::printf("  %-13s error base %8d  codes %d..%d%s\n", name, base, -(base + 999999), -base,
                known ? "" : "  (not registered)");
    if (!known) status = kExitFailed;
    base += 2000000;
  }
  vela_destroy_module(m);
  return status;
}

const host_graph kTypesGraph = {
    "types",           "the version text and every registered module type with its error band",
    no_options,        nullptr,
    "vela_host types", run_types,
};

// The graph selector: a new graph is one more row.
const host_graph* const kGraphs[] = {&kTypesGraph, &kFormatGraph, &kRawGraph, &kDecodeGraph};

void print_help() {
  std::printf(
      "usage: vela_host [GRAPH [OPTIONS]] [-q]\n"
      "       vela_host -h | --help\n"
      "\n"
      "Runs one graph of vela modules. Without a graph: lists the module types, then runs\n"
      "the format and the raw graph on their built-in data.\n"
      "\n"
      "  -q  no progress line and no summary on standard error (every graph)\n"
      "\n"
      "Exit status: 0 success, 1 a failed run (refused input, a mismatch, a file that cannot\n"
      "be read or written), 2 a usage error.\n");
  for (const host_graph* gr : kGraphs) {
    std::printf("\n%s: %s\n", gr->name, gr->summary);
    for (const host_option& o : gr->options()) {
      const std::string left = std::string(o.name) + (o.value ? std::string(" ") + o.value : "");
      std::printf("  %-20s %s\n", left.c_str(), o.help.c_str());
    }
    if (gr->notes) {
      const std::string notes = gr->notes();
      size_t from = 0;
      while (from <= notes.size()) {
        const size_t to = notes.find('\n', from);
        std::printf("  %s\n", notes.substr(from, to - from).c_str());
        if (to == std::string::npos) break;
        from = to + 1;
      }
    }
    std::printf("  example: %s\n", gr->example);
  }
}

}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "-h") || !std::strcmp(argv[i], "--help")) {
      print_help();
      return kExitOk;
    }
  }
  if (argc > 1 && std::strcmp(argv[1], "-q") != 0) {
    for (const host_graph* gr : kGraphs)
      if (!std::strcmp(argv[1], gr->name)) return gr->run(argc - 2, argv + 2);
    if (argv[1][0] == '-')
      return report(kExitUsage, nullptr,
                    std::string("options follow a graph: vela_host GRAPH ") + argv[1] + " ...");
    return report(kExitUsage, nullptr, std::string("unknown graph '") + argv[1] + "'");
  }
  // The built-in default; -q alone is its only option.
  if (argc > 2) return report(kExitUsage, nullptr, "the run without a graph takes only -q");
  char* quiet[] = {argv[argc - 1]};
  const int n = argc > 1 ? 1 : 0;
  int status = kExitOk;
  for (const host_graph* gr : {&kTypesGraph, &kFormatGraph, &kRawGraph}) {
    if (gr != &kTypesGraph) std::printf("\n");
    std::fflush(stdout);
    status = std::max(status, gr->run(n, quiet));
  }
  return status;
}
