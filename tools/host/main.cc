// vela_host: the example host. Creates the runtime object, registers the
// built-in module types, prints the version and each registered type with its
// error base, then runs a stream formatting graph (on the file given with -i,
// or on a small built-in stream) and a raw video scaling graph (on the file
// given with --raw-in, or on built-in frames).
//
//   vela_host [-i in.264] [-o out.264] [-p payload_size]
//             [--in-format F] [--size WxH] [--out-format F] [--scale WxH]
//             [--frames N] [--raw-in in.raw] [--raw-out out.raw]
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "format_graph.h"
#include "scale_graph.h"
#include "vela/vela.h"

namespace {

// vela_all_module_init registers these in this order; the order fixes the
// error bases 2,000,000, 4,000,000, ...
constexpr const char* kTypes[] = {"h264.encode", "h264.decode", "h264.format", "video.format",
                                  "video.scale"};

int list_types() {
  vela_module* m = vela_create_module(nullptr, nullptr);
  if (!m) {
    std::fprintf(stderr, "vela_host: cannot create the runtime object\n");
    return 1;
  }
  const int r = vela_all_module_init(m);
  std::printf("%s\n", vela_get_version());
  if (r != VELA_OK) std::printf("module registration: %d (%s)\n", r, vela_get_err_desc(m, r));

  std::printf("registered module types:\n");
  int status = r == VELA_OK ? 0 : 1;
  int base = 2000000;
  for (const char* name : kTypes) {
    // A type answers the codes of its band; the local code -1999999 of the
    // type with error base B reaches the host as -(B + 999999).
    const char* text = vela_get_err_desc(m, -(base + 999999));
    const bool known = std::strcmp(text, "unknown error.") != 0;
    std::printf("  %-13s error base %8d  %s\n", name, base, known ? text : "(not registered)");
    if (!known) status = 1;
    base += 2000000;
  }
  vela_destroy_module(m);
  return status;
}

int usage() {
  std::fprintf(stderr,
               "usage: vela_host [-i in.264] [-o out.264] [-p payload_size]\n"
               "                 [--in-format F] [--size WxH] [--out-format F] [--scale WxH]\n"
               "                 [--frames N] [--raw-in in.raw] [--raw-out out.raw]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  const char* in_path = nullptr;
  const char* out_path = nullptr;
  int payload_size = 1400;
  scale_graph_options scale;
  for (int i = 1; i < argc; ++i) {
    const int taken = scale_graph_option(argc, argv, &i, &scale);
    if (taken < 0) return usage();
    if (taken > 0) continue;
    if (i + 1 >= argc) return usage();
    const char* opt = argv[i++];
    if (!std::strcmp(opt, "-i")) {
      in_path = argv[i];
    } else if (!std::strcmp(opt, "-o")) {
      out_path = argv[i];
    } else if (!std::strcmp(opt, "-p")) {
      payload_size = std::atoi(argv[i]);
    } else {
      return usage();
    }
  }
  int status = list_types();
  std::printf("\n");
  status |= run_format_graph(in_path, out_path, payload_size);
  std::printf("\n");
  status |= run_scale_graph(scale);
  return status;
}
