/*
 * Decodes an H.264 file through the host's decode graph and writes the frames as I420 or Y4M.
 * run() reads the whole input, cuts it into NAL units or RTP payloads that refer to it by offset,
 * and pushes them one by one; the graph hands finished pictures to a callback that hashes and
 * writes their visible rows. Failures after setup are gathered in one status, so the summary and
 * both digests are still printed. The table at the end is what the host uses to list and start the
 * graph.
 */
#include "decode_graph.h"

#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "decode_run.h"
#include "md5.h"
#include "vela/h264fmt.h"
#include "vela/vela.h"

namespace {

constexpr const char* kName = "decode";

// Shared by the option callbacks, which capture nothing, and run(), which resets it. Paths are
// kept as pointers to the argument strings, not as copies.
struct decode_options {
  const char* annexb = nullptr;
  const char* rtp = nullptr;
  const char* output = nullptr;
  bool y4m = false;
  long threads = 0;
  int reorder = 1;
  int oput_error = 0;
} g;

std::vector<host_option> options() {
  return {
      {"-i", "FILE", "Annex B input",
       [](const char* v, std::string*) { return (g.annexb = v) != nullptr; }},
      {"--rtp-in", "FILE", "RTP input: packets framed as in RFC 4571 (a 16-bit length before each)",
       [](const char* v, std::string*) { return (g.rtp = v) != nullptr; }},
      {"-o", "FILE", "write the frames to FILE (planar 4:2:0 back to back)",
       [](const char* v, std::string*) { return (g.output = v) != nullptr; }},
      {"--y4m", nullptr, "write YUV4MPEG2 instead (one header, then FRAME and 4:2:0 samples)",
       [](const char*, std::string*) {
         g.y4m = true;
         return true;
       }},
      {"--threads", "N", "worker threads, 0..64 (default 0: the host's thread runs the graph)",
       [](const char* v, std::string* why) { return parse_count(v, 0, 64, &g.threads, why); }},
      {"--no-reorder", nullptr, "frames in decoding order (h264dec.reorder 0)",
       [](const char*, std::string*) {
         g.reorder = 0;
         return true;
       }},
      {"--oput-error", nullptr, "also output damaged frames (h264dec.oput_error 1)",
       [](const char*, std::string*) {
         g.oput_error = 1;
         return true;
       }},
  };
}

// One buffer for the graph.
struct input {
  size_t offset, size;
  int sub_type;
  uint32_t time_stamp;
  vela_nal_info info;
};

// The RTP payloads of an RFC 4571 stream, their headers (CSRCs, extension,
// padding) removed; the marker bit becomes last_unit and a gap in the
// sequence numbers sets loss on the next payload. False with the reason.
bool rtp_inputs(const std::vector<uint8_t>& s, std::vector<input>* out, std::string* why) {
  size_t i = 0;
  int next_seq = -1;
  while (i < s.size()) {
    // Taken before `i` moves, so messages give the position of the packet's length field.
    const std::string at = " at byte " + std::to_string(i);
    if (s.size() - i < 2) return *why = "a packet length is cut short" + at, false;
    // The length is big-endian: bytes 05 DC make 1500.
    const size_t n = size_t{s[i]} << 8 | s[i + 1];
    i += 2;
    if (n < 12 || s.size() - i < n)
      return *why = "a packet of " + std::to_string(n) + " bytes" +
                    (n < 12 ? " is shorter than an RTP header" : " runs past the end") + at,
             false;
    const uint8_t* p = s.data() + i;
    if (p[0] >> 6 != 2) return *why = "a packet is not RTP version 2" + at, false;
    // The fixed header has 12 bytes and each CSRC adds 4, so a count of 2 gives 20.
    size_t head = 12 + 4 * size_t(p[0] & 15), tail = 0;
    if (p[0] & 0x10) {
      if (n < head + 4) return *why = "a packet's headers are longer than the packet" + at, false;
      // The extension has a 4-byte header of its own whose last two bytes count 32-bit words: a
      // count of 3 adds 4 + 12 = 16 bytes.
      head += 4 + 4 * (size_t{p[head + 2]} << 8 | p[head + 3]);
    }
    // The last byte of a padded packet counts the padding, itself included.
    if (p[0] & 0x20) tail = p[n - 1];
    if (n < head + tail) return *why = "a packet's headers are longer than the packet" + at, false;
    const int seq = p[2] << 8 | p[3];
    input in{i + head,
             n - head - tail,
             VELA_H264_RTP,
             uint32_t(p[4]) << 24 | uint32_t(p[5]) << 16 | uint32_t(p[6]) << 8 | p[7],
             {}};
    in.info.last_unit = (p[1] & 0x80) != 0;
    // The first packet never reports loss, as next_seq is still -1. Any other mismatch does, a
    // repeated or late packet included, and the expected number then restarts from this packet.
    // 65535 is followed by 0.
    in.info.loss = next_seq >= 0 && seq != next_seq;
    next_seq = (seq + 1) & 0xffff;
    out->push_back(in);
    i += n;
  }
  return true;
}

std::string size_text(visible_size v) {
  return std::to_string(v.width) + "x" + std::to_string(v.height);
}

int run(int argc, char** argv) {
  // Starts from the defaults, so options of an earlier call do not carry over.
  g = decode_options{};
  if (const int r = parse_options(kName, argc, argv, options())) return r;
  // Equal when both inputs are given or neither is; both cases are usage errors.
  if (!g.annexb == !g.rtp)
    return report(kExitUsage, kName, "give one input: -i FILE (Annex B) or --rtp-in FILE (RTP)");
  const char* in_path = g.annexb ? g.annexb : g.rtp;
  std::vector<uint8_t> stream;
  std::string why;
  if (!read_input(in_path, &stream, &why)) return report(kExitFailed, kName, why);
  if (stream.empty())
    return report(kExitFailed, kName, std::string(in_path) + " is empty: nothing to decode");
  std::vector<input> inputs;
  if (g.annexb) {
    for (const byte_span& u : annexb_units(stream.data(), stream.size()))
      inputs.push_back({u.offset, u.size, VELA_H264_ANNEXB, uint32_t(inputs.size()), {}});
    if (inputs.empty())
      return report(kExitFailed, kName,
                    std::string(in_path) +
                        " holds no NAL unit behind a start code (00 00 01): nothing to decode");
  } else if (!rtp_inputs(stream, &inputs, &why)) {
    return report(kExitFailed, kName, std::string(in_path) + ": " + why);
  }
  // Opened only once the input has been read and split, so a bad input does not touch an existing
  // output file.
  std::FILE* out = nullptr;
  if (g.output && !(out = open_output(g.output, &why))) return report(kExitFailed, kName, why);

  vela_module* m = vela_create_module(nullptr, nullptr);
  vela_task_queue* q = m && vela_all_module_init(m) == VELA_OK
                           ? vela_create_task_queue(m, nullptr, nullptr)
                           : nullptr;
  // A thread that cannot be created clears q, which ends the loop and leads into the same cleanup
  // as a failed module or queue.
  for (long t = 0; q && t < g.threads; t++)
    if (!vela_create_thread(q, -1, 0, nullptr, nullptr)) q = nullptr;
  if (!q) {
    if (m) vela_destroy_module(m);
    if (out) std::fclose(out);
    return report(kExitFailed, kName, "cannot set up the runtime object and its threads");
  }
  int status = kExitOk;
  // file_md5 covers the bytes of the output, frames_md5 the samples alone. For I420 the two are
  // equal; Y4M differs by its header and FRAME lines.
  md5 file_md5, frames_md5;
  uint64_t out_bytes = 0, frames = 0, other_size = 0;
  visible_size first{0, 0};
  std::map<std::string, int> refused;  // by the module's error text
  progress prog(kName, "frames");
  // Hashes and counts even without an output file or after a write error, so the digest is that of
  // the complete output. The status test stops further writes, and so further reports, after the
  // first failure.
  const auto put = [&](const void* bytes, size_t n) {
    file_md5.update(static_cast<const uint8_t*>(bytes), n);
    out_bytes += n;
    if (out && status == kExitOk && std::fwrite(bytes, 1, n, out) != n)
      status = report(kExitFailed, kName, std::string("cannot write ") + g.output);
  };
  const decode_graph::picture_fn on_picture = [&](const vela_data* pic) {
    const visible_size v = visible_size_of(*static_cast<const vela_frame_info*>(pic->info));
    if (frames++ == 0) {
      first = v;
      if (g.y4m) {
        const std::string h = "YUV4MPEG2 W" + std::to_string(v.width) + " H" +
                              std::to_string(v.height) + " F25:1 Ip A1:1 C420jpeg\n";
        put(h.data(), h.size());
      }
    }
    // A Y4M header states one size for the whole file, so a frame of another size is left out of
    // it and counted. It still goes into frames_md5. I420 has no header and takes every frame.
    const bool fits = !g.y4m || (v.width == first.width && v.height == first.height);
    if (!fits) ++other_size;
    if (fits && g.y4m) put("FRAME\n", 6);
    for_each_visible_row(pic, [&](const uint8_t* row, size_t n) {
      frames_md5.update(row, n);
      if (fits) put(row, n);
    });
    prog.update(frames, 0);
  };
  {
    decode_graph graph(m, q, {g.reorder, g.oput_error, false});
    if (!graph.error().empty()) status = report(kExitFailed, kName, graph.error());
    for (size_t i = 0; status == kExitOk && i < inputs.size(); i++) {
      const input& in = inputs[i];
      const int r = graph.push(stream.data() + in.offset, in.size, in.sub_type, in.time_stamp,
                               in.info, on_picture);
      // A refused input does not stop the loop, as later ones may still decode. Counting by error
      // text gives one line for each kind of error instead of one for each input.
      if (r != VELA_OK) ++refused[vela_get_err_desc(m, r)];
    }
    // Pictures still held for reordering come out here, through the same callback, so the totals
    // are final only after this call.
    graph.finish(true, on_picture);
  }
  prog.finish(frames, out_bytes);
  vela_destroy_module(m);
  // Closing flushes buffered data, so a full disk may show up only here. An earlier failure is not
  // reported over again.
  if (out && std::fclose(out) != 0 && status == kExitOk)
    status = report(kExitFailed, kName, std::string("cannot write ") + g.output);
  for (const auto& [text, n] : refused)
    status = report(kExitFailed, kName, std::to_string(n) + " inputs refused: " + text);
  if (other_size)
    status = report(kExitFailed, kName,
                    std::to_string(other_size) + " frames differ in size from the first (" +
                        size_text(first) + ") and are not in the Y4M output");
  std::printf("decode graph: %s -> h264.format (NAL units) -> h264.decode -> %s: %llu frames%s%s\n",
              g.annexb ? "Annex B" : "RTP", g.y4m ? "Y4M" : "I420",
              static_cast<unsigned long long>(frames), frames ? " " : "",
              frames ? size_text(first).c_str() : "");
  std::printf("%s  %s\n", file_md5.hex().c_str(), g.output ? g.output : "-");
  std::printf("%s  (the decoded frames as planar 4:2:0)\n", frames_md5.hex().c_str());
  // Reported only when nothing else failed, since an earlier error already explains the missing
  // frames.
  if (!frames && status == kExitOk)
    status = report(kExitFailed, kName, std::string(in_path) + " decoded to no frame");
  return status;
}

}  // namespace

// The initialisers are positional and must keep the order of host_graph's members.
const host_graph kDecodeGraph = {
    kName,
    "Annex B or RTP -> h264.format (NAL units) -> h264.decode -> I420 or Y4M frames",
    options,
    [] {
      return std::string(
          "Prints the md5 of the output as md5sum does, then that of the decoded frames as\n"
          "planar 4:2:0 (cropped, in output order), which is the md5 conformance lists give.\n"
          "An end-of-stream unit follows the input, so every held frame comes out.");
    },
    "vela_host decode -i clip.264 -o clip.y4m --y4m --threads 4",
    run,
};
