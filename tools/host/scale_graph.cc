// The scaling graph of the example host: video.format (to planar 4:2:0) ->
// video.scale -> video.format (to the output layout), on one task queue that
// the host drives while it collects the outputs.
#include "scale_graph.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "vela/vela.h"

namespace {

// Indexed by the layout number that goes into sub_type. Entry 0 is the planar 4:2:0 used between
// the modules; the option parser refuses it for files.
constexpr const char* kLayouts[] = {"yuv420",    "i420",  "yv12",  "nv12",     "nv21",
                                    "yuy2",      "yvyu",  "uyvy",  "bgr32_up", "bgr24_up",
                                    "rgb565_up", "rgb32", "rgb24", "rgb565"};

// Returns the index of a name, or a plain number from 0 to 13, else -1. "rgb24" and "12" both give
// 12.
int layout_of(const char* text) {
  for (int i = 0; i < 14; ++i)
    if (std::strcmp(text, kLayouts[i]) == 0) return i;
  char* end = nullptr;
  const long v = std::strtol(text, &end, 10);
  // *text rejects an empty string and !*end rejects trailing characters, so "12x" gives -1.
  return (*text && !*end && v >= 0 && v < 14) ? static_cast<int>(v) : -1;
}

// Payload bytes of a frame of layout 1..13, times two.
long bytes_x2(int layout, int w, int h) {
  // Doubled because 4:2:0 takes one and a half bytes per pixel, which an int cannot hold. For
  // 352x288 i420 that is 101376 * 3 = 304128, and the caller halves it to 152064.
  static const int per_pixel_x2[14] = {0, 3, 3, 3, 3, 4, 4, 4, 8, 6, 4, 8, 6, 4};
  return static_cast<long>(w) * h * per_pixel_x2[layout];
}

bool parse_size(const char* text, int* w, int* h) {
  // Both numbers must be read: "352" alone converts one field and is refused, though *w has then
  // already been changed.
  return std::sscanf(text, "%dx%d", w, h) == 2 && *w > 0 && *h > 0;
}

// A null k2 means a single parameter. sync is for the end of the chain, where the host pulls the
// frames out. Returns null after printing the reason.
vela_inst* make_inst(vela_module* m, vela_task_queue* q, const char* type, const char* k1, int v1,
                     const char* k2, int v2, bool sync) {
  vela_params* p = vela_create_params(m);
  vela_set_param_int(p, k1, v1);
  if (k2) vela_set_param_int(p, k2, v2);
  vela_inst* inst = sync ? vela_create_inst_sync(type, q, p) : vela_create_inst(type, q, p);
  vela_release_params(p);
  if (!inst)
    std::fprintf(stderr, "vela_host: %s: %s\n", type, vela_get_err_desc(m, vela_get_last_err(m)));
  return inst;
}

}  // namespace

int scale_graph_option(int argc, char** argv, int* i, scale_graph_options* o) {
  const char* a = argv[*i];
  // Null when the option is the last argument; the test of v in each branch then makes it a bad
  // value.
  const char* v = *i + 1 < argc ? argv[*i + 1] : nullptr;
  bool ok;
  if (!std::strcmp(a, "--in-format")) {
    // "> 0" refuses both an unknown name (-1) and yuv420 (0). The field has been overwritten by
    // then, so the caller must not run the graph after a -1.
    ok = v && (o->in_layout = layout_of(v)) > 0;
  } else if (!std::strcmp(a, "--out-format")) {
    ok = v && (o->out_layout = layout_of(v)) > 0;
  } else if (!std::strcmp(a, "--size")) {
    ok = v && parse_size(v, &o->width, &o->height);
  } else if (!std::strcmp(a, "--scale")) {
    ok = v && parse_size(v, &o->scale_w, &o->scale_h);
  } else if (!std::strcmp(a, "--frames")) {
    // atoi gives 0 for text that does not start with a number, so such text is refused along with
    // zero and negative counts.
    ok = v && (o->frames = std::atoi(v)) > 0;
  } else if (!std::strcmp(a, "--raw-in")) {
    ok = v && (o->input = v) != nullptr;
  } else if (!std::strcmp(a, "--raw-out")) {
    ok = v && (o->output = v) != nullptr;
  } else {
    // Leaves *i alone, so the caller can still try the same argument as something else.
    return 0;
  }
  ++*i;
  return ok ? 1 : -1;
}

int run_scale_graph(const scale_graph_options& o) {
  vela_module* m = vela_create_module(nullptr, nullptr);
  if (!m || vela_all_module_init(m) != VELA_OK) {
    std::fprintf(stderr, "vela_host: cannot set up the runtime object\n");
    if (m) vela_destroy_module(m);
    return 1;
  }
  const bool from_file = o.input != nullptr;
  std::FILE* in = from_file ? std::fopen(o.input, "rb") : nullptr;
  std::FILE* out = o.output ? std::fopen(o.output, "wb") : nullptr;
  if ((from_file && !in) || (o.output && !out)) {
    std::fprintf(stderr, "vela_host: cannot open %s\n", in ? o.output : o.input);
    if (in) std::fclose(in);
    vela_destroy_module(m);
    return 1;
  }
  vela_task_queue* q = vela_create_task_queue(m, nullptr, nullptr);
  vela_inst* to420 = make_inst(m, q, "video.format", "vfmt.sub_type", 0, nullptr, 0, false);
  vela_inst* scale =
      make_inst(m, q, "video.scale", "vscale.width", o.scale_w, "vscale.height", o.scale_h, false);
  vela_inst* from420 =
      make_inst(m, q, "video.format", "vfmt.sub_type", o.out_layout, nullptr, 0, true);
  // Checked after all three are created, so each failure has been printed. From here on errors go
  // into status and the function runs through to the common cleanup.
  int status = (to420 && scale && from420) ? 0 : 1;
  if (status == 0 && (vela_chl_link(to420, nullptr, scale, nullptr) != 0 ||
                      vela_chl_link(scale, nullptr, from420, nullptr) != 0))
    status = 1;

  const long frame_bytes = bytes_x2(o.in_layout, o.width, o.height) / 2;
  std::vector<uint8_t> bytes(static_cast<size_t>(frame_bytes));
  int sent = 0, received = 0;
  unsigned long checksum = 0;
  int out_w = 0, out_h = 0;
  for (int n = 0; status == 0 && (in || n < o.frames); ++n) {
    if (in) {
      // A short read ends the input; a partial last frame is not sent.
      if (std::fread(bytes.data(), 1, bytes.size(), in) != bytes.size()) break;
    } else {
      // Column + row + 3 * frame modulo 256, so the picture shifts from frame to frame. With width
      // 352, byte 704 of frame 1 is 0 + 2 + 3 = 5.
      for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<uint8_t>((i % static_cast<size_t>(o.width)) + i / o.width + 3 * n);
    }
    vela_data* f = vela_create_data(m, sizeof(vela_frame_info), 0, static_cast<int>(frame_bytes));
    if (!f) {
      status = 1;
      break;
    }
    f->type = VELA_DATA_VIDEO;
    f->sub_type = o.in_layout;
    f->time_stamp = static_cast<uint32_t>(n * 40);
    vela_frame_info fi = {};
    fi.width = o.width;
    fi.height = o.height;
    std::memcpy(f->info, &fi, sizeof fi);
    std::memcpy(f->payload, bytes.data(), bytes.size());
    if (vela_chl_iput_data(to420, nullptr, f) == 0) ++sent;
    vela_release_data(f);
    // Empties the end of the chain after each input frame; this is the only place where outputs
    // are collected.
    while (vela_data* r = vela_chl_sync_oput_data(from420, nullptr)) {
      vela_frame_info ri;
      std::memcpy(&ri, r->info, sizeof ri);
      // Crop margins are taken off, so the visible picture is compared with the requested size and
      // not the stored one.
      out_w = ri.width - ri.crop_left - ri.crop_right;
      out_h = ri.height - ri.crop_top - ri.crop_bottom;
      // Runs on across frames, so their order matters too. Bytes 1 and 2 give 1 * 31 + 2 = 33,
      // printed as 00000021. Overflow wraps, and the low 32 bits printed below come out the same
      // whether unsigned long has 32 or 64 bits.
      for (int i = 0; i < r->payload_len; ++i) checksum = checksum * 31 + r->payload[i];
      if (out &&
          std::fwrite(r->payload, 1, r->payload_len, out) != static_cast<size_t>(r->payload_len))
        status = 1;
      ++received;
      vela_release_data(r);
    }
  }
  std::printf("scale graph: %d frames %dx%d %s -> %d frames %dx%d %s, checksum %08lx\n", sent,
              o.width, o.height, kLayouts[o.in_layout], received, out_w, out_h,
              kLayouts[o.out_layout], checksum & 0xffffffffUL);
  // Without any output out_w and out_h are still 0, so the size is compared only once a frame has
  // arrived.
  if (received != sent || (received > 0 && (out_w != o.scale_w || out_h != o.scale_h))) status = 1;
  vela_destroy_module(m);
  if (in) std::fclose(in);
  // Closing flushes the buffered output, so a write error may first appear here.
  if (out && std::fclose(out) != 0) status = 1;
  return status;
}
