// The stream formatter's input surface: Annex B splitting, RTP packetising and
// depacketising of arbitrary bytes. Byte 0 picks the path and byte 1 the
// payload size; for depacketising, the rest is a list of packets, each a
// length byte, a flags byte (bit 0 marker, bit 1 loss) and its bytes. Every
// payload is copied into a block of exactly its length.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "modules/h264fmt/convert.h"
#include "runtime/runtime.h"

namespace {

void free_block(void* block, void*) {
  delete[] static_cast<uint8_t*>(block);
}

struct Formatter {
  vela_module* m = vela_create_module(nullptr, nullptr);
  h264fmt_splitter sp{};
  h264fmt_packetiser pk{};
  h264fmt_depacketiser dp{};
  Formatter(size_t limit) {
    pk.cut.limit = limit;
    dp.alloc_fn = std::malloc;
    dp.free_fn = std::free;
  }
  ~Formatter() {
    h264fmt_annexb_split_reset(&sp);
    h264fmt_rtp_pack_reset(&pk);
    h264fmt_rtp_unpack_reset(&dp);
    if (m->data.count != 0) std::abort();  // a leaked buffer
    vela_destroy_module(m);
  }

  // Takes `bytes` into a buffer whose payload is an exact-size block, freed
  // with the buffer's last reference.
  vela_data* input(int sub_type, const uint8_t* bytes, size_t size, int flags) {
    uint8_t* block = new uint8_t[size ? size : 1];
    vela_data* d = vela_create_data_ex(m, 24, 0, 0, block, free_block, nullptr);
    d->type = VELA_DATA_H264;
    d->sub_type = sub_type;
    auto* info = static_cast<vela_nal_info*>(d->info);
    info->last_unit = flags & 1;
    info->loss = (flags >> 1) & 1;
    if (size) std::memcpy(block, bytes, size);
    d->payload = size ? block : nullptr;
    d->payload_len = static_cast<int32_t>(size);
    return d;
  }

  void split(vela_data* annexb) {
    for (vela_data* n = h264fmt_annexb_split_begin(annexb, &sp, m); n;
         n = h264fmt_annexb_split_next(&sp, m)) {
      if (n->payload_len <= 0) std::abort();  // a NAL unit without its header byte
      vela_release_data(n);
    }
  }

  void unpack(vela_data* rtp, bool then_split) {
    for (vela_data* a = h264fmt_rtp_unpack_begin(&dp, rtp, m); a;
         a = h264fmt_rtp_unpack_next(&dp, m)) {
      if (then_split) split(a);
      vela_release_data(a);
    }
  }

  void pack(vela_data* annexb, bool then_unpack) {
    for (vela_data* p = h264fmt_rtp_pack_begin(annexb, m, &pk); p;
         p = h264fmt_rtp_pack_next(&pk, m)) {
      if (static_cast<size_t>(p->payload_len) > pk.cut.limit) std::abort();
      if (then_unpack) unpack(p, true);
      vela_release_data(p);
    }
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const int mode = data[0] & 3;
  const size_t limit = 240 + (size_t{data[1]} * 1204) / 255;  // 240..1444
  data += 2;
  size -= 2;
  Formatter f(limit);
  if (mode != 2) {
    vela_data* d = f.input(VELA_H264_ANNEXB, data, size, 1);
    if (mode == 0)
      f.split(d);
    else
      f.pack(d, mode == 3);
    vela_release_data(d);
    return 0;
  }
  while (size >= 2) {
    const size_t n = data[0] < size - 2 ? data[0] : size - 2;
    vela_data* d = f.input(VELA_H264_RTP, data + 2, n, data[1]);
    f.unpack(d, data[1] & 4);
    vela_release_data(d);
    data += 2 + n;
    size -= 2 + n;
  }
  return 0;
}
