/*
 * Pushes raw video frames, read from a file or generated, through three linked module instances
 * and reports whether as many frames came out as went in, at the requested size. The option table
 * fills the shared struct g, which run() then reads, so parsing has to succeed before anything
 * else happens. run() checks the input first, then opens the output, builds the chain and feeds
 * one frame at a time, collecting finished frames after each put. Problems met in the loop are
 * mostly counted and turned into messages and the exit status afterwards, so the count line and
 * the digest are still printed.
 */
#include "raw_graph.h"

#include <cstdio>
#include <cstring>
#include <map>
#include <vector>

#include "md5.h"
#include "vela/vela.h"
#include "vela/vfmt.h"
#include "vela/video.h"
#include "vela/vscale.h"

namespace {

constexpr const char* kName = "raw";

// Names of layouts 1..13, the ones a raw file can hold.
constexpr const char* kLayouts[] = {nullptr,     "i420",  "yv12",  "nv12",     "nv21",
                                    "yuy2",      "yvyu",  "uyvy",  "bgr32_up", "bgr24_up",
                                    "rgb565_up", "rgb32", "rgb24", "rgb565"};

// Filled by the lambdas in options() and read by run() and the failure messages. It is file-wide
// because those lambdas capture nothing. input and output keep the pointer they are given, not a
// copy, so the argument text has to outlive run().
struct raw_options {
  int in_layout = VELA_VIDEO_I420;
  int out_layout = VELA_VIDEO_I420;
  int width = 352, height = 288;
  int scale_w = 176, scale_h = 144;
  long frames = 10;  // built-in frames
  const char* input = nullptr;
  const char* output = nullptr;
} g;

std::string layout_list() {
  std::string s;
  // Starts at 1 because entry 0 of kLayouts is null and stands for no file layout.
  for (int i = 1; i <= VELA_VIDEO_RGB565; ++i) s += std::string(i > 1 ? " " : "") + kLayouts[i];
  return s;
}

// Tries the names first, then a number, so "nv12" and "3" select the same layout. *out is written
// only on success.
bool take_layout(const char* text, int* out, std::string* why) {
  for (int i = 1; i <= VELA_VIDEO_RGB565; ++i)
    if (!std::strcmp(text, kLayouts[i])) return *out = i, true;
  // parse_count leaves its own reason in *why when it refuses; the line after replaces it with the
  // list of names, which helps more after a misspelt layout.
  long v;
  if (parse_count(text, VELA_VIDEO_I420, VELA_VIDEO_RGB565, &v, why)) return *out = int(v), true;
  *why = "unknown layout; layouts: " + layout_list() + " (or 1..13)";
  return false;
}

// A size the modules take: even, VELA_VIDEO_SIZE_MIN..MAX each way.
bool take_size(const char* text, int* w, int* h, std::string* why) {
  if (!parse_size(text, w, h, why)) return false;
  const auto ok = [](int v) {
    return v % 2 == 0 && v >= VELA_VIDEO_SIZE_MIN && v <= VELA_VIDEO_SIZE_MAX;
  };
  // By now *w and *h are already overwritten, even if the range check refuses them. That does no
  // harm as long as a refused option ends the run, as it does in run().
  if (ok(*w) && ok(*h)) return true;
  *why = "width and height must be even and within " + std::to_string(VELA_VIDEO_SIZE_MIN) + ".." +
         std::to_string(VELA_VIDEO_SIZE_MAX);
  return false;
}

// One table serves both the parser and the help text, so an option added here appears in both.
std::vector<host_option> options() {
  return {
      {"--raw-in", "FILE", "raw frames back to back (default: built-in frames)",
       [](const char* v, std::string*) { return (g.input = v) != nullptr; }},
      {"--in-format", "LAYOUT", "layout of the input frames (default i420)",
       [](const char* v, std::string* why) { return take_layout(v, &g.in_layout, why); }},
      {"--size", "WxH", "size of the input frames (default 352x288)",
       [](const char* v, std::string* why) { return take_size(v, &g.width, &g.height, why); }},
      {"--scale", "WxH", "size of the output frames (default 176x144)",
       [](const char* v, std::string* why) { return take_size(v, &g.scale_w, &g.scale_h, why); }},
      {"--out-format", "LAYOUT", "layout of the output frames (default i420)",
       [](const char* v, std::string* why) { return take_layout(v, &g.out_layout, why); }},
      {"--frames", "N", "number of built-in frames (default 10)",
       [](const char* v, std::string* why) { return parse_count(v, 1, 1000000, &g.frames, why); }},
      {"--raw-out", "FILE", "write the output frames to FILE",
       [](const char* v, std::string*) { return (g.output = v) != nullptr; }},
  };
}

// Creates one instance with one or two integer parameters; a null k2 means there is no second one.
// Pass sync for the instance whose output the host itself pulls with vela_chl_sync_oput_data. On
// failure it prints the module's reason and returns null, so callers need no message of their own.
vela_inst* make_inst(vela_module* m, vela_task_queue* q, const char* type, const char* k1, int v1,
                     const char* k2, int v2, bool sync) {
  vela_params* p = vela_create_params(m);
  vela_set_param_int(p, k1, v1);
  if (k2) vela_set_param_int(p, k2, v2);
  vela_inst* inst = sync ? vela_create_inst_sync(type, q, p) : vela_create_inst(type, q, p);
  vela_release_params(p);
  if (!inst)
    report(kExitFailed, kName,
           std::string(type) + ": " + vela_get_err_desc(m, vela_get_last_err(m)));
  return inst;
}

// layout must be 1..13: entry 0 is a null pointer, which must not be appended to a string.
std::string frame_text(int w, int h, int layout) {
  return std::to_string(w) + "x" + std::to_string(h) + " " + kLayouts[layout];
}

int run(int argc, char** argv) {
  if (const int r = parse_options(kName, argc, argv, options())) return r;
  // 64-bit size arithmetic, checked before any frame is allocated.
  const int32_t frame_bytes = vela_video_payload_size(g.in_layout, g.width, g.height);
  // The default input, 352x288 i420, needs 352 * 288 * 3 / 2 = 152064 bytes a frame. A result of
  // zero or less means the frame has no usable size, and the divisions and allocations below
  // depend on a positive one.
  if (frame_bytes <= 0) return report(kExitFailed, kName, "the input frames fit no buffer");
  const std::string in_text = frame_text(g.width, g.height, g.in_layout);
  // Shared by the early check on a regular file and the late check after reading. It returns the
  // failure code so that it can be returned or assigned to status.
  const auto short_of_a_frame = [&](int64_t bytes) {
    return report(kExitFailed, kName,
                  std::string(g.input) + " holds " + std::to_string(bytes) +
                      " bytes, less than one " + in_text + " frame (" +
                      std::to_string(frame_bytes) + " bytes): nothing to convert");
  };
  std::string why;
  std::FILE* in = nullptr;
  int64_t in_size = -1;
  if (g.input) {
    // For a pipe in_size is -1, which passes both size checks below; whether it holds a whole
    // frame is decided after the loop.
    if (!(in = open_input(g.input, &in_size, &why))) return report(kExitFailed, kName, why);
    if (in_size == 0) {
      std::fclose(in);
      return report(kExitFailed, kName, std::string(g.input) + " is empty: nothing to convert");
    }
    if (in_size > 0 && in_size < frame_bytes) {
      std::fclose(in);
      return short_of_a_frame(in_size);
    }
  }
  std::FILE* out = nullptr;
  // Opened after the input checks, so a refused input does not touch the output path.
  if (g.output && !(out = open_output(g.output, &why))) {
    if (in) std::fclose(in);
    return report(kExitFailed, kName, why);
  }

  vela_module* m = vela_create_module(nullptr, nullptr);
  if (!m || vela_all_module_init(m) != VELA_OK) {
    if (m) vela_destroy_module(m);
    if (in) std::fclose(in);
    if (out) std::fclose(out);
    return report(kExitFailed, kName, "cannot set up the runtime object");
  }
  vela_task_queue* q = vela_create_task_queue(m, nullptr, nullptr);
  vela_inst* to420 =
      make_inst(m, q, "video.format", VFMT_KEY_SUB_TYPE, VELA_VIDEO_YUV420, nullptr, 0, false);
  vela_inst* scale = make_inst(m, q, "video.scale", VSCALE_KEY_WIDTH, g.scale_w, VSCALE_KEY_HEIGHT,
                               g.scale_h, false);
  vela_inst* from420 =
      make_inst(m, q, "video.format", VFMT_KEY_SUB_TYPE, g.out_layout, nullptr, 0, true);
  // The three instances are created before this test, so each one that fails gets its own message.
  int status = (to420 && scale && from420) ? kExitOk : kExitFailed;
  if (status == kExitOk && (vela_chl_link(to420, nullptr, scale, nullptr) != 0 ||
                            vela_chl_link(scale, nullptr, from420, nullptr) != 0))
    status = report(kExitFailed, kName, "cannot link the graph");

  std::vector<uint8_t> bytes(static_cast<size_t>(frame_bytes));
  long sent = 0, received = 0, wrong_size = 0;
  int64_t read_total = 0, trailing = 0;
  std::map<std::string, long> refused;  // by the module's error text
  md5 digest;
  uint64_t out_bytes = 0;
  progress prog(kName, "frames");
  // Whole frames only: a file of 400000 bytes with frames of 152064 gives 2. A pipe gives 0, which
  // the progress line takes as an unknown total.
  const uint64_t expected = g.input ? (in_size > 0 ? in_size / frame_bytes : 0) : g.frames;
  // File input ends at the first short read, built-in input after g.frames frames; a failed status
  // ends either one.
  for (long n = 0; status == kExitOk && (in || n < g.frames); ++n) {
    if (in) {
      const size_t got = std::fread(bytes.data(), 1, bytes.size(), in);
      read_total += got;
      // A short read is the end of the file or a read error; ferror tells them apart after the
      // loop. At an exact frame boundary got is 0 and trailing stays 0.
      if (got < bytes.size()) {
        trailing = got;
        break;
      }
    } else {
      // A diagonal ramp, column + row + 3 * frame modulo 256, that treats the payload as rows of
      // width bytes. With width 352, byte 353 of frame 2 is 1 + 1 + 6 = 8. It is the same on every
      // run, so digests can be compared.
      for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<uint8_t>((i % static_cast<size_t>(g.width)) + i / g.width + 3 * n);
    }
    vela_data* f = vela_create_data(m, sizeof(vela_frame_info), 0, frame_bytes);
    if (!f) {
      status = report(kExitFailed, kName, "no memory for an input frame");
      break;
    }
    f->type = VELA_DATA_VIDEO;
    f->sub_type = g.in_layout;
    f->time_stamp = static_cast<uint32_t>(n * 40);
    // Zeroed first so that the crop fields are 0 and the whole frame counts as picture.
    vela_frame_info fi = {};
    fi.width = g.width;
    fi.height = g.height;
    std::memcpy(f->info, &fi, sizeof fi);
    std::memcpy(f->payload, bytes.data(), bytes.size());
    const int r = vela_chl_iput_data(to420, nullptr, f);
    if (r == 0)
      ++sent;
    else
      ++refused[vela_get_err_desc(m, r)];
    // The host gives up its reference whether the frame was accepted or refused.
    vela_release_data(f);
    // Takes whatever is ready until null comes back. Outputs are collected nowhere else, so the
    // final comparison of received with sent relies on this loop.
    while (vela_data* o = vela_chl_sync_oput_data(from420, nullptr)) {
      vela_frame_info ri;
      std::memcpy(&ri, o->info, sizeof ri);
      // Compares the visible size, not the stored one: a frame stored 368 high with crop_bottom 8
      // counts as 360.
      if (ri.width - ri.crop_left - ri.crop_right != g.scale_w ||
          ri.height - ri.crop_top - ri.crop_bottom != g.scale_h)
        ++wrong_size;
      // Hashes the same bytes that are written below, in the same order, so the digest matches the
      // finished file.
      digest.update(o->payload, static_cast<size_t>(o->payload_len));
      out_bytes += static_cast<uint64_t>(o->payload_len);
      if (out &&
          std::fwrite(o->payload, 1, o->payload_len, out) != static_cast<size_t>(o->payload_len))
        status = report(kExitFailed, kName, std::string("cannot write ") + g.output);
      ++received;
      vela_release_data(o);
    }
    prog.update(static_cast<uint64_t>(n + 1), expected);
  }
  prog.finish(static_cast<uint64_t>(received), out_bytes);
  if (in && std::ferror(in))
    status = report(kExitFailed, kName, std::string("cannot read ") + g.input);
  // Equal totals mean that not one whole frame was read: a pipe of 1000 bytes gives 1000 and 1000.
  // After a read error status has already failed, so this message is not added.
  if (in && read_total == trailing && status == kExitOk) {
    // A pipe or a file that shrank: known only now.
    status = short_of_a_frame(read_total);
  } else if (trailing > 0) {
    // The returned code is ignored on purpose: a partial tail is mentioned but does not fail the
    // run.
    report(kExitOk, kName,
           std::string(g.input) + ": the last " + std::to_string(trailing) +
               " bytes are a partial frame (a frame is " + std::to_string(frame_bytes) +
               " bytes) and were not converted");
  }
  // One message per distinct error text with its count, not one per frame.
  for (const auto& [text, count] : refused) {
    status = report(kExitFailed, kName,
                    "video.format refused " + std::to_string(count) + " frames: " + text);
  }
  uint64_t dropped = 0, d;
  // Instances may be null here, since a failed setup also reaches this point. d is added only when
  // the getter returned 0 and so has filled it.
  if (to420 && vfmt_get_dropped(to420, &d) == 0) dropped += d;
  if (scale && vscale_get_dropped(scale, &d) == 0) dropped += d;
  if (from420 && vfmt_get_dropped(from420, &d) == 0) dropped += d;
  if (dropped)
    status =
        report(kExitFailed, kName, std::to_string(dropped) + " frames dropped inside the graph");

  std::printf("raw graph: %ld frames %s -> %ld frames %s\n", sent, in_text.c_str(), received,
              frame_text(g.scale_w, g.scale_h, g.out_layout).c_str());
  // hex() uses up the digest, so it is called once, after the last update. "-" takes the place of
  // the file name when nothing is written.
  std::printf("%s  %s\n", digest.hex().c_str(), g.output ? g.output : "-");
  if (received != sent || wrong_size) {
    if (wrong_size)
      report(kExitFailed, kName, std::to_string(wrong_size) + " frames came out at another size");
    status = kExitFailed;
  }
  // Comes after the drop counters are read, because they are asked of instances that belong to
  // this module.
  vela_destroy_module(m);
  if (in) std::fclose(in);
  // Buffered data may reach the disk only on closing, so a full disk can show up here after every
  // fwrite succeeded.
  if (out && std::fclose(out) != 0)
    status = report(kExitFailed, kName, std::string("cannot write ") + g.output);
  return status;
}

}  // namespace

const host_graph kRawGraph = {
    kName,
    "raw frames -> video.format (4:2:0) -> video.scale -> video.format (output layout)",
    options,
    [] {
      // print_help splits this text at the newlines and indents each line.
      return "Prints the md5 of the output frames as md5sum does.\nLAYOUT: " + layout_list() +
             "\n        (or their numbers 1..13)\nWxH:    width and height even, " +
             std::to_string(VELA_VIDEO_SIZE_MIN) + ".." + std::to_string(VELA_VIDEO_SIZE_MAX);
    },
    "vela_host raw --raw-in in.yuv --size 1280x720 --scale 640x360 --out-format nv12 "
    "--raw-out out.nv12",
    run,
};
