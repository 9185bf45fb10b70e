// The format converter on hostile host frames. The first bytes choose the
// input layout (also sub-types outside 0..13), the target, line width,
// force-copy, field flag, kernel level (bits 0 and 4 of the third), buffer size and crops (negative
// ones too); the rest is the payload, in a block of exactly its own length. Layout-0 inputs get
// planes of exactly width x height (a host vouches for its planes).
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "modules/video/layout.h"
#include "modules/video/vfmt_convert.h"
#include "modules/video/vfmt_kernels.h"
#include "platform/platform.h"

namespace {

int crop_of(uint8_t b) {
  return static_cast<int>(b % 24) - 4;
}  // -4..19

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 10) return 0;
  static vela_module* m = vela_create_module(nullptr, nullptr);
  static vfmt_func_table levels[3];
  static bool filled = [] {
    vfmt_fill_funcs(&levels[0], 0);
    vfmt_fill_funcs(&levels[1], VELA_CPU_SSE2 & vela_cpu_flags());
    vfmt_fill_funcs(&levels[2], (VELA_CPU_SSE2 | VELA_CPU_SSSE3) & vela_cpu_flags());
    return true;
  }();
  (void)filled;
  vfmt_init_once();
  vfmt_convert_funcs = levels[data[2] & 1 ? 1 + ((data[2] >> 4) & 1) : 0];

  const int sub_type = data[0] % 16;
  vfmt_target t{data[1] % 14, 0, (data[2] >> 1) & 1};
  if (t.sub_type != 0 && (data[2] & 4)) t.line_width = 2 * (data[3] % 48) - 8;
  vela_frame_info info{};
  info.interlaced = (data[2] >> 3) & 1;
  info.width = 8 + data[4] % 90;
  info.height = 8 + data[5] % 40;
  info.crop_left = crop_of(data[6]);
  info.crop_top = crop_of(data[7]);
  info.crop_right = crop_of(data[8]);
  info.crop_bottom = crop_of(data[9]);
  data += 10;
  size -= 10;

  vela_data* in = vela_create_data(m, sizeof info, 0, 0);
  in->type = VELA_DATA_VIDEO;
  in->sub_type = sub_type;
  std::memcpy(in->info, &info, sizeof info);
  std::vector<uint8_t> planes;
  uint8_t* block;
  if (sub_type == VELA_VIDEO_YUV420) {
    const size_t luma = static_cast<size_t>(info.width) * info.height;
    planes.assign(luma + 2 * (luma / 4 + info.width), 0);
    std::memcpy(planes.data(), data, size < planes.size() ? size : planes.size());
    vela_yuv420_planes h{info.width, info.width / 2, planes.data(), planes.data() + luma,
                         planes.data() + luma + luma / 4 + info.width};
    block = new uint8_t[sizeof h];
    std::memcpy(block, &h, sizeof h);
    in->payload_len = sizeof h;
  } else {
    block = new uint8_t[size ? size : 1];
    if (size) std::memcpy(block, data, size);
    in->payload_len = static_cast<int32_t>(size);
  }
  in->payload = block;

  vela_data* out = nullptr;
  if (vfmt_convert(m, &t, in, &out) == 0) {
    // Read every byte of the result so that a bad plane pointer shows.
    unsigned sum = 0;
    for (int i = 0; i < out->payload_len; ++i) sum += out->payload[i];
    if (out->sub_type == VELA_VIDEO_YUV420 && out != in) {
      vela_yuv420_planes p;
      std::memcpy(&p, out->payload, sizeof p);
      const vela_frame_info* f = static_cast<const vela_frame_info*>(out->info);
      if (f->crop_left == 0 && f->crop_top == 0)
        for (int r = 0; r < f->height - f->crop_bottom; ++r)
          for (int c = 0; c < f->width - f->crop_right; ++c) sum += p.y[r * p.y_stride + c];
    }
    volatile unsigned sink = sum;
    (void)sink;
    vela_release_data(out);
  }
  vela_release_data(in);
  delete[] block;
  return 0;
}
