// Checker helpers for the frame-level kernels of slots 0-3: copy_input_*
// (raw input buffer, frame job) and pad_ref_* (picture). Both write a frame
// store's planes, so a family runs the reference on one frame job and the
// candidate on a twin, both filled with the same bytes, and compares planes:
//
//   checkasm::frame_pair f(mb_width, mb_height);
//   checkasm::input_frame in(width, height, y_stride, uv_stride);
//   in.fill(pattern);
//   f.fill(checkasm::kRandom);                       // same bytes in both stores
//   f.may_write(0, 0, 0, width, height);             // luma samples
//   ref(in.data(), f.job(0));  cand(in.data(), f.job(1));
//   f.compare("luma", 0, 0, 0, width, height);
//   f.untouched();                                   // margins and rows above kept
//
// Plane coordinates are relative to the frame origin: x < 0 and x >= width
// reach the side margins (16 luma, 8 chroma samples, and chroma rows up to
// the stride), y = -2 and -1 the two rows of the shifted origin.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

struct h264_ctx;
struct h264_frame_job;
struct h264_picture;
struct vela_data;
struct vela_module;

namespace checkasm {

class frame_pair {
 public:
  // Two frame jobs with frame pictures of mb_width x mb_height macroblocks
  // (4..128 each) from a context of their own.
  frame_pair(int mb_width, int mb_height);
  ~frame_pair();
  frame_pair(const frame_pair&) = delete;
  frame_pair& operator=(const frame_pair&) = delete;

  bool ok() const { return jobs_[0] && jobs_[1]; }
  h264_frame_job* job(int i) { return jobs_[i]; }
  h264_picture* pic(int i);
  int width(int plane) const { return plane ? width_ / 2 : width_; }
  int height(int plane) const { return plane ? height_ / 2 : height_; }
  // Sample (x, y) of a plane (0 luma, 1 Cb, 2 Cr) of store i.
  uint8_t* at(int i, int plane, int x, int y);

  // Fills every byte of both stores' planes with the same bytes (pattern
  // over the samples, random in margins and the rows above), clears the
  // write marks and snapshots.
  void fill(int pattern);
  void snapshot();
  // Marks [x0, x1) x [y0, y1) of a plane as written by the kernel.
  void may_write(int plane, int x0, int y0, int x1, int y1);
  // Compares [x0, x1) x [y0, y1) of a plane between the two stores.
  bool compare(const char* what, int plane, int x0, int y0, int x1, int y1);
  // Both stores: every byte not marked equals the snapshot.
  bool untouched();

 private:
  struct extent {
    int left, right, top;  // columns left of 0, right of width, rows above 0
    ptrdiff_t stride;
  };
  extent plane_extent(int plane) const;
  size_t index(int plane, int x, int y) const;
  size_t plane_bytes(int plane) const;

  h264_ctx* ctx_ = nullptr;
  h264_frame_job* jobs_[2] = {};
  int width_ = 0, height_ = 0;
  std::vector<uint8_t> saved_[2][3];
  std::vector<uint8_t> writable_[3];
};

// A raw input frame as the host hands it to the encoder: a VELA_VIDEO_YUV420
// buffer with a vela_frame_info, planes after the header with the given
// strides (at least the plane widths) and 0x99 after every row and plane.
class input_frame {
 public:
  input_frame(int width, int height, int y_stride, int uv_stride);
  ~input_frame();
  input_frame(const input_frame&) = delete;
  input_frame& operator=(const input_frame&) = delete;

  vela_data* data() { return data_; }
  uint8_t* plane(int p);
  int stride(int p) const { return p ? uv_stride_ : y_stride_; }
  void fill(int pattern);
  // True when the buffer, header and info area included, is as fill() left it.
  bool unchanged();

 private:
  vela_module* module_ = nullptr;
  vela_data* data_ = nullptr;
  int width_, height_, y_stride_, uv_stride_;
  std::vector<uint8_t> saved_payload_, saved_info_;
};

}  // namespace checkasm
