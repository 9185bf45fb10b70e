// Frames for kernel tests: each payload sits in its own block with 0x99
// sentinel margins on both sides, so an over-read shows under ASan and an
// over-write shows in the margins.
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "modules/video/layout.h"
#include "modules/video/vfmt_kernels.h"

namespace vfmt_test {

constexpr size_t kMargin = 64;
constexpr uint8_t kSentinel = 0x99;

enum class Fill { kRandom, kZero, kMax, kAlternate };

struct Block {
  std::vector<uint8_t> mem;
  size_t len = 0;
  uint8_t* data() { return mem.data() + kMargin; }
  void alloc(size_t n) {
    len = n;
    mem.assign(n + 2 * kMargin, kSentinel);
  }
};

inline void fill_bytes(uint8_t* p, size_t n, Fill f, std::mt19937* rng) {
  for (size_t i = 0; i < n; ++i) {
    switch (f) {
      case Fill::kRandom:
        p[i] = static_cast<uint8_t>((*rng)());
        break;
      case Fill::kZero:
        p[i] = 0;
        break;
      case Fill::kMax:
        p[i] = 255;
        break;
      case Fill::kAlternate:
        p[i] = ((i / 3) ^ (i / 7)) & 1 ? 255 : 0;
        break;
    }
  }
}

// A frame with its description and exactly sized payload. Layout-0 frames
// keep their planes in a second block (a view's form), with strides wider
// than the buffer width so that stride mistakes show.
struct Frame {
  vela_frame_info info{};
  int sub_type = 0;
  Block payload;
  Block planes;
  vfmt_frame view() { return vfmt_frame{&info, payload.data()}; }
};

inline void set_geom(Frame* f, int vw, int vh, int cl, int ct, int cr, int cb, bool interlaced) {
  f->info.width = vw + cl + cr;
  f->info.height = vh + ct + cb;
  f->info.crop_left = cl;
  f->info.crop_top = ct;
  f->info.crop_right = cr;
  f->info.crop_bottom = cb;
  f->info.interlaced = interlaced;
}

// A layout 1..13 input with its whole payload filled.
inline std::unique_ptr<Frame> packed_input(int sub_type, int vw, int vh, int cl, int ct, int cr,
                                           int cb, bool interlaced, Fill fill, std::mt19937* rng) {
  auto f = std::make_unique<Frame>();
  f->sub_type = sub_type;
  set_geom(f.get(), vw, vh, cl, ct, cr, cb, interlaced);
  f->payload.alloc(vela_video_payload_bytes(sub_type, f->info.width, f->info.height));
  fill_bytes(f->payload.data(), f->payload.len, fill, rng);
  return f;
}

// A layout-0 input whose planes live in their own block with padded strides.
inline std::unique_ptr<Frame> yuv420_input(int vw, int vh, int cl, int ct, int cr, int cb,
                                           bool interlaced, Fill fill, std::mt19937* rng) {
  auto f = std::make_unique<Frame>();
  set_geom(f.get(), vw, vh, cl, ct, cr, cb, interlaced);
  const int w = f->info.width, h = f->info.height;
  const int ys = w + 6, uvs = w / 2 + 5;
  const size_t ybytes = static_cast<size_t>(ys) * h, cbytes = static_cast<size_t>(uvs) * (h / 2);
  f->planes.alloc(ybytes + 2 * cbytes);
  fill_bytes(f->planes.data(), f->planes.len, fill, rng);
  vela_yuv420_planes p;
  p.y_stride = ys;
  p.uv_stride = uvs;
  p.y = f->planes.data();
  p.u = p.y + ybytes;
  p.v = p.u + cbytes;
  f->payload.alloc(sizeof p);
  std::memcpy(f->payload.data(), &p, sizeof p);
  return f;
}

// The layout-0 frame the converter makes for an input of vw x vh.
inline std::unique_ptr<Frame> yuv420_output(int vw, int vh) {
  auto f = std::make_unique<Frame>();
  vela_yuv420_set_padded_size(&f->info, vw, vh);
  f->payload.alloc(vela_yuv420_frame_bytes(f->info.width, f->info.height));
  vela_yuv420_place_planes(f->payload.data(), f->info.width, f->info.height);
  return f;
}

// The layout 1..13 frame the converter makes: rows of e pixels, vh rows.
inline std::unique_ptr<Frame> packed_output(int sub_type, int vw, int vh, int e) {
  auto f = std::make_unique<Frame>();
  f->sub_type = sub_type;
  f->info.width = e;
  f->info.height = vh;
  f->info.crop_right = e - vw;
  f->payload.alloc(vela_video_payload_bytes(sub_type, e, vh));
  return f;
}

inline bool margins_intact(const Block& b) {
  for (size_t i = 0; i < kMargin; ++i)
    if (b.mem[i] != kSentinel || b.mem[kMargin + b.len + i] != kSentinel) return false;
  return true;
}

// Payload bytes of two outputs are equal, apart from the plane addresses of a
// layout-0 header (each output has its own block).
inline bool same_bytes(const Frame& a, const Frame& b, bool yuv420) {
  if (a.payload.mem.size() != b.payload.mem.size()) return false;
  const size_t skip_from = kMargin,
               skip_to = yuv420 ? kMargin + sizeof(vela_yuv420_planes) : kMargin;
  for (size_t i = 0; i < a.payload.mem.size(); ++i) {
    if (i >= skip_from && i < skip_to) continue;
    if (a.payload.mem[i] != b.payload.mem[i]) return false;
  }
  return true;
}

}  // namespace vfmt_test
