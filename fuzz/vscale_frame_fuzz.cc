// Hostile frame descriptions through vscale_scale: the bytes choose the
// context size and, for a run of frames, the buffer size, crops, strides,
// type and info area. The plane memory is as large as the header claims (the
// scaler trusts plane memory), everything else may lie.
#include <cstdint>
#include <cstring>

#include "vela/vela.h"
#include "vela/vscale.h"

namespace {

// Once the input is used up, byte() yields 0 and range() yields its low bound, so a short input
// still gives a complete, repeatable run of choices.
struct reader {
  const uint8_t* p;
  const uint8_t* end;
  int byte() { return p < end ? *p++ : 0; }
  int range(int lo, int hi) {
    const int v = byte() << 8 | byte();
    return lo + v % (hi - lo + 1);
  }
};

struct runtime {
  vela_module* m = nullptr;
  vela_inst* inst = nullptr;
  runtime() {
    m = vela_create_module(nullptr, nullptr);
    vscale_module_init(m);
    vela_task_queue* q = vela_create_task_queue(m, nullptr, nullptr);
    vela_params* p = vela_create_params(m);
    vela_set_param_int(p, "vscale.width", 64);
    vela_set_param_int(p, "vscale.height", 64);
    inst = vela_create_inst_sync("video.scale", q, p);
    vela_release_params(p);
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Built on the first run and shared by later ones; only the scaler context and the buffers are
  // made anew per input.
  static runtime rt;
  if (!rt.inst) return 0;
  reader r{data, data + size};
  vscale_ctx* ctx = nullptr;
  const int ow = r.range(0, 300), oh = r.range(0, 300);
  if (vscale_create(rt.inst, ow, oh, r.byte() & 1, &ctx) != 0) return 0;
  // One context takes up to four frames, so size and stride changes between frames are exercised
  // too.
  for (int frame = 0; frame < 4 && r.p < r.end; ++frame) {
    const int width = r.range(0, 400), height = r.range(0, 400);
    // Strides may fall short of the row or go negative: width 4 with offset -8 gives -4, and that
    // plane then gets no memory.
    const int ys = width + r.range(-8, 40), uvs = width / 2 + r.range(-8, 40);
    const int rows = height > 0 ? height : 0;
    const size_t luma = ys > 0 ? static_cast<size_t>(ys) * rows : 0;
    // Chroma rows round up, so height 5 needs 3.
    const size_t chroma = uvs > 0 ? static_cast<size_t>(uvs) * ((rows + 1) / 2) : 0;
    // The first 64 bytes hold the plane header; the samples follow it.
    vela_data* in = vela_create_data(rt.m, sizeof(vela_frame_info), 0,
                                     static_cast<int>(64 + luma + 2 * chroma));
    if (!in) break;
    in->type = r.byte() < 8 ? VELA_DATA_H264 : VELA_DATA_VIDEO;
    in->sub_type = r.byte() < 8 ? VELA_VIDEO_I420 : VELA_VIDEO_YUV420;
    vela_frame_info fi{};
    fi.width = width;
    fi.height = height;
    fi.crop_left = r.range(-16, 64) - 16;
    fi.crop_top = r.range(-16, 64) - 16;
    fi.crop_right = r.range(-16, 64) - 16;
    fi.crop_bottom = r.range(-16, 64) - 16;
    std::memcpy(in->info, &fi, sizeof fi);
    // At most 40, so a shortened info area is smaller than the 44-byte record.
    if (r.byte() < 8) in->info_size = 4 * r.range(0, 10);
    vela_yuv420_planes h{ys, uvs, in->payload + 64, nullptr, nullptr};
    h.u = h.y + luma;
    h.v = h.u + chroma;
    std::memcpy(in->payload, &h, sizeof h);
    // Shortened only after the header is written; the allocation and the planes keep their full
    // size.
    if (r.byte() < 8) in->payload_len = r.range(0, 40);
    std::memset(h.y, r.byte(), luma + 2 * chroma);
    vela_data* out = nullptr;
    if (vscale_scale(ctx, in, &out) == 0) vela_release_data(out);
    // Undoes the shortened size, so the release sees the one given at creation.
    in->info_size = sizeof(vela_frame_info);
    vela_release_data(in);
  }
  vscale_destroy(ctx);
  return 0;
}
