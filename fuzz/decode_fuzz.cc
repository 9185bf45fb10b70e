// The whole decoder through its public interface: "h264.format" into
// "h264.decode", or NAL units straight into "h264.decode". Byte 0 chooses
// the run: bits 0-1 the workers (fuzz_decode: the caller runs the queue;
// fuzz_decode_threads: 1, 2, 8 or 2 workers), bit 2 "h264dec.reorder", bit 3
// "h264dec.oput_error", bits 4-5 how the rest is cut: 0 Annex B units at
// their start codes, 1 the whole rest as one Annex B buffer, 2 Annex B
// pieces of (byte 1 + 1) bytes, 3 NAL units each behind a 2-byte length
// (straight to the decoder); bit 6 leaves out the end-of-stream unit, so the
// graph is torn down with pictures still held. Every payload is a block of
// exactly its length; every visible sample of every picture is read.
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include "tools/host/decode_run.h"
#include "vela/h264dec.h"
#include "vela/h264fmt.h"
#include "vela/vela.h"
#include "vela/vela_flow.h"

#ifndef VELA_FUZZ_THREADS
#define VELA_FUZZ_THREADS 0
#endif

namespace {

void free_block(void* block, void*) {
  delete[] static_cast<uint8_t*>(block);
}

vela_data* exact(vela_module* m, int sub_type, const uint8_t* bytes, size_t size) {
  uint8_t* block = new uint8_t[size ? size : 1];
  vela_data* d = vela_create_data_ex(m, sizeof(vela_nal_info), 0, 0, block, free_block, nullptr);
  if (!d) {
    delete[] block;
    return nullptr;
  }
  d->type = VELA_DATA_H264;
  d->sub_type = sub_type;
  if (size) std::memcpy(block, bytes, size);
  d->payload = size ? block : nullptr;
  d->payload_len = static_cast<int32_t>(size);
  return d;
}

// Offsets of the 00 00 01 start codes of an Annex B stream.
std::vector<size_t> start_codes(const uint8_t* s, size_t n) {
  std::vector<size_t> at;
  for (size_t i = 0; i + 2 < n; i++)
    if (s[i] == 0 && s[i + 1] == 0 && s[i + 2] == 1) {
      at.push_back(i);
      i += 2;
    }
  return at;
}

volatile uint8_t g_sink;

// Reads the visible samples through the picture's plane pointers and
// strides, so that a plane or crop that does not fit shows under ASan.
void read_picture(const vela_data* d) {
  const visible_size v = visible_size_of(*static_cast<const vela_frame_info*>(d->info));
  if (v.width <= 0 || v.height <= 0) __builtin_trap();
  uint8_t sum = 0;
  for_each_visible_row(d, [&](const uint8_t* row, size_t n) {
    for (size_t x = 0; x < n; x++) sum ^= row[x];
  });
  g_sink = sum;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const uint8_t mode = data[0];
  static const int kWorkers[4] = {1, 2, 8, 2};
  const int workers = VELA_FUZZ_THREADS ? kWorkers[mode & 3] : 0;
  const int cut = (mode >> 4) & 3;
  const size_t piece = data[1] + 1u;
  const uint8_t* s = data + 2;
  const size_t n = size - 2;

  vela_module* m = vela_create_module(nullptr, nullptr);
  if (!m) return 0;
  if (vela_all_module_init(m) != VELA_OK) {
    vela_destroy_module(m);
    return 0;
  }
  vela_task_queue* q = vela_create_task_queue(m, nullptr, nullptr);
  for (int i = 0; q && i < workers; i++) vela_create_thread(q, -1, 0, nullptr, nullptr);
  vela_params* dp = vela_create_params(m);
  vela_set_param_int(dp, H264DEC_KEY_REORDER, (mode >> 2) & 1);
  vela_set_param_int(dp, H264DEC_KEY_OPUT_ERROR, (mode >> 3) & 1);
  vela_inst* dec = vela_create_inst_sync("h264.decode", q, dp);
  vela_release_params(dp);
  vela_inst* fmt = nullptr;
  if (cut != 3) {
    vela_params* fp = vela_create_params(m);
    vela_set_param_int(fp, H264FMT_KEY_SUB_TYPE, VELA_H264_NAL);
    fmt = vela_create_inst("h264.format", q, fp);
    vela_release_params(fp);
    if (fmt && dec) vela_chl_link(fmt, nullptr, dec, nullptr);
  }
  vela_inst* in = cut == 3 ? dec : fmt;
  const int sub_type = cut == 3 ? VELA_H264_NAL : VELA_H264_ANNEXB;

  auto drain = [&] {
    while (vela_data* o = vela_chl_sync_oput_data(dec, nullptr)) {
      read_picture(o);
      vela_release_data(o);
    }
  };
  size_t fed = 0;
  auto feed = [&](const uint8_t* b, size_t len) {
    if (workers)
      for (int tries = 0; tries < 100 && vela_chl_iput_data_ready(in, nullptr, 1) == 1; tries++) {
      }
    if (vela_data* d = exact(m, sub_type, b, len)) {
      d->time_stamp = static_cast<uint32_t>(fed);
      vela_chl_iput_data(in, nullptr, d);
      vela_release_data(d);
    }
    if (!workers || ++fed % 64 == 0) drain();
  };

  if (in && dec) {
    if (cut == 0) {
      const std::vector<size_t> at = start_codes(s, n);
      for (size_t k = 0; k < at.size(); k++) {
        const size_t end = k + 1 < at.size() ? at[k + 1] : n;
        feed(s + at[k], end - at[k]);
      }
    } else if (cut == 1) {
      feed(s, n);
    } else if (cut == 2) {
      for (size_t i = 0; i < n; i += piece) feed(s + i, std::min(piece, n - i));
    } else {
      for (size_t i = 0; i + 2 <= n;) {
        const size_t len = std::min<size_t>((size_t{s[i]} << 8) | s[i + 1], n - i - 2);
        feed(s + i + 2, len);
        i += 2 + len;
      }
    }
    const uint8_t end_of_stream[] = {0, 0, 0, 1, 11};
    if (!(mode & 0x40)) {
      if (cut == 3)
        feed(end_of_stream + 4, 1);
      else
        feed(end_of_stream, sizeof end_of_stream);
    }
    for (;;) {
      drain();
      if (!fmt || vela_inst_link_is_idle(fmt, dec) == 0) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    drain();
  }
  vela_destroy_module(m);
  return 0;
}
