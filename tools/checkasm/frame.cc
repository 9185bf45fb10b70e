/*
 * Gives frame-level kernels two twin frame stores to write and a raw input buffer to read.
 * frame_pair::fill() puts equal bytes in both stores, margins included; after the kernels have
 * run, compare() checks the output between the twins and untouched() checks the rest against the
 * snapshots. input_frame builds a YUV 4:2:0 buffer with canaries around its samples and reports
 * whether a kernel wrote to it. Both classes can fail to construct, so ok() or data() has to be
 * checked before use.
 */
#include "tools/checkasm/frame.h"

#include <vela/vela.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "codec/core/frame_store.h"
#include "codec/core/h264_ctx.h"
#include "codec/core/pool.h"
#include "tools/checkasm/checkasm.h"

namespace checkasm {

// ------------------------------------------------------------ frame pair
frame_pair::frame_pair(int mb_width, int mb_height) {
  ctx_ = h264_ctx_create(nullptr, h264_allocator{std::malloc, std::free}, H264_KIND_ENCODER);
  if (!ctx_) return;
  for (auto& job : jobs_) {
    job = h264_frame_job_get(ctx_, mb_width, mb_height, 1, 0);
    // A job without its pictures counts as failed, which makes ok() false. The context still owns
    // it and frees it in the destructor.
    if (job && h264_frame_job_add_pictures(job, false) != 0) job = nullptr;
  }
  if (!ok()) return;
  // The sizes must be set before the loop below, because plane_bytes() depends on them. Both jobs
  // were asked for with the same dimensions, so job 0 speaks for both.
  width_ = jobs_[0]->store->width;
  height_ = jobs_[0]->store->height;
  for (int p = 0; p < 3; p++) {
    writable_[p].assign(plane_bytes(p), 0);
    for (auto& s : saved_) s[p].assign(plane_bytes(p), 0);
  }
}

frame_pair::~frame_pair() {
  // Destroying the context frees every frame job whatever its holds.
  if (ctx_) h264_ctx_destroy(ctx_);
}

h264_picture* frame_pair::pic(int i) {
  return jobs_[i]->pics[0];
}

// The right extent is whatever the stride leaves over after the left margin and the samples, so
// left + width + right is exactly one stride and no byte of a row goes unchecked.
frame_pair::extent frame_pair::plane_extent(int plane) const {
  const h264_frame_store* fs = jobs_[0]->store;
  if (plane == 0)
    return {H264_FS_LUMA_MARGIN, fs->luma_stride - H264_FS_LUMA_MARGIN - width_, H264_FS_SHIFT_ROWS,
            fs->luma_stride};
  return {H264_FS_CHROMA_MARGIN, fs->chroma_stride - H264_FS_CHROMA_MARGIN - width_ / 2,
          H264_FS_SHIFT_ROWS, fs->chroma_stride};
}

size_t frame_pair::plane_bytes(int plane) const {
  extent e = plane_extent(plane);
  return static_cast<size_t>(e.stride) * (height(plane) + e.top);
}

// Maps a sample to its place in saved_ and writable_, which start at the top left of the margins.
// With stride 96, left 16 and top 2, sample (0, 0) is at 2 * 96 + 16 = 208.
size_t frame_pair::index(int plane, int x, int y) const {
  extent e = plane_extent(plane);
  return static_cast<size_t>((y + e.top) * e.stride + (x + e.left));
}

// Negative x and y reach the left margin and the rows above; the stride of store 0 is used for
// both stores.
uint8_t* frame_pair::at(int i, int plane, int x, int y) {
  static const int table[3] = {H264_FS_Y, H264_FS_CB, H264_FS_CR};
  return jobs_[i]->store->frame[table[plane]][0] +
         static_cast<ptrdiff_t>(y) * plane_extent(plane).stride + x;
}

void frame_pair::fill(int pattern) {
  for (int p = 0; p < 3; p++) {
    extent e = plane_extent(p);
    uint8_t* base = at(0, p, -e.left, -e.top);
    // Random bytes go over the whole plane first and the pattern over the samples after, so the
    // margins stay random. Copying the finished plane, rather than filling twice, is what makes
    // the twins equal.
    fill_random_bytes(base, plane_bytes(p));
    fill_u8(at(0, p, 0, 0), e.stride, width(p), height(p), pattern);
    memcpy(at(1, p, -e.left, -e.top), base, plane_bytes(p));
    std::fill(writable_[p].begin(), writable_[p].end(), 0);
  }
  snapshot();
}

void frame_pair::snapshot() {
  for (int i = 0; i < 2; i++)
    for (int p = 0; p < 3; p++) {
      extent e = plane_extent(p);
      memcpy(saved_[i][p].data(), at(i, p, -e.left, -e.top), plane_bytes(p));
    }
}

// The ranges are half-open and index the map directly, so they must stay within the plane's
// extent: x from -left up to width + right, y from -top up to height. Call it after fill(), which
// clears the marks.
void frame_pair::may_write(int plane, int x0, int y0, int x1, int y1) {
  for (int y = y0; y < y1; y++)
    for (int x = x0; x < x1; x++) writable_[plane][index(plane, x, y)] = 1;
}

bool frame_pair::compare(const char* what, int plane, int x0, int y0, int x1, int y1) {
  ptrdiff_t stride = plane_extent(plane).stride;
  return compare_2d(what, at(0, plane, x0, y0), stride, at(1, plane, x0, y0), stride, x1 - x0,
                    y1 - y0);
}

// Returns at the first byte that differs, so a call records at most one failure.
bool frame_pair::untouched() {
  static const char* const who[2] = {"reference", "new"};
  for (int i = 0; i < 2; i++)
    for (int p = 0; p < 3; p++) {
      extent e = plane_extent(p);
      const uint8_t* now = at(i, p, -e.left, -e.top);
      // The message undoes index(): with stride 96, left 16 and top 2, offset 100 is column 4 of
      // row 1, reported as x -12, y -1.
      for (size_t o = 0; o < plane_bytes(p); o++)
        if (!writable_[p][o] && now[o] != saved_[i][p][o])
          return fail("%s version wrote plane %d at x %td, y %td, which it may not write", who[i],
                      p, static_cast<ptrdiff_t>(o % e.stride) - e.left,
                      static_cast<ptrdiff_t>(o / e.stride) - e.top);
    }
  return true;
}

// ------------------------------------------------------------ input frame
input_frame::input_frame(int width, int height, int y_stride, int uv_stride)
    : width_(width), height_(height), y_stride_(y_stride), uv_stride_(uv_stride) {
  module_ = vela_create_module(nullptr, nullptr);
  if (!module_) return;
  // Rounds the plane header up to a multiple of 64, so 40 bytes would take 64, and the Y plane
  // starts behind it.
  size_t header = (sizeof(vela_yuv420_planes) + 63) & ~size_t{63};
  size_t y_bytes = static_cast<size_t>(y_stride) * height;
  size_t c_bytes = static_cast<size_t>(uv_stride) * (height / 2);
  // The 64 bytes after the V plane hold canaries once fill() has run, so there is a guarded area
  // behind the last row too.
  int payload = static_cast<int>(header + y_bytes + 2 * c_bytes + 64);
  data_ = vela_create_data(module_, sizeof(vela_frame_info), 0, payload);
  if (!data_) return;
  data_->type = VELA_DATA_VIDEO;
  data_->sub_type = VELA_VIDEO_YUV420;
  auto* info = static_cast<vela_frame_info*>(data_->info);
  info->width = width;
  info->height = height;
  auto* planes = reinterpret_cast<vela_yuv420_planes*>(data_->payload);
  planes->y_stride = y_stride;
  planes->uv_stride = uv_stride;
  planes->y = data_->payload + header;
  planes->u = planes->y + y_bytes;
  planes->v = planes->u + c_bytes;
}

// The buffer goes before the module it was created from. Either may be null when the constructor
// gave up early.
input_frame::~input_frame() {
  if (data_) vela_release_data(data_);
  if (module_) vela_destroy_module(module_);
}

uint8_t* input_frame::plane(int p) {
  auto* planes = reinterpret_cast<vela_yuv420_planes*>(data_->payload);
  return p == 0 ? planes->y : p == 1 ? planes->u : planes->v;
}

void input_frame::fill(int pattern) {
  uint8_t* start = plane(0);
  // Runs from the Y plane to the end of the payload and spares the header, whose strides and
  // pointers plane() needs. The fills below then overwrite only the samples, leaving canaries
  // between row ends and strides.
  memset(start, kCanary, data_->payload + data_->payload_len - start);
  fill_u8(plane(0), y_stride_, width_, height_, pattern);
  fill_u8(plane(1), uv_stride_, width_ / 2, height_ / 2, pattern);
  fill_u8(plane(2), uv_stride_, width_ / 2, height_ / 2, pattern);
  saved_payload_.assign(data_->payload, data_->payload + data_->payload_len);
  auto* info = static_cast<uint8_t*>(data_->info);
  saved_info_.assign(info, info + data_->info_size);
}

// Needs a fill() first: until then the saved copies are empty and compare equal to anything.
bool input_frame::unchanged() {
  if (!std::equal(saved_payload_.begin(), saved_payload_.end(), data_->payload))
    return fail("the input buffer's payload was written");
  if (!std::equal(saved_info_.begin(), saved_info_.end(), static_cast<uint8_t*>(data_->info)))
    return fail("the input buffer's info area was written");
  return true;
}

}  // namespace checkasm
